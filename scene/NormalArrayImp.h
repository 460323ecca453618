#pragma once

#include "scene/ArrayElement.h"
#include "scene/NormalArray.h"

namespace MRV2 {

class NormalArrayImp final : public ArrayElement<NormalArray> {
public:
  /// Normals whose components differ by at most this much compare equal.
  static constexpr float kCompareTolerance = 0.1f;

  explicit NormalArrayImp(Core* core) : ArrayElement(core, 3 * static_cast<int>(sizeof(float))) {}

  /// Formats 0, 1 and 2. On an empty array the format is only stored; with
  /// elements 2 encodes and 0 decodes angle bytes, leaving the packed form.
  /// Six-byte normals (format 1) are neither made nor converted: 1, as for
  /// formats above 2 and when memory runs out (nothing changes).
  int SetArgument(int format) override;
  /// 0 when other is a NormalArray with as many elements in the same
  /// format and, in format 0, every component within 0.1, in the other
  /// formats the same stored bytes; -1 otherwise.
  int Compare(Element* other) override;
  /// Reads the record of the current format into the packed form. 1, with
  /// the array unchanged, for a record too short for its count.
  int Read(Stream* stream, SceneGraph* scene) override;
  /// The stream's error state (1 when the elements could not be packed).
  int Write(Stream* stream, SceneGraph* scene) override;

  Vector3* GetCurrentValue(Vector3* out) override;
  int AppendValue(float x, float y, float z) override;
  int InsertValue(float x, float y, float z) override;

protected:
  int ElementSize(int format) const override;
  int WidenForEditing() override { return SetArgument(0); }

private:
  /// Whether the kept two-byte form decodes to exactly these count normals.
  bool KeptFormMatches(const float* values, uint32_t count);
};

}  // namespace MRV2
