#include "tools/ProgramEnd.h"

#include <pthread.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

#include "platform/Interrupt.h"
#include "platform/RunFolders.h"
#include "platform/ThreadActivity.h"

namespace MrvTools {

namespace {

// The program's name for its last line; set once by EndOnResourceFailure
// before any thread of its own runs.
const char* gProgram = "program";

/// Writes "PROGRAM: text\n" to standard error in one write, without the
/// stream's lock (a thread that holds it may be the one that is stuck) and
/// without allocating (memory may be what ran out).
void WriteLastLine(const char* text) {
  char colon[] = ": ";
  char end[] = "\n";
  iovec parts[] = {{const_cast<char*>(gProgram), std::strlen(gProgram)},
                   {colon, 2},
                   {const_cast<char*>(text), std::strlen(text)},
                   {end, 1}};
  const ssize_t written = writev(STDERR_FILENO, parts, 4);
  (void)written;
}

[[noreturn]] void OnTerminate() {
  const std::string text = ResourceFailureText(std::current_exception());
  if (!text.empty()) {
    WriteLastLine(text.c_str());
    _exit(1);
  }
  // Anything else is a fault of the program's own: the default end, so
  // that it is seen.
  std::set_terminate(nullptr);
  std::abort();
}

// How the program's end came, for the watch: by itself, or by itself
// after its failure's line (kEnding, kEndingSaid); a stop request is read
// from its flag.
constexpr int kRunning = 0;
constexpr int kEnding = 1;
constexpr int kEndingSaid = 2;
std::atomic<int> gEnd{kRunning};
static_assert(std::atomic<int>::is_always_lock_free, "the watch must never wait for a lock");

// How long an end may stand still; set once before the watch starts.
int gDeadlineSeconds = kStopDeadlineSeconds;

int64_t Nanoseconds(const timespec& time) { return int64_t{time.tv_sec} * 1000000000 + time.tv_nsec; }

int64_t Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return Nanoseconds(now);
}

/// Ends a run whose end stood still: its per-run folders go first, then
/// the last line (none when the failure that ended the run was said).
[[noreturn]] void CutEnd(bool stopRequested, int end) {
  Platform::RemoveRunFolders();
  char text[80];
  if (stopRequested) {
    std::snprintf(text, sizeof text, "stopped; the run did not end within %d s", gDeadlineSeconds);
    WriteLastLine(text);
  } else if (end != kEndingSaid) {
    std::snprintf(text, sizeof text, "the run did not end within %d s", gDeadlineSeconds);
    WriteLastLine(text);
  }
  _exit(1);
}

/// Watches the end of the run once it began (a stop request, or the end
/// the program came to by itself): an end whose threads do less than
/// kStopWorkNs of work for the whole deadline and read nothing from the
/// disk stands still (a wait that cannot be cut) and is cut, unless its
/// threads are kept from their work (one ready to run whenever the watch
/// looks in the deadline's last second: a machine busy with other work, or
/// a low priority, keeps it from a processor); one that works on is never
/// cut, however slowly it goes on a busy machine. The deadline counts the
/// time the watch sees pass, a slice at most each wake-up: while the
/// process is held from outside (stopped by a signal or a debugger, or
/// suspended by a leak check that scans it from a task of its own), its
/// end is not still.
void* WatchStops(void*) {
  constexpr long kSliceMs = 100;
  constexpr int64_t kMostCountedNs = 2 * kSliceMs * 1000000;
  const int64_t deadlineNs = int64_t{gDeadlineSeconds} * 1000000000;
  // How long before the cut the threads' states are read (each look reads
  // every thread's state: an end that moves never comes to it).
  const int64_t lookNs = std::min<int64_t>(1000000000, deadlineNs / 2);
  bool watching = false;
  int64_t still = 0;
  int64_t last = 0;
  // The looks since the mark, and those that saw a thread ready to run.
  int looks = 0;
  int readyLooks = 0;
  Platform::ThreadActivity mark;
  for (;;) {
    timespec slice{0, kSliceMs * 1000000L};
    nanosleep(&slice, nullptr);
    const bool stopRequested = Platform::StopRequested();
    const int end = gEnd.load();
    if (!stopRequested && end == kRunning) {
      watching = false;
      continue;
    }
    const int64_t now = Now();
    const Platform::ThreadActivity activity = Platform::ReadOtherThreadsActivity();
    if (!watching || activity.workNs - mark.workNs >= kStopWorkNs || activity.diskReads != mark.diskReads) {
      // The end began, or it moved: the deadline counts from here.
      watching = true;
      mark = activity;
      still = 0;
      looks = readyLooks = 0;
      last = now;
      continue;
    }
    still += std::min(now - last, kMostCountedNs);
    last = now;
    if (still < deadlineNs - lookNs) continue;
    ++looks;
    if (Platform::CountOtherThreadsReady() > 0) ++readyLooks;
    if (still < deadlineNs) continue;
    if (2 * readyLooks >= looks) {
      // Kept from a processor, not still: the deadline counts from here.
      mark = activity;
      still = 0;
      looks = readyLooks = 0;
      continue;
    }
    CutEnd(stopRequested, end);
  }
  return nullptr;
}

std::string NoThreadText(int code) {
  return std::string("cannot start: no thread (") + std::strerror(code) + ")";
}

}  // namespace

std::string ResourceFailureText(const std::exception_ptr& failure) {
  if (!failure) return {};
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::system_error& error) {
    return NoThreadText(error.code().value());
  } catch (...) {
  }
  return {};
}

int EndForResourceFailure(const char* program) {
  const std::exception_ptr failure = std::current_exception();
  const std::string text = ResourceFailureText(failure);
  if (text.empty()) std::rethrow_exception(failure);
  std::fprintf(stderr, "%s: %s\n", program, text.c_str());
  // What is left of the end (the library's and the drivers' own) stays
  // under the deadline.
  EndUnderDeadline(true);
  return 1;
}

void EndOnResourceFailure(const char* program) {
  gProgram = program;
  std::set_terminate(&OnTerminate);
}

void EndUnderDeadline(bool failureSaid) {
  if (failureSaid) {
    gEnd.store(kEndingSaid);
    return;
  }
  int running = kRunning;
  gEnd.compare_exchange_strong(running, kEnding);
}

bool WatchStopDeadline(int seconds) {
  gDeadlineSeconds = seconds > 0 ? seconds : kStopDeadlineSeconds;
  // A small stack: the watch needs little (the removal of the per-run
  // folders at most), and it must not cost the program the room it loads
  // in.
  pthread_attr_t attributes;
  int code = pthread_attr_init(&attributes);
  if (code == 0) {
    code = pthread_attr_setstacksize(&attributes, 256 * 1024);
    if (code == 0) code = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    if (code == 0) code = pthread_create(&thread, &attributes, &WatchStops, nullptr);
    pthread_attr_destroy(&attributes);
  }
  if (code == 0) return true;
  WriteLastLine(NoThreadText(code).c_str());
  return false;
}

}  // namespace MrvTools
