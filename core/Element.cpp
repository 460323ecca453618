/*
 * Keeps the process-wide tally of live elements and the null-tolerant lookups behind the header's
 * typed casts.
 */
#include "core/Element.h"

#include <atomic>

namespace MRV2 {

namespace {
// Relaxed order is enough: the number is a tally and guards no other data.
std::atomic<long> gLiveElements{0};
}

long LiveElementCount() { return gLiveElements.load(std::memory_order_relaxed); }

namespace detail {
void NoteElementBorn() { gLiveElements.fetch_add(1, std::memory_order_relaxed); }
void NoteElementDied() { gLiveElements.fetch_sub(1, std::memory_order_relaxed); }
}  // namespace detail

void* GetInterfaceOf(Element* element, int id) { return element ? element->GetInterface(id) : nullptr; }

Element* KindCast(Element* element, int kind) {
  return element && element->GetKind() == kind ? element : nullptr;
}

}  // namespace MRV2
