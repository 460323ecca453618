#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/CoreImp.h"
#include "core/Crunch.h"
#include "core/ElementContainer.h"
#include "core/ElementContainerImp.h"
#include "core/ElementTypeFilter.h"
#include "core/IO.h"
#include "core/Integer.h"
#include "core/List.h"
#include "core/ListEntry.h"
#include "core/StaticElementArray.h"
#include "core/String.h"
#include "tests/core/ContainerTestSupport.h"
#include "tests/support/TestEnvironment.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

std::vector<Ref<Integer>> MakeIntegers(Core* core, int count) {
  std::vector<Ref<Integer>> out;
  for (int i = 0; i < count; ++i) {
    out.push_back(Make<Integer>(core));
    out.back()->SetValue(i);
  }
  return out;
}

std::vector<int> RefCounts(const std::vector<Ref<Integer>>& elements) {
  std::vector<int> out;
  for (const auto& e : elements) out.push_back(e->GetRefCount());
  return out;
}

// Strings registered with the given save indices; -2 stands for a null
// element in the container.
struct IndexedElements {
  std::vector<Ref<String>> strings;
  std::vector<void*> contents;
  IndexedElements(Core* core, const std::vector<int>& indices) {
    for (int index : indices) {
      if (index == -2) {
        contents.push_back(nullptr);
        continue;
      }
      strings.push_back(Make<String>(core));
      InterfaceOf<Crunch>(strings.back().get())->SetSaveIndex(index);
      contents.push_back(static_cast<Element*>(strings.back().get()));
    }
  }
};

std::vector<int> PlainValues(const std::vector<void*>& contents) {
  std::vector<int> out;
  for (void* c : contents) out.push_back(PlainValue(c));
  return out;
}

}  // namespace

TEST(ListEntry, StoresAndClearsByMode) {
  ScopedCore core;
  LiveElements live;
  {
    auto value = Make<Integer>(core.get());
    auto entry = Make<ListEntry>(core.get());

    EXPECT_EQ(entry->SetElement(value.get(), EntryMode::Counted), 0);
    EXPECT_EQ(entry->GetElement(), value.get());
    EXPECT_EQ(value->GetRefCount(), 2);
    entry->SetElement(nullptr, EntryMode::Counted);
    EXPECT_EQ(entry->GetElement(), nullptr);
    EXPECT_EQ(value->GetRefCount(), 1);
    entry->SetElement(nullptr, EntryMode::Counted);  // already empty: nothing released
    EXPECT_EQ(value->GetRefCount(), 1);

    // Mode 12: a private copy of 12 bytes, freed when cleared (ASan checks).
    float xyz[3] = {1.0f, 2.0f, 3.0f};
    EXPECT_EQ(entry->SetElement(xyz, 12), 0);
    auto* copy = static_cast<float*>(entry->GetElement());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, xyz);
    xyz[0] = 9.0f;
    EXPECT_EQ(copy[0], 1.0f);
    EXPECT_EQ(copy[2], 3.0f);
    entry->SetElement(nullptr, 12);

    // A negative mode stores the pointer as is and clears nothing.
    entry->SetElement(value.get(), EntryMode::PlainIndex);
    EXPECT_EQ(value->GetRefCount(), 1);
    entry->SetElement(nullptr, EntryMode::PlainIndex);
    EXPECT_EQ(entry->GetElement(), nullptr);
    EXPECT_EQ(value->GetRefCount(), 1);
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(List, LinksEntriesAndKeepsHeadAndTail) {
  ScopedCore core;
  LiveElements live;
  {
    auto list = Make<List>(core.get());
    EXPECT_EQ(list->GetEntryMode(), EntryMode::Counted);
    list->SetEntryMode(-1);  // the entries below hold plain values
    auto order = [&] {
      std::vector<int> values;
      for (ListEntry* e = list->GetHead(); e; e = e->GetNext()) values.push_back(PlainValue(e->GetElement()));
      std::vector<int> backwards;
      for (ListEntry* e = list->GetTail(); e; e = e->GetPrevious()) backwards.insert(backwards.begin(), PlainValue(e->GetElement()));
      EXPECT_EQ(values, backwards);
      return values;
    };
    auto entry = [&](int value) {
      auto* e = static_cast<ListEntry*>(core->Create(Kind::ListEntry, 0));
      e->SetElement(PlainContent(value), -1);
      return e;
    };
    EXPECT_EQ(list->InsertBefore(nullptr, entry(2)), 0);  // empty list: becomes head and tail
    ListEntry* two = list->GetHead();
    EXPECT_EQ(list->GetTail(), two);
    EXPECT_EQ(list->Append(entry(3)), 0);
    EXPECT_EQ(list->InsertBefore(two, entry(1)), 0);  // before the head: new head
    EXPECT_EQ(order(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(list->GetCount(), 3);
    EXPECT_EQ(two->GetRefCount(), 1);  // the list's own reference

    ListEntry* doomed = two;
    EXPECT_EQ(list->Remove(&doomed), 0);
    EXPECT_EQ(doomed, nullptr);
    EXPECT_EQ(order(), (std::vector<int>{1, 3}));
    ListEntry* tail = list->GetTail();
    EXPECT_EQ(list->Remove(&tail), 0);
    ListEntry* head = list->GetHead();
    EXPECT_EQ(list->Remove(&head), 0);  // the only entry
    EXPECT_EQ(list->GetHead(), nullptr);
    EXPECT_EQ(list->GetTail(), nullptr);
    EXPECT_EQ(list->GetCount(), 0);

    // Refusals leave the list as it was.
    ListEntry* none = nullptr;
    EXPECT_EQ(list->Remove(&none), 1);
    EXPECT_EQ(list->Append(nullptr), 1);
    EXPECT_EQ(list->Append(entry(5)), 0);
    auto* stray = entry(6);
    EXPECT_EQ(list->InsertBefore(nullptr, stray), 1);  // null position on a list with entries
    stray->Release();
    EXPECT_EQ(order(), (std::vector<int>{5}));
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(List, DestroyClearsEntriesWithItsMode) {
  ScopedCore core;
  LiveElements live;
  auto values = MakeIntegers(core.get(), 3);
  {
    auto list = Make<List>(core.get());
    for (auto& v : values) {
      auto* e = static_cast<ListEntry*>(core->Create(Kind::ListEntry, 0));
      e->SetElement(v.get(), EntryMode::Counted);
      list->Append(e);
    }
    EXPECT_EQ(RefCounts(values), (std::vector<int>{2, 2, 2}));
  }
  EXPECT_EQ(RefCounts(values), (std::vector<int>{1, 1, 1}));
  values.clear();
  EXPECT_EQ(live.Delta(), 0);
}

TEST(StaticElementArray, TakesNewReferencesBeforeReleasingOld) {
  ScopedCore core;
  LiveElements live;
  {
    auto array = Make<StaticElementArray>(core.get());
    // The array's references are the only ones: an element in both blocks
    // must survive the swap.
    auto* kept = core->Create(Kind::Integer, 0);
    auto* dropped = core->Create(Kind::Integer, 0);
    auto** first = reinterpret_cast<Element**>(AllocatePointerBlock(2));
    first[0] = kept;
    first[1] = dropped;
    EXPECT_EQ(array->SetArray(first, 2), 0);
    EXPECT_EQ(kept->GetRefCount(), 1);
    long before = LiveElementCount();
    auto** second = reinterpret_cast<Element**>(AllocatePointerBlock(1));
    second[0] = kept;
    EXPECT_EQ(array->SetArray(second, 1), 0);
    EXPECT_EQ(LiveElementCount(), before - 1);  // only the dropped one went
    EXPECT_EQ(kept->GetRefCount(), 1);
    Element** block = nullptr;
    unsigned count = 0;
    array->GetArray(&block, &count);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(block[0], kept);

    // A weak array counts nothing: plain values are safe in it.
    auto weak = Make<StaticElementArray>(core.get());
    weak->SetWeak(1);
    auto** plain = reinterpret_cast<Element**>(AllocatePointerBlock(2));
    plain[0] = reinterpret_cast<Element*>(PlainContent(7));
    plain[1] = reinterpret_cast<Element*>(PlainContent(-1));
    EXPECT_EQ(weak->SetArray(plain, 2), 0);
    EXPECT_EQ(weak->GetWeak(), 1);
  }
  EXPECT_EQ(live.Delta(), 0);
}

// Each entry mode: three contents appended through a list iterator are
// seen in order by the array form, changes through the list reach the array
// form, and emptying and destroying the container leave nothing behind.
TEST(ElementContainer, ConvertsBetweenFormsInEveryEntryMode) {
  ScopedCore core;
  float copies[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  const int modes[] = {EntryMode::Counted, EntryMode::PlainIndex, 12};
  for (int mode : modes) {
    SCOPED_TRACE(mode);
    LiveElements live;
    auto integers = MakeIntegers(core.get(), 3);
    std::vector<void*> contents;
    for (int i = 0; i < 3; ++i) {
      if (mode == EntryMode::Counted) contents.push_back(static_cast<Element*>(integers[i].get()));
      if (mode == EntryMode::PlainIndex) contents.push_back(PlainContent(10 + i));
      if (mode == 12) contents.push_back(copies[i]);
    }
    // Reference counts of the elements, checked in the counted mode only.
    auto expectCounts = [&](std::vector<int> expected) {
      if (mode != EntryMode::Counted) return;
      EXPECT_EQ(RefCounts(integers), expected);
    };
    auto same = [&](void* stored, int i) {
      return mode == 12 ? std::memcmp(stored, copies[i], 12) == 0 && stored != copies[i] : stored == contents[i];
    };
    {
      auto container = Make<ElementContainer>(core.get());
      container->SetEntryMode(mode);
      AppendAll(container.get(), contents);
      expectCounts({2, 2, 2});

      auto read = Walk(container.get());
      ASSERT_EQ(read.size(), 3u);
      for (int i = 0; i < 3; ++i) EXPECT_TRUE(same(read[i], i)) << i;
      // The array form in mode 0 adds one reference while it exists.
      expectCounts({3, 3, 3});

      {
        ScopedIterator edit(container.get(), IteratorType::Edit);
        edit->RemoveCurrent();  // the first one
      }
      expectCounts({1, 2, 2});
      read = Walk(container.get());
      ASSERT_EQ(read.size(), 2u);
      EXPECT_TRUE(same(read[0], 1));
      EXPECT_TRUE(same(read[1], 2));

      EXPECT_EQ(container->GetIterator(IteratorType::Empty, nullptr), nullptr);
      expectCounts({1, 1, 1});
      EXPECT_TRUE(Walk(container.get()).empty());
      AppendAll(container.get(), contents);  // filled again, then destroyed
    }
    expectCounts({1, 1, 1});
    integers.clear();
    EXPECT_EQ(live.Delta(), 0);
  }
}

TEST(ElementContainer, FreshContainerWalksNothing) {
  ScopedCore core;
  LiveElements live;
  {
    auto container = Make<ElementContainer>(core.get());
    ScopedIterator it(container.get(), IteratorType::Read);
    ASSERT_TRUE(it);
    EXPECT_TRUE(it->IsEnd());
    EXPECT_EQ(it->GetCurrent(), nullptr);
    EXPECT_EQ(it->GetCount(), 0);
    EXPECT_EQ(container->GetIterator(4, nullptr), nullptr);
    EXPECT_EQ(container->GetIterator(0, nullptr), nullptr);
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(ElementContainer, SharedIteratorsAreLentOnceThenFreshOnes) {
  ScopedCore core;
  LiveElements live;
  {
    auto container = Make<ElementContainer>(core.get());
    auto values = MakeIntegers(core.get(), 2);
    AppendAll(container.get(), Pointers(values));

    for (int type : {IteratorType::Read, IteratorType::Edit}) {
      SCOPED_TRACE(type);
      Iterator* shared = container->GetIterator(type, nullptr);
      Iterator* nested = container->GetIterator(type, nullptr);
      ASSERT_NE(shared, nullptr);
      ASSERT_NE(nested, nullptr);
      EXPECT_NE(shared->GetElement(), nested->GetElement());
      // Both walk the same content.
      for (Iterator* it : {shared, nested}) {
        EXPECT_EQ(it->GetCount(), 2);
        EXPECT_EQ(it->GetCurrent(), static_cast<Element*>(values[0].get()));
      }
      Element* sharedElement = shared->GetElement();
      container->ReleaseIterator(&nested);
      container->ReleaseIterator(&shared);
      EXPECT_EQ(shared, nullptr);
      Iterator* again = container->GetIterator(type, nullptr);
      EXPECT_EQ(again->GetElement(), sharedElement);  // lent again, not made
      container->ReleaseIterator(&again);
    }

    // No writable iterator while the shared array iterator is lent.
    Iterator* reading = container->GetIterator(IteratorType::Read, nullptr);
    EXPECT_EQ(container->GetIterator(IteratorType::Replace, nullptr), nullptr);
    container->ReleaseIterator(&reading);
    Iterator* writing = container->GetIterator(IteratorType::Replace, nullptr);
    ASSERT_NE(writing, nullptr);
    container->ReleaseIterator(&writing);
    Iterator* none = nullptr;
    EXPECT_EQ(container->ReleaseIterator(&none), 0);
  }
  EXPECT_EQ(live.Delta(), 0);
}

// A list edit while the shared array iterator is out: the walk in progress
// keeps its snapshot, a new walk sees the edit, and the old array goes when
// the shared iterator comes back.
TEST(ElementContainer, ListEditDuringArrayWalkKeepsTheWalkSafe) {
  ScopedCore core;
  LiveElements live;
  {
    auto values = MakeIntegers(core.get(), 3);
    auto container = Make<ElementContainer>(core.get());
    AppendAll(container.get(), Pointers(values));
    Iterator* walking = container->GetIterator(IteratorType::Read, nullptr);
    walking->Next();
    {
      ScopedIterator edit(container.get(), IteratorType::Edit);
      edit->RemoveCurrent();
    }
    EXPECT_EQ(walking->GetCount(), 3);
    EXPECT_EQ(walking->GetCurrent(), static_cast<Element*>(values[1].get()));
    EXPECT_EQ(RefCounts(values), (std::vector<int>{2, 3, 3}));  // old array + ours

    EXPECT_EQ(Walk(container.get()), (std::vector<void*>{Pointers(values)[1], Pointers(values)[2]}));
    container->ReleaseIterator(&walking);
    EXPECT_EQ(RefCounts(values), (std::vector<int>{1, 3, 3}));  // list + new array + ours
    EXPECT_EQ(Walk(container.get()), (std::vector<void*>{Pointers(values)[1], Pointers(values)[2]}));
  }
  EXPECT_EQ(live.Delta(), 0);
}

// A writable array iterator sees the current content, and what it writes
// reaches the list form at the next list walk.
TEST(ElementContainer, WritableArrayChangesReachTheListForm) {
  ScopedCore core;
  LiveElements live;
  {
    auto values = MakeIntegers(core.get(), 3);
    auto container = Make<ElementContainer>(core.get());
    AppendAll(container.get(), {Pointers(values)[0], Pointers(values)[1]});
    {
      ScopedIterator write(container.get(), IteratorType::Replace);
      ASSERT_TRUE(write);
      void** data = nullptr;
      int count = 0;
      write->GetArray(&data, &count);
      ASSERT_EQ(count, 2);
      EXPECT_EQ(data[1], Pointers(values)[1]);
      void** block = AllocatePointerBlock(2);
      block[0] = Pointers(values)[2];
      block[1] = Pointers(values)[0];
      EXPECT_EQ(write->Resize(block, 2), 0);
    }
    std::vector<void*> expected = {Pointers(values)[2], Pointers(values)[0]};
    EXPECT_EQ(Walk(container.get(), IteratorType::Edit), expected);
    EXPECT_EQ(Walk(container.get(), IteratorType::Read), expected);
    EXPECT_EQ(RefCounts(values), (std::vector<int>{3, 1, 3}));

    // An unchanged writable walk leaves the list form as it was.
    { ScopedIterator write(container.get(), IteratorType::Replace); }
    EXPECT_EQ(Walk(container.get(), IteratorType::Edit), expected);
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(ElementContainer, EntryModeReachesTheSharedIteratorsAndTheList) {
  ScopedCore core;
  LiveElements live;
  {
    auto container = Make<ElementContainer>(core.get());
    Walk(container.get());  // leaves an empty array form
    container->SetEntryMode(EntryMode::PlainIndex);
    EXPECT_EQ(container->GetEntryMode(), EntryMode::PlainIndex);
    // The empty array form became weak: plain values written to it are
    // never counted.
    EXPECT_EQ(ReplaceAll(container.get(), {PlainContent(4), PlainContent(-1)}), 0);
    EXPECT_EQ(PlainValues(Walk(container.get(), IteratorType::Edit)), (std::vector<int>{4, -1}));
    ScopedIterator edit(container.get(), IteratorType::Edit);
    EXPECT_EQ(edit->Append(PlainContent(9)), 0);  // the shared iterator stores plain values
  }
  EXPECT_EQ(live.Delta(), 0);
}

// Record values in both index widths, byte-exact both ways.
TEST(ElementContainer, RecordsRoundTripByteExact) {
  ScopedCore core;
  struct Case {
    int argument;
    std::vector<int> indices;  // -2: null element
    Bytes record;
    std::vector<int> readBack;
  } cases[] = {
      {1, {0, 7, -2}, {3, 0, 0, 0, 0, 0, 7, 0, 0xFF, 0xFF}, {0, 7, -1}},
      {1, {65534}, {1, 0, 0, 0, 0xFE, 0xFF}, {65534}},
      {0, {5, -2, 70000}, {3, 0, 0, 0, 5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0}, {5, -1, 70000}},
      {0, {}, {0, 0, 0, 0}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.record));
    LiveElements live;
    {
      IndexedElements elements(core.get(), c.indices);
      auto container = Make<ElementContainer>(core.get(), c.argument);
      AppendAll(container.get(), elements.contents);
      MemStream out(core.get());
      EXPECT_EQ(InterfaceOf<IO>(container.get())->Write(out.stream, nullptr), 0);
      EXPECT_EQ(out.Contents(), c.record);

      MemStream in(core.get(), c.record);
      auto back = Make<ElementContainer>(core.get(), c.argument);
      EXPECT_EQ(InterfaceOf<IO>(back.get())->Read(in.stream, nullptr), 0);
      EXPECT_EQ(back->GetEntryMode(), EntryMode::PlainIndex);
      EXPECT_EQ(PlainValues(Walk(back.get())), c.readBack);
      EXPECT_EQ(PlainValues(Walk(back.get(), IteratorType::Edit)), c.readBack);

      MemStream again(core.get());
      EXPECT_EQ(InterfaceOf<IO>(back.get())->Write(again.stream, nullptr), 0);
      EXPECT_EQ(again.Contents(), c.record);
    }
    EXPECT_EQ(live.Delta(), 0);
  }
}

TEST(ElementContainer, NarrowRecordReportsValuesItCannotHold) {
  ScopedCore core;
  IndexedElements elements(core.get(), {3, 65535});
  auto container = Make<ElementContainer>(core.get(), 1);
  AppendAll(container.get(), elements.contents);
  MemStream out(core.get());
  EXPECT_EQ(InterfaceOf<IO>(container.get())->Write(out.stream, nullptr), 1);
  EXPECT_EQ(out.Contents(), (Bytes{2, 0, 0, 0, 3, 0, 0xFF, 0xFF}));  // the layout stays valid
}

// Broken records fail before allocating and leave the content as it was.
TEST(ElementContainer, BrokenRecordsAreRefused) {
  ScopedCore core;
  struct Case {
    const char* what;
    int argument;
    Bytes record;
  } cases[] = {
      {"count cut", 0, {2, 0}},
      {"values cut", 1, {3, 0, 0, 0, 1, 0, 2, 0}},
      {"count beyond the stream", 0, {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}},
      {"count beyond 2-byte values", 1, {0x00, 0x00, 0x00, 0x40, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LiveElements live;
    {
      auto values = MakeIntegers(core.get(), 2);
      auto container = Make<ElementContainer>(core.get(), c.argument);
      AppendAll(container.get(), Pointers(values));
      MemStream in(core.get(), c.record);
      EXPECT_EQ(InterfaceOf<IO>(container.get())->Read(in.stream, nullptr), 1);
      EXPECT_EQ(container->GetEntryMode(), EntryMode::Counted);
      EXPECT_EQ(Walk(container.get()), Pointers(values));
      EXPECT_EQ(RefCounts(values), (std::vector<int>{3, 3}));
    }
    EXPECT_EQ(live.Delta(), 0);
  }
}

TEST(ElementContainer, ReadReplacesCountedContent) {
  ScopedCore core;
  LiveElements live;
  {
    auto values = MakeIntegers(core.get(), 2);
    auto container = Make<ElementContainer>(core.get());
    AppendAll(container.get(), Pointers(values));
    Walk(container.get());
    MemStream in(core.get(), {1, 0, 0, 0, 9, 0, 0, 0});
    EXPECT_EQ(InterfaceOf<IO>(container.get())->Read(in.stream, nullptr), 0);
    EXPECT_EQ(RefCounts(values), (std::vector<int>{1, 1}));
    EXPECT_EQ(PlainValues(Walk(container.get())), (std::vector<int>{9}));

    // While an array walk is out the content is kept and the read fails.
    Iterator* walking = container->GetIterator(IteratorType::Read, nullptr);
    MemStream busy(core.get(), {1, 0, 0, 0, 4, 0, 0, 0});
    EXPECT_EQ(InterfaceOf<IO>(container.get())->Read(busy.stream, nullptr), 1);
    container->ReleaseIterator(&walking);
    EXPECT_EQ(PlainValues(Walk(container.get())), (std::vector<int>{9}));
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(ElementContainer, CompareTreatsAPrefixAsEqual) {
  ScopedCore core;
  struct Case {
    std::vector<int> mine, theirs;  // save indices, -2 a null element
    int expected;
  } cases[] = {
      {{1, 2, 3}, {1, 2}, 0},  // other is a prefix of this one
      {{1, 2}, {1, 2, 3}, -1},
      {{1, 2, 3}, {1, 5}, -1},
      {{1, 2, 3}, {1, 2, 3}, 0},
      {{}, {1}, 0},
      {{1}, {}, 0},
      {{4, -2}, {4, -2}, 0},
      {{4, -2}, {4, -1}, 0},  // a null element counts as -1
      {{4, 0}, {4, -2}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.mine) + " vs " + testing::PrintToString(c.theirs));
    IndexedElements mine(core.get(), c.mine);
    IndexedElements theirs(core.get(), c.theirs);
    auto a = Make<ElementContainer>(core.get());
    auto b = Make<ElementContainer>(core.get());
    AppendAll(a.get(), mine.contents);
    AppendAll(b.get(), theirs.contents);
    EXPECT_EQ(InterfaceOf<Crunch>(a.get())->Compare(b.get()), c.expected);
  }

  // Save indices against the plain values of a container read from a record.
  IndexedElements elements(core.get(), {6, 8});
  auto counted = Make<ElementContainer>(core.get());
  AppendAll(counted.get(), elements.contents);
  auto plain = Make<ElementContainer>(core.get());
  MemStream in(core.get(), {2, 0, 0, 0, 6, 0, 0, 0, 8, 0, 0, 0});
  InterfaceOf<IO>(plain.get())->Read(in.stream, nullptr);
  EXPECT_EQ(InterfaceOf<Crunch>(counted.get())->Compare(plain.get()), 0);
  EXPECT_EQ(InterfaceOf<Crunch>(counted.get())->Compare(counted.get()), 0);
  auto notAContainer = Make<String>(core.get());
  EXPECT_EQ(InterfaceOf<Crunch>(counted.get())->Compare(notAContainer.get()), -1);
}

TEST(ElementContainer, CrunchPassesAndSaveIndex) {
  ScopedCore core;
  auto container = Make<ElementContainer>(core.get());
  auto* crunch = InterfaceOf<Crunch>(container.get());
  ASSERT_NE(crunch, nullptr);
  EXPECT_EQ(crunch->GetSaveIndex(), -1);
  crunch->SetSaveIndex(12);
  EXPECT_EQ(crunch->GetSaveIndex(), 12);
  for (int pass = 0; pass < 6; ++pass) {
    EXPECT_EQ(crunch->CrunchPass(nullptr, pass), 0);
    EXPECT_EQ(crunch->Decrunch(nullptr, pass), 0);
  }
  EXPECT_EQ(container->GetArgument(), 0);
  EXPECT_EQ(container->SetArgument(1), 0);
  EXPECT_EQ(container->GetArgument(), 1);
  EXPECT_EQ(container->GetKind(), Kind::ElementContainer);
}

TEST(ElementContainer, MissingPartsGiveNullIterators) {
  ScopedCore core;
  LiveElements live;
  {
    auto values = MakeIntegers(core.get(), 2);
    auto container = Make<ElementContainer>(core.get());
    AppendAll(container.get(), Pointers(values));
    // Without array elements no array form, hence no read iterator; the
    // list walk still works.
    CreatorTable& creators = Imp(core.get())->Creators();
    creators.Set(Kind::StaticElementArray, nullptr);
    EXPECT_EQ(container->GetIterator(IteratorType::Read, nullptr), nullptr);
    EXPECT_EQ(Walk(container.get(), IteratorType::Edit), Pointers(values));
    // A filter handed over is released even when no iterator comes back.
    EXPECT_EQ(container->GetIterator(IteratorType::Read,
                                     static_cast<ElementFilter*>(core->Create(Kind::ElementTypeFilter, 0))),
              nullptr);
    creators.Set(Kind::ElementContainer, nullptr);
    creators.Set(Kind::DynamicSizeElementIterator, nullptr);
  }
  EXPECT_EQ(core->Create(Kind::ElementContainer, 0), nullptr);
  Imp(core.get())->Creators() = DefaultCreators();
  Imp(core.get())->Creators().Set(Kind::StaticSizeElementIterator, nullptr);
  EXPECT_EQ(core->Create(Kind::ElementContainer, 0), nullptr);  // Init fails, nothing leaks
  EXPECT_EQ(live.Delta(), 0);
}

// The flat block a per-frame walk reads holds what a read iterator walks,
// after list edits, array replacements and emptying, without lending an
// iterator.
TEST(ElementContainer, PeekArrayShowsWhatAReadWalkSees) {
  ScopedCore core;
  LiveElements live;
  {
    auto integers = MakeIntegers(core.get(), 4);
    auto container = Make<ElementContainer>(core.get());
    ElementContainerImp* direct = ElementContainerImpOf(container.get());
    ASSERT_NE(direct, nullptr);
    auto peek = [&] {
      void** data = nullptr;
      int count = -1;
      EXPECT_TRUE(direct->PeekArray(&data, &count));
      return count > 0 ? std::vector<void*>(data, data + count) : std::vector<void*>{};
    };
    EXPECT_TRUE(peek().empty());
    AppendAll(container.get(), Pointers(integers));
    EXPECT_EQ(peek(), Walk(container.get()));
    EXPECT_EQ(peek().size(), 4u);
    {
      ScopedIterator it(container.get(), IteratorType::Edit);
      it->Next();
      it->RemoveCurrent();
    }
    EXPECT_EQ(peek(), Walk(container.get()));
    EXPECT_EQ(peek().size(), 3u);
    ASSERT_EQ(ReplaceAll(container.get(), {Pointers(integers)[3]}), 0);
    EXPECT_EQ(peek(), Walk(container.get()));
    EXPECT_EQ(peek().size(), 1u);
    // Peeking lends nothing: a writable array iterator, refused while the
    // shared read iterator is out, is still to be had.
    ScopedIterator replace(container.get(), IteratorType::Replace);
    EXPECT_TRUE(replace);
    replace.Reset();
    container->GetIterator(IteratorType::Empty);
    EXPECT_TRUE(peek().empty());
    EXPECT_EQ(ElementContainerImpOf(nullptr), nullptr);
  }
  EXPECT_EQ(live.Delta(), 0);
}

// Count answers what a read walk would meet, whichever form holds the latest
// content.
TEST(ElementContainer, CountIsWhatAReadWalkMeets) {
  ScopedCore core;
  LiveElements live;
  {
    auto integers = MakeIntegers(core.get(), 5);
    auto container = Make<ElementContainer>(core.get());
    ElementContainerImp* direct = ElementContainerImpOf(container.get());
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(direct->Count(), 0);
    // Only the list form: the count comes from the list.
    AppendAll(container.get(), Pointers(integers));
    EXPECT_EQ(direct->Count(), 5);
    EXPECT_EQ(Walk(container.get()).size(), 5u);
    {
      // A list edit while the shared read iterator is out drops the array.
      ScopedIterator reading(container.get(), IteratorType::Read);
      ScopedIterator it(container.get(), IteratorType::Edit);
      it->RemoveCurrent();
      it->RemoveCurrent();
    }
    EXPECT_EQ(direct->Count(), 3);
    EXPECT_EQ(Walk(container.get()).size(), 3u);
    // The array form replaced through a writable iterator is the newest.
    ASSERT_EQ(ReplaceAll(container.get(), {Pointers(integers)[0], Pointers(integers)[4]}), 0);
    EXPECT_EQ(direct->Count(), 2);
    EXPECT_EQ(Walk(container.get()).size(), 2u);
    container->GetIterator(IteratorType::Empty);
    EXPECT_EQ(direct->Count(), 0);
  }
  EXPECT_EQ(live.Delta(), 0);
}

// A peeked block may be kept while the array generation stands still: read
// walks, peeks and containers never peeked at leave it; every change that
// may free or rewrite a peeked block moves it.
TEST(ElementContainer, ArrayGenerationMovesWhenABlockMayChange) {
  ScopedCore core;
  auto integers = MakeIntegers(core.get(), 3);
  auto container = Make<ElementContainer>(core.get());
  AppendAll(container.get(), Pointers(integers));
  ElementContainerImp* direct = ElementContainerImpOf(container.get());
  void** data = nullptr;
  int count = 0;
  ASSERT_TRUE(direct->PeekArray(&data, &count));
  const struct {
    const char* what;
    bool moves;
    std::function<void()> act;
  } steps[] = {
      {"a read walk", false, [&] { Walk(container.get()); }},
      {"another peek", false, [&] { direct->PeekArray(&data, &count); }},
      {"a list edit given back", true,
       [&] {
         ScopedIterator it(container.get(), IteratorType::Edit);
         it->RemoveCurrent();
       }},
      {"a peek that makes the array form again", false, [&] { direct->PeekArray(&data, &count); }},
      {"a writable array handed out", true,
       [&] {
         Iterator* it = container->GetIterator(IteratorType::Replace);
         const uint64_t lent = ContainerArrayGeneration();
         container->ReleaseIterator(&it);
         EXPECT_NE(ContainerArrayGeneration(), lent) << "and given back";
       }},
      {"emptying", true, [&] { container->GetIterator(IteratorType::Empty); }},
      {"a container never peeked at edited and destroyed", false,
       [&] {
         auto other = Make<ElementContainer>(core.get());
         AppendAll(other.get(), Pointers(integers));
         Walk(other.get());
         AppendAll(other.get(), Pointers(integers));
       }},
      {"a peeked container destroyed", true,
       [&] {
         auto other = Make<ElementContainer>(core.get());
         ElementContainerImpOf(other.get())->PeekArray(&data, &count);
       }},
  };
  for (const auto& step : steps) {
    const uint64_t before = ContainerArrayGeneration();
    step.act();
    EXPECT_EQ(ContainerArrayGeneration() != before, step.moves) << step.what;
  }
}
