#pragma once

#include "core/Crunch.h"
#include "core/IO.h"
#include "core/String.h"

namespace MRV2 {

class StringImp final : public ElementBase<String>, public Crunch, public IO {
public:
  /// Longest text a record can carry (the length word counts the terminator).
  static constexpr int kMaxRecordText = 65534;

  explicit StringImp(Core* core) : ElementBase(core) {}

  int GetKind() override { return Kind::String; }
  void* GetInterface(int id) override;

  const char* GetText() override { return mText; }
  int Set(const char* text) override;
  int Append(const char* text) override;
  int GetLength() override;
  int Truncate(int position) override;

  int CrunchPass(SceneGraph* scene, int pass) override;
  int Decrunch(SceneGraph* scene, int pass) override { return 0; }
  int GetSaveIndex() override { return mSaveIndex; }
  void SetSaveIndex(int index) override { mSaveIndex = index; }
  int Compare(Element* other) override;

  /// Reads a record. A length beyond the bytes left fails with 1 before
  /// anything is allocated; the text is always terminated.
  int Read(Stream* stream, SceneGraph* scene) override;
  /// Writes the record. A text longer than a record holds is written as its
  /// first kMaxRecordText characters and the call answers nonzero.
  int Write(Stream* stream, SceneGraph* scene) override;

private:
  ~StringImp() override;

  char* mText = nullptr;
  int mSaveIndex = -1;
};

}  // namespace MRV2
