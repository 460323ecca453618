/*
 * Walks and edits a List through a cursor made of an entry, its index and an off-ends flag. When a
 * walk runs past an end, the cursor stays on the outermost entry and the flag alone changes, so a
 * step back can land on that entry again. Moves and edits refresh the cached element, and edits
 * also set a changed flag that ElementContainerImp reads when the iterator is given back.
 */
#include "core/DynamicSizeElementIteratorImp.h"

#include "core/Core.h"
#include "core/List.h"
#include "core/ListEntry.h"

namespace MRV2 {

int DynamicSizeElementIteratorImp::Destroy() {
  SetList(nullptr);
  return ElementBase::Destroy();
}

void* DynamicSizeElementIteratorImp::GetInterface(int id) {
  return id == InterfaceId::Iterator ? static_cast<Iterator*>(this) : nullptr;
}

int DynamicSizeElementIteratorImp::SetList(List* list) {
  AssignCounted(mList, list);
  // The entry pointer must not outlive the hold on the list, which may have gone with the
  // reference just dropped.
  if (!list) {
    mCurrentEntry = nullptr;
    mCurrentElement = nullptr;
    mOffEnds = true;
    return 0;
  }
  First();
  mModified = 0;
  return 0;
}

int DynamicSizeElementIteratorImp::GetCount() { return mList ? mList->GetCount() : 0; }

void DynamicSizeElementIteratorImp::ReadCurrent() {
  mCurrentElement = (mCurrentEntry && !mOffEnds) ? mCurrentEntry->GetElement() : nullptr;
}

int DynamicSizeElementIteratorImp::First() {
  mPosition = 0;
  mCurrentEntry = mList ? mList->GetHead() : nullptr;
  mOffEnds = mCurrentEntry == nullptr;
  ReadCurrent();
  return 0;
}

int DynamicSizeElementIteratorImp::Last() {
  int count = GetCount();
  mPosition = count > 0 ? count - 1 : 0;
  mCurrentEntry = mList ? mList->GetTail() : nullptr;
  mOffEnds = mCurrentEntry == nullptr;
  ReadCurrent();
  return 0;
}

int DynamicSizeElementIteratorImp::Next() {
  if (mCurrentEntry && mCurrentEntry->GetNext()) {
    if (mOffEnds) {
      mOffEnds = false;  // before the first: land on it
    } else {
      mCurrentEntry = mCurrentEntry->GetNext();
      ++mPosition;
    }
  } else {
    mOffEnds = true;
  }
  ReadCurrent();
  return 0;
}

// Mirrors Next. After a walk past the end of [A, B], B is still current with the flag set: the
// first call lands on B, the second moves to A.
int DynamicSizeElementIteratorImp::Previous() {
  if (mCurrentEntry && mCurrentEntry->GetPrevious()) {
    if (mOffEnds) {
      mOffEnds = false;  // after the last: land on it
    } else {
      mCurrentEntry = mCurrentEntry->GetPrevious();
      --mPosition;
    }
  } else {
    mOffEnds = true;
  }
  ReadCurrent();
  return 0;
}

// Off the ends with an entry still following means before the first, not the end. No entry at all
// counts as ended.
bool DynamicSizeElementIteratorImp::IsEnd() {
  if (!mCurrentEntry) return true;
  return mOffEnds && !mCurrentEntry->GetNext();
}

ListEntry* DynamicSizeElementIteratorImp::MakeEntry(void* content) {
  if (!mList || !mCore) return nullptr;
  Element* made = mCore->Create(Kind::ListEntry, 0);
  auto* entry = static_cast<ListEntry*>(made);
  if (!entry) return nullptr;
  if (entry->SetElement(content, mEntryMode) != 0) {
    // Nobody has referenced the entry yet, so this single Release destroys it.
    entry->Release();
    return nullptr;
  }
  return entry;
}

int DynamicSizeElementIteratorImp::Append(void* content) {
  ListEntry* entry = MakeEntry(content);
  if (!entry) return 1;
  mList->Append(entry);
  mModified = 1;
  Last();
  return 0;
}

int DynamicSizeElementIteratorImp::Insert(void* content) {
  if (IsEnd()) return Append(content);
  ListEntry* entry = MakeEntry(content);
  if (!entry) return 1;
  mList->InsertBefore(mCurrentEntry, entry);
  // The new entry takes over the index of the one it precedes, so mPosition stays.
  mCurrentEntry = entry;
  mModified = 1;
  ReadCurrent();
  return 0;
}

int DynamicSizeElementIteratorImp::RemoveCurrent() {
  if (!mList || !mCurrentEntry || mOffEnds) return 1;
  ListEntry* entry = mCurrentEntry;
  // Both neighbours are read now because the entry cannot be asked once it is removed.
  ListEntry* next = entry->GetNext();
  ListEntry* previous = entry->GetPrevious();
  entry->SetElement(nullptr, mEntryMode);
  mList->Remove(&entry);
  mModified = 1;
  // Removing B from [A, B, C] leaves C current at index 1. Removing the tail leaves the cursor
  // past the end, resting on the new tail.
  if (next) {
    mCurrentEntry = next;
  } else {
    mCurrentEntry = previous;
    mOffEnds = true;
    int count = GetCount();
    mPosition = count > 0 ? count - 1 : 0;
  }
  ReadCurrent();
  return 0;
}

int DynamicSizeElementIteratorImp::RemoveAll() {
  if (!mList) return 1;
  ListEntry* entry = mList->GetHead();
  while (entry) {
    ListEntry* next = entry->GetNext();
    entry->SetElement(nullptr, mEntryMode);
    mList->Remove(&entry);
    entry = next;
  }
  mCurrentEntry = nullptr;
  mCurrentElement = nullptr;
  mOffEnds = true;
  mModified = 1;
  return 0;
}

// Returns the steps that could not be made: with 3 entries, Seek(5) uses three to pass the end and
// returns 2.
int DynamicSizeElementIteratorImp::Seek(int n) {
  First();
  int left = n;
  while (left > 0 && !IsEnd()) {
    Next();
    --left;
  }
  return left > 0 ? left : 0;
}

}  // namespace MRV2
