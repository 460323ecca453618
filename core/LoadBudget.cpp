#include "core/LoadBudget.h"

namespace MRV2 {

namespace {
thread_local LoadBudget* tCurrent = nullptr;
}  // namespace

LoadBudget::LoadBudget()
    : mCap{LoadLimits::kElements,          LoadLimits::kReferences,        LoadLimits::kUnpackedBytes,
           LoadLimits::kPixelBytes,        LoadLimits::kPlanElements,      LoadLimits::kPlanGridVertices,
           LoadLimits::kPlanCoarseQuads,   LoadLimits::kPlanNodes,         LoadLimits::kPlanRoomVertices} {
  static_assert(kItemCount == 9, "every item has its cap");
}

void LoadBudget::SetCap(Item item, int64_t cap) { mCap[item] = cap > 0 ? cap : 0; }

void LoadBudget::Restart() {
  for (int64_t& taken : mTaken) taken = 0;
  mRefused = false;
}

bool LoadBudget::Take(Item item, int64_t count) {
  if (TryTake(item, count)) return true;
  mRefused = true;
  return false;
}

bool LoadBudget::TryTake(Item item, int64_t count) {
  if (count <= 0) return true;
  if (count > Left(item)) return false;
  mTaken[item] += count;
  return true;
}

LoadBudget* LoadBudget::Current() { return tCurrent; }

void LoadBudget::NoteOutOfMemory() {
  if (tCurrent) tCurrent->Refuse();
}

LoadBudget::Scope::Scope(LoadBudget* budget) : mPrevious(tCurrent) { tCurrent = budget; }

LoadBudget::Scope::~Scope() { tCurrent = mPrevious; }

}  // namespace MRV2
