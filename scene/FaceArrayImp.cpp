/*
 * Keeps 16-bit face indices, together with the argument that tells whether they form triangles, a
 * strip or lines, and moves them to and from records. Storage, cursor and the switch between
 * packed and edit form come from the base class. The class adds the one allowed conversion, strip
 * to triangle list, and the count word that encodes strip and list records differently.
 */
#include "scene/FaceArrayImp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/Stream.h"
#include "scene/ArrayFormats.h"

namespace MRV2 {

FaceArrayImp* FaceArrayImpOf(Element* element) { return dynamic_cast<FaceArrayImp*>(element); }

int FaceArrayImp::SetArgument(int argument) {
  if (argument < kTriangleList || argument > kLineList) return 1;
  if (argument == mFormat) return 0;
  const uint32_t count = static_cast<uint32_t>(ArrayStore::GetCount());
  if (count == 0) {
    mFormat = argument;
    return 0;
  }
  // Only a filled strip gets past this point. For example, a triangle list asked to become a strip
  // returns 1 with its indices and argument unchanged.
  if (mFormat != kTriangleStrip || argument != kTriangleList) return 1;
  const auto* strip = static_cast<const uint16_t*>(ArrayStore::GetData());
  if (!strip) return 1;
  std::vector<uint16_t> list;
  try {
    list = StripToTriangleList(strip, count);
  } catch (const std::bad_alloc&) {
    return 1;
  }
  uint16_t* buffer = nullptr;
  // A strip may yield no triangles at all; buffer then stays null and an empty triangle list is
  // installed.
  if (!list.empty()) {
    buffer = static_cast<uint16_t*>(std::malloc(list.size() * sizeof(uint16_t)));
    if (!buffer) return 1;
    std::memcpy(buffer, list.data(), list.size() * sizeof(uint16_t));
  }
  InstallPacked(reinterpret_cast<unsigned char*>(buffer), static_cast<uint32_t>(list.size()), kTriangleList);
  // A converted strip is left ready for editing; when the list cannot be
  // made it stays packed, with the same triangles.
  SetEditing(1);
  return 0;
}

int FaceArrayImp::Compare(Element* other) {
  auto* theirs = dynamic_cast<FaceArrayImp*>(other);
  if (!theirs) return -1;
  const int count = ArrayStore::GetCount();
  if (count != theirs->ArrayStore::GetCount() || mFormat != theirs->mFormat) return -1;
  if (count == 0) return 0;
  const void* mine = ArrayStore::GetData();
  const void* their = theirs->ArrayStore::GetData();
  if (!mine || !their) return -1;
  return std::memcmp(mine, their, static_cast<size_t>(count) * 2) == 0 ? 0 : -1;
}

int FaceArrayImp::Read(Stream* stream, SceneGraph*) {
  uint32_t word = 0;
  if (!ReadU32(stream, &word)) return 1;
  const uint32_t announced = word & kMaxRecordCount;
  const bool strip = (word >> 24) == 1;
  // A word of 0x01000005 announces a strip of five indices, while 0x00000002 announces two
  // triangles and so six indices. A top byte other than 1 is ignored and the record is read as
  // triangles.
  const uint32_t count = strip ? announced : announced * 3;
  unsigned char* data = nullptr;
  // The indices are read before Clear, so a record that ends early leaves the old contents in
  // place.
  if (!ReadElements(stream, count, 2, &data)) return 1;
  Clear();
  InstallPacked(data, count, strip ? kTriangleStrip : kTriangleList);
  return stream->GetError();
}

int FaceArrayImp::Write(Stream* stream, SceneGraph*) {
  if (!stream) return 1;
  const uint32_t count = static_cast<uint32_t>(ArrayStore::GetCount());
  const auto* indices = count ? StoredData() : nullptr;
  uint32_t word = 0;
  uint32_t written = 0;
  if (indices) {
    if (mFormat == kTriangleStrip) {
      written = std::min(count, kMaxRecordCount);
      word = 0x01000000u | written;
    } else {
      // Eight indices give a word of 2 and six indices written; the last two are left out.
      const uint32_t triangles = std::min(count / 3, kMaxRecordCount);
      word = triangles;
      written = triangles * 3;
    }
  } else if (mFormat == kTriangleStrip) {
    word = 0x01000000u;
  }
  stream->Write(&word, 4);
  if (written) stream->Write(indices, static_cast<int>(written * 2));
  const int error = stream->GetError();
  // A stream error takes precedence. Otherwise 1 reports that the array had indices but no buffer
  // could be had for them, in which case the record announces none.
  return error ? error : (count && !indices ? 1 : 0);
}

int FaceArrayImp::GetCurrentValue() {
  if (!mCurrent) return 0;
  uint16_t index;
  std::memcpy(&index, mCurrent, 2);
  return index;
}

}  // namespace MRV2
