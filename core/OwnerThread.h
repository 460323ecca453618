// The thread a service of the engine belongs to, checked in debug and
// sanitizer builds.
#pragma once

#include <atomic>
#include <thread>

namespace MRV2 {

#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kCheckOwnerThreads = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kCheckOwnerThreads = true;
#else
inline constexpr bool kCheckOwnerThreads = false;
#endif
#else
inline constexpr bool kCheckOwnerThreads = false;
#endif

/// Prints that call ran on a thread other than its owner's and aborts.
[[noreturn]] void ReportForeignThread(const char* call);

/// Remembers the thread that made its owner (the engine thread for the
/// input manager and the viewer and message modules; a module claims the
/// thread that starts it, the shown scene the thread that installs it).
/// Check names a call made on any other thread and ends the program, so
/// that a test run names the worker that reached the engine's state;
/// release builds check nothing.
class OwnerThread {
public:
  /// Owned by the calling thread; with claim false, by none until Claim
  /// (Check passes on every thread meanwhile).
  explicit OwnerThread(bool claim = true) {
    if (claim) Claim();
  }
  /// The calling thread becomes the owner.
  void Claim() {
    if constexpr (kCheckOwnerThreads) mOwner.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }
  /// Ends the program, naming call, when there is an owner and the calling
  /// thread is not it.
  void Check(const char* call) const {
    if constexpr (kCheckOwnerThreads) {
      const std::thread::id owner = mOwner.load(std::memory_order_relaxed);
      if (owner != std::thread::id() && owner != std::this_thread::get_id()) ReportForeignThread(call);
    }
  }

private:
  std::atomic<std::thread::id> mOwner{};
};

}  // namespace MRV2
