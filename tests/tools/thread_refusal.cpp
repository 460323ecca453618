// thread_refusal: a library preloaded into a program (LD_PRELOAD) that
// refuses threads as a process limit does where it binds (ulimit -u, a
// cgroup's pids.max), also for root, whom ulimit -u does not bind.
//
//   THREADS_ALLOWED=N   the first N calls of pthread_create make their
//                       thread; every later one answers EAGAIN (unset: all
//                       are made)
//   THREADS_MADE=FILE   each call appends one byte to FILE: its size is the
//                       number of calls the program made
//
// Calls are counted across the whole process, the library's and drivers'
// threads too, from the first.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace {

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

std::atomic<long> gCalls{0};

// The number THREADS_ALLOWED gives; -1 when it is not set.
long Allowed() {
  static const long allowed = [] {
    const char* text = getenv("THREADS_ALLOWED");
    return text && *text ? std::strtol(text, nullptr, 10) : -1L;
  }();
  return allowed;
}

void Record() {
  const char* path = getenv("THREADS_MADE");
  if (!path || !*path) return;
  const int file = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (file < 0) return;
  const ssize_t written = write(file, "+", 1);
  (void)written;
  close(file);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                                                                      void* (*start)(void*), void* argument) {
  static const auto next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  const long call = gCalls.fetch_add(1);
  Record();
  const long allowed = Allowed();
  if (!next || (allowed >= 0 && call >= allowed)) return EAGAIN;
  return next(thread, attr, start, argument);
}
