// Platform layer: a thread's stop signal.
//
// A thread that another one stops (the engine thread of a host, a download
// worker) makes a ThreadStopScope with a signal the stopping thread raises
// before it waits for it. Whatever runs on the thread meanwhile reads the
// signal through ThreadStopSignal: the HTTP client ends the waits of the
// requests opened there, and a load ends part way.
// Dependencies: the standard library only (nothing of the HTTP client), so
// that programs which never download can read the stop too.
#pragma once

#include <atomic>
#include <memory>

namespace Platform {

/// Raised (set true) by any thread to stop the work that holds it.
using AbortSignal = std::shared_ptr<std::atomic<bool>>;

/// Gives the thread that makes it a stop signal while it lives: the work
/// that reads ThreadStopSignal on that thread meanwhile ends once the
/// signal is raised. The stopping thread raises the signal before it waits
/// for this one. Scopes nest; the inner one's signal holds until it ends.
/// Made and ended on the thread it gives the signal to.
class ThreadStopScope {
public:
  explicit ThreadStopScope(AbortSignal signal);
  ~ThreadStopScope();
  ThreadStopScope(const ThreadStopScope&) = delete;
  ThreadStopScope& operator=(const ThreadStopScope&) = delete;

private:
  AbortSignal mSignal;
  const AbortSignal* mOuter;
};

/// The stop signal of the calling thread's innermost ThreadStopScope; null
/// outside any. Any thread (each gets its own).
AbortSignal ThreadStopSignal();

}  // namespace Platform
