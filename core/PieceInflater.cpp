#include "core/PieceInflater.h"

#include <zlib.h>

#include <cstdlib>

namespace MRV2 {

struct PieceInflater::State {
  z_stream stream{};
  bool started = false;
};

PieceInflater::PieceInflater(unsigned char* packed, int size) : mState(std::make_unique<State>()), mPacked(packed) {
  mState->stream.next_in = packed;
  mState->stream.avail_in = size > 0 ? static_cast<uInt>(size) : 0;
}

PieceInflater::~PieceInflater() {
  if (mState->started) inflateEnd(&mState->stream);
  std::free(mPacked);
}

bool PieceInflater::Start() {
  if (mState->started) return true;
  mState->started = inflateInit(&mState->stream) == Z_OK;
  if (!mState->started) mDone = Damaged;
  return mState->started;
}

PieceInflater::Step PieceInflater::Next(unsigned char* out, int room, int* made) {
  *made = 0;
  if (mDone != More || !mState->started) return mDone == More ? Damaged : mDone;
  unsigned char spare[1];
  z_stream& s = mState->stream;
  s.next_out = room > 0 ? out : spare;
  s.avail_out = room > 0 ? static_cast<uInt>(room) : 0;
  const int code = inflate(&s, Z_NO_FLUSH);
  *made = room > 0 ? room - static_cast<int>(s.avail_out) : 0;
  if (code == Z_STREAM_END) {
    mDone = Ended;
    return Ended;
  }
  if (code == Z_OK) return More;
  // No progress: with room left the input ran out before the stream's end
  // (a cut piece); without room the caller only has to make some.
  if (code == Z_BUF_ERROR && (room <= 0 || *made > 0)) return More;
  mDone = Damaged;
  return Damaged;
}

}  // namespace MRV2
