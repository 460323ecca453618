// Platform layer: threads, thread-local slots, locks, events and clocks.
//
// Stands in for the Win32 services TlsAlloc / TlsSetValue / TlsGetValue,
// critical sections, events, GetSystemTime, timeGetTime and Sleep.
// Supports: a fixed array of thread-local slots per thread (indices are
// handed out once per process and never freed), re-entrant locks, manual and
// automatic reset events, UTC wall-clock snapshots and a wrapping millisecond
// tick. Limits: at most kTlsSlotCount slots per process.
// Dependencies: the C++ standard library and POSIX clocks only.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Platform {

inline constexpr int kTlsSlotCount = 64;

// Per-thread slot storage; reach it only through the functions below.
extern thread_local void* tTlsSlots[kTlsSlotCount];

/// Allocates a thread-local slot for the whole process. Returns its index,
/// or -1 when every slot is taken. Any thread may call.
int TlsAlloc();

/// Stores value in the calling thread's slot. Returns false for a bad index.
inline bool TlsSetValue(int index, void* value) {
  if (static_cast<unsigned>(index) >= static_cast<unsigned>(kTlsSlotCount)) return false;
  tTlsSlots[index] = value;
  return true;
}

/// The calling thread's value of the slot; null for a bad index or unset slot.
inline void* TlsGetValue(int index) {
  if (static_cast<unsigned>(index) >= static_cast<unsigned>(kTlsSlotCount)) return nullptr;
  return tTlsSlots[index];
}

/// A lock that the owning thread may take again (as a Win32 critical section).
class RecursiveLock {
public:
  void Lock() { mMutex.lock(); }
  bool TryLock() { return mMutex.try_lock(); }
  void Unlock() { mMutex.unlock(); }

private:
  std::recursive_mutex mMutex;
};

/// A Win32-style event: signalled or not; an automatic-reset event lets one
/// waiter through per signal.
class Event {
public:
  explicit Event(bool manualReset = false, bool initialState = false)
      : mManualReset(manualReset), mSignalled(initialState) {}
  void Set();
  void Reset();
  /// Waits until signalled or until timeoutMs passed (negative: for ever).
  /// Returns true when signalled.
  bool Wait(int timeoutMs = -1);

private:
  std::mutex mMutex;
  std::condition_variable mCond;
  bool mManualReset;
  bool mSignalled;
};

/// A snapshot of UTC date and time, field for field as Win32 reports it
/// (day of week 0 = Sunday).
struct SystemTimeValue {
  uint16_t year;
  uint16_t month;
  uint16_t dayOfWeek;
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t milliseconds;
};

/// The current UTC time.
void GetSystemTime(SystemTimeValue* out);

/// Milliseconds of a monotonic clock, truncated to 32 bits (wraps).
uint32_t TimeGetTime();

/// Suspends the calling thread for ms milliseconds.
void Sleep(unsigned ms);

/// The id of the calling process.
uint32_t GetCurrentProcessId();

}  // namespace Platform
