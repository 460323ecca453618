/*
 * Exercises how core elements are created, counted, shared and destroyed, along with the core's
 * kind tables, module path and the Ref handle. Create hands out elements with a count of zero, so
 * a test either releases the raw pointer itself or wraps it in a Ref. LiveElements shows through
 * Delta whether elements made during a test are gone again. ProbeElement is registered as a
 * creator to make the steps inside Create and Release visible.
 */
#include <gtest/gtest.h>

#include "core/CoreImp.h"
#include "core/String.h"
#include "core/StringUtil.h"
#include "core/SystemTime.h"
#include "tests/support/TestEnvironment.h"

using namespace MRV2;
using MRV2Test::LiveElements;
using MRV2Test::ScopedCore;

namespace {

// A test element whose Init result and destruction are observable.
class ProbeElement : public ElementBase<Element> {
public:
  // Static, so the values can be set before the element exists and read after it is destroyed.
  // They persist between tests, so a test must set those it depends on.
  static inline int sInitResult = 0;
  static inline int sDestroyed = 0;
  static inline int sLastArgument = -1;
  explicit ProbeElement(Core* core) : ElementBase(core) {}
  int GetKind() override { return 55; }
  int SetArgument(int value) override {
    sLastArgument = value;
    return 0;
  }
  int Init() override { return sInitResult; }
  int Destroy() override {
    ++sDestroyed;
    // The added 7 sets this result apart from the plain 0 of other elements, so a caller can tell
    // that the value came from this override.
    return ElementBase::Destroy() + 7;
  }
};

}  // namespace

TEST(ElementCore, ReferenceCountTable) {
  ScopedCore core;
  // Declared after the core, so Delta starts at zero with the core already running.
  LiveElements live;
  Element* e = core->Create(Kind::String, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetRefCount(), 0);
  // Only the step from 0 to 1 answers this fixed value; later calls answer the new count. Code
  // that needs the count after a first AddRef must ask GetRefCount.
  EXPECT_EQ(static_cast<unsigned>(e->AddRef()), 0x80001234u);
  EXPECT_EQ(e->GetRefCount(), 1);
  EXPECT_EQ(e->AddRef(), 2);
  EXPECT_EQ(e->AddRef(), 3);
  EXPECT_EQ(e->Release(), 2);
  EXPECT_EQ(e->Release(), 1);
  EXPECT_EQ(live.Delta(), 1);
  EXPECT_EQ(e->Release(), 0);  // at 1: destroyed, result of Destroy
  EXPECT_EQ(live.Delta(), 0);

  // A never-referenced element goes with a single Release.
  Element* fresh = core->Create(Kind::String, 0);
  EXPECT_EQ(fresh->Release(), 0);
  EXPECT_EQ(live.Delta(), 0);
}

TEST(ElementCore, CreateEdgeKinds) {
  ScopedCore core;
  for (int kind : {1, 11, 181, -1, 55, 147, 1000})
    EXPECT_EQ(core->Create(kind, 0), nullptr) << "kind " << kind;
  // Void does not fail like the kinds above: it yields an element that reports SystemTime as its
  // kind.
  Element* voidKind = core->Create(Kind::Void, 0);
  ASSERT_NE(voidKind, nullptr);
  EXPECT_EQ(voidKind->GetKind(), Kind::SystemTime);
  voidKind->Release();
}

TEST(ElementCore, CreateWithFailingInitDestroysAfterSetArgument) {
  ScopedCore core;
  LiveElements live;
  // The creator belongs to this core alone; the AcquireInstance test expects kind 55 to fail on
  // its own core.
  Imp(core.get())->Creators().Set(55, &MakeElement<ProbeElement>);
  ProbeElement::sInitResult = 3;
  ProbeElement::sDestroyed = 0;
  EXPECT_EQ(core->Create(55, 42), nullptr);
  // SetArgument ran although Init failed, so the argument is delivered before the Init result is
  // acted on.
  EXPECT_EQ(ProbeElement::sLastArgument, 42);
  EXPECT_EQ(ProbeElement::sDestroyed, 1);
  EXPECT_EQ(live.Delta(), 0);

  ProbeElement::sInitResult = 0;
  Element* ok = core->Create(55, 1);
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->Release(), 7);  // Release answers what Destroy answers
}

TEST(ElementCore, AcquireInstanceSharesAndClearsOnDestroy) {
  ScopedCore core;
  Element* a = AcquireInstance(core.get(), Kind::StringUtil, 0);
  Element* b = AcquireInstance(core.get(), Kind::StringUtil, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  // One count for each acquire and none for the table entry, so the second Release below destroys
  // the element and empties the entry.
  EXPECT_EQ(a->GetRefCount(), 2);
  EXPECT_EQ(core->GetInstance(Kind::StringUtil), a);
  b->Release();
  a->Release();
  EXPECT_EQ(core->GetInstance(Kind::StringUtil), nullptr);
  Element* c = AcquireInstance(core.get(), Kind::StringUtil, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetRefCount(), 1);
  c->Release();

  // A kind that cannot be made leaves the entry null.
  EXPECT_EQ(AcquireInstance(core.get(), 55, 0), nullptr);
  EXPECT_EQ(core->GetInstance(55), nullptr);
}

TEST(ElementCore, InstanceTableIgnoresKindsOutOfRange) {
  ScopedCore core;
  Element* e = core->Create(Kind::String, 0);
  for (int kind : {-1, 182, 5000}) {
    core->SetInstance(kind, e);
    EXPECT_EQ(core->GetInstance(kind), nullptr);
  }
  // 181 is the last valid slot and 182 the first one refused, even though Create makes nothing for
  // kind 181.
  core->SetInstance(181, e);
  EXPECT_EQ(core->GetInstance(181), e);
  // Emptied before the Release, so the table does not keep pointing at a destroyed element.
  core->SetInstance(181, nullptr);
  e->Release();
}

TEST(ElementCore, AssignStringMakesOnceAndReleasesOnNull) {
  ScopedCore core;
  LiveElements live;
  String* slot = nullptr;
  EXPECT_EQ(AssignString(core.get(), &slot, nullptr), 0);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(AssignString(core.get(), &slot, "one"), 0);
  String* first = slot;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(AssignString(core.get(), &slot, "two"), 0);
  // New text goes into the existing String, so pointers to it stay valid until null is assigned,
  // which releases it and clears the slot.
  EXPECT_EQ(slot, first);
  EXPECT_STREQ(slot->GetText(), "two");
  EXPECT_EQ(live.Delta(), 1);
  EXPECT_EQ(AssignString(core.get(), &slot, nullptr), 0);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(live.Delta(), 0);
}

TEST(ElementCore, KindNamesAndSingletons) {
  ScopedCore core;
  struct Case {
    int kind;
    const char* name;
  } cases[] = {{0, "Void"}, {1, nullptr}, {180, nullptr}, {116, "Roomvisor"}, {27, "Node"},
               {179, "EventManager"}, {178, nullptr}, {-3, nullptr}, {500, nullptr}};
  for (const auto& c : cases) {
    const char* name = core->GetKindName(c.kind);
    if (c.name)
      EXPECT_STREQ(name, c.name) << c.kind;
    else
      EXPECT_EQ(name, nullptr) << c.kind;
  }
  // Kind 11 counts as a singleton although Create returns null for it, so this answer does not
  // depend on a creator.
  for (int kind : {0, 11, 112, 146, 179}) EXPECT_TRUE(core->IsSingletonKind(kind)) << kind;
  for (int kind : {2, 27, 180, -1, 999}) EXPECT_FALSE(core->IsSingletonKind(kind)) << kind;
}

TEST(ElementCore, KindCastAndInterfaceOf) {
  ScopedCore core;
  Element* time = core->Create(Kind::SystemTime, 0);
  EXPECT_EQ(KindCast(time, Kind::SystemTime), time);
  EXPECT_EQ(KindCast(time, Kind::String), nullptr);
  EXPECT_EQ(KindCast(nullptr, Kind::String), nullptr);
  EXPECT_NE(GetInterfaceOf(time, InterfaceId::IntegerDayTime), nullptr);
  EXPECT_EQ(GetInterfaceOf(time, InterfaceId::Name), nullptr);
  EXPECT_EQ(GetInterfaceOf(nullptr, InterfaceId::Name), nullptr);
  time->Release();
}

TEST(ElementCore, ModulePathFromModuleFileName) {
  char out[64];
  EXPECT_TRUE(ComposeModulePath("D:\\a\\b\\m.dll", "x.dat", out, sizeof(out)));
  EXPECT_STREQ(out, "D:\\a\\b\\x.dat");
  EXPECT_TRUE(ComposeModulePath("/opt/marevo/libmv.so", "x.dat", out, sizeof(out)));
  EXPECT_STREQ(out, "/opt/marevo/x.dat");
  // Without a separator there is no directory to keep, so composing fails.
  EXPECT_FALSE(ComposeModulePath("m.dll", "x.dat", out, sizeof(out)));
  // "/a/x.dat" needs 8 characters plus the terminator, which 5 bytes cannot hold.
  EXPECT_FALSE(ComposeModulePath("/a/m.dll", "x.dat", out, 5));

  Core* core = StartCore(nullptr, nullptr, 0, "x.dat");
  ASSERT_NE(core, nullptr);
  ASSERT_NE(core->GetModulePath(), nullptr);
  std::string path = core->GetModulePath();
  // The directory depends on where the module was loaded from, so only the last 6 characters, the
  // length of "/x.dat", are compared.
  EXPECT_EQ(path.substr(path.size() - 6), "/x.dat");
  core->Release();
  // With no ScopedCore here, the test releases the core itself and then unbinds it.
  BindCore(nullptr);
}

TEST(ElementCore, RefHandleCountsAndReleases) {
  ScopedCore core;
  LiveElements live;
  {
    Ref<String> s(static_cast<String*>(core->Create(Kind::String, 0)));
    EXPECT_EQ(s->GetRefCount(), 1);
    Ref<String> copy = s;
    EXPECT_EQ(s->GetRefCount(), 2);
    Ref<String> moved = std::move(copy);
    EXPECT_FALSE(copy);
    // Still 2, for s and moved: a move hands over the reference and leaves the source empty.
    EXPECT_EQ(s->GetRefCount(), 2);
  }
  // Checked outside the block, once both remaining handles have dropped their references.
  EXPECT_EQ(live.Delta(), 0);
}
