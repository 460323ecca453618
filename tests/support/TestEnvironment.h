// Helpers shared by the test programs: a private folder per test process,
// a Core bound to the test thread, counting live elements and heap growth.
#pragma once

#include <cstddef>
#include <string>

#include "core/Core.h"

namespace MRV2Test {

/// The private folder of the running test (HOME, TMPDIR and the XDG
/// folders point inside it); before the first test, the process's. All of
/// them are removed when the process ends.
const std::string& PrivateRoot();

/// Called as each test of a program starts (main thread): gives it fresh
/// private folders, the working folder the process started in, and the
/// environment the suite's first test started with, so that tests
/// sharing a process see what a process of their own would show them.
void FreshTestState(const std::string& suite);

/// Called as each test suite ends, after its own teardown (main thread):
/// the next suite starts with the environment the process started with.
void EndTestSuite();

/// A Core made with StartCore for one test and released at its end.
class ScopedCore {
public:
  ScopedCore();
  ~ScopedCore();
  ScopedCore(const ScopedCore&) = delete;
  ScopedCore& operator=(const ScopedCore&) = delete;
  MRV2::Core* get() const { return mCore; }
  MRV2::Core* operator->() const { return mCore; }

private:
  MRV2::Core* mCore;
};

/// Remembers the live element count at construction; Delta() tells how
/// many elements were made and not deleted since.
class LiveElements {
public:
  LiveElements() : mStart(MRV2::LiveElementCount()) {}
  long Delta() const { return MRV2::LiveElementCount() - mStart; }

private:
  long mStart;
};

/// Remembers how much memory the heap holds from the system at construction;
/// Growth() tells how much it has taken since, which bounds the peak of what
/// was allocated in between. Measured under AddressSanitizer (whose heap
/// rarely gives memory back); 0 in other builds.
class HeapGrowth {
public:
  HeapGrowth() : mStart(HeapSize()) {}
  size_t Growth() const { return HeapSize() - mStart; }
  static size_t HeapSize();

private:
  size_t mStart;
};

}  // namespace MRV2Test
