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

// What whole-file writes did, counted for tests in builds with assertions.
enum Counted : int { kMade, kSynced, kRenamed, kRemoved, kCountedKinds };
std::atomic<long> gCounts[kCountedKinds];
std::atomic<void (*)(const char*)> gBeforeRename{nullptr};

inline void Count(Counted what) {
#ifndef NDEBUG
  gCounts[what].fetch_add(1, std::memory_order_relaxed);
#else
  (void)what;
#endif
}

// path's folder part with its last '/' ("" for a bare name) and its last part.
void SplitPath(const std::string& path, std::string* folder, std::string* name) {
  const size_t slash = path.find_last_of('/');
  *folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Opens a folder only to name files in it (the *at calls): a descriptor that
// keeps naming the same folder whatever happens to its path. folder may end
// in '/'; "" is the working folder. -1 with the reason noted.
int OpenFolder(const std::string& folder) {
  int fd;
  do {
    fd = ::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) WriteFailed();
  return fd;
}

// The device and inode of what fd is open on; false when it cannot be told.
bool IdentityOf(int fd, uint64_t* device, uint64_t* inode) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  *device = static_cast<uint64_t>(st.st_dev);
  *inode = static_cast<uint64_t>(st.st_ino);
  return true;
}

// True when name in the folder open at folder (its last part not followed
// when a link) is the file open at fd; *device and *inode (when given) get
// that file's.
bool NamesFile(int folder, const char* name, int fd, uint64_t* device = nullptr, uint64_t* inode = nullptr) {
  struct stat own {};
  struct stat named {};
  if (fstat(fd, &own) != 0 || fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      own.st_dev != named.st_dev || own.st_ino != named.st_ino)
    return false;
  if (device) *device = static_cast<uint64_t>(own.st_dev);
  if (inode) *inode = static_cast<uint64_t>(own.st_ino);
  return true;
}

// Makes a new hidden work file for the file name in the folder open at
// folder (".<name>.<random>.tmp", mode 0600, the name part cut so that the
// whole fits the 255-byte name limit), locked on the descriptor that made
// it: the file is never found unlocked by a process that locks before
// deleting. Its descriptor with *made its name (and, when given, its
// *madeDevice and *madeInode), or -1 with the reason noted.
int MakeWorkFile(int folder, std::string name, std::string* made, uint64_t* madeDevice = nullptr,
                 uint64_t* madeInode = nullptr) {
  if (name.empty()) return -1;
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
    std::string candidate = "." + name + "." + suffix + ".tmp";
    int fd;
    do {
      fd = ::openat(folder, candidate.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      WriteFailed();
      return -1;
    }
    // Another process that locks before deleting may have taken and
    // deleted the name in between: then this name is given up and another
    // one made.
    int locked;
    do {
      locked = flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0 && errno != EWOULDBLOCK) {
      ::close(fd);
      unlinkat(folder, candidate.c_str(), 0);
      return -1;
    }
    if (locked != 0 || !NamesFile(folder, candidate.c_str(), fd, madeDevice, madeInode)) {
      ::close(fd);
      continue;
    }
    Count(kMade);
    *made = std::move(candidate);
    return fd;
  }
  return -1;
}

// Removes the work file name in folder while it still names the file open
// at fd (-1: whatever file it names); what took its name meanwhile stays.
void RemoveWorkFile(int folder, const std::string& name, int fd) {
  struct stat named {};
  if (fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode)) return;
  if (fd >= 0 && !NamesFile(folder, name.c_str(), fd)) return;
  if (unlinkat(folder, name.c_str(), 0) == 0) Count(kRemoved);
}

// Whether a work file for name can be made in folder, told without leaving
// a file there where that can be told. A process bound by mode bits asks
// the folder's (faccessat also answers a read-only mount). One that may
// pass them (root) learns nothing from the bits, so it makes an unnamed
// file there (O_TMPFILE: no name appears, nothing is left to remove); only
// where the file system makes no unnamed files (/proc among them) is a
// named work file made and removed at once, the one sure answer there.
// False with the reason noted.
bool FolderTakesFiles(const std::string& folder, const std::string& name) {
  const char* path = folder.empty() ? "." : folder.c_str();
  if (faccessat(AT_FDCWD, path, W_OK | X_OK, AT_EACCESS) != 0) {
    WriteFailed();
    return false;
  }
  if (geteuid() != 0) return true;
  int fd;
  do {
    fd = ::open(path, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR) {
    WriteFailed();
    return false;
  }
  const int at = OpenFolder(folder);
  if (at < 0) return false;
  std::string made;
  fd = MakeWorkFile(at, name, &made);
  if (fd >= 0) {
    RemoveWorkFile(at, made, fd);
    ::close(fd);
  }
  ::close(at);
  return fd >= 0;
}

bool RenameNoReplaceAt(int fromFolder, const char* from, int toFolder, const char* to) {
  if (renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without RENAME_NOREPLACE: a hard link never replaces its
  // target, so link and unlink give the same result for files.
  struct stat st {};
  if (fstatat(fromFolder, from, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (S_ISDIR(st.st_mode)) {
    if (fstatat(toFolder, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return false;
    return renameat(fromFolder, from, toFolder, to) == 0;
  }
  if (linkat(fromFolder, from, toFolder, to, 0) != 0) return false;
  if (unlinkat(fromFolder, from, 0) != 0) {
    unlinkat(toFolder, to, 0);
    return false;
  }
  return true;
}

// Puts the work file open at fd, named work in folder, in place of target
// in the same folder: replacing it, or only while its name is free. Only
// while work still names that very file: a link or another file put at its
// name meanwhile stays where it is, and false. A rename that fails notes
// its reason.
bool PutInPlace(int folder, const std::string& workPath, const std::string& work, int fd, const std::string& target,
                bool replace) {
#ifndef NDEBUG
  if (auto* hook = gBeforeRename.load()) hook(workPath.c_str());
#else
  (void)workPath;
#endif
  // Between this check and the rename the name may still change; what the
  // rename then moves is whatever the folder's owner put there, and this
  // process changed nothing of it.
  if (!NamesFile(folder, work.c_str(), fd)) return false;
  const bool renamed = replace ? renameat(folder, work.c_str(), folder, target.c_str()) == 0
                               : RenameNoReplaceAt(folder, work.c_str(), folder, target.c_str());
  if (!renamed) return WriteFailed();
  Count(kRenamed);
  return true;
}

// Whether an existing plain file may be opened for writing by this
// process: Ok, InUse (another open holds a lock) or Refused.
FileReplacement::Result CheckWritable(const std::string& target, int folder = AT_FDCWD) {
  int fd;
  do {
    fd = ::openat(folder, target.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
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

// Judges name in the folder open at folder as the target of a replacement,
// as LookAtTarget does, without looking up any path outside that folder: a
// link is followed only while it leads to a name in the same folder (its
// folder part, when it has one, must open as this very folder), and the
// name it leads to is judged in its place. target.path is the final name.
Target LookAtTargetAt(int folder, const std::string& name) {
  Target target;
  target.path = name;
  // One name in this folder, not the folder itself nor the one above.
  if (name.empty() || name.find('/') != std::string::npos) {
    target.error = EINVAL;
    return target;
  }
  if (name == "." || name == "..") {
    target.kind = PathKind::Folder;
    return target;
  }
  // As many links as the system itself follows in one look-up.
  for (int hop = 0; hop <= 40; ++hop) {
    struct stat st {};
    if (fstatat(folder, target.path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      target.kind = KindOfFailure(errno);
      if (target.kind == PathKind::Unreachable) target.error = errno;
      return target;
    }
    if (!S_ISLNK(st.st_mode)) {
      target.kind = KindOf(st);
      return target;
    }
    char text[PATH_MAX];
    const ssize_t length = readlinkat(folder, target.path.c_str(), text, sizeof(text) - 1);
    if (length <= 0) {
      target.kind = PathKind::Unreachable;
      target.error = length < 0 ? errno : ENOENT;
      return target;
    }
    std::string leads(text, static_cast<size_t>(length));
    while (leads.size() > 1 && leads.back() == '/') leads.pop_back();
    std::string linkFolder, next;
    SplitPath(leads, &linkFolder, &next);
    if (next.empty() || next == "." || next == "..") {
      target.kind = PathKind::LinkOutOfFolder;
      return target;
    }
    if (!linkFolder.empty()) {
      // The link's folder part is looked up as the link would be, and must
      // be this very folder.
      int at;
      do {
        at = ::openat(folder, linkFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      } while (at < 0 && errno == EINTR);
      uint64_t device = 0, inode = 0, ownDevice = 0, ownInode = 0;
      const bool same = at >= 0 && IdentityOf(at, &device, &inode) && IdentityOf(folder, &ownDevice, &ownInode) &&
                        device == ownDevice && inode == ownInode;
      if (at >= 0) ::close(at);
      if (!same) {
        target.kind = PathKind::LinkOutOfFolder;
        return target;
      }
    }
    target.path = next;
    target.throughLink = true;
  }
  target.kind = PathKind::LinkLoop;
  return target;
}

// Gives the work file the owner and group of the file it replaces, as far
// as this process may: the owner when it may set it (root), else the group
// when it is a member of it; otherwise the work file keeps this process as
// its owner. Done before the mode bits are set, which a change of owner may
// clear.
void KeepOwner(int work, const struct stat& old) {
  if (old.st_uid == geteuid() && old.st_gid == getegid()) return;
  if (fchown(work, old.st_uid, old.st_gid) == 0) return;
  if (old.st_gid != getegid() && InGroup(old.st_gid)) fchown(work, static_cast<uid_t>(-1), old.st_gid);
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

File::OpenResult File::OpenRegularNoFollow(const char* path) { return OpenPlain(AT_FDCWD, path, ReadOnly, false); }

File::OpenResult File::OpenPlainNoFollow(const char* path, bool create) {
  return OpenPlain(AT_FDCWD, path, ReadWrite, create);
}

File::OpenResult File::OpenPlain(int folder, const char* path, int access, bool create) {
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
    fd = ::openat(folder, osPath.c_str(), flags | O_NONBLOCK, 0666);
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

int OpenFolderAt(int folder, const char* path, bool followLinks, PathKind* found) {
  if (found) *found = PathKind::Missing;
  if (!path || !*path) return -1;
  const std::string osPath = ToOsPath(path);
  int fd;
  do {
    fd = ::openat(folder, osPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    if (found) *found = PathKind::Folder;
    return fd;
  }
  const int failure = errno;
  if (found) {
    // What stands there is told only for a failed open, so opening costs
    // one call.
    struct stat st {};
    if ((failure == ENOTDIR || failure == ELOOP) &&
        fstatat(folder, osPath.c_str(), &st, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) == 0)
      *found = KindOf(st);
    else
      *found = KindOfFailure(failure);
  }
  errno = failure;
  return -1;
}

MakeFolderResult MakeFolderAt(int folder, const char* name, unsigned mode) {
  if (!name || !*name) return MakeFolderResult::Failed;
  if (mkdirat(folder, ToOsPath(name).c_str(), static_cast<mode_t>(mode)) == 0) return MakeFolderResult::Created;
  if (errno == EEXIST) return MakeFolderResult::AlreadyExists;
  WriteFailed();
  return MakeFolderResult::Failed;
}

bool RemoveFolderAt(int folder, const char* name, uint64_t device, uint64_t inode) {
  if (!name || !*name) return false;
  const std::string osName = ToOsPath(name);
  struct stat st {};
  if (fstatat(folder, osName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
      static_cast<uint64_t>(st.st_dev) != device || static_cast<uint64_t>(st.st_ino) != inode)
    return false;
  return unlinkat(folder, osName.c_str(), AT_REMOVEDIR) == 0;
}

unsigned NewFileMode() { return 0666u & ~static_cast<unsigned>(CurrentUmask()); }

bool DeleteFile(const char* path) {
  if (!path || !*path) return false;
  std::string osPath = ToOsPath(path);
  struct stat st {};
  if (lstat(osPath.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return unlink(osPath.c_str()) == 0;
}

bool RenameNoReplace(const char* from, const char* to) {
  if (!from || !*from || !to || !*to) return false;
  return RenameNoReplaceAt(AT_FDCWD, ToOsPath(from).c_str(), AT_FDCWD, ToOsPath(to).c_str());
}

bool WriteNewFile(const char* path, const void* buffer, int64_t length) {
  if (!path || !*path || length < 0 || (!buffer && length > 0)) return false;
  std::string folderPart, name;
  SplitPath(ToOsPath(path), &folderPart, &name);
  if (name.empty()) return false;
  const int folder = OpenFolder(folderPart);
  if (folder < 0) return false;
  std::string workName;
  File work;
  work.mFd = MakeWorkFile(folder, name, &workName);
  bool placed = false;
  if (work.IsOpen()) {
    // Written, synced and given its mode on its own descriptor.
    const bool written = work.Write(buffer, length) == length && work.Sync() &&
                         (fchmod(work.mFd, 0666 & ~CurrentUmask()) == 0 || WriteFailed());
    if (written) Count(kSynced);
    placed = written && PutInPlace(folder, folderPart + workName, workName, work.mFd, name, false);
    if (!placed) RemoveWorkFile(folder, workName, work.mFd);
  }
  ::close(folder);
  return placed;
}

bool RenameReplace(const char* from, const char* to) {
  if (!from || !*from || !to || !*to) return false;
  return rename(ToOsPath(from).c_str(), ToOsPath(to).c_str()) == 0;
}

std::string CreateSiblingTempFile(const char* path, File* file) {
  if (!path || !*path || !file) return std::string();
  std::string folderPart, name;
  SplitPath(ToOsPath(path), &folderPart, &name);
  if (name.empty()) return std::string();
  const int folder = OpenFolder(folderPart);
  if (folder < 0) return std::string();
  std::string made;
  const int fd = MakeWorkFile(folder, name, &made);
  ::close(folder);
  if (fd < 0) return std::string();
  file->Close();
  file->mFd = fd;
  return folderPart + made;
}

FileReplacement::Result FileReplacement::Begin(const char* path, File* work) {
  Abandon();
  return Start(path, work, true);
}

FileReplacement::Result FileReplacement::BeginChecked(const char* path, ExistingCheck check, File* work) {
  Abandon();
  if (!check) return Result::Failed;
  mCheck = std::move(check);
  const Result result = Start(path, work, true);
  if (result != Result::Ok) mCheck = nullptr;
  return result;
}

FileReplacement::Result FileReplacement::Judge(const char* path, const ExistingCheck& check) {
  FileReplacement trial;
  trial.mCheck = check;
  const Result result = trial.Start(path, nullptr, false);
  trial.Abandon();
  return result;
}

// Whether the file now at the target is the one given and the check still
// accepts it. Opened without following a link, so a link put in its place
// meanwhile is not it.
bool FileReplacement::Checked(uint64_t device, uint64_t inode) {
  File existing;
  uint64_t nowDevice = 0, nowInode = 0;
  if (existing.OpenPlain(mFolder, mTargetName.c_str(), File::ReadOnly, false) != File::OpenResult::Ok ||
      !existing.Identify(&nowDevice, &nowInode) || nowDevice != device || nowInode != inode)
    return false;
  return mCheck(existing);
}

FileReplacement::Result FileReplacement::Start(const char* path, File* work, bool make) {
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
  std::string folderPart, name;
  SplitPath(target, &folderPart, &name);
  if (!make) {
    // The work file needs a folder this process may write and search.
    mTargetPath.clear();
    return FolderTakesFiles(folderPart, name) ? Result::Ok : Result::NoWorkFile;
  }
  // The folder is held by a descriptor from here to the rename: every name
  // below is looked up in this very folder.
  mFolder = OpenFolder(folderPart);
  mOwnFolder = true;
  if (mFolder < 0 || !IdentityOf(mFolder, &mFolderDevice, &mFolderInode)) {
    CloseDescriptors();
    mTargetPath.clear();
    return Result::NoWorkFile;
  }
  mFolderPath = folderPart;
  mTargetName = name;
  mTargetPath = target;
  return MakeWork(work);
}

FileReplacement::Result FileReplacement::BeginAt(int folder, const char* name, const char* folderPath, File* work) {
  Abandon();
  if (folder < 0 || !name || !*name) return Result::Failed;
  const Target found = LookAtTargetAt(folder, ToOsPath(name));
  switch (found.kind) {
    case PathKind::Missing: break;
    case PathKind::PlainFile: {
      const Result writable = CheckWritable(found.path, folder);
      if (writable != Result::Ok) return writable;
      break;
    }
    case PathKind::NameTooLong:
    case PathKind::Unreachable: return Result::Failed;
    default: return Result::Refused;
  }
  if (!IdentityOf(folder, &mFolderDevice, &mFolderInode)) return Result::Failed;
  mFolder = folder;
  mOwnFolder = false;
  std::string folderText = ToOsPath(folderPath ? folderPath : "");
  if (!folderText.empty() && folderText.back() != '/') folderText += '/';
  mFolderPath = folderText;
  mTargetName = found.path;
  mTargetPath = folderText + found.path;
  return MakeWork(work);
}

FileReplacement::Result FileReplacement::MakeWork(File* work) {
  const int fd = MakeWorkFile(mFolder, mTargetName, &mWorkName, &mWorkDevice, &mWorkInode);
  if (fd < 0) {
    CloseDescriptors();
    mWorkName.clear();
    mTargetPath.clear();
    mFolderPath.clear();
    mTargetName.clear();
    return Result::NoWorkFile;
  }
  mWork = fd;
  mWorkPath = mFolderPath + mWorkName;
  if (work) {
    // The caller's descriptor shares the open file, with its lock.
    work->Close();
    work->mFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (!work->IsOpen()) {
      WriteFailed();
      Abandon();
      return Result::NoWorkFile;
    }
  }
  return Result::Ok;
}

bool FileReplacement::UseFolder(int folder) {
  if (mOwnFolder || mFolder >= 0 || folder < 0) return false;
  uint64_t device = 0, inode = 0;
  if (!IdentityOf(folder, &device, &inode) || device != mFolderDevice || inode != mFolderInode) return false;
  mFolder = folder;
  return true;
}

void FileReplacement::LetGo() { CloseDescriptors(); }

void FileReplacement::CloseDescriptors() {
  if (mWork >= 0) ::close(mWork);
  // A folder given to BeginAt stays its owner's.
  if (mFolder >= 0 && mOwnFolder) ::close(mFolder);
  mWork = mFolder = -1;
}

int FileReplacement::WorkDescriptor() {
  if (mWork >= 0) return mWork;
  if (mWorkName.empty()) return -1;
  // Let go of: the folder and the file are opened again, and used only when
  // they are the ones made. The work file is never opened through a link.
  uint64_t device = 0, inode = 0;
  if (mFolder < 0) {
    // A folder given to BeginAt comes back only through UseFolder.
    if (!mOwnFolder) return -1;
    mFolder = OpenFolder(mFolderPath);
    if (mFolder >= 0 && (!IdentityOf(mFolder, &device, &inode) || device != mFolderDevice || inode != mFolderInode)) {
      ::close(mFolder);
      mFolder = -1;
    }
    if (mFolder < 0) return -1;
  }
  int fd;
  do {
    fd = ::openat(mFolder, mWorkName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  if (!IdentityOf(fd, &device, &inode) || device != mWorkDevice || inode != mWorkInode) {
    ::close(fd);
    return -1;
  }
  mWork = fd;
  return mWork;
}

bool FileReplacement::Commit() { return Finish(WorkDescriptor(), true); }

bool FileReplacement::CommitSynced() { return Finish(WorkDescriptor(), false); }

bool FileReplacement::Finish(int work, bool sync) {
  if (mWorkPath.empty() || work < 0) {
    Abandon();
    return false;
  }
  // The content reaches the disk before the name does: after a crash the
  // target holds the old content or the whole new one.
  if (sync) {
    if (fsync(work) != 0) {
      WriteFailed();
      Abandon();
      return false;
    }
    Count(kSynced);
  }
  const bool newFile = mCheck && !mExisted;
  if (mCheck && mExisted && !Checked(mDevice, mInode)) {
    Abandon();
    return false;
  }
  // A new file's mode; the umask is read only when one is made.
  mode_t mode = 0;
  bool modeKnown = false;
  struct stat st {};
  if (!newFile && fstatat(mFolder, mTargetName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    // The target may have changed since Begin: it is checked again.
    if (!S_ISREG(st.st_mode) || CheckWritable(mTargetName, mFolder) == Result::Refused) {
      Abandon();
      return false;
    }
    mode = st.st_mode & 0777;
    modeKnown = true;
    KeepOwner(work, st);
  }
  if (!modeKnown) mode = mNewFileMode >= 0 ? static_cast<mode_t>(mNewFileMode) : 0666 & ~CurrentUmask();
  // A new file (whatever took the name since Begin stays) or a replaced one.
  if (fchmod(work, mode) != 0) {
    WriteFailed();
    Abandon();
    return false;
  }
  if (!PutInPlace(mFolder, mWorkPath, mWorkName, work, mTargetName, !newFile)) {
    Abandon();
    return false;
  }
  mWorkName.clear();
  mWorkPath.clear();
  Abandon();
  return true;
}

void FileReplacement::Abandon() {
  if (!mWorkName.empty()) {
    // Only the file made goes: what took its name meanwhile stays.
    const int work = WorkDescriptor();
    if (work >= 0) RemoveWorkFile(mFolder, mWorkName, work);
  }
  CloseDescriptors();
  mOwnFolder = true;
  mWorkPath.clear();
  mTargetPath.clear();
  mFolderPath.clear();
  mWorkName.clear();
  mTargetName.clear();
  mCheck = nullptr;
  mExisted = false;
  mDevice = mInode = 0;
  mFolderDevice = mFolderInode = mWorkDevice = mWorkInode = 0;
}

bool SyncFileSystemOf(const char* folder) {
  if (!folder || !*folder) return false;
  int fd;
  do {
    fd = ::open(ToOsPath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  const bool synced = fd >= 0 && (syncfs(fd) == 0 || WriteFailed());
  if (fd >= 0) ::close(fd);
  if (synced) Count(kSynced);
  return synced;
}

bool SyncFileSystemAt(int folder) {
  if (folder < 0) return false;
  // A descriptor opened only to name files (O_PATH) cannot be synced: the
  // folder is opened for reading through it.
  int fd;
  do {
    fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  const bool synced = fd >= 0 && (syncfs(fd) == 0 || WriteFailed());
  if (fd >= 0) ::close(fd);
  if (synced) Count(kSynced);
  return synced;
}

void SetBeforeRenameHook(void (*hook)(const char* workPath)) { gBeforeRename.store(hook); }

WorkFileCounts CountedWorkFiles() {
  WorkFileCounts counts;
  counts.made = gCounts[kMade].load();
  counts.synced = gCounts[kSynced].load();
  counts.renamed = gCounts[kRenamed].load();
  counts.removed = gCounts[kRemoved].load();
  return counts;
}

int LastWriteError() { return tLastWriteError; }

void ClearLastWriteError() { tLastWriteError = 0; }

void NoteLastWriteError(int error) { tLastWriteError = error; }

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
