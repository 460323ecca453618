#include "platform/ThreadActivity.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Platform {

namespace {

int64_t Nanoseconds(const timespec& time) { return int64_t{time.tv_sec} * 1000000000 + time.tv_nsec; }

int64_t DiskReads(const rusage& usage) { return int64_t{usage.ru_majflt} + int64_t{usage.ru_inblock}; }

/// Whether the thread tid (in the task folder open at tasks) is ready to
/// run: the state in its stat is R. False when it cannot be read (the
/// thread ended).
bool Ready(int tasks, const char* tid) {
  char path[48];
  if (std::snprintf(path, sizeof path, "%s/stat", tid) >= static_cast<int>(sizeof path)) return false;
  const int file = openat(tasks, path, O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  // The name in parentheses may hold anything, ')' too: the state follows
  // the last ')' and a blank. A name is at most 15 bytes.
  char text[160];
  const ssize_t read = ::read(file, text, sizeof text - 1);
  close(file);
  if (read <= 0) return false;
  text[read] = 0;
  const char* state = std::strrchr(text, ')');
  return state && state[1] == ' ' && state[2] == 'R';
}

}  // namespace

int CountOtherThreadsReady() {
  const long self = syscall(SYS_gettid);
  const int tasks = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (tasks < 0) return 0;
  int ready = 0;
  alignas(dirent64) char entries[4096];
  for (;;) {
    const ssize_t size = getdents64(tasks, entries, sizeof entries);
    if (size <= 0) break;
    for (ssize_t at = 0; at < size;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      if (name[0] < '0' || name[0] > '9' || std::atol(name) == self) continue;
      if (Ready(tasks, name)) ++ready;
    }
  }
  close(tasks);
  return ready;
}

ThreadActivity ReadOtherThreadsActivity() {
  ThreadActivity activity;
  timespec process{}, own{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &process);
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &own);
  activity.workNs = Nanoseconds(process) - Nanoseconds(own);
  rusage all{}, mine{};
  if (getrusage(RUSAGE_SELF, &all) == 0 && getrusage(RUSAGE_THREAD, &mine) == 0)
    activity.diskReads = DiskReads(all) - DiskReads(mine);
  return activity;
}

}  // namespace Platform
