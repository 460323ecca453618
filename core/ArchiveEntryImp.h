#pragma once

#include "core/ArchiveEntry.h"
#include "core/IO.h"

namespace MRV2 {

class String;

class ArchiveEntryImp final : public ElementBase<ArchiveEntry>, public IO {
public:
  explicit ArchiveEntryImp(Core* core) : ElementBase(core) {}

  int GetKind() override { return Kind::ArchiveEntry; }
  void* GetInterface(int id) override;

  const char* GetName() override;
  int SetName(const char* text) override;
  int GetOffset() override { return mOffset; }
  int SetOffset(int offset) override {
    mOffset = offset;
    return 0;
  }
  int GetSize() override { return mSize; }
  int SetSize(int size) override {
    mSize = size;
    return 0;
  }

  /// Reads the record. 1 when any field could not be read whole (the entry
  /// keeps what was read so far); otherwise the stream's GetError().
  int Read(Stream* stream, SceneGraph* scene) override;
  /// Writes the record; the stream's GetError() afterwards, or 1 when a
  /// name too long for a record had to be cut.
  int Write(Stream* stream, SceneGraph* scene) override;

private:
  ~ArchiveEntryImp() override;

  String* mName = nullptr;
  int mOffset = 0;
  int mSize = 0;
};

}  // namespace MRV2
