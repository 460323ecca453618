// Platform layer: Base64 encoding (standard alphabet, '=' padding) in the
// shape of the browser run-time library's encoder.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform {

/// The encoded size of length bytes, 4 for every started group of 3; 0
/// when that size would not fit in size_t. Any thread.
size_t Base64EncodedSize(size_t length);

}  // namespace Platform

extern "C" {
/// Encodes srclen bytes of src into dest, which must hold
/// Base64EncodedSize(srclen) bytes; no terminating zero is written (0
/// bytes write nothing). Answers
/// dest, or null when src is null or dest is null (nothing written). Any
/// thread.
char* PL_Base64Encode(const char* src, uint32_t srclen, char* dest);
}
