#include "tools/ProgramEnd.h"

#include <pthread.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

#include "platform/Interrupt.h"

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

/// Watches the stop flag; a stop the program does not answer by its end
/// within the deadline ends the process.
void* WatchStops(void*) {
  constexpr long kSliceMs = 100;
  long stoppedMs = -1;
  for (;;) {
    timespec slice{0, kSliceMs * 1000000L};
    nanosleep(&slice, nullptr);
    if (!Platform::StopRequested()) {
      stoppedMs = -1;
      continue;
    }
    stoppedMs = stoppedMs < 0 ? 0 : stoppedMs + kSliceMs;
    if (stoppedMs >= kStopDeadlineSeconds * 1000L) {
      char text[64];
      std::snprintf(text, sizeof text, "stopped; the run did not end within %d s", kStopDeadlineSeconds);
      WriteLastLine(text);
      _exit(1);
    }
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
  return 1;
}

void EndOnResourceFailure(const char* program) {
  gProgram = program;
  std::set_terminate(&OnTerminate);
}

bool WatchStopDeadline() {
  // A small stack: the watch needs little, and it must not cost the
  // program the room it loads in.
  pthread_attr_t attributes;
  int code = pthread_attr_init(&attributes);
  if (code == 0) {
    code = pthread_attr_setstacksize(&attributes, 128 * 1024);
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
