// Plug-in instances through the stand-in browser: page parameters, the
// engine start on the first real window, streams, page events and URL
// requests, the scripting object and two instances on one page thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/String.h"
#include "plugin/Plugin.h"
#include "plugin/PluginHost.h"
#include "plugin/ScriptablePluginObject.h"
#include "tests/control/ControlTestSupport.h"
#include "tests/plugin/PluginTestSupport.h"

using namespace MRV2;
using namespace MRV2::Npapi;
using namespace PluginTest;

namespace {

TEST_F(PluginPage, AttributesBecomeTypedProperties) {
  // Plug-in calls receive &instances[i] as their NPP. Reserving first keeps those addresses valid
  // while instances are added; a reallocation would move the elements.
  instances.reserve(4);
  // Mixed-case names are found in lower case below, and "100%" is stored as the number 100. An
  // empty attribute does not become an empty text: reading it gives "(none)". The antialias values
  // checked below are not among these attributes, so they come from defaults.
  const size_t i = New({{"width", "100%"}, {"height", "300"}, {"VideoDevice", "-1"}, {"empty", ""}, {"id", "v1"}});
  ASSERT_EQ(Show(i), NPERR_NO_ERROR);
  EXPECT_TRUE(PluginAt(i)->IsRunning());
  EXPECT_EQ(Int(i, "width"), 100);
  EXPECT_EQ(Int(i, "height"), 300);
  EXPECT_EQ(Int(i, "videodevice"), -1);
  EXPECT_EQ(Int(i, "realtimeantialias"), 1);
  EXPECT_EQ(Int(i, "antialiaspasses"), 2);
  EXPECT_EQ(Text(i, "id"), "v1");
  EXPECT_EQ(Text(i, "empty"), "(none)");
  EXPECT_EQ(Text(i, "baseurl"), "http://example.test/pages/");
  EXPECT_EQ(Int(i, "hwnd"), static_cast<int>(windows[0]));
  // No "mrvtype": the viewer factory ran.
  EXPECT_GE(ControlTest::Seen().creates.load(), 1);
}

TEST_F(PluginPage, NullWindowHandleStartsNothingAndDestroyWithoutWindowIsClean) {
  instances.reserve(2);
  const size_t i = New({});
  // The zeroed area has a null window handle. The call is accepted, but the plug-in stays
  // uninitialized and has no core, and destroying it in that state must still clear pdata.
  NPWindow area{};
  EXPECT_EQ(funcs.setwindow(&instances[i], &area), NPERR_NO_ERROR);
  EXPECT_FALSE(PluginAt(i)->IsInitialized());
  EXPECT_EQ(PluginAt(i)->GetCore(), nullptr);
  EXPECT_EQ(funcs.destroy(&instances[i], nullptr), NPERR_NO_ERROR);
  EXPECT_EQ(instances[i].pdata, nullptr);
}

TEST_F(PluginPage, FailedInitDeletesThePlugin) {
  instances.reserve(1);
  const size_t i = New({});
  // Without property sets the engine core cannot start. The table is the
  // process's: the tests after this one get it back whole.
  const ElementCreator propertySets = DefaultCreators().entries[Kind::PropertySet];
  DefaultCreators().Set(Kind::PropertySet, nullptr);
  const NPError shown = Show(i);
  // The entry goes back before the first check, so that no check runs with the table incomplete.
  DefaultCreators().Set(Kind::PropertySet, propertySets);
  EXPECT_EQ(shown, NPERR_MODULE_LOAD_FAILED_ERROR);
  // After the failed start neither the NPP nor the window's user data may still point to the
  // deleted plug-in.
  EXPECT_EQ(instances[i].pdata, nullptr);
  EXPECT_EQ(Platform::GetWindowLongPtr(windows[0], Platform::GWLP_USERDATA), 0);
}

TEST_F(PluginPage, HandleOfAnotherLayerGetsAWindowOfItsOwn) {
  instances.reserve(1);
  const size_t i = New({});
  // Offscreen: no X window either (the process's display comes back after).
  const char* display = std::getenv("DISPLAY");
  const std::string savedDisplay = display ? display : "";
  unsetenv("DISPLAY");
  // The destructor puts DISPLAY back on each way out of the test, also when an ASSERT returns
  // early. It holds a reference to savedDisplay and so must be declared after it, since locals are
  // destroyed in reverse order. If DISPLAY was not set before, it stays unset.
  struct PutBack {
    const std::string& value;
    bool had;
    ~PutBack() {
      if (had) setenv("DISPLAY", value.c_str(), 1);
    }
  } putBack{savedDisplay, display != nullptr};
  NPWindow area{};
  area.window = reinterpret_cast<void*>(uintptr_t{0xDEAD0001});  // no window of this layer
  area.width = 320;
  area.height = 200;
  ASSERT_EQ(funcs.setwindow(&instances[i], &area), NPERR_NO_ERROR);
  // The handle is copied here because the plug-in is gone by the last check, which asks whether
  // its window went with it.
  Platform::HWND own = PluginAt(i)->Window();
  ASSERT_TRUE(Platform::IsWindow(own));
  Platform::RECT client;
  Platform::GetClientRect(own, &client);
  // The plug-in's own window takes its client size from the area the browser passed, 320 by 200.
  EXPECT_EQ(client.right, 320);
  EXPECT_EQ(client.bottom, 200);
  EXPECT_TRUE(PluginAt(i)->IsRunning());
  EXPECT_EQ(funcs.destroy(&instances[i], nullptr), NPERR_NO_ERROR);
  EXPECT_FALSE(Platform::IsWindow(own));
}

TEST_F(PluginPage, OfferedStreamIsDestroyedDone) {
  instances.reserve(1);
  const size_t i = New({{"src", "scene.mrv"}});
  NPStream stream{};
  uint16_t type = NP_NORMAL;
  EXPECT_EQ(funcs.newstream(&instances[i], const_cast<char*>("application/x-mv2011"), &stream, 0, &type),
            NPERR_NO_ERROR);
  // The offer is answered with no error, yet the plug-in has the browser end the stream at once,
  // with the reason "done" and not as a failure.
  ASSERT_EQ(TheBrowser().destroyedStreams.size(), 1u);
  EXPECT_EQ(TheBrowser().destroyedStreams[0], NPRES_DONE);
}

TEST_F(PluginPage, PageEventsOfTheEventShapeAreEvaluated) {
  instances.reserve(1);
  const size_t i = New({{"id", "a'b"}});
  ASSERT_EQ(Show(i), NPERR_NO_ERROR);
  Plugin* plugin = PluginAt(i);
  struct Case {
    const char* text;
    bool evaluated;
  };
  // Names are held to the event manager's 64 characters, dots included.
  const std::string longest = std::string(31, 'a') + "." + std::string(32, 'b') + "(1);";
  const std::string tooLong = std::string(31, 'a') + "." + std::string(33, 'b') + "(1);";
  // A text passes only if it is a single call and nothing else: a name whose dotted parts are not
  // empty and do not start with a digit, then quoted texts or numbers as arguments. A bare word
  // such as a is refused as an argument, as are a second statement, trailing text and an unclosed
  // quote.
  const Case cases[] = {{"OnInitialize('a\\'b');", true},
                        {longest.c_str(), true},
                        {tooLong.c_str(), false},
                        {"a..b();", false},
                        {".a();", false},
                        {"page.handlers.OnSceneLoad('x',-3,4);", true},
                        {"OnX();", true},
                        {"alert(1);evil();", false},
                        {"OnX('a');x", false},
                        {"OnX(a);", false},
                        {"1OnX();", false},
                        {"OnX('open);", false}};
  for (const Case& c : cases) {
    // Cleared for each case, so that the size check below counts this case alone.
    TheBrowser().evaluated.clear();
    EXPECT_EQ(plugin->RunPageScript(c.text), c.evaluated) << c.text;
    EXPECT_EQ(TheBrowser().evaluated.size(), c.evaluated ? 1u : 0u) << c.text;
    // An accepted text reaches the browser unchanged, with its escapes as they were written.
    if (c.evaluated && !TheBrowser().evaluated.empty()) EXPECT_EQ(TheBrowser().evaluated[0], c.text);
  }
}

TEST_F(PluginPage, HostRequestsGoThroughTheSubclassedWindow) {
  instances.reserve(1);
  const size_t i = New({});
  ASSERT_EQ(Show(i), NPERR_NO_ERROR);
  PluginHost* host = PluginAt(i)->Host();
  // What the start may have sent is dropped, because the lists are compared as a whole below.
  TheBrowser().fetched.clear();
  TheBrowser().evaluated.clear();
  EXPECT_EQ(host->RunPageScript("OnInitialize('v');"), 0);
  EXPECT_EQ(host->OpenUrl("next.html"), 0);
  // The answer is 0 here too, but the address appears in neither list afterwards: 0 does not mean
  // that the browser was asked.
  EXPECT_EQ(host->OpenUrl("javascript:alert(1)"), 0);
  EXPECT_EQ(host->OpenUrl("https://other.test/x"), 0);
  // The requests are carried out as the page's window handles its messages, so the browser's lists
  // are read only after this.
  ControlTest::PumpPage(windows[0]);
  ASSERT_EQ(TheBrowser().evaluated.size(), 1u);
  EXPECT_EQ(TheBrowser().evaluated[0], "OnInitialize('v');");
  // An entry is the address, a space and the target. These requests name no target, which leaves
  // the space at the end. The relative address was resolved against the page's folder.
  const std::vector<std::string> expected = {"http://example.test/pages/next.html ", "https://other.test/x "};
  EXPECT_EQ(TheBrowser().fetched, expected);
}

TEST_F(PluginPage, PostsAndOpensOnThePageThreadOnly) {
  instances.reserve(1);
  const size_t i = New({});
  ASSERT_EQ(Show(i), NPERR_NO_ERROR);
  PluginHost* host = PluginAt(i)->Host();
  // The four bytes 1 to 4 arrive Base64 encoded as AQIDBA==. A null pointer with length 0 is a
  // valid empty post, while a negative length is refused with 1 and posts nothing.
  EXPECT_EQ(host->PostDataToNewWindow("http://a.test/p", "\x01\x02\x03\x04", 4), 0);
  EXPECT_EQ(host->PostDataToNewWindow("http://a.test/p", nullptr, 0), 0);
  EXPECT_EQ(host->PostDataToNewWindow("http://a.test/p", "x", -1), 1);
  EXPECT_EQ(host->OpenUrlInNewWindow("http://a.test/n"), 0);
  const std::vector<std::string> posted = {"http://a.test/p _blank AQIDBA==", "http://a.test/p _blank "};
  EXPECT_EQ(TheBrowser().posted, posted);
  int answers[2] = {-1, -1};
  // From another thread both calls must answer 1 and leave the browser alone, so the counts below
  // stay at two posts and one fetch. The join comes before the answers are read, which keeps the
  // two threads from touching the array at once.
  std::thread other([&] {
    answers[0] = host->OpenUrlInNewWindow("http://a.test/n");
    answers[1] = host->PostDataToNewWindow("http://a.test/p", "ab", 2);
  });
  other.join();
  EXPECT_EQ(answers[0], 1);
  EXPECT_EQ(answers[1], 1);
  EXPECT_EQ(TheBrowser().posted.size(), 2u);
  ASSERT_EQ(TheBrowser().fetched.size(), 1u);
  EXPECT_EQ(TheBrowser().fetched[0], "http://a.test/n _blank");
  // An absolute URL stays as it is against the base.
  Ref<String> out(KindCastAs<String>(PluginAt(i)->GetCore()->Create(Kind::String, 0)));
  // The preset text would still be there if ResolveUrl returned without writing its result.
  out->Set("keep");
  host->ResolveUrl("https://abs.test/a?b", out.get());
  EXPECT_STREQ(out->GetText(), "https://abs.test/a?b");
}

TEST_F(PluginPage, ScriptableObjectBeforeAndAfterStart) {
  instances.reserve(1);
  const size_t i = New({{"backcolor", "#102030"}});
  // The object is taken before the window is shown, and the same object is used afterwards, so it
  // has to follow the plug-in's state and not keep what it saw at creation.
  NPObject* object = Object(i);
  ASSERT_NE(object, nullptr);
  NPClass* c = object->_class;
  NPVariant v{};
  ASSERT_TRUE(c->getProperty(object, Id("ready"), &v));
  EXPECT_EQ(v.type, NPVariantType_Bool);
  EXPECT_FALSE(v.value.boolValue);
  // Before the start a command is no script error: the call succeeds and gives undefined.
  ASSERT_TRUE(c->invoke(object, Id("doCommand"), nullptr, 0, &v));
  EXPECT_EQ(v.type, NPVariantType_Void);
  ASSERT_EQ(Show(i), NPERR_NO_ERROR);
  ASSERT_TRUE(c->getProperty(object, Id("ready"), &v));
  EXPECT_TRUE(v.value.boolValue);
  EXPECT_TRUE(c->hasMethod(object, Id("doCommand")));
  EXPECT_TRUE(c->hasMethod(object, Id("SetFocus")));
  // Neither asking for these names nor reading them may succeed, even with the engine running.
  for (const char* name : {"version", "mrvtype", "mrv_id"}) {
    EXPECT_FALSE(c->hasProperty(object, Id(name))) << name;
    EXPECT_FALSE(c->getProperty(object, Id(name), &v)) << name;
  }
  // The page wrote the attribute as "backcolor"; the scripted name in another case finds the same
  // value.
  ASSERT_TRUE(c->getProperty(object, Id("backColor"), &v));
  ASSERT_EQ(v.type, NPVariantType_String);
  // NPAPI strings carry a length and need not end in a zero byte, so the text is built from both
  // fields.
  EXPECT_EQ(std::string(v.value.stringValue.UTF8Characters, v.value.stringValue.UTF8Length), "#102030");
  // A string handed out by getProperty belongs to the caller, who has to release it.
  ReleaseVariantValue(&v);
  ReleaseObjects();
}

TEST_F(PluginPage, PropertySetsConvertOrRefuse) {
  instances.reserve(1);
  const size_t i = New({});
  ASSERT_EQ(Show(i), NPERR_NO_ERROR);
  NPObject* object = Object(i);
  ASSERT_NE(object, nullptr);
  NPClass* c = object->_class;
  struct Case {
    NPVariant value;
    bool accepted;
    int stored;
  };
  auto integer = [](int32_t n) { NPVariant v{}; v.type = NPVariantType_Int32; v.value.intValue = n; return v; };
  auto real = [](double d) { NPVariant v{}; v.type = NPVariantType_Double; v.value.doubleValue = d; return v; };
  NPVariant text{};
  text.type = NPVariantType_String;
  text.value.stringValue = {"5", 1};
  NPVariant boolean{};
  boolean.type = NPVariantType_Bool;
  // The number keeps its low 16 bits, read as signed: 70000 - 65536 = 4464, and -1 stays -1.
  // Fractions are cut toward zero, so 3.9 gives 3 and -2.7 gives -2. NaN, infinity, numbers far
  // out of range, texts and booleans are refused. The order matters: each refused row expects the
  // -2 that the last accepted row stored.
  const Case cases[] = {{integer(70000), true, 4464},
                        {integer(-1), true, -1},
                        {real(3.9), true, 3},
                        {real(-2.7), true, -2},
                        {real(std::nan("")), false, -2},
                        {real(1e300), false, -2},
                        {real(std::numeric_limits<double>::infinity()), false, -2},
                        {text, false, -2},
                        {boolean, false, -2}};
  for (const Case& k : cases) {
    EXPECT_EQ(c->setProperty(object, Id("videoDevice"), &k.value), k.accepted);
    EXPECT_EQ(Int(i, "videoDevice"), k.stored);
  }
  NPVariant v{};
  ASSERT_TRUE(c->getProperty(object, Id("videoDevice"), &v));
  EXPECT_EQ(v.type, NPVariantType_Int32);
  EXPECT_EQ(v.value.intValue, -2);
  // Texts only from strings; "ready" cannot be set.
  EXPECT_FALSE(c->setProperty(object, Id("src"), &boolean));
  // The text "5", refused above for a number, is accepted for a text property.
  EXPECT_TRUE(c->setProperty(object, Id("src"), &text));
  EXPECT_EQ(Text(i, "src"), "5");
  EXPECT_FALSE(c->setProperty(object, Id("ready"), &boolean));
  ReleaseObjects();
}

TEST_F(PluginPage, DoCommandChecksItsArgument) {
  instances.reserve(1);
  const size_t i = New({});
  ASSERT_EQ(Show(i), NPERR_NO_ERROR);
  NPObject* object = Object(i);
  NPClass* c = object->_class;
  // Only the difference to this count is checked, so scripts sent earlier do not matter.
  const int before = ControlTest::Seen().scriptsSent;
  NPVariant result{};
  NPVariant number{};
  number.type = NPVariantType_Int32;
  EXPECT_TRUE(c->invoke(object, Id("doCommand"), nullptr, 0, &result));
  EXPECT_EQ(result.type, NPVariantType_Void);
  EXPECT_TRUE(c->invoke(object, Id("doCommand"), &number, 1, &result));
  EXPECT_EQ(result.type, NPVariantType_Void);
  // 2 << 20 is 2,097,152 characters. A command this long is dropped like a missing or non-text
  // argument: the call succeeds, the result is undefined and no script is sent.
  std::string huge(2u << 20, 'a');
  NPVariant big{};
  big.type = NPVariantType_String;
  big.value.stringValue = {huge.data(), static_cast<uint32_t>(huge.size())};
  EXPECT_TRUE(c->invoke(object, Id("doCommand"), &big, 1, &result));
  EXPECT_EQ(result.type, NPVariantType_Void);
  EXPECT_EQ(ControlTest::Seen().scriptsSent, before);
  // A command without a value: undefined in the page. The text is taken
  // by its length.
  NPVariant command{};
  command.type = NPVariantType_String;
  // The first 23 characters are SetRealtimeAntialias(1), 20 for the name and 3 for the argument.
  // Reading on to the zero byte would take "garbage" along.
  command.value.stringValue = {"SetRealtimeAntialias(1)garbage", 23};
  EXPECT_TRUE(c->invoke(object, Id("doCommand"), &command, 1, &result));
  EXPECT_EQ(result.type, NPVariantType_Void);
  EXPECT_EQ(ControlTest::Seen().scriptsSent, before + 1);
  // Only an unknown method name makes invoke itself fail; bad arguments to a known one do not.
  EXPECT_FALSE(c->invoke(object, Id("other"), nullptr, 0, &result));
  EXPECT_TRUE(c->invoke(object, Id("SetFocus"), nullptr, 0, &result));
  ReleaseObjects();
}

TEST_F(PluginPage, TwoInstancesRunTheirOwnEngines) {
  instances.reserve(2);
  const size_t a = New({{"id", "a"}});
  const size_t b = New({{"id", "b"}});
  ASSERT_EQ(Show(a), NPERR_NO_ERROR);
  ASSERT_EQ(Show(b), NPERR_NO_ERROR);
  EXPECT_NE(PluginAt(a)->GetCore(), PluginAt(b)->GetCore());
  EXPECT_NE(PluginAt(a)->Host()->EngineHwnd(), PluginAt(b)->Host()->EngineHwnd());
  EXPECT_TRUE(PluginAt(a)->IsRunning());
  EXPECT_TRUE(PluginAt(b)->IsRunning());
  EXPECT_EQ(Text(a, "id"), "a");
  EXPECT_EQ(Text(b, "id"), "b");
  EXPECT_EQ(funcs.destroy(&instances[a], nullptr), NPERR_NO_ERROR);
  // Ending the first engine must not stop the second, although both live on one page thread.
  EXPECT_TRUE(PluginAt(b)->IsRunning());
}

// A setting made on one instance reaches only that instance's engine
// window, also while that engine ends; once it ended it goes nowhere.
TEST_F(PluginPage, ASettingReachesOnlyItsOwnEngine) {
  instances.reserve(2);
  const size_t a = New({{"id", "a"}});
  const size_t b = New({{"id", "b"}});
  ASSERT_EQ(Show(a), NPERR_NO_ERROR);
  ASSERT_EQ(Show(b), NPERR_NO_ERROR);
  // The two pointers only tell the engines apart when changes are counted; the test does not
  // follow them, which matters once b's engine has ended.
  const Core* coreA = PluginAt(a)->GetCore();
  const Core* coreB = PluginAt(b)->GetCore();
  NPObject* object = Object(b);
  ASSERT_NE(object, nullptr);
  NPVariant colour{};
  colour.type = NPVariantType_String;
  colour.value.stringValue = {"#102030", 7};
  ASSERT_TRUE(object->_class->setProperty(object, Id("backColor"), &colour));
  const auto start = std::chrono::steady_clock::now();
  // The change is seen by b's engine some time after setProperty returns, so the test polls every
  // 5 ms for at most 10 seconds. The checks after the loop report a change that never came.
  while (ControlTest::Seen().BackColorChangesOf(coreB) == 0 &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(ControlTest::Seen().BackColorChangesOf(coreB), 1);
  EXPECT_EQ(ControlTest::Seen().BackColorChangesOf(coreA), 0);
  // b's engine ends by itself (its window closed) while the page keeps
  // setting b's colour, until the engine thread has taken its application
  // down: the settings never touch what that thread is emptying.
  const int destroysBefore = ControlTest::Seen().destroys;
  ASSERT_TRUE(Platform::PostMessage(PluginAt(b)->Host()->EngineHwnd(), Platform::WM_CLOSE, 0, 0));
  const auto closing = std::chrono::steady_clock::now();
  // There is no sleep in this loop on purpose of the test: settings keep coming while the engine
  // shuts down, and each must still be accepted. The time limit ends the loop if the engine does
  // not.
  while (ControlTest::Seen().destroys == destroysBefore &&
         std::chrono::steady_clock::now() - closing < std::chrono::seconds(10))
    ASSERT_TRUE(object->_class->setProperty(object, Id("backColor"), &colour));
  // Exactly one more end is expected, so a's engine did not go down along with b's.
  EXPECT_EQ(ControlTest::Seen().destroys, destroysBefore + 1) << "b's engine did not end";
  EXPECT_EQ(ControlTest::Seen().BackColorChangesOf(coreA), 0);
  // Once b's engine ended, a setting on b's object goes nowhere.
  const int changesOfB = ControlTest::Seen().BackColorChangesOf(coreB);
  EXPECT_EQ(funcs.destroy(&instances[b], nullptr), NPERR_NO_ERROR);
  // The scripting object outlives its instance while the page holds it. Setting a property then
  // still answers true, but neither engine's count may move.
  EXPECT_TRUE(object->_class->setProperty(object, Id("backColor"), &colour));
  EXPECT_EQ(ControlTest::Seen().BackColorChangesOf(coreB), changesOfB);
  EXPECT_EQ(ControlTest::Seen().BackColorChangesOf(coreA), 0);
  EXPECT_TRUE(PluginAt(a)->IsRunning());
  ReleaseObjects();
}

}  // namespace
