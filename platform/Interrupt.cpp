#include "platform/Interrupt.h"

#include <signal.h>

#include <atomic>
#include <initializer_list>

namespace Platform {

namespace {

// Set from a signal handler and read from any thread: it must never take a
// lock.
std::atomic<bool> gStopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag is set from a signal handler");

void OnStopSignal(int signal) {
  if (!gStopRequested.exchange(true)) return;
  // A second request: the signal's default action ends the process once
  // this handler returns and the signal is no longer blocked. sigaction and
  // raise may be called from a handler.
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

}  // namespace

void CatchStopRequests() {
  struct sigaction action = {};
  action.sa_handler = &OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction inherited = {};
    if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
  IgnoreClosedPipes();
}

void IgnoreClosedPipes() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

bool StopRequested() { return gStopRequested.load(); }

void SetStopRequested(bool requested) { gStopRequested.store(requested); }

}  // namespace Platform
