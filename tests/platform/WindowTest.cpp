// The window layer on one thread: handles, creation and destruction,
// messages, painting, geometry, client images, display mode and dialogs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/WindowBackend.h"
#include "platform/WindowInput.h"
#include "tests/platform/WindowTestSupport.h"

using namespace Platform;
using namespace WindowTest;

TEST(PlatformWindow, StaleHandlesAreRefusedAfterTheirSlotIsReused) {
  Recorder r;
  HWND first = MakeTopLevel(&r, 0, 0, 50, 50, WS_POPUP);
  ASSERT_NE(first, 0u);
  ASSERT_TRUE(DestroyWindow(first));
  // Fresh slots run out after a while; then freed ones come back with a new
  // generation.
  HWND reused = 0;
  // Windows are made and destroyed until one gets the first window's slot again. The bound turns a
  // slot that never returns into a test failure instead of an endless loop.
  for (int i = 0; i < 3000 && !reused; ++i) {
    HWND h = MakeTopLevel(&r, 0, 0, 10, 10, WS_POPUP);
    ASSERT_NE(h, 0u);
    // The low 16 bits of a handle are its slot and the rest tells the generations apart, so equal
    // low halves mean that the slot was reused.
    if ((h & 0xFFFF) == (first & 0xFFFF)) {
      reused = h;
    } else {
      ASSERT_TRUE(DestroyWindow(h));
    }
  }
  ASSERT_NE(reused, 0u);
  EXPECT_NE(reused, first);
  EXPECT_TRUE(IsWindow(reused));
  EXPECT_FALSE(IsWindow(first));
  // From here on each call gets the old handle while the slot is occupied by a live window. Each
  // has to report its own failure value and must not act on the new window.
  EXPECT_EQ(SendMessage(first, WM_APP, 0, 0), 0);
  EXPECT_FALSE(PostMessage(first, WM_APP, 0, 0));
  RECT rect;
  EXPECT_FALSE(GetWindowRect(first, &rect));
  EXPECT_EQ(GetWindowLongPtr(first, GWLP_USERDATA), 0);
  EXPECT_FALSE(DestroyWindow(first));
  EXPECT_TRUE(DestroyWindow(reused));
  EXPECT_FALSE(IsWindow(0));
  EXPECT_FALSE(IsWindow(0xFFFFFFFFu));
}

TEST(PlatformWindow, CreationAndDestructionSendTheirMessagesInOrder) {
  Recorder r;
  HWND top = MakeTopLevel(&r, 10, 10, 200, 150);
  ASSERT_NE(top, 0u);
  // All of this happens inside the creation call: nothing was pumped, yet the visible window is
  // already sized, shown, active and focused.
  EXPECT_EQ(r.Messages(top), (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW, WM_ACTIVATE,
                                                 WM_SETFOCUS}));
  EXPECT_EQ(GetFocus(), top);
  EXPECT_EQ(GetActiveWindow(), top);
  HWND child = MakeChild(&r, top, 5, 5, 20, 20);
  HWND grandchild = MakeChild(&r, child, 1, 1, 5, 5);
  ASSERT_NE(grandchild, 0u);
  // IsChild looks through the whole chain of parents, while GetParent gives just the nearest one.
  EXPECT_TRUE(IsChild(top, grandchild));
  EXPECT_FALSE(IsChild(grandchild, top));
  EXPECT_EQ(GetParent(grandchild), child);
  r.Clear();

  ASSERT_TRUE(DestroyWindow(top));
  std::vector<std::pair<HWND, UINT>> order;
  for (const Entry& e : r.Log()) order.emplace_back(e.hwnd, e.message);
  // WM_DESTROY travels from the parent down while the children still exist, and WM_NCDESTROY comes
  // back from the innermost window up. A parent therefore gets its final message after its
  // descendants are gone.
  EXPECT_EQ(order, (std::vector<std::pair<HWND, UINT>>{{top, WM_DESTROY},
                                                        {child, WM_DESTROY},
                                                        {grandchild, WM_DESTROY},
                                                        {grandchild, WM_NCDESTROY},
                                                        {child, WM_NCDESTROY},
                                                        {top, WM_NCDESTROY}}));
  for (HWND h : {top, child, grandchild}) EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(GetFocus(), 0u);
  // Nothing posts WM_QUIT on the way.
  MSG msg;
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
}

TEST(PlatformWindow, CreationCanBeRefused) {
  struct Case {
    UINT message;
    LRESULT answer;
    std::vector<UINT> expected;
  };
  // A refusal at WM_NCCREATE skips WM_DESTROY because WM_CREATE was never reached. A refusal at
  // WM_CREATE runs the full teardown.
  const Case cases[] = {
      {WM_NCCREATE, 0, {WM_NCCREATE, WM_NCDESTROY}},
      {WM_CREATE, -1, {WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}},
  };
  for (const Case& c : cases) {
    Recorder r;
    r.handler = [&](HWND, UINT m, WPARAM, LPARAM, LRESULT* result) {
      if (m != c.message) return false;
      *result = c.answer;
      return true;
    };
    EXPECT_EQ(MakeTopLevel(&r, 0, 0, 10, 10), 0u) << c.message;
    EXPECT_EQ(r.Messages(), c.expected) << c.message;
    // The caller got 0, so the handle of the refused window can be taken only from the log.
    EXPECT_FALSE(IsWindow(r.Log().front().hwnd));
  }
  // Unknown classes and children without a live parent are refused too.
  EXPECT_EQ(CreateWindowEx(0, "NoSuchClass", "", 0, 0, 0, 1, 1, 0, 0, Instance(), nullptr), 0u);
  Recorder r;
  HWND gone = MakeTopLevel(&r, 0, 0, 1, 1, WS_POPUP);
  DestroyWindow(gone);
  r.Clear();
  EXPECT_EQ(MakeChild(&r, gone, 0, 0, 1, 1), 0u);
  // The dead parent is noticed before a window exists, so the child's procedure is never called.
  EXPECT_TRUE(r.Log().empty());
}

TEST(PlatformWindow, ClassesAreFoundByNameAndInstance) {
  WNDCLASSEX c;
  c.lpfnWndProc = &DefWindowProc;
  c.hInstance = Instance();
  c.style = CS_HREDRAW | CS_VREDRAW;
  c.lpszClassName = "ClassTest";
  ASSERT_NE(RegisterClassEx(&c), 0);
  EXPECT_EQ(RegisterClassEx(&c), 0);  // taken for this instance
  WNDCLASSEX found;
  // Class names are compared without regard to case.
  ASSERT_TRUE(GetClassInfoEx(Instance(), "CLASSTEST", &found));
  EXPECT_EQ(found.style, CS_HREDRAW | CS_VREDRAW);
  EXPECT_EQ(found.lpfnWndProc, &DefWindowProc);
  // The same name under a null instance is a different key, so this lookup finds nothing.
  EXPECT_FALSE(GetClassInfoEx(nullptr, "ClassTest", &found));
  HWND h = CreateWindowEx(0, "ClassTest", "", WS_POPUP, 0, 0, 1, 1, 0, 0, Instance(), nullptr);
  ASSERT_NE(h, 0u);
  EXPECT_FALSE(UnregisterClass("ClassTest", Instance()));  // a window still uses it
  DestroyWindow(h);
  EXPECT_TRUE(UnregisterClass("ClassTest", Instance()));
  EXPECT_FALSE(GetClassInfoEx(Instance(), "ClassTest", &found));
}

TEST(PlatformWindow, SendCallsDirectlyAndPostsQueueInOrder) {
  Recorder r;
  // Answers application messages with wParam + lParam and declines lower numbers, so creation goes
  // through its normal handling.
  r.handler = [](HWND, UINT m, WPARAM w, LPARAM l, LRESULT* result) {
    if (m < WM_APP) return false;
    *result = static_cast<LRESULT>(w) + l;
    return true;
  };
  HWND h = MakeTopLevel(&r, 0, 0, 10, 10, WS_POPUP);
  r.Clear();
  EXPECT_EQ(SendMessage(h, WM_APP, 40, 2), 42);
  // The message was recorded without any pumping, which shows that a send on the same thread calls
  // the procedure directly.
  EXPECT_EQ(r.Messages(), std::vector<UINT>{WM_APP});
  r.Clear();

  // The number is also passed as wParam with a zero lParam, so the handler's sum equals wParam
  // when the message is dispatched.
  for (UINT i = 1; i <= 3; ++i) ASSERT_TRUE(PostMessage(h, WM_APP + i, i, 0));
  ASSERT_TRUE(PostMessage(0, WM_USER, 0, 0));  // a thread message
  EXPECT_TRUE(r.Log().empty());
  MSG msg;
  std::vector<UINT> got;
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    got.push_back(msg.message);
    LRESULT result = DispatchMessage(&msg);
    // A thread message has no window whose procedure could answer, so its result is not compared.
    if (msg.hwnd) {
      EXPECT_EQ(result, static_cast<LRESULT>(msg.wParam));
    }
  }
  EXPECT_EQ(got, (std::vector<UINT>{WM_APP + 1, WM_APP + 2, WM_APP + 3, WM_USER}));
  // WM_USER was taken from the queue but belongs to no window, so it is missing from the
  // recorder's list.
  EXPECT_EQ(r.Messages(), (std::vector<UINT>{WM_APP + 1, WM_APP + 2, WM_APP + 3}));

  // Posted messages of a destroyed window are dropped with it.
  ASSERT_TRUE(PostMessage(h, WM_APP, 0, 0));
  DestroyWindow(h);
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  // Built by hand because the queue no longer holds a message for this window; dispatching to a
  // dead handle gives 0.
  MSG stale{};
  stale.hwnd = h;
  stale.message = WM_APP;
  EXPECT_EQ(DispatchMessage(&stale), 0);
}

TEST(PlatformWindow, CloseDestroysWithoutQuitting) {
  Recorder r;
  HWND h = MakeTopLevel(&r, 0, 0, 10, 10);
  r.Clear();
  ASSERT_TRUE(PostMessage(h, WM_CLOSE, 0, 0));
  PumpAll();
  EXPECT_FALSE(IsWindow(h));
  // The skipped messages belong to the loss of activation and focus, leaving just the path from
  // close to destruction.
  EXPECT_EQ(r.Messages(h, {WM_ACTIVATE, WM_KILLFOCUS}), (std::vector<UINT>{WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
  MSG msg;
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));

  // A handler that quits on WM_DESTROY ends the loop.
  Recorder quitting;
  quitting.handler = [](HWND, UINT m, WPARAM, LPARAM, LRESULT*) {
    // Returning false afterwards leaves WM_DESTROY to its usual handling; the quit request is a
    // side effect.
    if (m == WM_DESTROY) PostQuitMessage(7);
    return false;
  };
  h = MakeTopLevel(&quitting, 0, 0, 10, 10);
  PostMessage(h, WM_CLOSE, 0, 0);
  int result;
  while ((result = GetMessage(&msg, 0, 0, 0)) > 0) DispatchMessage(&msg);
  // GetMessage returns 0 for WM_QUIT but still fills msg, so the exit code 7 can be read from
  // wParam.
  EXPECT_EQ(result, 0);
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_FALSE(IsWindow(h));
}

TEST(PlatformWindow, GetMessageFailsForAFilterWindowThatIsGone) {
  Recorder r;
  HWND h = MakeTopLevel(&r, 0, 0, 10, 10, WS_POPUP);
  DestroyWindow(h);
  MSG msg;
  // The failure value is -1, not 0, so a loop that tests only for non-zero would keep running; the
  // loops here test for > 0.
  EXPECT_EQ(GetMessage(&msg, h, 0, 0), -1);
}

TEST(PlatformWindow, PaintComesAfterPostsAndQuitAndStaysUntilValidated) {
  Recorder r;
  HWND h = MakeTopLevel(&r, 0, 0, 100, 80, WS_POPUP | WS_VISIBLE);
  PumpAll();  // the first paint
  r.Clear();
  MSG msg;
  // Confirms that nothing is pending, so the messages below can come only from the calls that
  // follow.
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE));

  RECT part{10, 10, 20, 30};
  ASSERT_TRUE(InvalidateRect(h, &part, false));
  ASSERT_TRUE(PostMessage(h, WM_APP, 0, 0));
  // The three requests are made in the order paint, post, quit but come out as post, quit, paint:
  // quit waits for posted messages, and painting waits for both.
  PostQuitMessage(3);
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_APP);
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
  // Taking WM_PAINT off does not validate: it comes again until painted.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_PAINT);
    EXPECT_EQ(msg.hwnd, h);
  }
  // Taking the message twice left the update area untouched, so it still has the bounds given to
  // InvalidateRect.
  RECT update;
  ASSERT_TRUE(GetUpdateRect(h, &update));
  EXPECT_EQ(update.left, 10);
  EXPECT_EQ(update.bottom, 30);
  DispatchMessage(&msg);  // DefWindowProc paints and validates
  EXPECT_FALSE(GetUpdateRect(h, &update));
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE));

  // BeginPaint erases when asked to and reports the area.
  InvalidateRect(h, nullptr, true);
  PAINTSTRUCT paint;
  BeginPaint(h, &paint);
  EndPaint(h, &paint);
  // The earlier invalidation passed false for erasing, so the one WM_ERASEBKGND in the log comes
  // from this BeginPaint.
  EXPECT_EQ(r.Messages(h, {WM_PAINT}), std::vector<UINT>{WM_ERASEBKGND});
  // The flag stays true when the background was not erased, which tells the painter to do it.
  EXPECT_TRUE(paint.fErase);  // DefWindowProc erases nothing
  EXPECT_EQ(paint.rcPaint.right, 100);
  EXPECT_EQ(paint.rcPaint.bottom, 80);

  // A hidden window gets no WM_PAINT until it is shown.
  ShowWindow(h, SW_HIDE);
  InvalidateRect(h, nullptr, false);
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE));
  ShowWindow(h, SW_SHOWNA);
  // The range filter picks out WM_PAINT, so other messages caused by showing the window cannot
  // satisfy the check. The area invalidated while hidden is still waiting.
  ASSERT_TRUE(PeekMessage(&msg, 0, WM_PAINT, WM_PAINT, PM_NOREMOVE));
  PumpAll();
  // RedrawWindow with RDW_UPDATENOW paints at once.
  r.Clear();
  RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  // The recorder has the paint before any pumping, and the next check finds nothing left over.
  EXPECT_EQ(r.Messages(h), std::vector<UINT>{WM_PAINT});
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE));
  DestroyWindow(h);
}

TEST(PlatformWindow, InvalidationWakesTheOwnersWait) {
  Recorder r;
  // The first paint has to be pumped away before the wait, or it could end the wait without the
  // other thread.
  HWND h = MakeTopLevel(&r, 0, 0, 10, 10, WS_POPUP | WS_VISIBLE);
  PumpAll();
  std::thread other([h] {
    Sleep(20);
    InvalidateRect(h, nullptr, false);
  });
  // With no handles to wait for, WAIT_OBJECT_0 + 0 means that input arrived. The 5000 ms limit
  // gives a different result if the invalidation does not wake this thread.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, false, 5000, QS_ALLEVENTS), WAIT_OBJECT_0);
  other.join();
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_PAINT);
  DestroyWindow(h);
}

TEST(PlatformWindow, FramesFollowTheStyle) {
  struct Case {
    uint32_t style;
    uint32_t exStyle;
    bool menu;
    RECT expected;  // for the client rectangle 0, 0, 100, 50
  };
  // The frame adds up from its parts. A sizing frame takes 4 on each side and a caption 19 at the
  // top, so the top edge is -(4 + 19) = -23, and a menu takes another 19 for -42. A dialog frame
  // takes 3 and the client edge 2, which gives -5 at the sides and -(5 + 19) = -24 at the top.
  const Case cases[] = {
      {WS_POPUP, 0, false, {0, 0, 100, 50}},
      {WS_CHILD | WS_BORDER, 0, false, {-1, -1, 101, 51}},
      {WS_POPUP | WS_DLGFRAME, 0, false, {-3, -3, 103, 53}},
      {WS_OVERLAPPEDWINDOW, 0, false, {-4, -23, 104, 54}},
      {WS_OVERLAPPEDWINDOW, 0, true, {-4, -42, 104, 54}},
      {WS_POPUP | WS_CAPTION, WS_EX_CLIENTEDGE, false, {-5, -24, 105, 55}},
  };
  for (const Case& c : cases) {
    RECT r{0, 0, 100, 50};
    ASSERT_TRUE(AdjustWindowRectEx(&r, c.style, c.menu, c.exStyle));
    EXPECT_EQ(r.left, c.expected.left) << std::hex << c.style;
    EXPECT_EQ(r.top, c.expected.top) << std::hex << c.style;
    EXPECT_EQ(r.right, c.expected.right) << std::hex << c.style;
    EXPECT_EQ(r.bottom, c.expected.bottom) << std::hex << c.style;
  }
}

TEST(PlatformWindow, GeometryOfNestedWindows) {
  Recorder r;
  HWND top = MakeTopLevel(&r, 100, 50, 408, 327);  // client 400 x 300 at (104, 73)
  HWND child = MakeChild(&r, top, 10, 20, 200, 100);
  HWND inner = MakeChild(&r, child, 5, 5, 10, 10);
  RECT rect;
  ASSERT_TRUE(GetClientRect(top, &rect));
  EXPECT_EQ(rect.right, 400);
  EXPECT_EQ(rect.bottom, 300);
  // Child positions are relative to the parent's client area: (104 + 10, 73 + 20) = (114, 93).
  ASSERT_TRUE(GetWindowRect(child, &rect));
  EXPECT_EQ(rect.left, 114);
  EXPECT_EQ(rect.top, 93);
  POINT p{0, 0};
  // Each nesting level adds its offset: (114 + 5, 93 + 5) = (119, 98). Converting back through the
  // child removes all but the last step.
  ASSERT_TRUE(ClientToScreen(inner, &p));
  EXPECT_EQ(p.x, 119);
  EXPECT_EQ(p.y, 98);
  ASSERT_TRUE(ScreenToClient(child, &p));
  EXPECT_EQ(p.x, 5);
  EXPECT_EQ(p.y, 5);

  // The deepest visible window under a point.
  EXPECT_EQ(WindowFromPoint(POINT{120, 99}), inner);
  EXPECT_EQ(WindowFromPoint(POINT{200, 150}), child);
  EXPECT_EQ(WindowFromPoint(POINT{500, 300}), top);
  EXPECT_EQ(WindowFromPoint(POINT{102, 60}), top);  // the frame
  EXPECT_EQ(WindowFromPoint(POINT{5, 5}), 0u);
  ShowWindow(child, SW_HIDE);
  // A window counts as visible only if its ancestors are too; the inner window's own state was not
  // changed.
  EXPECT_FALSE(IsWindowVisible(inner));
  EXPECT_EQ(WindowFromPoint(POINT{120, 99}), top);
  ShowWindow(child, SW_SHOW);

  // Moving and sizing report WM_MOVE and WM_SIZE with client values.
  r.Clear();
  ASSERT_TRUE(MoveWindow(child, 30, 40, 120, 60, true));
  std::vector<Entry> log = r.Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].message, WM_MOVE);
  // A child reports its move relative to the parent's client area, not the screen.
  EXPECT_EQ(log[0].lParam, MAKELPARAM(30, 40));
  EXPECT_EQ(log[1].message, WM_SIZE);
  EXPECT_EQ(log[1].wParam, SIZE_RESTORED);
  EXPECT_EQ(log[1].lParam, MAKELPARAM(120, 60));
  r.Clear();
  // The flags switch off moving, sizing and reordering, so the zeros are ignored and no message
  // results.
  ASSERT_TRUE(SetWindowPos(child, 0, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER));
  EXPECT_TRUE(r.Log().empty());
  // Z-order: a later sibling is on top until the earlier one is raised.
  HWND sibling = MakeChild(&r, top, 30, 40, 120, 60);
  EXPECT_EQ(WindowFromPoint(POINT{150, 120}), sibling);
  // Without SWP_NOZORDER the call raises the child, while the other two flags keep its place and
  // size.
  SetWindowPos(child, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(WindowFromPoint(POINT{150, 120}), child);
  DestroyWindow(top);
}

TEST(PlatformWindow, TextAndWindowValues) {
  Recorder r;
  HWND h = MakeTopLevel(&r, 0, 0, 10, 10, WS_POPUP);
  char buffer[8];
  EXPECT_EQ(GetWindowText(h, buffer, sizeof buffer), 4);
  EXPECT_STREQ(buffer, "test");
  ASSERT_TRUE(SetWindowText(h, "a longer title"));
  // Eight bytes hold seven characters and the terminator; the return value counts the characters
  // copied, not the full title.
  EXPECT_EQ(GetWindowText(h, buffer, sizeof buffer), 7);
  EXPECT_STREQ(buffer, "a longe");
  EXPECT_EQ(GetWindowLongPtr(h, GWL_STYLE), static_cast<intptr_t>(WS_POPUP));
  EXPECT_EQ(GetWindowLongPtr(h, GWLP_WNDPROC), reinterpret_cast<intptr_t>(&RecordingProc));
  EXPECT_EQ(GetWindowLongPtr(h, DWLP_USER), 0);  // not a dialog
  // Setting a value returns the previous one, which is 0 for a window created without an
  // identifier.
  EXPECT_EQ(SetWindowLongPtr(h, GWLP_ID, 12), 0);
  EXPECT_EQ(GetWindowLongPtr(h, GWLP_ID), 12);
  DestroyWindow(h);
}

TEST(PlatformWindow, ClientImageFollowsTheClientSize) {
  Recorder r;
  HWND h = MakeTopLevel(&r, 0, 0, 48, 40, WS_POPUP | WS_BORDER);
  {
    ClientImage image(h);
    ASSERT_TRUE(image);
    // The one-pixel border on each side leaves 48 - 2 = 46 by 40 - 2 = 38 for the client area.
    EXPECT_EQ(image.Width(), 46);
    EXPECT_EQ(image.Height(), 38);
    EXPECT_EQ(image.Pitch(), 46 * 4);
    // Pixels are addressed as row times width plus column, so this is index 48, the point (2, 1).
    image.Pixels()[1 * 46 + 2] = 0x00FF8040u;
    EXPECT_EQ(image.Pixel(2, 1), 0x00FF8040u);
    // Valid columns are 0 to 45; reading just past them gives 0 instead of the first pixel of the
    // next row.
    EXPECT_EQ(image.Pixel(46, 0), 0u);
  }
  EXPECT_TRUE(PresentClientImage(h, nullptr));
  MoveWindow(h, 0, 0, 102, 12, false);
  {
    ClientImage image(h);
    EXPECT_EQ(image.Width(), 100);
    EXPECT_EQ(image.Height(), 10);
    // The same point is now at index 1 * 100 + 2 = 102, so resizing has to copy row by row instead
    // of keeping the flat memory.
    EXPECT_EQ(image.Pixel(2, 1), 0x00FF8040u);  // kept where both sizes overlap
    EXPECT_EQ(image.PresentCount(), 1u);
  }
  // An image held while its window goes stays usable.
  ClientImage held(h);
  DestroyWindow(h);
  EXPECT_EQ(held.Width(), 100);
  EXPECT_FALSE(ClientImage(h));
  EXPECT_FALSE(PresentClientImage(h, nullptr));
}

TEST(PlatformWindow, DisplayRefreshRateIsNeverZero) {
  struct Case {
    int reported;
    uint32_t expected;
  };
  // Rates of zero or below are replaced by 60, so code that divides by the frequency gets a usable
  // number.
  for (const Case& c : {Case{75, 75u}, Case{0, 60u}, Case{-1, 60u}}) {
    SetOffscreenDisplay(1280, 1024, 32, c.reported);
    DEVMODE mode;
    ASSERT_TRUE(EnumDisplaySettings(nullptr, ENUM_CURRENT_SETTINGS, &mode));
    EXPECT_EQ(mode.dmDisplayFrequency, c.expected);
    EXPECT_NE(mode.dmFields & DM_DISPLAYFREQUENCY, 0u);
    EXPECT_EQ(mode.dmPelsWidth, 1280u);
    EXPECT_EQ(mode.dmPelsHeight, 1024u);
    EXPECT_EQ(mode.dmBitsPerPel, 32u);
  }
  DEVMODE mode;
  EXPECT_FALSE(EnumDisplaySettings("\\\\.\\DISPLAY2", ENUM_CURRENT_SETTINGS, &mode));
  EXPECT_FALSE(EnumDisplaySettings(nullptr, 3, &mode));
}

namespace {
// The start parameter is stored in the window and the ending is left to a posted message, so the
// dialog closes from its own message loop and not during initialization. Given 41, the result is
// 41 + 1 = 42.
LRESULT DialogProcedure(HWND hwnd, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(hwnd, DWLP_USER, lParam);
    PostMessage(hwnd, WM_APP, 0, 0);
    return 1;
  }
  if (message == WM_APP) {
    EndDialog(hwnd, GetWindowLongPtr(hwnd, DWLP_USER) + 1);
    return 1;
  }
  return 0;
}
}  // namespace

TEST(PlatformWindow, ModalDialogsRunUntilEnded) {
  DialogTemplate layout;
  layout.title = "Progress";
  ASSERT_TRUE(RegisterDialogTemplate(Instance(), 103, layout));
  EXPECT_EQ(DialogBoxParam(Instance(), 103, 0, &DialogProcedure, 41), 42);
  // No template is registered under 104, so the call fails with -1 without showing a dialog.
  EXPECT_EQ(DialogBoxParam(Instance(), 104, 0, &DialogProcedure, 0), -1);
  // Closing a dialog whose procedure does not handle WM_CLOSE cancels it.
  auto closing = [](HWND hwnd, UINT message, WPARAM, LPARAM) -> LRESULT {
    if (message == WM_INITDIALOG) PostMessage(hwnd, WM_CLOSE, 0, 0);
    return 0;
  };
  EXPECT_EQ(DialogBoxParam(Instance(), 103, 0, closing, 0), IDCANCEL);
}

TEST(PlatformWindow, TranslateMessageQueuesTheCharacterNext) {
  Recorder r;
  HWND h = MakeTopLevel(&r, 0, 0, 10, 10);
  PumpAll();
  ASSERT_EQ(GetFocus(), h);
  PostMessage(h, WM_APP, 0, 0);
  InjectKey(VK_LSHIFT, true);
  InjectKey('A', true);
  InjectKey('A', false);
  InjectKey(VK_LSHIFT, false);
  InjectKey('7', true);
  // The injected keys are still queued at this point, so clearing the log loses none of them.
  r.Clear();
  PumpAll();
  std::vector<std::pair<UINT, WPARAM>> got;
  for (const Entry& e : r.Log()) got.emplace_back(e.message, e.wParam);
  // WM_APP was queued first; each character follows its key.
  EXPECT_EQ(got, (std::vector<std::pair<UINT, WPARAM>>{{WM_APP, 0},
                                                        {WM_KEYDOWN, VK_SHIFT},
                                                        {WM_KEYDOWN, 'A'},
                                                        {WM_CHAR, 'A'},
                                                        {WM_KEYUP, 'A'},
                                                        {WM_KEYUP, VK_SHIFT},
                                                        {WM_KEYDOWN, '7'},
                                                        {WM_CHAR, '7'}}));
  DestroyWindow(h);
}

namespace {
// A backend that records what it is told and has a descriptor of its own.
class RecordingBackend final : public WindowBackend {
public:
  const char* Name() const override { return "recording"; }
  // The zero refresh rate makes the layer above fall back to its own value of 60.
  bool QueryDisplay(DisplayInfo* out) override {
    *out = DisplayInfo{800, 600, 24, 0};
    return true;
  }
  void WindowCreated(HWND hwnd, const WindowInfo& info) override { events.push_back({'c', hwnd, info.clientScreenRect}); }
  void WindowChanged(HWND hwnd, const WindowInfo& info) override { events.push_back({'m', hwnd, info.clientScreenRect}); }
  void WindowDestroyed(HWND hwnd) override { events.push_back({'d', hwnd, RECT{}}); }
  void ImagePresented(HWND hwnd, const RECT& area) override { events.push_back({'p', hwnd, area}); }
  int NativeEventFd() override { return fds[0]; }
  // Empties the pipe one byte at a time until a read gives nothing. The read end must be
  // non-blocking, or the last read would hang the window thread.
  void PumpNativeEvents() override {
    char c;
    while (read(fds[0], &c, 1) == 1) PostMessage(target, WM_APP + 9, static_cast<WPARAM>(c), 0);
  }
  struct Event {
    char kind;
    HWND hwnd;
    RECT rect;
  };
  std::vector<Event> events;
  int fds[2] = {-1, -1};
  // Has to be set before a byte is pumped, since the posted message is addressed to this window.
  HWND target = 0;
};
}  // namespace

TEST(PlatformWindow, BackendMirrorsWindowsAndFeedsNativeEvents) {
  RecordingBackend backend;
  ASSERT_EQ(pipe2(backend.fds, O_NONBLOCK), 0);
  SetWindowBackend(&backend);
  EXPECT_STREQ(CurrentWindowBackend().Name(), "recording");
  Recorder r;
  HWND h = MakeTopLevel(&r, 10, 20, 30, 40, WS_POPUP | WS_VISIBLE);
  backend.target = h;
  MoveWindow(h, 11, 20, 30, 40, false);
  // Reaches far beyond the 30 by 40 client area on purpose, to show that the backend gets the
  // clipped rectangle.
  RECT area{5, 5, 500, 500};
  PresentClientImage(h, &area);
  DEVMODE mode;
  ASSERT_TRUE(EnumDisplaySettings(nullptr, ENUM_CURRENT_SETTINGS, &mode));
  EXPECT_EQ(mode.dmDisplayFrequency, 60u);

  // The thread's wait wakes on the backend's descriptor and the native
  // event becomes a message.
  std::thread writer([&] {
    Sleep(20);
    ASSERT_EQ(write(backend.fds[1], "x", 1), 1);
  });
  MSG msg;
  // The range leaves out paint and other system messages, so only the message made from the pipe's
  // byte can end the wait.
  ASSERT_EQ(GetMessage(&msg, 0, WM_APP, WM_APP + 100), 1);
  writer.join();
  EXPECT_EQ(msg.message, WM_APP + 9);
  EXPECT_EQ(msg.wParam, static_cast<WPARAM>('x'));
  // The window goes while the recording backend is still installed, so that the destruction is
  // reported to it.
  DestroyWindow(h);
  // The backend is a local object and the layer uses its descriptor, so it is detached before the
  // pipe is closed and the object goes out of scope.
  SetWindowBackend(nullptr);
  close(backend.fds[0]);
  close(backend.fds[1]);

  std::string kinds;
  for (auto& e : backend.events) kinds += e.kind;
  // One letter for each call in turn: created, moved, presented, destroyed. Installing the backend
  // before creating the window is what puts the c first.
  EXPECT_EQ(kinds, "cmpd");
  EXPECT_EQ(backend.events[0].rect.left, 10);
  EXPECT_EQ(backend.events[1].rect.left, 11);
  EXPECT_EQ(backend.events[2].rect.right, 30);  // clipped to the image
  EXPECT_EQ(backend.events[2].rect.bottom, 40);
}
