/*
 * Charges what a load spends against caps, item by item and together in bytes, and reads the
 * load's stop on the way. Take and TryTake share one path and differ only in whether a misfit
 * marks the load refused. Scope puts a budget in a thread-local slot, through which
 * NoteOutOfMemory reaches it from code that was handed none.
 */
#include "core/LoadBudget.h"

#include "platform/ThreadStop.h"
#include "platform/Interrupt.h"

namespace MRV2 {

namespace {
thread_local LoadBudget* tCurrent = nullptr;
std::atomic<void (*)(const LoadBudget&)> gStopReadHook{nullptr};
}  // namespace

// Caps are listed in the order of Item, which the assertion doesn't check.
LoadBudget::LoadBudget()
    : mCap{LoadLimits::kElements,          LoadLimits::kReferences,        LoadLimits::kUnpackedBytes,
           LoadLimits::kPixelBytes,        LoadLimits::kPlanElements,      LoadLimits::kPlanGridVertices,
           LoadLimits::kPlanCoarseQuads,   LoadLimits::kPlanNodes,         LoadLimits::kPlanRoomVertices,
           LoadLimits::kLoadBytes,         LoadLimits::kPlanNodes} {
  static_assert(kItemCount == 11, "every item has its cap");
  TakeThreadStop();
}

void LoadBudget::TakeThreadStop() { mStop = Platform::ThreadStopSignal(); }

bool LoadBudget::StopRaised() const {
  return (mStop && mStop->load(std::memory_order_relaxed)) || Platform::StopRequested();
}

bool LoadBudget::Stopped() const {
#ifndef NDEBUG
  if (auto* hook = gStopReadHook.load(std::memory_order_relaxed)) hook(*this);
#endif
  // Latched, so a stop signal lowered later doesn't revive the load; only Restart clears it.
  if (!mStopped && StopRaised()) mStopped = true;
  return mStopped;
}

void LoadBudget::SetStopReadHook(void (*hook)(const LoadBudget&)) { gStopReadHook.store(hook); }

int64_t LoadBudget::Weight(Item item) {
  static_assert(sizeof LoadLimits::kWeights / sizeof LoadLimits::kWeights[0] == kItemCount, "every item has its weight");
  return item >= 0 && item < kItemCount ? LoadLimits::kWeights[item] : 0;
}

void LoadBudget::SetCap(Item item, int64_t cap) { mCap[item] = cap > 0 ? cap : 0; }

void LoadBudget::Restart() {
  for (int64_t& taken : mTaken) taken = 0;
  mRefused = false;
  mStopped = false;
  TakeThreadStop();
}

bool LoadBudget::Take(Item item, int64_t count) {
  if (TryTake(item, count)) return true;
  if (!mStopped) mRefused = true;
  return false;
}

bool LoadBudget::TryTake(Item item, int64_t count) {
  if (Stopped()) return false;
  if (count <= 0) return true;
  if (count > Left(item)) return false;
  // A direct charge to the total counts once, as itself, with no weight on top.
  const int64_t weight = item == kLoadBytes ? 0 : Weight(item);
  // Checked by division first, so that a raised cap cannot overflow it.
  if (weight > 0 && count > Left(kLoadBytes) / weight) return false;
  // Ten plan nodes add 10 to their own item and 10 * 6144 = 61440 to kLoadBytes.
  const int64_t bytes = count * weight;
  mTaken[item] += count;
  mTaken[kLoadBytes] += bytes;
  return true;
}

LoadBudget* LoadBudget::Current() { return tCurrent; }

void LoadBudget::NoteOutOfMemory() {
  if (tCurrent) tCurrent->Refuse();
}

LoadBudget::Scope::Scope(LoadBudget* budget) : mPrevious(tCurrent) { tCurrent = budget; }

// Scopes must end in reverse order of creation, or a stale budget becomes current.
LoadBudget::Scope::~Scope() { tCurrent = mPrevious; }

}  // namespace MRV2
