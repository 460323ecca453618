/*
 * Holds three floats and moves them to and from a fixed 12-byte record in the order field of view,
 * near, far, which Read and Write must share.
 */
#include "scene/CameraFrameImp.h"

#include <cmath>

#include "core/Math3D.h"
#include "core/Stream.h"

namespace MRV2 {

void* CameraFrameImp::GetInterface(int id) {
  // Each cast must happen before the pointer becomes void*, because the bases of this class lie at
  // different addresses.
  if (id == InterfaceId::Crunch) return static_cast<Crunch*>(this);
  if (id == InterfaceId::IO) return static_cast<IO*>(this);
  return nullptr;
}

int CameraFrameImp::SetCameraFOV(float radians) {
  mFieldOfView = radians;
  return 0;
}

int CameraFrameImp::GetClipPlanes(float* nearDistance, float* farDistance) {
  if (nearDistance) *nearDistance = mNear;
  if (farDistance) *farDistance = mFar;
  return 0;
}

int CameraFrameImp::SetClipPlanes(float nearDistance, float farDistance) {
  mNear = nearDistance;
  mFar = farDistance;
  return 0;
}

int CameraFrameImp::Compare(Element* other) {
  auto* that = KindCastAs<CameraFrame>(other);
  if (!that) return 1;
  float nearDistance = 0, farDistance = 0;
  that->GetClipPlanes(&nearDistance, &farDistance);
  // A NaN in any field, or an infinite clip distance on both sides, counts as different: infinity
  // minus infinity is NaN, which fails the <= test.
  const bool equal = mFieldOfView == that->GetCameraFOV() && std::fabs(mNear - nearDistance) <= kEpsilon &&
                     std::fabs(mFar - farDistance) <= kEpsilon;
  return equal ? 0 : 1;
}

int CameraFrameImp::Read(Stream* stream, SceneGraph*) {
  if (!stream) return 1;
  float values[3];
  // The local array keeps the members untouched on a short read.
  if (stream->Read(values, kRecordSize) != kRecordSize) return 1;
  mFieldOfView = values[0];
  mNear = values[1];
  mFar = values[2];
  return 0;
}

int CameraFrameImp::Write(Stream* stream, SceneGraph*) {
  if (!stream) return 1;
  const float values[3] = {mFieldOfView, mNear, mFar};
  stream->Write(values, kRecordSize);
  return stream->GetError();
}

}  // namespace MRV2
