/*
 * Links entries into a doubly linked list that takes one reference per linked entry and gives it
 * back on removal. Head, tail, count and the neighbours' links change together, and Destroy
 * empties the list through Remove before deleting it.
 */
#include "core/ListImp.h"

#include "core/ListEntry.h"

namespace MRV2 {

int ListImp::Destroy() {
  ListEntry* entry = mHead;
  while (entry) {
    // Read first: Remove clears the entry's links and may free it.
    ListEntry* next = entry->GetNext();
    entry->SetElement(nullptr, mEntryMode);
    Remove(&entry);
    entry = next;
  }
  return ElementBase::Destroy();
}

int ListImp::Append(ListEntry* entry) {
  if (!entry) return 1;
  entry->AddRef();
  entry->SetNext(nullptr);
  entry->SetPrevious(mTail);
  if (mTail)
    mTail->SetNext(entry);
  else
    mHead = entry;
  mTail = entry;
  ++mCount;
  return 0;
}

int ListImp::Remove(ListEntry** slot) {
  if (!slot || !*slot) return 1;
  ListEntry* entry = *slot;
  ListEntry* next = entry->GetNext();
  ListEntry* previous = entry->GetPrevious();
  if (previous) previous->SetNext(next);
  if (next) next->SetPrevious(previous);
  if (mHead == entry) mHead = next ? next : previous;
  if (mTail == entry) mTail = previous ? previous : next;
  entry->SetNext(nullptr);
  entry->SetPrevious(nullptr);
  *slot = nullptr;
  --mCount;
  // Last, since this may delete the entry; a caller that still needs it must hold its own
  // reference.
  entry->Release();
  return 0;
}

int ListImp::InsertBefore(ListEntry* position, ListEntry* entry) {
  if (!entry) return 1;
  if (!position) {
    if (mHead) return 1;
    return Append(entry);
  }
  entry->AddRef();
  ListEntry* previous = position->GetPrevious();
  entry->SetPrevious(previous);
  entry->SetNext(position);
  position->SetPrevious(entry);
  if (previous) previous->SetNext(entry);
  if (mHead == position) mHead = entry;
  ++mCount;
  return 0;
}

}  // namespace MRV2
