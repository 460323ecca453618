#include "platform/ProcessMemory.h"

#include <malloc.h>

namespace Platform {

bool InitProcessMemory() {
  return mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024) == 1;
}

}  // namespace Platform
