/*
 * Stores vertex normals in one of three packed formats and moves them between floats and angle
 * bytes. SetArgument is the hub: it decodes bytes to floats for editing and encodes them back, and
 * KeptFormMatches lets untouched normals return to their earlier bytes. Read and Write use the
 * format in force and put no format number in the record, so the format has to be set before a
 * record is read.
 */
#include "scene/NormalArrayImp.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/Stream.h"
#include "scene/ArrayFormats.h"

namespace MRV2 {

int NormalArrayImp::ElementSize(int format) const {
  switch (format) {
    case 0: return 12;
    case 1: return 6;
    case 2: return 2;
    default: return 0;
  }
}

int NormalArrayImp::SetArgument(int format) {
  if (format < 0 || format > 2) return 1;
  const uint32_t count = static_cast<uint32_t>(ArrayStore::GetCount());
  if (count == 0) {
    mFormat = format;
    return 0;
  }
  // Tested before the refusal below, so asking for format 1 on an array already in format 1
  // succeeds.
  if (format == mFormat) return 0;
  if (format == 1 || mFormat == 1) return 1;
  if (format == 2) {
    const auto* values = reinterpret_cast<const float*>(FormatZeroData());
    if (!values) return 1;
    // Encoding loses precision, so bytes that still decode to the present floats are put back
    // instead of encoding again.
    if (KeptFormMatches(values, count)) {
      InstallKeptForm();
      return 0;
    }
    auto* bytes = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(count) * 2));
    if (!bytes) return 1;
    for (uint32_t i = 0; i < count; ++i) EncodeNormal(values[3 * i], values[3 * i + 1], values[3 * i + 2], bytes + 2 * i);
    InstallPacked(bytes, count, 2);
    return 0;
  }
  auto* floats = static_cast<float*>(std::malloc(static_cast<size_t>(count) * 12));
  // One exit serves both failures, since free accepts null.
  if (!floats || !mData) {
    std::free(floats);
    return 1;
  }
  // Reads mData, so it has to finish before the floats are installed in its place.
  for (uint32_t i = 0; i < count; ++i) DecodeNormal(mData + 2 * i, floats + 3 * i);
  // The bytes as read stay: unchanged normals are packed into them again
  // (a vertical normal has no direction of its own to encode).
  KeepPackedForm();
  InstallPacked(reinterpret_cast<unsigned char*>(floats), count, 0);
  return 0;
}

bool NormalArrayImp::KeptFormMatches(const float* values, uint32_t count) {
  const unsigned char* kept = KeptForm(2, count);
  if (!kept) return false;
  for (uint32_t i = 0; i < count; ++i) {
    float normal[3];
    DecodeNormal(kept + 2 * i, normal);
    // Compares bits, not values: 0.0 against -0.0 counts as a change, and one changed normal means
    // the whole array is encoded anew.
    if (std::memcmp(normal, values + 3 * i, sizeof(normal)) != 0) return false;
  }
  return true;
}

int NormalArrayImp::Compare(Element* other) {
  auto* theirs = dynamic_cast<NormalArrayImp*>(other);
  if (!theirs) return -1;
  const int count = ArrayStore::GetCount();
  if (count != theirs->ArrayStore::GetCount() || mFormat != theirs->mFormat) return -1;
  if (count == 0) return 0;
  const auto* mine = static_cast<const unsigned char*>(ArrayStore::GetData());
  const auto* their = static_cast<const unsigned char*>(theirs->ArrayStore::GetData());
  if (!mine || !their) return -1;
  if (mFormat != 0)
    return std::memcmp(mine, their, static_cast<size_t>(count) * ElementSize(mFormat)) == 0 ? 0 : -1;
  const auto* a = reinterpret_cast<const float*>(mine);
  const auto* b = reinterpret_cast<const float*>(their);
  // Written as a negated <= so that a NaN difference compares unequal. The tolerance does not
  // chain: 0 matches 0.08 and 0.08 matches 0.16, yet 0 does not match 0.16.
  for (size_t i = 0; i < static_cast<size_t>(count) * 3; ++i)
    if (!(std::fabs(a[i] - b[i]) <= kCompareTolerance)) return -1;
  return 0;
}

int NormalArrayImp::Read(Stream* stream, SceneGraph*) {
  uint32_t count = 0;
  if (!ReadU32(stream, &count)) return 1;
  unsigned char* data = nullptr;
  if (!ReadElements(stream, count, ElementSize(mFormat), &data)) return 1;
  // Cleared only after the elements have arrived, which leaves the old normals in place when the
  // record is short.
  Clear();
  InstallPacked(data, count, mFormat);
  return 0;
}

int NormalArrayImp::Write(Stream* stream, SceneGraph*) {
  if (!stream) return 1;
  uint32_t count = static_cast<uint32_t>(ArrayStore::GetCount());
  const unsigned char* data = count ? StoredData() : nullptr;
  const bool lost = count && !data;
  // A count of 0 keeps the record readable when the elements cannot be had; the loss is reported
  // as 1 unless the stream has an error of its own.
  if (lost) count = 0;
  stream->Write(&count, 4);
  if (count) stream->Write(data, static_cast<int>(count * static_cast<uint32_t>(StoredElementSize())));
  const int error = stream->GetError();
  return error ? error : (lost ? 1 : 0);
}

Vector3* NormalArrayImp::GetCurrentValue(Vector3* out) {
  if (!out) return nullptr;
  float values[3] = {0, 0, 0};
  if (mCurrent) {
    // While editing, the current element is three floats whatever mFormat says.
    if (mEditing || mFormat == 0)
      std::memcpy(values, mCurrent, sizeof(values));
    else if (mFormat == 2)
      DecodeNormal(mCurrent, values);
  }
  *out = {values[0], values[1], values[2]};
  return out;
}

int NormalArrayImp::AppendValue(float x, float y, float z) {
  const float value[3] = {x, y, z};
  return Append(value);
}

int NormalArrayImp::InsertValue(float x, float y, float z) {
  const float value[3] = {x, y, z};
  return Insert(value);
}

}  // namespace MRV2
