#include "platform/OtherUsers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/FolderWalk.h"

namespace Platform {

namespace {

// True when the open folder fd lets no user but its owner make or swap a
// name in it (sticky or not: a missing name anyone may make).
bool OnlyOwnerWrites(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// True when path names a folder no other user may change, reached through
// folders and links none may change either; for a path that is missing,
// when no other user may make its first missing part.
bool BeyondOthersReach(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  std::string missing;
  int fd = OpenFolderTree(path.c_str(), FolderTrust::Unchangeable, &missing);
  if (fd < 0) {
    // The walk names the first missing part as reached (links resolved):
    // the folder it would be made in is judged instead.
    if (errno != ENOENT || missing.empty()) return false;
    const size_t slash = missing.find_last_of('/');
    const std::string above = slash == 0 || slash == std::string::npos ? "/" : missing.substr(0, slash);
    fd = OpenFolderTree(above.c_str(), FolderTrust::Unchangeable);
    if (fd < 0) return false;
  }
  const bool kept = OnlyOwnerWrites(fd);
  close(fd);
  return kept;
}

// True unless this process's user namespace maps a single user: one made
// for one user (unshare -r) holds no file of anyone else's that its root
// could pass the permissions of (the kernel lets root of a namespace pass
// them only on files whose owners it maps). The first namespace maps them
// all, a container its range. Where the map cannot be read (no /proc),
// true.
bool ReadNamespaceMapsOthers() {
  int fd;
  do {
    fd = open("/proc/self/uid_map", O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return true;
  char text[128];
  ssize_t length;
  do {
    length = read(fd, text, sizeof(text) - 1);
  } while (length < 0 && errno == EINTR);
  close(fd);
  if (length <= 0) return true;
  text[length] = 0;
  // "inside outside count" a line: one line of one user, nothing after it.
  unsigned long inside = 0, outside = 0, count = 0;
  int end = 0;
  if (std::sscanf(text, "%lu %lu %lu %n", &inside, &outside, &count, &end) != 3) return true;
  return count != 1 || text[end] != 0;
}

// ReadNamespaceMapsOthers, read once: the guards ask at each registry
// access. A process changes namespace only by its own unshare or setns,
// which the engine never calls; one that does keeps the first answer, and
// a namespace it makes maps no more users than its own: the answer kept
// errs toward the guards only.
bool NamespaceMapsOthers() {
  static const bool others = ReadNamespaceMapsOthers();
  return others;
}

// The folder named by the variable, or when it is unset, default below
// HOME (below "/" without HOME).
std::string BaseFolder(const char* variable, const char* below) {
  if (const char* set = std::getenv(variable)) return set;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + below;
}

}  // namespace

bool ActsAsRoot() { return geteuid() == 0 && NamespaceMapsOthers(); }

bool WorksInAnotherUsersFolders() {
  if (!ActsAsRoot()) return false;
  try {
    const char* home = std::getenv("HOME");
    if (home && !BeyondOthersReach(home)) return true;
    return !BeyondOthersReach(BaseFolder("XDG_CONFIG_HOME", "/.config")) ||
           !BeyondOthersReach(BaseFolder("XDG_CACHE_HOME", "/.cache")) ||
           !BeyondOthersReach(BaseFolder("XDG_DATA_HOME", "/.local/share"));
  } catch (const std::bad_alloc&) {
    return true;  // not judged: taken as another user's
  }
}

}  // namespace Platform
