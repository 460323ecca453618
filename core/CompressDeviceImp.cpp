/*
 * Wraps zlib's one-call pack and unpack functions and adds a packing loop that can be stopped
 * between steps. Lengths go through a local uLongf, and the caller's *destLength changes only on
 * success.
 */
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

int CompressDeviceImp::CompressInSteps(void* dest, unsigned* destLength, const void* source, unsigned sourceLength,
                                       bool (*stop)()) {
  if (!dest || !destLength) return Z_STREAM_ERROR;
  if (!source) {
    if (sourceLength) return Z_STREAM_ERROR;
    source = kNoBytes;
  }
  z_stream stream{};
  int result = deflateInit(&stream, Z_BEST_COMPRESSION);
  if (result != Z_OK) return result;
  stream.next_out = static_cast<Bytef*>(dest);
  stream.avail_out = *destLength;
  // Fed without flushing, zlib makes the same bytes whatever the steps.
  const auto* next = static_cast<const Bytef*>(source);
  unsigned left = sourceLength;
  do {
    // next equals source only in the first pass, so the first step never asks. A source of 2.5 MiB
    // goes in as 1, 1 and 0.5 MiB, and stop is asked twice.
    if (next != source && stop && stop()) {
      deflateEnd(&stream);
      return kStopped;
    }
    const unsigned step = left < kStepBytes ? left : kStepBytes;
    stream.next_in = const_cast<Bytef*>(next);
    stream.avail_in = step;
    next += step;
    left -= step;
    // Only the step that empties left finishes the stream. With no source bytes the loop still
    // runs once, with Z_FINISH, and writes a valid empty stream.
    result = deflate(&stream, left == 0 ? Z_FINISH : Z_NO_FLUSH);
    // Input left over means dest is full: the result does not fit.
    if (stream.avail_in != 0 || (result != Z_OK && result != Z_STREAM_END)) {
      deflateEnd(&stream);
      return Z_BUF_ERROR;
    }
  } while (left > 0);
  deflateEnd(&stream);
  // Z_OK after Z_FINISH means output is still pending and dest is full, so only Z_STREAM_END
  // counts as success.
  if (result != Z_STREAM_END) return Z_BUF_ERROR;
  *destLength = static_cast<unsigned>(stream.total_out);
  return Z_OK;
}

int CompressDeviceImp::Uncompress(void* dest, unsigned* destLength, const void* source, unsigned sourceLength) {
  if (!destLength || !source || (!dest && *destLength)) return Z_STREAM_ERROR;
  // Gives zlib a non-null address when dest is null. The capacity is 0 in that case, so no content
  // is stored here.
  unsigned char spare[1];
  if (!dest) dest = spare;
  uLongf length = *destLength;
  int result = uncompress(static_cast<Bytef*>(dest), &length, static_cast<const Bytef*>(source), sourceLength);
  if (result == Z_OK) *destLength = static_cast<unsigned>(length);
  return result;
}

}  // namespace MRV2
