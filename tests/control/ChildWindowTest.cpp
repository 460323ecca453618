// The engine host: its properties, the factory choice, the start and stop
// handshakes, page commands, host requests and URL resolution, offscreen
// with a test application factory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/Core.h"
#include "core/String.h"
#include "tests/control/ControlTestSupport.h"
#include "tests/support/TestEnvironment.h"

using namespace MRV2;
using namespace ControlTest;

namespace {

/// A String of the host's Core holding text ("keep" marks "untouched").
Ref<String> MakeString(ChildWindow* host, const char* text = "keep") {
  Ref<String> s(KindCastAs<String>(host->GetCore()->Create(Kind::String, 0)));
  if (s && text) s->Set(text);
  return s;
}

// A null reference or null text becomes "(none)", since a std::string must not be built from a
// null pointer.
std::string TextOf(const Ref<String>& s) { return s && s->GetText() ? s->GetText() : "(none)"; }

using ControlHost = HostFixture;

// The whole text has to match: a prefix ("view"), a longer word ("viewers") and a leading blank
// all give 0, like a missing property. The missing case must stay first, because a value set on
// the host remains for the later rows.
TEST_F(ControlHost, FactoryKindFollowsMrvtypeWithoutCase) {
  struct Case {
    const char* value;  // null: the property is missing
    int kind;
  };
  const Case cases[] = {{nullptr, 0},          {"", 0},       {"viewer", 149}, {"VIEWER", 149}, {"roomvis", 147},
                        {"RoomVis", 147},      {"view", 0},   {"viewers", 0},  {" viewer", 0}};
  for (const Case& c : cases) {
    if (c.value) host->SetStringProperty("mrvtype", c.value);
    EXPECT_EQ(host->FactoryKindOf(), c.kind) << (c.value ? c.value : "(missing)");
  }
}

TEST_F(ControlHost, ViewerTypesStartTheEngine) {
  // Absent, empty, the viewer in any case, and texts not in the table.
  const char* const types[] = {nullptr, "", "viewer", "VIEWER", "something"};
  // One host goes through five full starts and stops, so this also covers restarting. The null
  // entry comes first, while mrvtype has not been set yet.
  for (const char* type : types) {
    SCOPED_TRACE(type ? type : "(missing)");
    if (type) host->SetStringProperty("mrvtype", type);
    EXPECT_EQ(StartEngine(), 1);
    EXPECT_TRUE(host->IsReady());
    EXPECT_EQ(host->ErrorText(), nullptr);
    EXPECT_NE(host->EngineHwnd(), 0u);
    EXPECT_TRUE(Platform::IsChild(window, host->EngineHwnd()));
    host->StopEngineThread();
    EXPECT_FALSE(host->IsReady());
    EXPECT_EQ(host->EngineHwnd(), 0u);
  }
  EXPECT_EQ(Seen().creates, 5);
  EXPECT_EQ(Seen().destroys, 5);
}

// FactoryKindOf knows this type as 147, yet the start ends in state 2 with an error text. A
// command afterwards is refused and leaves the caller's String alone.
TEST_F(ControlHost, RoomvisFailsWithTheFactoryError) {
  host->SetStringProperty("mrvtype", "roomvis");
  EXPECT_EQ(StartEngine(), 2);
  EXPECT_FALSE(host->IsReady());
  ASSERT_NE(host->ErrorText(), nullptr);
  EXPECT_STREQ(host->ErrorText(), "MVError: 132 - Unable to create Factory.");
  Ref<String> result = MakeString(host);
  EXPECT_FALSE(host->RunCommand("GetRealtimeAntialias()", result.get()));
  EXPECT_EQ(TextOf(result), "keep");
}

TEST_F(ControlHost, FailedBuildsEndOnMessageTwoAndAreTornDownOnce) {
  struct Case {
    FactoryMode mode;
    int state;
    bool error;
  };
  const Case cases[] = {{FactoryMode::CreateFails, 2, true},
                        {FactoryMode::StartFails, 2, true},
                        // Without a runner the engine never reports that it runs.
                        {FactoryMode::NoRunner, 2, false}};
  // The Core keeps what its first engine start makes for good.
  ASSERT_EQ(StartEngine(), 1);
  host->StopEngineThread();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    Seen().mode = c.mode;
    Seen().destroys = 0;
    // The baseline is taken anew for each case, after the warm-up and before the failing start.
    MRV2Test::LiveElements live;
    EXPECT_EQ(StartEngine(), c.state);
    EXPECT_FALSE(host->IsReady());
    EXPECT_EQ(host->ErrorText() != nullptr, c.error);
    host->StopEngineThread();
    EXPECT_EQ(Seen().destroys, 1);
    // The second stop must do nothing: the destroy count stays at 1.
    host->StopEngineThread();
    EXPECT_EQ(Seen().destroys, 1);
    EXPECT_EQ(live.Delta(), 0);
  }
}

// Names compare without case, and a getter that finds nothing usable leaves the caller's variable
// as it was. The presets -7, 42 and "keep" make an untouched output visible.
TEST_F(ControlHost, PropertiesIgnoreCaseAndKeepDefaults) {
  host->SetIntProperty("VideoDevice", 3);
  int value = -7;
  host->GetIntProperty("videodevice", &value);
  EXPECT_EQ(value, 3);
  host->SetIntProperty("VIDEODEVICE", -1);
  host->GetIntProperty("videoDevice", &value);
  EXPECT_EQ(value, -1);

  struct Case {
    const char* name;
    int preset;
    int expected;
  };
  host->SetStringProperty("src", "scene.mrv");
  // A missing name keeps the preset 42, while a name that holds text does write and gives 0.
  const Case ints[] = {{"missing", 42, 42}, {"src", 42, 0}, {"SRC", -5, 0}};
  for (const Case& c : ints) {
    int out = c.preset;
    host->GetIntProperty(c.name, &out);
    EXPECT_EQ(out, c.expected) << c.name;
  }

  host->SetStringProperty("BackColor", "#FF0000");
  host->SetStringProperty("empty", nullptr);
  struct TextCase {
    const char* name;
    const char* expected;
  };
  // Reading an integer property as text, or one set to null, leaves "keep" just as a missing name
  // does.
  const TextCase texts[] = {{"backcolor", "#FF0000"}, {"videodevice", "keep"}, {"missing", "keep"}, {"empty", "keep"}};
  for (const TextCase& c : texts) {
    Ref<String> out = MakeString(host);
    host->GetStringProperty(c.name, out.get());
    EXPECT_EQ(TextOf(out), c.expected) << c.name;
  }
}

// Only '#' followed by hex digits gives a colour, in either case: "#00ff80" becomes 0x00FF80.
// Everything else here falls back to white. The empty text follows a valid colour on the same
// host, so the fallback cannot be the previous value.
TEST_F(ControlHost, BackgroundColourFromBackcolor) {
  EXPECT_EQ(host->BackgroundColor(), 0xFFFFFFu);  // missing
  struct Case {
    const char* text;
    uint32_t colour;
  };
  const Case cases[] = {{"#FF0000", 0xFF0000u}, {"#00ff80", 0x00FF80u}, {"#102030", 0x102030u},
                        {"", 0xFFFFFFu},        {"red", 0xFFFFFFu},     {"FF0000", 0xFFFFFFu},
                        {"#", 0xFFFFFFu}};
  for (const Case& c : cases) {
    host->SetStringProperty("BackColor", c.text);
    EXPECT_EQ(host->BackgroundColor(), c.colour) << c.text;
  }
}

TEST_F(ControlHost, ResolveUrlCases) {
  struct Case {
    const char* base;  // null: no "baseurl"
    const char* url;
    const char* expected;
  };
  // The rows without a base come first, because a baseurl once set stays on the host. An absolute
  // address passes unchanged with or without a base. For a relative one the base's last segment is
  // dropped, so index.html gives way to sample.mrv, and "../" climbs from /a/b/ to /a/.
  const Case cases[] = {
      {nullptr, "sample.mrv", "keep"},
      {nullptr, "file:///tmp/a.mrv", "file:///tmp/a.mrv"},
      {"http://example.com/pages/", "http://other.org/a.mrv", "http://other.org/a.mrv"},
      {"http://example.com/pages/", "sample.mrv", "http://example.com/pages/sample.mrv"},
      {"http://example.com/pages/index.html", "sample.mrv", "http://example.com/pages/sample.mrv"},
      {"http://example.com/a/b/", "../c/x.mrv", "http://example.com/a/c/x.mrv"},
      {"file:///home/page/", "build/sample.mrv", "file:///home/page/build/sample.mrv"},
  };
  for (const Case& c : cases) {
    if (c.base) host->SetStringProperty("baseurl", c.base);
    Ref<String> out = MakeString(host);
    // The return value is 0 even when there is no base and nothing was written, so only the text
    // tells the two apart.
    EXPECT_EQ(host->ResolveUrl(c.url, out.get()), 0);
    EXPECT_EQ(TextOf(out), c.expected) << c.url << " against " << (c.base ? c.base : "(none)");
  }
  // A combination that would not fit leaves the caller's copy.
  Ref<String> out = MakeString(host);
  ResolveAgainstBaseUrl(std::string(1100, 'a').c_str(), "http://example.com/", out.get());
  EXPECT_EQ(TextOf(out), "keep");
  // Without a base a relative address has nothing to join, and the same String still holds "keep".
  ResolveAgainstBaseUrl("sample.mrv", nullptr, out.get());
  EXPECT_EQ(TextOf(out), "keep");
}

TEST_F(ControlHost, CommandsRunOnlyWhenReady) {
  Ref<String> result = MakeString(host);
  // Before the start a valid and a malformed command are refused alike, and neither reaches the
  // engine.
  EXPECT_FALSE(host->RunCommand("GetRealtimeAntialias()", result.get()));
  EXPECT_FALSE(host->RunCommand("NoSuchFunction(", result.get()));
  EXPECT_EQ(TextOf(result), "keep");
  EXPECT_EQ(Seen().scriptsSent, 0);

  // Set before the start, this is the value the running engine reports as "1" below.
  host->SetIntProperty("realtimeantialias", 1);
  ASSERT_EQ(StartEngine(), 1);
  EXPECT_TRUE(host->RunCommand("GetRealtimeAntialias()", result.get()));
  EXPECT_EQ(TextOf(result), "1");
  // A command without a result value gives the empty text.
  EXPECT_TRUE(host->RunCommand("SetRealtimeAntialias(0)", result.get()));
  EXPECT_EQ(TextOf(result), "");
  int value = 5;
  // The command's effect is also visible in the host's own property, under another spelling of its
  // name.
  host->GetIntProperty("RealtimeAntialias", &value);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(Seen().scriptsSent, 2);

  host->StopEngineThread();
  Ref<String> after = MakeString(host);
  EXPECT_FALSE(host->RunCommand("GetRealtimeAntialias()", after.get()));
  EXPECT_EQ(TextOf(after), "keep");
  // Pumping delivers whatever was posted to the page; none of the refused commands may have left a
  // request.
  PumpPage(window);
  EXPECT_TRUE(Requests().empty());
}

TEST_F(ControlHost, FailedCompileFiresOnScriptErrorOnlyWhenEnabled) {
  ASSERT_EQ(StartEngine(), 1);
  // The same failing command runs with event 14 first off and then on. It returns false both times
  // and no script is sent to the engine; only the request to the page differs.
  for (bool enabled : {false, true}) {
    SCOPED_TRACE(enabled);
    EnableEvent(14, enabled);
    Requests().clear();
    Ref<String> result = MakeString(host);
    EXPECT_FALSE(host->RunCommand("NoSuchFunction()", result.get()));
    EXPECT_EQ(TextOf(result), "keep");
    PumpPage(window);
    EXPECT_EQ(Seen().scriptsSent, 0);
    if (enabled) {
      ASSERT_EQ(Requests().size(), 1u);
      EXPECT_EQ(Requests()[0].first, 0);
      // Searching backwards from position 0 is a prefix test, so the rest of the error message is
      // not fixed here.
      EXPECT_EQ(Requests()[0].second.rfind("OnScriptError('", 0), 0u) << Requests()[0].second;
    } else {
      EXPECT_TRUE(Requests().empty());
    }
  }
}

// Requests are posted and arrive in the order they were made, with 0 marking a script and 1 an
// address. The two new-window calls return 1 and post nothing, which is why only two requests are
// expected.
TEST_F(ControlHost, HostRequestsReachThePageWindow) {
  EXPECT_EQ(StartEngine(), 1);
  EXPECT_EQ(host->RunPageScript("OnTest('a');"), 0);
  EXPECT_EQ(host->OpenUrl("http://example.com/"), 0);
  EXPECT_EQ(host->OpenUrlInNewWindow("http://example.com/"), 1);
  EXPECT_EQ(host->PostDataToNewWindow("http://example.com/", "x", 1), 1);
  PumpPage(window);
  ASSERT_EQ(Requests().size(), 2u);
  EXPECT_EQ(Requests()[0], std::make_pair(0, std::string("OnTest('a');")));
  EXPECT_EQ(Requests()[1], std::make_pair(1, std::string("http://example.com/")));
}

// RunPageScript accepts one complete call with its closing semicolon. A stray start, a second
// statement, a missing semicolon, an empty text and null all return 1. The accepted text shows
// that a dotted name, a quoted string and a negative number are allowed.
TEST_F(ControlHost, OnlyCallShapedTextsReachThePage) {
  EXPECT_EQ(StartEngine(), 1);
  for (const char* text : {"x);alert(1);//('sample.mrv');", "OnTest('a'); alert(1);", "alert(1)", "", "a.b('x',-2);"}) {
    SCOPED_TRACE(text);
    const bool call = std::string(text) == "a.b('x',-2);";
    EXPECT_EQ(host->RunPageScript(text), call ? 0 : 1);
  }
  EXPECT_EQ(host->RunPageScript(nullptr), 1);
  PumpPage(window);
  ASSERT_EQ(Requests().size(), 1u);
  EXPECT_EQ(Requests()[0], std::make_pair(0, std::string("a.b('x',-2);")));
}

TEST_F(ControlHost, RequestsThatCannotBePostedReleaseTheirText) {
  host->StartEngineThread(window);
  host->StopEngineThread();
  // Pending messages are delivered while the window still exists, so they do not disturb the count
  // taken below.
  PumpPage(window);
  Platform::DestroyWindow(window);
  window = 0;
  MRV2Test::LiveElements live;
  // With the window gone the post fails, and the text made for it must be released by the call
  // itself.
  EXPECT_EQ(host->RunPageScript("OnTest();"), 1);
  EXPECT_EQ(host->OpenUrl("http://example.com/"), 1);
  EXPECT_EQ(live.Delta(), 0);
}

// A host that already has its Core refuses a second Start. The engine thread needs both a window
// and a started host, so window 0 fails on the first and a fresh ChildWindow on the second.
TEST_F(ControlHost, StartNeedsALiveHostWindowAndOneCore) {
  EXPECT_FALSE(host->Start(nullptr));
  EXPECT_FALSE(host->StartEngineThread(0));
  EXPECT_FALSE(host->IsReady());
  ChildWindow unstarted;
  EXPECT_FALSE(unstarted.StartEngineThread(window));
  host->BindCore();
}

TEST_F(ControlHost, StopAfterTheEngineEndedByItselfDestroysOnce) {
  ASSERT_EQ(StartEngine(), 1);
  // The engine window closes without the host asking.
  Platform::PostMessage(host->EngineHwnd(), Platform::WM_CLOSE, 0, 0);
  // PostMessage returns before the close is handled, so the test waits for state 2 before it looks
  // at the counts.
  EXPECT_EQ(host->WaitEngineState(), 2);
  EXPECT_FALSE(host->IsReady());
  // The teardown has already happened by now; the later stop must not repeat it.
  EXPECT_EQ(Seen().destroys, 1);
  host->StopEngineThread();
  EXPECT_EQ(Seen().destroys, 1);
}

TEST_F(ControlHost, FocusGoesToTheEngineWindow) {
  // Without an engine window the call has nothing to focus and must simply return.
  host->FocusEngineWindow();
  ASSERT_EQ(StartEngine(), 1);
  host->FocusEngineWindow();
  EXPECT_EQ(Platform::GetFocus(), host->EngineHwnd());
}

TEST(ControlHostLifetime, RepeatedStartAndStopLeavesNoElement) {
  // This test does not use the fixture, so it registers the kinds, sets the mode and makes the
  // page window itself.
  RegisterTestKinds();
  Seen().mode = FactoryMode::Builds;
  Platform::HWND window = MakePageWindow();
  ASSERT_NE(window, 0u);
  MRV2Test::LiveElements live;
  for (int round = 0; round < 4; ++round) {
    ChildWindow host;
    ASSERT_TRUE(host.Start(nullptr));
    host.SetIntProperty("hwnd", static_cast<int>(window));
    // The third round fails to build its engine, so the failure path is checked for leftovers too.
    host.SetStringProperty("mrvtype", round == 2 ? "roomvis" : "viewer");
    ASSERT_TRUE(host.StartEngineThread(window));
    Ref<String> result(KindCastAs<String>(host.GetCore()->Create(Kind::String, 0)));
    // The results are not checked: nothing waits for the engine to be ready, and only what remains
    // afterwards matters.
    host.RunCommand("GetRealtimeAntialias()", result.get());
    host.RunPageScript("OnTest();");
    // The String came from the host's Core, so it is let go before ReleaseCore.
    result = Ref<String>();
    host.StopEngineThread();
    PumpPage(window);
    host.ReleaseCore();
  }
  Platform::DestroyWindow(window);
  // Counted after every host has been destroyed and each round's posted requests have been pumped.
  EXPECT_EQ(live.Delta(), 0);
}

}  // namespace
