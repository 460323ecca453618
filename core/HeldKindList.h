// An owner's iterator over the elements of one kind, held for a scope.
#pragma once

#include "core/Iterator.h"

namespace MRV2 {

/// The iterator Take(kind, mode) of owner gives, handed back with
/// Give(kind, &iterator) when the holder goes. A null owner or a refused
/// list holds nothing. Same thread as the owner's list.
template <class O, Iterator* (O::*Take)(int, int), int (O::*Give)(int, Iterator**)>
class HeldKindList {
public:
  HeldKindList(O* owner, int kind, int mode)
      : mOwner(owner), mKind(kind), mIt(owner ? (owner->*Take)(kind, mode) : nullptr) {}
  ~HeldKindList() {
    if (mIt) (mOwner->*Give)(mKind, &mIt);
  }
  HeldKindList(const HeldKindList&) = delete;
  HeldKindList& operator=(const HeldKindList&) = delete;
  Iterator* operator->() const { return mIt; }
  Iterator* get() const { return mIt; }
  explicit operator bool() const { return mIt != nullptr; }

private:
  O* mOwner;
  int mKind;
  Iterator* mIt;
};

}  // namespace MRV2
