/*
 * Hands out process-wide slot indices for per-thread storage, implements a waitable event on a
 * mutex and condition variable, and reads or waits on the POSIX clocks.
 */
#include "platform/Thread.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>

#include <unistd.h>

namespace Platform {

thread_local void* tTlsSlots[kTlsSlotCount] = {};

namespace {
std::atomic<int> gNextTlsSlot{0};
}

int TlsAlloc() {
  int index = gNextTlsSlot.fetch_add(1);
  // Indices 0 to 63 are valid; a later call draws 64, puts the counter back to 64 so repeated
  // failures cannot creep towards overflow, and returns -1.
  if (index >= kTlsSlotCount) {
    gNextTlsSlot.store(kTlsSlotCount);
    return -1;
  }
  return index;
}

void Event::Set() {
  {
    // Changing the flag under the mutex keeps a waiter from missing the signal between testing it
    // and sleeping.
    std::lock_guard<std::mutex> lock(mMutex);
    mSignalled = true;
  }
  if (mManualReset)
    mCond.notify_all();
  else
    mCond.notify_one();
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(mMutex);
  mSignalled = false;
}

bool Event::Wait(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mMutex);
  if (timeoutMs < 0) {
    mCond.wait(lock, [this] { return mSignalled; });
  } else if (!mCond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this] { return mSignalled; })) {
    return false;
  }
  // Still under the lock, so one waiter consumes the signal; several Set calls before that count
  // as one.
  if (!mManualReset) mSignalled = false;
  return true;
}

void GetSystemTime(SystemTimeValue* out) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  time_t seconds = ts.tv_sec;
  tm parts{};
  gmtime_r(&seconds, &parts);
  out->year = static_cast<uint16_t>(parts.tm_year + 1900);
  out->month = static_cast<uint16_t>(parts.tm_mon + 1);
  out->dayOfWeek = static_cast<uint16_t>(parts.tm_wday);
  out->day = static_cast<uint16_t>(parts.tm_mday);
  out->hour = static_cast<uint16_t>(parts.tm_hour);
  out->minute = static_cast<uint16_t>(parts.tm_min);
  // A leap second may read 60; it is reported as 59.
  out->second = static_cast<uint16_t>(parts.tm_sec > 59 ? 59 : parts.tm_sec);
  out->milliseconds = static_cast<uint16_t>(ts.tv_nsec / 1000000);
}

uint32_t TimeGetTime() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  // Wraps after about 49.7 days; unsigned subtraction still gives shorter intervals correctly.
  return static_cast<uint32_t>(ms);
}

void Sleep(unsigned ms) {
  // 1500 ms becomes 1 s and 500000000 ns; after a signal interrupts, only the remainder is slept.
  timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  timespec rem{};
  while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

uint32_t GetCurrentProcessId() { return static_cast<uint32_t>(getpid()); }

}  // namespace Platform
