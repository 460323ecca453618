#pragma once

#include "core/BinaryStream.h"
#include "core/Stream.h"
#include "platform/File.h"

namespace MRV2 {

class String;

class BinaryStreamImp final : public ElementBase<BinaryStream>, public Stream {
public:
  explicit BinaryStreamImp(Core* core) : ElementBase(core) {}

  /// Closes the file (truncation rule of Close), then drops the path.
  int Destroy() override;
  int GetKind() override { return Kind::BinaryStream; }
  void* GetInterface(int id) override;

  const char* GetPath() override;
  int SetPath(const char* text) override;

  /// Opens the file (an open one is closed first): mode 1 reads an existing
  /// file (1 when it is missing), modes 0 and 2 open or create it without
  /// truncating. 17 when the file cannot be opened (sharing conflict, no
  /// access, bad path). Clears the written and error flags.
  int Open() override;
  /// Opens the stream over file, already open (for reading and writing
  /// when the stream is to write), which it takes; an open file is closed
  /// first and the path stays as it is. Clears the written and error flags.
  /// 0; 17 when file is not open.
  int OpenOn(Platform::File file);
  int GetState() override { return mFile.IsOpen() ? 0 : 1; }
  /// Cuts the file at the current position when something was written
  /// since Open; 1 when nothing is open.
  int Close() override;
  int GetError() override { return mError; }
  int GetSize(int* size) override;
  int Tell(int* position) override;
  int Seek(int position) override;
  int GetMode() override { return mMode; }
  int SetOption(int value) override;
  int SetMode(int mode) override;
  int GetAccess() override { return mAccess; }
  int SetAccess(int access) override;
  int GetOption() override { return mOption; }
  /// Writes set the error flag when not every byte was written.
  int WriteInt16(short value) override;
  int WriteInt32(int value) override;
  int WriteFloat(float value) override;
  int WriteDouble(double value) override;
  int Write(const void* buffer, int length) override;
  /// Typed reads set the error flag only when the file call fails; a short
  /// read at the end of the file returns the smaller count.
  int ReadInt16(short* value) override;
  int ReadInt32(int* value) override;
  int ReadFloat(float* value) override;
  int ReadDouble(double* value) override;
  /// Sets the error flag when fewer bytes than asked arrive.
  int Read(void* buffer, int length) override;

private:
  ~BinaryStreamImp() override = default;
  int WriteBytes(const void* bytes, int length);
  int ReadTyped(void* bytes, int length);

  String* mPath = nullptr;
  Platform::File mFile;
  int mError = 0;
  int mMode = 0;
  int mAccess = 0;
  int mOption = 0;
  bool mWritten = false;
};

}  // namespace MRV2
