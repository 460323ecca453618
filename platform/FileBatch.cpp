#include "platform/FileBatch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace Platform {

namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

FileBatch::FileBatch(const char* folder) {
  std::string existing = ToOsPath(folder ? folder : ".");
  while (!existing.empty() && existing.back() == '/' && existing.size() > 1) existing.pop_back();
  if (existing.empty()) existing = ".";
  struct stat st {};
  while (stat(existing.c_str(), &st) != 0 && existing != "/" && existing != ".") existing = FolderOf(existing);
  const long name = pathconf(existing.c_str(), _PC_NAME_MAX);
  const long path = pathconf(existing.c_str(), _PC_PATH_MAX);
  if (name > 0) mNameLimit = name;
  if (path > 0) mPathLimit = path;
}

bool FileBatch::WithinLengthLimits(const char* path) const {
  if (!path) return false;
  const std::string os = ToOsPath(path);
  // The path limit counts the terminating zero.
  if (static_cast<long>(os.size()) >= mPathLimit) return false;
  size_t start = 0;
  while (start <= os.size()) {
    size_t end = os.find('/', start);
    if (end == std::string::npos) end = os.size();
    if (static_cast<long>(end - start) > mNameLimit) return false;
    start = end + 1;
  }
  return true;
}

bool FileBatch::MakeFolders(const char* path) {
  if (!path) return false;
  const std::string os = ToOsPath(path);
  for (size_t slash = os.find('/', 1); slash != std::string::npos; slash = os.find('/', slash + 1)) {
    if (os[slash - 1] == '/') continue;
    const std::string folder = os.substr(0, slash);
    struct stat st {};
    if (stat(folder.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return false;
      continue;
    }
    const MakeFolderResult made = MakeFolder(folder.c_str());
    if (made == MakeFolderResult::Failed) return false;
    if (made == MakeFolderResult::Created) mMadeFolders.push_back(folder);
  }
  return true;
}

bool FileBatch::Add(const char* path, File* file) {
  if (!path || !file) return false;
  auto replacement = std::make_unique<FileReplacement>();
  if (replacement->Begin(path, file) != FileReplacement::Result::Ok) return false;
  // A batch may hold more files than a process may keep open: the
  // replacement opens its work file again, proven to be it, to commit it.
  replacement->LetGo();
  const std::string folder = FolderOf(replacement->WorkPath());
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0) return false;
  bool known = false;
  for (const auto& [device, where] : mSyncFolders) known = known || device == st.st_dev;
  if (!known) mSyncFolders.emplace_back(static_cast<unsigned long>(st.st_dev), folder);
  mFiles.push_back(std::move(replacement));
  mSynced = false;
  return true;
}

bool FileBatch::Sync() {
  for (const auto& entry : mSyncFolders) {
    if (!SyncFileSystemOf(entry.second.c_str())) {
      Abandon();
      return false;
    }
  }
  mSynced = true;
  return true;
}

bool FileBatch::Commit() {
  if (!mSynced && !Sync()) return false;
  for (std::unique_ptr<FileReplacement>& file : mFiles) {
    if (!file->CommitSynced()) {
      Abandon();
      return false;
    }
  }
  mFiles.clear();
  mMadeFolders.clear();
  mSyncFolders.clear();
  mSynced = false;
  return true;
}

void FileBatch::Abandon() {
  for (std::unique_ptr<FileReplacement>& file : mFiles) file->Abandon();
  mFiles.clear();
  for (auto it = mMadeFolders.rbegin(); it != mMadeFolders.rend(); ++it) RemoveFolder(it->c_str());
  mMadeFolders.clear();
  mSyncFolders.clear();
  mSynced = false;
}

}  // namespace Platform
