#pragma once

#include <string>

#include "core/FilePathManager.h"

namespace MRV2 {

class FilePath;
class StringUtil;
class SystemApp;

class FilePathManagerImp final : public ElementBase<FilePathManager> {
public:
  explicit FilePathManagerImp(Core* core) : ElementBase(core) {}

  /// Makes its FilePath; 1 without it.
  int Init() override;
  int GetKind() override { return Kind::FilePathManager; }

  int SetDefaultLocation(int location) override {
    mDefaultLocation = location;
    return 0;
  }
  int GetDefaultLocation() override { return mDefaultLocation; }
  const char* ResolvePath(const char* text) override;

private:
  ~FilePathManagerImp() override;
  /// The "<CURRDIR>" base: the host's "baseurl", else the module folder.
  std::string CurrentBase(SystemApp* system);
  /// The "<USERDIR>" base: the cache folder and the file manager's names.
  std::string UserBase(SystemApp* system);

  FilePath* mPath = nullptr;
  StringUtil* mStringUtil = nullptr;
  int mDefaultLocation = 0;
  std::string mResolved;
};

}  // namespace MRV2
