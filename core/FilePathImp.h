/*
 * Declares the path element that keeps one path in two forms: the whole text in mPath, and its
 * drive, folder, file name, base name and extension as Strings of their own. Each part can be
 * read, replaced or appended to separately. mPath is a plain character block, while the parts are
 * counted elements held by pointer.
 */
#pragma once

#include "core/FilePath.h"

namespace MRV2 {

class String;

class FilePathImp final : public ElementBase<FilePath> {
public:
  explicit FilePathImp(Core* core) : ElementBase(core) {}

  int GetKind() override { return Kind::FilePath; }

  const char* GetPath() override { return mPath; }
  int SetPath(const char* text) override;
  int AppendPath(const char* text) override;
  const char* GetDrive() override;
  const char* GetFolder() override;
  const char* GetFileName() override;
  const char* GetBaseName() override;
  const char* GetExtension() override;
  int SetDrive(const char* text) override;
  int AppendDrive(const char* text) override;
  int SetFolder(const char* text) override;
  int AppendFolder(const char* text) override;
  int SetFileName(const char* text) override;
  int AppendFileName(const char* text) override;
  int SetBaseName(const char* text) override;
  int AppendBaseName(const char* text) override;
  int SetExtension(const char* text) override;
  int AppendExtension(const char* text) override;

private:
  // Private, so an object goes away through its reference count and cannot be deleted directly or
  // put on the stack.
  ~FilePathImp() override;
  void ClearParts();
  int Split();
  int SplitFileName();
  int JoinFileName();
  int Rebuild();
  int Assign(String** part, const char* text);
  int AppendTo(String** part, const char* text);

  char* mPath = nullptr;
  String* mDrive = nullptr;
  String* mFolder = nullptr;
  String* mFileName = nullptr;
  String* mBaseName = nullptr;
  String* mExtension = nullptr;
};

}  // namespace MRV2
