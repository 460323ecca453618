#pragma once

#include "core/DynamicSizeElementIterator.h"
#include "core/EntryMode.h"

namespace MRV2 {

class ListEntry;

class DynamicSizeElementIteratorImp final : public ElementBase<DynamicSizeElementIterator>, public Iterator {
public:
  explicit DynamicSizeElementIteratorImp(Core* core) : ElementBase(core) {}

  /// Detaches the list, then deletes the iterator.
  int Destroy() override;
  int GetKind() override { return Kind::DynamicSizeElementIterator; }
  void* GetInterface(int id) override;

  List* GetList() override { return mList; }
  int SetList(List* list) override;
  int IsModified() override { return mModified; }
  void SetModified(int modified) override { mModified = modified; }
  int SetEntryMode(int mode) override {
    mEntryMode = mode;
    return 0;
  }
  int GetEntryMode() override { return mEntryMode; }

  int First() override;
  int Next() override;
  bool IsEnd() override;
  int Last() override;
  int Previous() override;
  bool IsBeforeFirst() override { return mPosition == 0 && mOffEnds; }
  void* GetCurrent() override { return mCurrentElement; }
  int Append(void* content) override;
  int Insert(void* content) override;
  int RemoveCurrent() override;
  int RemoveAll() override;
  /// The list's own count, so it stays right when another iterator edited
  /// the list.
  int GetCount() override;
  int GetPosition() override { return mPosition; }
  int Seek(int n) override;
  int GetArray(void***, int*) override { return 1; }
  int Resize(void**, int) override { return 1; }
  Element* GetElement() override { return this; }

private:
  /// Reads the current entry's content into the cached current element.
  void ReadCurrent();
  /// A new entry holding content by the entry mode, with one reference that
  /// the caller hands to the list; null when it cannot be made.
  ListEntry* MakeEntry(void* content);

  List* mList = nullptr;
  ListEntry* mCurrentEntry = nullptr;
  void* mCurrentElement = nullptr;
  int mPosition = 0;
  bool mOffEnds = true;
  int mModified = 0;
  int mEntryMode = EntryMode::Counted;
};

}  // namespace MRV2
