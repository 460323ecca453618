// Record helpers for the scene element tests: an element's record written to
// a memory stream, a record read back from bytes, and a little-endian byte
// builder for expected records.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/IO.h"
#include "core/MemoryStream.h"
#include "core/Stream.h"
#include "tests/scene/SceneTestSupport.h"

namespace MRV2Test {

/// The bytes an element's IO side writes; *result receives Write's answer.
inline std::vector<unsigned char> RecordOf(MRV2::Core* core, MRV2::Element* element, int* result = nullptr) {
  auto memory = Make<MRV2::MemoryStream>(core);
  MRV2::Stream* stream = MRV2::InterfaceOf<MRV2::Stream>(memory.get());
  const int answer = MRV2::InterfaceOf<MRV2::IO>(element)->Write(stream, nullptr);
  if (result) *result = answer;
  int size = 0;
  stream->GetSize(&size);
  std::vector<unsigned char> out(static_cast<size_t>(size));
  stream->Seek(0);
  if (size) stream->Read(out.data(), size);
  return out;
}

/// Reads bytes through the element's IO side; Read's answer. *position
/// receives where the stream stood afterwards.
inline int LoadRecord(MRV2::Core* core, MRV2::Element* element, const std::vector<unsigned char>& bytes,
                      int* position = nullptr) {
  auto memory = Make<MRV2::MemoryStream>(core);
  if (!bytes.empty()) memory->SetData(bytes.data(), static_cast<int>(bytes.size()));
  MRV2::Stream* stream = MRV2::InterfaceOf<MRV2::Stream>(memory.get());
  const int answer = MRV2::InterfaceOf<MRV2::IO>(element)->Read(stream, nullptr);
  if (position) stream->Tell(position);
  return answer;
}

/// Builds expected record bytes, little-endian.
struct Bytes {
  std::vector<unsigned char> v;
  Bytes& Raw(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    v.insert(v.end(), p, p + size);
    return *this;
  }
  Bytes& U8(std::initializer_list<int> bytes) {
    for (int b : bytes) v.push_back(static_cast<unsigned char>(b));
    return *this;
  }
  Bytes& I16(int16_t value) { return Raw(&value, 2); }
  Bytes& U16(uint16_t value) { return Raw(&value, 2); }
  Bytes& I32(int32_t value) { return Raw(&value, 4); }
  Bytes& U32(uint32_t value) { return Raw(&value, 4); }
  Bytes& F32(float value) { return Raw(&value, 4); }
  Bytes& Floats(std::initializer_list<float> values) {
    for (float f : values) F32(f);
    return *this;
  }
  /// A (tag, value) pair of a u16 group.
  Bytes& Tag16(uint16_t tag, int16_t value) { return U16(tag).I16(value); }
  /// The end tag of a group.
  Bytes& End() { return U16(0x7FFF); }
  operator const std::vector<unsigned char>&() const { return v; }
};

}  // namespace MRV2Test
