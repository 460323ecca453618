#pragma once

#include "scene/ArrayElement.h"
#include "scene/ColorArray.h"

namespace MRV2 {

class ColorArrayImp final : public ArrayElement<ColorArray> {
public:
  explicit ColorArrayImp(Core* core) : ArrayElement(core, 4) {}

  /// Colours have one form: 0.
  int GetArgument() override { return 0; }
  /// Refused: 1.
  int SetArgument(int) override { return 1; }
  /// 0 when other is a ColorArray with the same colours in the same order;
  /// -1 otherwise.
  int Compare(Element* other) override;
  /// Reads count and colours into the packed form. 1, with the array
  /// unchanged, for a record too short for its count.
  int Read(Stream* stream, SceneGraph* scene) override;
  /// The stream's error state (1 when the colours could not be packed).
  int Write(Stream* stream, SceneGraph* scene) override;

  PackedColor* GetCurrentValue(PackedColor* out) override;
  int AppendValue(PackedColor colour) override { return Append(&colour); }
  int InsertValue(PackedColor colour) override { return Insert(&colour); }

protected:
  int ElementSize(int) const override { return 4; }
  bool FormatIsStorage() const override { return false; }
};

}  // namespace MRV2
