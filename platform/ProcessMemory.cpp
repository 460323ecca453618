#include "platform/ProcessMemory.h"

#include <malloc.h>

#include <mutex>

namespace Platform {

bool InitProcessMemory() {
  static std::once_flag once;
  static bool accepted = false;
  std::call_once(once, [] {
    accepted = mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024) == 1 &&
               mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024) == 1;
  });
  return accepted;
}

}  // namespace Platform
