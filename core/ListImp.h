#pragma once

#include "core/List.h"

namespace MRV2 {

class ListImp final : public ElementBase<List> {
public:
  explicit ListImp(Core* core) : ElementBase(core) {}

  /// Clears every entry's content with the list's entry mode and removes
  /// it, then deletes the list.
  int Destroy() override;
  int GetKind() override { return Kind::List; }

  ListEntry* GetHead() override { return mHead; }
  ListEntry* GetTail() override { return mTail; }
  int GetCount() override { return mCount; }
  int Append(ListEntry* entry) override;
  int Remove(ListEntry** entry) override;
  int InsertBefore(ListEntry* position, ListEntry* entry) override;
  int SetEntryMode(int mode) override {
    mEntryMode = mode;
    return 0;
  }
  int GetEntryMode() override { return mEntryMode; }

private:
  ListEntry* mHead = nullptr;
  ListEntry* mTail = nullptr;
  int mCount = 0;
  int mEntryMode = EntryMode::Counted;
};

}  // namespace MRV2
