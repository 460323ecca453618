/*
 * Turns bytes into Base64 text: one function gives the size a caller must allocate, the other
 * fills that buffer in a single pass, whole groups of three first and then the padded rest.
 */
#include "platform/npapi/Base64.h"

#include <limits>

namespace Platform {

size_t Base64EncodedSize(size_t length) {
  const size_t groups = length / 3 + (length % 3 != 0 ? 1 : 0);
  // Checked before multiplying, since groups * 4 could wrap to a small size and lead to a short
  // buffer.
  if (groups > std::numeric_limits<size_t>::max() / 4) return 0;
  return groups * 4;
}

}  // namespace Platform

extern "C" char* PL_Base64Encode(const char* src, uint32_t srclen, char* dest) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (!src || !dest) return nullptr;
  size_t length = srclen;
  const auto* in = reinterpret_cast<const unsigned char*>(src);
  char* out = dest;
  while (length >= 3) {
    // The unsigned view of src matters here: a negative char would spread its sign bits over the
    // neighbouring bytes.
    const uint32_t bits = (uint32_t{in[0]} << 16) | (uint32_t{in[1]} << 8) | in[2];
    *out++ = kAlphabet[(bits >> 18) & 63];
    *out++ = kAlphabet[(bits >> 12) & 63];
    *out++ = kAlphabet[(bits >> 6) & 63];
    *out++ = kAlphabet[bits & 63];
    in += 3;
    length -= 3;
  }
  // One or two bytes remain; the missing ones count as zero bits. The single byte "M" (0x4D) gives
  // the indexes 19 and 16, so "TQ==".
  if (length > 0) {
    const uint32_t bits = (uint32_t{in[0]} << 16) | (length == 2 ? uint32_t{in[1]} << 8 : 0);
    *out++ = kAlphabet[(bits >> 18) & 63];
    *out++ = kAlphabet[(bits >> 12) & 63];
    *out++ = length == 2 ? kAlphabet[(bits >> 6) & 63] : '=';
    *out++ = '=';
  }
  return dest;
}
