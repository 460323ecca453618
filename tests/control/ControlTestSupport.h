// A test application factory and a page window for the engine host tests:
// the factory builds the main window, message and script modules and a
// runner that counts the scripts it sees; the page window keeps the host
// requests it receives.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <mutex>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "control/ChildWindow.h"
#include "core/Core.h"
#include "core/ModuleContainer.h"
#include "core/String.h"
#include "interfaces/EngineMessages.h"
#include "interfaces/EventManager.h"
#include "interfaces/MessageModule.h"
#include "platform/http/Http.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "platform/WindowBackend.h"
#include "scene/SceneKinds.h"
#include "script/ScriptKinds.h"
#include "viewer/AppFactory.h"
#include "viewer/AppRunner.h"
#include "viewer/PlugableModule.h"
#include "viewer/ViewerKinds.h"
#include "viewer/Win32Window.h"

namespace ControlTest {

using namespace MRV2;

/// How the test factory behaves.
enum class FactoryMode { Builds, CreateFails, StartFails, NoRunner };

/// What the test factory and runner saw; reset by each fixture.
struct Counters {
  std::atomic<FactoryMode> mode{FactoryMode::Builds};
  std::atomic<int> creates{0};
  std::atomic<int> destroys{0};
  std::atomic<int> scriptsSent{0};
  std::atomic<int> runs{0};
  std::atomic<int> videoChanges{0};
  std::atomic<int> backColorChanges{0};
  /// The code of the last open kOpenOnEngineThread made (-1 before).
  std::atomic<int> engineOpen{-1};
  /// The factory makes the application only once the page window (the
  /// host's "hwnd") has been painted, as a busy machine's start wait may
  /// paint it before the engine's start is done; pagePainted says whether
  /// it was, within the factory's deadline.
  std::atomic<bool> createAfterPagePaint{false};
  std::atomic<bool> pagePainted{false};
  /// Background colour changes by the core whose engine window got them.
  std::mutex byCoreLock;
  std::map<const Core*, int> backColorChangesByCore;
  int BackColorChangesOf(const Core* core) {
    std::lock_guard<std::mutex> lock(byCoreLock);
    auto it = backColorChangesByCore.find(core);
    return it == backColorChangesByCore.end() ? 0 : it->second;
  }
  /// Back to a fresh start: the factory builds, nothing seen. A Core of a
  /// later test may take the address of an earlier one, so the counts by
  /// Core go too.
  void Reset() {
    mode = FactoryMode::Builds;
    creates = 0;
    destroys = 0;
    scriptsSent = 0;
    runs = 0;
    videoChanges = 0;
    backColorChanges = 0;
    engineOpen = -1;
    createAfterPagePaint = false;
    pagePainted = false;
    std::lock_guard<std::mutex> lock(byCoreLock);
    backColorChangesByCore.clear();
  }
};
inline Counters& Seen() {
  static Counters counters;
  return counters;
}

/// Posted to the engine window: the test runner opens
/// http://127.0.0.1:wParam/x on the engine thread, in the engine's own
/// handler, and keeps the code in Seen().engineOpen.
inline constexpr uint32_t kOpenOnEngineThread = WM_ENGINE_APP + 0x700;

/// Stands in for a module of its own (the upload module's kind, 170): started last, it counts the
/// WM_RUN_SCRIPT messages that reach the engine window and runs the
/// message loop as the application's runner.
class TestRunner final : public ElementBase<Element>, public PlugableModule, public AppRunner {
public:
  explicit TestRunner(Core* core) : ElementBase(core) {}
  int GetKind() override { return Kind::UploadModule; }
  void* GetInterface(int id) override {
    if (id == PlugableModule::kInterfaceId) return static_cast<PlugableModule*>(this);
    if (id == AppRunner::kInterfaceId) return static_cast<AppRunner*>(this);
    return nullptr;
  }
  int Destroy() override {
    if (mCore->GetInstance(Kind::UploadModule) == this) mCore->SetInstance(Kind::UploadModule, nullptr);
    return ElementBase::Destroy();
  }
  void SetOwner(ModuleContainer* owner) override { mOwner = owner; }
  ModuleContainer* GetOwner() override { return mOwner; }
  int Start() override {
    if (Seen().mode == FactoryMode::StartFails) return 1;
    mWindow = InterfaceOf<Win32Window>(mCore->GetInstance(Kind::Window));
    if (mWindow) mWindow->AddMessageHandler(this, &TestRunner::Count);
    return 0;
  }
  int Stop() override {
    if (mWindow) mWindow->RemoveMessageHandler(this);
    mWindow = nullptr;
    return 0;
  }
  int Run() override {
    ++Seen().runs;
    auto* messages = mOwner ? KindCastAs<MessageModule>(mOwner->FindModule(Kind::MessageModule)) : nullptr;
    return messages ? messages->RunMessageLoop() : 0;
  }

private:
  static int OpenOnThisThread(int port) {
    namespace Http = Platform::Http;
    Http::Internet* internet = nullptr;
    Http::Request* request = nullptr;
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/x";
    int code = Http::OpenInternet(Http::kAccessDirect, &internet);
    if (code == 0) code = Http::OpenUrl(internet, url.c_str(), &request);
    Http::Close(request);
    Http::Close(internet);
    return code;
  }
  static bool Count(uint32_t message, uintptr_t wParam, intptr_t, intptr_t*, void* owner) {
    if (message == WM_RUN_SCRIPT) ++Seen().scriptsSent;
    if (message == WM_VIDEO_SETTINGS_CHANGED) ++Seen().videoChanges;
    if (message == kOpenOnEngineThread) Seen().engineOpen = OpenOnThisThread(static_cast<int>(wParam));
    if (message == WM_BACKCOLOR_CHANGED) {
      ++Seen().backColorChanges;
      std::lock_guard<std::mutex> lock(Seen().byCoreLock);
      ++Seen().backColorChangesByCore[static_cast<TestRunner*>(owner)->mCore];
    }
    return false;
  }
  ModuleContainer* mOwner = nullptr;
  Win32Window* mWindow = nullptr;
};

/// Stands in for the viewer factory (kind 149).
class TestFactory final : public ElementBase<Element>, public AppFactory {
public:
  explicit TestFactory(Core* core) : ElementBase(core) {}
  int GetKind() override { return Kind::ViewerFactory; }
  void* GetInterface(int id) override { return id == AppFactory::kInterfaceId ? static_cast<AppFactory*>(this) : nullptr; }

  int CreateApplication(Host* host, ModuleContainer** out) override {
    ++Seen().creates;
    auto* container = AcquireInstanceAs<ModuleContainer>(mCore);
    if (!container) return 1;
    container->SetHost(host);
    *out = container;
    // The container releases the event manager's reference at its end.
    AcquireInstance(mCore, Kind::EventManager, 0);
    if (Seen().createAfterPagePaint) Seen().pagePainted = WaitForPagePaint(host);
    if (Seen().mode == FactoryMode::CreateFails) return 1;
    bool ok = true;
    auto add = [&](Element* module) {
      if (!module) {
        ok = false;
        return;
      }
      if (container->AddModule(module) != 0) {
        ok = false;
        module->Release();
      }
    };
    add(AcquireInstance(mCore, Kind::MainWindowModule, 0));
    add(AcquireInstance(mCore, Kind::MessageModule, 0));
    add(AcquireInstance(mCore, Kind::ScriptModule, 0));
    Element* runner = AcquireInstance(mCore, Kind::UploadModule, 0);
    add(runner);
    if (ok && Seen().mode != FactoryMode::NoRunner) container->RegisterInterface(runner, AppRunner::kInterfaceId);
    return ok ? 0 : 1;
  }
  int DestroyApplication() override {
    ++Seen().destroys;
    return 0;
  }

private:
  /// Waits up to 10 s for the page window's client image to be presented,
  /// which its paint does once done; true when it was.
  static bool WaitForPagePaint(Host* host) {
    int page = 0;
    host->GetIntProperty("hwnd", &page);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Platform::ClientImage(static_cast<Platform::HWND>(page)).PresentCount() == 0) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
};

/// Every Core made from now on builds the viewer's kinds, with the test
/// factory in place of the viewer factory and the test runner as a module.
inline void RegisterTestKinds() {
  CreatorTable& table = DefaultCreators();
  RegisterSceneKinds(table);
  RegisterScriptKinds(table);
  RegisterViewerKinds(table);
  table.Set(Kind::ViewerFactory, &MakeElement<TestFactory>);
  table.Set(Kind::UploadModule, &MakeElement<TestRunner>);
}

/// The host requests the page window received: (wParam, text). Page thread.
inline std::vector<std::pair<int, std::string>>& Requests() {
  static std::vector<std::pair<int, std::string>> requests;
  return requests;
}

inline Platform::LRESULT PageWindowProc(Platform::HWND hwnd, Platform::UINT message, Platform::WPARAM wParam,
                                        Platform::LPARAM lParam) {
  if (message == WM_HOST_REQUEST) {
    Element* element = reinterpret_cast<Element*>(lParam);
    auto* text = KindCastAs<String>(element);
    Requests().emplace_back(static_cast<int>(wParam), text && text->GetText() ? text->GetText() : "");
    if (element) element->Release();
    return 0;
  }
  return Platform::DefWindowProc(hwnd, message, wParam, lParam);
}

/// A visible top-level page window of 640 x 480 owned by the calling thread.
inline Platform::HWND MakePageWindow() {
  static const bool registered = [] {
    Platform::WNDCLASSEX windowClass;
    windowClass.lpfnWndProc = &PageWindowProc;
    windowClass.lpszClassName = "ControlTestPage";
    return Platform::RegisterClassEx(&windowClass) != 0;
  }();
  if (!registered) return 0;
  return Platform::CreateWindowEx(0, "ControlTestPage", "page", Platform::WS_POPUP | Platform::WS_VISIBLE, 0, 0, 640,
                                  480, 0, 0, nullptr, nullptr);
}

/// Dispatches what waits for the page window.
inline void PumpPage(Platform::HWND window) {
  if (!window) return;
  Platform::MSG msg;
  while (Platform::PeekMessage(&msg, window, 0, 0, Platform::PM_REMOVE)) Platform::DispatchMessage(&msg);
}

/// One started host with its page window; stopped and released at the end.
class HostFixture : public testing::Test {
protected:
  void SetUp() override {
    RegisterTestKinds();
    Seen().Reset();
    Requests().clear();
    host = new ChildWindow();
    ASSERT_TRUE(host->Start(nullptr));
    window = MakePageWindow();
    ASSERT_NE(window, 0u);
    host->SetIntProperty("hwnd", static_cast<int>(window));
  }
  void TearDown() override {
    if (host) {
      host->BindCore();
      host->StopEngineThread();
      PumpPage(window);
      host->ReleaseCore();
      delete host;
    }
    if (window) Platform::DestroyWindow(window);
  }
  /// Starts the engine; the state the start wait ended with.
  int StartEngine() {
    EXPECT_TRUE(host->StartEngineThread(window));
    return host->StartState();
  }
  /// Enables or disables a page event on the host's event manager.
  void EnableEvent(int id, bool on) {
    auto* events = KindCastAs<EventManager>(host->GetCore()->GetInstance(Kind::EventManager));
    ASSERT_NE(events, nullptr);
    events->SetEventEnabled(id, on ? 1 : 0);
  }

  ChildWindow* host = nullptr;
  Platform::HWND window = 0;
};

}  // namespace ControlTest
