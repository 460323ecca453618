#pragma once

#include "platform/Thread.h"

namespace MRV2 {

/// A lock the holding thread may take again. Every lock of the engine is
/// taken through ScopedLock so it is released on every way out of a block.
class CriticalSection {
public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
  void Lock() { mLock.Lock(); }
  /// Takes the lock when no other thread holds it: true, taken; false at
  /// once otherwise.
  bool TryLock() { return mLock.TryLock(); }
  void Unlock() { mLock.Unlock(); }

private:
  Platform::RecursiveLock mLock;
};

/// Holds a CriticalSection for the life of the scope.
class ScopedLock {
public:
  explicit ScopedLock(CriticalSection* section) : mSection(section) { mSection->Lock(); }
  ~ScopedLock() { mSection->Unlock(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

private:
  CriticalSection* mSection;
};

/// Process-wide locks, made when the library is loaded and shared by every
/// viewer instance of the process.
/// Every zlib decompression of an entry stream.
extern CriticalSection UncompressLock;
/// The items of the download queue.
extern CriticalSection DownloadQueueLock;
/// Each PNG decode.
extern CriticalSection PngReadLock;

}  // namespace MRV2
