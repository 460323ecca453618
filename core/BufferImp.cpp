/*
 * Keeps a run of bytes in one heap block that is replaced, never grown in place. Set and Resize
 * fill a new block before they free the old one, which is why running out of memory leaves the
 * content as it was. Append and Read both get their space from Resize and then fill it.
 */
#include "core/BufferImp.h"

#include <cstdlib>
#include <cstring>

#include "core/Stream.h"

namespace MRV2 {

BufferImp::~BufferImp() { std::free(mData); }

void* BufferImp::GetInterface(int id) {
  if (id == InterfaceId::Crunch) return static_cast<Crunch*>(this);
  if (id == InterfaceId::IO) return static_cast<IO*>(this);
  return nullptr;
}

int BufferImp::Set(const void* data, unsigned size) {
  if (!data) {
    if (size) return 1;
    std::free(mData);
    mData = nullptr;
    mSize = 0;
    return 0;
  }
  if (size == 0) {
    std::free(mData);
    mData = nullptr;
    mSize = 0;
    return 0;
  }
  // Since the old block is freed only after the copy, data may point into this buffer's own bytes.
  auto* copy = static_cast<unsigned char*>(std::malloc(size));
  if (!copy) return 2;
  std::memcpy(copy, data, size);
  std::free(mData);
  mData = copy;
  mSize = size;
  return 0;
}

int BufferImp::Append(const void* data, unsigned size) {
  if (!data) return size ? 1 : 0;
  if (size == 0) return 0;
  // Keeps the sum from wrapping: 0xFFFFFFF0 bytes plus 0x20 more would come out as 0x10.
  if (size > 0xFFFFFFFFu - mSize) return 2;
  unsigned oldSize = mSize;
  if (int result = Resize(oldSize + size)) return result;
  std::memcpy(mData + oldSize, data, size);
  return 0;
}

int BufferImp::Resize(unsigned size) {
  if (size == mSize) return 0;
  if (size == 0) {
    std::free(mData);
    mData = nullptr;
    mSize = 0;
    return 0;
  }
  // calloc supplies the zeros for new bytes: growing from 4 to 10 copies 4 and leaves 6 zero.
  auto* block = static_cast<unsigned char*>(std::calloc(size, 1));
  if (!block) return 2;
  if (mData) std::memcpy(block, mData, size < mSize ? size : mSize);
  std::free(mData);
  mData = block;
  mSize = size;
  return 0;
}

int BufferImp::Compare(Element* other) {
  auto* o = KindCastAs<Buffer>(other);
  // Two empty buffers count as different, because a null block on either side gives 1.
  if (!o || !mData || !o->GetData() || mSize != o->GetSize()) return 1;
  return std::memcmp(mData, o->GetData(), mSize) == 0 ? 0 : 1;
}

int BufferImp::Read(Stream* stream, SceneGraph*) {
  unsigned size = 0;
  if (stream->Read(&size, 4) != 4) return 1;
  // The size must also fit the int length that Stream::Read takes.
  if (size > 0x7FFFFFFFu || !StreamHasRoomFor(stream, size, 1)) return 1;
  if (StreamBytesLeft(stream) < 0 && size > kMaxUnsizedItems) return 1;
  if (Resize(size) != 0) return 1;
  if (size == 0) return 0;
  if (!mData) return 1;
  if (stream->Read(mData, static_cast<int>(size)) != static_cast<int>(size)) {
    // A record cut short is not kept half zero-filled.
    Resize(0);
    return 1;
  }
  return 0;
}

int BufferImp::Write(Stream* stream, SceneGraph*) {
  stream->Write(&mSize, 4);
  if (mSize) stream->Write(mData, static_cast<int>(mSize));
  return stream->GetError();
}

}  // namespace MRV2
