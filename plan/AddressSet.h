// A set of element addresses in one flat table (open addressing, linear
// probing), for membership tests that a search asks many times over lists
// it rebuilds often: emptying it keeps its table, so filling it again
// allocates nothing unless it has to grow.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace MRV2 {

class AddressSet {
public:
  /// Empties the set and makes room for about expected addresses.
  void Reset(size_t expected) {
    size_t size = 16;
    while (size < 2 * expected) size *= 2;
    if (mSlots.size() < size || mSlots.size() > 4 * size)
      mSlots.assign(size, nullptr);
    else
      std::fill(mSlots.begin(), mSlots.end(), nullptr);
    mCount = 0;
  }
  /// Adds address (null is never held); true when it was not there yet.
  bool Insert(const void* address) {
    if (!address) return false;
    if (2 * (mCount + 1) > mSlots.size()) Grow();
    size_t i = Slot(address);
    while (mSlots[i]) {
      if (mSlots[i] == address) return false;
      i = (i + 1) & (mSlots.size() - 1);
    }
    mSlots[i] = address;
    mCount++;
    return true;
  }
  /// True when address was inserted since the last Reset.
  bool Contains(const void* address) const {
    if (!address || mSlots.empty()) return false;
    size_t i = Slot(address);
    while (mSlots[i]) {
      if (mSlots[i] == address) return true;
      i = (i + 1) & (mSlots.size() - 1);
    }
    return false;
  }
  size_t Count() const { return mCount; }

private:
  size_t Slot(const void* address) const {
    const uint64_t key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address)) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(key >> 32) & (mSlots.size() - 1);
  }
  void Grow() {
    std::vector<const void*> old(std::max<size_t>(16, 2 * mSlots.size()), nullptr);
    old.swap(mSlots);
    mCount = 0;
    for (const void* address : old)
      if (address) Insert(address);
  }

  std::vector<const void*> mSlots;
  size_t mCount = 0;
};

}  // namespace MRV2
