/*
 * Declares a byte buffer element that owns its heap block and also implements Crunch and IO, which
 * callers reach through GetInterface.
 */
#pragma once

#include "core/Buffer.h"
#include "core/Crunch.h"
#include "core/IO.h"

namespace MRV2 {

class BufferImp final : public ElementBase<Buffer>, public Crunch, public IO {
public:
  explicit BufferImp(Core* core) : ElementBase(core) {}

  int GetKind() override { return Kind::Buffer; }
  void* GetInterface(int id) override;

  void* GetData() override { return mData; }
  int Set(const void* data, unsigned size) override;
  int Append(const void* data, unsigned size) override;
  unsigned GetSize() override { return mSize; }
  int Resize(unsigned size) override;

  int CrunchPass(SceneGraph* scene, int pass) override { return pass == 2 ? 0 : 8; }
  int Decrunch(SceneGraph* scene, int pass) override { return 0; }
  int GetSaveIndex() override { return mSaveIndex; }
  void SetSaveIndex(int index) override { mSaveIndex = index; }
  int Compare(Element* other) override;

  /// Reads a record; a size beyond the bytes left fails with 1 before
  /// anything is allocated.
  int Read(Stream* stream, SceneGraph* scene) override;
  int Write(Stream* stream, SceneGraph* scene) override;

private:
  ~BufferImp() override;

  // Comes from malloc or calloc, so it must be released with free. It is null exactly while mSize
  // is 0, and every method that changes one has to change the other.
  unsigned char* mData = nullptr;
  unsigned mSize = 0;
  // Stays -1 until SetSaveIndex stores a number; the buffer itself never acts on it.
  int mSaveIndex = -1;
};

}  // namespace MRV2
