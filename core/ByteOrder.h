// Little-endian values in byte buffers: every file format and record of the
// engine stores its numbers this way, whatever the machine's own order.
#pragma once

#include <cstdint>

namespace MRV2 {

inline uint16_t LoadU16(const unsigned char* in) { return static_cast<uint16_t>(in[0] | in[1] << 8); }

inline uint32_t LoadU32(const unsigned char* in) {
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 | static_cast<uint32_t>(in[2]) << 16 |
         static_cast<uint32_t>(in[3]) << 24;
}

inline void StoreU16(unsigned char* out, uint16_t value) {
  out[0] = static_cast<unsigned char>(value);
  out[1] = static_cast<unsigned char>(value >> 8);
}

inline void StoreU32(unsigned char* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace MRV2
