// The viewer module: frame intervals, held elements, scene loading without a
// download module, and the frame a Paint draws.
#include <gtest/gtest.h>

#include "core/ModuleContainer.h"
#include "interfaces/EventManager.h"
#include "interfaces/MessageModule.h"
#include "interfaces/Selection.h"
#include "scene/SceneGraph.h"
#include "script/ScriptEngine.h"
#include "script/Variant.h"
#include "core/Host.h"
#include "core/String.h"
#include "core/SystemApp.h"
#include "tests/support/TestEnvironment.h"
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "interfaces/Renderer.h"
#include "scene/SceneKinds.h"
#include "script/ScriptKinds.h"
#include "tests/scene/DeviceFakes.h"
#include "tests/scene/SceneFileSupport.h"
#include "tests/viewer/FakeSceneGraphUtil.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer/ScreenImp.h"
#include "viewer/ViewerModuleImp.h"

namespace {

using namespace MRV2;
using ViewerTest::ViewerCore;

bool Display60(Platform::DEVMODE* mode) {
  mode->dmFields = Platform::DM_DISPLAYFREQUENCY;
  mode->dmDisplayFrequency = 60;
  return true;
}

// The frequency flag is left out of dmFields, so the mode says nothing about the refresh rate
// although the query succeeds.
bool DisplayWithoutRate(Platform::DEVMODE* mode) {
  mode->dmFields = Platform::DM_PELSWIDTH | Platform::DM_PELSHEIGHT;
  mode->dmPelsWidth = 800;
  mode->dmPelsHeight = 600;
  return true;
}

// The interval is 1000 divided by the frequency, without the remainder: 25 gives 40 and 75 gives
// 13. A frequency of -1 or 0 falls back on the display, so 60 gives 16. 5000 would divide to 0 and
// is raised to 1, while 0 is kept for a display whose rate is unknown.
TEST(ViewerModule, FrameIntervalFollowsTheFrequencyOrTheDisplay) {
  struct Case {
    ScreenImp::DisplayQuery query;
    int frequency;
    unsigned interval;
  } const cases[] = {
      {Display60, -1, 16},  {Display60, 0, 16},      {Display60, 25, 40},  {Display60, 75, 13},
      {Display60, 1000, 1}, {Display60, 5000, 1},    {DisplayWithoutRate, -1, 0},
      {DisplayWithoutRate, 30, 33},
  };
  for (const Case& c : cases) {
    ViewerCore core;
    auto* screen = static_cast<ScreenImp*>(core->Create(Kind::Screen, 0));
    // Create hands the element out without a reference held for the caller, so the test takes its
    // own and gives it back at the end of the row.
    screen->AddRef();
    screen->SetDisplayQuery(c.query);
    // Reads the display through the query just set, so it must follow SetDisplayQuery. The screen
    // then goes into the core's slot before the viewer is acquired, so that the viewer works with
    // this one.
    screen->Refresh();
    core->SetInstance(Kind::Screen, screen);
    auto* viewer = AcquireInstanceAs<ViewerModule>(core.get());
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->GetScreenUpdateFrequency(), -1);
    viewer->SetScreenUpdateFrequency(c.frequency);
    EXPECT_EQ(viewer->GetScreenUpdateFrequency(), c.frequency);
    EXPECT_EQ(viewer->GetFrameInterval(), c.interval) << c.frequency;
    viewer->Release();
    // The slot is emptied before the test drops its reference, so the core is not left pointing at
    // a screen that is gone.
    core->SetInstance(Kind::Screen, nullptr);
    screen->Release();
  }
}

TEST(ViewerModule, AnswersItsInterfacesAndHoldsOneElement) {
  ViewerCore core;
  auto* viewer = AcquireInstanceAs<ViewerModule>(core.get());
  EXPECT_NE(InterfaceOf<PlugableModule>(viewer), nullptr);
  EXPECT_NE(InterfaceOf<Paintable>(viewer), nullptr);
  EXPECT_NE(InterfaceOf<AppRunner>(viewer), nullptr);
  EXPECT_EQ(viewer->GetInterface(33), nullptr);
  Element* held = core->Create(Kind::String, 0);
  held->AddRef();
  EXPECT_EQ(viewer->SetHeldElement(held), 0);
  // One reference is the test's own from AddRef and one is the viewer's, so SetHeldElement takes a
  // reference itself and the caller keeps its own.
  EXPECT_EQ(held->GetRefCount(), 2);
  EXPECT_EQ(viewer->GetHeldElement(), held);
  viewer->Release();  // lets go of the held element
  EXPECT_EQ(held->GetRefCount(), 1);
  held->Release();
}

TEST(ViewerModule, LoadSceneWithoutTheDownloadModuleAnswersOne) {
  ViewerCore core;
  auto* viewer = AcquireInstanceAs<ViewerModule>(core.get());
  // Names under .invalid do not resolve, so the answer cannot come from a real server.
  EXPECT_EQ(viewer->LoadScene("http://example.invalid/rooms/hall.mrv"), 1);
  EXPECT_EQ(viewer->LoadScene(""), 1);
  viewer->Release();
}

TEST(ViewerModule, PaintAdvancesTheSceneAndBringsTheDeviceBack) {
  ViewerCore core;
  RegisterSceneKinds(core.Creators());
  RegisterScriptKinds(core.Creators());
  // Set after the kinds are registered, so that the registration cannot put its own creators over
  // these two.
  core.Creators().Set(Kind::SceneGraphUtil, &ViewerTest::FakeSceneGraphUtil::Make);
  core.Creators().Set(Kind::VideoDriver, &MakeElement<MRV2Test::FakeDriver>);
  auto* viewer = AcquireInstanceAs<ViewerModule>(core.get());
  auto* paint = InterfaceOf<Paintable>(viewer);
  // No scene: nothing happens.
  EXPECT_EQ(paint->Paint(40, 1), 0);
  auto* scene = KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0));
  core->SetInstance(Kind::SceneGraph, scene);
  auto* renderer = AcquireInstanceAs<Renderer>(core.get());
  auto* driver = AcquireInstanceAs<VideoDriver>(core.get());
  EXPECT_EQ(renderer->GetDevice(), nullptr);
  EXPECT_EQ(paint->Paint(40, 1), 0);
  // The first argument of Paint arrives as the scene's time step. The same call fetched the
  // missing device: the renderer had none before it and afterwards has the driver's.
  EXPECT_EQ(scene->GetTimeStep(), 40);
  EXPECT_EQ(renderer->GetDevice(), driver->GetDevice());
  // The device belongs to the driver, so the renderer lets go of it before either is released.
  renderer->SetDevice(nullptr);
  renderer->Release();
  driver->Release();
  viewer->Release();
  core->SetInstance(Kind::SceneGraph, nullptr);
  scene->Release();
}

/// A driver whose device is always there.
class AlwaysDriver final : public ElementBase<VideoDriver> {
public:
  explicit AlwaysDriver(Core* core) : ElementBase(core) {}
  int GetKind() override { return Kind::VideoDriver; }
  VideoDevice* CreateDevice() override {
    made = true;
    return &device;
  }
  int ReleaseDevice() override {
    made = false;
    return 0;
  }
  // Null until CreateDevice and again after ReleaseDevice. The device is a member, so both calls
  // only flip the flag, and a pointer to it holds as long as the driver lives.
  VideoDevice* GetDevice() override { return made ? &device : nullptr; }
  bool made = false;
  MRV2Test::NoTextureDevice device;
};

TEST(ViewerModule, StartRegistersTheViewerObjectAndStopLetsGo) {
  ViewerCore core;
  RegisterSceneKinds(core.Creators());
  RegisterScriptKinds(core.Creators());
  core.Creators().Set(Kind::SceneGraphUtil, &ViewerTest::FakeSceneGraphUtil::Make);
  core.Creators().Set(Kind::VideoDriver, &MakeElement<AlwaysDriver>);
  auto* engine = AcquireInstanceAs<ScriptEngine>(core.get());
  ASSERT_NE(engine, nullptr);
  // The event handler listens to the input manager.
  Element* input = AcquireInstance(core.get(), Kind::InputManager, 0);
  ASSERT_NE(input, nullptr);
  auto* viewer = AcquireInstanceAs<ViewerModule>(core.get());
  auto* module = InterfaceOf<PlugableModule>(viewer);
  const int started = module->Start();
  ASSERT_EQ(started, 0);
  // The renderer is looked up without taking a reference, so it is not released here; after Stop
  // its slot must be empty.
  auto* renderer = KindCastAs<Renderer>(core->GetInstance(Kind::Renderer));
  ASSERT_NE(renderer, nullptr);
  EXPECT_NE(renderer->GetDevice(), nullptr);
  EXPECT_NE(core->GetInstance(Kind::SceneGraph), nullptr);

  // Compiles and runs one statement. A failed compile answers -2, and the value is read before the
  // script is released. The caller's integer stays untouched when the statement yields no value.
  auto run = [&](const char* text, int* integer) {
    Script* script = nullptr;
    if (engine->Compile(&script, text, nullptr) != 0) return -2;
    Variant* value = nullptr;
    const int ran = script->Run(&value, nullptr);
    if (integer && value) *integer = value->GetInteger(-99);
    script->Release();
    return ran;
  };
  EXPECT_EQ(run("Viewer().SetScreenUpdateFrequency(30)", nullptr), 0);
  EXPECT_EQ(viewer->GetScreenUpdateFrequency(), 30);
  int frequency = 0;
  EXPECT_EQ(run("Viewer().GetScreenUpdateFrequency()", &frequency), 0);
  EXPECT_EQ(frequency, 30);
  // Without a download module a scene cannot be queued: an error.
  EXPECT_NE(run("Viewer().LoadScene()", nullptr), 0);

  EXPECT_EQ(module->Stop(), 0);
  EXPECT_EQ(core->GetInstance(Kind::Renderer), nullptr);
  // Stopped: "Viewer" selects nothing, so the method reaches no receiver.
  EXPECT_EQ(run("Viewer().SetScreenUpdateFrequency(5)", nullptr), 0);
  // Still the 30 set before Stop: the statement above ran without error but changed nothing.
  EXPECT_EQ(viewer->GetScreenUpdateFrequency(), 30);
  viewer->Release();
  // The container's end gives back the event handler.
  if (Element* handler = core->GetInstance(Kind::EventHandler)) handler->Release();
  input->Release();
  engine->Release();
}

// The lock and the journal are function-local statics, made on first use even when two threads
// come at once. The writers take the lock; the tests read without it, so they may read only while
// no other thread is writing.
std::mutex& JournalLock() {
  static std::mutex lock;
  return lock;
}

std::vector<std::string>& RunJournal() {
  static std::vector<std::string> journal;
  return journal;
}

/// A page with the id "page7" that notes the scripts it is asked to run.
class PageHost final : public Host {
public:
  // Copies the text, since the caller's buffer need not outlast the call. It may be called from
  // the page thread and the engine thread at the same time.
  int RunPageScript(const char* text) override {
    std::lock_guard<std::mutex> lock(JournalLock());
    RunJournal().emplace_back(text);
    return 0;
  }
  int OpenUrlInNewWindow(const char*) override { return 1; }
  int OpenUrl(const char*) override { return 1; }
  int PostDataToNewWindow(const char*, const void*, int) override { return 1; }
  int ResolveUrl(const char*, String*) override { return 1; }
  int SetIntProperty(const char*, int) override { return 1; }
  int GetIntProperty(const char*, int*) override { return 1; }
  int SetStringProperty(const char*, const char*) override { return 1; }
  // Answers 0 for other names too, but then leaves out as it was.
  int GetStringProperty(const char* name, String* out) override {
    if (std::string(name) == "id") out->Set("page7");
    return 0;
  }
};

/// A message loop that only notes that it ran.
class NotingLoop final : public ElementBase<MessageModule>, public PlugableModule {
public:
  explicit NotingLoop(Core* core) : ElementBase(core) {}
  int GetKind() override { return Kind::MessageModule; }
  // The class has two bases, so the cast is needed to give the address of the PlugableModule part.
  // A plain this turned into void* would point to the whole object, and the caller would use the
  // wrong base.
  void* GetInterface(int id) override { return id == PlugableModule::kInterfaceId ? static_cast<PlugableModule*>(this) : nullptr; }
  void SetOwner(ModuleContainer*) override {}
  ModuleContainer* GetOwner() override { return nullptr; }
  int Start() override { return 0; }
  int Stop() override { return 0; }
  intptr_t SendMessage(unsigned, uintptr_t, intptr_t) override { return 0; }
  intptr_t PostMessage(unsigned, uintptr_t, intptr_t) override { return 0; }
  // The 7 is an arbitrary mark by which a test sees that the viewer's Run passes on the loop's own
  // result.
  int RunMessageLoop() override {
    std::lock_guard<std::mutex> lock(JournalLock());
    RunJournal().emplace_back("loop");
    return 7;
  }
  // Commands are noted without the journal's lock, so they must be posted and read on one thread.
  int PostCommand(int command) override {
    commands.push_back(command);
    return 0;
  }
  std::shared_ptr<PageMemory> GetPageMemory() override { return nullptr; }

  std::vector<int> commands;
};

TEST(ViewerModule, RunFiresOnInitializeOnceBeforeTheLoop) {
  // The journal lives as long as the process, so entries of earlier tests would be counted here.
  RunJournal().clear();
  ViewerCore core;
  PageHost host;
  auto* viewer = AcquireInstanceAs<ViewerModule>(core.get());
  // Without an owner nothing runs.
  EXPECT_EQ(InterfaceOf<AppRunner>(viewer)->Run(), 0);
  EXPECT_TRUE(RunJournal().empty());

  auto* container = AcquireInstanceAs<ModuleContainer>(core.get());
  // The host is a local of the test and not owned by the container, so the container is released
  // before the host goes out of scope.
  container->SetHost(&host);
  auto* events = AcquireInstanceAs<EventManager>(core.get());
  // The page event with the number 0 is the one that arrives as OnInitialize; it is switched on
  // before Run.
  events->SetEventEnabled(0, 1);
  Element* loop = new NotingLoop(core.get());
  container->AddModule(loop);
  container->AddModule(viewer);
  EXPECT_EQ(InterfaceOf<AppRunner>(viewer)->Run(), 7);
  // Stops the test on failure, because the lines below index both entries. Exactly two also means
  // that the event fired once for this Run.
  ASSERT_EQ(RunJournal().size(), 2u);
  EXPECT_NE(RunJournal()[0].find("OnInitialize"), std::string::npos) << RunJournal()[0];
  EXPECT_NE(RunJournal()[0].find("page7"), std::string::npos) << RunJournal()[0];
  EXPECT_EQ(RunJournal()[1], "loop");
  // No argument slot is left on the text of the page's id.
  EXPECT_EQ(events->GetStringArgument(0), nullptr);
  // The container's end releases its modules and the event manager.
  container->Release();
}

/// A viewer started in a core with the scene and script kinds, as a page
/// has it: its script engine, a message loop stand-in and the scene it set
/// up. Run compiles and runs one page command.
struct PageViewer {
  // Declared first, so it is destroyed last, after the destructor's body has released what was
  // acquired from it.
  ViewerCore core;
  ScriptEngine* engine = nullptr;
  Element* input = nullptr;
  SystemApp* app = nullptr;
  ModuleContainer* container = nullptr;
  NotingLoop* loop = nullptr;
  ViewerModule* viewer = nullptr;
  bool started = false;

  PageViewer() {
    RegisterSceneKinds(core.Creators());
    RegisterScriptKinds(core.Creators());
    // Only the driver is replaced here. The scene graph utility stays as registered, because the
    // save tests need real files written and loaded back.
    core.Creators().Set(Kind::VideoDriver, &MakeElement<AlwaysDriver>);
    engine = AcquireInstanceAs<ScriptEngine>(core.get());
    input = AcquireInstance(core.get(), Kind::InputManager, 0);
    app = KindCastAs<SystemApp>(core->GetInstance(Kind::SystemApp));
    container = AcquireInstanceAs<ModuleContainer>(core.get());
    loop = new NotingLoop(core.get());
    container->AddModule(loop);
    viewer = AcquireInstanceAs<ViewerModule>(core.get());
    container->AddModule(viewer);
    // The chain stops at the first missing part, so Start runs only when the engine, input manager
    // and both folders are there, and Scene is asked after it. The result is kept in a flag
    // because gtest's ASSERT cannot be used in a constructor; tests assert started before anything
    // else.
    started = engine && input && app && app->GetDesktopFolder() && app->GetTempFolder() &&
              InterfaceOf<PlugableModule>(viewer)->Start() == 0 && Scene();
  }
  ~PageViewer() {
    // Stop comes first, while the container, engine and input manager that the viewer worked with
    // still exist.
    InterfaceOf<PlugableModule>(viewer)->Stop();
    container->Release();
    if (Element* handler = core->GetInstance(Kind::EventHandler)) handler->Release();
    if (input) input->Release();
    if (engine) engine->Release();
  }
  // Looks the graph up on every call, so a test can ask again after a command that may have put
  // another graph in the slot.
  SceneGraph* Scene() { return KindCastAs<SceneGraph>(core->GetInstance(Kind::SceneGraph)); }
  int Run(const std::string& text) {
    Script* script = nullptr;
    if (engine->Compile(&script, text.c_str(), nullptr) != 0) return -2;
    Variant* value = nullptr;
    const int ran = script->Run(&value, nullptr);
    script->Release();
    return ran;
  }
};

TEST(ViewerModule, TheViewerTableSavesOnlyIntoTheEngineFoldersAndClearsTheScene) {
  namespace fs = std::filesystem;
  PageViewer page;
  ASSERT_TRUE(page.started);
  NotingLoop* loop = page.loop;
  SystemApp* app = page.app;
  SceneGraph* scene = page.Scene();
  auto run = [&](const std::string& text) { return page.Run(text); };
  const fs::path desktop = app->GetDesktopFolder(), temp = app->GetTempFolder();
  const fs::path outside = fs::path(MRV2Test::PrivateRoot()) / "outside";
  std::error_code ec;
  fs::remove_all(outside, ec);
  fs::create_directories(outside);
  // Clears what an interrupted run may have left, or the links below could not be made. remove_all
  // deletes a link itself and does not follow it, so the outside folder is not reached through
  // "out".
  for (const char* name : {"s.mrv", "out", "away.mrv", "x.mrv"}) fs::remove_all(desktop / name, ec);
  fs::remove(temp / "s.mrv", ec);
  const std::string kept = "a file outside the engine's folders";
  std::ofstream(outside / "away.mrv", std::ios::binary) << kept;
  fs::create_directory_symlink(outside, desktop / "out");
  fs::create_symlink(outside / "away.mrv", desktop / "away.mrv");
  // Lists names only, so a file overwritten in place would not show; the content of away.mrv is
  // therefore compared separately in each refused row.
  auto listing = [&](const fs::path& folder) {
    std::string text;
    for (const auto& entry : fs::directory_iterator(folder)) text += entry.path().filename().string() + "\n";
    return text;
  };
  const std::string outsideBefore = listing(outside);

  // The argument includes its quotes, so an empty one becomes SaveScene() with no argument at all.
  struct Case {
    std::string argument;  // as the page writes it
    bool saves;
    fs::path file;  // where a save lands
  } const cases[] = {
      {"'<DESKTOP>s.mrv'", true, desktop / "s.mrv"},
      {"'<TEMPDIR>s.mrv'", true, temp / "s.mrv"},
      {"'s.mrv'", false, {}},
      {"'" + (outside / "abs.mrv").string() + "'", false, {}},
      {"'<DESKTOP>../x.mrv'", false, {}},
      {"'<DESKTOP>out/x.mrv'", false, {}},   // a folder link leading out
      {"'<DESKTOP>away.mrv'", false, {}},    // a file link leading out
      {"'<DESKTOP>missing/x.mrv'", false, {}},
      {"", false, {}},  // refused by the language before the method runs
  };
  for (const Case& c : cases) {
    const std::string text = "Viewer().SaveScene(" + c.argument + ")";
    // A save leaves the graph empty: each row saves a scene with a node.
    ASSERT_NE(scene->CreateElement(Kind::Node, "Box"), nullptr) << text;
    // The loop's list grows over the test, so it is emptied to see what this row alone posts.
    loop->commands.clear();
    const std::string desktopBefore = listing(desktop);
    const int ran = run(text);
    // A call that reaches the method posts the command 6 even when the save is then refused. The
    // row without an argument does not reach it, so its list stays empty.
    EXPECT_EQ(loop->commands, c.argument.empty() ? std::vector<int>() : std::vector<int>({6})) << text;
    if (c.saves) {
      EXPECT_EQ(ran, 0) << text;
      // The file is loaded into a second graph, so finding "Box" shows that it came from the file
      // and not from the page's own scene.
      Ref<SceneGraph> back(KindCastAs<SceneGraph>(page.core->Create(Kind::SceneGraph, 0)));
      ASSERT_TRUE(back) << text;
      back->SetFileName(c.file.string().c_str());
      ASSERT_EQ(back->Load(), 0) << text;
      EXPECT_NE(back->FindByName(Kind::Node, "Box"), nullptr) << text;

      continue;
    }
    EXPECT_NE(ran, 0) << text;
    EXPECT_EQ(listing(desktop), desktopBefore) << text;
    EXPECT_EQ(listing(outside), outsideBefore) << text;
    std::ifstream in(outside / "away.mrv", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), kept) << text;
  }
  // Where '<DESKTOP>../x.mrv' would have landed. The next line does the same for the bare 's.mrv',
  // which would go to the working directory if it were taken as a relative path.
  EXPECT_FALSE(fs::exists(desktop.parent_path() / "x.mrv"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "s.mrv"));

  loop->commands.clear();
  // The last row did not reach the method, so its "Box" is still in the graph for this call to
  // remove.
  EXPECT_EQ(run("Viewer().ClearScene()"), 0);
  EXPECT_EQ(loop->commands, std::vector<int>({6}));
  // Fetched again in case clearing put another graph in the slot. One node remains, and it is the
  // "SceneRoot" found below.
  scene = page.Scene();
  ASSERT_NE(scene, nullptr);
  Iterator* nodes = scene->GetList(Kind::Node, 1);
  ASSERT_NE(nodes, nullptr);
  EXPECT_EQ(nodes->GetCount(), 1);
  scene->ReleaseList(Kind::Node, &nodes);
  EXPECT_EQ(scene->FindByName(Kind::Node, "Box"), nullptr);
  EXPECT_NE(scene->FindByName(Kind::Node, "SceneRoot"), nullptr);

  // "out" and "away.mrv" are links, so this removes them and not their targets; the outside folder
  // is removed on its own afterwards.
  for (const char* name : {"s.mrv", "out", "away.mrv"}) fs::remove_all(desktop / name, ec);
  fs::remove(temp / "s.mrv", ec);
  fs::remove_all(outside, ec);
}


// A page's save writes scene files and their own images only: it never
// replaces a file of another kind, and an image beside the scene only when
// the name is free, the file holds the same bytes, or the scene file being
// replaced lists that image as its own. A refused save leaves every file
// as it was.
TEST(ViewerModule, APageSaveReplacesOnlyScenesAndTheirOwnImages) {
  namespace fs = std::filesystem;
  PageViewer page;
  ASSERT_TRUE(page.started);
  const fs::path desktop = page.app->GetDesktopFolder();
  MRV2Test::WriteBytes(desktop / "important.txt", "the visitor's notes");
  MRV2Test::WriteBytes(desktop / "photo.png", "the visitor's photo");
  // Maps each file name to its whole content, so comparing two snapshots finds an added, a removed
  // or a changed file. The map is sorted by name, so the order in which the folder is read does
  // not matter.
  auto files = [&] {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(desktop))
      out[entry.path().filename().string()] = MRV2Test::ReadBytes(entry.path());
    return out;
  };
  // The rows build on each other and must keep their order: the third replaces the s.mrv that the
  // second wrote, and the last three need the pic.png and s3.mrv of the sixth. With pic.png made
  // from seed 1, s4 may share it, s5 with seed 2 is refused, and s3 with seed 2 may replace it
  // because s3 lists it.
  struct Case {
    const char* what;
    const char* target;  // in the desktop
    const char* image;   // an external bitmap's name; null: none
    uint32_t seed;       // its pixels
    bool saves;          // else the page's call fails
    bool imageChanges;   // a saved image file is new or replaced
  } const cases[] = {
      {"onto a file of another kind", "important.txt", nullptr, 0, false, false},
      {"a new scene", "s.mrv", nullptr, 0, true, false},
      {"again onto the scene it wrote", "s.mrv", nullptr, 0, true, false},
      {"an image over the visitor's file", "s2.mrv", "photo", 1, false, false},
      {"an image over the visitor's file, onto a scene not listing it", "s.mrv", "photo", 1, false, false},
      {"a new image", "s3.mrv", "pic", 1, true, true},
      {"the same image bytes again", "s4.mrv", "pic", 1, true, false},
      {"other image bytes beside a scene not listing it", "s5.mrv", "pic", 2, false, false},
      {"other image bytes onto the scene listing it", "s3.mrv", "pic", 2, true, true},
  };
  for (const Case& c : cases) {
    SceneGraph* scene = page.Scene();
    ASSERT_NE(scene->CreateElement(Kind::Node, "Box"), nullptr) << c.what;
    const std::string image = c.image ? std::string(c.image) + ".png" : "";
    if (c.image) {
      // With alpha: saved as PNG.
      auto bitmap = MRV2Test::PatternBitmap(page.core.get(), c.image, 2, 2, 3, c.seed);
      // An external bitmap goes into a file of its own beside the scene, here the bitmap's name
      // with ".png", which is what the image checks look for.
      bitmap->SetBitmapExternal(true);
      MRV2Test::AddTexturedMesh(page.core.get(), scene, "picture", {bitmap.get()});
    }
    const auto before = files();
    EXPECT_EQ(page.Run("Viewer().SaveScene('<DESKTOP>" + std::string(c.target) + "')") == 0, c.saves) << c.what;
    const auto after = files();
    if (!c.saves) {
      // A refusal must come before anything is written: even a new scene file such as s2.mrv,
      // whose own name is free, must not appear when its image is refused.
      EXPECT_EQ(after, before) << c.what;
      continue;
    }
    Ref<SceneGraph> back(KindCastAs<SceneGraph>(page.core->Create(Kind::SceneGraph, 0)));
    back->SetFileName((desktop / c.target).c_str());
    ASSERT_EQ(back->Load(), 0) << c.what;
    EXPECT_NE(back->FindByName(Kind::Node, "Box"), nullptr) << c.what;
    // Sorts the files into three groups: the scene, already checked by loading it; the row's
    // image; and all others, which must have been there before with the same bytes. Without an
    // image the name is empty and matches no file.
    for (const auto& [name, bytes] : after) {
      if (name == c.target) continue;
      if (name == image) {
        // A PNG file starts with one byte that is not text, followed by these three letters.
        EXPECT_EQ(bytes.substr(1, 3), "PNG") << c.what;
        // True for a file that was not there or whose bytes differ. The lookup with at() runs only
        // when the name exists, since it would throw otherwise.
        EXPECT_EQ(!before.count(name) || before.at(name) != bytes, c.imageChanges) << c.what;
        continue;
      }
      ASSERT_TRUE(before.count(name)) << c.what << ": " << name;
      EXPECT_EQ(before.at(name), bytes) << c.what << ": " << name;
    }
  }
  std::error_code ec;
  // s2.mrv and s5.mrv are not listed because their saves are refused and leave no file.
  for (const char* name : {"important.txt", "photo.png", "pic.png", "s.mrv", "s3.mrv", "s4.mrv"})
    fs::remove(desktop / name, ec);
}

// The page thread reports script errors while the engine thread starts:
// "OnInitialize" and "OnScriptError" texts stay whole with their own
// arguments.
TEST(ViewerModuleThreads, OnInitializeAndAPageThreadsErrorsDoNotMix) {
  RunJournal().clear();
  ViewerCore core;
  PageHost host;
  auto* viewer = AcquireInstanceAs<ViewerModule>(core.get());
  auto* container = AcquireInstanceAs<ModuleContainer>(core.get());
  container->SetHost(&host);
  auto* events = AcquireInstanceAs<EventManager>(core.get());
  events->SetEventEnabled(0, 1);
  // The number 14 is the event that arrives as OnScriptError. Both events are switched on before
  // the second thread starts.
  events->SetEventEnabled(14, 1);
  container->AddModule(new NotingLoop(core.get()));
  container->AddModule(viewer);
  constexpr int kRounds = 200;
  std::thread page([&] {
    for (int i = 0; i < kRounds; ++i) {
      const std::string text = "error " + std::to_string(i);
      // The text is a local of this round, so the pointer passed on holds only until the call
      // returns.
      FirePageEvent(core.get(), 14, {text.c_str()});
    }
  });
  for (int i = 0; i < kRounds; ++i) InterfaceOf<AppRunner>(viewer)->Run();
  // After the join nobody writes to the journal, so the loop below may read it without the lock.
  page.join();
  int initialized = 0;
  int errors = 0;
  for (const std::string& call : RunJournal()) {
    if (call == "loop") continue;
    if (call == "OnInitialize('page7');") {
      ++initialized;
      continue;
    }
    // One thread fires the errors, so they must appear in the order 0, 1, 2 however the
    // OnInitialize calls fall between them. A mixed text such as OnInitialize with an error's
    // argument matches neither form and fails here.
    EXPECT_EQ(call, "OnScriptError('error " + std::to_string(errors) + "');");
    ++errors;
  }
  EXPECT_EQ(initialized, kRounds);
  EXPECT_EQ(errors, kRounds);
  events->Release();
  container->Release();
}

}  // namespace
