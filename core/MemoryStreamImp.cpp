/*
 * Keeps a byte stream in one malloc block, tracking capacity, size and position separately. Write
 * has Reserve make room, then fills any gap, copies, and advances the position and size that Read
 * and Seek also use. The shared flag links the calls: a Read that reaches the end blocks Write
 * until Seek or Tell finds the position below the size.
 */
#include "core/MemoryStreamImp.h"

#include <cstdlib>
#include <cstring>

#include "core/LoadBudget.h"
#include "core/Math3D.h"

namespace MRV2 {

namespace {
constexpr int kMinCapacity = 4096;

}  // namespace

MemoryStreamImp::~MemoryStreamImp() { std::free(mBuffer); }

void* MemoryStreamImp::GetInterface(int id) {
  return id == InterfaceId::Stream ? static_cast<Stream*>(this) : nullptr;
}

// Allocates before freeing, so a failure keeps the old content and buffer may point into it. A
// null buffer gives zeros.
void MemoryStreamImp::SetData(const void* buffer, int length) {
  if (length < 0) length = 0;
  unsigned char* copy = nullptr;
  if (length > 0) {
    copy = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(length)));
    if (!copy) {
      mFlag = OutOfMemory;
      return;
    }
    if (buffer) std::memcpy(copy, buffer, static_cast<size_t>(length));
    else std::memset(copy, 0, static_cast<size_t>(length));
  }
  std::free(mBuffer);
  mBuffer = copy;
  mCapacity = length;
  mSize = length;
}

int MemoryStreamImp::GetSize(int* size) {
  *size = mSize;
  return 0;
}

int MemoryStreamImp::Tell(int* position) {
  *position = mPosition;
  if (mPosition < mSize && mFlag == ReachedEnd) mFlag = None;
  return 0;
}

int MemoryStreamImp::Seek(int position) {
  mPosition = position < 0 ? 0 : position;
  if (mPosition < mSize && mFlag == ReachedEnd) mFlag = None;
  return 0;
}

int MemoryStreamImp::Read(void* buffer, int length) {
  if (length <= 0 || mPosition >= mSize) return 0;
  // Taking exactly the last bytes also sets the flag: size 10, position 6, length 4. To append
  // afterwards, seek below the size first, then to the end.
  if (static_cast<int64_t>(mPosition) + length >= mSize) {
    mFlag = ReachedEnd;
    length = mSize - mPosition;
  }
  std::memcpy(buffer, mBuffer + mPosition, static_cast<size_t>(length));
  mPosition += length;
  return length;
}

bool MemoryStreamImp::Reserve(int64_t end) {
  if (end > 0x7FFFFFFF) return false;
  if (end <= mCapacity && mBuffer) return true;
  int64_t capacity;
  if (!mBuffer) {
    capacity = end < kMinCapacity ? kMinCapacity : PowerOfTwoNotBelow(end);
  } else {
    // Doubling keeps repeated small writes cheap. From capacity 100, an end of 101 gives 200 and
    // an end of 5000 gives 8192.
    capacity = static_cast<int64_t>(mCapacity) * 2;
    if (capacity < end) capacity = PowerOfTwoNotBelow(end);
  }
  // Doubling 2^30 would exceed int; the capped capacity still covers end, which was checked above.
  if (capacity > 0x7FFFFFFF) capacity = 0x7FFFFFFF;
  auto* block = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(capacity)));
  if (!block) {
    // The load or save the stream serves, if any, fails as out of memory.
    LoadBudget::NoteOutOfMemory();
    return false;
  }
  // Keep the content that exists; a gap between the content's end and the
  // write position is zero-filled so no stale bytes reach the stream.
  int keep = mSize < mPosition ? mSize : mPosition;
  if (mBuffer && keep > 0) std::memcpy(block, mBuffer, static_cast<size_t>(keep));
  std::free(mBuffer);
  mBuffer = block;
  mCapacity = static_cast<int>(capacity);
  return true;
}

int MemoryStreamImp::Write(const void* buffer, int length) {
  if (length <= 0 || mFlag != None) return 0;
  int64_t end = static_cast<int64_t>(mPosition) + length;
  if (!Reserve(end)) {
    mFlag = OutOfMemory;
    return 0;
  }
  if (mPosition > mSize) std::memset(mBuffer + mSize, 0, static_cast<size_t>(mPosition - mSize));
  std::memcpy(mBuffer + mPosition, buffer, static_cast<size_t>(length));
  mPosition = static_cast<int>(end);
  if (mPosition > mSize) mSize = mPosition;
  return length;
}

}  // namespace MRV2
