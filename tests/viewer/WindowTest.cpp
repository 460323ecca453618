// The engine's window object, the screen and the main window module.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>
#include <utility>

#include "core/ModuleContainer.h"
#include "core/SystemApp.h"
#include "platform/Thread.h"
#include "platform/Window.h"
#include "platform/WindowBackend.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer/ScreenImp.h"
#include "viewer/Win32Window.h"
#include "viewer/Window.h"
#include "viewer/WindowImp.h"

using namespace MRV2;
using namespace ViewerTest;
using Platform::HWND;

namespace {

// Handlers that note their calls and answer by a table.
struct Probe {
  int id = 0;
  uint32_t answers = 0;     // handled when the message equals this (0: never)
  intptr_t result = 0;
  // Borrowed and optional: with null the probe keeps no record. The vector must outlive the
  // probe's time in a chain.
  std::vector<std::pair<int, uint32_t>>* log = nullptr;

  // The call is logged before the probe decides, so the log also shows messages it declined. The
  // result is written only when the message is handled, which lets a caller pass a null result for
  // a message that no probe answers.
  static bool Handle(uint32_t message, uintptr_t, intptr_t, intptr_t* result, void* owner) {
    auto* p = static_cast<Probe*>(owner);
    if (p->log) p->log->emplace_back(p->id, message);
    if (p->answers != message) return false;
    *result = p->result;
    return true;
  }
};

// Holds one window object through two views, the general Window and the Win32Window interface.
// Only element carries a reference; window and native are plain pointers that die with it. No
// platform window exists until a test creates one.
struct ViewerWindow : ::testing::Test {
  ViewerWindow() {
    element = core->Create(Kind::Window, 0);
    element->AddRef();
    window = static_cast<Window*>(element);
    native = InterfaceOf<Win32Window>(element);
  }
  ~ViewerWindow() override {
    // Null after a test that released the object itself. The core is a member and is destroyed
    // after this body, so the object still has its core while it ends.
    if (element) element->Release();
  }
  ViewerCore core;
  Element* element = nullptr;
  Window* window = nullptr;
  Win32Window* native = nullptr;
  std::vector<std::pair<int, uint32_t>> log;
};

// WM_APP begins the range left to applications, so the system does not send this number, or the
// next one, by itself.
constexpr uint32_t kMessage = Platform::WM_APP + 7;

// The handle of a window that existed and is gone.
HWND DeadHandle() {
  // Makes and destroys a real window, so the handle is one the platform issued and not an invented
  // number. The registration result is not checked because the helper runs repeatedly in one
  // process and needs only that the class is there.
  Platform::WNDCLASSEX c;
  c.lpfnWndProc = &Platform::DefWindowProc;
  c.lpszClassName = "Gone";
  Platform::RegisterClassEx(&c);
  HWND hwnd = Platform::CreateWindowEx(0, "Gone", "", Platform::WS_POPUP, 0, 0, 1, 1, 0, 0, nullptr, nullptr);
  Platform::DestroyWindow(hwnd);
  return hwnd;
}

}  // namespace

TEST_F(ViewerWindow, HandlersAreAskedNewestFirstUntilOneHandles) {
  EXPECT_EQ(element->GetKind(), Kind::Window);
  EXPECT_EQ(element->GetInterface(InterfaceId::PlugableModule), nullptr);
  EXPECT_EQ(element->SetArgument(3), 1);
  intptr_t result = -1;
  EXPECT_FALSE(native->DispatchMessage(kMessage, 0, 0, &result));  // empty chain

  Probe a{1, kMessage, 11, &log}, b{2, kMessage, 22, &log}, c{3, 0, 0, &log};
  native->AddMessageHandler(&a, &Probe::Handle);
  native->AddMessageHandler(&b, &Probe::Handle);
  native->AddMessageHandler(&c, &Probe::Handle);
  // The chain is asked in the order c, b, a. Probe c logs and declines, b answers 22 and stops the
  // walk, so a leaves no entry in the log.
  EXPECT_TRUE(native->DispatchMessage(kMessage, 0, 0, &result));
  EXPECT_EQ(result, 22);
  EXPECT_EQ(log, (std::vector<std::pair<int, uint32_t>>{{3, kMessage}, {2, kMessage}}));

  // Removing one keeps the others' order; an unknown owner changes nothing.
  log.clear();
  native->RemoveMessageHandler(&b);
  // The address of log was never given as an owner, so this exercises removal of something that is
  // not in the chain.
  native->RemoveMessageHandler(&log);
  EXPECT_TRUE(native->DispatchMessage(kMessage, 0, 0, &result));
  EXPECT_EQ(result, 11);
  EXPECT_EQ(log, (std::vector<std::pair<int, uint32_t>>{{3, kMessage}, {1, kMessage}}));
  log.clear();
  // The null result is allowed here because both remaining probes decline and so neither writes
  // through it. Both are still asked, which gives the two log entries.
  EXPECT_FALSE(native->DispatchMessage(kMessage + 1, 0, 0, nullptr));
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(ViewerWindow, HandlersMayLeaveTheChainWhileItIsAsked) {
  struct SelfRemoving {
    Win32Window* native;
    int calls = 0;
    static bool Handle(uint32_t, uintptr_t, intptr_t, intptr_t*, void* owner) {
      auto* self = static_cast<SelfRemoving*>(owner);
      self->calls++;
      // Runs while DispatchMessage is walking the chain. The walk must still reach the next
      // handler and must not call this entry again.
      self->native->RemoveMessageHandler(self);
      return false;
    }
  } first{native}, second{native};
  Probe last{9, kMessage, 5, &log};
  // Added first so that it is asked last, behind both handlers that remove themselves. The first
  // dispatch calls first, second and last; the next calls only last. That makes one call for each
  // remover and two log entries.
  native->AddMessageHandler(&last, &Probe::Handle);
  native->AddMessageHandler(&second, &SelfRemoving::Handle);
  native->AddMessageHandler(&first, &SelfRemoving::Handle);
  intptr_t result = 0;
  EXPECT_TRUE(native->DispatchMessage(kMessage, 0, 0, &result));
  EXPECT_TRUE(native->DispatchMessage(kMessage, 0, 0, &result));
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(second.calls, 1);
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(ViewerWindow, TopLevelWindowHasTheClientSizeAskedFor) {
  EXPECT_FALSE(window->IsAlive());
  EXPECT_EQ(window->GetClientWidth(), 0);
  // Without a platform window the size cannot be set: the answer is 0, where the same call on a
  // live window gives 1.
  EXPECT_EQ(window->SetClientSize(10, 10), 0);
  // The 320 by 200 is the client area; the frame comes on top of it, so the outer rectangle is
  // larger.
  ASSERT_TRUE(window->CreateTopLevel(Platform::CW_USEDEFAULT, Platform::CW_USEDEFAULT, 320, 200, "Marevo"));
  HWND hwnd = native->GetHwnd();
  ASSERT_TRUE(Platform::IsWindow(hwnd));
  EXPECT_TRUE(window->IsAlive());
  EXPECT_EQ(window->GetClientWidth(), 320);
  EXPECT_EQ(window->GetClientHeight(), 200);
  EXPECT_TRUE(Platform::IsWindowVisible(hwnd));
  char title[16];
  Platform::GetWindowText(hwnd, title, sizeof title);
  EXPECT_STREQ(title, "Marevo");
  uint32_t style = static_cast<uint32_t>(Platform::GetWindowLongPtr(hwnd, Platform::GWL_STYLE));
  // WS_OVERLAPPEDWINDOW is a mask of several bits. Comparing with the full mask demands every one
  // of them, where a plain truth test would pass on a single bit.
  EXPECT_EQ(style & Platform::WS_OVERLAPPEDWINDOW, Platform::WS_OVERLAPPEDWINDOW);
  EXPECT_TRUE(style & Platform::WS_CLIPCHILDREN);
  EXPECT_TRUE(window->HasFocus());

  // A window object makes one window at most.
  EXPECT_FALSE(window->CreateTopLevel(0, 0, 10, 10, "again"));
  EXPECT_FALSE(native->CreateChild(0, 0, 10, 10, hwnd));
  EXPECT_EQ(native->GetHwnd(), hwnd);
  Platform::POINT center{160, 100};
  Platform::ClientToScreen(hwnd, &center);
  EXPECT_EQ(Platform::WindowFromPoint(center), hwnd);  // no child appeared

  Platform::RECT before;
  Platform::GetWindowRect(hwnd, &before);
  // Changes the size alone; the outer left and top corner, taken before and after, has to stay
  // where it was.
  EXPECT_EQ(window->SetClientSize(100, 50), 1);
  Platform::RECT after;
  Platform::GetWindowRect(hwnd, &after);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  EXPECT_EQ(window->GetClientWidth(), 100);
  EXPECT_EQ(window->GetClientHeight(), 50);
  // SetPosition takes the outer size, unlike SetClientSize. The frame uses 8 pixels of the width,
  // so 208 gives a client width of 200.
  EXPECT_EQ(window->SetPosition(5, 6, 208, 127), 1);
  EXPECT_EQ(window->GetClientWidth(), 200);
  // The object drops its handle when the window goes. The local hwnd keeps the old number, which
  // is how the test can still ask the platform about it.
  window->DestroyWindow();
  EXPECT_FALSE(window->IsAlive());
  EXPECT_EQ(native->GetHwnd(), 0u);
  EXPECT_FALSE(Platform::IsWindow(hwnd));
}

TEST_F(ViewerWindow, MessagesReachTheChainAndTheRestGetsDefaults) {
  ASSERT_TRUE(window->CreateTopLevel(0, 0, 100, 100, "t"));
  HWND hwnd = native->GetHwnd();
  Probe p{1, kMessage, 42, &log};
  native->AddMessageHandler(&p, &Probe::Handle);
  // SendMessage runs the window procedure directly, without the queue, and hands back the result
  // the probe wrote.
  EXPECT_EQ(Platform::SendMessage(hwnd, kMessage, 0, 0), 42);
  // Not handled: the default answer (a point inside the client area).
  Platform::POINT inside{50, 50};
  // WM_NCHITTEST carries screen coordinates in its last argument, so the client point has to be
  // converted before it is packed.
  Platform::ClientToScreen(hwnd, &inside);
  EXPECT_EQ(Platform::SendMessage(hwnd, Platform::WM_NCHITTEST, 0, Platform::MAKELPARAM(inside.x, inside.y)),
            Platform::HTCLIENT);

  // Invalidate brings WM_PAINT through the chain.
  while (window->PumpMessage(false) > 0) {
  }
  // Creating the window and draining its queue may already have logged messages. Clearing here
  // leaves only what Invalidate causes.
  log.clear();
  window->Invalidate();
  // WM_PAINT is dispatched by this call, and 0 says that nothing is left behind it. The probe
  // declines the message, so the default handling runs and marks the area as painted.
  EXPECT_EQ(window->PumpMessage(false), 0);
  EXPECT_EQ(log, (std::vector<std::pair<int, uint32_t>>{{1, Platform::WM_PAINT}}));
  EXPECT_EQ(window->PumpMessage(false), 0);  // painted by default: nothing waits
  EXPECT_EQ(log.size(), 1u);
  // The probe is a local and dies before the fixture's destructor, which ends the window and sends
  // WM_DESTROY through the chain. It has to leave the chain first.
  native->RemoveMessageHandler(&p);
}

TEST_F(ViewerWindow, CloseDestroysFirstThenAsksTheChain) {
  ASSERT_TRUE(window->CreateTopLevel(0, 0, 100, 100, "t"));
  HWND hwnd = native->GetHwnd();
  Probe p{1, Platform::WM_CLOSE, 7, &log};
  native->AddMessageHandler(&p, &Probe::Handle);
  // The window is destroyed inside the handling of WM_CLOSE, so WM_DESTROY passes through the
  // chain first. Only then is the chain asked about WM_CLOSE, and its answer 7 becomes the result
  // although the window is gone.
  EXPECT_EQ(Platform::SendMessage(hwnd, Platform::WM_CLOSE, 0, 0), 7);
  EXPECT_EQ(log, (std::vector<std::pair<int, uint32_t>>{{1, Platform::WM_DESTROY}, {1, Platform::WM_CLOSE}}));
  EXPECT_FALSE(window->IsAlive());
  EXPECT_EQ(native->GetHwnd(), 0u);
  EXPECT_FALSE(Platform::IsWindow(hwnd));
  // Unhandled, WM_CLOSE answers 0.
  Element* other = core->Create(Kind::Window, 0);
  auto* otherWindow = static_cast<Window*>(other);
  ASSERT_TRUE(otherWindow->CreateTopLevel(0, 0, 10, 10, "u"));
  // This object has no handlers, so the 0 comes from the window procedure itself. Closing still
  // destroys the window.
  EXPECT_EQ(Platform::SendMessage(InterfaceOf<Win32Window>(other)->GetHwnd(), Platform::WM_CLOSE, 0, 0), 0);
  EXPECT_FALSE(otherWindow->IsAlive());
  other->Release();
}

TEST_F(ViewerWindow, PumpMessageReportsWhatIsLeft) {
  ASSERT_TRUE(window->CreateTopLevel(0, 0, 100, 100, "t"));
  while (window->PumpMessage(false) > 0) {
  }
  Probe p{1, 0, 0, &log};
  native->AddMessageHandler(&p, &Probe::Handle);
  EXPECT_EQ(window->PumpMessage(false), 0);  // empty: nothing dispatched
  EXPECT_TRUE(log.empty());
  HWND hwnd = native->GetHwnd();
  Platform::PostMessage(hwnd, kMessage, 0, 0);
  Platform::PostMessage(hwnd, kMessage + 1, 0, 0);
  // Two messages wait. The first call dispatches one and answers 1 because another remains; the
  // second dispatches that one and answers 0. A 0 therefore does not mean that nothing was
  // dispatched.
  EXPECT_EQ(window->PumpMessage(true), 1);
  EXPECT_EQ(window->PumpMessage(false), 0);
  EXPECT_EQ(log, (std::vector<std::pair<int, uint32_t>>{{1, kMessage}, {1, kMessage + 1}}));
  // WM_QUIT belongs to the thread and not to a window, so the chain never sees it. The pump takes
  // it from the queue and answers -1, so it must be posted again to try the other argument.
  Platform::PostQuitMessage(0);
  EXPECT_EQ(window->PumpMessage(false), -1);
  Platform::PostQuitMessage(0);
  EXPECT_EQ(window->PumpMessage(true), -1);
  native->RemoveMessageHandler(&p);
}

TEST_F(ViewerWindow, ChildWindowsLiveInTheirParentsClientArea) {
  Element* parentElement = core->Create(Kind::Window, 0);
  auto* parent = static_cast<Window*>(parentElement);
  ASSERT_TRUE(parent->CreateTopLevel(100, 100, 400, 300, "host"));
  HWND host = InterfaceOf<Win32Window>(parentElement)->GetHwnd();
  ASSERT_TRUE(native->CreateChild(10, 20, 200, 100, host));
  HWND hwnd = native->GetHwnd();
  EXPECT_EQ(Platform::GetParent(hwnd), host);
  EXPECT_EQ(window->GetClientWidth(), 200);
  Platform::POINT origin{0, 0}, hostOrigin{0, 0};
  Platform::ClientToScreen(hwnd, &origin);
  Platform::ClientToScreen(host, &hostOrigin);
  // Subtracting the two client origins removes the parent's screen position and its frame, which
  // leaves the place given to CreateChild: 10 and 20.
  EXPECT_EQ(origin.x - hostOrigin.x, 10);
  EXPECT_EQ(origin.y - hostOrigin.y, 20);
  uint32_t style = static_cast<uint32_t>(Platform::GetWindowLongPtr(hwnd, Platform::GWL_STYLE));
  // Compared as a whole, so an extra bit such as a border fails the test as surely as a missing
  // one.
  EXPECT_EQ(style, Platform::WS_CHILD | Platform::WS_VISIBLE | Platform::WS_CLIPCHILDREN);
  // Resizing the child keeps its place in the parent.
  EXPECT_EQ(window->SetClientSize(50, 40), 1);
  origin = Platform::POINT{0, 0};
  Platform::ClientToScreen(hwnd, &origin);
  EXPECT_EQ(origin.x - hostOrigin.x, 10);
  // A child refused by the platform (a dead parent) is no window.
  Element* orphanElement = core->Create(Kind::Window, 0);
  EXPECT_FALSE(InterfaceOf<Win32Window>(orphanElement)->CreateChild(0, 0, 5, 5, DeadHandle()));
  EXPECT_FALSE(static_cast<Window*>(orphanElement)->IsAlive());
  orphanElement->Release();
  parentElement->Release();  // destroys the host window and with it the child
  // The child's object is still referenced by the fixture; only its platform window went with the
  // parent.
  EXPECT_FALSE(window->IsAlive());
  EXPECT_FALSE(Platform::IsWindow(hwnd));
}

TEST_F(ViewerWindow, TheClassStyleComesFromTheFirstCreation) {
  // A module instance of its own, so this test registers the class itself.
  static const int instanceTag = 0;
  auto* app = static_cast<SystemApp*>(core->GetInstance(Kind::SystemApp));
  // A window class belongs to a module instance, and the address of the tag serves as that handle.
  // The tag is static because the registered class outlives this test and the address must stay
  // unique.
  app->SetInstanceHandle(&instanceTag);
  ASSERT_TRUE(window->CreateTopLevel(0, 0, 10, 10, "first"));
  Element* second = core->Create(Kind::Window, 0);
  ASSERT_TRUE(InterfaceOf<Win32Window>(second)->CreateChild(0, 0, 5, 5, native->GetHwnd()));
  Platform::WNDCLASSEX info;
  ASSERT_TRUE(Platform::GetClassInfoEx(&instanceTag, "MRVWindow", &info));
  // The class is registered once. The top-level window came first with style 0, and the child made
  // afterwards uses the same class without changing it.
  EXPECT_EQ(info.style, 0u);
  // One static procedure serves every window object, so it has to find the object that belongs to
  // a handle on each message.
  EXPECT_EQ(info.lpfnWndProc, &WindowImp::Procedure);
  second->Release();
}

TEST_F(ViewerWindow, AttachedWindowsAreAdoptedNotOwned) {
  Element* ownerElement = core->Create(Kind::Window, 0);
  ASSERT_TRUE(static_cast<Window*>(ownerElement)->CreateTopLevel(0, 0, 10, 10, "x"));
  HWND hwnd = InterfaceOf<Win32Window>(ownerElement)->GetHwnd();
  EXPECT_TRUE(native->Attach(hwnd));
  EXPECT_EQ(native->GetHwnd(), hwnd);
  EXPECT_TRUE(window->IsAlive());
  EXPECT_TRUE(native->Attach(DeadHandle()));  // keeps its handle and reports on it
  EXPECT_EQ(native->GetHwnd(), hwnd);
  Element* stale = core->Create(Kind::Window, 0);
  // A fresh object has no handle to fall back on, so attaching a dead one fails. The call before
  // it answered true only because that object already held a live window.
  EXPECT_FALSE(InterfaceOf<Win32Window>(stale)->Attach(DeadHandle()));
  EXPECT_FALSE(static_cast<Window*>(stale)->IsAlive());
  stale->Release();
  // Its messages go to the object that made it, not to this one.
  Probe p{1, kMessage, 3, &log};
  native->AddMessageHandler(&p, &Probe::Handle);
  EXPECT_EQ(Platform::SendMessage(hwnd, kMessage, 0, 0), 0);
  EXPECT_TRUE(log.empty());
  // Ending this object leaves the window alone.
  element->Release();
  // Tells the fixture's destructor that the reference is gone. From here on window and native
  // point to an ended object and must not be used.
  element = nullptr;
  EXPECT_TRUE(Platform::IsWindow(hwnd));
  Platform::MSG msg;
  // A window can also be ended by a posted WM_CLOSE, which would not show in IsWindow yet. Peeking
  // without removing rules out that a close request is waiting in the queue.
  EXPECT_FALSE(Platform::PeekMessage(&msg, hwnd, Platform::WM_CLOSE, Platform::WM_CLOSE, Platform::PM_NOREMOVE));
  ownerElement->Release();
  EXPECT_FALSE(Platform::IsWindow(hwnd));
}

TEST_F(ViewerWindow, DialogsRunWithTheWindowProcedure) {
  static const int instanceTag = 0;
  static_cast<SystemApp*>(core->GetInstance(Kind::SystemApp))->SetInstanceHandle(&instanceTag);
  Platform::DialogTemplate layout;
  layout.title = "Dialog";
  ASSERT_TRUE(Platform::RegisterDialogTemplate(&instanceTag, 101, layout));
  struct Ender {
    Win32Window* native;
    static bool Handle(uint32_t message, uintptr_t, intptr_t, intptr_t*, void* owner) {
      auto* self = static_cast<Ender*>(owner);
      // The object already knows its handle when WM_INITDIALOG arrives. The end is posted and not
      // done here, so the dialog first enters its own message loop.
      if (message == Platform::WM_INITDIALOG) Platform::PostMessage(self->native->GetHwnd(), kMessage, 0, 0);
      if (message == kMessage) Platform::EndDialog(self->native->GetHwnd(), 77);
      return message == kMessage;
    }
  } ender{native};
  native->AddMessageHandler(&ender, &Ender::Handle);
  // The call returns only when the dialog ends. WM_INITDIALOG posts kMessage, its handler ends the
  // dialog with 77, and that value comes back as the result.
  EXPECT_EQ(window->RunDialog(101), 77);
  EXPECT_EQ(native->GetHwnd(), 0u);
  EXPECT_FALSE(window->IsAlive());
  // The handle went with the dialog, so the object can run one again.
  EXPECT_EQ(window->RunDialog(101), 77);
  // No template was registered under 102, so no dialog opens and the answer is -1.
  EXPECT_EQ(window->RunDialog(102), -1);
  ASSERT_TRUE(window->CreateTopLevel(0, 0, 10, 10, "t"));
  // An object that already has a window refuses to run a dialog. The answer is 1 and not 77, which
  // shows that the handler never ended one.
  EXPECT_EQ(window->RunDialog(101), 1);
}

TEST(ViewerWindowRelease, TheLastReferenceMayGoInsideOneOfItsHandlers) {
  // Which call of the object is running when a handler lets it go.
  enum class Route { Send, NestedSend, Dispatch, Pump };
  struct Releaser {
    Element* element;
    HWND hwnd;
    bool nested;
    // In the nested case kMessage only sends a second message to the same window, and that one
    // releases the object. Two calls of the window procedure are then active when the last
    // reference goes.
    static bool Handle(uint32_t message, uintptr_t, intptr_t, intptr_t*, void* owner) {
      auto* self = static_cast<Releaser*>(owner);
      if (self->nested && message == kMessage) {
        Platform::SendMessage(self->hwnd, kMessage + 1, 0, 0);
        return false;
      }
      if (message == (self->nested ? kMessage + 1 : kMessage))
        if (Element* e = std::exchange(self->element, nullptr)) e->Release();
      return false;
    }
  };
  // Each route ends its object, so every pass builds a new core, object and window.
  for (Route route : {Route::Send, Route::NestedSend, Route::Dispatch, Route::Pump}) {
    SCOPED_TRACE(static_cast<int>(route));
    ViewerCore core;
    // Created after the core, so the core's own elements belong to the starting count. A delta of
    // 0 then means that everything made below is gone.
    MRV2Test::LiveElements live;
    Element* element = core->Create(Kind::Window, 0);
    element->AddRef();
    auto* window = static_cast<Window*>(element);
    auto* native = InterfaceOf<Win32Window>(element);
    ASSERT_TRUE(window->CreateTopLevel(0, 0, 50, 50, "t"));
    while (window->PumpMessage(false) > 0) {
    }
    HWND hwnd = native->GetHwnd();
    std::vector<std::pair<int, uint32_t>> log;
    Probe older{1, kMessage, 5, &log};  // asked after the releasing handler
    Releaser releaser{element, hwnd, route == Route::NestedSend};
    // Added first, so it is asked after the releaser. Its answer 5 can only arrive if the walk
    // survives the release in the handler before it.
    native->AddMessageHandler(&older, &Probe::Handle);
    native->AddMessageHandler(&releaser, &Releaser::Handle);
    intptr_t result = 0;
    switch (route) {
      case Route::Send:
      case Route::NestedSend: result = Platform::SendMessage(hwnd, kMessage, 0, 0); break;
      case Route::Dispatch: EXPECT_TRUE(native->DispatchMessage(kMessage, 0, 0, &result)); break;
      case Route::Pump:
        Platform::PostMessage(hwnd, kMessage, 0, 0);
        window->PumpMessage(true);
        // PumpMessage does not hand back a handler's result, so 5 is filled in for the common
        // check. For this route the log shows that the older probe was reached.
        result = 5;
        break;
    }
    // Only the handler clears this pointer, so null proves that the release took place. The locals
    // window and native are no longer valid here, and the checks use the saved handle.
    EXPECT_EQ(releaser.element, nullptr);
    EXPECT_EQ(result, 5);
    // The chain walk went on after the release, and the object went when
    // its outermost call returned, taking its window with it.
    EXPECT_NE(std::find(log.begin(), log.end(), std::make_pair(1, kMessage)), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), std::make_pair(1, Platform::WM_DESTROY)), log.end());
    EXPECT_EQ(live.Delta(), 0);
    EXPECT_FALSE(Platform::IsWindow(hwnd));
  }
}

// ---- Threads ----

TEST(ViewerWindowThreads, ReleasingTheObjectOffItsThreadClosesTheWindowSafely) {
  ViewerCore core;
  Element* element = core->Create(Kind::Window, 0);
  element->AddRef();
  auto* window = static_cast<Window*>(element);
  auto* native = InterfaceOf<Win32Window>(element);
  // The handler runs on the engine thread while the test thread reads the count, hence the atomic.
  // The counter must live until that thread is joined.
  struct Counter {
    std::atomic<int> calls{0};
    static bool Handle(uint32_t message, uintptr_t, intptr_t, intptr_t*, void* owner) {
      if (message == Platform::WM_APP) static_cast<Counter*>(owner)->calls++;
      return false;
    }
  } counter;
  native->AddMessageHandler(&counter, &Counter::Handle);
  std::promise<HWND> made;
  auto future = made.get_future();
  std::atomic<bool> windowGone{false};
  // The window belongs to the thread that creates it, although the object was made on the test
  // thread. The promise passes the handle over once it exists.
  std::thread engine([&] {
    window->CreateTopLevel(0, 0, 50, 50, "engine");
    HWND hwnd = native->GetHwnd();
    made.set_value(hwnd);
    // Keeps its window busy until the window is gone.
    Platform::MSG msg;
    while (Platform::IsWindow(hwnd)) {
      Platform::PostMessage(hwnd, Platform::WM_APP, 0, 0);
      while (Platform::PeekMessage(&msg, 0, 0, 0, Platform::PM_REMOVE)) Platform::DispatchMessage(&msg);
    }
    windowGone = true;
  });
  HWND hwnd = future.get();
  while (counter.calls.load() < 100) Platform::Sleep(1);
  element->Release();  // another thread owns the window: it is asked to close
  // Read as soon as Release has returned. The engine thread may go on posting until the window is
  // gone, so a handler called after the release would raise the count above this value.
  int after = counter.calls.load();
  engine.join();
  EXPECT_TRUE(windowGone);
  EXPECT_FALSE(Platform::IsWindow(hwnd));
  EXPECT_EQ(counter.calls.load(), after);  // nothing reached the object after its end
}

TEST(ViewerWindowThreads, AThreadsEndDestroysItsWindowsThroughTheChain) {
  ViewerCore core;
  Element* element = core->Create(Kind::Window, 0);
  element->AddRef();
  auto* window = static_cast<Window*>(element);
  std::vector<std::pair<int, uint32_t>> log;
  Probe p{1, 0, 0, &log};
  InterfaceOf<Win32Window>(element)->AddMessageHandler(&p, &Probe::Handle);
  // The thread makes the window and returns without destroying it or pumping a message. The
  // platform then destroys the windows the thread still owns, which sends WM_DESTROY through the
  // chain.
  std::thread engine([&] { window->CreateTopLevel(0, 0, 50, 50, "engine"); });
  // After the join nothing else writes to log, so it can be read without a lock.
  engine.join();
  EXPECT_FALSE(window->IsAlive());
  EXPECT_EQ(InterfaceOf<Win32Window>(element)->GetHwnd(), 0u);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().second, Platform::WM_DESTROY);
  element->Release();
}

TEST(ViewerWindowThreads, HostWindowWithAnEngineChildShutsDownAsTheHostAsks) {
  // The host thread's window.
  Platform::WNDCLASSEX hostClass;
  hostClass.lpfnWndProc = &Platform::DefWindowProc;
  hostClass.lpszClassName = "HostWindow";
  Platform::RegisterClassEx(&hostClass);
  // The outer size 808 by 627 leaves a client area of 800 by 600, as the frame takes 8 and 27.
  // That is the size the page asks for.
  HWND host = Platform::CreateWindowEx(0, "HostWindow", "page", Platform::WS_OVERLAPPEDWINDOW | Platform::WS_VISIBLE,
                                       0, 0, 808, 627, 0, 0, nullptr, nullptr);
  ASSERT_NE(host, 0u);

  std::promise<HWND> made;
  auto future = made.get_future();
  int loopEnd = 0;
  std::thread engineThread([&] {
    ViewerCore core;
    FakeHost page;
    page.SetIntProperty("hwnd", static_cast<int>(host));
    page.SetIntProperty("width", 800);
    page.SetIntProperty("height", 600);
    auto* container = static_cast<ModuleContainer*>(AcquireInstance(core.get(), Kind::ModuleContainer, 0));
    // The host is set before the start because the main window module reads the parent handle and
    // the size from it then.
    container->SetHost(&page);
    container->AddModule(AcquireInstance(core.get(), Kind::MainWindowModule, 0));
    int started = container->StartModules();
    auto* window = static_cast<Window*>(core->GetInstance(Kind::Window));
    // The message loop's handler: WM_DESTROY ends the loop.
    struct Quitter {
      static bool Handle(uint32_t message, uintptr_t, intptr_t, intptr_t*, void*) {
        if (message == Platform::WM_DESTROY) Platform::PostQuitMessage(0);
        return false;
      }
    };
    // The handler keeps no state and ignores its owner, so null will do as the owner.
    InterfaceOf<Win32Window>(window)->AddMessageHandler(nullptr, &Quitter::Handle);
    // A failed start passes 0 and still fulfils the promise; otherwise the host thread would wait
    // forever on the future.
    made.set_value(started == 0 ? InterfaceOf<Win32Window>(window)->GetHwnd() : 0);
    while ((loopEnd = window->PumpMessage(true)) >= 0) {
    }
    // The modules are stopped before the container is released, and both happen on the thread that
    // made the core. The page is declared earlier and outlives them.
    container->StopModules();
    container->Release();
  });
  HWND engine = future.get();
  ASSERT_NE(engine, 0u);
  EXPECT_EQ(Platform::GetParent(engine), host);
  Platform::RECT client;
  Platform::GetClientRect(engine, &client);
  EXPECT_EQ(client.right, 800);
  EXPECT_EQ(client.bottom, 600);
  // The host closes the engine window and waits for the engine to end.
  Platform::PostMessage(engine, Platform::WM_CLOSE, 0, 0);
  engineThread.join();
  // The posted WM_CLOSE destroys the window, WM_DESTROY makes the handler post the quit message,
  // and the pump turns that into -1. The join makes the value readable here.
  EXPECT_EQ(loopEnd, -1);
  EXPECT_FALSE(Platform::IsWindow(engine));
  EXPECT_TRUE(Platform::IsWindow(host));
  Platform::DestroyWindow(host);
}

// ---- Screen ----

TEST(ViewerScreen, ReportsTheDisplayMode) {
  ViewerCore core;
  // Set before the screen is made, because the getters below are asked without a Refresh.
  Platform::SetOffscreenDisplay(1600, 900, 32, 0);  // a display that tells no rate
  auto* screen = static_cast<Screen*>(AcquireInstance(core.get(), Kind::Screen, 0));
  int width = 0, height = 0, rate = 0;
  EXPECT_EQ(screen->GetWidth(&width), 0);
  EXPECT_EQ(screen->GetHeight(&height), 0);
  EXPECT_EQ(screen->GetRefreshRate(&rate), 0);
  EXPECT_EQ(width, 1600);
  EXPECT_EQ(height, 900);
  EXPECT_EQ(rate, 60);  // the platform never reports 0
  // The setters refuse with 1; this interface reports the display and does not change it.
  EXPECT_EQ(screen->SetWidth(1), 1);
  EXPECT_EQ(screen->SetHeight(1), 1);
  EXPECT_EQ(screen->SetRefreshRate(1), 1);
  // A display that does tell a rate, 85, is reported as it is after Refresh has read the mode
  // again.
  Platform::SetOffscreenDisplay(1024, 768, 32, 85);
  EXPECT_EQ(screen->Refresh(), 0);
  EXPECT_EQ(screen->GetRefreshRate(&rate), 0);
  EXPECT_EQ(rate, 85);
  screen->Release();
  EXPECT_EQ(core->GetInstance(Kind::Screen), nullptr);
}

TEST(ViewerScreen, DescribedDisplaysDecideRateAndFailure) {
  struct Case {
    ScreenImp::DisplayQuery query;
    int refresh;  // what GetRefreshRate writes (-5: nothing)
    int width;
    int result;   // of Refresh and the getters
  };
  // The flags name only width and height, so the 75 has to be ignored and the rate comes out as 0.
  // The 60 seen with the real display query is not added by the screen.
  auto noRate = [](Platform::DEVMODE* mode) {
    mode->dmFields = Platform::DM_PELSWIDTH | Platform::DM_PELSHEIGHT;
    mode->dmPelsWidth = 800;
    mode->dmPelsHeight = 600;
    mode->dmDisplayFrequency = 75;  // not flagged, so not read
    return true;
  };
  // Here only the rate is flagged. The width is not, so it reads as 0 while Refresh still
  // succeeds.
  auto zeroRate = [](Platform::DEVMODE* mode) {
    mode->dmFields = Platform::DM_DISPLAYFREQUENCY;
    mode->dmDisplayFrequency = 0;
    return true;
  };
  auto none = [](Platform::DEVMODE*) { return false; };
  const Case cases[] = {{noRate, 0, 800, 0}, {zeroRate, 0, 0, 0}, {none, -5, -5, 1}};
  ViewerCore core;
  for (const Case& c : cases) {
    auto* screen = static_cast<ScreenImp*>(core->Create(Kind::Screen, 0));
    screen->SetDisplayQuery(c.query);
    EXPECT_EQ(screen->Refresh(), c.result);
    // A marker that none of the queries supplies. If it is still there afterwards, the getter
    // failed without writing.
    int rate = -5;
    EXPECT_EQ(screen->GetRefreshRate(&rate), c.result);
    EXPECT_EQ(rate, c.refresh);
    int width = -5;
    EXPECT_EQ(screen->GetWidth(&width), c.result);
    EXPECT_EQ(width, c.width);
    screen->Release();
  }
}

// ---- Main window module ----

namespace {
// The container and the module are made here but not started, so each test can first set the
// host's properties. The module is handed to the container and is not released separately.
struct ViewerMainWindow : ::testing::Test {
  ViewerMainWindow() {
    container = static_cast<ModuleContainer*>(AcquireInstance(core.get(), Kind::ModuleContainer, 0));
    module = AcquireInstance(core.get(), Kind::MainWindowModule, 0);
    container->AddModule(module);
  }
  ~ViewerMainWindow() override {
    // Runs for tests that never started the modules or whose start failed as well. The host is a
    // member, so it is still alive during the stop and the release.
    container->StopModules();
    container->Release();
  }
  Window* EngineWindow() { return static_cast<Window*>(core->GetInstance(Kind::Window)); }
  HWND EngineHandle() { return InterfaceOf<Win32Window>(EngineWindow())->GetHwnd(); }
  ViewerCore core;
  ModuleContainer* container = nullptr;
  Element* module = nullptr;
  FakeHost host;
};
}  // namespace

TEST_F(ViewerMainWindow, DefaultsGiveATopLevelMarevoWindowOf640By480) {
  ASSERT_NE(EngineWindow(), nullptr);  // made by the module's Init
  // The single reference is the module's; being registered as the instance adds none.
  EXPECT_EQ(EngineWindow()->GetRefCount(), 1);
  container->SetHost(&host);
  ASSERT_EQ(container->StartModules(), 0);
  HWND hwnd = EngineHandle();
  ASSERT_TRUE(Platform::IsWindow(hwnd));
  // No "hwnd" was set on the host, so the window has no parent.
  EXPECT_EQ(Platform::GetParent(hwnd), 0u);
  EXPECT_TRUE(Platform::IsWindowVisible(hwnd));
  EXPECT_EQ(EngineWindow()->GetClientWidth(), 640);
  EXPECT_EQ(EngineWindow()->GetClientHeight(), 480);
  char title[16];
  Platform::GetWindowText(hwnd, title, sizeof title);
  EXPECT_STREQ(title, "Marevo");
  EXPECT_EQ(InterfaceOf<PlugableModule>(module)->Stop(), 0);
  EXPECT_TRUE(Platform::IsWindow(hwnd));  // Stop leaves the window to the host
}

TEST_F(ViewerMainWindow, TheHostsSizeAndWindowAreUsed) {
  Platform::WNDCLASSEX c;
  c.lpfnWndProc = &Platform::DefWindowProc;
  c.lpszClassName = "PageWindow";
  Platform::RegisterClassEx(&c);
  HWND page = Platform::CreateWindowEx(0, "PageWindow", "", Platform::WS_POPUP | Platform::WS_VISIBLE, 10, 10, 500, 400,
                                       0, 0, nullptr, nullptr);
  // The odd case is deliberate: the module asks with its own spelling, and the host finds the
  // value anyway.
  host.SetIntProperty("WIDTH", 300);
  host.SetIntProperty("Height", 200);
  host.SetIntProperty("hwnd", static_cast<int>(page));
  container->SetHost(&host);
  ASSERT_EQ(container->StartModules(), 0);
  HWND hwnd = EngineHandle();
  EXPECT_EQ(Platform::GetParent(hwnd), page);
  EXPECT_EQ(EngineWindow()->GetClientWidth(), 300);
  EXPECT_EQ(EngineWindow()->GetClientHeight(), 200);
  Platform::POINT origin{0, 0};
  Platform::ClientToScreen(hwnd, &origin);
  // The page window is a popup at 10, 10 without a frame, so its client area starts there too. The
  // engine's window sits at its corner, at the same screen point.
  EXPECT_EQ(origin.x, 10);
  EXPECT_EQ(origin.y, 10);
  Platform::DestroyWindow(page);
}

TEST_F(ViewerMainWindow, AHostWindowThatIsGoneFailsTheStart) {
  host.SetIntProperty("hwnd", static_cast<int>(DeadHandle()));
  container->SetHost(&host);
  // The module's failure comes out of StartModules as 1. It does not fall back to a top-level
  // window, as the check on the window object shows.
  EXPECT_EQ(container->StartModules(), 1);
  EXPECT_FALSE(EngineWindow()->IsAlive());
}

TEST_F(ViewerMainWindow, WithoutAHostNoWindowIsMade) {
  // A missing host is no error: the start answers 0 and simply makes no window.
  ASSERT_EQ(container->StartModules(), 0);
  EXPECT_EQ(EngineHandle(), 0u);
  // Handlers may still be hung on the window object; nothing reaches them.
  std::vector<std::pair<int, uint32_t>> log;
  Probe p{1, 0, 0, &log};
  InterfaceOf<Win32Window>(EngineWindow())->AddMessageHandler(&p, &Probe::Handle);
  EXPECT_EQ(Platform::SendMessage(EngineHandle(), kMessage, 0, 0), 0);
  EXPECT_TRUE(log.empty());
  InterfaceOf<Win32Window>(EngineWindow())->RemoveMessageHandler(&p);
}

TEST(ViewerMainWindowModule, EndReleasesTheWindowAndItsInstance) {
  ViewerCore core;
  MRV2Test::LiveElements live;
  Element* module = AcquireInstance(core.get(), Kind::MainWindowModule, 0);
  ASSERT_NE(core->GetInstance(Kind::Window), nullptr);
  // GetInterface returns an untyped pointer, so the typed one is cast to void* to compare the two
  // addresses.
  EXPECT_EQ(module->GetInterface(InterfaceId::PlugableModule), static_cast<void*>(InterfaceOf<PlugableModule>(module)));
  // The module does not pass this request on to its window; that interface has to be asked of the
  // window object.
  EXPECT_EQ(module->GetInterface(InterfaceId::Win32Window), nullptr);
  EXPECT_EQ(InterfaceOf<PlugableModule>(module)->GetOwner(), nullptr);
  // The module holds the last reference to the window, so this one release ends both and clears
  // both instances.
  module->Release();
  EXPECT_EQ(core->GetInstance(Kind::MainWindowModule), nullptr);
  EXPECT_EQ(core->GetInstance(Kind::Window), nullptr);
  EXPECT_EQ(live.Delta(), 0);
  // Without a window kind the module cannot be made.
  core.Creators().Set(Kind::Window, nullptr);
  // Making the module includes making its window. When that fails, Create gives nullptr and no
  // half-made module.
  EXPECT_EQ(core->Create(Kind::MainWindowModule, 0), nullptr);
}
