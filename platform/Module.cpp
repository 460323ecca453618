/*
 * Resolves the path in a local buffer and copies it out only when it fits whole, never cut short.
 */
#include "platform/Module.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace Platform {

int GetModuleFileName(const void* address, char* out, int size) {
  if (!out || size <= 0) return 0;
  out[0] = 0;
  char path[PATH_MAX];
  if (address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) return 0;
    if (!realpath(info.dli_fname, path)) return 0;
  } else {
    // readlink writes no terminator: the byte held back leaves room for it.
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return 0;
    path[n] = 0;
  }
  size_t len = strlen(path);
  // The terminator counts too: a path of 9 characters needs size 10.
  if (len + 1 > static_cast<size_t>(size)) return 0;
  memcpy(out, path, len + 1);
  return static_cast<int>(len);
}

}  // namespace Platform
