// How long the calling process has run: from the kernel's start time of
// the process, so that the time before main (loading and relocating shared
// libraries) counts too.
#pragma once

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace Platform {

/// Milliseconds since this process was started, as the kernel counts its
/// start (in clock ticks, so to a tick: 10 ms on most systems); -1 when
/// /proc cannot be read. Any thread may call it.
inline double MillisecondsSinceProcessStart() {
  char text[1024] = {};
  FILE* f = std::fopen("/proc/self/stat", "r");
  if (!f) return -1;
  const size_t n = std::fread(text, 1, sizeof(text) - 1, f);
  std::fclose(f);
  text[n] = 0;
  // The command name in parentheses may hold spaces: fields count from
  // the last ')'. The start time is field 22; the field after ')' is 3.
  const char* p = std::strrchr(text, ')');
  if (!p) return -1;
  unsigned long long start = 0;
  int field = 2;
  for (const char* c = p + 1; *c; ++c) {
    if (*c != ' ') continue;
    if (++field == 22) {
      if (std::sscanf(c + 1, "%llu", &start) != 1) return -1;
      break;
    }
  }
  const long ticks = sysconf(_SC_CLK_TCK);
  timespec now{};
  if (field != 22 || ticks <= 0 || clock_gettime(CLOCK_BOOTTIME, &now) != 0) return -1;
  const double nowMs = static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
  return nowMs - static_cast<double>(start) * 1000.0 / static_cast<double>(ticks);
}

}  // namespace Platform
