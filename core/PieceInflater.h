// Unpacking a zlib stream held in memory a part at a time, so that a reader
// holds only the content it has asked for so far.
#pragma once

#include <memory>

namespace MRV2 {

class PieceInflater {
public:
  enum Step { Damaged = -1, Ended = 0, More = 1 };

  /// Takes the packed bytes (a block from malloc, freed with this).
  PieceInflater(unsigned char* packed, int size);
  ~PieceInflater();
  PieceInflater(const PieceInflater&) = delete;
  PieceInflater& operator=(const PieceInflater&) = delete;

  /// Prepares the codec; false when it cannot be had.
  bool Start();
  /// Unpacks up to room bytes into out; *made receives the count. More
  /// while the stream goes on, Ended once its end was reached (this call's
  /// bytes included), Damaged for data that is not a valid zlib stream, is
  /// cut short, or when the codec cannot go on. After Ended or Damaged
  /// every call answers the same and makes nothing. The caller holds
  /// UncompressLock.
  Step Next(unsigned char* out, int room, int* made);
  /// Ended or Damaged was answered.
  bool Done() const { return mDone != More; }
  /// More until Ended or Damaged was answered, then that.
  Step Last() const { return mDone; }

private:
  struct State;
  std::unique_ptr<State> mState;
  unsigned char* mPacked;
  Step mDone = More;
};

}  // namespace MRV2
