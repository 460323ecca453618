// The module container and the viewer factory.
#include <gtest/gtest.h>

#include "core/ModuleContainer.h"
#include "core/String.h"
#include "platform/Window.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer/AppFactory.h"
#include "viewer/Win32Window.h"
#include "viewer/Window.h"

using namespace MRV2;
using namespace ViewerTest;

namespace {

// Runs the module container, and the factory that builds a whole application with it, on a test
// core whose other parts are mostly fakes. The fakes note what happens to them in the shared
// Journal() and take their start codes from the shared StartResults(), so the constructor empties
// both before a test begins. Tests then create or acquire elements, drive the container through
// adding, registering, starting and stopping, and compare the journal's order. The last check is
// often live.Delta(), which shows whether references were balanced. Creators must be replaced or
// removed before the element that needs them is made.
struct ViewerModuleContainer : ::testing::Test {
  ViewerModuleContainer() {
    Journal().clear();
    StartResults().clear();
    RegisterFakeKinds(core.Creators());
  }
  // Adds the reference that the test gives back with c->Release(); modules handed to AddModule
  // need no release of their own after that.
  ModuleContainer* NewContainer() {
    auto* c = static_cast<ModuleContainer*>(core->Create(Kind::ModuleContainer, 0));
    c->AddRef();
    return c;
  }
  Element* NewModule(int kind) { return core->Create(kind, 0); }
  ViewerCore core;
  MRV2Test::LiveElements live;
};

// Relies on GetModuleAt returning null just past the last module, which ends the loop.
std::vector<int> KindsOf(ModuleContainer* c) {
  std::vector<int> kinds;
  for (int i = 0; Element* m = c->GetModuleAt(i); ++i) kinds.push_back(m->GetKind());
  return kinds;
}

// Matches the prefix at position 0 only, so "stop" picks "stop 158" but not "downloader stop".
std::vector<std::string> Calls(const char* prefix) {
  std::vector<std::string> out;
  for (const std::string& s : Journal())
    if (s.rfind(prefix, 0) == 0) out.push_back(s);
  return out;
}

}  // namespace

TEST_F(ViewerModuleContainer, AddModuleRefusesWhatIsNoModuleOrAddedTwice) {
  ModuleContainer* c = NewContainer();
  // A String is a valid element but no module, and is refused with the same 30 as a null pointer.
  // A module that is already in the container gives 31 instead.
  Element* text = core->Create(Kind::String, 0);
  EXPECT_EQ(c->AddModule(nullptr), 30);
  EXPECT_EQ(c->AddModule(text), 30);
  text->Release();
  Element* viewer = NewModule(Kind::ViewerModule);
  ASSERT_EQ(c->AddModule(viewer), 0);
  EXPECT_EQ(InterfaceOf<PlugableModule>(viewer)->GetOwner(), c);
  EXPECT_EQ(c->AddModule(viewer), 31);
  EXPECT_EQ(c->GetModuleAt(0), viewer);
  EXPECT_EQ(c->GetModuleAt(1), nullptr);
  EXPECT_EQ(c->GetModuleAt(-1), nullptr);

  // Once started (here with a failure) nothing more is added.
  StartResults()[Kind::ViewerModule] = 5;
  // The module's own code 5 comes back as 1: the container reports that a start failed, not which
  // code caused it.
  EXPECT_EQ(c->StartModules(), 1);
  Element* late = NewModule(Kind::MessageModule);
  EXPECT_EQ(c->AddModule(late), 1);
  // A refused module still belongs to the caller, so the test has to release it for the count to
  // return to 0.
  late->Release();
  c->Release();
  EXPECT_EQ(live.Delta(), 0);
}

// An interface is accepted only from a module this container owns, only if that module answers the
// id, and only before the start. A refusal leaves whatever was registered before in place.
TEST_F(ViewerModuleContainer, RegisterInterfaceChecksOwnerAndInterface) {
  ModuleContainer* c = NewContainer();
  ModuleContainer* other = NewContainer();
  Element* viewer = NewModule(Kind::ViewerModule);
  Element* strange = NewModule(Kind::MessageModule);
  Element* input = NewModule(Kind::InputManager);
  ASSERT_EQ(c->AddModule(viewer), 0);
  ASSERT_EQ(other->AddModule(strange), 0);
  ASSERT_EQ(c->AddModule(input), 0);

  EXPECT_EQ(c->GetInterface(InterfaceId::Paintable), nullptr);
  EXPECT_EQ(c->RegisterInterface(strange, InterfaceId::Paintable), 1);  // another container's
  EXPECT_EQ(c->RegisterInterface(viewer, InterfaceId::InputEvents), 1);  // not answered
  EXPECT_EQ(c->RegisterInterface(nullptr, InterfaceId::Paintable), 1);
  EXPECT_EQ(c->GetInterface(InterfaceId::InputEvents), nullptr);
  ASSERT_EQ(c->RegisterInterface(viewer, InterfaceId::Paintable), 0);
  EXPECT_EQ(c->GetInterface(InterfaceId::Paintable), viewer->GetInterface(InterfaceId::Paintable));
  // A second registration of an id keeps the later interface.
  ASSERT_EQ(c->RegisterInterface(viewer, InterfaceId::AppRunner), 0);
  // The input manager does not answer AppRunner and the viewer module does not answer InputEvents,
  // so each is refused for the id that the other one provides.
  ASSERT_EQ(c->RegisterInterface(input, InterfaceId::AppRunner), 1);
  ASSERT_EQ(c->RegisterInterface(viewer, InterfaceId::InputEvents), 1);
  ASSERT_EQ(c->RegisterInterface(input, InterfaceId::InputEvents), 0);
  EXPECT_EQ(c->GetInterface(InterfaceId::InputEvents), input->GetInterface(InterfaceId::InputEvents));
  Element* second = NewModule(Kind::ViewerModule);
  // A second module of the same kind is accepted: the check for duplicates goes by instance, not
  // by kind.
  ASSERT_EQ(c->AddModule(second), 0);
  ASSERT_EQ(c->RegisterInterface(second, InterfaceId::Paintable), 0);
  EXPECT_EQ(c->GetInterface(InterfaceId::Paintable), second->GetInterface(InterfaceId::Paintable));
  EXPECT_EQ(c->GetInterface(999), nullptr);

  c->StartModules();
  // The same call succeeded before the start, so the refusal here comes from the started state
  // alone.
  EXPECT_EQ(c->RegisterInterface(viewer, InterfaceId::Paintable), 1);
  c->StopModules();
  c->Release();
  other->Release();
  EXPECT_EQ(live.Delta(), 0);
}

// A start runs in the order of adding and ends at the first failure, yet the container counts as
// started afterwards. That is why one StopModules succeeds and also reaches modules whose start
// was never called.
TEST_F(ViewerModuleContainer, AFailedStartLeavesLaterModulesUnstartedButStopsThemAll) {
  ModuleContainer* c = NewContainer();
  const int kinds[] = {Kind::InputManager, Kind::Mouse, Kind::ViewerModule, Kind::MessageModule, Kind::ScriptModule};
  for (int kind : kinds) ASSERT_EQ(c->AddModule(NewModule(kind)), 0);
  EXPECT_EQ(c->StopModules(), 1);  // never started
  EXPECT_TRUE(Calls("stop").empty());

  StartResults()[Kind::ViewerModule] = 1;
  EXPECT_EQ(c->StartModules(), 1);
  // The failing module is third of five, so its own start is noted and the two after it are
  // missing.
  EXPECT_EQ(Calls("start"), (std::vector<std::string>{"start 158", "start 114", "start 148"}));
  EXPECT_EQ(c->StartModules(), 1);  // already started: nothing starts again
  EXPECT_EQ(Calls("start").size(), 3u);
  EXPECT_EQ(c->StopModules(), 0);
  // All five stop, in the order they were added, including 150 and 152, which never started.
  EXPECT_EQ(Calls("stop"), (std::vector<std::string>{"stop 158", "stop 114", "stop 148", "stop 150", "stop 152"}));
  EXPECT_EQ(c->StopModules(), 1);

  // FindModule finds modules by kind, not other instances of the core.
  Element* manager = NewModule(Kind::EventManager);
  // Makes the event manager known to the core without adding it to the container, so a lookup that
  // fell back on the core's instances would find it.
  core->SetInstance(Kind::EventManager, manager);
  EXPECT_EQ(c->FindModule(Kind::MessageModule), c->GetModuleAt(3));
  EXPECT_EQ(c->FindModule(Kind::EventManager), nullptr);
  // Clears the entry before the release, so that the core does not go on naming an element the
  // test has given up.
  core->SetInstance(Kind::EventManager, nullptr);
  manager->Release();

  // A restart after a stop starts every module again.
  StartResults().clear();
  // Without this the five starts counted below would include the three from the failed attempt.
  Journal().clear();
  EXPECT_EQ(c->StartModules(), 0);
  EXPECT_EQ(Calls("start").size(), 5u);
  c->StopModules();
  c->Release();
  EXPECT_EQ(live.Delta(), 0);
}

// Releasing the container's last reference ends its modules and also the shared services that were
// acquired from the core.
TEST_F(ViewerModuleContainer, EndReleasesModulesAndSharedServicesInOrder) {
  ModuleContainer* c = static_cast<ModuleContainer*>(AcquireInstance(core.get(), Kind::ModuleContainer, 0));
  ASSERT_EQ(core->GetInstance(Kind::ModuleContainer), c);
  for (int kind : {Kind::ViewerModule, Kind::MessageModule})
    ASSERT_EQ(c->AddModule(AcquireInstance(core.get(), kind, 0)), 0);
  // The references taken here are never released by the test; the container's end has to give them
  // back, or the count below would not be 0.
  for (int kind : {Kind::CursorIconHandler, Kind::EventManager, Kind::EventHandler, Kind::FileDownloader,
                   Kind::FileDownloadQueue, Kind::FileManager})
    AcquireInstance(core.get(), kind, 0);
  Journal().clear();
  c->Release();
  // The download worker stops before any module goes.
  EXPECT_EQ(Journal(), (std::vector<std::string>{"downloader stop", "end 148", "end 150", "end 180", "end 179",
                                                 "end 163", "end 132", "end 144", "end 177"}));
  EXPECT_EQ(core->GetInstance(Kind::ModuleContainer), nullptr);
  EXPECT_EQ(core->GetInstance(Kind::FileDownloader), nullptr);
  EXPECT_EQ(live.Delta(), 0);
}

// ---- The viewer factory ----

namespace {

// Keeps the factory element and the host for the tests that build an application. The host is a
// member because the container holds its address for as long as the application lives.
struct ViewerFactoryApplication : ViewerModuleContainer {
  // Returns the interface to call, while the element behind it stays in the fixture, which holds
  // the reference.
  AppFactory* NewFactory() {
    factory = core->Create(Kind::ViewerFactory, 0);
    factory->AddRef();
    return InterfaceOf<AppFactory>(factory);
  }
  // Runs before the base class destroys the core, so a factory left over from a test is released
  // while its core still exists.
  ~ViewerFactoryApplication() override {
    if (factory) factory->Release();
  }
  Element* factory = nullptr;
  FakeHost host;
};

}  // namespace

TEST_F(ViewerFactoryApplication, BuildsTheWholeApplicationInOrder) {
  AppFactory* app = NewFactory();
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(factory->GetInterface(InterfaceId::AppRunner), nullptr);
  ModuleContainer* c = nullptr;
  ASSERT_EQ(app->CreateApplication(&host, &c), 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(core->GetInstance(Kind::ModuleContainer), c);
  EXPECT_EQ(c->GetHost(), &host);
  EXPECT_EQ(KindsOf(c), (std::vector<int>{Kind::MainWindowModule, Kind::InputManager, Kind::Mouse, Kind::Keyboard,
                                          Kind::ViewerModule, Kind::MessageModule, Kind::DownloadModule,
                                          Kind::UploadModule, Kind::ScriptModule}));
  // Index 1 is the input manager by the list just checked; the cast goes through InputManager to
  // reach the fake's recorded devices.
  auto* input = static_cast<FakeInputManager*>(static_cast<InputManager*>(c->GetModuleAt(1)));
  EXPECT_EQ(static_cast<Element*>(input->mouse), c->GetModuleAt(2));
  EXPECT_EQ(static_cast<Element*>(input->keyboard), c->GetModuleAt(3));
  EXPECT_EQ(input->ListenerCount(), 1);
  EXPECT_EQ(c->GetInterface(InterfaceId::InputEvents), input->GetInterface(InterfaceId::InputEvents));
  EXPECT_EQ(c->GetInterface(InterfaceId::Paintable), c->GetModuleAt(4)->GetInterface(InterfaceId::Paintable));
  EXPECT_EQ(c->GetInterface(InterfaceId::AppRunner), c->GetModuleAt(4)->GetInterface(InterfaceId::AppRunner));
  // The downloader already runs once the application is built, before StartModules is called.
  EXPECT_TRUE(Noted("downloader start"));
  for (int kind : {Kind::FileDownloadQueue, Kind::FileManager, Kind::EventManager, Kind::CursorIconHandler})
    EXPECT_NE(core->GetInstance(kind), nullptr) << kind;

  // Starting opens the engine window first (the host gives no "hwnd").
  Journal().clear();
  ASSERT_EQ(c->StartModules(), 0);
  // Nine modules give eight entries: the main window module writes none, and its start shows in
  // the window checked next.
  EXPECT_EQ(Calls("start"), (std::vector<std::string>{"start 158", "start 114", "start 113", "start 148", "start 150",
                                                      "start 151", "start 170", "start 152"}));
  auto* window = static_cast<Window*>(core->GetInstance(Kind::Window));
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->IsAlive());
  EXPECT_EQ(window->GetClientWidth(), 640);

  // The host's order of shutting down.
  Platform::HWND hwnd = InterfaceOf<Win32Window>(window)->GetHwnd();
  // Posting only queues the close. The window goes when PumpMessage serves it, so the handle is
  // fetched beforehand and the loop runs until nothing is left to serve.
  Platform::PostMessage(hwnd, Platform::WM_CLOSE, 0, 0);
  while (window->PumpMessage(false) != 0) {
  }
  EXPECT_FALSE(Platform::IsWindow(hwnd));
  EXPECT_EQ(c->StopModules(), 0);
  c->Release();
  // The container is already released here, and the factory still reports success.
  EXPECT_EQ(app->DestroyApplication(), 0);
  EXPECT_TRUE(Noted("downloader stop"));
  factory->Release();
  // Keeps the destructor from releasing the factory a second time.
  factory = nullptr;
  EXPECT_EQ(live.Delta(), 0);
}

TEST_F(ViewerFactoryApplication, AMissingMessageModuleFailsButTheContainerComesBack) {
  // A null creator makes the kind impossible to create, which stands for a missing part in these
  // tests.
  core.Creators().Set(Kind::MessageModule, nullptr);
  AppFactory* app = NewFactory();
  ModuleContainer* c = nullptr;
  EXPECT_EQ(app->CreateApplication(&host, &c), 1);
  ASSERT_NE(c, nullptr);
  // Download, upload and script modules are still made, but only the upload
  // module is added, and the downloader is not started.
  for (int kind : {Kind::DownloadModule, Kind::UploadModule, Kind::ScriptModule})
    EXPECT_TRUE(Noted("made " + std::to_string(kind))) << kind;
  EXPECT_EQ(KindsOf(c), (std::vector<int>{Kind::MainWindowModule, Kind::InputManager, Kind::Mouse, Kind::Keyboard,
                                          Kind::ViewerModule, Kind::UploadModule}));
  EXPECT_FALSE(Noted("downloader start"));
  EXPECT_EQ(c->GetHost(), &host);
  c->Release();
  // The script module was made but not added, yet it goes with the container too.
  EXPECT_EQ(core->GetInstance(Kind::ScriptModule), nullptr);
  EXPECT_EQ(live.Delta(), 1);  // only the factory is left
}

TEST_F(ViewerFactoryApplication, OptionalPartsMayBeMissing) {
  for (int kind : {Kind::UploadModule, Kind::FileDownloadQueue, Kind::FileManager, Kind::EventManager})
    core.Creators().Set(kind, nullptr);
  AppFactory* app = NewFactory();
  ModuleContainer* c = nullptr;
  EXPECT_EQ(app->CreateApplication(&host, &c), 0);
  EXPECT_EQ(c->FindModule(Kind::UploadModule), nullptr);
  // Without the upload module the script module moves up from index 8 to 7, and the modules before
  // it keep their places.
  EXPECT_EQ(c->GetModuleAt(7)->GetKind(), Kind::ScriptModule);
  c->Release();
}

TEST_F(ViewerFactoryApplication, RequiredPartsFailTheApplication) {
  const int required[] = {Kind::MainWindowModule, Kind::InputManager, Kind::Mouse, Kind::Keyboard,
                          Kind::CursorIconHandler, Kind::ViewerModule, Kind::DownloadModule, Kind::FileDownloader,
                          Kind::ScriptModule};
  // Each kind gets a core of its own, so one missing part is tested at a time and nothing carries
  // over from the previous round.
  for (int kind : required) {
    ViewerCore other;
    RegisterFakeKinds(other.Creators());
    other.Creators().Set(kind, nullptr);
    Element* f = other->Create(Kind::ViewerFactory, 0);
    ModuleContainer* c = nullptr;
    EXPECT_EQ(InterfaceOf<AppFactory>(f)->CreateApplication(&host, &c), 1) << kind;
    ASSERT_NE(c, nullptr) << kind;
    EXPECT_EQ(c->FindModule(kind), nullptr) << kind;
    c->Release();
    f->Release();
  }
}

TEST_F(ViewerFactoryApplication, WithoutAContainerNothingIsHandedOut) {
  core.Creators().Set(Kind::ModuleContainer, nullptr);
  AppFactory* app = NewFactory();
  // A marker that is compared but never dereferenced. It shows that the out parameter is not
  // written at all when no container can be made, unlike the other failures, which still hand one
  // back.
  auto* untouched = reinterpret_cast<ModuleContainer*>(0x1);
  EXPECT_EQ(app->CreateApplication(&host, &untouched), 1);
  EXPECT_EQ(untouched, reinterpret_cast<ModuleContainer*>(0x1));
  // No fake has noted anything, so the factory gave up before making other parts.
  EXPECT_TRUE(Journal().empty());
}

// Uses no fixture and registers no fakes, so only the real creators are present. The inner block
// destroys the core before the final count is taken.
TEST(ViewerFactory, FailsWhileTheOtherModulesDoNotExist) {
  MRV2Test::LiveElements live;
  {
    ViewerCore core;
    // Only the kinds of this library: the viewer module cannot make a
    // scene, so the modules stop after it.
    EXPECT_EQ(core->Create(Kind::RoomvisorFactory, 0), nullptr);
    Element* factory = core->Create(Kind::ViewerFactory, 0);
    ModuleContainer* c = nullptr;
    FakeHost host;
    EXPECT_EQ(InterfaceOf<AppFactory>(factory)->CreateApplication(&host, &c), 1);
    ASSERT_NE(c, nullptr);
    const int made[] = {Kind::MainWindowModule, Kind::InputManager, Kind::Mouse, Kind::Keyboard,
                        Kind::ViewerModule};
    for (int i = 0; i < 5; ++i) {
      ASSERT_NE(c->GetModuleAt(i), nullptr) << i;
      EXPECT_EQ(c->GetModuleAt(i)->GetKind(), made[i]) << i;
    }
    // The upload module is added whatever failed before it.
    ASSERT_NE(c->GetModuleAt(5), nullptr);
    EXPECT_EQ(c->GetModuleAt(5)->GetKind(), Kind::UploadModule);
    // Five modules and the upload module fill indexes 0 to 5, so null here proves that nothing
    // else was added.
    EXPECT_EQ(c->GetModuleAt(6), nullptr);
    c->Release();
    factory->Release();
  }
  EXPECT_EQ(live.Delta(), 0);
}
