/*
 * Holds a rotation as four floats and passes them to the shared value-record helpers for loading
 * and saving.
 */
#include "scene/QuaternionImp.h"

#include "scene/ValueRecords.h"

namespace MRV2 {

void* QuaternionImp::GetInterface(int id) {
  // Crunch and IO are separate bases, so each needs its own cast before the address becomes a void
  // pointer.
  if (id == InterfaceId::Crunch) return static_cast<Crunch*>(this);
  if (id == InterfaceId::IO) return static_cast<IO*>(this);
  return nullptr;
}

void QuaternionImp::SetQuaternion(float x, float y, float z, float w) {
  mValues[0] = x;
  mValues[1] = y;
  mValues[2] = z;
  mValues[3] = w;
}

void QuaternionImp::GetQuaternion(float* x, float* y, float* z, float* w) {
  if (x) *x = mValues[0];
  if (y) *y = mValues[1];
  if (z) *z = mValues[2];
  if (w) *w = mValues[3];
}

int QuaternionImp::Read(Stream* stream, SceneGraph*) { return ReadFloats(stream, mValues, 4); }

int QuaternionImp::Write(Stream* stream, SceneGraph*) { return WriteFloats(stream, mValues, 4); }

}  // namespace MRV2
