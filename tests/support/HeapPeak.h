// The heap's high-water mark while a piece of work runs, from the address
// sanitizer's allocation hooks (installed once for the whole program; the
// allocations of every thread count).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocation hooks.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* pointer);
#endif

namespace MRV2Test {

namespace HeapPeakWatch {

inline std::atomic<bool> gWatching{false};
inline std::atomic<int64_t> gLive{0};
inline std::atomic<int64_t> gPeak{0};

[[maybe_unused]] inline void OnMalloc(const volatile void*, size_t size) {
  if (!gWatching) return;
  const int64_t now = gLive += static_cast<int64_t>(size);
  int64_t peak = gPeak;
  while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
  }
}

[[maybe_unused]] inline void OnFree(const volatile void* pointer) {
#if defined(__SANITIZE_ADDRESS__)
  if (gWatching && pointer) gLive -= static_cast<int64_t>(__sanitizer_get_allocated_size(pointer));
#else
  (void)pointer;
#endif
}

/// Installs the hooks, once for the whole program (hooks installed twice
/// would count every allocation twice).
inline void Install() {
#if defined(__SANITIZE_ADDRESS__)
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree) != 0;
  EXPECT_TRUE(installed);
#endif
}

}  // namespace HeapPeakWatch

/// The most bytes the heap grew by while body ran, what it allocated and
/// kept included; 0 in builds without the address sanitizer, which cannot
/// watch the heap.
template <class Body>
int64_t PeakHeapGrowth(Body body) {
  using namespace HeapPeakWatch;
  Install();
  gLive = 0;
  gPeak = 0;
  gWatching = true;
  body();
  gWatching = false;
  return gPeak;
}

}  // namespace MRV2Test
