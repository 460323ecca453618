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
#include "platform/UserNamespace.h"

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

// The folder named by the variable, or when it is unset, default below
// HOME (below "/" without HOME).
std::string BaseFolder(const char* variable, const char* below) {
  if (const char* set = std::getenv(variable)) return set;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + below;
}

}  // namespace

bool WorksInAnotherUsersFolders() {
  if (!MayChangeOthersFiles()) return false;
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
