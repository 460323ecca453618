/*
 * Holds the elements of an array in one of two forms, a packed malloc buffer or a linked list of
 * entries, with one cursor that works over both. SetEditing switches form: the list is filled from
 * mData on the way in and packed by GetData on the way out. While editing, the list is the
 * authority and mData a cache of it, so Append, Insert and RemoveCurrent, which need the edit
 * form, drop the buffer and GetData rebuilds it on demand. The cursor is mIndex with mCurrent and
 * mEnd, plus mEntry in the edit form.
 */
#include "scene/ArrayStore.h"

#include <cstdlib>
#include <cstring>

#include "core/Core.h"
#include "core/List.h"
#include "core/ListEntry.h"
#include "core/Stream.h"

namespace MRV2 {

// The list is not released here; its reference ends in ReleaseStore, which has to run before
// destruction.
ArrayStore::~ArrayStore() {
  std::free(mData);
  std::free(mKept);
}

uint32_t ArrayStore::Count() const {
  if (mEditing) return mList ? static_cast<uint32_t>(mList->GetCount()) : 0;
  return mCount;
}

bool ArrayStore::EnsureList() {
  if (mList) return true;
  mList = static_cast<List*>(mStoreCore->Create(Kind::List, 0));
  if (!mList) return false;
  mList->AddRef();
  mList->SetEntryMode(mValueSize);
  return true;
}

ListEntry* ArrayStore::NewEntry(const void* value) {
  if (!value) return nullptr;
  auto* entry = static_cast<ListEntry*>(mStoreCore->Create(Kind::ListEntry, 0));
  if (!entry) return nullptr;
  if (entry->SetElement(const_cast<void*>(value), mValueSize) != 0) {
    entry->Release();
    return nullptr;
  }
  return entry;
}

void ArrayStore::DropPacked() {
  std::free(mData);
  mData = nullptr;
  mCapacity = 0;
}

void ArrayStore::RemoveAllEntries() {
  mEntry = nullptr;
  if (!mList) return;
  while (ListEntry* entry = mList->GetHead()) {
    entry->SetElement(nullptr, mValueSize);
    mList->Remove(&entry);
  }
}

int ArrayStore::FillList(const unsigned char* data, uint32_t count) {
  if (count > 0 && !data) return 1;
  if (!EnsureList()) return 1;
  for (uint32_t i = 0; i < count; ++i) {
    ListEntry* entry = NewEntry(data + static_cast<size_t>(i) * mValueSize);
    if (!entry) return 1;
    mList->Append(entry);
  }
  return 0;
}

void ArrayStore::ReleaseStore() {
  Clear();
  if (mList) {
    mList->Release();
    mList = nullptr;
  }
}

void ArrayStore::InstallPacked(unsigned char* buffer, uint32_t count, int format) {
  // SetData passes the buffer that is already mData when it falls back to the packed form, and
  // freeing it then would destroy the elements being installed.
  if (mData != buffer) std::free(mData);
  mData = buffer;
  RemoveAllEntries();
  mEditing = false;
  mCount = buffer ? count : 0;
  mCapacity = mCount;
  mFormat = format;
  First();
}

void ArrayStore::KeepPackedForm() {
  DropKeptForm();
  if (mEditing || mFormat == 0 || !mData) return;
  // Ownership moves to mKept. mData must be null afterwards, or the next InstallPacked would free
  // the kept buffer.
  mKept = mData;
  mKeptFormat = mFormat;
  mKeptCount = mCount;
  mData = nullptr;
  mCapacity = 0;
}

const unsigned char* ArrayStore::KeptForm(int format, uint32_t count) const {
  return mKept && mKeptFormat == format && mKeptCount == count ? mKept : nullptr;
}

void ArrayStore::InstallKeptForm() {
  unsigned char* kept = mKept;
  mKept = nullptr;
  if (kept) InstallPacked(kept, mKeptCount, mKeptFormat);
}

void ArrayStore::DropKeptForm() {
  std::free(mKept);
  mKept = nullptr;
  mKeptCount = 0;
}

const unsigned char* ArrayStore::FormatZeroData() {
  if (mFormat != 0 && FormatIsStorage()) return nullptr;
  return static_cast<const unsigned char*>(GetData());
}

void ArrayStore::BeforeGrowing() {
  // The cached buffer no longer matches once an entry is added. Callers run this before linking
  // the entry, so a Count() of 0 here means that the first element is arriving.
  DropPacked();
  if (FormatIsStorage() && mFormat != 0 && Count() == 0) mFormat = 0;
}

// ---- Forms --------------------------------------------------------------------

int ArrayStore::SetEditing(int flag) {
  const bool wanted = flag != 0;
  if (wanted == mEditing) return 1;
  // The list holds format-0 values only.
  if (wanted && Count() > 0 && mFormat != 0 && FormatIsStorage() && WidenForEditing() != 0) return 1;
  const uint32_t count = Count();
  if (!EnsureList()) return 1;
  if (!wanted) {
    // GetData packs the list while mEditing is still true; emptying the list first would leave
    // nothing to pack. If packing fails, the edit form stays as it was.
    void* data = count > 0 ? GetData() : nullptr;
    if (count > 0 && !data) return 1;
    RemoveAllEntries();
    mEditing = false;
    if (count == 0) {
      Clear();
      return 0;
    }
    mCount = count;
    mCapacity = count;
    First();
    return 0;
  }
  mEditing = true;
  if (count == 0) {
    Clear();
    return 0;
  }
  if (FillList(mData, count) != 0) {
    RemoveAllEntries();
    mEditing = false;
    First();
    return 1;
  }
  // The packed buffer stays as the cache of the list it was read into.
  mCapacity = count;
  First();
  return 0;
}

// ---- Cursor -------------------------------------------------------------------

unsigned char* ArrayStore::ElementAt(uint32_t index) {
  const uint32_t count = Count();
  if (!mEditing) return index < count && mData ? mData + static_cast<size_t>(index) * StoredElementSize() : nullptr;
  if (index >= count) {
    mEntry = nullptr;
    return nullptr;
  }
  ListEntry* entry = nullptr;
  // The tail is reached directly; other indices cost a walk from the head.
  if (index == count - 1) {
    entry = mList->GetTail();
  } else {
    entry = mList->GetHead();
    for (uint32_t i = 0; i < index && entry; ++i) entry = entry->GetNext();
  }
  mEntry = entry;
  return entry ? static_cast<unsigned char*>(entry->GetElement()) : nullptr;
}

void ArrayStore::StandOn(uint32_t index) {
  mIndex = index;
  mEnd = 0;
  mCurrent = ElementAt(index);
  if (!mCurrent) mEnd = 1;
}

int ArrayStore::First() {
  mIndex = 0;
  const uint32_t count = Count();
  mEnd = count == 0 ? 1 : 0;
  if (mEditing) {
    mEntry = mList ? mList->GetHead() : nullptr;
    mCurrent = mEntry ? static_cast<unsigned char*>(mEntry->GetElement()) : nullptr;
  } else {
    mCurrent = count > 0 ? mData : nullptr;
  }
  if (!mCurrent) mEnd = 1;
  return 0;
}

int ArrayStore::Last() {
  const uint32_t count = Count();
  mIndex = count > 0 ? count - 1 : 0;
  mEnd = count == 0 ? 1 : 0;
  if (mEditing) {
    mEntry = mList ? mList->GetTail() : nullptr;
    mCurrent = mEntry ? static_cast<unsigned char*>(mEntry->GetElement()) : nullptr;
  } else {
    mCurrent = ElementAt(mIndex);
  }
  if (!mCurrent) mEnd = 1;
  return 0;
}

// At the last element the index does not move and only mEnd is set. With three elements, Next from
// index 2 leaves index 2 with mEnd 1, and Previous then stands on index 2 again.
int ArrayStore::Next() {
  const uint32_t count = Count();
  if (count > 0 && mIndex < count - 1) {
    if (mEnd) {
      // From before the first element: the element at the index, no move.
      StandOn(mIndex);
      return 0;
    }
    if (mEditing && mEntry && mEntry->GetNext()) {
      mEntry = mEntry->GetNext();
      ++mIndex;
      mCurrent = static_cast<unsigned char*>(mEntry->GetElement());
      mEnd = 0;
    } else {
      StandOn(mIndex + 1);
    }
    return 0;
  }
  mEnd = 1;
  mCurrent = nullptr;
  return 0;
}

int ArrayStore::Previous() {
  const uint32_t count = Count();
  if (mIndex > 0) {
    if (mEnd) {
      // From past the end: the element at the index (the last one after a
      // Seek beyond the count), no move.
      StandOn(mIndex < count ? mIndex : count - 1);
      return 0;
    }
    if (mEditing && mEntry && mEntry->GetPrevious()) {
      mEntry = mEntry->GetPrevious();
      --mIndex;
      mCurrent = static_cast<unsigned char*>(mEntry->GetElement());
      mEnd = 0;
    } else {
      StandOn(mIndex - 1);
    }
    return 0;
  }
  mEnd = 1;
  mCurrent = nullptr;
  return 0;
}

// With three elements, index 2 and mEnd 1 give 3 >= 3, the end, while index 0 and mEnd 1 give 1 >=
// 3, which is false. The sum is 64-bit because SetIndex(-1) stores 0xFFFFFFFF, where a 32-bit sum
// could wrap to 0.
bool ArrayStore::IsEnd() { return static_cast<uint64_t>(mIndex) + static_cast<uint32_t>(mEnd) >= Count(); }

void* ArrayStore::Seek(int n) {
  const uint32_t count = Count();
  if (n >= 0 && static_cast<uint32_t>(n) < count) {
    StandOn(static_cast<uint32_t>(n));
    return mCurrent;
  }
  // Out of range, the edit form rests on the last index with the tail as mEntry, the packed form
  // on the count itself. With three elements, Seek(7) gives index 2 or 3, and Previous stands on 2
  // either way.
  if (mEditing) {
    Last();
  } else {
    mIndex = count;
  }
  mEnd = 1;
  mCurrent = nullptr;
  return nullptr;
}

int ArrayStore::SetIndex(int index) {
  // mCurrent and mEnd keep their values, so GetCurrent answers the former element until the cursor
  // is moved.
  mIndex = static_cast<uint32_t>(index);
  // Keeps the list entry in step with the index, so that the next step
  // starts from the element the index names.
  if (mEditing) {
    ElementAt(mIndex);
    if (!mEntry && mList) mEntry = mList->GetTail();
  }
  return 0;
}

// ---- Editing ------------------------------------------------------------------

int ArrayStore::Append(const void* value) {
  if (!mEditing || !EnsureList()) return 1;
  ListEntry* entry = NewEntry(value);
  if (!entry) return 1;
  // Done after NewEntry, so a value that cannot be copied leaves the cached buffer in place.
  BeforeGrowing();
  mList->Append(entry);
  Last();
  return 0;
}

int ArrayStore::Insert(const void* value) {
  if (!mEditing || !EnsureList()) return 1;
  ListEntry* entry = NewEntry(value);
  if (!entry) return 1;
  BeforeGrowing();
  const uint32_t count = Count();
  // The new element becomes the current one. With A, B, C and the cursor on B at index 1,
  // inserting X gives A, X, B, C, and index 1 now names X without a change to mIndex. In the last
  // case the entry goes to the end, whose index is the count read before linking.
  if (count > 0 && IsBeforeBegin()) {
    mList->InsertBefore(mList->GetHead(), entry);
    mIndex = 0;
  } else if (count > 0 && !mEnd && mEntry) {
    mList->InsertBefore(mEntry, entry);
  } else {
    mList->Append(entry);
    mIndex = count;
  }
  mEntry = entry;
  mCurrent = static_cast<unsigned char*>(entry->GetElement());
  mEnd = 0;
  return 0;
}

int ArrayStore::RemoveCurrent() {
  if (!mEditing || !mCurrent || !mEntry || mEnd) return 1;
  ListEntry* entry = mEntry;
  ListEntry* next = entry->GetNext();
  DropPacked();
  entry->SetElement(nullptr, mValueSize);
  mList->Remove(&entry);
  // The successor moves into the removed index, so mIndex stays. Removing the last of A, B, C
  // instead leaves index 1 with mEnd 1, from which Previous stands on B.
  if (next) {
    mEntry = next;
    mCurrent = static_cast<unsigned char*>(next->GetElement());
    mEnd = 0;
    return 0;
  }
  const uint32_t count = Count();
  mEntry = count > 0 ? mList->GetTail() : nullptr;
  mIndex = count > 0 ? count - 1 : 0;
  mEnd = 1;
  mCurrent = nullptr;
  return 0;
}

// The form, mFormat and the list object itself are kept. mCapacity becomes 0, so SetCount refuses
// a positive count until there is new content.
int ArrayStore::Clear() {
  DropPacked();
  DropKeptForm();
  mCount = 0;
  RemoveAllEntries();
  mIndex = 0;
  mEnd = 1;
  mCurrent = nullptr;
  return 0;
}

// ---- Count and data -----------------------------------------------------------

int ArrayStore::GetCount() { return static_cast<int>(Count()); }

int ArrayStore::SetCount(int count) {
  if (mEditing || count < 0) return 1;
  // Lowering the count does not lower mCapacity: with 10 elements held, SetCount(4) can be
  // followed by SetCount(10), but 11 is refused.
  if (mCapacity != kUnknownCapacity && static_cast<uint32_t>(count) > mCapacity) return 1;
  mCount = static_cast<uint32_t>(count);
  if (mIndex >= mCount) {
    mCurrent = nullptr;
    mEnd = 1;
  }
  return 0;
}

// The store keeps ownership of the result. In the edit form the pointer lasts at most until
// Append, Insert, RemoveCurrent or Clear frees it.
void* ArrayStore::GetData() {
  if (!mEditing || mData) return mData;
  const uint32_t count = Count();
  if (count == 0) return nullptr;
  auto* packed = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(count) * mValueSize));
  if (!packed) return nullptr;
  unsigned char* out = packed;
  for (ListEntry* entry = mList->GetHead(); entry; entry = entry->GetNext()) {
    std::memcpy(out, entry->GetElement(), static_cast<size_t>(mValueSize));
    out += mValueSize;
  }
  mData = packed;
  mCapacity = count;
  return mData;
}

// Takes ownership of buffer, which must come from malloc because the store frees it. While editing
// it must hold Count() elements of mValueSize bytes, and handing back the pointer from GetData
// reads changes made there into the list.
int ArrayStore::SetData(void* buffer) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  if (bytes != mData) std::free(mData);
  mData = bytes;
  if (mEditing) {
    if (!bytes) {
      mCapacity = 0;
      return 0;
    }
    const uint32_t count = Count();
    RemoveAllEntries();
    if (FillList(bytes, count) != 0) {
      // Keep every element: the buffer becomes the packed content.
      InstallPacked(bytes, count, mFormat);
      return 1;
    }
    mCapacity = count;
    First();
    return 0;
  }
  if (!bytes) {
    mCount = 0;
    mCapacity = 0;
  } else {
    // mCount is left alone, so the caller sets the new length with SetCount, which accepts any
    // nonnegative count while the capacity is unknown.
    mCapacity = kUnknownCapacity;
  }
  First();
  return 0;
}

// ---- Records --------------------------------------------------------------------

bool ArrayStore::ReadU32(Stream* stream, uint32_t* value) {
  return stream && stream->Read(value, 4) == 4;
}

bool ArrayStore::ReadElements(Stream* stream, uint32_t count, int size, unsigned char** buffer) {
  *buffer = nullptr;
  if (count == 0) return true;
  if (!StreamHasRoomFor(stream, count, size)) return false;
  if (StreamBytesLeft(stream) < 0 && count > kMaxUnsizedRecordCount) return false;
  const uint64_t bytes = static_cast<uint64_t>(count) * static_cast<uint64_t>(size);
  // The length is handed to Read as an int, so larger products are refused. The product is formed
  // in 64 bits: 16777216 elements of 200 bytes make 3355443200, above the limit of 2147483647.
  if (bytes > 0x7FFFFFFFu) return false;
  auto* data = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(bytes)));
  if (!data) return false;
  if (stream->Read(data, static_cast<int>(bytes)) != static_cast<int>(bytes)) {
    std::free(data);
    return false;
  }
  *buffer = data;
  return true;
}

}  // namespace MRV2
