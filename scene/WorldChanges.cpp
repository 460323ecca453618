#include "scene/WorldChanges.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "core/CoreImp.h"

namespace MRV2 {
namespace WorldChanges {

namespace {

struct Listed {
  NodeImp* node;
  NodeSlots* slots;
};

struct MatrixCopy {
  const float* values;
  int* slot;
  float copy[16];
};

// The lists of one core and the one thread that keeps them.
struct CoreLists {
  Core* core = nullptr;
  std::thread::id owner;
  std::vector<Listed> dirty;
  std::vector<Listed> animated;
  std::vector<MatrixCopy> matrices;
  // Entries of dirty whose flag a walk cleared and that are still on it:
  // counted as walks report them, so it may fall behind (a walk of another
  // thread reports none) or, within a walk, below zero.
  int64_t stale = 0;
  uint64_t entriesRead = 0;  // entries of dirty copied or compacted by walks
  bool copiesBehind = false;  // a whole walk went without a pass
  bool Empty() const { return dirty.empty() && animated.empty() && matrices.empty(); }
  // The entries of dirty still listed, as far as counted.
  size_t ListedCount() const {
    const size_t gone = stale > 0 ? static_cast<size_t>(stale) : 0;
    return dirty.size() > gone ? dirty.size() - gone : 0;
  }
};

// Drops the entries of dirty whose flag a walk cleared.
void Compact(CoreLists& lists) {
  lists.entriesRead += lists.dirty.size();
  size_t kept = 0;
  for (const Listed& entry : lists.dirty) {
    if (entry.slots->listed.load(std::memory_order_relaxed) == 0) {
      entry.slots->changedSlot = -1;
      continue;
    }
    entry.slots->changedSlot = static_cast<int>(kept);
    lists.dirty[kept++] = entry;
  }
  lists.dirty.resize(kept);
  lists.stale = 0;
}

// The lock and the lists are made on first use and never destroyed:
// elements let go of their entries whenever they go, also while the
// program starts or exits.
std::mutex& Lock() {
  static auto* lock = new std::mutex;
  return *lock;
}

// One entry per live core whose lists were touched, the newest last; a
// core's entry goes when the core is destroyed (ForgetCore).
std::vector<std::unique_ptr<CoreLists>>& Cores() {
  static auto* cores = new std::vector<std::unique_ptr<CoreLists>>;
  return *cores;
}

std::atomic<uint64_t> gEpoch{1};  // a walk that saw none starts at 0

// The lists of core when it has any, whichever thread keeps them.
CoreLists* Existing(Core* core) {
  auto& cores = Cores();
  for (size_t i = cores.size(); i-- > 0;)
    if (cores[i]->core == core) return cores[i].get();
  return nullptr;
}

void ForgetCore(Core* core);

// The lists of core, made for the calling thread when missing.
CoreLists* Find(Core* core) {
  if (CoreLists* lists = Existing(core)) return lists;
  // The entry goes with the core, so that a core made later at its address
  // starts with lists of its own.
  if (core) Imp(core)->OnDestroy(&ForgetCore);
  auto& cores = Cores();
  cores.push_back(std::make_unique<CoreLists>());
  cores.back()->core = core;
  cores.back()->owner = std::this_thread::get_id();
  return cores.back().get();
}

// Runs as core is destroyed: drops its entry, and with it the places of
// the elements still on its lists (they may outlive the core).
void ForgetCore(Core* core) {
  std::lock_guard<std::mutex> hold(Lock());
  auto& cores = Cores();
  for (size_t i = 0; i < cores.size(); ++i) {
    if (cores[i]->core != core) continue;
    CoreLists& lists = *cores[i];
    for (const Listed& entry : lists.dirty) {
      entry.slots->changedSlot = -1;
      entry.slots->listed.store(0, std::memory_order_relaxed);
    }
    for (const Listed& entry : lists.animated) entry.slots->animatedSlot = -1;
    for (const MatrixCopy& entry : lists.matrices) *entry.slot = -1;
    cores.erase(cores.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

// Set once this thread handed out values while another thread kept the
// lists (no copy was kept): it never takes lists over, as its walks would
// then miss its writes in place.
thread_local bool tHandedOutUnkept = false;

// The lists of core when the calling thread keeps them, else null. With
// takeOver (a walk of the shown scene), empty lists pass to the calling
// thread, and every walk then starts whole: it kept nothing it changed
// while it did not keep them.
CoreLists* Own(Core* core, bool takeOver = false) {
  CoreLists* lists = Find(core);
  const std::thread::id self = std::this_thread::get_id();
  if (lists->owner == self) return lists;
  if (!takeOver || tHandedOutUnkept) return nullptr;
  // Visited entries the keeping thread counted and has not dropped yet do
  // not count.
  if (lists->stale > 0) Compact(*lists);
  if (!lists->Empty()) return nullptr;
  lists->owner = self;
  ChangedSomewhere();
  return lists;
}

}  // namespace

uint64_t Epoch() { return gEpoch.load(std::memory_order_acquire); }

void ChangedSomewhere() { gEpoch.fetch_add(1, std::memory_order_acq_rel); }

void MarkNode(NodeImp* node, Core* core, NodeSlots* slots) {
  if (slots->listed.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> hold(Lock());
  CoreLists* lists = Own(core);
  if (!lists) {
    // Another thread's change: its own walks read no list, and the walks
    // of the keeping thread see it through the epoch.
    ChangedSomewhere();
    return;
  }
  if (slots->listed.exchange(1, std::memory_order_relaxed)) return;
  if (slots->changedSlot >= 0) {
    // Still on the list from before a walk visited it.
    --lists->stale;
    return;
  }
  slots->changedSlot = static_cast<int>(lists->dirty.size());
  lists->dirty.push_back({node, slots});
}

namespace {

// Takes the entry of slots (at its index field) out of list by moving the
// last one into its place; an index that holds another entry is left.
void RemoveAt(std::vector<Listed>& list, NodeSlots* slots, int NodeSlots::*field) {
  const size_t at = static_cast<size_t>(slots->*field);
  slots->*field = -1;
  if (at >= list.size() || list[at].slots != slots) return;
  list[at] = list.back();
  list[at].slots->*field = static_cast<int>(at);
  list.pop_back();
}

}  // namespace

void SetAnimated(NodeImp* node, Core* core, NodeSlots* slots, bool animated) {
  std::lock_guard<std::mutex> hold(Lock());
  if (animated == (slots->animatedSlot >= 0)) return;
  if (!animated) {
    if (CoreLists* lists = Existing(core)) RemoveAt(lists->animated, slots, &NodeSlots::animatedSlot);
    slots->animatedSlot = -1;
    return;
  }
  CoreLists* lists = Own(core);
  if (!lists) {
    // Listed by the first walk of the keeping thread that visits it
    // (ListAnimated); until then its walks are whole ones.
    ChangedSomewhere();
    return;
  }
  slots->animatedSlot = static_cast<int>(lists->animated.size());
  lists->animated.push_back({node, slots});
}

void ListAnimated(NodeImp* node, Core* core, NodeSlots* slots) {
  std::lock_guard<std::mutex> hold(Lock());
  if (slots->animatedSlot >= 0) return;
  CoreLists* lists = Own(core);
  if (!lists) return;
  slots->animatedSlot = static_cast<int>(lists->animated.size());
  lists->animated.push_back({node, slots});
}

void ForgetNode(Core* core, NodeSlots* slots) {
  std::lock_guard<std::mutex> hold(Lock());
  if (slots->changedSlot < 0 && slots->animatedSlot < 0) return;
  CoreLists* lists = Existing(core);
  if (!lists) {
    slots->changedSlot = -1;
    slots->animatedSlot = -1;
    return;
  }
  if (slots->changedSlot >= 0) {
    if (slots->listed.load(std::memory_order_relaxed) == 0) --lists->stale;
    RemoveAt(lists->dirty, slots, &NodeSlots::changedSlot);
  }
  if (slots->animatedSlot >= 0) RemoveAt(lists->animated, slots, &NodeSlots::animatedSlot);
}

void HandOut(Core* core, const float* values, int* slot) {
  std::lock_guard<std::mutex> hold(Lock());
  if (*slot >= 0) return;
  CoreLists* lists = Own(core);
  if (!lists) {
    // Another thread writes in place: its walks are whole ones, and the
    // keeping thread keeps a copy once it asks for the values itself.
    tHandedOutUnkept = true;
    ChangedSomewhere();
    return;
  }
  MatrixCopy entry{values, slot, {}};
  std::memcpy(entry.copy, values, sizeof(entry.copy));
  *slot = static_cast<int>(lists->matrices.size());
  lists->matrices.push_back(entry);
}

void ForgetMatrix(Core* core, int* slot) {
  if (*slot < 0) return;
  std::lock_guard<std::mutex> hold(Lock());
  CoreLists* lists = Existing(core);
  const size_t at = static_cast<size_t>(*slot);
  *slot = -1;
  if (!lists || at >= lists->matrices.size() || lists->matrices[at].slot != slot) return;
  lists->matrices[at] = lists->matrices.back();
  *lists->matrices[at].slot = static_cast<int>(at);
  lists->matrices.pop_back();
}

uint64_t TakeCoreChanges(Core* core, size_t passLimit, uint64_t lastEpoch, size_t listLimit, size_t stepLimit,
                         std::vector<NodeImp*>* dirty, std::vector<NodeImp*>* animated, bool* whole,
                         bool shown) {
  dirty->clear();
  animated->clear();
  std::lock_guard<std::mutex> hold(Lock());
  CoreLists* lists = Own(core, shown);
  if (!lists) {
    *whole = true;
    return Epoch();
  }
  if (lists->matrices.size() > passLimit) {
    lists->copiesBehind = true;
    *whole = true;
    return Epoch();
  }
  // Copies left behind count as changed: another walk may not have seen
  // what moved since they were taken.
  bool changed = lists->copiesBehind;
  lists->copiesBehind = false;
  // The matrices lie apart in memory: ask for them a few entries ahead.
  constexpr size_t kAhead = 8;
  const size_t count = lists->matrices.size();
  MatrixCopy* entries = lists->matrices.data();
  for (size_t i = 0; i < count; ++i) {
    if (i + kAhead < count) __builtin_prefetch(entries[i + kAhead].values);
    MatrixCopy& m = entries[i];
    if (std::memcmp(m.values, m.copy, sizeof(m.copy)) != 0) {
      std::memcpy(m.copy, m.values, sizeof(m.copy));
      changed = true;
    }
  }
  if (changed) ChangedSomewhere();
  const uint64_t epoch = Epoch();
  // A walk that reads every node of its subtree needs no list, and one
  // that would look at more entries than its subtree holds nodes walks it
  // whole instead.
  const size_t listed = lists->ListedCount();
  if (*whole || epoch != lastEpoch || listed > listLimit || listed + lists->animated.size() > stepLimit) {
    *whole = true;
    return epoch;
  }
  lists->entriesRead += lists->dirty.size();
  for (const Listed& entry : lists->dirty)
    if (entry.slots->listed.load(std::memory_order_relaxed)) dirty->push_back(entry.node);
  for (const Listed& entry : lists->animated) animated->push_back(entry.node);
  return epoch;
}

uint64_t ListEntriesRead(Core* core) {
  std::lock_guard<std::mutex> hold(Lock());
  CoreLists* lists = Existing(core);
  return lists ? lists->entriesRead : 0;
}

size_t KeptCoreCount() {
  std::lock_guard<std::mutex> hold(Lock());
  return Cores().size();
}

void DropVisited(Core* core, size_t unlisted, bool tookLists) {
  std::lock_guard<std::mutex> hold(Lock());
  CoreLists* lists = Own(core);
  if (!lists) return;
  lists->stale += static_cast<int64_t>(unlisted);
  // Compacting costs the whole list: done when the visited entries are half
  // of it, each walk's share of the work stays in proportion to its visits.
  if (tookLists || static_cast<size_t>(lists->stale > 0 ? lists->stale : 0) * 2 >= lists->dirty.size())
    Compact(*lists);
}

}  // namespace WorldChanges
}  // namespace MRV2
