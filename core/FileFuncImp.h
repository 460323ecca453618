#pragma once

#include <string>

#include "core/AtomicRefCount.h"
#include "core/FileFunc.h"

namespace MRV2 {

/// The core's file service. Its count is thread-safe: file streams and
/// scene loads on download workers acquire it while the engine thread
/// loads and saves.
class FileFuncImp final : public SharedElementBase<FileFunc> {
public:
  explicit FileFuncImp(Core* core) : SharedElementBase(core) {}

  /// Clears the Core's instance entry when it is this element.
  int Destroy() override;
  int GetKind() override { return Kind::FileFunc; }

  int FolderExists(const char* path) override;
  int MakeFolders(const char* path) override;
  int RemoveFolder(const char* path) override;
  int Exists(const char* path) override;
  int Copy(const char* sourcePath, const char* destinationPath) override;
  int Delete(const char* path) override;
  int Rename(const char* from, const char* to) override;
  int CreateEmpty(const char* path) override;
  int WriteAll(const char* path, const void* buffer, int length) override;
  int WriteNew(const char* path, const void* buffer, int length) override;
  int ReadAll(const char* path, char** buffer, int* length, int extra) override;

private:
  ~FileFuncImp() override = default;
  /// Drive + folder of path (the file name removed); false when the path
  /// cannot be split.
  bool FolderPart(const char* path, std::string* out);
};

}  // namespace MRV2
