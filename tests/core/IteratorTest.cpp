/*
 * Checks the iterators that an ElementContainer hands out and the filters that narrow them. The
 * iterator cases fill a container, take an iterator of a given type, drive its cursor and compare
 * position, flags and current value. Read gives an array cursor, Edit a list cursor and Replace a
 * writable array, and the cases separate what these share from where they differ. The filter cases
 * first ask Accept directly, where 0 means accepted and -1 rejected, and then hand filters to
 * GetIterator. Where a LiveElements counter is used, the objects live in an inner block so that
 * the counter can be checked once they are gone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/CompositeElementFilter.h"
#include "core/CoreImp.h"
#include "core/DynamicSizeElementIterator.h"
#include "core/ElementContainer.h"
#include "core/ElementNameFilter.h"
#include "core/ElementTypeFilter.h"
#include "core/Integer.h"
#include "core/StaticSizeElementIterator.h"
#include "core/String.h"
#include "tests/core/ContainerTestSupport.h"
#include "tests/support/TestEnvironment.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

// A container of n plain values 0..n-1 and one of its iterators.
struct Sequence {
  Ref<ElementContainer> container;
  Iterator* it = nullptr;
  Sequence(Core* core, int n, int type) : container(Make<ElementContainer>(core)) {
    // The mode is set before the first append, since the entries are PlainContent values and not
    // pointers to Elements.
    container->SetEntryMode(EntryMode::PlainIndex);
    std::vector<void*> values;
    // The offset of 100 keeps index 0 from being stored as a plain 0. Current() takes it off
    // again, so entry 2 is stored as 102 and read back as 2.
    for (int i = 0; i < n; ++i) values.push_back(PlainContent(100 + i));
    AppendAll(container.get(), values);
    it = container->GetIterator(type, nullptr);
  }
  // The destructor body runs before the members are destroyed, so the container is still there to
  // take its iterator back.
  ~Sequence() { container->ReleaseIterator(&it); }
  // The index of the current value, -1 for none.
  int Current() { return it->GetCurrent() ? PlainValue(it->GetCurrent()) - 100 : -1; }
};

// The callers pass just Read or Edit, so whatever is not Read is labelled as the list kind.
const char* KindName(int type) { return type == IteratorType::Read ? "array" : "list"; }

// Each Ref in the result holds one reference. A count of 1 later on therefore means that no
// container holds the element any more.
std::vector<Ref<Integer>> MakeIntegers(Core* core, int count) {
  std::vector<Ref<Integer>> out;
  for (int i = 0; i < count; ++i) out.push_back(Make<Integer>(core));
  return out;
}

}  // namespace

// Cursor moves that both iterator kinds answer alike. Moves: F First, L Last,
// N Next, P Previous.
TEST(Iterator, CursorMovesAgreeOnBothKinds) {
  ScopedCore core;
  struct Case {
    int count;
    const char* moves;
    // The position stays on a valid index even when the cursor is off an end: "FNNN" on three
    // entries leaves 2 and not 3. The two flags, not the position, tell whether there is a current
    // value.
    int position;
    bool end;
    bool beforeFirst;
    int current;  // -1: none
  } cases[] = {
      // Empty: off the ends at once, and every step keeps it so.
      {0, "F", 0, true, true, -1},
      {0, "FN", 0, true, true, -1},
      {0, "L", 0, true, true, -1},
      {0, "LP", 0, true, true, -1},
      // Forwards and backwards over three.
      {3, "F", 0, false, false, 0},
      {3, "FNN", 2, false, false, 2},
      {3, "FNNN", 2, true, false, -1},
      {3, "LPP", 0, false, false, 0},
      // Before the first: Next lands on the first without moving.
      {3, "FP", 0, false, true, -1},
      {3, "FPP", 0, false, true, -1},
      {3, "FPN", 0, false, false, 0},
      {3, "FPNN", 1, false, false, 1},
      // After the last: Previous lands on the last.
      {3, "LN", 2, true, false, -1},
      {3, "LNP", 2, false, false, 2},
      {3, "LNPP", 1, false, false, 1},
      // One element: before the first and after the last look alike.
      {1, "FP", 0, true, true, -1},
      {1, "FPN", 0, true, true, -1},
      {1, "FN", 0, true, true, -1},
      {1, "FNP", 0, true, true, -1},
  };
  for (int type : {IteratorType::Read, IteratorType::Edit}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(KindName(type)) + " count " + std::to_string(c.count) + " " + c.moves);
      // A new Sequence for each case, so that no cursor state carries over from the one before.
      Sequence s(core.get(), c.count, type);
      // Ends the test on a null iterator, which the moves below would dereference.
      ASSERT_NE(s.it, nullptr);
      for (const char* m = c.moves; *m; ++m) {
        if (*m == 'F') s.it->First();
        if (*m == 'L') s.it->Last();
        if (*m == 'N') s.it->Next();
        if (*m == 'P') s.it->Previous();
      }
      EXPECT_EQ(s.it->GetPosition(), c.position);
      EXPECT_EQ(s.it->IsEnd(), c.end);
      EXPECT_EQ(s.it->IsBeforeFirst(), c.beforeFirst);
      EXPECT_EQ(s.Current(), c.current);
      EXPECT_EQ(s.it->GetCount(), c.count);
    }
  }
}

// Each walk stops on the flag of its own direction, IsEnd() forwards and IsBeforeFirst()
// backwards. The second walk begins with Last(), so it does not depend on the off-the-end state
// that the first one leaves behind.
TEST(Iterator, WalksBothWays) {
  ScopedCore core;
  for (int type : {IteratorType::Read, IteratorType::Edit}) {
    SCOPED_TRACE(KindName(type));
    Sequence s(core.get(), 4, type);
    std::vector<int> forwards, backwards;
    for (s.it->First(); !s.it->IsEnd(); s.it->Next()) forwards.push_back(s.Current());
    for (s.it->Last(); !s.it->IsBeforeFirst(); s.it->Previous()) backwards.push_back(s.Current());
    EXPECT_EQ(forwards, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(backwards, (std::vector<int>{3, 2, 1, 0}));
  }
}

// A Read iterator takes positions 0 to count - 1 and answers 1 to others without moving. An Edit
// iterator also takes the count itself, which means after the last entry, and answers non-zero
// beyond that.
TEST(Iterator, SeekDiffersByKind) {
  ScopedCore core;
  {
    Sequence s(core.get(), 3, IteratorType::Read);
    s.it->Seek(1);
    EXPECT_EQ(s.it->Seek(3), 1);  // refused, cursor unchanged
    EXPECT_EQ(s.Current(), 1);
    EXPECT_EQ(s.it->Seek(-1), 1);
    EXPECT_EQ(s.it->Seek(2), 0);
    EXPECT_EQ(s.Current(), 2);
    s.it->Next();  // off the end
    // A successful Seek also clears the end state left by Next(), so the cursor is on a value
    // again.
    EXPECT_EQ(s.it->Seek(0), 0);
    EXPECT_EQ(s.Current(), 0);
    EXPECT_FALSE(s.it->IsEnd());
  }
  {
    Sequence s(core.get(), 2, IteratorType::Edit);
    EXPECT_EQ(s.it->Seek(1), 0);
    EXPECT_EQ(s.Current(), 1);
    EXPECT_EQ(s.it->Seek(2), 0);  // exactly the count: after the last entry
    EXPECT_TRUE(s.it->IsEnd());
    EXPECT_EQ(s.it->GetCurrent(), nullptr);
    // Position 3 is past the count of 2. The seek fails and the cursor stays after the last entry,
    // where Seek(2) put it.
    EXPECT_NE(s.it->Seek(3), 0);
    EXPECT_TRUE(s.it->IsEnd());
    EXPECT_EQ(s.it->Seek(0), 0);
    EXPECT_EQ(s.Current(), 0);
  }
  {
    Sequence s(core.get(), 0, IteratorType::Edit);
    // In an empty list 0 is the count itself, so this seek succeeds, while 1 is already too far.
    EXPECT_EQ(s.it->Seek(0), 0);
    EXPECT_NE(s.it->Seek(1), 0);
  }
}

// Follows one list through its edits, with numbers as indexes into values: [0 1 2] becomes [0 3 1
// 2] by the insert, then loses 1 and 2, and gains a null at the end, which gives [0 3 null].
TEST(Iterator, ListEditsMoveTheCursor) {
  ScopedCore core;
  LiveElements live;
  {
    auto values = MakeIntegers(core.get(), 4);
    auto container = Make<ElementContainer>(core.get());
    // values[3] is kept back for the insert below.
    AppendAll(container.get(), {Pointers(values)[0], Pointers(values)[1], Pointers(values)[2]});
    {
      ScopedIterator it(container.get(), IteratorType::Edit);
      // Insert on the second of three: the new one takes position 1.
      it->Seek(1);
      EXPECT_EQ(it->Insert(values[3].get()), 0);
      EXPECT_EQ(it->GetPosition(), 1);
      EXPECT_EQ(it->GetCurrent(), static_cast<Element*>(values[3].get()));
      EXPECT_EQ(it->GetCount(), 4);
      // The insert pushed values[1] from position 1 to 2, so one step from the new entry reaches
      // it.
      it->Next();
      EXPECT_EQ(it->GetCurrent(), static_cast<Element*>(values[1].get()));

      // Removing in the middle moves on to the following entry.
      EXPECT_EQ(it->RemoveCurrent(), 0);
      EXPECT_EQ(it->GetCurrent(), static_cast<Element*>(values[2].get()));
      EXPECT_EQ(it->GetPosition(), 2);
      // The list has given up its reference, and the one in values remains.
      EXPECT_EQ(values[1]->GetRefCount(), 1);

      // Removing the last leaves the cursor on the new last, at the end.
      EXPECT_EQ(it->RemoveCurrent(), 0);
      EXPECT_TRUE(it->IsEnd());
      EXPECT_EQ(it->GetCurrent(), nullptr);
      EXPECT_EQ(it->GetCount(), 2);
      EXPECT_EQ(it->GetPosition(), 1);
      // Off the ends there is nothing to remove.
      EXPECT_EQ(it->RemoveCurrent(), 1);
      // From the end, Previous() lands on the last entry that is left, which is the inserted
      // values[3].
      it->Previous();
      EXPECT_EQ(it->GetCurrent(), static_cast<Element*>(values[3].get()));

      // Insert at the end appends.
      it->Next();
      EXPECT_EQ(it->Insert(nullptr), 0);  // a null element is an entry too
      EXPECT_EQ(it->GetCount(), 3);
      EXPECT_EQ(it->GetPosition(), 2);
    }
    // Read back after the editing iterator is gone, so the edits are in the container itself and
    // not just in that iterator.
    EXPECT_EQ(Walk(container.get()), (std::vector<void*>{Pointers(values)[0], Pointers(values)[3], nullptr}));

    {
      ScopedIterator it(container.get(), IteratorType::Edit);
      // Removing an empty entry works like any other.
      it->Last();
      EXPECT_EQ(it->RemoveCurrent(), 0);
      // Takes out the two elements left after the null. The list is then empty and the iterator is
      // at its end without a cursor move.
      EXPECT_EQ(it->RemoveAll(), 0);
      EXPECT_EQ(it->GetCount(), 0);
      EXPECT_TRUE(it->IsEnd());
      EXPECT_EQ(it->RemoveCurrent(), 1);  // empty list
    }
    // RemoveAll released every element exactly once.
    for (auto& v : values) EXPECT_EQ(v->GetRefCount(), 1);
    EXPECT_TRUE(Walk(container.get()).empty());
  }
  // Checked outside the block, because the Refs and the container inside it would still count as
  // live.
  EXPECT_EQ(live.Delta(), 0);
}

TEST(Iterator, ListEditsFailWithoutEntries) {
  ScopedCore core;
  LiveElements live;
  {
    auto container = Make<ElementContainer>(core.get());
    container->SetEntryMode(EntryMode::PlainIndex);
    AppendAll(container.get(), {PlainContent(1), PlainContent(2)});
    // Clearing the creator after the two appends lets those entries exist while no further one can
    // be made. Append and Insert must then answer 1 and leave count, cursor and content as they
    // were.
    Imp(core.get())->Creators().Set(Kind::ListEntry, nullptr);
    ScopedIterator it(container.get(), IteratorType::Edit);
    EXPECT_EQ(it->Append(PlainContent(3)), 1);
    EXPECT_EQ(it->Insert(PlainContent(3)), 1);  // in front of the first
    EXPECT_EQ(it->GetCount(), 2);
    EXPECT_EQ(PlainValue(it->GetCurrent()), 1);
    // GetElement() leads from the iterator interface to the object behind it, and the cast gives
    // access to IsModified(). An edit that failed must not mark the list as modified.
    auto* listIterator = static_cast<DynamicSizeElementIterator*>(it->GetElement());
    EXPECT_EQ(listIterator->IsModified(), 0);
  }
  EXPECT_EQ(live.Delta(), 0);
}

// Answering 1 is how an iterator declines an operation that its kind does not have: the list has
// no array to hand out or resize, and the Read array cannot be edited.
TEST(Iterator, UnsupportedOperationsAnswerOne) {
  ScopedCore core;
  LiveElements live;
  {
    Sequence list(core.get(), 2, IteratorType::Edit);
    void** data = nullptr;
    int count = 0;
    EXPECT_EQ(list.it->GetArray(&data, &count), 1);
    EXPECT_EQ(list.it->Resize(nullptr, 0), 1);

    Sequence array(core.get(), 2, IteratorType::Read);
    EXPECT_EQ(array.it->Append(PlainContent(1)), 1);
    EXPECT_EQ(array.it->Insert(PlainContent(1)), 1);
    EXPECT_EQ(array.it->RemoveCurrent(), 1);
    EXPECT_EQ(array.it->RemoveAll(), 1);  // read-only
    // Resize takes the block over only when it succeeds. That is why this refused block is freed
    // here, while the accepted one in WritableArrayResizeKeepsThePosition is not.
    void** block = AllocatePointerBlock(1);
    EXPECT_EQ(array.it->Resize(block, 1), 1);
    std::free(block);  // refused: still ours
    EXPECT_EQ(array.it->GetCount(), 2);
    EXPECT_EQ(array.it->GetArray(&data, &count), 0);
    EXPECT_EQ(count, 2);
    // Index 1 holds 101, the 100 + i that Sequence stored.
    EXPECT_EQ(PlainValue(data[1]), 101);
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(Iterator, WritableArrayResizeKeepsThePosition) {
  ScopedCore core;
  LiveElements live;
  {
    auto values = MakeIntegers(core.get(), 3);
    auto container = Make<ElementContainer>(core.get());
    ASSERT_EQ(ReplaceAll(container.get(), Pointers(values)), 0);
    // One reference belongs to values and one to the container.
    EXPECT_EQ(values[0]->GetRefCount(), 2);
    ScopedIterator it(container.get(), IteratorType::Replace);
    it->Seek(2);
    void** block = AllocatePointerBlock(1);
    // The test puts in a bare pointer and adds no reference for it. The counts of 1 checked below
    // require Resize and RemoveAll to balance the references themselves.
    block[0] = Pointers(values)[1];
    // One entry replaces three. Position 2 is kept and not pulled back to 0, so the iterator has
    // no current value until it is moved.
    EXPECT_EQ(it->Resize(block, 1), 0);
    EXPECT_EQ(it->GetPosition(), 2);
    EXPECT_EQ(it->GetCurrent(), nullptr);  // the position is beyond the new count
    EXPECT_TRUE(it->IsEnd());
    // A negative count is refused even by a writable array.
    EXPECT_EQ(it->Resize(nullptr, -1), 1);
    EXPECT_EQ(it->RemoveAll(), 0);
    EXPECT_EQ(it->GetCount(), 0);
    for (auto& v : values) EXPECT_EQ(v->GetRefCount(), 1);
    // The counterpart of the failed list edits: a Replace iterator is not read-only, and the
    // changes it accepted leave it marked as modified.
    auto* arrayIterator = static_cast<StaticSizeElementIterator*>(it->GetElement());
    EXPECT_EQ(arrayIterator->IsReadOnly(), 0);
    EXPECT_EQ(arrayIterator->IsModified(), 1);
  }
  EXPECT_EQ(live.Delta(), 0);
}

// The filter compares its type with the second argument given to Make and ignores the class. The
// container and the name filter made with 1 both pass, the container made with 0 does not, and
// null is rejected.
TEST(ElementFilters, TypeFilterComparesTheArgument) {
  ScopedCore core;
  auto filter = Make<ElementTypeFilter>(core.get());
  EXPECT_EQ(filter->GetType(), 0);
  filter->SetType(1);
  EXPECT_EQ(filter->GetType(), 1);
  auto container = Make<ElementContainer>(core.get(), 1);
  auto nameFilter = Make<ElementNameFilter>(core.get(), 1);
  auto plainContainer = Make<ElementContainer>(core.get(), 0);
  EXPECT_EQ(filter->Accept(container.get()), 0);
  EXPECT_EQ(filter->Accept(nameFilter.get()), 0);  // whatever the kind
  EXPECT_EQ(filter->Accept(plainContainer.get()), -1);
  EXPECT_EQ(filter->Accept(nullptr), -1);
}

TEST(ElementFilters, NameFilterByModeAndText) {
  ScopedCore core;
  auto abc = Make<String>(core.get());
  abc->Set("abc");
  auto abd = Make<String>(core.get());
  abd->Set("abd");
  // Set() is not called on this one, so it has no text and even the pattern "*" must reject it.
  auto untexted = Make<String>(core.get());
  Ref<NamedElement> namedAbc(new NamedElement(core.get(), "abc"));
  Ref<NamedElement> door(new NamedElement(core.get(), "Door"));
  Ref<NamedElement> unnamed(new NamedElement(core.get(), nullptr));

  struct Case {
    // Mode 1 looks at the text of a String and reads the filter's text as a pattern, where *
    // stands for a run of characters: "a*c" takes "abc" but not "abd".
    int mode;
    const char* text;
    Element* element;
    int expected;
  } cases[] = {
      {0, "dOOR", door.get(), 0},  // names compare without regard to case
      {0, "Door", namedAbc.get(), -1},
      {0, "Door", unnamed.get(), -1},
      {0, "abc", abc.get(), -1},  // a String has no Name
      {0, nullptr, door.get(), -1},
      {0, "Door", nullptr, -1},
      {1, "a*c", abc.get(), 0},
      {1, "A*C", abc.get(), 0},
      {1, "a*c", abd.get(), -1},
      {1, "a*c", namedAbc.get(), -1},  // mode 1 wants a String
      {1, "*", untexted.get(), -1},
      {7, "door", door.get(), 0},  // any mode but 1 matches names
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + (c.text ? c.text : "(none)"));
    auto filter = Make<ElementNameFilter>(core.get(), c.mode);
    EXPECT_EQ(filter->GetArgument(), c.mode);
    EXPECT_EQ(filter->SetText(c.text), 0);
    // A null text must read back as null and not as an empty string.
    if (c.text)
      EXPECT_STREQ(filter->GetText(), c.text);
    else
      EXPECT_EQ(filter->GetText(), nullptr);
    EXPECT_EQ(filter->Accept(c.element), c.expected);
  }
  auto filter = Make<ElementNameFilter>(core.get());
  filter->SetText("door");
  // Setting null succeeds and takes the earlier text away. Without a text the filter rejects even
  // the door that "door" matches.
  EXPECT_EQ(filter->SetText(nullptr), 0);
  EXPECT_EQ(filter->Accept(door.get()), -1);
}

// An element has to pass each sub-filter. With the type filter alone, one passes and zero fails;
// once the name filter without a text joins it, one fails too.
TEST(ElementFilters, CompositeAsksEverySubFilter) {
  ScopedCore core;
  LiveElements live;
  {
    auto composite = Make<CompositeElementFilter>(core.get());
    auto one = Make<ElementContainer>(core.get(), 1);
    auto zero = Make<ElementContainer>(core.get(), 0);
    EXPECT_EQ(composite->Accept(one.get()), 0);  // empty: everything passes
    EXPECT_EQ(composite->Accept(nullptr), 0);

    auto wantsOne = Make<ElementTypeFilter>(core.get());
    wantsOne->SetType(1);
    EXPECT_EQ(composite->AddFilter(wantsOne.get()), 0);
    // The composite holds a reference of its own next to the one in wantsOne.
    EXPECT_EQ(wantsOne->GetRefCount(), 2);
    EXPECT_EQ(composite->Accept(one.get()), 0);
    EXPECT_EQ(composite->Accept(zero.get()), -1);

    auto rejectsAll = Make<ElementNameFilter>(core.get());  // no text
    EXPECT_EQ(composite->AddFilter(rejectsAll.get()), 0);
    EXPECT_EQ(composite->Accept(one.get()), -1);

    EXPECT_EQ(composite->AddFilter(nullptr), 1);
    // A composite that contained itself would ask itself without end in Accept, so it is refused
    // just as null is.
    EXPECT_EQ(composite->AddFilter(composite.get()), 1);
  }
  EXPECT_EQ(live.Delta(), 0);
}

// Filters inside GetIterator(1, filter), on a container with a list form and
// on one that holds only its array form; the filter is handed over with the
// call.
TEST(ElementFilters, FilteredIteratorsWalkTheAcceptedElements) {
  ScopedCore core;
  LiveElements live;
  {
    std::vector<Ref<ElementContainer>> elements;
    // The argument 1 sits at indexes 0, 2 and 4, which makes up the expected list below. 2 occurs
    // once and 5 not at all.
    for (int argument : {1, 0, 1, 2, 1}) elements.push_back(Make<ElementContainer>(core.get(), argument));
    auto contents = Pointers(elements);
    std::vector<void*> ones = {contents[0], contents[2], contents[4]};

    // Makes a new filter for each use and returns a bare pointer, because the call that receives
    // the filter takes it over and the test does not release it.
    auto typeFilter = [&](int type) {
      auto* f = static_cast<ElementTypeFilter*>(core->Create(Kind::ElementTypeFilter, 0));
      f->SetType(type);
      return f;
    };
    auto listForm = Make<ElementContainer>(core.get());
    AppendAll(listForm.get(), contents);
    auto arrayOnly = Make<ElementContainer>(core.get());
    ASSERT_EQ(ReplaceAll(arrayOnly.get(), contents), 0);

    for (ElementContainer* container : {listForm.get(), arrayOnly.get()}) {
      SCOPED_TRACE(container == listForm.get() ? "list form" : "array form only");
      EXPECT_EQ(Walk(container, IteratorType::Read, typeFilter(1)), ones);
      EXPECT_TRUE(Walk(container, IteratorType::Read, typeFilter(5)).empty());

      // Two equal type filters together must accept just what one of them accepts.
      auto* composite = static_cast<CompositeElementFilter*>(core->Create(Kind::CompositeElementFilter, 0));
      composite->AddFilter(typeFilter(1));
      composite->AddFilter(typeFilter(1));
      EXPECT_EQ(Walk(container, IteratorType::Read, composite), ones);

      // The filtered iterator is private to the caller and not the shared one.
      Iterator* shared = container->GetIterator(IteratorType::Read, nullptr);
      Iterator* filtered = container->GetIterator(IteratorType::Read, typeFilter(2));
      ASSERT_NE(filtered, nullptr);
      EXPECT_NE(filtered->GetElement(), shared->GetElement());
      // Only index 3 carries the argument 2.
      EXPECT_EQ(filtered->GetCount(), 1);
      // The filtered array is writable although it was asked for with Read, unlike the unfiltered
      // Read iterator, which refuses RemoveAll.
      EXPECT_EQ(static_cast<StaticSizeElementIterator*>(filtered->GetElement())->IsReadOnly(), 0);
      container->ReleaseIterator(&filtered);
      container->ReleaseIterator(&shared);
      EXPECT_EQ(Walk(container), contents);  // the content is untouched
    }
    // Ours, and the list and array forms of both containers.
    for (auto& e : elements) EXPECT_EQ(e->GetRefCount(), 5);
  }
  EXPECT_EQ(live.Delta(), 0);
}
