// The window layer across threads: a host thread and an engine thread
// sharing a window tree, sends served while waiting, thread ends. Also run
// under ThreadSanitizer (tools/test.sh).
#include <gtest/gtest.h>

#include <atomic>

#include "platform/WindowInput.h"
#include "tests/platform/WindowTestSupport.h"

using namespace Platform;
using namespace WindowTest;

namespace {

// Runs the calling thread's loop until WM_QUIT.
int RunLoop() {
  MSG msg;
  int result;
  while ((result = GetMessage(&msg, 0, 0, 0)) > 0) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return result;
}

// Pumps the calling thread until done is true.
void PumpUntil(const std::atomic<bool>& done) {
  while (!done.load()) {
    PumpAll();
    MsgWaitForMultipleObjects(0, nullptr, false, 5, QS_ALLEVENTS);
  }
}

constexpr UINT kWhoAreYou = WM_APP + 1;
constexpr UINT kTakeFocus = WM_APP + 2;
constexpr UINT kTakeCapture = WM_APP + 3;

}  // namespace

TEST(PlatformWindowThreads, HostAndEngineThreadShareAWindowTree) {
  Recorder host;
  HWND top = MakeTopLevel(&host, 50, 50, 408, 327);
  ASSERT_NE(top, 0u);
  ASSERT_EQ(GetFocus(), top);

  Recorder engine;
  engine.handler = [](HWND hwnd, UINT m, WPARAM, LPARAM, LRESULT* result) {
    switch (m) {
      case kWhoAreYou:
        *result = static_cast<LRESULT>(GetCurrentThreadId());
        return true;
      case kTakeFocus:
        *result = static_cast<LRESULT>(SetFocus(hwnd));
        return true;
      case kTakeCapture:
        SetCapture(hwnd);
        return true;
      case WM_DESTROY:
        PostQuitMessage(0);
        return false;
      default:
        return false;
    }
  };
  std::promise<HWND> made;
  auto childFuture = made.get_future();
  int loopResult = -1;
  Thread engineThread([&] {
    HWND child = MakeChild(&engine, top, 0, 0, 400, 300);
    made.set_value(child);
    loopResult = RunLoop();
  });
  // While the engine thread creates its child, the host serves what the
  // creation sends to the host's windows.
  std::future_status status;
  while ((status = childFuture.wait_for(std::chrono::milliseconds(1))) != std::future_status::ready) PumpAll();
  HWND child = childFuture.get();
  ASSERT_NE(child, 0u);
  EXPECT_TRUE(IsChild(top, child));
  EXPECT_EQ(GetWindowThreadProcessId(child, nullptr), engineThread.Id());
  POINT origin{0, 0};
  ClientToScreen(child, &origin);
  EXPECT_EQ(origin.x, 54);
  EXPECT_EQ(origin.y, 73);

  // A cross-thread send runs the procedure on the owner and returns its
  // result.
  EXPECT_EQ(SendMessage(child, kWhoAreYou, 0, 0), static_cast<LRESULT>(engineThread.Id()));

  // The engine takes the focus; the host's window hears WM_KILLFOCUS from
  // the engine thread while the host waits in its send, and both threads
  // see the same focus and capture.
  EXPECT_EQ(SendMessage(child, kTakeFocus, 0, 0), static_cast<LRESULT>(top));
  EXPECT_EQ(GetFocus(), child);
  std::vector<Entry> kills = host.Of(WM_KILLFOCUS);
  ASSERT_EQ(kills.size(), 1u);
  EXPECT_EQ(kills[0].wParam, static_cast<WPARAM>(child));
  EXPECT_EQ(kills[0].thread, GetCurrentThreadId());
  SendMessage(child, kTakeCapture, 0, 0);
  EXPECT_EQ(GetCapture(), child);

  // The host closes the engine's window: WM_CLOSE leads to WM_DESTROY,
  // whose handler ends the engine's loop.
  ASSERT_TRUE(PostMessage(child, WM_CLOSE, 0, 0));
  engineThread.Join();
  EXPECT_EQ(loopResult, 0);
  EXPECT_FALSE(IsWindow(child));
  EXPECT_EQ(engine.Messages(child, {WM_SETCURSOR, WM_NCHITTEST, WM_SETFOCUS, WM_PAINT, WM_ERASEBKGND}),
            (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW, kWhoAreYou, kTakeFocus,
                               kTakeCapture, WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
  for (const Entry& e : engine.Log()) EXPECT_EQ(e.thread, engineThread.Id());
  EXPECT_EQ(GetFocus(), 0u);
  EXPECT_EQ(GetCapture(), 0u);
  EXPECT_EQ(SendMessage(child, kWhoAreYou, 0, 0), 0);
  EXPECT_FALSE(PostMessage(child, kWhoAreYou, 0, 0));
  EXPECT_TRUE(IsWindow(top));
  DestroyWindow(top);
}

TEST(PlatformWindowThreads, SendIsServedInsidePeekWithoutRemoval) {
  Recorder r;
  r.handler = [](HWND, UINT m, WPARAM w, LPARAM, LRESULT* result) {
    if (m != kWhoAreYou) return false;
    *result = static_cast<LRESULT>(GetCurrentThreadId() + w);
    return true;
  };
  std::atomic<bool> stop{false};
  std::promise<HWND> made;
  auto future = made.get_future();
  Thread owner([&] {
    HWND h = MakeTopLevel(&r, 0, 0, 10, 10, WS_POPUP);
    made.set_value(h);
    MSG msg;
    // Only looks at its queue; never takes anything off.
    while (!stop.load()) {
      PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE);
      Sleep(1);
    }
    DestroyWindow(h);
  });
  HWND h = future.get();
  EXPECT_EQ(SendMessage(h, kWhoAreYou, 5, 0), static_cast<LRESULT>(owner.Id() + 5));
  stop = true;
}

TEST(PlatformWindowThreads, ThreadsSendingToEachOtherDoNotDeadlock) {
  Recorder mine;
  mine.handler = [](HWND, UINT m, WPARAM w, LPARAM, LRESULT* result) {
    if (m != WM_APP) return false;
    *result = static_cast<LRESULT>(w) * 2;
    return true;
  };
  HWND myWindow = MakeTopLevel(&mine, 0, 0, 10, 10, WS_POPUP);
  Recorder theirs;
  theirs.handler = [myWindow](HWND, UINT m, WPARAM w, LPARAM, LRESULT* result) {
    if (m == WM_APP + 1) {
      // Sends back to the thread that is waiting for this very call.
      *result = SendMessage(myWindow, WM_APP, w, 0) + 1;
      return true;
    }
    if (m == WM_DESTROY) PostQuitMessage(0);
    return false;
  };
  std::promise<HWND> made;
  auto future = made.get_future();
  std::atomic<bool> senderDone{false};
  Thread other([&] {
    HWND h = MakeTopLevel(&theirs, 0, 0, 10, 10, WS_POPUP);
    made.set_value(h);
    // Meanwhile this thread sends to the main thread's window.
    for (int i = 0; i < 200; ++i) EXPECT_EQ(SendMessage(myWindow, WM_APP, static_cast<WPARAM>(i), 0), 2 * i);
    senderDone = true;
    RunLoop();
  });
  HWND theirWindow = future.get();
  for (int i = 0; i < 200; ++i) EXPECT_EQ(SendMessage(theirWindow, WM_APP + 1, static_cast<WPARAM>(i), 0), 2 * i + 1);
  PumpUntil(senderDone);
  PostMessage(theirWindow, WM_CLOSE, 0, 0);
  other.Join();
  DestroyWindow(myWindow);
}

TEST(PlatformWindowThreads, ThreadEndDestroysItsWindowsAndLaterCallsAnswerZero) {
  Recorder r;
  std::promise<std::pair<HWND, HWND>> made;
  auto future = made.get_future();
  std::promise<void> finish;
  auto finished = finish.get_future().share();
  Thread owner([&] {
    HWND top = MakeTopLevel(&r, 0, 0, 100, 100, WS_POPUP);
    HWND child = MakeChild(&r, top, 0, 0, 10, 10);
    made.set_value({top, child});
    finished.wait();  // ends without destroying anything and without pumping
  });
  auto [top, child] = future.get();
  // A send that waits for the owner is let go with 0 when the owner ends.
  std::atomic<bool> sending{false};
  LRESULT pending = -1;
  std::thread sender([&] {
    sending = true;
    pending = SendMessage(top, WM_APP, 0, 0);
  });
  while (!sending) Sleep(1);
  Sleep(20);
  finish.set_value();
  owner.Join();
  sender.join();
  EXPECT_EQ(pending, 0);
  EXPECT_EQ(r.Of(WM_APP).size(), 0u);

  std::vector<std::pair<HWND, UINT>> ends;
  for (const Entry& e : r.Log()) {
    if (e.message == WM_DESTROY || e.message == WM_NCDESTROY) ends.emplace_back(e.hwnd, e.message);
    EXPECT_EQ(e.thread, owner.Id());
  }
  EXPECT_EQ(ends, (std::vector<std::pair<HWND, UINT>>{
                      {top, WM_DESTROY}, {child, WM_DESTROY}, {child, WM_NCDESTROY}, {top, WM_NCDESTROY}}));
  uint32_t start = TimeGetTime();
  EXPECT_EQ(SendMessage(top, WM_APP, 0, 0), 0);
  EXPECT_FALSE(PostMessage(child, WM_APP, 0, 0));
  EXPECT_LT(TimeGetTime() - start, 1000u);
}

TEST(PlatformWindowThreads, OtherThreadsChangeAWindowThroughItsOwner) {
  Recorder r;
  std::atomic<bool> stop{false};
  std::promise<HWND> made;
  auto future = made.get_future();
  Thread owner([&] {
    HWND h = MakeTopLevel(&r, 0, 0, 100, 100, WS_POPUP);
    made.set_value(h);
    PumpUntil(stop);
    DestroyWindow(h);
  });
  HWND h = future.get();
  EXPECT_FALSE(DestroyWindow(h));  // only the owner may
  r.Clear();
  ASSERT_TRUE(MoveWindow(h, 10, 10, 200, 50, true));
  EXPECT_TRUE(ShowWindow(h, SW_SHOWNA) == false);
  std::vector<Entry> log = r.Log();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0].message, WM_MOVE);
  EXPECT_EQ(log[1].message, WM_SIZE);
  EXPECT_EQ(log[1].lParam, MAKELPARAM(200, 50));
  EXPECT_EQ(log[2].message, WM_SHOWWINDOW);
  for (const Entry& e : log) EXPECT_EQ(e.thread, owner.Id());
  EXPECT_TRUE(IsWindowVisible(h));
  stop = true;
  owner.Join();
  EXPECT_FALSE(MoveWindow(h, 0, 0, 1, 1, true));
}

TEST(PlatformWindowThreads, DestroyingAParentDestroysChildrenOfOtherThreads) {
  Recorder host;
  HWND top = MakeTopLevel(&host, 0, 0, 100, 100);
  Recorder engine;
  engine.handler = [](HWND, UINT m, WPARAM, LPARAM, LRESULT*) {
    if (m == WM_DESTROY) PostQuitMessage(0);
    return false;
  };
  std::promise<HWND> made;
  auto future = made.get_future();
  Thread engineThread([&] {
    made.set_value(MakeChild(&engine, top, 0, 0, 50, 50));
    RunLoop();
  });
  while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) PumpAll();
  HWND child = future.get();
  ASSERT_TRUE(DestroyWindow(top));
  EXPECT_FALSE(IsWindow(child));
  engineThread.Join();
  std::vector<Entry> destroys = engine.Of(WM_DESTROY);
  ASSERT_EQ(destroys.size(), 1u);
  EXPECT_EQ(destroys[0].thread, engineThread.Id());
}

TEST(PlatformWindowThreads, AttachedThreadsShareFocusAndKeys) {
  Recorder r;
  std::atomic<bool> stop{false};
  std::promise<HWND> made;
  auto future = made.get_future();
  Thread other([&] {
    HWND h = MakeTopLevel(&r, 0, 0, 10, 10);  // active and focused in its own group
    made.set_value(h);
    PumpUntil(stop);
    DestroyWindow(h);
  });
  HWND theirs = future.get();
  HWND mine = MakeTopLevel(&r, 20, 20, 10, 10);
  EXPECT_EQ(GetFocus(), mine);
  EXPECT_EQ(SetFocus(theirs), 0u);  // another group's window
  ASSERT_TRUE(AttachThreadInput(GetCurrentThreadId(), other.Id(), true));
  EXPECT_EQ(GetFocus(), theirs);  // the group attached to keeps its focus
  EXPECT_EQ(SetFocus(mine), theirs);
  EXPECT_EQ(GetFocus(), mine);
  ASSERT_TRUE(AttachThreadInput(GetCurrentThreadId(), other.Id(), false));
  EXPECT_EQ(GetFocus(), 0u);
  EXPECT_FALSE(AttachThreadInput(GetCurrentThreadId(), GetCurrentThreadId(), true));
  EXPECT_FALSE(AttachThreadInput(GetCurrentThreadId(), 0x7FFFFFFF, true));
  stop = true;
  other.Join();
  DestroyWindow(mine);
}
