/*
 * Walks the block of a StaticElementArray through the Iterator interface. The cursor keeps an
 * element index, and a separate flag says that it stands off an end, so stepping back lands on the
 * element it left. SetArray swaps the array and restarts the walk; Resize goes through the array
 * and marks the cursor modified.
 */
#pragma once

#include "core/EntryMode.h"
#include "core/StaticElementArrayImp.h"
#include "core/StaticSizeElementIterator.h"

namespace MRV2 {

class StaticSizeElementIteratorImp final : public ElementBase<StaticSizeElementIterator>, public Iterator {
public:
  explicit StaticSizeElementIteratorImp(Core* core) : ElementBase(core) {}

  /// Detaches the array, then deletes the iterator.
  int Destroy() override;
  int GetKind() override { return Kind::StaticSizeElementIterator; }
  void* GetInterface(int id) override;

  StaticElementArray* GetArray() override { return mArray; }
  int SetArray(StaticElementArray* array) override;
  int SetEntryMode(int mode) override {
    mEntryMode = mode;
    return 0;
  }
  int GetEntryMode() override { return mEntryMode; }
  int IsModified() override { return mModified; }
  void SetModified(int modified) override { mModified = modified; }
  int IsReadOnly() override { return mReadOnly; }
  void SetReadOnly(int readOnly) override { mReadOnly = readOnly; }

  int First() override;
  int Next() override;
  bool IsEnd() override;
  int Last() override;
  int Previous() override;
  // With three elements, position 0 off the ends is before the first and position 2 is after the
  // last. With one element both are position 0, so this and IsEnd are true together.
  bool IsBeforeFirst() override { return mPosition == 0 && mOffEnds; }
  void* GetCurrent() override;
  int Append(void*) override { return 1; }
  int Insert(void*) override { return 1; }
  int RemoveCurrent() override { return 1; }
  int RemoveAll() override;
  int GetCount() override { return static_cast<int>(Count()); }
  int GetPosition() override { return mPosition; }
  int Seek(int n) override;
  int GetArray(void*** data, int* count) override;
  int Resize(void** data, int count) override;
  Element* GetElement() override { return this; }

private:
  // The array's block and count are read at each step, so the cursor never
  // indexes a block the array has since replaced.
  unsigned Count() const { return mArray ? Imp(mArray)->Count() : 0; }
  Element** Block() const { return mArray ? Imp(mArray)->Block() : nullptr; }

  // Counted reference; SetArray exchanges it and Destroy drops it.
  StaticElementArray* mArray = nullptr;
  int mPosition = 0;
  // Starts true because there is no array yet, hence no current element.
  bool mOffEnds = true;
  int mModified = 0;
  int mReadOnly = 0;
  int mEntryMode = EntryMode::Counted;
};

}  // namespace MRV2
