/*
 * Compares, loads and saves the base array's colours as one packed run of 4-byte values; Write
 * emits the count and then the colours, the layout Read takes back.
 */
#include "scene/ColorArrayImp.h"

#include <cstring>

#include "core/Stream.h"

namespace MRV2 {

int ColorArrayImp::Compare(Element* other) {
  auto* theirs = dynamic_cast<ColorArrayImp*>(other);
  if (!theirs) return -1;
  const int count = ArrayStore::GetCount();
  if (count != theirs->ArrayStore::GetCount()) return -1;
  // Two empty arrays match here, before the null test below could call them different for having
  // no data.
  if (count == 0) return 0;
  const void* mine = ArrayStore::GetData();
  const void* their = theirs->ArrayStore::GetData();
  if (!mine || !their) return -1;
  return std::memcmp(mine, their, static_cast<size_t>(count) * 4) == 0 ? 0 : -1;
}

int ColorArrayImp::Read(Stream* stream, SceneGraph*) {
  uint32_t count = 0;
  if (!ReadU32(stream, &count)) return 1;
  unsigned char* data = nullptr;
  if (!ReadElements(stream, count, 4, &data)) return 1;
  // The old colours are dropped only after both reads succeeded.
  Clear();
  InstallPacked(data, count, 0);
  return 0;
}

int ColorArrayImp::Write(Stream* stream, SceneGraph*) {
  if (!stream) return 1;
  uint32_t count = static_cast<uint32_t>(ArrayStore::GetCount());
  const unsigned char* data = count ? StoredData() : nullptr;
  const bool lost = count && !data;
  // With a zero count the record stays readable, four bytes and no colours; the loss shows only in
  // the result.
  if (lost) count = 0;
  stream->Write(&count, 4);
  if (count) stream->Write(data, static_cast<int>(count * 4));
  const int error = stream->GetError();
  return error ? error : (lost ? 1 : 0);
}

PackedColor* ColorArrayImp::GetCurrentValue(PackedColor* out) {
  if (!out) return nullptr;
  *out = 0;
  if (mCurrent) std::memcpy(out, mCurrent, 4);
  return out;
}

}  // namespace MRV2
