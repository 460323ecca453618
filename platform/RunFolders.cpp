#include "platform/RunFolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "platform/File.h"
#include "platform/System.h"

namespace Platform {

namespace {

/// True when name is "MRV" and a whole number, as the Cores name their
/// per-run folders.
bool IsRunFolderName(const char* name) {
  if (std::strncmp(name, "MRV", 3) != 0) return false;
  const char* digits = name + 3;
  if (*digits == '-') ++digits;
  if (*digits == '\0') return false;
  for (; *digits; ++digits)
    if (*digits < '0' || *digits > '9') return false;
  return true;
}

/// True when path names a per-run folder: "MRV<n>" right inside this
/// process's base, "marevo-<uid>" or its run's own "marevo-<uid>.XXXXXX". (A folder removed already reads "PATH (deleted)"
/// and is no longer one.)
bool IsRunFolderPath(const char* path) {
  const char* last = std::strrchr(path, '/');
  if (!last || last == path || !IsRunFolderName(last + 1)) return false;
  const char* parent = last;
  while (parent > path && parent[-1] != '/') --parent;
  return IsTempBaseName(parent, static_cast<size_t>(last - parent));
}

/// Removes the folder that descriptor fd (a name in /proc/self/fd) holds
/// when it is a per-run folder of this user; true when one went.
bool RemoveHeldFolder(const char* fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%s", fd);
  char path[4096];
  const ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0) return false;
  path[length] = '\0';
  if (path[0] != '/' || !IsRunFolderPath(path)) return false;
  struct stat st {};
  if (fstat(std::atoi(fd), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
  if (!RemoveFolderTree(path)) return false;
  // A base of the run's own ("marevo-<uid>.XXXXXX") goes with its last
  // per-run folder; the user's shared base stays.
  char* last = std::strrchr(path, '/');
  *last = '\0';
  const char* base = std::strrchr(path, '/');
  if (base && std::strchr(base, '.')) rmdir(path);
  return true;
}

}  // namespace

int HoldRunFolder(const char* path) {
  if (!path || !*path) return -1;
  int fd;
  do {
    fd = ::open(path, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void LetGoRunFolder(int handle) {
  if (handle >= 0) ::close(handle);
}

int RemoveRunFolders() {
  // The descriptors are listed into a buffer of the stack: memory may be
  // what ran out.
  const int list = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (list < 0) return 0;
  int removed = 0;
  alignas(8) char buffer[4096];
  for (;;) {
    const long read = syscall(SYS_getdents64, list, buffer, sizeof buffer);
    if (read <= 0) break;
    for (long at = 0; at < read;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
      if (std::atoi(entry->d_name) == list) continue;
      if (RemoveHeldFolder(entry->d_name)) ++removed;
    }
  }
  ::close(list);
  return removed;
}

}  // namespace Platform
