/*
 * Shares one byte total among loads without a lock: reserving raises mTaken by compare-and-swap,
 * and the returned Charge hands its bytes back through GiveBack. A load reserves all that is left,
 * runs, then settles for what it used. An image reserves its exact size at once. The peak is noted
 * on settling and on exact reservations.
 */
#include "core/PageMemory.h"

#include <utility>

namespace MRV2 {

PageMemory::Charge::Charge(Charge&& other) noexcept
    : mPage(std::move(other.mPage)), mBytes(std::exchange(other.mBytes, 0)) {}

PageMemory::Charge& PageMemory::Charge::operator=(Charge&& other) noexcept {
  if (this != &other) {
    Release();
    mPage = std::move(other.mPage);
    mBytes = std::exchange(other.mBytes, 0);
  }
  return *this;
}

void PageMemory::Charge::Settle(int64_t bytes) {
  if (!mPage) return;
  if (bytes < 0) bytes = 0;
  // Settling only shrinks a charge: of 100 bytes held, Settle(30) returns 70, while Settle(150)
  // keeps 100.
  if (bytes < mBytes) {
    mPage->GiveBack(mBytes - bytes);
    mBytes = bytes;
  }
  mPage->NotePeak();
}

void PageMemory::Charge::Release() {
  if (mPage && mBytes > 0) mPage->GiveBack(mBytes);
  mBytes = 0;
  mPage.reset();
}

PageMemory::Charge PageMemory::ReserveLeft(const std::shared_ptr<PageMemory>& page) {
  if (!page) return Charge();
  int64_t taken = page->mTaken.load(std::memory_order_acquire);
  int64_t left = 0;
  // A failed exchange reloads taken, so what is left is worked out afresh.
  do {
    left = taken < page->mTotal ? page->mTotal - taken : 0;
  } while (left > 0 && !page->mTaken.compare_exchange_weak(taken, taken + left, std::memory_order_acq_rel));
  return Charge(page, left);
}

PageMemory::Charge PageMemory::Reserve(const std::shared_ptr<PageMemory>& page, int64_t bytes) {
  if (!page || bytes < 1) return Charge();
  int64_t taken = page->mTaken.load(std::memory_order_acquire);
  do {
    // Comparing with the difference avoids the sum taken + bytes, which could overflow.
    if (taken > page->mTotal || bytes > page->mTotal - taken) return Charge();
  } while (!page->mTaken.compare_exchange_weak(taken, taken + bytes, std::memory_order_acq_rel));
  page->NotePeak();
  return Charge(page, bytes);
}

void PageMemory::GiveBack(int64_t bytes) { mTaken.fetch_sub(bytes, std::memory_order_acq_rel); }

void PageMemory::NotePeak() {
  const int64_t now = mTaken.load(std::memory_order_acquire);
  int64_t peak = mPeak.load(std::memory_order_acquire);
  while (now > peak && !mPeak.compare_exchange_weak(peak, now, std::memory_order_acq_rel)) {
  }
}

}  // namespace MRV2
