#pragma once

#include "scene/ArrayElement.h"
#include "scene/FaceArray.h"

namespace MRV2 {

class FaceArrayImp final : public ArrayElement<FaceArray> {
public:
  /// Arguments: how the indices are read.
  enum : int { kTriangleList = 0, kTriangleStrip = 1, kLineList = 2 };
  /// The largest count a record's count word can carry.
  static constexpr uint32_t kMaxRecordCount = 0xFFFFFF;

  explicit FaceArrayImp(Core* core) : ArrayElement(core, 2) {}

  /// Arguments 0-2. On an empty array the argument is only stored. A strip
  /// that holds indices turns into the equivalent triangle list for
  /// argument 0 and is left in the edit form. Any other change of a filled
  /// array would read its indices as something they are not and is refused
  /// (1), as are other arguments.
  int SetArgument(int argument) override;
  /// 0 when other is a FaceArray read the same way with the same indices;
  /// -1 otherwise.
  int Compare(Element* other) override;
  /// Reads the count word and the indices it announces: a strip for a top
  /// byte of 1, whole triangles otherwise. The stream's error state; 1,
  /// with the array unchanged, for a record too short for its count word.
  int Read(Stream* stream, SceneGraph* scene) override;
  /// Writes exactly the indices the count word announces: a strip with its
  /// count, anything else as whole triangles (a remainder is not written).
  /// The stream's error state.
  int Write(Stream* stream, SceneGraph* scene) override;

  int GetCurrentValue() override;
  int AppendValue(uint16_t index) override { return Append(&index); }
  int InsertValue(uint16_t index) override { return Insert(&index); }

protected:
  int ElementSize(int) const override { return 2; }
  bool FormatIsStorage() const override { return false; }
};

/// The FaceArrayImp behind a face array element, or null.
FaceArrayImp* FaceArrayImpOf(Element* element);

}  // namespace MRV2
