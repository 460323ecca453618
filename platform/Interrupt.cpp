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

// Whether SIGPIPE was ignored before IgnoreClosedPipes first ignored it
// (set once, on the main thread at start; read by whoever starts a child).
std::atomic<bool> gPipeDispositionKnown{false};
std::atomic<bool> gPipeIgnoredAtStart{false};

void OnStopSignal(int signal) {
  if (!gStopRequested.exchange(true)) return;
  // A hang-up is never a second request: a closed terminal sends the
  // foreground program two (the shell passes its own on to its jobs, and
  // the kernel sends one when the shell has gone), and both ask for the
  // one stop already under way.
  if (signal == SIGHUP) return;
  // A second Ctrl-C or SIGTERM: the signal's default action ends the
  // process once this handler returns and the signal is no longer blocked.
  // sigaction and raise may be called from a handler.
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
  struct sigaction previous = {};
  if (sigaction(SIGPIPE, &ignore, &previous) != 0) return;
  if (!gPipeDispositionKnown.exchange(true)) gPipeIgnoredAtStart.store(previous.sa_handler == SIG_IGN);
}

void GetChildDefaultSignals(sigset_t* out) {
  sigemptyset(out);
  if (!gPipeIgnoredAtStart.load()) sigaddset(out, SIGPIPE);
}

bool StopRequested() { return gStopRequested.load(); }

void SetStopRequested(bool requested) { gStopRequested.store(requested); }

}  // namespace Platform
