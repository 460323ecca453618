#pragma once

#include "core/Element.h"

namespace MRV2 {

/// The persistent per-project cache folder behind the script object
/// "FileManager" (kind 177, a per-Core singleton).
class FileManager : public Element {
public:
  static constexpr int kKind = Kind::FileManager;
  /// The company name, or null when unset.
  virtual const char* GetCompanyName() = 0;
  virtual int SetCompanyName(const char* text) = 0;
  /// The project name, or null when unset.
  virtual const char* GetProjectName() = 0;
  virtual int SetProjectName(const char* text) = 0;
  /// Lists the files of the project folder again.
  virtual int Update() = 0;
  virtual int DeleteFile(const char* name) = 0;
  virtual int GetFileCount() = 0;
  virtual const char* GetFileNameAtIndex(int index) = 0;
};

}  // namespace MRV2
