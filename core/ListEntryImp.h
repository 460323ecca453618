/*
 * Keeps one list entry's neighbour links and content as raw pointers; the links hold no
 * references, so the list must keep its entries alive.
 */
#pragma once

#include "core/ListEntry.h"

namespace MRV2 {

class ListEntryImp final : public ElementBase<ListEntry> {
public:
  explicit ListEntryImp(Core* core) : ElementBase(core) {}

  int GetKind() override { return Kind::ListEntry; }

  ListEntry* GetNext() override { return mNext; }
  void SetNext(ListEntry* entry) override { mNext = entry; }
  ListEntry* GetPrevious() override { return mPrevious; }
  void SetPrevious(ListEntry* entry) override { mPrevious = entry; }
  void* GetElement() override { return mContent; }
  int SetElement(void* content, int mode) override;

private:
  ListEntry* mNext = nullptr;
  ListEntry* mPrevious = nullptr;
  // Null marks the entry empty, so null itself can't be stored as content.
  void* mContent = nullptr;
};

}  // namespace MRV2
