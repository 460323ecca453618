/*
 * Asks glibc's malloc for two thresholds, each at most once per process, and keeps the requests as
 * bits in one atomic.
 */
#include "platform/ProcessMemory.h"

#include <malloc.h>

#include <atomic>
#include <mutex>

namespace Platform {

namespace {

std::atomic<unsigned> gSettings{0};

}  // namespace

bool InitProcessMemory() {
  static std::once_flag once;
  static bool accepted = false;
  std::call_once(once, [] {
    // Set before mallopt answers, so a refused request still shows.
    gSettings.fetch_or(kTrimThresholdSet);
    accepted = mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024) == 1;
  });
  return accepted;
}

bool InitProgramMemory() {
  static std::once_flag once;
  static bool accepted = false;
  std::call_once(once, [] {
    gSettings.fetch_or(kMmapThresholdSet);
    accepted = mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024) == 1;
  });
  // InitProcessMemory stands first so that a refused mmap threshold cannot skip it.
  return InitProcessMemory() && accepted;
}

unsigned ProcessMemorySettings() { return gSettings.load(); }

}  // namespace Platform
