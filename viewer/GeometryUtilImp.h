#pragma once

#include "interfaces/GeometryUtil.h"

namespace MRV2 {

/// Measures face segments for their bounding spheres; holds no state.
class GeometryUtilImp final : public ElementBase<GeometryUtil> {
public:
  explicit GeometryUtilImp(Core* core) : ElementBase(core) {}
  /// Leaves the Core's instance slot when it is the registered one.
  int Destroy() override;
  int GetKind() override { return Kind::GeometryUtil; }

  bool GetBoundingBox(float* box, FaceSegment* segment, Node* reference) override;
  int Reserved11() override { return 0; }
  float GetMaxVertexDistance(float x, float y, float z, FaceSegment* segment, Node* node) override;
};

}  // namespace MRV2
