// Page events: the call texts the page receives, the enable rules, hooks,
// and firings from two threads at once.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/ModuleContainer.h"
#include "interfaces/EventManager.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer/EventManagerImp.h"

using namespace MRV2;
using namespace ViewerTest;

namespace {

// Both pointers are acquired in the constructor and released in the destructor. The destructor
// body runs before the members are destroyed, so the core and the host handed to the container
// still exist while the event manager and then the container are released.
struct PageEvents : ::testing::Test {
  PageEvents() {
    container = AcquireInstanceAs<ModuleContainer>(core.get());
    container->SetHost(&host);
    events = AcquireInstanceAs<EventManager>(core.get());
  }
  ~PageEvents() override {
    events->Release();
    container->Release();
  }
  ViewerCore core;
  RecordingHost host;
  ModuleContainer* container = nullptr;
  EventManager* events = nullptr;
};

}  // namespace

// Each row fires one event and compares the whole call text. Arguments don't simply come out
// strings first: event 10 with strings "(room)1" and "room" and int 12 puts the 12 between them. A
// null string is written as '(null)'.
TEST_F(PageEvents, CallTextsAreWholeAndEscaped) {
  struct Case {
    const char* what;
    int id;
    std::vector<const char*> strings;
    std::vector<int> ints;
    const char* expected;  // null: no call
  };
  // The line separator row splits its literal before "b" because b is a hex digit and would
  // otherwise be read as part of the \xA8 escape.
  const Case cases[] = {
      {"no id parameter", 0, {nullptr}, {}, "OnInitialize('(null)');"},
      {"middle button", 2, {}, {3}, "OnMouseKeyPress(3);"},
      {"right control", 4, {}, {73}, "OnKeyPress(73);"},
      {"quote breaking out", 7, {"x');steal();//"}, {2}, "OnMouseEnter('x\\');steal();//',2);"},
      {"backslash CR LF", 14, {"a\\b\rc\nd"}, {}, "OnScriptError('a\\\\b\\rc\\nd');"},
      {"closing script tag", 14, {"</script>"}, {}, "OnScriptError('\\x3C/script>');"},
      {"line separators", 14, {"a\xE2\x80\xA8" "b\xE2\x80\xA9"}, {}, "OnScriptError('a\\u2028b\\u2029');"},
      {"control and double quote", 14, {"\x01\"\x7F"}, {}, "OnScriptError('\\x01\\\"\\x7F');"},
      {"Windows-1252 byte", 1, {"caf\xE9.mrv"}, {}, "OnSceneLoad('caf\xC3\xA9.mrv');"},
      {"three arguments", 10, {"(room)1", "room"}, {12}, "OnExternalResourceMerge('(room)1',12,'room');"},
      {"two strings", 16, {"node", "player"}, {}, "OnPlayerCreate('node','player');"},
  };
  // Events such as 2 start disabled, so every id is switched on first; otherwise a row could fail
  // for lack of a call rather than for its text.
  for (int id = 0; id < events->GetEventCount(); ++id) events->SetEventEnabled(id, 1);
  for (const Case& c : cases) {
    host.calls.clear();
    events->Fire(c.id, c.strings.data(), static_cast<int>(c.strings.size()), c.ints.data(),
                 static_cast<int>(c.ints.size()));
    ASSERT_EQ(host.calls.size(), 1u) << c.what;
    EXPECT_EQ(host.calls[0], c.expected) << c.what;
  }
}

// Id 0 starts enabled and id 2 does not. With 18 events the valid ids are 0 to 17, so 18 and -1
// test both edges. A firing that sends nothing answers 1.
TEST_F(PageEvents, OnlyEnableValueOneFiresAndIdsOutsideAreIgnored) {
  EXPECT_EQ(events->GetEventCount(), 18);
  EXPECT_EQ(events->GetEventEnabled(0), 1);
  EXPECT_EQ(FirePageEvent(core.get(), 2, {}, {1}), 1) << "a click fires nothing until enabled";
  events->SetEventEnabled(2, 2);
  EXPECT_EQ(FirePageEvent(core.get(), 2, {}, {1}), 1) << "2 is not 1";
  events->SetEventEnabled(40, 1);
  EXPECT_EQ(events->GetEventEnabled(40), 0);
  EXPECT_EQ(events->GetEventName(18), nullptr);
  EXPECT_EQ(events->FireEvent(18), 1);
  EXPECT_EQ(events->FireEvent(-1), 1);
  EXPECT_TRUE(host.calls.empty());

  events->SetEventEnabled(4, 1);
  // The name is the function the page call uses, so renaming event 4 turns the text into
  // keyDown(65);.
  events->SetEventName(4, "keyDown");
  FirePageEvent(core.get(), 4, {}, {65});
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0], "keyDown(65);");
}

TEST_F(PageEvents, AHookAnsweringZeroSuppresses) {
  // Starts at -1 so that the check for 0 shows the getter wrote to it even with no hook set.
  intptr_t data = -1;
  EventManager::EventHook hook = nullptr;
  events->GetEventHook(7, &hook, &data);
  EXPECT_EQ(hook, nullptr);
  EXPECT_EQ(data, 0);
  events->SetEventEnabled(7, 1);
  events->SetEventHook(7, [](intptr_t, EventManager*) { return 0; }, 5);
  FirePageEvent(core.get(), 7, {"n"}, {1});
  EXPECT_TRUE(host.calls.empty());
  // The hook reads the firing's argument while it runs and compares it with its user data, 5:
  // firing 5 answers 1 and is sent, firing 6 answers 0 and is dropped.
  events->SetEventHook(7, [](intptr_t userData, EventManager* m) -> int { return m->GetIntArgument(0) == userData; }, 5);
  FirePageEvent(core.get(), 7, {"n"}, {5});
  FirePageEvent(core.get(), 7, {"n"}, {6});
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0], "OnMouseEnter('n',5);");
}

TEST_F(PageEvents, WithoutAHostNothingIsSent) {
  container->SetHost(nullptr);
  // Enabled, so the missing host is the only reason left for the answer 1.
  events->SetEventEnabled(3, 1);
  EXPECT_EQ(FirePageEvent(core.get(), 3, {}, {1}), 1);
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(PageEvents, FiringsLeaveNoPointerToTheFirersTexts) {
  events->SetEventEnabled(14, 1);
  {
    std::string text = "gone";
    FirePageEvent(core.get(), 14, {text.c_str()});
  }
  // The text died with the block above, so a pointer kept from the firing would dangle here.
  EXPECT_EQ(events->GetStringArgument(0), nullptr);
}

// The page thread reports a compile error while the engine thread fires
// mouse keys: every call text stays whole with its own arguments.
TEST(ViewerEventThreads, FiringsFromTwoThreadsDoNotMix) {
  ViewerCore core;
  RecordingHost host;
  auto* container = AcquireInstanceAs<ModuleContainer>(core.get());
  container->SetHost(&host);
  auto* events = AcquireInstanceAs<EventManager>(core.get());
  events->SetEventEnabled(2, 1);
  events->SetEventEnabled(14, 1);
  constexpr int kRounds = 300;
  std::thread page([&] {
    for (int i = 0; i < kRounds; ++i) {
      // The string lives for one round only, so its text must be used up before the firing
      // returns.
      std::string text = "error " + std::to_string(i);
      FirePageEvent(core.get(), 14, {text.c_str()});
    }
  });
  for (int i = 0; i < kRounds; ++i) FirePageEvent(core.get(), 2, {}, {i % 3 + 1});
  // The calls are read below without a lock, which is sound only once the other thread has ended.
  page.join();
  ASSERT_EQ(host.calls.size(), 2u * kRounds);
  int errors = 0;
  for (const std::string& call : host.calls) {
    if (call.rfind("OnScriptError('error ", 0) == 0) {
      // Mouse calls may fall anywhere between, but one thread fires all the errors in order, so
      // the nth error call found must carry the number n, counting from 0.
      EXPECT_EQ(call, "OnScriptError('error " + std::to_string(errors) + "');");
      ++errors;
    } else {
      EXPECT_TRUE(call == "OnMouseKeyPress(1);" || call == "OnMouseKeyPress(2);" || call == "OnMouseKeyPress(3);")
          << call;
    }
  }
  EXPECT_EQ(errors, kRounds);
  events->Release();
  container->Release();
}
