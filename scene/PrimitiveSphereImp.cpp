/*
 * Loads and saves the sphere's two fields through a stream.
 */
#include "scene/PrimitiveSphereImp.h"

#include "core/Stream.h"

namespace MRV2 {

int PrimitiveSphereImp::Read(Stream* stream, SceneGraph*) {
  if (!stream) return 1;
  float radius = 0;
  uint32_t value = 0;
  if (stream->Read(&radius, 4) != 4) return 1;
  // Stored before the second read, so a record cut after four bytes changes the radius only.
  mRadius = radius;
  if (stream->Read(&value, 4) != 4) return 1;
  mValue = value;
  return 0;
}

int PrimitiveSphereImp::Write(Stream* stream, SceneGraph*) {
  if (!stream) return 1;
  stream->Write(&mRadius, 4);
  stream->Write(&mValue, 4);
  return stream->GetError();
}

}  // namespace MRV2
