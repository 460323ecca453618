/*
 * Holds a collection as a list, an array or both, and builds the form an iterator needs when it is
 * asked for. Edits flow back in ReleaseIterator: a changed list drops the array, while a changed
 * array marks the list stale, so the form left valid is the source for the next conversion. Two
 * shared iterators serve ordinary walks, and their reference counts tell whether they are lent. A
 * global generation number tells holders of peeked raw arrays that their pointers may be out of
 * date. Records are written from a read walk and read back as plain values through a write
 * iterator.
 */
#include "core/ElementContainerImp.h"

#include <atomic>
#include <cstdlib>
#include <typeinfo>

#include "core/ByteOrder.h"
#include "core/Core.h"
#include "core/DynamicSizeElementIterator.h"
#include "core/List.h"
#include "core/ListEntry.h"
#include "core/StaticElementArray.h"
#include "core/StaticElementArrayImp.h"
#include "core/StaticSizeElementIterator.h"
#include "core/Stream.h"

namespace MRV2 {

namespace {

// Values are read and written through a small buffer in runs of this many.
constexpr int kValuesPerRun = 512;

// The result is still unreferenced: the caller must AddRef it, hand it to an owner or Release it.
template <class T>
T* MakeAs(Core* core) {
  return core ? static_cast<T*>(core->Create(T::kKind, 0)) : nullptr;
}

// One number serves all containers, so a change in it says that some peeked array may have
// changed, not which one.
std::atomic<uint64_t> gArrayGeneration{1};

}  // namespace

uint64_t ContainerArrayGeneration() { return gArrayGeneration.load(std::memory_order_relaxed); }

void ArrayFormChanged() { gArrayGeneration.fetch_add(1, std::memory_order_relaxed); }

// The reference taken on each shared iterator is the container's own and is what the at-home tests
// count from. On failure Core::Create destroys the object, and Destroy copes with the slots still
// null.
int ElementContainerImp::Init() {
  mSharedListIterator = MakeAs<DynamicSizeElementIterator>(mCore);
  if (!mSharedListIterator) return 1;
  mSharedListIterator->AddRef();
  mSharedArrayIterator = MakeAs<StaticSizeElementIterator>(mCore);
  if (!mSharedArrayIterator) return 1;
  mSharedArrayIterator->AddRef();
  return 0;
}

int ElementContainerImp::Destroy() {
  if (mPeeked) ArrayFormChanged();
  ReleaseAndClear(mSharedListIterator);
  ReleaseAndClear(mSharedArrayIterator);
  // The array goes before the list because in a positive entry mode it points into copies held by
  // the list's entries.
  ReleaseAndClear(mArray);
  ReleaseAndClear(mList);
  return ElementBase::Destroy();
}

void* ElementContainerImp::GetInterface(int id) {
  if (id == InterfaceId::Crunch) return static_cast<Crunch*>(this);
  if (id == InterfaceId::IO) return static_cast<IO*>(this);
  return nullptr;
}

// A count of 1 is the container's own reference. Lending adds one, so 2 means a walk is using the
// iterator.
bool ElementContainerImp::SharedArrayIteratorAtHome() {
  return mSharedArrayIterator && mSharedArrayIterator->GetRefCount() == 1;
}

bool ElementContainerImp::SharedListIteratorAtHome() {
  return mSharedListIterator && mSharedListIterator->GetRefCount() == 1;
}

Iterator* ElementContainerImp::GetIterator(int type, ElementFilter* filter) {
  if (type == IteratorType::Read && filter) return GetFilteredIterator(filter);
  // The caller's reference to a filter passes with the call in every case.
  if (filter) filter->Release();
  switch (type) {
    case IteratorType::Read:
      return GetReadIterator();
    case IteratorType::Edit:
      return GetListIterator();
    case IteratorType::Replace:
      return GetWriteIterator();
    case IteratorType::Empty:
      Clear();
      return nullptr;
    default:
      return nullptr;
  }
}

// Returns a private iterator with one reference for the borrower. ReleaseIterator drops that
// reference, which destroys the iterator.
StaticSizeElementIterator* ElementContainerImp::MakeArrayIterator(StaticElementArray* array, int readOnly) {
  auto* iterator = MakeAs<StaticSizeElementIterator>(mCore);
  if (!iterator) return nullptr;
  iterator->AddRef();
  iterator->SetEntryMode(mEntryMode);
  iterator->SetReadOnly(readOnly);
  iterator->SetArray(array);
  return iterator;
}

// An existing array is current, because list edits drop it when their iterator is given back. An
// empty container gets an array without a block. On failure the Ref discards the half-made array
// and mArray stays null.
bool ElementContainerImp::EnsureArrayForm() {
  if (mArray) return true;
  Ref<StaticElementArray> array(MakeAs<StaticElementArray>(mCore));
  if (!array) return false;
  // The mode is set before the content, since it decides how the content is counted when stored.
  array->SetWeak(mEntryMode);
  if (mList) {
    int count = mList->GetCount();
    if (count > 0) {
      void** block = AllocatePointerBlock(static_cast<unsigned>(count));
      if (!block) return false;
      int filled = 0;
      for (ListEntry* entry = mList->GetHead(); entry && filled < count; entry = entry->GetNext())
        block[filled++] = entry->GetElement();
      // The array takes over the block, so nothing here frees it afterwards.
      array->SetArray(reinterpret_cast<Element**>(block), static_cast<unsigned>(count));
    }
  }
  mArray = array.Detach();
  return true;
}

bool ElementContainerImp::EnsureListForm() {
  if (mList && !mListStale) return true;
  // Without an array there is nothing newer to rebuild from, so the list stands as it is.
  if (mList && !mArray) {
    mListStale = false;
    return true;
  }
  // The new list is finished before the old one is touched, so a failure halfway leaves both forms
  // as they were.
  Ref<List> list(MakeAs<List>(mCore));
  if (!list) return false;
  list->SetEntryMode(mEntryMode);
  if (mArray) {
    Element** block = nullptr;
    unsigned count = 0;
    mArray->GetArray(&block, &count);
    for (unsigned i = 0; i < count; ++i) {
      auto* entry = MakeAs<ListEntry>(mCore);
      if (!entry) return false;  // the partial list clears its entries
      if (entry->SetElement(block[i], mEntryMode) != 0) {
        entry->Release();
        return false;
      }
      list->Append(entry);
    }
  }
  if (mList) {
    // An idle shared iterator may still hold the old list and a cursor into it. A lent one is left
    // alone and keeps that list through its own reference.
    if (SharedListIteratorAtHome()) mSharedListIterator->SetList(nullptr);
    ReleaseAndClear(mList);
  }
  mList = list.Detach();
  mListStale = false;
  return true;
}

// Called after a list edit. The array is not rebuilt here but at the next array walk, so a series
// of edits pays for one conversion.
void ElementContainerImp::DropArrayForm() {
  mListStale = false;  // the list form holds the latest content
  if (!mArray) return;
  if (mPeeked) ArrayFormChanged();
  if (SharedArrayIteratorAtHome())
    mSharedArrayIterator->SetArray(nullptr);
  else
    mArrayStale = true;  // the lent iterator keeps the old array alive
  ReleaseAndClear(mArray);
}

// The first walk borrows the shared iterator, raising its count to 2. A walk nested inside it
// finds the count above 1 and gets a fresh iterator.
Iterator* ElementContainerImp::GetReadIterator() {
  if (!EnsureArrayForm()) return nullptr;
  if (SharedArrayIteratorAtHome()) {
    mSharedArrayIterator->AddRef();
    // The array is set again on each loan, as the form may have been rebuilt since the last one.
    // That also settles a pending mArrayStale.
    mSharedArrayIterator->SetArray(mArray);
    mSharedArrayIterator->SetReadOnly(1);
    mArrayStale = false;
    return InterfaceOf<Iterator>(mSharedArrayIterator);
  }
  return InterfaceOf<Iterator>(MakeArrayIterator(mArray, 1));
}

bool ElementContainerImp::PeekArray(void*** data, int* count) {
  *data = nullptr;
  *count = 0;
  if (!EnsureArrayForm()) return false;
  // From here on, changes to the array form bump the generation. The caller gets bare pointers
  // without a reference and has to compare generations before using them again.
  mPeeked = true;
  Element** block = nullptr;
  unsigned size = 0;
  mArray->GetArray(&block, &size);
  *data = reinterpret_cast<void**>(block);
  *count = block ? static_cast<int>(size) : 0;
  return true;
}

// Builds no form, so asking allocates nothing. A stale list is never counted, because it is marked
// stale only while an array exists.
int ElementContainerImp::Count() {
  // The array form, when there is one, is what a read iterator walks; the
  // list form it would be made from holds as many entries.
  if (mArray) return static_cast<int>(Imp(mArray)->Count());
  return mList ? mList->GetCount() : 0;
}

ElementContainerImp* ElementContainerImpOf(ElementContainer* container) {
  // An exact type test: the class is final, and per-frame walks ask for
  // every node's containers.
  return container && typeid(*container) == typeid(ElementContainerImp) ? static_cast<ElementContainerImp*>(container)
                                                                         : nullptr;
}

Iterator* ElementContainerImp::GetFilteredIterator(ElementFilter* filter) {
  // Adopt takes over the caller's reference without adding one, so each return below releases the
  // filter.
  Ref<ElementFilter> hold = Ref<ElementFilter>::Adopt(filter);
  if (!EnsureListForm()) return nullptr;
  Ref<StaticElementArray> array(MakeAs<StaticElementArray>(mCore));
  if (!array) return nullptr;
  array->SetWeak(mEntryMode);
  int count = mList->GetCount();
  // One pass over the list: the block is sized for every entry and holds
  // the accepted ones. When it cannot be allocated the walk is empty.
  void** block = count > 0 ? AllocatePointerBlock(static_cast<unsigned>(count)) : nullptr;
  if (block) {
    int accepted = 0;
    int seen = 0;
    for (ListEntry* entry = mList->GetHead(); entry && seen < count; entry = entry->GetNext(), ++seen) {
      void* content = entry->GetElement();
      // Zero from Accept means accepted. With 5 entries of which 2 pass, the block has room for 5
      // and the array is told 2.
      if (filter->Accept(static_cast<Element*>(content)) == 0) block[accepted++] = content;
    }
    if (accepted == 0) {
      std::free(block);
      block = nullptr;
    }
    array->SetArray(reinterpret_cast<Element**>(block), static_cast<unsigned>(accepted));
  }
  // Once the local Ref lets go, the array lives on through the iterator alone. It is not mArray,
  // so giving this iterator back marks neither form as changed.
  return InterfaceOf<Iterator>(MakeArrayIterator(array.get(), 0));
}

Iterator* ElementContainerImp::GetListIterator() {
  if (!EnsureListForm()) return nullptr;
  if (!SharedListIteratorAtHome()) {
    auto* iterator = MakeAs<DynamicSizeElementIterator>(mCore);
    if (!iterator) return nullptr;
    iterator->AddRef();
    iterator->SetEntryMode(mEntryMode);
    iterator->SetList(mList);
    return InterfaceOf<Iterator>(iterator);
  }
  // SetList is skipped when the list is already attached. The cursor may be anywhere after the
  // last walk, hence the First below.
  if (mSharedListIterator->GetList() != mList) mSharedListIterator->SetList(mList);
  mSharedListIterator->AddRef();
  Iterator* iterator = InterfaceOf<Iterator>(mSharedListIterator);
  iterator->First();
  return iterator;
}

Iterator* ElementContainerImp::GetWriteIterator() {
  // A lent shared iterator walks the very block a writer could replace, so writing is refused
  // until it is back.
  if (!SharedArrayIteratorAtHome()) return nullptr;
  // In a positive mode the array points into the list entries' private
  // copies; replacing it under an existing list would leave it pointing into
  // copies the rebuilt list frees.
  if (mEntryMode > 0 && mList) return nullptr;
  if (!EnsureArrayForm()) return nullptr;
  Iterator* iterator = InterfaceOf<Iterator>(MakeArrayIterator(mArray, 0));
  // This bump covers the loan. ReleaseIterator bumps again, since a peek taken in between could
  // have seen the block before the last write.
  if (iterator && mPeeked) ArrayFormChanged();  // its holder may write the block
  return iterator;
}

void ElementContainerImp::Clear() {
  if (mPeeked) ArrayFormChanged();
  // Both shared iterators are detached even while lent, so a walk through them loses its content.
  // Read checks the array iterator before it calls this.
  if (mSharedListIterator) mSharedListIterator->SetList(nullptr);
  if (mSharedArrayIterator) mSharedArrayIterator->SetArray(nullptr);
  ReleaseAndClear(mArray);
  ReleaseAndClear(mList);
  mArrayStale = false;
  mListStale = false;
}

int ElementContainerImp::ReleaseIterator(Iterator** iterator) {
  if (!iterator || !*iterator) return 0;
  Element* element = (*iterator)->GetElement();
  *iterator = nullptr;
  if (!element) return 0;
  switch (element->GetKind()) {
    case Kind::DynamicSizeElementIterator: {
      auto* listIterator = static_cast<DynamicSizeElementIterator*>(element);
      if (listIterator->IsModified()) {
        // The shared iterator is reused, and a flag left set would make the next borrower's plain
        // walk drop the array.
        listIterator->SetModified(0);
        // Changes to a list this container has since let go of change nothing.
        if (mList && listIterator->GetList() == mList) DropArrayForm();
      }
      element->Release();
      break;
    }
    case Kind::StaticSizeElementIterator: {
      auto* arrayIterator = static_cast<StaticSizeElementIterator*>(element);
      if (!arrayIterator->IsReadOnly()) {
        bool changed = arrayIterator->IsModified() != 0;
        arrayIterator->SetModified(0);
        if (mPeeked && mArray && arrayIterator->GetArray() == mArray) ArrayFormChanged();
        // Must come before the iterator is detached, because GetArray is what ties the change to
        // the current array. Without a list there is nothing to mark: the next list walk builds
        // one.
        if (changed && mList && mArray && arrayIterator->GetArray() == mArray) mListStale = true;
        arrayIterator->SetArray(nullptr);
        if (SharedListIteratorAtHome()) mSharedListIterator->SetList(nullptr);
      }
      element->Release();
      // Tested after the Release above, since only then can the count be back to 1. This is where
      // an array dropped during the walk is finally let go.
      if (mArrayStale && SharedArrayIteratorAtHome()) {
        mArrayStale = false;
        mSharedArrayIterator->SetArray(nullptr);
      }
      break;
    }
    default:
      break;
  }
  return 0;
}

int ElementContainerImp::SetEntryMode(int mode) {
  mEntryMode = mode;
  if (mSharedListIterator) mSharedListIterator->SetEntryMode(mode);
  if (mSharedArrayIterator) mSharedArrayIterator->SetEntryMode(mode);
  if (mList) mList->SetEntryMode(mode);
  // An empty array form follows the mode; one with content keeps the
  // counting its content was stored with.
  if (mArray) {
    Element** block = nullptr;
    unsigned count = 0;
    mArray->GetArray(&block, &count);
    if (count == 0) mArray->SetWeak(mode);
  }
  return 0;
}

// In counted mode a null element, or one without Crunch, gives -1. So does an element not
// registered for saving, which means save indices must be assigned before records are written or
// compared.
int ElementContainerImp::RecordValue(void* content) const {
  if (mEntryMode != EntryMode::Counted) return PlainValue(content);
  Crunch* crunch = InterfaceOf<Crunch>(static_cast<Element*>(content));
  return crunch ? crunch->GetSaveIndex() : -1;
}

// The order of the two matters: [7, 9, 12] compared with [7, 9] gives 0, while [7, 9] compared
// with [7, 9, 12] gives -1. Elements are matched by record value, not by pointer.
int ElementContainerImp::Compare(Element* other) {
  auto* that = KindCastAs<ElementContainer>(other);
  if (!that) return -1;
  auto* thatImp = static_cast<ElementContainerImp*>(that);
  ScopedIterator mine(this, IteratorType::Read);
  ScopedIterator theirs(that, IteratorType::Read);
  if (!mine || !theirs) return 0;
  void** myData = nullptr;
  void** theirData = nullptr;
  int myCount = 0;
  int theirCount = 0;
  mine->GetArray(&myData, &myCount);
  theirs->GetArray(&theirData, &theirCount);
  if (myCount == 0 || theirCount == 0 || !myData || !theirData) return 0;
  if (myCount < theirCount) return -1;
  // Only other's positions are compared: a container that starts with all
  // of other's elements counts as equal to it.
  for (int i = 0; i < theirCount; ++i)
    if (RecordValue(myData[i]) != thatImp->RecordValue(theirData[i])) return -1;
  return 0;
}

int ElementContainerImp::Write(Stream* stream, SceneGraph*) {
  if (!stream) return 1;
  ScopedIterator iterator(this, IteratorType::Read);
  if (!iterator) return 1;
  void** data = nullptr;
  int count = 0;
  iterator->GetArray(&data, &count);
  if (!data) count = 0;

  const bool narrow = mArgument != 0;
  const int width = narrow ? 2 : 4;
  unsigned char header[4];
  StoreU32(header, static_cast<uint32_t>(count));
  stream->Write(header, 4);

  bool outOfRange = false;
  unsigned char run[kValuesPerRun * 4];
  // A count of 1000 goes out as runs of 512 and 488 values, or 1024 and 976 bytes when narrow.
  for (int start = 0; start < count; start += kValuesPerRun) {
    int end = start + kValuesPerRun < count ? start + kValuesPerRun : count;
    unsigned char* out = run;
    for (int i = start; i < end; ++i) {
      int value = RecordValue(data[i]);
      // 0xFFFF is kept for -1, so 65534 is the highest narrow value. A value outside the range
      // does not stop the loop: the record keeps its full length and the result reports the
      // failure.
      if (narrow && (value < -1 || value > 0xFFFE)) outOfRange = true;
      StoreUnsigned(out, static_cast<uint32_t>(value), width);
      out += width;
    }
    stream->Write(run, static_cast<int>(out - run));
  }
  // Stream errors are collected once for all writes and take precedence over a range failure.
  int error = stream->GetError();
  if (error) return error;
  return outOfRange ? 1 : 0;
}

// The whole record is read into a separate block before the container is touched, so a short or
// oversized record leaves the old content in place.
int ElementContainerImp::Read(Stream* stream, SceneGraph*) {
  if (!stream) return 1;
  unsigned char header[4];
  if (stream->Read(header, 4) != 4) return 1;
  uint32_t count = LoadU32(header);

  const bool narrow = mArgument != 0;
  const int width = narrow ? 2 : 4;
  void** block = nullptr;
  if (count > 0) {
    // The count comes from the stream and sizes an allocation, so it is first held against the
    // bytes left. When those are unknown, a fixed limit applies instead.
    if (!StreamHasRoomFor(stream, count, width)) return 1;
    if (StreamBytesLeft(stream) < 0 && count > kMaxUnsizedRecordCount) return 1;
    block = AllocatePointerBlock(count);
    if (!block) return 1;
    unsigned char run[kValuesPerRun * 4];
    for (uint32_t start = 0; start < count; start += kValuesPerRun) {
      uint32_t values = count - start < kValuesPerRun ? count - start : kValuesPerRun;
      int bytes = static_cast<int>(values) * width;
      if (stream->Read(run, bytes) != bytes) {
        std::free(block);
        return 1;
      }
      for (uint32_t i = 0; i < values; ++i) {
        const unsigned char* in = run + i * width;
        int value;
        if (narrow) {
          // Reverses the narrow form: 0xFFFF becomes -1, while 0xFFFE stays 65534 rather than
          // turning negative.
          unsigned bits = LoadU16(in);
          value = bits == 0xFFFF ? -1 : static_cast<int>(bits);
        } else {
          value = static_cast<int>(LoadU32(in));
        }
        block[start + i] = PlainContent(value);
      }
    }
  }

  // A walk in progress keeps the content; nothing has changed yet.
  if (!SharedArrayIteratorAtHome()) {
    std::free(block);
    return 1;
  }
  // Clearing comes first so that the old content is let go under the mode it was stored with, and
  // the new mode meets an empty container.
  Clear();
  SetEntryMode(EntryMode::PlainIndex);
  if (count == 0) return 0;
  Iterator* iterator = GetWriteIterator();
  if (!iterator) {
    std::free(block);
    return 1;
  }
  // On success the array owns the block. On failure it is still ours to free, and the container
  // stays empty.
  int result = iterator->Resize(block, static_cast<int>(count));
  if (result != 0) std::free(block);
  ReleaseIterator(&iterator);
  return result != 0 ? 1 : 0;
}

}  // namespace MRV2
