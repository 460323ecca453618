#include "core/CompressStreamImp.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/ArchiveEntry.h"
#include "core/ByteOrder.h"
#include "core/CompressDevice.h"
#include "core/Core.h"
#include "core/CriticalSection.h"
#include "core/LoadBudget.h"
#include "core/Math3D.h"
#include "core/PieceInflater.h"

namespace MRV2 {

namespace {

constexpr int kMinCapacity = 4096;
// Reads from a source of unknown size start with this much room and grow as
// bytes arrive.
constexpr int64_t kFirstUnsizedChunk = 64 * 1024;
// A piece unpacked on read starts with this much room and doubles it.
constexpr int64_t kFirstUnpackChunk = 64 * 1024;
// A piece unpacked on read unpacks at least this much past what a read
// asks for, so that small reads do not each call the codec; no more, so
// that a reader that stops (an image decoder at the image's end) leaves
// the rest packed.
constexpr int64_t kUnpackStep = 64 * 1024;
// Bytes a skip or a check of the rest unpacks at a time, into scratch.
constexpr int kScratchSize = 16 * 1024;
constexpr unsigned char kPackedTag[4] = {'P', 'A', 'C', 0};
constexpr unsigned char kStoredTag[4] = {'R', 'A', 'W', 0};

}  // namespace

CompressStreamImp::~CompressStreamImp() { std::free(mBuffer); }

int CompressStreamImp::Init() {
  if (!mCore) return 1;
  mDevice = static_cast<CompressDevice*>(mCore->Create(Kind::CompressDevice, 0));
  if (!mDevice) return 1;
  mDevice->AddRef();
  return 0;
}

int CompressStreamImp::Destroy() {
  Close();
  ReleaseAndClear(mDevice);
  FreeContent();
  return ElementBase::Destroy();
}

void* CompressStreamImp::GetInterface(int id) {
  return id == InterfaceId::Stream ? static_cast<Stream*>(this) : nullptr;
}

int CompressStreamImp::SetSourceStream(Stream* stream) {
  mSource = stream;
  return 0;
}

int CompressStreamImp::SetTargetStream(Stream* stream) {
  mTarget = stream;
  return 0;
}

int CompressStreamImp::SetEntry(ArchiveEntry* entry) {
  mEntry = entry;
  return 0;
}

int CompressStreamImp::SetRawMode(int flag) {
  mRawMode = flag;
  return 0;
}

int CompressStreamImp::SetContentLimit(int64_t bytes) {
  if (mState != kClosed) return 1;
  mContentLimit = bytes > 0 ? bytes : 0;
  return 0;
}

int CompressStreamImp::SetUnpackOnRead(bool flag) {
  if (mState != kClosed) return 1;
  mUnpackOnRead = flag;
  return 0;
}

int CompressStreamImp::SetLoadBudget(LoadBudget* budget) {
  if (mState != kClosed) return 1;
  mBudget = budget;
  return 0;
}

bool CompressStreamImp::ChargeContent(int64_t bytes) {
  if (!mBudget || mBudget->Take(LoadBudget::kUnpackedBytes, bytes)) return true;
  mEndFlag = OutOfMemory;
  return false;
}

int64_t CompressStreamImp::AffordableBytes(int64_t wanted) {
  if (!mBudget || wanted <= 0) return wanted;
  const int64_t left = mBudget->Left(LoadBudget::kUnpackedBytes);
  if (left > 0) return wanted < left ? wanted : left;
  // Nothing more may be unpacked: the load is past its limits.
  mBudget->Refuse();
  mEndFlag = OutOfMemory;
  return 0;
}

void CompressStreamImp::FreeContent() {
  mInflater.reset();
  mProduced = 0;
  mBase = 0;
  std::free(mBuffer);
  mBuffer = nullptr;
  mCapacity = 0;
  mSize = 0;
  mPosition = 0;
}

int CompressStreamImp::Open() {
  if (mState != kClosed) return 1;
  mState = kOpening;
  FreeContent();
  mEndFlag = None;
  mStopped = false;
  int result = OpenSteps();
  if (result != 0) FreeContent();
  mState = result;
  return result;
}

int CompressStreamImp::OpenSteps() {
  if (mAccess == MemoryOnly) return 0;
  bool writes = mMode == WriteOnly || mMode == ReadWrite;
  bool reads = mMode == ReadOnly || mMode == ReadWrite;
  if (!writes && !reads) return 0;
  int targetResult = 0;
  if (writes) {
    if (!mTarget)
      targetResult = 1;
    else if (mTarget->GetState() != 0)
      targetResult = mTarget->Open();
    if (!reads) return targetResult;
  }
  if (!mSource) return 1;
  if (targetResult != 0) return targetResult;
  if (mSource->GetState() != 0) {
    int sourceResult = mSource->Open();
    if (sourceResult != 0) return sourceResult;
  }
  if (!mEntry) return 0;
  return mRawMode ? LoadRange() : LoadPiece();
}

bool CompressStreamImp::ReadAvailable(int64_t limit, bool content) {
  if (limit > INT_MAX) limit = INT_MAX;
  if (limit <= 0) return true;
  int64_t left = StreamBytesLeft(mSource);
  int64_t room = left >= 0 ? (left < limit ? left : limit) : (limit < kFirstUnsizedChunk ? limit : kFirstUnsizedChunk);
  if (room <= 0) return true;
  if (content && !ChargeContent(room)) return false;
  mBuffer = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(room)));
  if (!mBuffer) {
    mEndFlag = OutOfMemory;
    return false;
  }
  mCapacity = static_cast<int>(room);
  while (mSize < limit) {
    if (mSize == mCapacity) {
      // Only sources that could not tell their size get here: grow as the
      // bytes keep arriving, never beyond the limit.
      int64_t grown = static_cast<int64_t>(mCapacity) * 2;
      if (grown > limit) grown = limit;
      if (content && !ChargeContent(grown - mCapacity)) return false;
      auto* block = static_cast<unsigned char*>(std::realloc(mBuffer, static_cast<size_t>(grown)));
      if (!block) {
        mEndFlag = OutOfMemory;
        return false;
      }
      mBuffer = block;
      mCapacity = static_cast<int>(grown);
    }
    int got = mSource->Read(mBuffer + mSize, mCapacity - mSize);
    if (got <= 0) break;
    mSize += got;
  }
  return true;
}

int CompressStreamImp::LoadRange() {
  int offset = mEntry->GetOffset();
  int size = mEntry->GetSize();
  if (offset < 0 || size < 0) return 1;
  int total = 0;
  if (mSource->GetSize(&total) == 0 && static_cast<int64_t>(offset) + size > total) return 1;
  if (mSource->Seek(offset) != 0) return 1;
  if (!ReadAvailable(size, true)) return 1;
  // Complete means every byte arrived; an end flag raised by the source's
  // last byte is no error.
  return mSize == size ? 0 : 1;
}

int CompressStreamImp::LoadPiece() {
  unsigned char head[8];
  if (mSource->Read(head, 8) != 8) return 1;
  int64_t unpacked = LoadU32(head + 4);
  const bool known = std::memcmp(head, kStoredTag, 4) == 0 || std::memcmp(head, kPackedTag, 4) == 0;
  if (known && mContentLimit > 0 && unpacked > mContentLimit) {
    // Refused before anything is allocated, as a failed allocation is.
    mEndFlag = OutOfMemory;
    return 1;
  }
  if (std::memcmp(head, kStoredTag, 4) == 0) {
    // A short source is not an error: the content is what is there.
    return ReadAvailable(unpacked, true) ? 0 : 1;
  }
  if (std::memcmp(head, kPackedTag, 4) != 0) return 0;  // unknown tag: empty content

  int64_t packed = static_cast<int64_t>(static_cast<uint32_t>(mEntry->GetSize())) - 8;
  if (packed <= 0 || packed > INT_MAX) return 1;
  int64_t left = StreamBytesLeft(mSource);
  if (left >= 0 && packed > left) return 1;
  if (unpacked > kMaxPackRatio * packed + kPackSlack || unpacked > INT_MAX) return 1;

  unsigned char* input = nullptr;
  int inputSize = 0;
  if (left >= 0) {
    input = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(packed)));
    if (!input) {
      mEndFlag = OutOfMemory;
      return 1;
    }
    inputSize = mSource->Read(input, static_cast<int>(packed));
  } else {
    // A source of unknown size: gather what arrives, within the stored size.
    if (!ReadAvailable(packed, false)) return 1;
    input = mBuffer;
    inputSize = mSize;
    mBuffer = nullptr;
    FreeContent();
  }
  if (inputSize != packed) {
    std::free(input);
    return 1;
  }
  if (mUnpackOnRead && unpacked > 0) return StartUnpackOnRead(input, inputSize, unpacked) ? 0 : 1;
  if (!ChargeContent(unpacked)) {
    std::free(input);
    return 1;
  }
  if (unpacked > 0) {
    mBuffer = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(unpacked)));
    if (!mBuffer) {
      std::free(input);
      mEndFlag = OutOfMemory;
      return 1;
    }
    mCapacity = static_cast<int>(unpacked);
  }
  unsigned length = static_cast<unsigned>(unpacked);
  int code;
  {
    ScopedLock lock(&UncompressLock);
    // An empty piece still has to be a valid zlib stream that unpacks to
    // nothing; the device checks that with a capacity of 0.
    code = mDevice->Uncompress(mBuffer, &length, input, static_cast<unsigned>(packed));
  }
  std::free(input);
  if (code != 0) return 1;
  mSize = static_cast<int>(length);
  return 0;
}

bool CompressStreamImp::StartUnpackOnRead(unsigned char* packed, int packedSize, int64_t unpacked) {
  auto inflater = std::make_unique<PieceInflater>(packed, packedSize);
  if (!inflater->Start()) return false;
  mInflater = std::move(inflater);
  mProduced = 0;
  mBase = 0;
  // The stated size: LoadPiece checked it against the packed size and the
  // content limit.
  mSize = static_cast<int>(unpacked);
  return true;
}

int CompressStreamImp::Available() const { return mInflater ? mProduced : mSize; }

PieceInflater::Step CompressStreamImp::UnpackInto(unsigned char* out, int64_t room, int* made) {
  *made = 0;
  const int64_t affordable = AffordableBytes(room);
  if (affordable <= 0) return PieceInflater::Damaged;
  PieceInflater::Step step;
  {
    ScopedLock lock(&UncompressLock);
    step = mInflater->Next(out, static_cast<int>(affordable), made);
  }
  // What was asked fits what is left: the charge always succeeds.
  ChargeContent(*made);
  return step;
}

bool CompressStreamImp::SkipTo(int64_t target) {
  // Nothing before the target is kept, also while the skip runs.
  std::free(mBuffer);
  mBuffer = nullptr;
  mCapacity = 0;
  mBase = mProduced;
  unsigned char scratch[kScratchSize];
  while (mProduced < target) {
    if (mInflater->Done()) return false;
    const int64_t room = target - mProduced < kScratchSize ? target - mProduced : kScratchSize;
    int made = 0;
    const PieceInflater::Step step = UnpackInto(scratch, room, &made);
    mProduced += made;
    mBase = mProduced;
    if (step == PieceInflater::Damaged) return false;
  }
  return true;
}

bool CompressStreamImp::Produce(int64_t end) {
  if (end > mSize) end = mSize;
  // A read past what was unpacked (a forward Seek) skips to its position.
  if (mPosition > mProduced && !SkipTo(mPosition)) return false;
  if (mProduced >= end) return true;
  // A step past what was asked for, when the size and the budget allow.
  int64_t target = end - mProduced < kUnpackStep ? mProduced + kUnpackStep : end;
  if (target > mSize) target = mSize;
  if (mBudget) {
    const int64_t left = mBudget->Left(LoadBudget::kUnpackedBytes);
    if (target - mProduced > left) target = end - mProduced > left ? end : mProduced + (left > 0 ? left : 0);
  }
  const int64_t needed = target - mBase;
  if (needed > mCapacity) {
    // Twice the room, at least what is needed, never past the size.
    int64_t grown = mCapacity > 0 ? static_cast<int64_t>(mCapacity) * 2 : kFirstUnpackChunk;
    if (grown < needed) grown = needed;
    if (grown > mSize - mBase) grown = mSize - mBase;
    // The room the content is kept in is memory of the load.
    if (mBudget && !mBudget->Take(LoadBudget::kLoadBytes, grown - mCapacity)) {
      mEndFlag = OutOfMemory;
      return false;
    }
    auto* block = static_cast<unsigned char*>(std::realloc(mBuffer, static_cast<size_t>(grown)));
    if (!block) {
      mEndFlag = OutOfMemory;
      if (mBudget) mBudget->Refuse();
      return false;
    }
    mBuffer = block;
    mCapacity = static_cast<int>(grown);
  }
  while (mProduced < target && !mInflater->Done()) {
    int made = 0;
    const PieceInflater::Step step = UnpackInto(mBuffer + (mProduced - mBase), target - mProduced, &made);
    mProduced += made;
    if (step == PieceInflater::Damaged) break;
  }
  return mProduced >= end;
}

bool CompressStreamImp::UnpacksWhole() {
  if (mState != 0) return false;
  if (!mInflater) return true;
  int64_t total = mProduced;
  PieceInflater::Step step = mInflater->Last();
  unsigned char scratch[kScratchSize];
  while (step == PieceInflater::More && total <= mSize) {
    int made = 0;
    step = UnpackInto(scratch, kScratchSize, &made);
    total += made;
  }
  // Whatever happens, the content is what was read: nothing past it can
  // be made any more. The content is what unpacks, up to the stated size:
  // a piece that ends short of it is whole; one that goes on past it, or
  // is not a whole zlib stream, is damaged.
  const bool whole = step == PieceInflater::Ended && total <= mSize;
  mSize = mProduced;
  if (mPosition > mSize) mPosition = mSize;
  mInflater.reset();
  return whole;
}

const unsigned char* CompressStreamImp::GetContent() {
  if (mInflater && !Produce(mSize)) return nullptr;
  return mBase == 0 ? mBuffer : nullptr;
}

void CompressStreamImp::Discard() {
  if (mState == 0) mState = kClosed;
  FreeContent();
  mEntry = nullptr;
}

int CompressStreamImp::Close() {
  if (mState != 0) {
    FreeContent();
    mEntry = nullptr;
    return mState;
  }
  int result = 0;
  bool writes = mMode == WriteOnly || mMode == ReadWrite;
  if (writes && mAccess != MemoryOnly) result = WritePiece();
  mState = kClosed;
  FreeContent();
  mEntry = nullptr;
  return result;
}

int CompressStreamImp::WritePiece() {
  if (!mTarget) return 1;
  if (mRawMode) {
    if (!mBuffer) return 1;
    return mTarget->Write(mBuffer, mSize) == mSize ? 0 : 1;
  }
  // Room for anything zlib produces (it never grows data by half); when it
  // still refuses, the piece is stored as it is.
  int64_t base = mSize > 256 ? mSize : 256;
  int64_t room = base + base / 2;
  auto* packed = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(room)));
  if (!packed) {
    LoadBudget::NoteOutOfMemory();
    return 1;
  }
  unsigned packedLength = static_cast<unsigned>(room);
  // A large piece is packed in steps, asking the stop check between them.
  const int packResult =
      mDevice->CompressInSteps(packed, &packedLength, mBuffer, static_cast<unsigned>(mSize), mStopCheck);
  if (packResult == CompressDevice::kStopped) {
    std::free(packed);
    mStopped = true;
    return 1;
  }
  bool isPacked = packResult == 0;
  unsigned char head[8];
  std::memcpy(head, isPacked ? kPackedTag : kStoredTag, 4);
  StoreU32(head + 4, static_cast<uint32_t>(mSize));
  const unsigned char* body = isPacked ? packed : mBuffer;
  int bodyLength = isPacked ? static_cast<int>(packedLength) : mSize;
  int result = 0;
  if (mTarget->Write(head, 8) != 8) result = 1;
  if (result == 0 && bodyLength > 0 && mTarget->Write(body, bodyLength) != bodyLength) result = 1;
  std::free(packed);
  return result;
}

int CompressStreamImp::GetSize(int* size) {
  if (size) *size = mSize;
  return 0;
}

int CompressStreamImp::Tell(int* position) {
  if (mState != 0) return 1;
  if (position) *position = mPosition;
  if (mPosition < mSize && mEndFlag == ReachedEnd) mEndFlag = None;
  return 0;
}

int CompressStreamImp::Seek(int position) {
  if (mState != 0 || position < mBase || position > mSize) return 1;
  mPosition = position;
  if (mPosition < mSize && mEndFlag == ReachedEnd) mEndFlag = None;
  return 0;
}

int CompressStreamImp::SetOption(int value) {
  if (mState != kClosed) return 1;
  mOption = value;
  return 0;
}

int CompressStreamImp::SetMode(int mode) {
  if (mState != kClosed) return 1;
  mMode = mode;
  return 0;
}

int CompressStreamImp::SetAccess(int access) {
  if (mState != kClosed) return 1;
  mAccess = access;
  return 0;
}

int CompressStreamImp::Read(void* buffer, int length) {
  if (mState != 0 || mEndFlag != None || length <= 0 || !buffer || mPosition >= mSize) return 0;
  if (static_cast<int64_t>(mPosition) + length >= mSize) {
    mEndFlag = ReachedEnd;
    length = mSize - mPosition;
  }
  if (mInflater && !Produce(static_cast<int64_t>(mPosition) + length)) {
    // The piece ends before its stated size, is damaged, or memory ran
    // out: the read gives what could be unpacked and ends the content.
    if (mEndFlag == None) mEndFlag = ReachedEnd;
    const int available = mProduced > mPosition ? mProduced - mPosition : 0;
    if (available < length) length = available;
    if (length == 0) return 0;
  }
  std::memcpy(buffer, mBuffer + (mPosition - mBase), static_cast<size_t>(length));
  mPosition += length;
  return length;
}

bool CompressStreamImp::Reserve(int64_t end) {
  if (end > INT_MAX) return false;
  if (mBuffer && end <= mCapacity) return true;
  int64_t capacity;
  if (!mBuffer) {
    capacity = end < kMinCapacity ? kMinCapacity : PowerOfTwoNotBelow(end);
  } else {
    capacity = static_cast<int64_t>(mCapacity) * 2;
    if (capacity < end) capacity = PowerOfTwoNotBelow(end);
  }
  if (capacity > INT_MAX) capacity = INT_MAX;
  auto* block = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(capacity)));
  if (!block) {
    LoadBudget::NoteOutOfMemory();
    return false;
  }
  if (mBuffer && mSize > 0) std::memcpy(block, mBuffer, static_cast<size_t>(mSize));
  std::free(mBuffer);
  mBuffer = block;
  mCapacity = static_cast<int>(capacity);
  return true;
}

int CompressStreamImp::Write(const void* buffer, int length) {
  if (mState != 0 || mEndFlag != None || length <= 0 || !buffer) return 0;
  // Writing into a piece unpacked on read needs all of it first; once a
  // skip let go of its start, it cannot be had.
  if (mInflater) {
    if (!Produce(mSize)) return 0;
    mInflater.reset();
  }
  if (mBase != 0) return 0;
  int64_t end = static_cast<int64_t>(mPosition) + length;
  if (!Reserve(end)) {
    if (mEndFlag == None) mEndFlag = OutOfMemory;
    return 0;
  }
  std::memcpy(mBuffer + mPosition, buffer, static_cast<size_t>(length));
  mPosition = static_cast<int>(end);
  if (mPosition > mSize) mSize = mPosition;
  return length;
}

}  // namespace MRV2
