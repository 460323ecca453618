#pragma once

#include <atomic>

#include "core/Element.h"

namespace MRV2 {

/// The element reference count (sentinel first, destroyed at 1 or at the
/// sentinel) for the few elements several threads hold at once, such as the
/// Core and the script engine. The owning class forwards its GetRefCount,
/// AddRef and Release here and destroys itself when Release says so.
class AtomicRefCount {
public:
  /// The count; 0 while it still holds the sentinel.
  int Get() const {
    int count = mCount.load();
    return count == kRefSentinel ? 0 : count;
  }
  /// Adds a reference: the sentinel becomes 1 (and the sentinel is
  /// returned), otherwise the new count.
  int Add() {
    int expected = kRefSentinel;
    if (mCount.compare_exchange_strong(expected, 1)) return kRefSentinel;
    return mCount.fetch_add(1) + 1;
  }
  /// Drops a reference. True when the count ran out at 1 or at the sentinel
  /// (the owner destroys itself); otherwise false with the new count in
  /// *remaining.
  bool Drop(int* remaining) {
    int count = mCount.load();
    for (;;) {
      if (count == kRefSentinel || count == 1) {
        if (mCount.compare_exchange_weak(count, 0)) return true;
      } else if (mCount.compare_exchange_weak(count, count - 1)) {
        *remaining = count - 1;
        return false;
      }
    }
  }

private:
  std::atomic<int> mCount{kRefSentinel};
};

/// ElementBase with an AtomicRefCount: for the services that every scene
/// acquires, since scenes are also made and let go on download workers.
template <class I>
class SharedElementBase : public ElementBase<I> {
public:
  int GetRefCount() override { return mRefs.Get(); }
  int AddRef() override { return mRefs.Add(); }
  int Release() override {
    int remaining = 0;
    return mRefs.Drop(&remaining) ? this->Destroy() : remaining;
  }

protected:
  explicit SharedElementBase(Core* core) : ElementBase<I>(core) {}

private:
  AtomicRefCount mRefs;
};

}  // namespace MRV2
