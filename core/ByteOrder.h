// Little-endian values in byte buffers: every file format and record of the
// engine stores its numbers this way, whatever the machine's own order.
// Every record path packs and unpacks its numbers here.
#pragma once

#include <bit>
#include <cstdint>

namespace MRV2 {

// Records also copy whole values byte for byte (floats, the fields of
// device records, the words of a stream's typed reads on memory), which
// gives the record's order only on a little-endian machine.
static_assert(std::endian::native == std::endian::little,
              "records are little-endian: a big-endian machine is not supported");

inline uint16_t LoadU16(const unsigned char* in) { return static_cast<uint16_t>(in[0] | in[1] << 8); }

inline uint32_t LoadU32(const unsigned char* in) {
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 | static_cast<uint32_t>(in[2]) << 16 |
         static_cast<uint32_t>(in[3]) << 24;
}

inline uint64_t LoadU64(const unsigned char* in) {
  return static_cast<uint64_t>(LoadU32(in)) | static_cast<uint64_t>(LoadU32(in + 4)) << 32;
}

/// An unsigned value of size bytes (1 to 8; other sizes give 0).
inline uint64_t LoadUnsigned(const unsigned char* in, int size) {
  if (size < 1 || size > 8) return 0;
  uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | in[i];
  return value;
}

inline void StoreU16(unsigned char* out, uint16_t value) {
  out[0] = static_cast<unsigned char>(value);
  out[1] = static_cast<unsigned char>(value >> 8);
}

inline void StoreU32(unsigned char* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

inline void StoreU64(unsigned char* out, uint64_t value) {
  StoreU32(out, static_cast<uint32_t>(value));
  StoreU32(out + 4, static_cast<uint32_t>(value >> 32));
}

/// The low size bytes of value (1 to 8; other sizes write nothing).
inline void StoreUnsigned(unsigned char* out, uint64_t value, int size) {
  if (size < 1 || size > 8) return;
  for (int i = 0; i < size; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

/// The one big-endian field of the engine's files: the archive's version
/// words, high byte first.
inline uint16_t LoadU16BigEndian(const unsigned char* in) { return static_cast<uint16_t>(in[0] << 8 | in[1]); }

inline void StoreU16BigEndian(unsigned char* out, uint16_t value) {
  out[0] = static_cast<unsigned char>(value >> 8);
  out[1] = static_cast<unsigned char>(value);
}

}  // namespace MRV2
