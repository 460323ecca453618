#pragma once

#include "scene/PositionArray.h"
#include "scene/QuantisedArray.h"

namespace MRV2 {

class PositionArrayImp final : public QuantisedArray<PositionArray, 3> {
public:
  /// Positions that differ by at most this much per component compare equal.
  static constexpr float kCompareTolerance = 0.001f;

  explicit PositionArrayImp(Core* core) : QuantisedArray(core, kCompareTolerance) {}

  Vector3* GetCurrentValue(Vector3* out) override;
  int AppendValue(float x, float y, float z) override;
  int InsertValue(float x, float y, float z) override;
};

}  // namespace MRV2
