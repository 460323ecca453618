#pragma once

#include <cstdint>
#include <memory>

#include "core/CompressStream.h"
#include "core/PieceInflater.h"
#include "core/Stream.h"

namespace MRV2 {

class CompressDevice;
class LoadBudget;

class CompressStreamImp final : public ElementBase<CompressStream>, public Stream {
public:
  /// Largest ratio of unpacked to packed size a zlib stream reaches, plus
  /// slack: a "PAC" piece claiming more is refused before allocating.
  static constexpr int64_t kMaxPackRatio = 1032;
  static constexpr int64_t kPackSlack = 64;

  explicit CompressStreamImp(Core* core) : ElementBase(core) {}

  /// Makes the codec; 1 without it.
  int Init() override;
  /// Closes (packing a write stream into its target), then releases the
  /// codec and the content.
  int Destroy() override;
  int GetKind() override { return Kind::CompressStream; }
  void* GetInterface(int id) override;

  Stream* GetSourceStream() override { return mSource; }
  int SetSourceStream(Stream* stream) override;
  Stream* GetTargetStream() override { return mTarget; }
  int SetTargetStream(Stream* stream) override;
  ArchiveEntry* GetEntry() override { return mEntry; }
  int SetEntry(ArchiveEntry* entry) override;
  int GetRawMode() override { return mRawMode; }
  int SetRawMode(int flag) override;

  /// Only from the closed state (else 1, nothing changes). Memory only: an
  /// empty scratch buffer. Write modes (2, 0) need a target, opened when
  /// closed; read modes (1, 0) need a source, opened when closed, and load
  /// the entry's piece (no entry: empty content). Sizes read from the piece
  /// are checked against the bytes the source holds before anything is
  /// allocated. 0, or the failing step's result (1, or the target's or
  /// source's own Open result), which the state keeps.
  int Open() override;
  /// 1 closed, 18 while Open runs, else the result of Open (0: open).
  int GetState() override { return mState; }
  /// An open write stream appends its piece to the target: packed when zlib
  /// can pack it, else stored; raw mode writes the bytes as they are. Frees
  /// the content and forgets the entry in every state. 0; 1 when the
  /// target took fewer bytes than the piece has, in raw mode when nothing
  /// was ever written, or when the stop check stopped the packing (nothing
  /// written); a stream whose Open failed answers that result.
  int Close() override;
  /// The end flag: 1 once a read reached the end of the content (cleared by
  /// Tell or Seek before the end), 2 after a failed allocation, when Open
  /// refused a piece larger than the content limit, or when the load
  /// budget could not cover the content.
  int GetError() override { return mEndFlag; }
  int GetSize(int* size) override;
  /// 1 when not open.
  int Tell(int* position) override;
  /// 1 when not open, beyond the content, or (unpacking on read) before
  /// what a skip let go of.
  int Seek(int position) override;
  int GetMode() override { return mMode; }
  int SetOption(int value) override;
  int SetMode(int mode) override;
  int GetAccess() override { return mAccess; }
  int SetAccess(int access) override;
  int GetOption() override { return mOption; }
  int WriteInt16(short value) override { return Write(&value, 2); }
  int WriteInt32(int value) override { return Write(&value, 4); }
  int WriteFloat(float value) override { return Write(&value, 4); }
  int WriteDouble(double value) override { return Write(&value, 8); }
  /// Copies bytes at the position, growing the content like a memory
  /// stream. 0 when not open, while the end flag is set, or when the buffer
  /// cannot grow.
  int Write(const void* buffer, int length) override;
  int ReadInt16(short* value) override { return Read(value, 2); }
  int ReadInt32(int* value) override { return Read(value, 4); }
  int ReadFloat(float* value) override { return Read(value, 4); }
  int ReadDouble(double* value) override { return Read(value, 8); }
  /// 0 when not open, while the end flag is set, or at the end; a read that
  /// reaches the end sets the end flag.
  int Read(void* buffer, int length) override;

  /// The content of an open stream (null when empty) and its size, for the
  /// archive's bulk copies. A stream unpacking on read unpacks the rest
  /// first; when that fails the content is null.
  const unsigned char* GetContent();
  int GetContentSize() const { return mSize; }

  /// Bounds what a read Open may unpack (0, the default: no bound beyond
  /// the piece's own checks): a piece whose unpacked size passes bytes is
  /// refused before anything is allocated, Open answering 1 with the end
  /// flag 2. Only while closed.
  int SetContentLimit(int64_t bytes);
  /// true: a packed piece read by Open is unpacked as its content is read,
  /// a step (64 KiB) at most past what was asked for; the size is the
  /// unpacked size the piece states. Only what was read so far is held: a
  /// read past what was unpacked (after a forward Seek) unpacks up to its
  /// position into scratch and lets go of everything before it, and a Seek
  /// before that position then answers 1. Data past what is read is not
  /// looked at until UnpacksWhole. Only while closed.
  int SetUnpackOnRead(bool flag);
  /// The load the content is charged to (null, the default: none): every
  /// byte the stream unpacks or copies out of its source, whether it is
  /// read, skipped or checked by UnpacksWhole. What the budget cannot cover
  /// is not unpacked: Open answers 1, or the read gives what came before,
  /// with the end flag 2 and the load refused. Not referenced; it must
  /// outlive the open stream. Only while closed.
  int SetLoadBudget(LoadBudget* budget);
  /// For a piece unpacking on read: unpacks the rest without keeping it
  /// (the content is then only what was read before) and answers whether
  /// the whole piece is a valid zlib stream of at most the stated size (the
  /// content is what unpacks, up to the stated size: a piece that ends
  /// short of it is whole). True for every other open stream; false when
  /// not open, or when the budget cannot cover the rest (end flag 2).
  bool UnpacksWhole();
  /// A check asked between the steps that pack a large written piece at
  /// Close (a program passes its stop request): when it answers true Close
  /// writes nothing to the target and answers 1, and WasStopped tells so.
  /// Null (the default): never asked.
  void SetStopCheck(bool (*stopRequested)()) { mStopCheck = stopRequested; }
  /// True when the last Close wrote nothing because the stop check answered
  /// true; cleared by Open.
  bool WasStopped() const { return mStopped; }
  /// Ends an open write stream without writing anything to its target: the
  /// content is dropped and the stream is closed. For abandoning an entry
  /// whose content could not be gathered.
  void Discard();

private:
  ~CompressStreamImp() override;
  int OpenSteps();
  int LoadRange();
  int LoadPiece();
  /// Reads up to limit bytes from the source into a new content buffer,
  /// allocating no more than the bytes that arrive (or are known to be
  /// left), charged to the budget when they are content. The content size
  /// becomes the count read; false on allocation failure or when the budget
  /// cannot cover them.
  bool ReadAvailable(int64_t limit, bool content);
  int WritePiece();
  bool Reserve(int64_t end);
  void FreeContent();
  /// Starts unpacking the packed bytes (taken over) on read; false when the
  /// codec cannot be had.
  bool StartUnpackOnRead(unsigned char* packed, int packedSize, int64_t unpacked);
  /// Unpacks on read until end bytes of content are there; false when the
  /// piece ends before, is damaged, or memory runs out (end flag 2).
  bool Produce(int64_t end);
  /// The content bytes that can be read: the size, or what has been
  /// unpacked so far.
  int Available() const;
  /// Charges bytes of content to the budget: true when it covers them;
  /// false, the end flag 2, when it does not.
  bool ChargeContent(int64_t bytes);
  /// Of wanted bytes, what the budget can still cover; 0 (the end flag 2,
  /// the load refused) when it covers nothing more.
  int64_t AffordableBytes(int64_t wanted);
  /// Unpacks up to room bytes into out, within the budget, and charges what
  /// it made (*made); Damaged also when the budget covers nothing more.
  PieceInflater::Step UnpackInto(unsigned char* out, int64_t room, int* made);
  /// Unpacks on read up to target into scratch, holding nothing before it;
  /// false when the piece ends before, is damaged or the budget runs out.
  bool SkipTo(int64_t target);

  enum EndFlag { None = 0, ReachedEnd = 1, OutOfMemory = 2 };
  static constexpr int kClosed = 1;
  static constexpr int kOpening = 18;

  int mEndFlag = None;
  int mState = kClosed;
  int mMode = 0;
  int mAccess = 0;
  int mOption = 0;
  int mRawMode = 0;
  Stream* mSource = nullptr;
  Stream* mTarget = nullptr;
  CompressDevice* mDevice = nullptr;
  ArchiveEntry* mEntry = nullptr;
  unsigned char* mBuffer = nullptr;
  int mCapacity = 0;
  int mSize = 0;
  int mPosition = 0;
  int64_t mContentLimit = 0;
  bool mUnpackOnRead = false;
  // While a piece is unpacked on read: the codec over its packed bytes and
  // the content bytes made so far.
  std::unique_ptr<PieceInflater> mInflater;
  int mProduced = 0;
  // The content offset of the buffer's first byte: 0 until a skip let go
  // of what came before it.
  int mBase = 0;
  LoadBudget* mBudget = nullptr;
  bool (*mStopCheck)() = nullptr;
  bool mStopped = false;
};

/// The CompressStreamImp behind a CompressStream (every one is).
inline CompressStreamImp* Imp(CompressStream* stream) { return static_cast<CompressStreamImp*>(stream); }

}  // namespace MRV2
