#include "platform/ThreadStop.h"

#include <utility>

namespace Platform {

namespace {

// The stop signal of the calling thread's innermost ThreadStopScope (a
// plain pointer, so that a thread keeps no object of this library alive).
thread_local const AbortSignal* tThreadStop = nullptr;

}  // namespace

ThreadStopScope::ThreadStopScope(AbortSignal signal) : mSignal(std::move(signal)), mOuter(tThreadStop) {
  tThreadStop = &mSignal;
}

ThreadStopScope::~ThreadStopScope() { tThreadStop = mOuter; }

AbortSignal ThreadStopSignal() { return tThreadStop ? *tThreadStop : nullptr; }

}  // namespace Platform
