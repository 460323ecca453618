#pragma once

#include <string>
#include <vector>

#include "core/FileManager.h"

namespace MRV2 {

class FileFunc;
class String;

/// The per-project cache folder: the cache folder, the company name, the
/// project name. Both names must be one plain path component. Engine
/// thread.
class FileManagerImp final : public ElementBase<FileManager> {
public:
  explicit FileManagerImp(Core* core) : ElementBase(core) {}
  int Destroy() override;
  int GetKind() override { return Kind::FileManager; }

  const char* GetCompanyName() override;
  /// Stores the name and lists the folder again. 0; 1 for a name that is
  /// not one plain path component (nothing changes).
  int SetCompanyName(const char* text) override;
  const char* GetProjectName() override;
  int SetProjectName(const char* text) override;
  /// With both names set: makes the project folder and lists its files.
  /// 0; 1 when the folder cannot be made.
  int Update() override;
  /// Deletes the project folder's file of that name. 0; 1 for a name that
  /// is not one plain path component, without both names, or when the
  /// file cannot be deleted.
  int DeleteFile(const char* name) override;
  /// The number of files the last Update found (0 before).
  int GetFileCount() override { return static_cast<int>(mFiles.size()); }
  /// The index-th file name; null out of range.
  const char* GetFileNameAtIndex(int index) override;

  /// The project folder with a trailing separator, then name; empty
  /// without both names or a cache folder.
  std::string CachePath(const char* name = nullptr);

private:
  ~FileManagerImp() override = default;
  int SetName(String** slot, const char* text);

  String* mCompany = nullptr;
  String* mProject = nullptr;
  std::vector<std::string> mFiles;
};

}  // namespace MRV2
