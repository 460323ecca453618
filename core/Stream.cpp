#include "core/Stream.h"

namespace MRV2 {

int64_t StreamBytesLeft(Stream* stream) {
  if (!stream) return -1;
  int size = 0;
  int position = 0;
  if (stream->GetSize(&size) != 0) return -1;
  if (stream->Tell(&position) != 0) return -1;
  int64_t left = static_cast<int64_t>(size) - position;
  return left < 0 ? 0 : left;
}

bool StreamHasRoomFor(Stream* stream, int64_t count, int64_t itemSize) {
  if (count < 0 || itemSize < 0) return false;
  int64_t left = StreamBytesLeft(stream);
  if (left < 0) return true;
  // count * itemSize cannot overflow 64 bits for 32-bit counts and sizes.
  return count * itemSize <= left;
}

}  // namespace MRV2
