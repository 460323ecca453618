/*
 * Passes numbers and raw bytes straight to and from one platform file. Open turns the stored mode
 * and access into the arguments of the file call, so neither can change while a file is open.
 * Every write goes through WriteBytes, which marks the stream as written, and Close uses that mark
 * together with the file position to decide where the file ends. Failures collect in one error
 * flag: reads and writes only raise it, while Open, OpenOn and Seek set it afresh.
 */
#include "core/BinaryStreamImp.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/ByteOrder.h"
#include "core/Core.h"
#include "core/FileFunc.h"
#include "core/String.h"

namespace MRV2 {

int BinaryStreamImp::Destroy() {
  Close();
  SetPath(nullptr);
  return ElementBase::Destroy();
}

void* BinaryStreamImp::GetInterface(int id) {
  return id == InterfaceId::Stream ? static_cast<Stream*>(this) : nullptr;
}

const char* BinaryStreamImp::GetPath() { return mPath ? mPath->GetText() : nullptr; }

int BinaryStreamImp::SetPath(const char* text) { return AssignString(mCore, &mPath, text); }

int BinaryStreamImp::Open() {
  if (mFile.IsOpen()) Close();
  mWritten = false;
  mError = 0;
  const char* path = GetPath();
  bool exists = false;
  // Exists answers 0 for a file that is there. Without the service, exists stays false, so
  // read-only mode returns 1 while the writing modes go on to the file call.
  if (FileFunc* files = AcquireInstanceAs<FileFunc>(mCore)) {
    exists = files->Exists(path) == 0;
    files->Release();
  }
  int access;
  switch (mMode) {
    case Stream::ReadOnly:
      if (!exists) return 1;
      access = Platform::File::ReadOnly;
      break;
    case Stream::WriteOnly: access = Platform::File::WriteOnly; break;
    default: access = Platform::File::ReadWrite; break;
  }
  Platform::File::Hint hint =
      mAccess == Stream::Sequential ? Platform::File::SequentialScan : Platform::File::RandomAccess;
  if (mFile.Open(path, access, true, hint) != Platform::File::OpenResult::Ok) return 17;
  return 0;
}

int BinaryStreamImp::OpenOn(Platform::File file) {
  // The old file is closed before the new one is checked, so a call that returns 17 still leaves
  // the stream closed.
  if (mFile.IsOpen()) Close();
  mWritten = false;
  mError = 0;
  if (!file.IsOpen()) return 17;
  mFile = std::move(file);
  return 0;
}

int BinaryStreamImp::Close() {
  if (mFile.IsOpen() && !mWritten) {
    // A stream that only read leaves the file as it was.
    int size = 0;
    if (GetSize(&size) == 0) Seek(size);
  }
  if (!mFile.IsOpen()) return 1;
  int64_t position = mFile.Tell();
  int64_t size = mFile.Size();
  // After a write, the position becomes the end of the file: a 100-byte file rewritten with 40
  // bytes from its start is cut to 40. A writer that seeks back to patch a header must therefore
  // seek to the end again before Close, or everything behind the header is lost.
  if (position >= 0 && size >= 0 && position != size) mFile.Truncate(position);
  mFile.Close();
  return 0;
}

int BinaryStreamImp::GetSize(int* size) {
  int64_t bytes = mFile.Size();
  if (bytes < 0 || bytes > INT_MAX) return 1;
  if (size) *size = static_cast<int>(bytes);
  return 0;
}

int BinaryStreamImp::Tell(int* position) {
  int64_t at = mFile.Tell();
  // A position that is negative or above INT_MAX leaves *position as the caller set it, and the
  // result is still 0.
  if (at >= 0 && at <= INT_MAX && position) *position = static_cast<int>(at);
  return 0;
}

int BinaryStreamImp::Seek(int position) {
  // A successful seek clears an earlier read or write error, so check GetError before seeking.
  mError = mFile.Seek(position) ? 0 : 1;
  return mError;
}

int BinaryStreamImp::SetOption(int value) {
  if (mFile.IsOpen()) return 1;
  mOption = value;
  return 0;
}

int BinaryStreamImp::SetMode(int mode) {
  if (mFile.IsOpen()) return 1;
  mMode = mode;
  return 0;
}

int BinaryStreamImp::SetAccess(int access) {
  if (mFile.IsOpen()) return 1;
  mAccess = access;
  return 0;
}

int BinaryStreamImp::WriteBytes(const void* bytes, int length) {
  // Set ahead of the checks, so even a refused or empty write makes Close cut the file at the
  // current position.
  mWritten = true;
  if (length < 0 || (!bytes && length > 0)) {
    mError = 1;
    return 0;
  }
  int64_t written = mFile.Write(bytes, length);
  if (written < 0) {
    mError = 1;
    return 0;
  }
  if (written < length) mError = 1;  // a short write (disk full) is an error too
  return static_cast<int>(written);
}

int BinaryStreamImp::WriteInt16(short value) {
  unsigned char bytes[2];
  StoreU16(bytes, static_cast<uint16_t>(value));
  return WriteBytes(bytes, 2);
}

int BinaryStreamImp::WriteInt32(int value) {
  unsigned char bytes[4];
  StoreU32(bytes, static_cast<uint32_t>(value));
  return WriteBytes(bytes, 4);
}

int BinaryStreamImp::WriteFloat(float value) {
  uint32_t bits;
  // Copies the bit pattern without converting the number: 1.0f has the bits 0x3F800000 and is
  // stored as the bytes 00 00 80 3F.
  std::memcpy(&bits, &value, 4);
  unsigned char bytes[4];
  StoreU32(bytes, bits);
  return WriteBytes(bytes, 4);
}

int BinaryStreamImp::WriteDouble(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  unsigned char bytes[8];
  StoreU64(bytes, bits);
  return WriteBytes(bytes, 8);
}

int BinaryStreamImp::Write(const void* buffer, int length) { return WriteBytes(buffer, length); }

int BinaryStreamImp::ReadTyped(void* bytes, int length) {
  int64_t got = mFile.Read(bytes, length);
  if (got < 0) {
    mError = 1;
    return 0;
  }
  return static_cast<int>(got);
}

int BinaryStreamImp::ReadInt16(short* value) {
  unsigned char bytes[2];
  int got = ReadTyped(bytes, 2);
  if (got == 2 && value) *value = static_cast<short>(LoadU16(bytes));
  return got;
}

int BinaryStreamImp::ReadInt32(int* value) {
  unsigned char bytes[4];
  int got = ReadTyped(bytes, 4);
  // With three bytes left in the file, the call returns 3, leaves *value alone and raises no
  // error, so callers must compare the count with 4.
  if (got == 4 && value) *value = static_cast<int>(LoadU32(bytes));
  return got;
}

int BinaryStreamImp::ReadFloat(float* value) {
  unsigned char bytes[4];
  int got = ReadTyped(bytes, 4);
  if (got == 4 && value) {
    uint32_t bits = LoadU32(bytes);
    std::memcpy(value, &bits, 4);
  }
  return got;
}

int BinaryStreamImp::ReadDouble(double* value) {
  unsigned char bytes[8];
  int got = ReadTyped(bytes, 8);
  if (got == 8 && value) {
    uint64_t bits = LoadU64(bytes);
    std::memcpy(value, &bits, 8);
  }
  return got;
}

int BinaryStreamImp::Read(void* buffer, int length) {
  if (length < 0 || (!buffer && length > 0)) {
    mError = 1;
    return 0;
  }
  int64_t got = mFile.Read(buffer, length);
  if (got < 0) {
    mError = 1;
    return 0;
  }
  // The flag outlasts later good reads, so a caller can read several blocks and check GetError
  // once, provided no Seek comes between.
  if (got < length) mError = 1;
  return static_cast<int>(got);
}

}  // namespace MRV2
