/*
 * Stores a 4 x 4 transform and keeps WorldChanges informed of when its values may differ. SetData
 * and Read report a change at once, whereas GetData gives away a writable pointer and so enters
 * the array with HandOut; the destructor withdraws it. SetDataForNode is the silent way in. A
 * rotation noted by KeepRotation is answered later only if the 3 x 3 part still matches it bit for
 * bit.
 */
#include "scene/MatrixImp.h"

#include <cmath>
#include <cstring>

#include "core/Core.h"
#include "core/Stream.h"
#include "scene/WorldChanges.h"

namespace MRV2 {

namespace {
// The order Compare visits the values: translation first, as a moved copy
// differs there most often.
constexpr int kCompareOrder[16] = {12, 13, 14, 0, 1, 2, 4, 5, 6, 8, 9, 10, 3, 7, 11, 15};
constexpr float kCompareBound = 0.0001f;
}  // namespace

MatrixImp::MatrixImp(Core* core) : ElementBase(core) {
  // Elements 0, 5, 10 and 15, the diagonal, get 1.
  for (int i = 0; i < 16; ++i) mValues[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

MatrixImp::~MatrixImp() { WorldChanges::ForgetMatrix(mCore, &mHandedOutSlot); }

float* MatrixImp::GetData() {
  if (mHandedOutSlot < 0) WorldChanges::HandOut(mCore, mValues, &mHandedOutSlot);
  return mValues;
}

void MatrixImp::SetDataForNode(const float* values) {
  if (values) std::memmove(mValues, values, sizeof(mValues));
}

void* MatrixImp::GetInterface(int id) {
  if (id == InterfaceId::Crunch) return static_cast<Crunch*>(this);
  if (id == InterfaceId::IO) return static_cast<IO*>(this);
  return nullptr;
}

void MatrixImp::KeepRotation(const Quat& rotation) {
  mKeptRotation[0] = rotation.x;
  mKeptRotation[1] = rotation.y;
  mKeptRotation[2] = rotation.z;
  mKeptRotation[3] = rotation.w;
  mHasKeptRotation = true;
}

bool MatrixImp::KeptRotation(Quat* rotation) const {
  if (!mHasKeptRotation || !rotation) return false;
  const Quat kept{mKeptRotation[0], mKeptRotation[1], mKeptRotation[2], mKeptRotation[3]};
  Matrix4x4 m;
  SignedQuaternionToMatrix(m, kept);
  // Comparing bytes makes even 0.0 and -0.0 differ. The translation is left out, so a matrix that
  // was only moved still answers its rotation.
  for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10})
    if (std::memcmp(&m.m[i], &mValues[i], sizeof(float)) != 0) return false;
  *rotation = kept;
  return true;
}

int MatrixImp::SetData(const float* values) {
  if (!values) return 0;
  std::memmove(mValues, values, sizeof(mValues));
  WorldChanges::ChangedSomewhere();
  return 0;
}

Matrix* MatrixImp::Clone() {
  auto* copy = static_cast<Matrix*>(mCore->Create(Kind::Matrix, 0));
  if (copy) copy->SetData(mValues);
  return copy;
}

// The test is negated so that a NaN, for which the comparison is false, counts as different.
int MatrixImp::Compare(Element* other) {
  auto* o = KindCastAs<Matrix>(other);
  if (!o) return -1;
  const float* theirs = o->ReadData();
  for (int i : kCompareOrder)
    if (!(std::fabs(mValues[i] - theirs[i]) < kCompareBound)) return -1;
  return 0;
}

int MatrixImp::Read(Stream* stream, SceneGraph*) {
  float values[16];
  std::memcpy(values, mValues, sizeof(values));
  int got = stream ? stream->Read(values, sizeof(values)) : 0;
  // Whole floats that arrived are kept; a partial one keeps its old value.
  int whole = got > 0 ? got / 4 : 0;
  // A stream that yields 10 bytes gives two whole floats, so 8 bytes are copied and elements 2 to
  // 15 stay.
  std::memcpy(mValues, values, static_cast<size_t>(whole) * 4);
  if (whole > 0) WorldChanges::ChangedSomewhere();
  return 0;
}

int MatrixImp::Write(Stream* stream, SceneGraph*) {
  if (stream) stream->Write(mValues, sizeof(mValues));
  return 0;
}

}  // namespace MRV2
