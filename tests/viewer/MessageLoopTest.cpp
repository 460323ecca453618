// The engine thread's loop and frame tick, the window work items of the
// message module and the script module, with a fake clock, painter,
// renderer and video driver.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/InformationProbe.h"
#include "core/ModuleContainer.h"
#include "core/String.h"
#include "core/SystemTime.h"
#include "interfaces/EngineMessages.h"
#include "interfaces/EventManager.h"
#include "interfaces/Renderer.h"
#include "interfaces/VideoDriver.h"
#include "platform/MessageQueue.h"
#include "platform/Thread.h"
#include "platform/Window.h"
#include "scene/Bitmap.h"
#include "scene/SceneGraph.h"
#include "scene/SceneKinds.h"
#include "script/Arguments.h"
#include "script/ScriptEngine.h"
#include "script/ScriptKinds.h"
#include "script/ScriptSelection.h"
#include "script/Variant.h"
#include "tests/viewer/FakeSceneGraphUtil.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer/DownloadItem.h"
#include "viewer/MessageModuleImp.h"
#include "viewer/ScriptModule.h"
#include "viewer/ViewerModule.h"
#include "viewer/Win32Window.h"
#include "viewer/Window.h"

using namespace MRV2;
using namespace ViewerTest;

namespace {

/// A clock whose day time the test sets.
class FakeClock final : public ElementBase<SystemTime>, public IntegerDayTime {
public:
  explicit FakeClock(Core* core) : ElementBase(core) {}
  static Element* Make(Core* core) { return new FakeClock(core); }
  int GetKind() override { return Kind::SystemTime; }
  // The cast comes before the conversion to void*: with two bases, IntegerDayTime sits at its own
  // address in the object, and a bare this would hand out the wrong one. Other ids get null.
  void* GetInterface(int id) override { return id == IntegerDayTime::kInterfaceId ? static_cast<IntegerDayTime*>(this) : nullptr; }
  // Clears the core's slot only while it still names this clock, so a later lookup cannot find a
  // destroyed one and a successor's entry stays untouched.
  int Destroy() override {
    if (mCore->GetInstance(Kind::SystemTime) == this) mCore->SetInstance(Kind::SystemTime, nullptr);
    return ElementBase::Destroy();
  }
  int GetValue() override { return now; }
  void Update() override {}
  int GetYear() override { return 0; }
  void SetYear(int) override {}
  int GetMonth() override { return 0; }
  void SetMonth(int) override {}
  int GetDay() override { return 0; }
  void SetDay(int) override {}
  int GetHour() override { return 0; }
  void SetHour(int) override {}
  int GetMinute() override { return 0; }
  void SetMinute(int) override {}
  int GetSecond() override { return 0; }
  void SetSecond(int) override {}
  int GetMilliseconds() override { return 0; }
  void SetMilliseconds(int) override {}
  // Milliseconds since midnight, written directly by a test before it calls Tick.
  int now = 0;
};

/// The viewer module's part in the loop: frame rate and painting.
class FakeViewer final : public FakeModule<ViewerModule> {
public:
  FakeViewer(Core* core, int kind) : FakeModule(core, kind) {}
  int LoadScene(const char*) override { return 1; }
  int GetScreenUpdateFrequency() override { return frequency; }
  void SetScreenUpdateFrequency(int f) override { frequency = f; }
  // The step, in milliseconds, that the frame test expects in place of a pause that was too long.
  unsigned GetFrameInterval() override { return 16; }
  Element* GetHeldElement() override { return nullptr; }
  int SetHeldElement(Element*) override { return 0; }
  // Records the step before calling onPaint, so a callback already finds this frame in paints.
  int Paint(int elapsed, int) override {
    paints.push_back(elapsed);
    if (onPaint) onPaint();
    return 0;
  }
  int frequency = 60;
  std::vector<int> paints;
  // Runs on whichever thread paints; left empty, it is skipped.
  std::function<void()> onPaint;
};

class FakeRenderer final : public Fake<Renderer> {
public:
  FakeRenderer(Core* core, int kind) : Fake(core, kind) {}
  // Leaves a different journal entry for a null device, which lets the size test tell a device
  // being taken away from one being set.
  void SetDevice(VideoDevice* d) override { Note(d ? "renderer device" : "renderer no device"); }
  VideoDevice* GetDevice() override { return nullptr; }
  void Render(SceneGraph*) override {}
  int Present() override { return 0; }
  int SaveImage(const char*, int, float) override { return 1; }
  float GetNearDistance() override { return 1; }
  void SetNearDistance(float) override {}
  float GetPickDistance() override { return 1000; }
  void SetPickDistance(float) override {}
  int GetAntialiasPasses() override { return 0; }
  void SetAntialiasPasses(int) override {}
  bool IsAntialiasComplete() override { return complete; }
  // Set to false, it plays a picture still accumulating, which keeps ShouldRender true after a
  // paint.
  bool complete = true;
};

class FakeDriver final : public Fake<VideoDriver> {
public:
  FakeDriver(Core* core, int kind) : Fake(core, kind) {}
  VideoDevice* CreateDevice() override { return nullptr; }
  // Has no device to release; the journal entry is the evidence that the call was made.
  int ReleaseDevice() override {
    Note("release device");
    return 0;
  }
  VideoDevice* GetDevice() override { return nullptr; }
};

// Builds the engine side on the test's own thread: a real window, message module and script module
// around faked neighbours. The order of the constructor matters, from creators to instances to
// started modules.
struct MessageLoop : ::testing::Test {
  MessageLoop() {
    // The journal outlives a single test, so entries of an earlier one must go first.
    Journal().clear();
    CreatorTable& table = core.Creators();
    RegisterSceneKinds(table);
    RegisterScriptKinds(table);
    // The fakes enter the table before anything is acquired, as an instance made earlier would
    // come from whatever creator stood there then.
    table.Set(Kind::SystemTime, &FakeClock::Make);
    table.Set(Kind::SceneGraphUtil, &FakeSceneGraphUtil::Make);
    table.Set(Kind::ViewerModule, &MakeFake<FakeViewer, Kind::ViewerModule>);
    table.Set(Kind::Renderer, &MakeFake<FakeRenderer, Kind::Renderer>);
    table.Set(Kind::VideoDriver, &MakeFake<FakeDriver, Kind::VideoDriver>);
    window = AcquireInstanceAs<Window>(core.get());
    window->CreateTopLevel(0, 0, 320, 240, "engine");
    hwnd = InterfaceOf<Win32Window>(window)->GetHwnd();
    container = AcquireInstanceAs<ModuleContainer>(core.get());
    container->SetHost(&host);
    events = AcquireInstanceAs<EventManager>(core.get());
    viewerElement = AcquireInstance(core.get(), Kind::ViewerModule, 0);
    // This downcast holds because the table above makes FakeViewer for this kind.
    viewer = static_cast<FakeViewer*>(viewerElement);
    container->AddModule(viewerElement);
    container->RegisterInterface(viewerElement, Paintable::kInterfaceId);
    messages = static_cast<MessageModuleImp*>(AcquireInstanceAs<MessageModule>(core.get()));
    container->AddModule(messages);
    script = AcquireInstanceAs<ScriptModule>(core.get());
    container->AddModule(script);
    // Looked up rather than acquired: the fixture holds no reference of its own and does not
    // release the clock. The lookup has to follow the steps above, which bring the clock into
    // being.
    clock = static_cast<FakeClock*>(core->GetInstance(Kind::SystemTime));
    renderer = AcquireInstance(core.get(), Kind::Renderer, 0);
    driver = AcquireInstance(core.get(), Kind::VideoDriver, 0);
    // EXPECT rather than ASSERT, since a fatal assertion returns from its function and cannot be
    // used in a constructor.
    EXPECT_EQ(container->StartModules(), 0);
  }
  ~MessageLoop() override {
    // Modules stop while the scene, window, renderer and driver they may use still exist.
    container->StopModules();
    if (Element* scene = core->GetInstance(Kind::SceneGraph)) {
      // The slot is emptied before the release, so nothing that runs while the scene goes can look
      // it up again.
      core->SetInstance(Kind::SceneGraph, nullptr);
      scene->Release();
    }
    renderer->Release();
    driver->Release();
    events->Release();
    container->Release();
    window->Release();
  }
  // Returns once the window has handled the message, so a test can check the effects on its next
  // line.
  void Send(uint32_t message, uintptr_t wParam = 0) { Platform::SendMessage(hwnd, message, wParam, 0); }
  // Hands a new scene to the engine through the window, as a finished load would. Callers do not
  // release the returned pointer; the destructor releases the scene that is installed at the end.
  SceneGraph* InstallScene(const char* fileName) {
    auto* scene = KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0));
    scene->SetFileName(fileName);
    scene->AddRef();  // the message's
    // The message carries a plain number, so the pointer is first turned into the Element* the
    // receiver reads back; a SceneGraph address might differ from it.
    Send(WM_SCENE_LOADED, reinterpret_cast<uintptr_t>(static_cast<Element*>(scene)));
    return scene;
  }

  ViewerCore core;
  RecordingHost host;
  Window* window = nullptr;
  Platform::HWND hwnd = 0;
  ModuleContainer* container = nullptr;
  EventManager* events = nullptr;
  Element* viewerElement = nullptr;
  FakeViewer* viewer = nullptr;
  MessageModuleImp* messages = nullptr;
  ScriptModule* script = nullptr;
  FakeClock* clock = nullptr;
  Element* renderer = nullptr;
  Element* driver = nullptr;
};

// Doubles its first argument, so the result shows that the argument arrived and the answer came
// back: 21 gives 42.
int RegisteredAnswer(Element*, Arguments* arguments, Variant* result) {
  result->SetInteger(arguments->GetArgument(0)->GetInteger(0) * 2);
  return 0;
}

// Puts one element into the selection, so that a chained call such as Twice has something to run
// on. The script module serves merely because the fixture already has it. Without an iterator it
// reports failure with 1.
int SelectSomething(ScriptSelection* selection, Arguments*) {
  Iterator* it = selection->GetIterator(2);
  if (!it) return 1;
  it->Append(CurrentCore()->GetInstance(Kind::ScriptModule));
  selection->ReleaseIterator(&it);
  return 0;
}

}  // namespace

// The steps build on each other, as each is measured from the clock of the one before. 2500 - 1016
// = 1484 is over a second and becomes 16; across midnight, 5 - 86399990 + 86400000 = 15 is kept.
// Exactly 1000 still counts as a true step.
TEST_F(MessageLoop, FrameStepsFollowTheClock) {
  struct Step {
    int clock;
    int paint;  // the elapsed time handed to the painter
  };
  const Step steps[] = {
      {1000, 1000},      // a second since the start is still a step
      {1016, 16},
      {2500, 16},        // a pause of more than a second is one frame interval
      {86'399'990, 16},  // just before midnight
      {5, 15},           // across midnight: the true step
  };
  for (const Step& s : steps) {
    clock->now = s.clock;
    messages->Tick();
    // Fatal on purpose: back() on an empty vector is undefined.
    ASSERT_FALSE(viewer->paints.empty());
    EXPECT_EQ(viewer->paints.back(), s.paint) << s.clock;
  }
}

// Tries both ways to a frame, a paint message for an invalidated window and a loop tick; neither
// may reach the painter at frequency zero.
TEST_F(MessageLoop, FrequencyZeroDrawsNothingEvenWhenPainted) {
  viewer->frequency = 0;
  Platform::InvalidateRect(hwnd, nullptr, true);
  Send(Platform::WM_PAINT);
  messages->Tick();
  EXPECT_TRUE(viewer->paints.empty());
  EXPECT_FALSE(messages->ShouldRender());
}

TEST_F(MessageLoop, SizeResetsTheDeviceOnlyWhenRestoredOrMaximised) {
  InstallScene("a.mrv");
  struct Case {
    uintptr_t wParam;
    bool resets;
  };
  for (Case c : {Case{Platform::SIZE_MINIMIZED, false}, Case{Platform::SIZE_RESTORED, true},
                 Case{Platform::SIZE_MAXIMIZED, true}}) {
    // Both records are cleared for each case, because installing the scene and the previous size
    // message leave entries that would pass for this one's.
    Journal().clear();
    auto* util = static_cast<FakeSceneGraphUtil*>(core->GetInstance(Kind::SceneGraphUtil));
    util->calls.clear();
    intptr_t result = -1;
    // A minimised size is also reported as handled; the cases differ just in whether the device is
    // reset.
    EXPECT_TRUE(messages->HandleMessage(Platform::WM_SIZE, c.wParam, 0, &result));
    EXPECT_EQ(Noted("release device"), c.resets) << c.wParam;
    EXPECT_EQ(Noted("renderer no device"), c.resets) << c.wParam;
    // Looks at the first call, so the scene bitmaps must be updated ahead of other scene work. The
    // emptiness check guards the index when nothing was called.
    EXPECT_EQ(!util->calls.empty() && util->calls[0] == "UpdateSceneBitmaps", c.resets) << c.wParam;
  }
}

TEST_F(MessageLoop, DrawingStopsWhenAccumulationIsCompleteUntilSomethingAsks) {
  InstallScene("a.mrv");
  auto* scene = KindCastAs<SceneGraph>(core->GetInstance(Kind::SceneGraph));
  while (scene->GetRedrawCount() != 0) scene->Update();
  // The scene's own redraw requests were used up by the loop above, so what still asks for a frame
  // here is the module's state.
  EXPECT_TRUE(messages->ShouldRender()) << "dirty from the start";
  messages->Tick();
  messages->HandleMessage(Platform::WM_PAINT, 0, 0, nullptr);
  EXPECT_FALSE(messages->ShouldRender());
  // The braces around WM_SIZE give the list a single element type, which its deduction needs.
  for (uint32_t m : {WM_REDRAW, uint32_t{Platform::WM_SIZE}, WM_VIDEO_SETTINGS_CHANGED}) {
    messages->HandleMessage(Platform::WM_PAINT, 0, 0, nullptr);  // draws once and clears
    ASSERT_FALSE(messages->ShouldRender());
    // SIZE_RESTORED matters to WM_SIZE, where a minimised size would not reset the device; the
    // other two messages are simply sent with the same value.
    messages->HandleMessage(m, Platform::SIZE_RESTORED, 0, nullptr);
    EXPECT_TRUE(messages->ShouldRender()) << m;
  }
  // Now a paint alone no longer settles the picture: the renderer says it is unfinished, so
  // another frame is wanted without any message asking.
  static_cast<FakeRenderer*>(renderer)->complete = false;
  messages->HandleMessage(Platform::WM_PAINT, 0, 0, nullptr);
  EXPECT_TRUE(messages->ShouldRender()) << "accumulating";
}

TEST_F(MessageLoop, ASceneLoadedFiresOnSceneLoadWithTheFileNameOnly) {
  // Events reach the page only when enabled, so this has to come before the scene is installed.
  events->SetEventEnabled(1, 1);
  SceneGraph* scene = InstallScene("/content/rooms/hall.mrv");
  EXPECT_EQ(core->GetInstance(Kind::SceneGraph), scene);
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0], "OnSceneLoad('hall.mrv');");
  auto* util = static_cast<FakeSceneGraphUtil*>(core->GetInstance(Kind::SceneGraphUtil));
  ASSERT_FALSE(util->calls.empty());
  EXPECT_EQ(util->calls.back(), "CollectSceneBitmaps");
  // A second scene replaces the first without leaking it.
  MRV2Test::LiveElements live;
  InstallScene("other.mrv");
  // Counting began with the first scene alive. The second adds its elements and the first must
  // take its own away, so a leaked first scene would show as a positive difference.
  EXPECT_LE(live.Delta(), 0);
}

// A downloaded scene or level posted to the engine window just before the
// window goes (an instance closed during its downloads): the reference the
// message carries is let go with it.
TEST_F(MessageLoop, LoadedScenesAndLevelsTheWindowNeverReadAreLetGo) {
  Ref<Element> scene(core->Create(Kind::SceneGraph, 0));
  // A probe stands in for a level, as the test is about the reference count and not the content.
  Ref<Element> level(core->Create(Kind::InformationProbe, 0));
  ASSERT_TRUE(scene && level);
  for (auto [message, carried] : {std::pair{WM_SCENE_LOADED, scene.get()}, std::pair{WM_LOD_LEVEL_LOADED, level.get()}}) {
    // Raises the count to 2: one for the Ref here, one travelling with the message.
    carried->AddRef();  // the message's
    ASSERT_NE(messages->PostMessage(message, reinterpret_cast<uintptr_t>(carried), 0), 0);
  }
  Platform::DestroyWindow(hwnd);
  // The quit the window's end asked for is not this test's.
  Platform::MSG msg;
  // Takes messages out without dispatching them, so no handler run from here can be what brings
  // the counts below back to 1.
  while (Platform::PeekMessage(&msg, 0, 0, 0, Platform::PM_REMOVE)) {
  }
  EXPECT_EQ(scene->GetRefCount(), 1);
  EXPECT_EQ(level->GetRefCount(), 1);
}

// A resource handed over (sent) while a scene posted to be shown waits
// waits for that scene: it is loaded once the scene was installed, and a
// stop lets go of one still waiting, its requester on this thread.
TEST_F(MessageLoop, AResourceHandedOverWhileAPostedSceneWaitsIsLoadedAfterIt) {
  struct Case {
    const char* what;
    bool stopFirst;
  } const cases[] = {{"the scene installed", false}, {"the module stopped", true}};
  for (const Case& c : cases) {
    Ref<Bitmap> bitmap(KindCastAs<Bitmap>(core->Create(Kind::Bitmap, 0)));
    // The probe is the requester and holds the bitmap as its one element, which is how a load of
    // the item reaches the bitmap.
    Ref<InformationProbe> probe(KindCastAs<InformationProbe>(core->Create(Kind::InformationProbe, 0)));
    Ref<DownloadItem> item(KindCastAs<DownloadItem>(core->Create(Kind::DownloadItem, 2)));
    ASSERT_TRUE(bitmap && probe && item) << c.what;
    probe->SetElementCount(1);
    probe->SetElement(0, bitmap.get());
    item->SetRequester(probe.get());
    // A missing file makes an attempted load visible: the status turns to kFailed, while kNone
    // means that no load was tried.
    InterfaceOf<DownloadPaths>(item.get())->SetLocalPath("/nonexistent/image.png");
    auto* scene = KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0));
    scene->AddRef();  // the message's
    ASSERT_NE(messages->PostMessage(WM_SCENE_LOADED, reinterpret_cast<uintptr_t>(static_cast<Element*>(scene)), 0), 0);
    item->AddRef();  // the message's, which the handler takes
    const auto carried = reinterpret_cast<uintptr_t>(static_cast<Element*>(item.get()));
    // A sent message is handled at once and so overtakes the posted scene, which is still in the
    // queue. The answer 1 says the item was taken.
    EXPECT_EQ(Platform::SendMessage(hwnd, WM_RESOURCE_LOADED, carried, 0), 1);
    EXPECT_EQ(bitmap->GetBitmapIOStatus(), BitmapIOStatus::kNone) << c.what << ": loaded before its scene";
    // One reference is the test's, the other belongs to the item that waits.
    EXPECT_EQ(item->GetRefCount(), 2) << c.what;
    if (c.stopFirst) {
      // Stopping must drop the waiting reference and clear the requester without trying the load,
      // hence kNone below.
      EXPECT_EQ(messages->Stop(), 0);
      EXPECT_EQ(item->GetRefCount(), 1) << c.what;
      EXPECT_EQ(item->GetRequester(), nullptr) << c.what;
      EXPECT_EQ(bitmap->GetBitmapIOStatus(), BitmapIOStatus::kNone) << c.what;
      // Started again so that the scene still in the queue can be installed by the dispatch loop
      // below.
      EXPECT_EQ(messages->Start(), 0);
    }
    // The posted scene is installed; a resource left waiting is loaded
    // after it (the file is missing: the load fails).
    Platform::MSG msg;
    while (Platform::PeekMessage(&msg, 0, 0, 0, Platform::PM_REMOVE)) Platform::DispatchMessage(&msg);
    EXPECT_EQ(core->GetInstance(Kind::SceneGraph), scene) << c.what;
    // After a stop the installed scene finds nothing waiting, so the status stays kNone; otherwise
    // the delayed load has now run and failed.
    EXPECT_EQ(bitmap->GetBitmapIOStatus(), c.stopFirst ? BitmapIOStatus::kNone : BitmapIOStatus::kFailed) << c.what;
    EXPECT_EQ(item->GetRefCount(), 1) << c.what;
    EXPECT_EQ(item->GetRequester(), nullptr) << c.what;
  }
}

TEST_F(MessageLoop, ScriptsRunOnTheEngineThreadWithTheirResultAsText) {
  auto* engine = KindCastAs<ScriptEngine>(core->GetInstance(Kind::ScriptEngine));
  ASSERT_NE(engine, nullptr);
  engine->RegisterFunction(&SelectSomething, "Something", "");
  engine->RegisterMethodWithResult(&RegisteredAnswer, "Twice", "n", 0);
  Ref<String> result(KindCastAs<String>(core->Create(Kind::String, 0)));
  EXPECT_EQ(script->RunScript("Something().Twice(21)", result.get()), 0);
  EXPECT_STREQ(result->GetText(), "42");
  // Reuses the String that still holds 42, so an empty text proves it was reset and not just left
  // alone.
  EXPECT_EQ(script->RunScript("Something()", result.get()), 0);
  EXPECT_STREQ(result->GetText(), "") << "a chain without result leaves the text empty";

  // An error with event 14 off makes no page call; with it on, one.
  EXPECT_EQ(script->RunScript("Nothing(", nullptr), 1);
  EXPECT_TRUE(host.calls.empty());
  events->SetEventEnabled(14, 1);
  EXPECT_EQ(script->RunScript("Node('it''s')", nullptr), 1);
  ASSERT_EQ(host.calls.size(), 1u);
  // rfind from position 0 tests for a prefix, which leaves the wording of the error open.
  EXPECT_EQ(host.calls[0].rfind("OnScriptError('", 0), 0u) << host.calls[0];
}

// While frames run back to back, a script sent from another thread is run
// between two frames and the loop goes on drawing; closing the window ends
// the loop.
using ViewerLoopThreads = MessageLoop;
// The alias gives this test a suite name of its own on the same fixture, so it can be filtered
// separately. The test's thread runs the loop, and the page thread sends the script and later
// closes the window.
TEST_F(ViewerLoopThreads, ScriptsSentWhileFramesRunAreServedBetweenThem) {
  auto* engine = KindCastAs<ScriptEngine>(core->GetInstance(Kind::ScriptEngine));
  engine->RegisterFunction(&SelectSomething, "Something", "");
  engine->RegisterMethodWithResult(&RegisteredAnswer, "Twice", "n", 0);
  InstallScene("a.mrv");
  // An unfinished picture keeps frames coming without messages, so the script has to find its turn
  // among them.
  static_cast<FakeRenderer*>(renderer)->complete = false;
  // Atomic because the loop's thread writes while the page thread reads; the painter's vector
  // stays with the loop's thread.
  std::atomic<int> paints{0};
  std::atomic<bool> sent{false};
  std::atomic<int> paintsWhenServed{-1};
  viewer->onPaint = [&] { ++paints; };
  Ref<String> result(KindCastAs<String>(core->Create(Kind::String, 0)));
  Script* compiled = nullptr;
  // Compiled here, before the loop starts; the page thread only passes the pointer on, and the
  // script is released after the join.
  ASSERT_EQ(engine->Compile(&compiled, "Something().Twice(4)", nullptr), 0);
  Platform::HWND target = hwnd;
  std::thread page([&] {
    while (paints.load() < 3) std::this_thread::yield();
    // Blocks until the loop's thread has run the script, so the result text is complete when this
    // returns.
    Platform::SendMessage(target, WM_RUN_SCRIPT, reinterpret_cast<uintptr_t>(compiled),
                          reinterpret_cast<intptr_t>(static_cast<Element*>(result.get())));
    paintsWhenServed = paints.load();
    sent = true;
    int seen = paints.load();
    while (paints.load() < seen + 3) std::this_thread::yield();
    // Sent off only after three more frames, which shows that drawing went on after the script.
    Platform::PostMessage(target, Platform::WM_CLOSE, 0, 0);
  });
  EXPECT_EQ(messages->RunMessageLoop(), 0);
  // Joined before the script is released and the results are read, as the thread uses these locals
  // by reference.
  page.join();
  compiled->Release();
  EXPECT_TRUE(sent);
  EXPECT_STREQ(result->GetText(), "8");
  // Served at frame 5, for example, the thread waits for at least frame 8 before it asks for the
  // close.
  EXPECT_GE(paints.load(), paintsWhenServed.load() + 3);
}
