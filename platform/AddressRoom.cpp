#include "platform/AddressRoom.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace Platform {

size_t AddressSpaceRoom() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  // The first number of statm is the mapped size in pages; read without
  // the heap, which may be what is short.
  char text[64] = {};
  const int file = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (file < 0) return 0;
  const ssize_t got = read(file, text, sizeof(text) - 1);
  close(file);
  if (got <= 0) return 0;
  const size_t mapped = static_cast<size_t>(std::strtoull(text, nullptr, 10)) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return mapped < limit.rlim_cur ? static_cast<size_t>(limit.rlim_cur) - mapped : 0;
}

std::mutex& LargeStartLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace Platform
