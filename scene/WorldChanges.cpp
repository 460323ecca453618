#include "scene/WorldChanges.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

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

// The lists of one core; dropped once they are all empty.
struct CoreLists {
  Core* core = nullptr;
  std::vector<Listed> dirty;
  std::vector<Listed> animated;
  std::vector<MatrixCopy> matrices;
  bool copiesBehind = false;  // a whole walk went without a pass
  bool Empty() const { return dirty.empty() && animated.empty() && matrices.empty(); }
};

// The lock and the lists are made on first use and never destroyed:
// elements let go of their entries whenever they go, also while the
// program starts or exits.
std::mutex& Lock() {
  static auto* lock = new std::mutex;
  return *lock;
}

// One entry per core with entries.
std::vector<std::unique_ptr<CoreLists>>& Cores() {
  static auto* cores = new std::vector<std::unique_ptr<CoreLists>>;
  return *cores;
}

std::atomic<uint64_t> gEpoch{1};  // a walk that saw none starts at 0

CoreLists* Find(Core* core, bool make) {
  auto& cores = Cores();
  for (auto& lists : cores)
    if (lists->core == core) return lists.get();
  if (!make) return nullptr;
  cores.push_back(std::make_unique<CoreLists>());
  cores.back()->core = core;
  return cores.back().get();
}

void DropIfEmpty(CoreLists* lists) {
  if (!lists->Empty()) return;
  auto& cores = Cores();
  for (size_t i = 0; i < cores.size(); ++i)
    if (cores[i].get() == lists) {
      cores[i] = std::move(cores.back());
      cores.pop_back();
      return;
    }
}

}  // namespace

uint64_t Epoch() { return gEpoch.load(std::memory_order_acquire); }

void ChangedSomewhere() { gEpoch.fetch_add(1, std::memory_order_acq_rel); }

void MarkNode(NodeImp* node, Core* core, NodeSlots* slots) {
  if (slots->listed.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> hold(Lock());
  if (slots->listed.exchange(1, std::memory_order_relaxed) || slots->changedSlot >= 0) return;
  CoreLists* lists = Find(core, true);
  slots->changedSlot = static_cast<int>(lists->dirty.size());
  lists->dirty.push_back({node, slots});
}

namespace {

// Takes entry *slot out of list by moving the last one into its place.
void RemoveAt(std::vector<Listed>& list, int& slot, int NodeSlots::*field) {
  const size_t at = static_cast<size_t>(slot);
  if (at < list.size()) {
    list[at] = list.back();
    list[at].slots->*field = static_cast<int>(at);
    list.pop_back();
  }
  slot = -1;
}

}  // namespace

void SetAnimated(NodeImp* node, Core* core, NodeSlots* slots, bool animated) {
  std::lock_guard<std::mutex> hold(Lock());
  if (animated == (slots->animatedSlot >= 0)) return;
  CoreLists* lists = Find(core, animated);
  if (!lists) return;
  if (animated) {
    slots->animatedSlot = static_cast<int>(lists->animated.size());
    lists->animated.push_back({node, slots});
  } else {
    RemoveAt(lists->animated, slots->animatedSlot, &NodeSlots::animatedSlot);
  }
  DropIfEmpty(lists);
}

void ForgetNode(Core* core, NodeSlots* slots) {
  std::lock_guard<std::mutex> hold(Lock());
  if (slots->changedSlot < 0 && slots->animatedSlot < 0) return;
  CoreLists* lists = Find(core, false);
  if (!lists) return;
  if (slots->changedSlot >= 0) RemoveAt(lists->dirty, slots->changedSlot, &NodeSlots::changedSlot);
  if (slots->animatedSlot >= 0) RemoveAt(lists->animated, slots->animatedSlot, &NodeSlots::animatedSlot);
  DropIfEmpty(lists);
}

void HandOut(Core* core, const float* values, int* slot) {
  std::lock_guard<std::mutex> hold(Lock());
  if (*slot >= 0) return;
  CoreLists* lists = Find(core, true);
  MatrixCopy entry{values, slot, {}};
  std::memcpy(entry.copy, values, sizeof(entry.copy));
  *slot = static_cast<int>(lists->matrices.size());
  lists->matrices.push_back(entry);
}

void ForgetMatrix(Core* core, int* slot) {
  if (*slot < 0) return;
  std::lock_guard<std::mutex> hold(Lock());
  CoreLists* lists = Find(core, false);
  if (!lists || static_cast<size_t>(*slot) >= lists->matrices.size()) return;
  const size_t at = static_cast<size_t>(*slot);
  lists->matrices[at] = lists->matrices.back();
  *lists->matrices[at].slot = static_cast<int>(at);
  lists->matrices.pop_back();
  *slot = -1;
  DropIfEmpty(lists);
}

uint64_t TakeCoreChanges(Core* core, size_t passLimit, std::vector<NodeImp*>* dirty,
                         std::vector<NodeImp*>* animated, bool* whole) {
  dirty->clear();
  animated->clear();
  std::lock_guard<std::mutex> hold(Lock());
  CoreLists* lists = Find(core, false);
  if (!lists) return Epoch();
  for (const Listed& entry : lists->dirty) dirty->push_back(entry.node);
  for (const Listed& entry : lists->animated) animated->push_back(entry.node);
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
  return Epoch();
}

void DropVisited(Core* core) {
  std::lock_guard<std::mutex> hold(Lock());
  CoreLists* lists = Find(core, false);
  if (!lists) return;
  size_t kept = 0;
  for (const Listed& entry : lists->dirty) {
    if (entry.slots->listed.load(std::memory_order_relaxed) == 0) {
      entry.slots->changedSlot = -1;
      continue;
    }
    entry.slots->changedSlot = static_cast<int>(kept);
    lists->dirty[kept++] = entry;
  }
  lists->dirty.resize(kept);
  DropIfEmpty(lists);
}

}  // namespace WorldChanges
}  // namespace MRV2
