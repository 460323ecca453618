/*
 * Turns a view point into a world-space ray from the current camera and finds where it meets a
 * horizontal plane. The plane is held as three points, mPlane and two mGuides, from which
 * Intersect derives the normal. Each Intersect first moves the last hit to mPrevious, so the
 * getters for hit and delta describe the latest call; set the screen and plane points before it.
 */
#include "viewer/RayIntersectImp.h"

#include <cmath>

#include "core/Core.h"
#include "core/ElementContainer.h"
#include "core/Iterator.h"
#include "core/Math3D.h"
#include "interfaces/Renderer.h"
#include "interfaces/VideoDevice.h"
#include "interfaces/VideoDriver.h"
#include "scene/Animatable.h"
#include "scene/Camera.h"
#include "scene/CameraFrame.h"
#include "scene/Node.h"
#include "scene/SceneGraph.h"

namespace MRV2 {

namespace {

constexpr float kParallel = 1.1920929e-7f;
constexpr float kLongestRay = 1e8f;

/// The camera's frame at its current frame number as it stands (no wrap),
/// or null.
CameraFrame* FrameOf(Camera* camera) {
  Animatable* a = InterfaceOf<Animatable>(camera);
  if (!a) return nullptr;
  Iterator* it = a->GetFrames(IteratorType::Read);
  if (!it) return nullptr;
  CameraFrame* frame = nullptr;
  const int n = a->GetCurrentFrame();
  if (n >= 0 && it->Seek(n) == 0) frame = KindCastAs<CameraFrame>(static_cast<Element*>(it->GetCurrent()));
  // Reached whether or not the seek succeeded, so the iterator is given back in both cases.
  a->ReleaseFrames(&it);
  return frame;
}

}  // namespace

RayIntersectImp::RayIntersectImp(Core* core) : ElementBase(core) { SetPlanePoint(0, 0, 0); }

int RayIntersectImp::SetScreenX(float x) {
  mScreenX = x;
  return 0;
}

int RayIntersectImp::SetScreenY(float y) {
  mScreenY = y;
  return 0;
}

int RayIntersectImp::GetPlanePoint(float* out) {
  if (out)
    for (int i = 0; i < 3; ++i) out[i] = mPlane[i];
  return 0;
}

int RayIntersectImp::SetPlanePoint(float x, float y, float z) {
  const float p[3] = {x, y, z};
  // The guides share the point's z, which keeps the plane horizontal, and are offset so that the
  // three points are never in line: (5, 0, 2) gives guides (105, 100, 2) and (-95, 100, 2).
  for (int i = 0; i < 3; ++i) mPlane[i] = mGuides[0][i] = mGuides[1][i] = p[i];
  mGuides[0][0] += 100, mGuides[0][1] += 100;
  mGuides[1][0] -= 100, mGuides[1][1] += 100;
  return 0;
}

Node* RayIntersectImp::CameraNode() {
  auto* scene = KindCastAs<SceneGraph>(mCore->GetInstance(Kind::SceneGraph));
  Camera* camera = scene ? scene->GetCurrentCamera() : nullptr;
  return camera ? camera->GetNode() : nullptr;
}

int RayIntersectImp::Intersect() {
  // Done before the checks below, so from the second call on a failing call leaves a delta of
  // zero.
  if (++mCalls > 1)
    for (int i = 0; i < 3; ++i) mPrevious[i] = mHit[i];
  auto* scene = KindCastAs<SceneGraph>(mCore->GetInstance(Kind::SceneGraph));
  Camera* camera = scene ? scene->GetCurrentCamera() : nullptr;
  CameraFrame* frame = FrameOf(camera);
  Node* node = camera ? camera->GetNode() : nullptr;
  if (!frame || !node) return 1;
  float nearDistance = 0, far = 1;
  frame->GetClipPlanes(&nearDistance, &far);
  // A negative far clip is replaced by the renderer's pick distance, or by kLongestRay when that
  // is missing, negative or larger. The ray is normalised later, so this value does not limit how
  // far away a hit may be.
  if (far < 0) {
    far = -1;
    if (auto* renderer = KindCastAs<Renderer>(mCore->GetInstance(Kind::Renderer))) far = renderer->GetPickDistance();
    if (far < 0 || far > kLongestRay) far = kLongestRay;
  }
  int result = 0;
  float aspect = 1.3333f;
  auto* driver = KindCastAs<VideoDriver>(mCore->GetInstance(Kind::VideoDriver));
  VideoDevice* device = driver ? driver->GetDevice() : nullptr;
  if (device && device->GetHeight() > 0)
    aspect = static_cast<float>(device->GetWidth()) / static_cast<float>(device->GetHeight());
  else
    result = 1;
  // Half the view's width at the far distance: a field of view of pi/2 and far 100 give w = 100
  // and, at aspect 1.3333, hh of about 75.
  const float w = std::tan(frame->GetCameraFOV() / 2) * far;
  const float hh = w / aspect;
  const float* m = node->GetWorldMatrixData();
  if (!m) return 1;
  // Only the matrix's three axis rows are used here; its position, elements 12 to 14, becomes the
  // ray's origin. The camera looks against its third axis, and a positive mScreenY points against
  // its second.
  Vector3 d{mScreenX * w * m[0] - mScreenY * hh * m[4] - far * m[8],
            mScreenX * w * m[1] - mScreenY * hh * m[5] - far * m[9],
            mScreenX * w * m[2] - mScreenY * hh * m[6] - far * m[10]};
  const float length = Vector3Length(d);
  // A zero far clip (or a degenerate matrix) gives no direction to follow.
  if (!(length > 0.0f) || !std::isfinite(length)) return 1;
  Vector3DivideInPlace(d, length);
  const Vector3 origin{m[12], m[13], m[14]};
  const Vector3 p{mPlane[0], mPlane[1], mPlane[2]};
  const Vector3 g0{mGuides[0][0], mGuides[0][1], mGuides[0][2]};
  const Vector3 g1{mGuides[1][0], mGuides[1][1], mGuides[1][2]};
  Vector3 a, b, normal;
  Vector3Subtract(a, g0, p);
  Vector3Subtract(b, g1, p);
  Vector3Cross(normal, a, b);
  const float along = Vector3Dot(normal, d);
  // The normal is not normalised: the guide offsets make it 20000 long, so the test compares 20000
  // times the ray's z part. A parallel ray skips the block and keeps the old hit.
  if (std::fabs(along) > kParallel) {
    // With the camera at z = 10 looking straight down on the plane z = 0, this is (0 - 200000) /
    // -20000 = 10, and the hit lands at z = 0.
    const double s = (static_cast<double>(Vector3Dot(normal, p)) - Vector3Dot(normal, origin)) / along;
    const double distance = std::fabs(s);
    mHit[0] = origin.x + d.x * distance;
    mHit[1] = origin.y + d.y * distance;
    mHit[2] = origin.z + d.z * distance;
  }
  // The first call has no earlier hit, so its delta is made zero.
  if (mCalls == 1)
    for (int i = 0; i < 3; ++i) mPrevious[i] = mHit[i];
  return result;
}

int RayIntersectImp::GetHitPoint(float* out) {
  if (out)
    for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(mHit[i]);
  return 0;
}

int RayIntersectImp::GetHitDelta(float* out) {
  if (out)
    for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(mHit[i] - mPrevious[i]);
  return 0;
}

int RayIntersectImp::GetCameraPosition(float* out) {
  if (!out) return 0;
  Node* node = CameraNode();
  const float* m = node ? node->GetWorldMatrixData() : nullptr;
  for (int i = 0; i < 3; ++i) out[i] = m ? m[12 + i] : 0.0f;
  return 0;
}

}  // namespace MRV2
