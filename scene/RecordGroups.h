// The tagged groups that follow the fixed part of most scene element
// records: three runs of (uint16 tag, value) pairs, each ended by the tag
// 0x7FFF. The value is 2 bytes in the u16 group and 4 bytes in the u32 and
// 4-byte groups. Writers write only values that differ from their defaults,
// in tag order; readers start from the defaults, apply the tags they know and
// skip the others by the group's value size. A failed read of a tag or value
// ends the group. All values are little-endian.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "core/ByteOrder.h"
#include "core/Stream.h"

namespace MRV2 {

namespace RecordGroup {
/// The tag that ends a group.
inline constexpr uint16_t kEndTag = 0x7FFF;
/// Value sizes of the three groups.
inline constexpr int kU16 = 2;
inline constexpr int kU32 = 4;
inline constexpr int kFourByte = 4;
}  // namespace RecordGroup

/// Writes one record's tagged groups in order.
class RecordGroupWriter {
public:
  explicit RecordGroupWriter(Stream* stream) : mStream(stream) {}
  /// A (tag, 16-bit value) pair.
  void U16(uint16_t tag, int16_t value) {
    Raw(&tag, 2);
    Raw(&value, 2);
  }
  /// A (tag, 32-bit value) pair of the u32 group.
  void U32(uint16_t tag, uint32_t value) {
    Raw(&tag, 2);
    Raw(&value, 4);
  }
  /// A (tag, float) pair of the 4-byte group.
  void Float(uint16_t tag, float value) {
    Raw(&tag, 2);
    Raw(&value, 4);
  }
  /// Ends the current group.
  void End() {
    uint16_t tag = RecordGroup::kEndTag;
    Raw(&tag, 2);
  }
  /// Three empty groups (three end tags).
  void EmptyGroups() {
    End();
    End();
    End();
  }

private:
  void Raw(const void* bytes, int length) {
    if (mStream) mStream->Write(bytes, length);
  }
  Stream* mStream;
};

/// Reads one group, calling apply(tag, value bytes) for each pair until the
/// end tag, or until a tag or value cannot be read. valueSize is 2 or 4.
/// Returns true when the group ended with its end tag.
template <class Apply>
bool ReadRecordGroup(Stream* stream, int valueSize, Apply apply) {
  if (!stream || (valueSize != 2 && valueSize != 4)) return false;
  for (;;) {
    uint16_t tag = 0;
    if (stream->Read(&tag, 2) != 2) return false;
    if (tag == RecordGroup::kEndTag) return true;
    unsigned char value[4] = {0, 0, 0, 0};
    if (stream->Read(value, valueSize) != valueSize) return false;
    apply(tag, static_cast<const unsigned char*>(value));
  }
}

/// Reads a group whose values are all dropped.
inline bool SkipRecordGroup(Stream* stream, int valueSize) {
  return ReadRecordGroup(stream, valueSize, [](uint16_t, const unsigned char*) {});
}

/// The value bytes of a pair as the types the groups carry.
inline int16_t GroupI16(const unsigned char* value) { return static_cast<int16_t>(LoadU16(value)); }
inline uint32_t GroupU32(const unsigned char* value) { return LoadU32(value); }
inline float GroupFloat(const unsigned char* value) { return std::bit_cast<float>(LoadU32(value)); }

}  // namespace MRV2
