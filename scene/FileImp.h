#pragma once

#include "core/Crunch.h"
#include "core/IO.h"
#include "scene/File.h"

namespace MRV2 {

class FileImp final : public ElementBase<File>, public Crunch, public IO {
public:
  explicit FileImp(Core* core) : ElementBase(core) {}

  int GetKind() override { return Kind::File; }
  void* GetInterface(int id) override;

  const char* GetFileName() override { return mFileName; }
  bool SetFileName(const char* text) override;

  // Crunch: a File takes part in no pass and is never merged.
  int CrunchPass(SceneGraph*, int) override { return 0; }
  int Decrunch(SceneGraph*, int) override { return 0; }
  int GetSaveIndex() override { return mSaveIndex; }
  void SetSaveIndex(int index) override { mSaveIndex = index; }
  int Compare(Element*) override { return -1; }

  // IO: a File has no record. 0.
  int Read(Stream*, SceneGraph*) override { return 0; }
  int Write(Stream*, SceneGraph*) override { return 0; }

private:
  ~FileImp() override;

  char* mFileName = nullptr;
  int mSaveIndex = -1;
};

}  // namespace MRV2
