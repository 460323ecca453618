#include "core/CompressDeviceImp.h"

#include <zlib.h>

namespace MRV2 {

namespace {
// zlib reads its input through a non-null pointer even when it is empty.
const unsigned char kNoBytes[1] = {0};
}  // namespace

int CompressDeviceImp::Compress(void* dest, unsigned* destLength, const void* source, unsigned sourceLength) {
  if (!dest || !destLength) return Z_STREAM_ERROR;
  if (!source) {
    if (sourceLength) return Z_STREAM_ERROR;
    source = kNoBytes;
  }
  uLongf length = *destLength;
  int result = compress2(static_cast<Bytef*>(dest), &length, static_cast<const Bytef*>(source), sourceLength,
                         Z_BEST_COMPRESSION);
  if (result == Z_OK) *destLength = static_cast<unsigned>(length);
  return result;
}

int CompressDeviceImp::Uncompress(void* dest, unsigned* destLength, const void* source, unsigned sourceLength) {
  if (!destLength || !source || (!dest && *destLength)) return Z_STREAM_ERROR;
  unsigned char spare[1];
  if (!dest) dest = spare;
  uLongf length = *destLength;
  int result = uncompress(static_cast<Bytef*>(dest), &length, static_cast<const Bytef*>(source), sourceLength);
  if (result == Z_OK) *destLength = static_cast<unsigned>(length);
  return result;
}

}  // namespace MRV2
