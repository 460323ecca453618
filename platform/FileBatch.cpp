#include "platform/FileBatch.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>

namespace Platform {

namespace {

std::atomic<void (*)(const char*)> gBeforeEnter{nullptr};

std::string FolderPart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The path of name inside the folder of that path.
std::string Join(const std::string& folder, const std::string& name) {
  if (folder == ".") return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// True for what a folder part was refused for: a link or no folder.
bool IsRefusal(PathKind found) {
  switch (found) {
    case PathKind::Link:
    case PathKind::PlainFile:
    case PathKind::Pipe:
    case PathKind::Socket:
    case PathKind::Device: return true;
    default: return false;
  }
}

bool IdentityOf(int fd, uint64_t* device, uint64_t* inode) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  *device = static_cast<uint64_t>(st.st_dev);
  *inode = static_cast<uint64_t>(st.st_ino);
  return true;
}

}  // namespace

void SetBeforeFolderEnterHook(void (*hook)(const char* folderPath)) { gBeforeEnter.store(hook); }

FileBatch::FileBatch(const char* folder) {
  const std::string given = ToOsPath(folder && *folder ? folder : ".");
  mTop = given;
  while (mTop.size() > 1 && mTop.back() == '/') mTop.pop_back();
  std::string existing = mTop;
  struct stat st {};
  while (stat(existing.c_str(), &st) != 0 && existing != "/" && existing != ".") existing = FolderPart(existing);
  const long name = pathconf(existing.c_str(), _PC_NAME_MAX);
  const long path = pathconf(existing.c_str(), _PC_PATH_MAX);
  if (name > 0) mNameLimit = name;
  if (path > 0) mPathLimit = path;
  // Folders held open take at most a quarter of the descriptors this
  // process may have.
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const rlim_t share = limit.rlim_cur / 4;
    mMaxOpen = share < 8 ? 8 : share > 1024 ? 1024 : static_cast<int>(share);
  }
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

bool FileBatch::PartsOf(const char* path, std::vector<std::string>* parts) const {
  if (!path) return false;
  const std::string os = ToOsPath(path);
  size_t start = 0;
  if (mTop == "/") {
    if (os.empty() || os[0] != '/') return false;
    start = 1;
  } else {
    if (os.size() <= mTop.size() + 1 || os.compare(0, mTop.size(), mTop) != 0 || os[mTop.size()] != '/')
      return false;
    start = mTop.size() + 1;
  }
  // A path spelled as a folder names no file.
  if (os.back() == '/') return false;
  parts->clear();
  while (start < os.size()) {
    size_t end = os.find('/', start);
    if (end == std::string::npos) end = os.size();
    std::string part = os.substr(start, end - start);
    if (part == "." || part == "..") return false;
    if (!part.empty()) parts->push_back(std::move(part));
    start = end + 1;
  }
  return !parts->empty();
}

void FileBatch::NoteRefusal(const std::string& path, PathKind found) {
  if (!IsRefusal(found)) {
    // A folder that cannot be entered (not searchable, say) stops the
    // writes into it: the system's reason is theirs.
    if (found == PathKind::Unreachable && errno != 0) NoteLastWriteError(errno);
    return;
  }
  mRefusedPart = path;
  mRefusedKind = found;
}

int FileBatch::OpenTop(bool make) {
  if (mTopIndex >= 0) return mTopIndex;
  // The folder the caller named is opened by its path, links followed.
  PathKind found = PathKind::Missing;
  int fd = OpenFolderAt(AT_FDCWD, mTop.c_str(), true, &found);
  std::string at = mTop;
  std::vector<std::string> missing;
  if (fd < 0) {
    if (found != PathKind::Missing) {
      NoteRefusal(mTop, found);
      return -1;
    }
    if (!make) return -1;
    // The nearest folder that exists above it, and the parts missing below.
    while (fd < 0) {
      if (at == "/" || at == ".") return -1;
      const size_t slash = at.find_last_of('/');
      const std::string name = slash == std::string::npos ? at : at.substr(slash + 1);
      if (name == "." || name == "..") return -1;
      if (!name.empty()) missing.push_back(name);
      at = FolderPart(at);
      fd = OpenFolderAt(AT_FDCWD, at.c_str(), true, &found);
      if (fd < 0 && found != PathKind::Missing) {
        NoteRefusal(at, found);
        return -1;
      }
    }
  }
  Folder first;
  first.name = at;
  first.path = at;
  first.fd = fd;
  if (!IdentityOf(fd, &first.device, &first.inode)) {
    ::close(fd);
    return -1;
  }
  mFolders.push_back(std::move(first));
  mOpen = 1;
  int index = 0;
  for (auto part = missing.rbegin(); part != missing.rend() && index >= 0; ++part)
    index = Enter(index, std::string(), *part, true);
  if (index < 0) return -1;
  mTopIndex = index;
  return mTopIndex;
}

void FileBatch::CloseSome(int keep) {
  if (mOpen < mMaxOpen) return;
  for (int i = 0; i < static_cast<int>(mFolders.size()); ++i) {
    Folder& folder = mFolders[static_cast<size_t>(i)];
    if (i == 0 || i == mTopIndex || i == keep || folder.fd < 0) continue;
    ::close(folder.fd);
    folder.fd = -1;
    --mOpen;
  }
}

int FileBatch::Descriptor(int index) {
  if (index < 0 || index >= static_cast<int>(mFolders.size())) return -1;
  if (mFolders[static_cast<size_t>(index)].fd >= 0) return mFolders[static_cast<size_t>(index)].fd;
  const int parent = mFolders[static_cast<size_t>(index)].parent;
  if (parent < 0 || Descriptor(parent) < 0) return -1;
  CloseSome(parent);
  Folder& folder = mFolders[static_cast<size_t>(index)];
  PathKind found = PathKind::Missing;
  const int fd = OpenFolderAt(mFolders[static_cast<size_t>(parent)].fd, folder.name.c_str(), false, &found);
  if (fd < 0) {
    NoteRefusal(folder.path, found);
    return -1;
  }
  uint64_t device = 0, inode = 0;
  // Only the very folder entered before: another put at its name is not it.
  if (!IdentityOf(fd, &device, &inode) || device != folder.device || inode != folder.inode) {
    ::close(fd);
    return -1;
  }
  folder.fd = fd;
  ++mOpen;
  return fd;
}

int FileBatch::Enter(int parent, const std::string& relative, const std::string& name, bool make) {
  if (!relative.empty()) {
    const auto known = mKnown.find(relative);
    if (known != mKnown.end()) return known->second;
  }
  if (Descriptor(parent) < 0) return -1;
  CloseSome(parent);
  const int at = mFolders[static_cast<size_t>(parent)].fd;
  Folder folder;
  folder.parent = parent;
  folder.name = name;
  folder.path = Join(mFolders[static_cast<size_t>(parent)].path, name);
  if (make) {
    const MakeFolderResult made = MakeFolderAt(at, name.c_str());
    if (made == MakeFolderResult::Failed) return -1;
    folder.made = made == MakeFolderResult::Created;
  }
#ifndef NDEBUG
  if (auto* hook = gBeforeEnter.load()) hook(folder.path.c_str());
#endif
  // Entered from the folder above, never through a link: what stands at
  // the name now is what every file below is written into.
  PathKind found = PathKind::Missing;
  folder.fd = OpenFolderAt(at, name.c_str(), false, &found);
  if (folder.fd < 0) {
    NoteRefusal(folder.path, found);
    return -1;
  }
  if (!IdentityOf(folder.fd, &folder.device, &folder.inode)) {
    ::close(folder.fd);
    return -1;
  }
  mFolders.push_back(std::move(folder));
  ++mOpen;
  const int index = static_cast<int>(mFolders.size()) - 1;
  if (!relative.empty()) mKnown.emplace(relative, index);
  return index;
}

int FileBatch::FolderOf(const std::vector<std::string>& parts, bool make) {
  int index = OpenTop(make);
  std::string relative;
  for (size_t i = 0; index >= 0 && i + 1 < parts.size(); ++i) {
    if (!relative.empty()) relative += '/';
    relative += parts[i];
    index = Enter(index, relative, parts[i], make);
  }
  return index;
}

bool FileBatch::MakeFolders(const char* path) {
  mRefusedPart.clear();
  mRefusedKind = PathKind::Missing;
  std::vector<std::string> parts;
  return PartsOf(path, &parts) && FolderOf(parts, true) >= 0;
}

bool FileBatch::Add(const char* path, File* file) {
  mRefusedPart.clear();
  mRefusedKind = PathKind::Missing;
  if (!file) return false;
  std::vector<std::string> parts;
  if (!PartsOf(path, &parts)) return false;
  const int index = FolderOf(parts, false);
  const int fd = Descriptor(index);
  if (fd < 0) return false;
  if (!mModeKnown) {
    mNewFileMode = NewFileMode();
    mModeKnown = true;
  }
  auto replacement = std::make_unique<FileReplacement>();
  replacement->SetNewFileMode(mNewFileMode);
  const Folder& folder = mFolders[static_cast<size_t>(index)];
  if (replacement->BeginAt(fd, parts.back().c_str(), folder.path.c_str(), file) != FileReplacement::Result::Ok)
    return false;
  // A batch may hold more files than a process may keep open: the
  // replacement opens its work file again, proven to be it, to commit it.
  replacement->LetGo();
  bool known = false;
  for (const int synced : mSyncFolders) known = known || mFolders[static_cast<size_t>(synced)].device == folder.device;
  if (!known) mSyncFolders.push_back(index);
  mFiles.push_back(Pending{std::move(replacement), index});
  mSynced = false;
  return true;
}

bool FileBatch::Sync() {
  mRefusedPart.clear();
  mRefusedKind = PathKind::Missing;
  for (const int index : mSyncFolders) {
    const int fd = Descriptor(index);
    if (fd < 0 || !SyncFileSystemAt(fd)) {
      Abandon();
      return false;
    }
  }
  mSynced = true;
  return true;
}

bool FileBatch::Commit() {
  if (!mSynced && !Sync()) return false;
  for (Pending& pending : mFiles) {
    const int fd = Descriptor(pending.folder);
    if (fd < 0 || !pending.file->UseFolder(fd) || !pending.file->CommitSynced()) {
      Abandon();
      return false;
    }
  }
  mFiles.clear();
  // What was made is in place: nothing is removed from here on.
  CloseFolders();
  return true;
}

void FileBatch::Abandon() {
  for (Pending& pending : mFiles) {
    const int fd = Descriptor(pending.folder);
    if (fd >= 0) pending.file->UseFolder(fd);
    pending.file->Abandon();
  }
  mFiles.clear();
  // Deepest first: a folder comes after the one it was made in.
  for (int i = static_cast<int>(mFolders.size()) - 1; i > 0; --i) {
    const Folder& folder = mFolders[static_cast<size_t>(i)];
    if (!folder.made) continue;
    const int parent = Descriptor(folder.parent);
    if (parent >= 0) RemoveFolderAt(parent, folder.name.c_str(), folder.device, folder.inode);
  }
  CloseFolders();
}

void FileBatch::CloseFolders() {
  for (Folder& folder : mFolders)
    if (folder.fd >= 0) ::close(folder.fd);
  mFolders.clear();
  mKnown.clear();
  mTopIndex = -1;
  mOpen = 0;
  mSyncFolders.clear();
  mSynced = false;
}

}  // namespace Platform
