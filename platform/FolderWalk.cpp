#include "platform/FolderWalk.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <vector>

#include "platform/UserNamespace.h"

namespace Platform {

namespace {

// Links followed in one walk before it counts as a loop (the kernel's own
// limit).
constexpr int kMaxLinks = 40;

// Tells whose changes a walk may rely on not happening: root's and this
// process's user's. An owner this process cannot tell (one its user
// namespace does not map) counts as theirs only for a process without
// power over other users' files: wherever it is led, it can change only
// what it could change anyway. Asks the system once for each such owner.
class Owners {
public:
  bool Trusted(uid_t uid) {
    if (uid == 0 || uid == geteuid()) return true;
    if (!mAsked || uid != mAskedFor) {
      mAsked = true;
      mAskedFor = uid;
      mTrusted = IsUntoldOwner(uid) && !MayChangeOthersFiles();
    }
    return mTrusted;
  }

  // True when no user but those trusted may change what the name of entry
  // in the folder above leads to.
  bool EntryIsKept(const struct stat& above, const struct stat& entry) {
    if (!Trusted(above.st_uid)) return false;
    if ((above.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
    return (above.st_mode & S_ISVTX) != 0 && Trusted(entry.st_uid);
  }

  // True when no user but those trusted may change the names the folder
  // holds, or those of theirs in it when it is sticky.
  bool FolderIsKept(const struct stat& folder) {
    return Trusted(folder.st_uid) && ((folder.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (folder.st_mode & S_ISVTX) != 0);
  }

private:
  bool mAsked = false;
  uid_t mAskedFor = 0;
  bool mTrusted = false;
};

// Opens "/" to start a walk from, *above its status: -1 with errno when it
// cannot be opened, or (everyPart) EPERM when another user may change it.
// Folders are held as paths (O_PATH): passing through one needs only the
// right to search it.
int StartAtRoot(bool everyPart, Owners* owners, struct stat* above) {
  int fd;
  do {
    fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  int error = 0;
  if (fstat(fd, above) != 0)
    error = errno;
  else if (everyPart && !owners->FolderIsKept(*above))
    error = EPERM;
  if (error == 0) return fd;
  close(fd);
  errno = error;
  return -1;
}

// Puts the parts of text on the stack of parts still to walk, its first
// part on top; empty and "." parts are dropped.
void PushParts(const std::string& text, std::vector<std::string>* parts) {
  std::vector<std::string> found;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    if (end > start && text.compare(start, end - start, ".") != 0) found.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  for (auto part = found.rbegin(); part != found.rend(); ++part) parts->push_back(*part);
}

// Ends a walk that failed: the descriptor closed, errno set to error and
// the place at fault noted.
int Refuse(int fd, int error, const std::string& where, std::string* refused) {
  if (fd >= 0) close(fd);
  if (refused) {
    try {
      *refused = where.empty() ? "/" : where;
    } catch (const std::bad_alloc&) {
      refused->clear();
    }
  }
  errno = error;
  return -1;
}

}  // namespace

int OpenFolderTree(const char* path, FolderTrust trust, std::string* refused) {
  if (refused) refused->clear();
  if (!path || path[0] != '/') {
    errno = EINVAL;
    return -1;
  }
  const bool everyPart = trust == FolderTrust::Unchangeable;
  int at = -1;
  try {
    std::vector<std::string> parts;
    PushParts(path, &parts);
    std::string walked;  // the folder open at `at`, as reached ("" for "/")
    struct stat above {};
    Owners owners;
    at = StartAtRoot(everyPart, &owners, &above);
    if (at < 0) return Refuse(-1, errno, walked, refused);
    int links = 0;
    while (!parts.empty()) {
      const std::string part = parts.back();
      parts.pop_back();
      const std::string here = walked + "/" + part;
      if (part == "..") {
        // Back to the folder above as reached, walked again from "/": the
        // way there is checked as any other.
        const std::string up = walked.substr(0, walked.rfind('/'));
        PushParts(up, &parts);
        close(at);
        walked.clear();
        at = StartAtRoot(everyPart, &owners, &above);
        if (at < 0) return Refuse(-1, errno, walked, refused);
        continue;
      }
      struct stat named {};
      if (fstatat(at, part.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return Refuse(at, errno, here, refused);
      if (S_ISLNK(named.st_mode)) {
        if (!owners.EntryIsKept(above, named)) return Refuse(at, ELOOP, here, refused);
        if (++links > kMaxLinks) return Refuse(at, EMLINK, here, refused);
        char target[PATH_MAX];
        const ssize_t length = readlinkat(at, part.c_str(), target, sizeof(target) - 1);
        if (length <= 0) return Refuse(at, length < 0 ? errno : ENOENT, here, refused);
        target[length] = 0;
        PushParts(target, &parts);
        if (target[0] == '/') {
          close(at);
          walked.clear();
          at = StartAtRoot(everyPart, &owners, &above);
          if (at < 0) return Refuse(-1, errno, walked, refused);
        }
        continue;
      }
      if (!S_ISDIR(named.st_mode)) return Refuse(at, ENOTDIR, here, refused);
      if (everyPart && !owners.EntryIsKept(above, named)) return Refuse(at, EPERM, here, refused);
      int next;
      do {
        next = openat(at, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      } while (next < 0 && errno == EINTR);
      if (next < 0) return Refuse(at, errno == ENOTDIR ? ELOOP : errno, here, refused);
      close(at);
      at = next;
      // What was entered is what was looked at: a folder put at the name
      // meanwhile is refused as the change it is.
      struct stat opened {};
      if (fstat(at, &opened) != 0) return Refuse(at, errno, here, refused);
      if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino)
        return Refuse(at, everyPart ? EPERM : ELOOP, here, refused);
      above = opened;
      walked = here;
    }
    if (everyPart && !owners.FolderIsKept(above)) return Refuse(at, EPERM, walked, refused);
    return at;
  } catch (const std::bad_alloc&) {
    if (at >= 0) close(at);
    errno = ENOMEM;
    return -1;
  }
}

}  // namespace Platform
