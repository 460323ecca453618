// Record helpers for the scene element tests: byte strings built field by
// field, and an element's record written to or read from a memory stream.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/IO.h"
#include "core/MemoryStream.h"
#include "core/Stream.h"
#include "tests/scene/SceneTestSupport.h"

namespace MRV2Test {

/// Little-endian bytes appended field by field.
struct RecordBytes {
  std::vector<unsigned char> data;

  RecordBytes& Raw(const void* bytes, size_t length) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    data.insert(data.end(), p, p + length);
    return *this;
  }
  RecordBytes& U16(uint16_t v) { return Raw(&v, 2); }
  RecordBytes& I32(int32_t v) { return Raw(&v, 4); }
  RecordBytes& U32(uint32_t v) { return Raw(&v, 4); }
  RecordBytes& F32(float v) { return Raw(&v, 4); }
  RecordBytes& Floats(std::initializer_list<float> values) {
    for (float v : values) F32(v);
    return *this;
  }
  /// A (tag, 16-bit value) pair.
  RecordBytes& Pair16(uint16_t tag, uint16_t value) { return U16(tag).U16(value); }
  /// A (tag, 32-bit value) pair.
  RecordBytes& Pair32(uint16_t tag, uint32_t value) { return U16(tag).U32(value); }
  RecordBytes& PairFloat(uint16_t tag, float value) { return U16(tag).F32(value); }
  /// A group's end tag.
  RecordBytes& End() { return U16(0x7FFF); }
  /// n end tags.
  RecordBytes& Ends(int n) {
    for (int i = 0; i < n; ++i) End();
    return *this;
  }
};

/// The bytes element's IO::Write puts into an empty memory stream; result
/// receives its answer.
inline std::vector<unsigned char> WrittenRecord(MRV2::Core* core, MRV2::Element* element, int* result = nullptr) {
  auto memory = Make<MRV2::MemoryStream>(core);
  MRV2::Stream* stream = MRV2::InterfaceOf<MRV2::Stream>(memory.get());
  MRV2::IO* io = MRV2::InterfaceOf<MRV2::IO>(element);
  if (!stream || !io) return {};
  int answer = io->Write(stream, nullptr);
  if (result) *result = answer;
  int size = 0;
  stream->GetSize(&size);
  std::vector<unsigned char> out(static_cast<size_t>(size));
  stream->Seek(0);
  if (size > 0) stream->Read(out.data(), size);
  return out;
}

/// IO::Read of element over bytes; *consumed receives how many bytes the
/// record took.
inline int ReadRecord(MRV2::Core* core, MRV2::Element* element, const std::vector<unsigned char>& bytes,
                      int* consumed = nullptr) {
  auto memory = Make<MRV2::MemoryStream>(core);
  MRV2::Stream* stream = MRV2::InterfaceOf<MRV2::Stream>(memory.get());
  MRV2::IO* io = MRV2::InterfaceOf<MRV2::IO>(element);
  if (!stream || !io) return -100;
  if (!bytes.empty()) memory->SetData(bytes.data(), static_cast<int>(bytes.size()));
  stream->Seek(0);
  int answer = io->Read(stream, nullptr);
  if (consumed) stream->Tell(consumed);
  return answer;
}

/// Every proper prefix of a record reads with a nonzero answer.
inline bool EveryPrefixIsRefused(MRV2::Core* core, int kind, const std::vector<unsigned char>& record) {
  for (size_t length = 0; length < record.size(); ++length) {
    MRV2::Ref<MRV2::Element> element(core->Create(kind, 0));
    std::vector<unsigned char> prefix(record.begin(), record.begin() + static_cast<long>(length));
    if (ReadRecord(core, element.get(), prefix) == 0) return false;
  }
  return true;
}

}  // namespace MRV2Test
