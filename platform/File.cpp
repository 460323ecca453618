#include "platform/File.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace Platform {

namespace {

thread_local int tLastWriteError = 0;

// Notes errno as this thread's last write error and gives back false, for
// the failing branch of a write.
bool WriteFailed() {
  tLastWriteError = errno;
  return false;
}

bool InGroup(gid_t gid) {
  if (gid == getegid()) return true;
  int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  count = getgroups(count, groups.data());
  for (int i = 0; i < count; ++i)
    if (groups[static_cast<size_t>(i)] == gid) return true;
  return false;
}

// True when the mode bits of a file let this process write it, judged for
// root as for any other user: its class (owner, group, others) must carry
// the write bit. Others are judged by the kernel, which also knows ACLs.
bool ModeLetsWrite(const struct stat& st) {
  uid_t uid = geteuid();
  if (uid != 0) return true;
  if (st.st_uid == uid) return (st.st_mode & S_IWUSR) != 0;
  if (InGroup(st.st_gid)) return (st.st_mode & S_IWGRP) != 0;
  return (st.st_mode & S_IWOTH) != 0;
}

// The process's umask, read without changing it (022 when unknown).
mode_t CurrentUmask() {
  mode_t mask = 022;
  if (FILE* status = fopen("/proc/self/status", "re")) {
    char line[256];
    while (fgets(line, sizeof(line), status)) {
      unsigned value = 0;
      if (sscanf(line, "Umask: %o", &value) == 1) {
        mask = static_cast<mode_t>(value & 0777);
        break;
      }
    }
    fclose(status);
  }
  return mask;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Whether an existing plain file may be opened for writing by this
// process: Ok, InUse (another open holds a lock) or Refused.
FileReplacement::Result CheckWritable(const std::string& target) {
  int fd;
  do {
    fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    WriteFailed();
    bool denied = errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY || errno == ELOOP ||
                  errno == EISDIR;
    return denied ? FileReplacement::Result::Refused : FileReplacement::Result::Failed;
  }
  FileReplacement::Result result = FileReplacement::Result::Ok;
  struct stat st {};
  if (fstat(fd, &st) != 0)
    result = FileReplacement::Result::Failed;
  else if (!S_ISREG(st.st_mode) || !ModeLetsWrite(st))
    result = FileReplacement::Result::Refused;
  else if (flock(fd, LOCK_EX | LOCK_NB) != 0)
    result = errno == EWOULDBLOCK ? FileReplacement::Result::InUse : FileReplacement::Result::Failed;
  ::close(fd);
  return result;
}

// The kind of what the system described.
PathKind KindOf(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return PathKind::PlainFile;
  if (S_ISDIR(st.st_mode)) return PathKind::Folder;
  if (S_ISLNK(st.st_mode)) return PathKind::Link;
  if (S_ISFIFO(st.st_mode)) return PathKind::Pipe;
  if (S_ISSOCK(st.st_mode)) return PathKind::Socket;
  return PathKind::Device;
}

// The kind of a path whose look-up failed with error.
PathKind KindOfFailure(int error) {
  switch (error) {
    case ENOENT: return PathKind::Missing;
    case ENAMETOOLONG: return PathKind::NameTooLong;
    case ELOOP: return PathKind::LinkLoop;
    default: return PathKind::Unreachable;
  }
}

// What a replacement finds at a path: its kind, the name the new file goes
// to (a link's destination, for a link in its own folder) and, for
// Unreachable, the system's error number.
struct Target {
  PathKind kind = PathKind::Unreachable;
  std::string path;
  bool throughLink = false;
  int error = 0;
};

// Judges osPath as the target of a replacement, the plain file's write
// permission aside. A link is followed only to a name in its own folder,
// which is then judged in its place, missing or not.
Target LookAtTarget(const std::string& osPath) {
  Target target;
  target.path = osPath;
  if (osPath.empty()) {
    target.error = ENOENT;
    return target;
  }
  // Spelled as a folder: no file can take the name.
  if (osPath.back() == '/') {
    target.kind = PathKind::Folder;
    return target;
  }
  struct stat st {};
  auto failed = [&target] {
    target.kind = KindOfFailure(errno);
    if (target.kind == PathKind::Unreachable) target.error = errno;
    return target;
  };
  if (lstat(osPath.c_str(), &st) != 0) return failed();
  if (S_ISLNK(st.st_mode)) {
    std::string resolved, linkFolder;
    if (!ResolvePath(osPath.c_str(), &resolved)) {
      target.kind = PathKind::LinkLoop;
      return target;
    }
    if (!ResolvePath(FolderOf(osPath).c_str(), &linkFolder) || FolderOf(resolved) != linkFolder) {
      target.kind = PathKind::LinkOutOfFolder;
      return target;
    }
    target.path = resolved;
    target.throughLink = true;
    if (lstat(resolved.c_str(), &st) != 0) return failed();
  }
  target.kind = KindOf(st);
  return target;
}

// Gives the work file the owner and group of the file it replaces, as far
// as this process may: the owner when it may set it (root), else the group
// when it is a member of it; otherwise the work file keeps this process as
// its owner. Done before the mode bits are set, which a change of owner may
// clear.
void KeepOwner(const std::string& work, const struct stat& old) {
  if (old.st_uid == geteuid() && old.st_gid == getegid()) return;
  if (fchownat(AT_FDCWD, work.c_str(), old.st_uid, old.st_gid, AT_SYMLINK_NOFOLLOW) == 0) return;
  if (old.st_gid != getegid() && InGroup(old.st_gid))
    fchownat(AT_FDCWD, work.c_str(), static_cast<uid_t>(-1), old.st_gid, AT_SYMLINK_NOFOLLOW);
}

}  // namespace

std::string ToOsPath(const char* path) {
  std::string out = path ? path : "";
  for (char& ch : out)
    if (ch == '\\') ch = '/';
  return out;
}

File::File(File&& other) noexcept : mFd(std::exchange(other.mFd, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    mFd = std::exchange(other.mFd, -1);
  }
  return *this;
}

File::OpenResult File::Open(const char* path, int access, bool create, Hint hint) {
  Close();
  if (!path || !*path) return OpenResult::Failed;
  std::string osPath = ToOsPath(path);
  int flags = O_CLOEXEC;
  switch (access) {
    case ReadOnly: flags |= O_RDONLY; break;
    case WriteOnly: flags |= O_WRONLY; break;
    default: flags |= O_RDWR; break;
  }
  if (create && access != ReadOnly) flags |= O_CREAT;
  int fd;
  do {
    // O_NONBLOCK keeps a FIFO under the name from holding the open until a
    // writer or reader comes, which may be never. Linux reads and writes
    // plain files the same with or without it, so it is cleared below only
    // for devices: two calls fewer for every file a pack or load opens.
    fd = ::open(osPath.c_str(), flags | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (access != ReadOnly) WriteFailed();
    return errno == ENOENT && !(flags & O_CREAT) ? OpenResult::NotFound : OpenResult::Failed;
  }

  // Folders, FIFOs and sockets are no files to read or write here.
  struct stat st {};
  const bool stated = fstat(fd, &st) == 0;
  const bool noFile = !stated || S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
  const bool device = !noFile && !S_ISREG(st.st_mode);
  const int status = device ? fcntl(fd, F_GETFL) : 0;
  if (noFile || (access != ReadOnly && !ModeLetsWrite(st)) || status < 0 ||
      (device && fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)) {
    if (access != ReadOnly) tLastWriteError = S_ISDIR(st.st_mode) ? EISDIR : noFile ? EINVAL : EACCES;
    ::close(fd);
    return OpenResult::Failed;
  }
  // Readers share the file; anyone who may write holds it alone.
  int lockMode = (access == ReadOnly ? LOCK_SH : LOCK_EX) | LOCK_NB;
  int locked;
  do {
    locked = flock(fd, lockMode);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? OpenResult::SharingConflict : OpenResult::Failed;
  }
  if (S_ISREG(st.st_mode))
    posix_fadvise(fd, 0, 0, hint == SequentialScan ? POSIX_FADV_SEQUENTIAL : POSIX_FADV_RANDOM);
  mFd = fd;
  return OpenResult::Ok;
}

File::OpenResult File::OpenRegularNoFollow(const char* path) { return OpenPlain(path, ReadOnly, false); }

File::OpenResult File::OpenPlainNoFollow(const char* path, bool create) { return OpenPlain(path, ReadWrite, create); }

File::OpenResult File::OpenPlain(const char* path, int access, bool create) {
  Close();
  if (!path || !*path) return OpenResult::Failed;
  std::string osPath = ToOsPath(path);
  int flags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | (access == ReadOnly ? O_RDONLY : O_RDWR);
  // With O_NOFOLLOW a dangling link fails the open: nothing is made at its
  // target.
  if (create && access != ReadOnly) flags |= O_CREAT;
  int fd;
  do {
    // O_NONBLOCK keeps a FIFO planted under the name from blocking the open.
    fd = ::open(osPath.c_str(), flags | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno == ENOENT && !(flags & O_CREAT) ? OpenResult::NotFound : OpenResult::Failed;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (access != ReadOnly && !ModeLetsWrite(st))) {
    ::close(fd);
    return OpenResult::Failed;
  }
  int locked;
  do {
    locked = flock(fd, (access == ReadOnly ? LOCK_SH : LOCK_EX) | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? OpenResult::SharingConflict : OpenResult::Failed;
  }
  int fileFlags = fcntl(fd, F_GETFL);
  if (fileFlags >= 0) fcntl(fd, F_SETFL, fileFlags & ~O_NONBLOCK);
  mFd = fd;
  return OpenResult::Ok;
}

void File::Close() {
  if (mFd >= 0) {
    // Closing the last descriptor of the open file releases its flock.
    ::close(mFd);
    mFd = -1;
  }
}

bool File::ShareLock() {
  if (mFd < 0) return false;
  int locked;
  do {
    locked = flock(mFd, LOCK_SH | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  return locked == 0;
}

bool File::IsAt(const char* path) const {
  if (mFd < 0 || !path || !*path) return false;
  struct stat own {};
  struct stat named {};
  return fstat(mFd, &own) == 0 && lstat(ToOsPath(path).c_str(), &named) == 0 && own.st_dev == named.st_dev &&
         own.st_ino == named.st_ino;
}

bool File::Identify(uint64_t* device, uint64_t* inode) const {
  struct stat own {};
  if (mFd < 0 || !device || !inode || fstat(mFd, &own) != 0) return false;
  *device = static_cast<uint64_t>(own.st_dev);
  *inode = static_cast<uint64_t>(own.st_ino);
  return true;
}

int64_t File::Read(void* buffer, int64_t length) {
  if (mFd < 0 || length < 0 || (!buffer && length > 0)) return -1;
  int64_t done = 0;
  auto* bytes = static_cast<char*>(buffer);
  while (done < length) {
    ssize_t n = ::read(mFd, bytes + done, static_cast<size_t>(length - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : -1;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

int64_t File::Write(const void* buffer, int64_t length) {
  if (mFd < 0 || length < 0 || (!buffer && length > 0)) return -1;
  int64_t done = 0;
  auto* bytes = static_cast<const char*>(buffer);
  while (done < length) {
    ssize_t n = ::write(mFd, bytes + done, static_cast<size_t>(length - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      WriteFailed();
      return done > 0 ? done : -1;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

bool File::Seek(int64_t position) {
  if (mFd < 0 || position < 0) return false;
  return lseek(mFd, static_cast<off_t>(position), SEEK_SET) == static_cast<off_t>(position);
}

int64_t File::Tell() {
  if (mFd < 0) return -1;
  off_t position = lseek(mFd, 0, SEEK_CUR);
  return position < 0 ? -1 : static_cast<int64_t>(position);
}

int64_t File::Size() {
  if (mFd < 0) return -1;
  struct stat st {};
  if (fstat(mFd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool File::Truncate(int64_t length) {
  if (mFd < 0 || length < 0) return false;
  int result;
  do {
    result = ftruncate(mFd, static_cast<off_t>(length));
  } while (result != 0 && errno == EINTR);
  return result == 0 || WriteFailed();
}

bool File::Sync() { return mFd >= 0 && (fsync(mFd) == 0 || WriteFailed()); }

bool PathExists(const char* path) {
  if (!path || !*path) return false;
  struct stat st {};
  return lstat(ToOsPath(path).c_str(), &st) == 0;
}

namespace {

// What path names, its links followed or not.
PathKind JudgeLookUp(const char* path, bool followLinks, int* error) {
  if (error) *error = 0;
  if (!path || !*path) return PathKind::Missing;
  const std::string osPath = ToOsPath(path);
  struct stat st {};
  if ((followLinks ? stat(osPath.c_str(), &st) : lstat(osPath.c_str(), &st)) == 0) return KindOf(st);
  const int failure = errno;
  const PathKind kind = KindOfFailure(failure);
  if (error && kind == PathKind::Unreachable) *error = failure;
  return kind;
}

}  // namespace

PathKind JudgeEntry(const char* path, int* error) { return JudgeLookUp(path, false, error); }

PathKind JudgeReadPath(const char* path, int* error) { return JudgeLookUp(path, true, error); }

PathKind JudgeReplaceTarget(const char* path, int* error) {
  Target target = LookAtTarget(ToOsPath(path));
  // Judging is no failed write: the thread's last write error stays.
  const int lastWriteError = tLastWriteError;
  if (target.kind == PathKind::PlainFile && CheckWritable(target.path) == FileReplacement::Result::Refused)
    target.kind = PathKind::ReadOnly;
  tLastWriteError = lastWriteError;
  if (error) *error = target.error;
  return target.kind;
}

const char* DescribeNonPlainEntry(const char* path) {
  switch (JudgeEntry(path)) {
    case PathKind::Link: return "a symbolic link";
    case PathKind::Folder: return "a folder";
    case PathKind::Pipe: return "a pipe";
    case PathKind::Socket: return "a socket";
    case PathKind::Device: return "a device";
    default: return nullptr;
  }
}

bool IsFolder(const char* path) {
  if (!path || !*path) return false;
  struct stat st {};
  return stat(ToOsPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

MakeFolderResult MakeFolder(const char* path, unsigned mode) {
  if (!path || !*path) return MakeFolderResult::Failed;
  if (mkdir(ToOsPath(path).c_str(), static_cast<mode_t>(mode)) == 0) return MakeFolderResult::Created;
  if (errno == EEXIST) return MakeFolderResult::AlreadyExists;
  WriteFailed();
  return MakeFolderResult::Failed;
}

bool RemoveFolder(const char* path) {
  if (!path || !*path) return false;
  return rmdir(ToOsPath(path).c_str()) == 0;
}

bool DeleteFile(const char* path) {
  if (!path || !*path) return false;
  std::string osPath = ToOsPath(path);
  struct stat st {};
  if (lstat(osPath.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return unlink(osPath.c_str()) == 0;
}

bool RenameNoReplace(const char* from, const char* to) {
  if (!from || !*from || !to || !*to) return false;
  std::string osFrom = ToOsPath(from);
  std::string osTo = ToOsPath(to);
  if (renameat2(AT_FDCWD, osFrom.c_str(), AT_FDCWD, osTo.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without RENAME_NOREPLACE: a hard link never replaces its
  // target, so link and unlink give the same result for files.
  struct stat st {};
  if (lstat(osFrom.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) {
    if (lstat(osTo.c_str(), &st) == 0) return false;
    return rename(osFrom.c_str(), osTo.c_str()) == 0;
  }
  if (link(osFrom.c_str(), osTo.c_str()) != 0) return false;
  if (unlink(osFrom.c_str()) != 0) {
    unlink(osTo.c_str());
    return false;
  }
  return true;
}

bool WriteNewFile(const char* path, const void* buffer, int64_t length) {
  if (!path || !*path || length < 0 || (!buffer && length > 0)) return false;
  File work;
  const std::string workPath = CreateSiblingTempFile(path, &work);
  if (workPath.empty()) return false;
  const bool written = work.Write(buffer, length) == length && work.Sync();
  work.Close();
  if (!written || chmod(workPath.c_str(), 0666 & ~CurrentUmask()) != 0 ||
      !RenameNoReplace(workPath.c_str(), path)) {
    if (written) WriteFailed();
    unlink(workPath.c_str());
    return false;
  }
  return true;
}

bool RenameReplace(const char* from, const char* to) {
  if (!from || !*from || !to || !*to) return false;
  return rename(ToOsPath(from).c_str(), ToOsPath(to).c_str()) == 0;
}

std::string CreateSiblingTempFile(const char* path, File* file) {
  if (!path || !*path || !file) return std::string();
  std::string osPath = ToOsPath(path);
  size_t slash = osPath.find_last_of('/');
  std::string folder = slash == std::string::npos ? std::string() : osPath.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? osPath : osPath.substr(slash + 1);
  if (name.empty()) return std::string();
  // ".", ".", twelve hex digits and ".tmp" follow the visible part, which
  // is cut so that the whole name fits where the target's name fits; the
  // random part keeps cut names apart. A cut never splits a character.
  constexpr size_t kAdded = 1 + 1 + 12 + 4;
  if (name.size() + kAdded > NAME_MAX) {
    size_t keep = NAME_MAX - kAdded;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0u) == 0x80u) --keep;
    name.erase(keep);
  }
  static std::atomic<unsigned> counter{0};
  std::random_device device;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    snprintf(suffix, sizeof(suffix), "%08x%04x", device(), (counter.fetch_add(1) & 0xFFFFu));
    std::string candidate = folder + "." + name + "." + suffix + ".tmp";
    int fd;
    do {
      fd = ::open(candidate.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      WriteFailed();
      return std::string();
    }
    // Locked on the descriptor that made it. Another process that locks
    // before deleting may have taken and deleted the name in between: then
    // this name is given up and another one made.
    int locked;
    do {
      locked = flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0 && errno != EWOULDBLOCK) {
      ::close(fd);
      unlink(candidate.c_str());
      return std::string();
    }
    file->Close();
    file->mFd = fd;
    if (locked != 0 || !file->IsAt(candidate.c_str())) {
      file->Close();
      continue;
    }
    return candidate;
  }
  return std::string();
}

FileReplacement::Result FileReplacement::Begin(const char* path, File* work) {
  Abandon();
  return Start(path, work);
}

FileReplacement::Result FileReplacement::BeginChecked(const char* path, ExistingCheck check, File* work) {
  Abandon();
  if (!check) return Result::Failed;
  mCheck = std::move(check);
  const Result result = Start(path, work);
  if (result != Result::Ok) mCheck = nullptr;
  return result;
}

// Whether the file now at the target is the one given and the check still
// accepts it. Opened without following a link, so a link put in its place
// meanwhile is not it.
bool FileReplacement::Checked(uint64_t device, uint64_t inode) {
  File existing;
  uint64_t nowDevice = 0, nowInode = 0;
  if (existing.OpenRegularNoFollow(mTargetPath.c_str()) != File::OpenResult::Ok ||
      !existing.Identify(&nowDevice, &nowInode) || nowDevice != device || nowInode != inode)
    return false;
  return mCheck(existing);
}

FileReplacement::Result FileReplacement::Start(const char* path, File* work) {
  if (!path || !*path) return Result::Failed;
  // Written through a link only to a name in the link's own folder.
  const Target found = LookAtTarget(ToOsPath(path));
  const std::string& target = found.path;
  bool exists = false;
  switch (found.kind) {
    case PathKind::Missing:
      // A checked replacement makes no file where a link leads.
      if (found.throughLink && mCheck) return Result::Refused;
      break;
    case PathKind::PlainFile: {
      exists = true;
      const Result writable = CheckWritable(target);
      if (writable != Result::Ok) return writable;
      break;
    }
    case PathKind::NameTooLong:
    case PathKind::Unreachable: return Result::Failed;
    default: return Result::Refused;
  }
  if (mCheck) {
    mTargetPath = target;
    mExisted = exists;
    if (exists) {
      // The file the check accepts is the one Commit may replace.
      File existing;
      if (existing.OpenRegularNoFollow(target.c_str()) != File::OpenResult::Ok ||
          !existing.Identify(&mDevice, &mInode) || !mCheck(existing)) {
        mTargetPath.clear();
        return Result::Refused;
      }
    }
  }
  File local;
  std::string workPath = CreateSiblingTempFile(target.c_str(), work ? work : &local);
  if (workPath.empty()) {
    mTargetPath.clear();
    return Result::NoWorkFile;
  }
  mWorkPath = workPath;
  mTargetPath = target;
  return Result::Ok;
}

bool FileReplacement::Commit() {
  if (mWorkPath.empty()) return false;
  // The content reaches the disk before the name does: after a crash the
  // target holds the old content or the whole new one.
  int fd;
  do {
    fd = ::open(mWorkPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  const bool synced = fd >= 0 && fsync(fd) == 0;
  if (!synced) WriteFailed();
  if (fd >= 0) ::close(fd);
  if (!synced) {
    Abandon();
    return false;
  }
  return CommitSynced();
}

bool FileReplacement::CommitSynced() {
  if (mWorkPath.empty()) return false;
  mode_t mode = 0666 & ~CurrentUmask();
  if (mCheck && !mExisted) {
    // A new file: whatever took the name since Begin stays.
    if (chmod(mWorkPath.c_str(), mode) != 0 || !RenameNoReplace(mWorkPath.c_str(), mTargetPath.c_str())) {
      Abandon();
      return false;
    }
    mWorkPath.clear();
    Abandon();
    return true;
  }
  if (mCheck && !Checked(mDevice, mInode)) {
    Abandon();
    return false;
  }
  struct stat st {};
  if (lstat(mTargetPath.c_str(), &st) == 0) {
    // The target may have changed since Begin: it is checked again.
    if (!S_ISREG(st.st_mode) || CheckWritable(mTargetPath) == Result::Refused) {
      Abandon();
      return false;
    }
    mode = st.st_mode & 0777;
    KeepOwner(mWorkPath, st);
  }
  if (chmod(mWorkPath.c_str(), mode) != 0 || rename(mWorkPath.c_str(), mTargetPath.c_str()) != 0) {
    WriteFailed();
    Abandon();
    return false;
  }
  mWorkPath.clear();
  Abandon();
  return true;
}

void FileReplacement::Abandon() {
  if (!mWorkPath.empty()) unlink(mWorkPath.c_str());
  mWorkPath.clear();
  mTargetPath.clear();
  mCheck = nullptr;
  mExisted = false;
  mDevice = mInode = 0;
}

int LastWriteError() { return tLastWriteError; }

void ClearLastWriteError() { tLastWriteError = 0; }

bool ResolvePath(const char* path, std::string* resolved, bool keepLastLink) {
  if (!path || !*path || !resolved) return false;
  std::string text = ToOsPath(path);
  if (text[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof(cwd))) return false;
    text = std::string(cwd) + "/" + text;
  }
  // Parts still to walk, the next one last.
  std::vector<std::string> pending;
  auto push = [&pending](const std::string& from) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= from.size()) {
      size_t end = from.find('/', start);
      if (end == std::string::npos) end = from.size();
      if (end > start) parts.push_back(from.substr(start, end - start));
      start = end + 1;
    }
    pending.insert(pending.end(), parts.rbegin(), parts.rend());
  };
  push(text);
  std::string out;
  int links = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.back());
    pending.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      size_t slash = out.find_last_of('/');
      out.erase(slash == std::string::npos ? 0 : slash);
      continue;
    }
    std::string candidate = out + "/" + part;
    struct stat st {};
    bool last = pending.empty();
    if (lstat(candidate.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && !(last && keepLastLink)) {
      if (++links > 40) return false;
      char target[PATH_MAX];
      ssize_t n = readlink(candidate.c_str(), target, sizeof(target) - 1);
      if (n <= 0) return false;
      target[n] = 0;
      if (target[0] == '/') out.clear();
      push(target);
      continue;
    }
    out = std::move(candidate);
  }
  *resolved = out.empty() ? std::string("/") : out;
  return true;
}

bool SameFile(const char* a, const char* b) {
  if (!a || !*a || !b || !*b) return false;
  struct stat first {};
  struct stat second {};
  if (stat(ToOsPath(a).c_str(), &first) == 0 && stat(ToOsPath(b).c_str(), &second) == 0)
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  std::string resolvedA, resolvedB;
  return ResolvePath(a, &resolvedA) && ResolvePath(b, &resolvedB) && resolvedA == resolvedB;
}

bool FolderReader::Open(const char* path) {
  Close();
  if (!path || !*path) return false;
  mPath = ToOsPath(path);
  mDir = opendir(mPath.c_str());
  if (!mDir) return false;
  if (mPath.back() != '/') mPath += '/';
  return true;
}

bool FolderReader::Next(FolderEntry* entry) {
  if (!mDir || !entry) return false;
  for (;;) {
    errno = 0;
    dirent* d = readdir(mDir);
    if (!d) return false;
    if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
    entry->name = d->d_name;
    entry->isHidden = d->d_name[0] == '.';
    entry->isLink = false;
    entry->isFolder = false;
    unsigned char type = d->d_type;
    if (type == DT_UNKNOWN || type == DT_LNK) {
      std::string full = mPath + entry->name;
      struct stat st {};
      if (lstat(full.c_str(), &st) != 0) continue;  // vanished meanwhile
      if (S_ISLNK(st.st_mode)) {
        entry->isLink = true;
        struct stat target {};
        entry->isFolder = stat(full.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
      } else {
        entry->isFolder = S_ISDIR(st.st_mode);
      }
    } else {
      entry->isFolder = type == DT_DIR;
    }
    return true;
  }
}

void FolderReader::Close() {
  if (mDir) {
    closedir(mDir);
    mDir = nullptr;
  }
}

namespace {

// Removes everything inside the open folder fd (which it closes), entering
// at most depth more levels. True when it is empty afterwards.
bool EmptyFolder(int fd, int depth) {
  DIR* dir = fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  bool empty = true;
  for (;;) {
    errno = 0;
    dirent* d = readdir(dir);
    if (!d) {
      if (errno != 0) empty = false;
      break;
    }
    if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
    struct stat st {};
    if (fstatat(dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) empty = false;
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      // Files, links (never followed), pipes and the like go as entries.
      if (unlinkat(dirfd(dir), d->d_name, 0) != 0 && errno != ENOENT) empty = false;
      continue;
    }
    int inner = -1;
    if (depth > 0) {
      do {
        inner = openat(dirfd(dir), d->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      } while (inner < 0 && errno == EINTR);
    }
    if (inner < 0 || !EmptyFolder(inner, depth - 1) || unlinkat(dirfd(dir), d->d_name, AT_REMOVEDIR) != 0)
      empty = false;
  }
  closedir(dir);
  return empty;
}

}  // namespace

bool RemoveFolderTree(const char* path) {
  if (!path || !*path) return false;
  std::string folder = ToOsPath(path);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  int fd;
  do {
    fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  return EmptyFolder(fd, kMaxRemovedFolderDepth) && rmdir(folder.c_str()) == 0;
}

}  // namespace Platform
