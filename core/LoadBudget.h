// One load's budget: what the load of a scene file may still spend, item
// by item, charged by every piece of it (its entries as they unpack, its
// record's elements, its images' pixels, the plans built from it). The
// caps are LoadLimits' unless a caller lowers them.
#pragma once

#include <cstdint>

#include "core/LoadLimits.h"

namespace MRV2 {

/// A load's budget. One thread at a time: the thread running the load.
class LoadBudget {
public:
  /// What a load spends.
  enum Item : int {
    kElements,          ///< elements the record makes
    kReferences,        ///< references the loading passes resolve
    kUnpackedBytes,     ///< bytes the entries unpack, read or not
    kPixelBytes,        ///< pixel memory of the images, each bitmap counted
    kPlanElements,      ///< plan points, walls, holes and floors read
    kPlanGridVertices,  ///< grid vertices of wall and corner meshes
    kPlanCoarseQuads,   ///< quads built as one cell past the grid vertices
    kPlanNodes,         ///< nodes the plans build
    kPlanRoomVertices,  ///< vertices of the rooms' floor and ceiling meshes
    kLoadBytes,         ///< memory the pieces take together, each item
                        ///< charged its weight (LoadLimits::kWeights)
    kPlanImpliedNodes,  ///< nodes the plans read will build at the least
    kItemCount
  };

  /// Every item at its cap.
  LoadBudget();
  LoadBudget(const LoadBudget&) = delete;
  LoadBudget& operator=(const LoadBudget&) = delete;

  /// The cap of an item (LoadLimits' unless set).
  int64_t Cap(Item item) const { return mCap[item]; }
  /// Sets an item's cap (negative counts as 0); what is left of it becomes
  /// the new cap less what was taken.
  void SetCap(Item item, int64_t cap);
  /// What is left of an item.
  int64_t Left(Item item) const { return mCap[item] - mTaken[item]; }
  /// What was taken of an item since the load started.
  int64_t Taken(Item item) const { return mTaken[item]; }
  /// The bytes of memory one of an item is charged to kLoadBytes.
  static int64_t Weight(Item item);
  /// Starts afresh: nothing taken, not refused; the caps stay.
  void Restart();

  /// Takes count of an item, and its weight in bytes of kLoadBytes: true
  /// when both fit (a count of 0 or less always does); false, taking
  /// nothing, when either does not, and the load is then refused.
  bool Take(Item item, int64_t count);
  /// Takes count of an item, and its weight, when both fit; false, taking nothing and
  /// refusing nothing, when it does not (the caller then makes something
  /// cheaper, or nothing).
  bool TryTake(Item item, int64_t count);
  /// Marks the load refused: past a cap, or memory could not be had.
  void Refuse() { mRefused = true; }
  /// True once the load was refused; nothing more should be made for it.
  bool Refused() const { return mRefused; }

  /// The budget of the load the calling thread runs (the innermost one
  /// made current by a Scope); null outside any.
  static LoadBudget* Current();
  /// Refuses the calling thread's current budget, when it has one: memory
  /// for its load could not be had. Allocations that fail without throwing
  /// call this, so that the load fails whole instead of going on with a
  /// piece missing.
  static void NoteOutOfMemory();

  /// Makes a budget the calling thread's current one while it lives, then
  /// restores the one before.
  class Scope {
  public:
    explicit Scope(LoadBudget* budget);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

  private:
    LoadBudget* mPrevious;
  };

private:
  int64_t mCap[kItemCount];
  int64_t mTaken[kItemCount] = {};
  bool mRefused = false;
};

}  // namespace MRV2
