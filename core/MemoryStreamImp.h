#pragma once

#include "core/MemoryStream.h"
#include "core/Stream.h"

namespace MRV2 {

class MemoryStreamImp final : public ElementBase<MemoryStream>, public Stream {
public:
  explicit MemoryStreamImp(Core* core) : ElementBase(core) {}

  int GetKind() override { return Kind::MemoryStream; }
  void* GetInterface(int id) override;
  void SetData(const void* buffer, int length) override;

  int Open() override { return 0; }
  int GetState() override { return 0; }
  int Close() override { return 0; }
  int GetError() override { return 0; }
  int GetSize(int* size) override;
  int Tell(int* position) override;
  int Seek(int position) override;
  int GetMode() override { return 0; }
  int SetOption(int) override { return 1; }
  int SetMode(int) override { return 1; }
  int GetAccess() override { return 0; }
  int SetAccess(int) override { return 1; }
  int GetOption() override { return 0; }
  int WriteInt16(short value) override { return Write(&value, 2); }
  int WriteInt32(int value) override { return Write(&value, 4); }
  int WriteFloat(float value) override { return Write(&value, 4); }
  int WriteDouble(double value) override { return Write(&value, 8); }
  /// Copies bytes at the position. After a seek past the end the gap is
  /// zero-filled. Nothing is written while the end flag is set.
  int Write(const void* buffer, int length) override;
  int ReadInt16(short* value) override { return Read(value, 2); }
  int ReadInt32(int* value) override { return Read(value, 4); }
  int ReadFloat(float* value) override { return Read(value, 4); }
  int ReadDouble(double* value) override { return Read(value, 8); }
  int Read(void* buffer, int length) override;

  /// The buffer's capacity in bytes.
  int GetCapacity() const { return mCapacity; }
  /// The content (null before the first write).
  const unsigned char* GetBuffer() const { return mBuffer; }

private:
  ~MemoryStreamImp() override;
  bool Reserve(int64_t end);

  enum Flag { None = 0, ReachedEnd = 1, OutOfMemory = 2 };
  int mFlag = None;
  unsigned char* mBuffer = nullptr;
  int mCapacity = 0;
  int mSize = 0;
  int mPosition = 0;
};

}  // namespace MRV2
