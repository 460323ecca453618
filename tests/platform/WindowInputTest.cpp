// Injected input reaches windows as the Win32 message sequence.
#include <gtest/gtest.h>

#include "platform/WindowInput.h"
#include "tests/platform/WindowTestSupport.h"

using namespace Platform;
using namespace WindowTest;

namespace {

using Trace = std::vector<std::pair<HWND, UINT>>;

// Keeps the order of the log but drops the arguments. A list passed as skip replaces the default
// one, so paint messages then count unless the caller names them again.
Trace TraceOf(const Recorder& r, std::vector<UINT> skip = {WM_PAINT, WM_ERASEBKGND}) {
  Trace out;
  for (const Entry& e : r.Log())
    if (std::find(skip.begin(), skip.end(), e.message) == skip.end()) out.emplace_back(e.hwnd, e.message);
  return out;
}

// A top-level window with a child, both of this thread, settled.
struct Scene {
  // Must stay the first member: members are initialized in declaration order, and both windows
  // below are created with its address.
  Recorder r;
  HWND top = MakeTopLevel(&r, 100, 100, 408, 327);  // client 400 x 300 at (104, 123)
  // The child's client origin on the screen is (104 + 10, 123 + 10) = (114, 133), which the
  // coordinate checks below rely on.
  HWND child = MakeChild(&r, top, 10, 10, 100, 100);
  // Creation and first-paint messages are taken and forgotten here, so a test's trace starts with
  // its own input.
  Scene() {
    PumpAll();
    r.Clear();
  }
  // Destroying the top-level window takes the child with it. The recorder is still alive in the
  // destructor body, so the last messages have somewhere to go.
  ~Scene() { DestroyWindow(top); }
};

}  // namespace

TEST(PlatformWindowInput, ClickOnAChildAsksForActivationAndCursorFirst) {
  Scene s;
  ASSERT_TRUE(InjectMouseButtonAt(s.child, MouseButton::Left, true, 5, 6));
  EXPECT_TRUE(s.r.Log().empty());  // nothing reaches a window before its thread takes the message
  PumpAll();
  ASSERT_TRUE(InjectMouseButtonAt(s.child, MouseButton::Left, false, 5, 6));
  PumpAll();
  // The top-level window is already active, so the question about activation leads to no
  // WM_ACTIVATE. The release repeats the hit test and the cursor request but not the activation
  // question.
  EXPECT_EQ(TraceOf(s.r), (Trace{{s.child, WM_NCHITTEST},
                                 {s.child, WM_MOUSEACTIVATE},
                                 {s.top, WM_MOUSEACTIVATE},  // the child's default asks its parent
                                 {s.child, WM_SETCURSOR},
                                 {s.top, WM_SETCURSOR},
                                 {s.child, WM_LBUTTONDOWN},
                                 {s.child, WM_NCHITTEST},
                                 {s.child, WM_SETCURSOR},
                                 {s.top, WM_SETCURSOR},
                                 {s.child, WM_LBUTTONUP}}));
  Entry down = s.r.Of(WM_LBUTTONDOWN)[0];
  EXPECT_EQ(down.wParam, MK_LBUTTON);
  EXPECT_EQ(GET_X_LPARAM(down.lParam), 5);
  EXPECT_EQ(GET_Y_LPARAM(down.lParam), 6);
  Entry activate = s.r.Of(WM_MOUSEACTIVATE)[0];
  // wParam names the top-level window that would be activated, even though the child is the one
  // asked.
  EXPECT_EQ(activate.wParam, static_cast<WPARAM>(s.top));
  EXPECT_EQ(activate.lParam, MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN));
  // The button flags describe the state after the event, so releasing the only held button leaves
  // none.
  EXPECT_EQ(s.r.Of(WM_LBUTTONUP)[0].wParam, 0u);
}

TEST(PlatformWindowInput, ClickOnAnInactiveWindowActivatesAndFocusesIt) {
  Scene s;
  Recorder other;
  HWND front = MakeTopLevel(&other, 600, 100, 100, 100);
  PumpAll();
  // The window created last took activation and focus, which is what makes the scene's window the
  // inactive one.
  ASSERT_EQ(GetFocus(), front);
  s.r.Clear();
  other.Clear();
  InjectMouseButtonAt(s.top, MouseButton::Right, true, 300, 200);
  PumpAll();
  // Activation and focus change between the WM_MOUSEACTIVATE answer and WM_SETCURSOR, so the
  // window is already active when the button message arrives.
  EXPECT_EQ(TraceOf(s.r), (Trace{{s.top, WM_NCHITTEST},
                                 {s.top, WM_MOUSEACTIVATE},
                                 {s.top, WM_ACTIVATE},
                                 {s.top, WM_SETFOCUS},
                                 {s.top, WM_SETCURSOR},
                                 {s.top, WM_RBUTTONDOWN}}));
  EXPECT_EQ(TraceOf(other), (Trace{{front, WM_ACTIVATE}, {front, WM_KILLFOCUS}}));
  EXPECT_EQ(LOWORD(s.r.Of(WM_ACTIVATE)[0].wParam), WA_CLICKACTIVE);
  EXPECT_EQ(GetActiveWindow(), s.top);
  EXPECT_EQ(GetFocus(), s.top);
  // The right button's release brings the context menu request.
  s.r.Clear();
  InjectMouseButtonAt(s.top, MouseButton::Right, false, 300, 200);
  PumpAll();
  std::vector<Entry> menu = s.r.Of(WM_CONTEXTMENU);
  ASSERT_EQ(menu.size(), 1u);
  // The menu request carries screen coordinates: client (300, 200) plus the client origin (104,
  // 123) gives (404, 323).
  EXPECT_EQ(menu[0].lParam, MAKELPARAM(404, 323));
  DestroyWindow(front);
}

TEST(PlatformWindowInput, MouseActivateAnswersDecideFocusAndEating) {
  struct Case {
    LRESULT answer;
    bool focusChild;  // the handler takes the focus, as the engine's does
    bool delivered;
  };
  for (const Case& c : {Case{MA_ACTIVATE, true, true}, Case{MA_ACTIVATEANDEAT, false, false},
                        Case{MA_NOACTIVATEANDEAT, false, false}}) {
    Scene s;
    // The handler refers to both the scene and the case, so it may only run within this loop pass.
    // Returning true makes *result the answer; returning false declines the message.
    s.r.handler = [&](HWND hwnd, UINT m, WPARAM, LPARAM, LRESULT* result) {
      if (m != WM_MOUSEACTIVATE || hwnd != s.child) return false;
      if (c.focusChild) SetFocus(hwnd);
      *result = c.answer;
      return true;
    };
    InjectMouseButtonAt(s.child, MouseButton::Left, true, 1, 1);
    PumpAll();
    EXPECT_EQ(s.r.Of(WM_LBUTTONDOWN).size(), c.delivered ? 1u : 0u) << c.answer;
    // An eaten click still asks for the cursor; only the button message is held back.
    EXPECT_EQ(s.r.Of(WM_SETCURSOR).empty(), false) << c.answer;
    // The scene starts with the focus on its top-level window, and it stays there unless the
    // handler moves it.
    EXPECT_EQ(GetFocus(), c.focusChild ? s.child : s.top) << c.answer;
    // Lets go of the button so that the next case does not begin with it held down.
    InjectMouseButtonAt(s.child, MouseButton::Left, false, 1, 1);
    PumpAll();
  }
}

TEST(PlatformWindowInput, OnlyTheLatestMoveWaits) {
  Scene s;
  // A waiting move is replaced by a newer one, but not across a button event: the three moves here
  // shrink to (3, 2), the press follows, and the two later moves shrink to (9, 9).
  for (int x = 1; x <= 3; ++x) InjectMouseMoveTo(s.child, x, 2);
  InjectMouseButtonAt(s.child, MouseButton::Left, true, 3, 2);
  InjectMouseMoveTo(s.child, 7, 8);
  InjectMouseMoveTo(s.child, 9, 9);
  PumpAll();
  std::vector<std::pair<UINT, LPARAM>> got;
  for (const Entry& e : s.r.Log())
    if (e.hwnd == s.child && (e.message == WM_MOUSEMOVE || e.message == WM_LBUTTONDOWN))
      got.emplace_back(e.message, e.lParam);
  EXPECT_EQ(got, (std::vector<std::pair<UINT, LPARAM>>{
                     {WM_MOUSEMOVE, MAKELPARAM(3, 2)}, {WM_LBUTTONDOWN, MAKELPARAM(3, 2)}, {WM_MOUSEMOVE, MAKELPARAM(9, 9)}}));
  // Index 1 is the move after the press, so it reports the button as held.
  EXPECT_EQ(s.r.Of(WM_MOUSEMOVE)[1].wParam, MK_LBUTTON);
  InjectMouseButtonAt(s.child, MouseButton::Left, false, 9, 9);
  PumpAll();
}

TEST(PlatformWindowInput, MovesOverTheFrameAreNonClient) {
  Scene s;
  // Clearing the cursor first means that an arrow found at the end was set while the move was
  // handled.
  SetCursor(0);
  // The window starts at y = 100 and its client area at y = 123, so y = 110 falls in the caption.
  InjectMouseMove(300, 110);  // the caption of the top-level window
  PumpAll();
  EXPECT_EQ(TraceOf(s.r), (Trace{{s.top, WM_NCHITTEST}, {s.top, WM_SETCURSOR}, {s.top, WM_NCMOUSEMOVE}}));
  Entry move = s.r.Of(WM_NCMOUSEMOVE)[0];
  EXPECT_EQ(move.wParam, static_cast<WPARAM>(HTCAPTION));
  // Non-client messages keep screen coordinates instead of converting them to the client area.
  EXPECT_EQ(move.lParam, MAKELPARAM(300, 110));
  // The default cursor handling shows the arrow outside client areas.
  HINSTANCE instance = Instance();
  int id = 0;
  ASSERT_TRUE(GetCursorResource(GetCursor(), &instance, &id));
  EXPECT_EQ(instance, nullptr);
  EXPECT_EQ(id, IDC_ARROW);
}

TEST(PlatformWindowInput, CaptureTakesTheMouseEverywhere) {
  Scene s;
  ASSERT_EQ(SetCapture(s.child), 0u);
  EXPECT_EQ(GetCapture(), s.child);
  InjectMouseMove(50, 60);  // outside every window
  PumpAll();
  // With the mouse captured there is neither a hit test nor a cursor request, just the move
  // itself.
  EXPECT_EQ(TraceOf(s.r), (Trace{{s.child, WM_MOUSEMOVE}}));
  // Client coordinates may be negative: 50 - 114 = -64 is stored in the low word as 0xFFC0, and
  // GET_X_LPARAM extends the sign to give -64 again.
  EXPECT_EQ(s.r.Of(WM_MOUSEMOVE)[0].lParam, MAKELPARAM(50 - 114, 60 - 133));
  EXPECT_EQ(GET_X_LPARAM(s.r.Of(WM_MOUSEMOVE)[0].lParam), -64);
  s.r.Clear();
  EXPECT_TRUE(ReleaseCapture());
  // The queue is not pumped here because ReleaseCapture sends WM_CAPTURECHANGED before it returns.
  EXPECT_EQ(TraceOf(s.r), (Trace{{s.child, WM_CAPTURECHANGED}}));
  EXPECT_EQ(GetCapture(), 0u);
}

TEST(PlatformWindowInput, WheelGoesToTheFocusWindowInScreenCoordinates) {
  Scene s;
  SetFocus(s.child);
  s.r.Clear();
  // The child covers x 114 to 214 and y 133 to 233 on the screen, so this point misses it and only
  // the focus can route the wheel there.
  InjectMouseWheel(-WHEEL_DELTA, 400, 300);  // over the top-level window, not the child
  PumpAll();
  EXPECT_EQ(TraceOf(s.r), (Trace{{s.child, WM_MOUSEWHEEL}}));
  Entry wheel = s.r.Of(WM_MOUSEWHEEL)[0];
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel.wParam), -WHEEL_DELTA);
  EXPECT_EQ(wheel.lParam, MAKELPARAM(400, 300));
}

TEST(PlatformWindowInput, KeysArriveAsKeyAndSystemKeyMessages) {
  struct Step {
    int vk;
    bool down;
    UINT message;
    WPARAM code;
    uint32_t bits;  // lParam bits 24 (extended), 29 (Alt), 30 (previous), 31 (up)
  };
  const uint32_t E = 1u << 24, A = 1u << 29, P = 1u << 30, U = 1u << 31;
  // The order matters, as each step builds on the keys still held from earlier ones. The second
  // 'A' press has the previous-state bit because the first was not released, and 'X' becomes a
  // system key while Alt is down. Alt's own release lacks the Alt bit because the key is already
  // up by then.
  const Step steps[] = {
      {'A', true, WM_KEYDOWN, 'A', 0},
      {'A', true, WM_KEYDOWN, 'A', P},  // auto-repeat
      {'A', false, WM_KEYUP, 'A', P | U},
      {VK_RSHIFT, true, WM_KEYDOWN, VK_SHIFT, 0},
      {VK_RSHIFT, false, WM_KEYUP, VK_SHIFT, P | U},
      {VK_RCONTROL, true, WM_KEYDOWN, VK_CONTROL, E},
      {VK_RCONTROL, false, WM_KEYUP, VK_CONTROL, E | P | U},
      {VK_LMENU, true, WM_SYSKEYDOWN, VK_MENU, A},
      {'X', true, WM_SYSKEYDOWN, 'X', A},
      {'X', false, WM_SYSKEYUP, 'X', A | P | U},
      {VK_LMENU, false, WM_SYSKEYUP, VK_MENU, P | U},
      {VK_F10, true, WM_SYSKEYDOWN, VK_F10, 0},
      {VK_F10, false, WM_SYSKEYUP, VK_F10, P | U},
      {VK_LCONTROL, true, WM_KEYDOWN, VK_CONTROL, 0},
      {VK_LMENU, true, WM_KEYDOWN, VK_MENU, 0},  // Ctrl+Alt is no system key
      {'X', true, WM_KEYDOWN, 'X', 0},
      {'X', false, WM_KEYUP, 'X', P | U},
      {VK_LMENU, false, WM_KEYUP, VK_MENU, P | U},
      {VK_LCONTROL, false, WM_KEYUP, VK_CONTROL, P | U},
  };
  Scene s;
  for (const Step& step : steps) {
    s.r.Clear();
    InjectKey(step.vk, step.down);
    PumpAll();
    std::vector<Entry> log;
    // Pumping also translates key presses into characters; leaving those out keeps one message per
    // step.
    for (const Entry& e : s.r.Log())
      if (e.message != WM_CHAR && e.message != WM_SYSCHAR) log.push_back(e);
    ASSERT_EQ(log.size(), 1u) << step.vk;
    EXPECT_EQ(log[0].hwnd, s.top);
    EXPECT_EQ(log[0].message, step.message) << step.vk;
    EXPECT_EQ(log[0].wParam, step.code) << step.vk;
    uint32_t bits = static_cast<uint32_t>(log[0].lParam);
    // The low 16 bits are the repeat count, which stays 1 even for the auto-repeated press.
    EXPECT_EQ(bits & 0xFFFF, 1u) << step.vk;
    EXPECT_EQ(bits & (E | A | P | U), step.bits) << step.vk;
  }
}

TEST(PlatformWindowInput, KeyStateFollowsTheMessagesTaken) {
  Scene s;
  // The toggle bit outlives a single test, so the check at the end compares with this starting
  // value instead of a fixed one.
  int toggled = GetKeyState(VK_RSHIFT) & 1;
  InjectKey(VK_RSHIFT, true);
  InjectMouseButtonAt(s.top, MouseButton::Left, true, 1, 1);
  // A negative result means the key is down. The asynchronous state changes on injection, while
  // GetKeyState waits until this thread has taken the message.
  EXPECT_LT(GetAsyncKeyState(VK_RSHIFT), 0);
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);  // not taken yet
  EXPECT_GE(GetKeyState(VK_LBUTTON), 0);
  PumpAll();
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);
  EXPECT_LT(GetKeyState(VK_RSHIFT), 0);
  EXPECT_GE(GetKeyState(VK_LSHIFT), 0);
  EXPECT_LT(GetKeyState(VK_LBUTTON), 0);
  // The shift press was queued before the click, so the click's flags already include it.
  EXPECT_EQ(s.r.Of(WM_LBUTTONDOWN)[0].wParam, MK_LBUTTON | MK_SHIFT);
  InjectKey(VK_RSHIFT, false);
  InjectMouseButtonAt(s.top, MouseButton::Left, false, 1, 1);
  PumpAll();
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);
  EXPECT_GE(GetKeyState(VK_LBUTTON), 0);
  // Every press toggles bit 0.
  EXPECT_EQ(GetKeyState(VK_RSHIFT) & 1, toggled ^ 1);
}

TEST(PlatformWindowInput, KeysWithoutFocusGoToTheActiveWindowAsSystemKeys) {
  Scene s;
  SetFocus(0);
  InjectKey('Q', true);
  InjectKey('Q', false);
  PumpAll();
  // SetFocus(0) itself causes the WM_KILLFOCUS, and the translated key the WM_SYSCHAR; both are
  // left out to show just the key messages.
  EXPECT_EQ(TraceOf(s.r, {WM_KILLFOCUS, WM_SYSCHAR}), (Trace{{s.top, WM_SYSKEYDOWN}, {s.top, WM_SYSKEYUP}}));
}

TEST(PlatformWindowInput, SecondClickBecomesADoubleClickOnlyWhereTheClassAsks) {
  struct Case {
    bool doubleClicks;
    UINT second;
  };
  for (const Case& c : {Case{true, WM_LBUTTONDBLCLK}, Case{false, WM_LBUTTONDOWN}}) {
    Recorder r;
    HWND h = MakeTopLevel(&r, 10, 10, 100, 100, WS_POPUP | WS_VISIBLE, c.doubleClicks);
    PumpAll();
    r.Clear();
    for (int i = 0; i < 3; ++i) {
      // Each click lands one pixel further right, so a pair is recognized without the positions
      // being identical.
      InjectMouseButtonAt(h, MouseButton::Left, true, 5 + i, 5);
      InjectMouseButtonAt(h, MouseButton::Left, false, 5 + i, 5);
    }
    PumpAll();
    std::vector<UINT> downs;
    for (const Entry& e : r.Log())
      if (e.message == WM_LBUTTONDOWN || e.message == WM_LBUTTONDBLCLK) downs.push_back(e.message);
    // The third press starts a new pair.
    EXPECT_EQ(downs, (std::vector<UINT>{WM_LBUTTONDOWN, c.second, WM_LBUTTONDOWN}));
    DestroyWindow(h);
  }
}

TEST(PlatformWindowInput, CursorsAreRecordedAndSetCursorPosMovesThePointer) {
  HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
  HCURSOR hand = LoadCursor(Instance(), 203);
  EXPECT_NE(arrow, 0u);
  EXPECT_NE(arrow, hand);
  EXPECT_EQ(LoadCursor(Instance(), 203), hand);
  HINSTANCE instance = nullptr;
  int id = 0;
  ASSERT_TRUE(GetCursorResource(hand, &instance, &id));
  EXPECT_EQ(instance, Instance());
  EXPECT_EQ(id, 203);
  EXPECT_FALSE(GetCursorResource(0, &instance, &id));
  HCURSOR before = SetCursor(hand);
  EXPECT_EQ(GetCursor(), hand);
  EXPECT_EQ(SetCursor(0), hand);
  EXPECT_EQ(GetCursor(), 0u);
  // Puts back the cursor found at the start, since the current cursor is not tied to a window of
  // this test.
  SetCursor(before);

  Scene s;
  ASSERT_TRUE(SetCursorPos(120, 140));
  POINT p;
  ASSERT_TRUE(GetCursorPos(&p));
  EXPECT_EQ(p.x, 120);
  EXPECT_EQ(p.y, 140);
  // Setting the position also queues a move, which goes to the window under the pointer: screen
  // (120, 140) less the child's origin (114, 133) is (6, 7).
  PumpAll();
  std::vector<Entry> moves = s.r.Of(WM_MOUSEMOVE);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].hwnd, s.child);
  EXPECT_EQ(moves[0].lParam, MAKELPARAM(6, 7));
}
