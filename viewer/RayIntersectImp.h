#pragma once

#include "viewer/RayIntersect.h"

namespace MRV2 {

class Node;

class RayIntersectImp final : public ElementBase<RayIntersect> {
public:
  explicit RayIntersectImp(Core* core);
  int GetKind() override { return Kind::RayIntersect; }

  float GetScreenX() override { return mScreenX; }
  int SetScreenX(float x) override;
  float GetScreenY() override { return mScreenY; }
  int SetScreenY(float y) override;
  int GetPlanePoint(float* out) override;
  int SetPlanePoint(float x, float y, float z) override;
  int Intersect() override;
  int GetHitPoint(float* out) override;
  int GetHitDelta(float* out) override;
  int GetCameraPosition(float* out) override;

private:
  /// The current scene's current camera node, or null.
  Node* CameraNode();

  float mPlane[3] = {0, 0, 0};
  /// Two more points of the plane: the plane point + (100, 100, 0) and
  /// + (-100, 100, 0).
  float mGuides[2][3] = {};
  int mCalls = 0;
  double mHit[3] = {0, 0, 0};
  double mPrevious[3] = {0, 0, 0};
  float mScreenX = 0;
  float mScreenY = 0;
};

}  // namespace MRV2
