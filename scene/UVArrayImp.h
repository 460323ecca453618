#pragma once

#include "scene/QuantisedArray.h"
#include "scene/UVArray.h"

namespace MRV2 {

class UVArrayImp final : public QuantisedArray<UVArray, 2> {
public:
  /// Coordinates that differ by at most this much compare equal.
  static constexpr float kCompareTolerance = 0.0001f;

  explicit UVArrayImp(Core* core) : QuantisedArray(core, kCompareTolerance) {}

  UVCoord* GetCurrentValue(UVCoord* out) override;
  int AppendValue(float u, float v) override;
  int InsertValue(float u, float v) override;
};

}  // namespace MRV2
