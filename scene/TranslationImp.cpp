/*
 * Keeps a translation as three floats and exposes it to the saving code through Crunch and IO,
 * with reading and writing left to the shared float helpers in x, y, z order.
 */
#include "scene/TranslationImp.h"

#include "scene/ValueRecords.h"

namespace MRV2 {

void* TranslationImp::GetInterface(int id) {
  if (id == InterfaceId::Crunch) return static_cast<Crunch*>(this);
  if (id == InterfaceId::IO) return static_cast<IO*>(this);
  return nullptr;
}

void TranslationImp::SetTranslation(float x, float y, float z) {
  mValues[0] = x;
  mValues[1] = y;
  mValues[2] = z;
}

void TranslationImp::GetTranslation(float* x, float* y, float* z) {
  // A null pointer skips its component, so a caller can ask for y alone.
  if (x) *x = mValues[0];
  if (y) *y = mValues[1];
  if (z) *z = mValues[2];
}

int TranslationImp::Read(Stream* stream, SceneGraph*) { return ReadFloats(stream, mValues, 3); }

int TranslationImp::Write(Stream* stream, SceneGraph*) { return WriteFloats(stream, mValues, 3); }

}  // namespace MRV2
