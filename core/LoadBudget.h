// One load's budget: what the load of a scene file may still spend, item
// by item, charged by every piece of it (its entries as they unpack, its
// record's elements, its images' pixels, the plans built from it). The
// caps are LoadLimits' unless a caller lowers them. It also carries the
// load's stop: every charge and every check of a refusal reads it, so that
// a load under way ends soon after its stop is raised.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/LoadLimits.h"

namespace MRV2 {

/// A load's budget. One thread at a time: the thread running the load.
///
/// The stop a load reads: the stop signal of the thread that made the
/// budget or last restarted it (Platform::ThreadStopScope: the engine
/// thread of a host, the download worker), and the process's stop request
/// (Platform::StopRequested: a program's SIGINT, SIGTERM or SIGHUP). Once
/// either is raised the load is stopped for good (until Restart): every
/// Take and TryTake fails and Refused answers true, so the load makes
/// nothing more and fails; Stopped tells such a load from one refused for
/// a cap, which it is not.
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
  /// Starts afresh: nothing taken, not refused, not stopped; the caps
  /// stay. The load reads the calling thread's stop signal from now on.
  void Restart();

  /// Takes count of an item, and its weight in bytes of kLoadBytes: true
  /// when both fit (a count of 0 or less always does) and the load is not
  /// stopped; false, taking nothing, when either does not fit, and the load
  /// is then refused, or when it is stopped.
  bool Take(Item item, int64_t count);
  /// Takes count of an item, and its weight, when both fit and the load is
  /// not stopped; false, taking nothing and refusing nothing, when it does
  /// not (the caller then makes something cheaper, or nothing).
  bool TryTake(Item item, int64_t count);
  /// Marks the load refused: past a cap, or memory could not be had.
  void Refuse() { mRefused = true; }
  /// True once the load was refused or stopped; nothing more should be
  /// made for it.
  bool Refused() const { return mRefused || Stopped(); }
  /// True once the load's stop was read raised (see the class comment):
  /// the load ends as a cancelled one, neither refused for a cap nor past
  /// its limits.
  bool Stopped() const;
  /// True once a read found the stop raised; reads nothing itself.
  bool WasStopped() const { return mStopped; }

  /// For tests, in builds with assertions only: hook is called with the
  /// budget each time a load reads its stop (Stopped, Take, TryTake), on
  /// the load's thread, before it is read (null: none). Any thread.
  static void SetStopReadHook(void (*hook)(const LoadBudget& budget));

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
  /// Takes the calling thread's stop signal as the one the load reads.
  void TakeThreadStop();
  /// True while the stop is raised.
  bool StopRaised() const;

  int64_t mCap[kItemCount];
  int64_t mTaken[kItemCount] = {};
  bool mRefused = false;
  /// Noted once the stop was read raised.
  mutable bool mStopped = false;
  /// The stop signal of the thread the load runs on, or null.
  std::shared_ptr<std::atomic<bool>> mStop;
};

}  // namespace MRV2
