// The download module on the engine thread: the page events it fires for
// the queue's messages, their 100 ms throttle (with a stand-in clock), the
// progress bar's place and picture, and the file manager's name rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/InformationProbe.h"
#include "core/ModuleContainer.h"
#include "core/SystemApp.h"
#include "core/SystemTime.h"
#include "interfaces/EngineMessages.h"
#include "interfaces/EventManager.h"
#include "platform/Window.h"
#include "platform/WindowBackend.h"
#include "script/ScriptEngine.h"
#include "script/ScriptKinds.h"
#include "platform/text/Text.h"
#include "tests/viewer/FakeInetFile.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer/DownloadItem.h"
#include "viewer/DownloadModuleImp.h"
#include "viewer/FileDownloadQueue.h"
#include "viewer/FileDownloader.h"
#include "viewer/FileManagerImp.h"
#include "viewer/Win32Window.h"
#include "viewer/Window.h"

using namespace MRV2;
using namespace ViewerTest;
namespace fs = std::filesystem;

namespace {

/// The day time every stand-in clock reports, in milliseconds, and how far
/// each clock update moves it on.
int gNow = 0;
int gTickMs = 0;

class FakeClock final : public ElementBase<SystemTime>, public IntegerDayTime {
public:
  explicit FakeClock(Core* core) : ElementBase(core) {}
  static Element* Make(Core* core) { return new FakeClock(core); }
  int GetKind() override { return Kind::SystemTime; }
  void* GetInterface(int id) override { return id == IntegerDayTime::kInterfaceId ? static_cast<IntegerDayTime*>(this) : nullptr; }
  int GetValue() override { return gNow; }
  void Update() override { gNow += gTickMs; }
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
};

/// Counts the probes made (on any thread) through the creator it wraps.
std::atomic<int> gProbesMade{0};
ElementCreator gMakeProbe = nullptr;
Element* CountedProbe(Core* core) {
  ++gProbesMade;
  return gMakeProbe(core);
}

/// The engine window, the download module with a recording host and the
/// stand-in clock, on this thread.
struct ModuleParts {
  ModuleParts() {
    gNow = 0;
    gTickMs = 0;
    core.Creators().Set(Kind::SystemTime, &FakeClock::Make);
    container = AcquireInstanceAs<ModuleContainer>(core.get());
    container->SetHost(&host);
    events = AcquireInstanceAs<EventManager>(core.get());
    for (int id = 0; id < events->GetEventCount(); ++id) events->SetEventEnabled(id, 1);
    window = AcquireInstanceAs<Window>(core.get());
    window->CreateTopLevel(0, 0, 100, 30, "engine");
    window->SetClientSize(100, 30);
    hwnd = InterfaceOf<Win32Window>(window)->GetHwnd();
    module = static_cast<DownloadModuleImp*>(AcquireInstanceAs<DownloadModule>(core.get()));
  }
  ~ModuleParts() {
    if (downloader) {
      downloader->Stop();
      downloader->Release();
    }
    module->Release();
    window->DestroyWindow();
    window->Release();
    events->Release();
    container->Release();
  }
  void Progress(const char* url, float fraction) {
    auto* probe = KindCastAs<InformationProbe>(core->Create(Kind::InformationProbe, 0));
    probe->SetTextCount(1);
    probe->SetText(0, url);
    probe->SetFloatCount(1);
    probe->SetFloat(0, fraction);
    probe->AddRef();  // the handler's
    Platform::SendMessage(hwnd, WM_DOWNLOAD_PROGRESS, 0, reinterpret_cast<intptr_t>(static_cast<Element*>(probe)));
  }
  void Finished(const char* url, int code, bool notCached) {
    auto* item = KindCastAs<DownloadItem>(core->Create(Kind::DownloadItem, 0));
    InterfaceOf<DownloadPaths>(item)->SetUrl(url);
    item->SetNotCached(notCached);
    item->AddRef();  // the handler's
    Platform::SendMessage(hwnd, WM_DOWNLOAD_FINISHED, static_cast<uintptr_t>(code),
                          reinterpret_cast<intptr_t>(static_cast<Element*>(item)));
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(host.mutex);
    return host.calls;
  }
  bool Heard(const std::string& call) {
    const std::vector<std::string> calls = Calls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }
  /// Real downloads from the stand-in server: the module's listener on the
  /// queue (folding on) and the downloader thread started.
  void StartDownloads() {
    FakeServer::Get().Reset();
    core.Creators().Set(Kind::InetFile, &FakeInetFile::Make);
    downloader = AcquireInstanceAs<FileDownloader>(core.get());  // makes the queue too
    ASSERT_NE(downloader, nullptr);
    ASSERT_EQ(downloader->Start(), 0);
    module->AttachScene(nullptr);
  }
  /// Queues url to the temporary folder's file name.
  void Download(const std::string& url, const std::string& name) {
    auto* app = KindCastAs<SystemApp>(core->GetInstance(Kind::SystemApp));
    Ref<DownloadItem> item(KindCastAs<DownloadItem>(core->Create(Kind::DownloadItem, 0)));
    auto* paths = InterfaceOf<DownloadPaths>(item.get());
    paths->SetUrl(url.c_str());
    paths->SetLocalPath((std::string(app->GetTempFolder()) + name).c_str());
    EXPECT_TRUE(module->Enqueue(item.get()));
  }

  ViewerCore core;
  RecordingHost host;
  ModuleContainer* container = nullptr;
  EventManager* events = nullptr;
  Window* window = nullptr;
  Platform::HWND hwnd = 0;
  DownloadModuleImp* module = nullptr;
  FileDownloader* downloader = nullptr;
};

struct DownloadModuleRig : ::testing::Test, ModuleParts {};

}  // namespace

TEST(DownloadBar, GeometryFollowsTheEngineWindow) {
  struct Case {
    int width, height;
    Platform::RECT expected;
  };
  const Case cases[] = {
      {100, 30, {4, 3, 96, 27}},
      {20, 30, {4, 3, 28, 27}},    // never narrower than 24
      {640, 480, {4, 228, 636, 252}},
      {100, 10, {4, -7, 96, 17}},  // centred even when taller than the window
  };
  for (const Case& c : cases) {
    const Platform::RECT r = DownloadModuleImp::BarRect(c.width, c.height);
    EXPECT_EQ(r.left, c.expected.left) << c.width << "x" << c.height;
    EXPECT_EQ(r.top, c.expected.top) << c.width << "x" << c.height;
    EXPECT_EQ(r.right, c.expected.right) << c.width << "x" << c.height;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.width << "x" << c.height;
  }
}

TEST_F(DownloadModuleRig, ProgressEventsAreThrottledToOneInAHundredMilliseconds) {
  const int times[] = {1000, 1050, 1101, 1150, 1201, 1202, 900};
  const float fractions[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.45f, 0.5f, 0.6f};
  for (int i = 0; i < 7; ++i) {
    gNow = times[i];
    Progress("http://example.invalid/rooms/sub/hall.mrv", fractions[i]);
  }
  // 1050 and 1150 are 50 ms after the last event, 1201 exactly 100; 900
  // is a clock that went back. The file name comes without the URL's folders.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"OnFileDownloadProgress('hall.mrv',1000);",
                                               "OnFileDownloadProgress('hall.mrv',3000);",
                                               "OnFileDownloadProgress('hall.mrv',5000);",
                                               "OnFileDownloadProgress('hall.mrv',6000);"}));
  EXPECT_EQ(module->GetProgress(), 6000);
}

/// Serves the test thread's queue; the number of progress messages served.
int PumpProgress() {
  int progress = 0;
  Platform::MSG msg;
  while (Platform::PeekMessage(&msg, 0, 0, 0, Platform::PM_REMOVE)) {
    if (msg.message == WM_DOWNLOAD_PROGRESS) ++progress;
    Platform::TranslateMessage(&msg);
    Platform::DispatchMessage(&msg);
  }
  return progress;
}

TEST_F(DownloadModuleRig, ProgressReportsWhileOneWaitsAreCoalescedAndTheLatestWins) {
  MRV2Test::LiveElements live;
  const char* url = "http://example.invalid/files/big.bin";
  auto probe = [&](const char* u, float fraction) {
    auto* p = KindCastAs<InformationProbe>(core->Create(Kind::InformationProbe, 0));
    p->SetTextCount(1);
    p->SetText(0, u);
    p->SetFloatCount(1);
    p->SetFloat(0, fraction);
    p->AddRef();  // the receiver's
    return static_cast<Element*>(p);
  };
  // 750 blocks reported from the worker while the engine thread is away.
  std::vector<Element*> reports;
  for (int i = 1; i <= 750; ++i) reports.push_back(probe(url, i / 1000.0f));
  std::thread worker([&] {
    for (Element* c : reports) DownloadModuleImp::QueueListener(2, 0, 0, c, core.get());
  });
  worker.join();
  gNow = 1000;
  EXPECT_EQ(PumpProgress(), 1);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"OnFileDownloadProgress('big.bin',7500);"}));
  EXPECT_EQ(module->GetProgress(), 7500);
  EXPECT_EQ(live.Delta(), 0);

  // Once served, the next report posts again; another URL's report is not
  // folded into a waiting message.
  DownloadModuleImp::QueueListener(2, 0, 0, probe(url, 0.8f), core.get());
  DownloadModuleImp::QueueListener(2, 0, 0, probe("http://example.invalid/other.bin", 0.1f), core.get());
  DownloadModuleImp::QueueListener(2, 0, 0, probe(url, 0.9f), core.get());
  gNow = 2000;
  EXPECT_EQ(PumpProgress(), 2);
  // The second message comes within the 100 ms: its event is held back.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"OnFileDownloadProgress('big.bin',7500);",
                                               "OnFileDownloadProgress('big.bin',9000);"}));
  EXPECT_EQ(module->GetProgress(), 1000);
  EXPECT_EQ(live.Delta(), 0);
}

// The queue folds the reports of a download of 250 blocks while the engine
// thread is away: one progress message waits, and its event shows the
// download's last fraction, not the first block's. The sent completion
// overtakes that message: the progress is told first, and the message,
// handled later, tells nothing more.
TEST_F(DownloadModuleRig, ADownloadLeavesOneProgressMessageThatShowsItsLastFraction) {
  StartDownloads();
  gMakeProbe = core.Creators().entries[Kind::InformationProbe];
  gProbesMade = 0;
  core.Creators().Set(Kind::InformationProbe, &CountedProbe);
  FakeServer::Get().Put("http://example.invalid/many.bin", {std::string(250000, 'm')});
  Download("http://example.invalid/many.bin", "many.bin");
  // Only the completion, sent, is served while waiting.
  const auto start = std::chrono::steady_clock::now();
  while (!Heard("OnFileDownloadComplete('many.bin',0);") && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
    Platform::MsgWaitForMultipleObjects(0, nullptr, false, 5, Platform::QS_ALLEVENTS);
  EXPECT_EQ(gProbesMade.load(), 1);  // folded before any other probe was made
  gNow = 1000;
  EXPECT_EQ(PumpProgress(), 1);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"OnFileDownloadProgress('many.bin',10000);",
                                               "OnFileDownloadComplete('many.bin',0);"}));
}

TEST_F(DownloadModuleRig, CompletionIsToldOnlyForItemsThatWereNotCached) {
  Finished("http://example.invalid/a/b/new.mrv", 0, true);
  Finished("http://example.invalid/a/b/cached.mrv", 0, false);
  Finished("http://example.invalid/broken.mrv", -1, true);
  Finished("http://example.invalid/stopped.mrv", 1, true);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"OnFileDownloadComplete('new.mrv',0);",
                                               "OnFileDownloadComplete('broken.mrv',-1);",
                                               "OnFileDownloadComplete('stopped.mrv',1);"}));
  EXPECT_EQ(module->GetProgress(), 10000);
}

TEST_F(DownloadModuleRig, WithoutShowProgressBarNoBarIsMadeButEventsFire) {
  Platform::SendMessage(hwnd, WM_DOWNLOAD_STARTED, 0, 0);
  EXPECT_EQ(module->GetBarWindow(), 0);
  gNow = 5000;
  Progress("http://example.invalid/x.mrv", 0.25f);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"OnFileDownloadProgress('x.mrv',2500);"}));
}

TEST_F(DownloadModuleRig, TheBarIsAChildInTheMiddleAndGoesWhenTheQueueIsEmpty) {
  module->ShowProgressBar(1);
  Platform::SendMessage(hwnd, WM_DOWNLOAD_STARTED, 0, 0);
  Platform::HWND bar = module->GetBarWindow();
  ASSERT_NE(bar, 0);
  EXPECT_EQ(Platform::GetParent(bar), hwnd);
  Platform::RECT client;
  ASSERT_TRUE(Platform::GetClientRect(bar, &client));
  EXPECT_EQ(client.right - client.left, 92);
  EXPECT_EQ(client.bottom - client.top, 24);
  Platform::RECT outer, parent;
  Platform::GetWindowRect(bar, &outer);
  Platform::GetWindowRect(hwnd, &parent);
  Platform::POINT corner{outer.left, outer.top};
  Platform::ScreenToClient(hwnd, &corner);
  EXPECT_EQ(corner.x, 4);
  EXPECT_EQ(corner.y, 3);
  Platform::SendMessage(hwnd, WM_DOWNLOAD_QUEUE_EMPTY, 0, 0);
  EXPECT_EQ(module->GetBarWindow(), 0);
  EXPECT_FALSE(Platform::IsWindow(bar));
  // The next download shows it again.
  Platform::SendMessage(hwnd, WM_DOWNLOAD_STARTED, 0, 0);
  EXPECT_NE(module->GetBarWindow(), 0);
  Finished("http://example.invalid/done.mrv", 0, true);
  EXPECT_EQ(module->GetBarWindow(), 0);
}

TEST_F(DownloadModuleRig, AtHalfwayTheLeftHalfOfTheBarIsInverted) {
  module->ShowProgressBar(1);
  module->SetDownloadText("");
  Platform::SendMessage(hwnd, WM_DOWNLOAD_STARTED, 0, 0);
  Platform::HWND bar = module->GetBarWindow();
  ASSERT_NE(bar, 0);
  gNow = 1000;
  Progress("http://example.invalid/x.mrv", 0.5f);
  const uint32_t presents = Platform::ClientImage(bar).PresentCount();
  Platform::UpdateWindow(bar);
  // What the bar shows: its client image, presented by the painting.
  Platform::ClientImage shown(bar);
  ASSERT_TRUE(shown);
  EXPECT_GT(shown.PresentCount(), presents);
  // Inner rectangle 2..90 x 2..22; half of its 88 pixels is 44: columns
  // 2..45 inverted to white, the rest black, the 2-pixel frame black.
  const Platform::COLORREF white = 0xFFFFFF, black = 0;
  struct Probe {
    int x, y;
    Platform::COLORREF colour;
  };
  const Probe probes[] = {{1, 1, black}, {2, 2, white}, {45, 12, white}, {46, 12, black},
                          {89, 21, black}, {20, 22, black}, {0, 12, black}, {91, 23, black}};
  for (const Probe& p : probes) EXPECT_EQ(shown.Pixel(p.x, p.y), p.colour) << p.x << "," << p.y;
}

TEST_F(DownloadModuleRig, TheBarWritesItsTextInWhiteOnBlackWhereNotInverted) {
  module->ShowProgressBar(1);
  Platform::SendMessage(hwnd, WM_DOWNLOAD_STARTED, 0, 0);
  Platform::HWND bar = module->GetBarWindow();
  ASSERT_NE(bar, 0);
  Platform::UpdateWindow(bar);  // progress 0: nothing inverted
  Platform::ClientImage shown(bar);
  ASSERT_TRUE(shown);
  int white = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 92; ++x) white += shown.Pixel(x, y) == 0xFFFFFFu;
  EXPECT_GT(white, 20);  // "Downloading Marevo Resource"
  for (int x = 0; x < 92; ++x) EXPECT_EQ(shown.Pixel(x, 0), 0u);
}

TEST_F(DownloadModuleRig, ClearCacheForFileTakesOnlyPlainNames) {
  auto* app = KindCastAs<SystemApp>(core->GetInstance(Kind::SystemApp));
  const std::string temp = app->GetTempFolder();
  std::ofstream(temp + "keep.mrv") << "x";
  std::ofstream(temp + "gone.mrv") << "x";
  EXPECT_EQ(module->ClearCacheForFile("http://example.invalid/a/gone.mrv"), 0);
  EXPECT_FALSE(fs::exists(temp + "gone.mrv"));
  for (const char* bad : {"", ".", "..", "http://example.invalid/a/"}) EXPECT_EQ(module->ClearCacheForFile(bad), 1) << bad;
  EXPECT_TRUE(fs::exists(temp + "keep.mrv"));
  EXPECT_TRUE(fs::is_directory(temp));
}

TEST(FileManager, NamesMustBeOnePlainPathComponent) {
  ViewerCore core;
  auto* manager = static_cast<FileManagerImp*>(AcquireInstanceAs<FileManager>(core.get()));
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->CachePath(), "");
  ASSERT_EQ(manager->SetCompanyName("Acme"), 0);
  ASSERT_EQ(manager->SetProjectName("Tour"), 0);
  const std::string folder = manager->CachePath();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(fs::is_directory(folder));
  std::ofstream(folder + "b.mrv") << "b";
  std::ofstream(folder + "a.mrv") << "a";
  std::ofstream(folder + "../outside.mrv") << "o";
  struct Case {
    const char* name;
  };
  const Case refused[] = {{nullptr}, {""}, {"."}, {".."}, {"../x"}, {"a/b"}, {"a\\b"}, {"c:"}, {"/abs"}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    EXPECT_EQ(manager->SetCompanyName(c.name), 1);
    EXPECT_EQ(manager->SetProjectName(c.name), 1);
    EXPECT_EQ(manager->DeleteFile(c.name), 1);
    EXPECT_STREQ(manager->GetCompanyName(), "Acme");
    EXPECT_STREQ(manager->GetProjectName(), "Tour");
  }
  EXPECT_EQ(manager->DeleteFile("../outside.mrv"), 1);
  EXPECT_TRUE(fs::exists(folder + "../outside.mrv"));
  ASSERT_EQ(manager->Update(), 0);
  ASSERT_EQ(manager->GetFileCount(), 2);
  EXPECT_STREQ(manager->GetFileNameAtIndex(0), "a.mrv");
  EXPECT_STREQ(manager->GetFileNameAtIndex(1), "b.mrv");
  EXPECT_EQ(manager->GetFileNameAtIndex(2), nullptr);
  EXPECT_EQ(manager->GetFileNameAtIndex(-1), nullptr);
  EXPECT_EQ(manager->DeleteFile("a.mrv"), 0);
  EXPECT_FALSE(fs::exists(folder + "a.mrv"));
  manager->Release();
}

TEST_F(DownloadModuleRig, TheDownloaderScriptObjectQueuesShowsAndClears) {
  RegisterScriptKinds(core.Creators());
  auto* engine = AcquireInstanceAs<ScriptEngine>(core.get());
  auto* queue = AcquireInstanceAs<FileDownloadQueue>(core.get());
  ASSERT_EQ(module->Start(), 0);
  auto run = [&](const char* text) {
    Script* script = nullptr;
    if (engine->Compile(&script, text, nullptr) != 0) return -2;
    Variant* value = nullptr;
    const int ran = script->Run(&value, nullptr);
    script->Release();
    return ran;
  };
  // Without a started downloader the item waits in the queue.
  EXPECT_EQ(run("Downloader().Enqueue('http://example.invalid/files/x.bin')"), 0);
  EXPECT_EQ(queue->GetItemCount(), 1);
  EXPECT_EQ(run("Downloader().ShowProgressBar(1)"), 0);
  EXPECT_EQ(run("Downloader().SetDownloadText('Loading')"), 0);
  Platform::SendMessage(hwnd, WM_DOWNLOAD_STARTED, 0, 0);
  EXPECT_NE(module->GetBarWindow(), 0);
  auto* app = KindCastAs<SystemApp>(core->GetInstance(Kind::SystemApp));
  const std::string cached = std::string(app->GetTempFolder()) + "x.bin";
  std::ofstream(cached) << "x";
  EXPECT_EQ(run("Downloader().ClearCacheForFile('http://example.invalid/files/x.bin')"), 0);
  EXPECT_FALSE(fs::exists(cached));
  EXPECT_EQ(run("Downloader().Cancel()"), 0);
  module->Stop();
  queue->Release();
  engine->Release();
}

TEST(DownloadListener, WhatCannotBeHandedToAWindowIsLetGo) {
  ViewerCore core;  // no engine window
  MRV2Test::LiveElements live;
  for (int event : {2, 3, 4, 5}) {
    SCOPED_TRACE(event);
    Element* c = event == 2 ? core->Create(Kind::InformationProbe, 0) : core->Create(Kind::DownloadItem, 0);
    ASSERT_NE(c, nullptr);
    c->AddRef();  // the receiver's
    DownloadModuleImp::QueueListener(event, 0, 0, c, core.get());
    EXPECT_EQ(live.Delta(), 0);
  }
  DownloadModuleImp::QueueListener(1, 0, 0, nullptr, core.get());
  DownloadModuleImp::QueueListener(6, 0, 0, nullptr, nullptr);
  EXPECT_EQ(live.Delta(), 0);
}

// An instance closed while its downloads go on: the engine window is
// destroyed with progress and end messages still queued, before the module
// goes. The probe or item each carried is let go with it, not lost.
TEST(DownloadListener, MessagesTheEngineWindowNeverReadAreLetGo) {
  for (bool withModule : {false, true}) {
    SCOPED_TRACE(withModule);
    ViewerCore core;
    auto* window = AcquireInstanceAs<Window>(core.get());
    ASSERT_TRUE(window->CreateTopLevel(0, 0, 100, 30, "engine"));
    const Platform::HWND hwnd = InterfaceOf<Win32Window>(window)->GetHwnd();
    auto* module = withModule ? AcquireInstanceAs<DownloadModule>(core.get()) : nullptr;
    std::vector<Ref<Element>> carried;
    for (int i = 0; i < 20; ++i) {
      for (int event : {2, 4, 5}) {
        Element* c = event == 2 ? core->Create(Kind::InformationProbe, 0) : core->Create(Kind::DownloadItem, 0);
        ASSERT_NE(c, nullptr);
        if (auto* probe = KindCastAs<InformationProbe>(c)) {
          probe->SetTextCount(1);
          probe->SetText(0, ("http://example.invalid/" + std::to_string(i)).c_str());
          probe->SetFloatCount(1);
          probe->SetFloat(0, 0.5f);
        }
        carried.emplace_back(c);  // this test's own reference
        c->AddRef();              // the receiver's
        DownloadModuleImp::QueueListener(event, 0, 0, c, core.get());
      }
    }
    Platform::MSG msg;
    ASSERT_TRUE(Platform::PeekMessage(&msg, hwnd, WM_DOWNLOAD_PROGRESS, WM_DOWNLOAD_FINISHED, Platform::PM_NOREMOVE));
    window->DestroyWindow();
    window->Release();
    if (module) module->Release();
    for (const Ref<Element>& c : carried) EXPECT_EQ(c->GetRefCount(), 1) << c->GetKind();
  }
}

// With no engine window the module's listener cannot post: each progress
// probe still goes back to the queue, so a download's later reports are
// told (the last with the whole download), not folded into a lost one.
TEST(DownloadListener, AProbeThatCannotBePostedGoesBackToTheQueue) {
  ViewerCore core;  // no engine window
  FakeServer::Get().Reset();
  FakeServer::Get().Put("http://h/lost.bin", {std::string(100000, 'l')});
  core.Creators().Set(Kind::InetFile, &FakeInetFile::Make);
  struct Tap {
    Core* core;
    std::mutex mutex;
    std::vector<float> told;
    std::atomic<bool> done{false};
    static void Listen(int event, int a, int b, Element* c, void* self) {
      auto* tap = static_cast<Tap*>(self);
      if (auto* probe = KindCastAs<InformationProbe>(c)) {
        std::lock_guard<std::mutex> lock(tap->mutex);
        tap->told.push_back(probe->GetFloat(0));
      }
      DownloadModuleImp::QueueListener(event, a, b, c, tap->core);
      if (event == 3) tap->done = true;
    }
  } tap;
  tap.core = core.get();
  auto* downloader = AcquireInstanceAs<FileDownloader>(core.get());
  auto* queue = AcquireInstanceAs<FileDownloadQueue>(core.get());
  queue->SetListener(&Tap::Listen, &tap);
  queue->SetProgressFolding(true);
  ASSERT_EQ(downloader->Start(), 0);
  auto* app = KindCastAs<SystemApp>(core->GetInstance(Kind::SystemApp));
  Ref<DownloadItem> item(KindCastAs<DownloadItem>(core->Create(Kind::DownloadItem, 0)));
  InterfaceOf<DownloadPaths>(item.get())->SetUrl("http://h/lost.bin");
  InterfaceOf<DownloadPaths>(item.get())->SetLocalPath((std::string(app->GetTempFolder()) + "lost.bin").c_str());
  queue->Add(item.get());
  const auto start = std::chrono::steady_clock::now();
  while (!tap.done && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  downloader->Stop();
  {
    std::lock_guard<std::mutex> lock(tap.mutex);
    ASSERT_GE(tap.told.size(), 2u);
    EXPECT_FLOAT_EQ(tap.told.back(), 1.0f);
  }
  queue->SetListener(nullptr, nullptr);
  queue->Release();
  downloader->Release();
}

// Progress reports from a worker thread while this thread serves the engine
// window: folded into the waiting message or posted, each probe is let go
// once and the last fraction is the one shown.
TEST(ViewerDownloadThreads, ProgressReportsRaceTheEngineThread) {
  ViewerCore core;
  auto* window = AcquireInstanceAs<Window>(core.get());
  ASSERT_TRUE(window->CreateTopLevel(0, 0, 100, 30, "engine"));
  auto* module = static_cast<DownloadModuleImp*>(AcquireInstanceAs<DownloadModule>(core.get()));
  ASSERT_NE(module, nullptr);
  {
    MRV2Test::LiveElements live;
    constexpr int kReports = 3000;
    std::vector<Element*> reports;
    for (int i = 1; i <= kReports; ++i) {
      auto* p = KindCastAs<InformationProbe>(core->Create(Kind::InformationProbe, 0));
      p->SetTextCount(1);
      p->SetText(0, "http://example.invalid/race.bin");
      p->SetFloatCount(1);
      p->SetFloat(0, static_cast<float>(i) / kReports);
      p->AddRef();  // the receiver's
      reports.push_back(p);
    }
    std::atomic<bool> done{false};
    std::thread worker([&] {
      for (Element* c : reports) DownloadModuleImp::QueueListener(2, 0, 0, c, core.get());
      done = true;
    });
    const auto start = std::chrono::steady_clock::now();
    while (!done && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) PumpProgress();
    worker.join();
    PumpProgress();
    EXPECT_EQ(module->GetProgress(), 10000);
    EXPECT_EQ(live.Delta(), 0);
  }
  module->Release();
  window->DestroyWindow();
  window->Release();
}

namespace {

/// Downloads slow.bin (200,000 bytes, a millisecond a block) through rig
/// and serves the engine window until the page is told it completed (20 s
/// at most). No event is held back by the throttle: a second passes at
/// each look at the clock, also when two progress messages or the end of
/// the download (sent, so served inside a wait) come in one go. With
/// attachEachRound the module is attached to the queue again before every
/// round, as each scene the engine thread installs does, and the rounds
/// do not wait.
void ServeASlowDownload(ModuleParts& rig, bool attachEachRound) {
  rig.StartDownloads();
  FakeResource slow{std::string(200000, 's')};
  slow.delayMs = 1;
  FakeServer::Get().Put("http://example.invalid/slow.bin", slow);
  gTickMs = 1000;
  rig.Download("http://example.invalid/slow.bin", "slow.bin");
  const auto start = std::chrono::steady_clock::now();
  while (!rig.Heard("OnFileDownloadComplete('slow.bin',0);") &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
    if (attachEachRound) rig.module->AttachScene(nullptr);
    PumpProgress();
    if (!attachEachRound) Platform::MsgWaitForMultipleObjects(0, nullptr, false, 2, Platform::QS_ALLEVENTS);
  }
  PumpProgress();
}

}  // namespace

// A slow download while this thread serves the engine window: probes go
// out and come back concurrently, each is let go once, and the last
// progress event shows the whole download.
TEST(ViewerDownloadThreads, FoldedProgressRacesTheEngineThread) {
  MRV2Test::LiveElements live;
  {
    ModuleParts rig;
    ServeASlowDownload(rig, false);
    std::vector<std::string> progress;
    for (const std::string& call : rig.Calls())
      if (call.rfind("OnFileDownloadProgress(", 0) == 0) progress.push_back(call);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), "OnFileDownloadProgress('slow.bin',10000);");
  }
  EXPECT_EQ(live.Delta(), 0);
}

// Each scene the engine thread installs attaches the module to the queue
// again, which lets go of a probe the queue still holds out, while the
// worker's next report may be posting that same probe: the probe is held
// on both threads at once, and each lets go of it once.
TEST(ViewerDownloadThreads, ScenesInstalledWhileADownloadReportsProgress) {
  MRV2Test::LiveElements live;
  {
    ModuleParts rig;
    ServeASlowDownload(rig, true);
    EXPECT_TRUE(rig.Heard("OnFileDownloadComplete('slow.bin',0);"));
  }
  EXPECT_EQ(live.Delta(), 0);
}
