// The X11 backend against a private Xvfb: what the X windows show, and
// how X input, resizing and closing reach the windows.
#include <gtest/gtest.h>
// Xlib's macros (None, Bool, Status) come after the test framework.
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

#include <chrono>
#include <future>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Thread.h"
#include "platform/Window.h"
#include "platform/WindowBackend.h"
#include "platform/x11/X11Backend.h"
#include "tests/platform/x11/XvfbServer.h"

namespace {

using namespace Platform;

constexpr int kScreenWidth = 800;
constexpr int kScreenHeight = 600;

const int kInstanceTag = 0;
HINSTANCE Instance() { return &kInstanceTag; }

// What the test windows saw, as text ("LBUTTONDOWN 20,30", "KEYDOWN 16 L").
std::mutex gLogMutex;
std::vector<std::string> gLog;

void Log(std::string line) {
  std::lock_guard<std::mutex> lock(gLogMutex);
  gLog.push_back(std::move(line));
}

std::vector<std::string> TakeLog() {
  std::lock_guard<std::mutex> lock(gLogMutex);
  std::vector<std::string> out;
  out.swap(gLog);
  return out;
}

size_t LogSize() {
  std::lock_guard<std::mutex> lock(gLogMutex);
  return gLog.size();
}

std::string Point(LPARAM lParam) {
  return std::to_string(GET_X_LPARAM(lParam)) + "," + std::to_string(GET_Y_LPARAM(lParam));
}

// Which side of a generic Shift, Ctrl or Alt is down.
std::string Side(WPARAM vk) {
  static constexpr int kLeft[] = {VK_LSHIFT, VK_LCONTROL, VK_LMENU};
  if (vk < VK_SHIFT || vk > VK_MENU) return "";
  int left = kLeft[vk - VK_SHIFT];
  if (GetKeyState(left) < 0) return " L";
  if (GetKeyState(left + 1) < 0) return " R";
  return " ?";
}

// A window procedure that logs input, keeps its child the size of its
// client area (as the control keeps the engine window) and fills and
// presents its client image when sized, when it is a "frame" window.
LRESULT TestProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  static const char* kMouse[] = {"MOUSEMOVE",     "LBUTTONDOWN", "LBUTTONUP",     "LBUTTONDBLCLK", "RBUTTONDOWN",
                                 "RBUTTONUP",     "RBUTTONDBLCLK", "MBUTTONDOWN", "MBUTTONUP",     "MBUTTONDBLCLK"};
  switch (message) {
    case WM_SETCURSOR:
      Log("SETCURSOR");
      return 1;
    case WM_MOUSEACTIVATE:
      Log("MOUSEACTIVATE");
      return MA_ACTIVATE;
    case WM_MOUSEWHEEL:
      Log("MOUSEWHEEL " + std::to_string(GET_WHEEL_DELTA_WPARAM(wParam)) + " " + Point(lParam));
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      bool repeat = (lParam >> 30) & 1;
      Log(std::string(message == WM_KEYDOWN ? "KEYDOWN " : "SYSKEYDOWN ") + std::to_string(wParam) + Side(wParam) +
          (repeat ? " repeat" : ""));
      return 0;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP:
      Log(std::string(message == WM_KEYUP ? "KEYUP " : "SYSKEYUP ") + std::to_string(wParam));
      return 0;
    case WM_CLOSE:
      Log("CLOSE");
      break;
    case WM_DESTROY:
      if (GetWindowLongPtr(hwnd, GWLP_ID) == 2) PostQuitMessage(0);
      break;
    case WM_SIZE:
      if (HWND child = static_cast<HWND>(GetWindowLongPtr(hwnd, GWLP_USERDATA)))
        MoveWindow(child, 0, 0, LOWORD(static_cast<uintptr_t>(lParam)), HIWORD(static_cast<uintptr_t>(lParam)), true);
      if (GetWindowLongPtr(hwnd, GWLP_ID) == 2) {
        // The engine window draws a frame of its new size at once.
        {
          ClientImage image(hwnd);
          for (int y = 0; y < image.Height(); ++y)
            for (int x = 0; x < image.Width(); ++x)
              image.Pixels()[y * image.Width() + x] = 0x204060u + static_cast<uint32_t>(x % 64) * 0x010000u;
        }
        PresentClientImage(hwnd, nullptr);
      }
      return 0;
    default:
      if (message >= WM_MOUSEMOVE && message <= WM_MBUTTONDBLCLK) {
        Log(std::string(kMouse[message - WM_MOUSEMOVE]) + " " + Point(lParam));
        return 0;
      }
      break;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

const char* TestClass() {
  static const bool registered = [] {
    WNDCLASSEX c;
    c.lpfnWndProc = &TestProc;
    c.hInstance = Instance();
    c.lpszClassName = "X11TestWindow";
    return RegisterClassEx(&c) != 0;
  }();
  EXPECT_TRUE(registered);
  return "X11TestWindow";
}

HWND MakeTopLevel(int x, int y, int width, int height, const char* title = "test") {
  return CreateWindowEx(0, TestClass(), title, WS_POPUP | WS_VISIBLE, x, y, width, height, 0, 0, Instance(), nullptr);
}

/// Dispatches the calling thread's messages for ms milliseconds, or until
/// done answers true.
bool PumpUntil(const std::function<bool()>& done, int ms = 3000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    if (done && done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, false, 20, QS_ALLEVENTS);
  }
}


// The test's own connection to the server, and why there is none.
Display* gTest = nullptr;
X11Test::XvfbServer* gServer = nullptr;
std::string gWhy;

/// Waits until the X window is shown on the screen.
bool WaitViewable(Window w) {
  return PumpUntil([w] {
    XWindowAttributes a{};
    return XGetWindowAttributes(gTest, w, &a) && a.map_state == IsViewable;
  });
}

/// Reads the X window's pixels until check accepts them.
bool WaitPixels(Window w, int width, int height, const std::function<bool(XImage*)>& check) {
  return PumpUntil([&] {
    XSync(gTest, False);
    XImage* image =
        XGetImage(gTest, w, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return false;
    bool ok = check(image);
    XDestroyImage(image);
    return ok;
  });
}

bool WaitLog(size_t count) {
  return PumpUntil([count] { return LogSize() >= count; });
}

class PlatformX11 : public ::testing::Test {
public:
  static void SetUpTestSuite() { Start(true); }
  static void TearDownTestSuite() { Stop(); }

protected:
  static void Start(bool sharedMemory) {
    gServer = new X11Test::XvfbServer;
    if (!gServer->Start(kScreenWidth, kScreenHeight, &gWhy)) return;
    X11Options options;
    options.displayName = gServer->Display().c_str();
    options.useSharedMemory = sharedMemory;
    const char* error = nullptr;
    if (!InstallX11Backend(options, &error)) {
      gWhy = error ? error : "no backend";
      return;
    }
    gTest = XOpenDisplay(gServer->Display().c_str());
    if (!gTest) gWhy = "cannot open the test connection";
  }
  static void Stop() {
    if (gTest) XCloseDisplay(gTest);
    gTest = nullptr;
    EXPECT_TRUE(RemoveX11Backend());
    delete gServer;
    gServer = nullptr;
  }

  void SetUp() override {
    if (!gTest) GTEST_SKIP() << "no X server for the X11 tests: " << gWhy;
    TakeLog();
  }
};

/// The presenting tests once more with XPutImage in place of MIT-SHM.
class PlatformX11Plain : public PlatformX11 {
public:
  static void SetUpTestSuite() { Start(false); }
  static void TearDownTestSuite() { Stop(); }
};

uint32_t Pattern(int x, int y, uint32_t salt) {
  return (static_cast<uint32_t>(x * 3 + static_cast<int>(salt)) & 0xFF) << 16 |
         (static_cast<uint32_t>(y * 5) & 0xFF) << 8 | (0x40u | static_cast<uint32_t>((x ^ y) & 0x3F));
}

void Fill(HWND hwnd, uint32_t salt) {
  ClientImage image(hwnd);
  for (int y = 0; y < image.Height(); ++y)
    for (int x = 0; x < image.Width(); ++x) image.Pixels()[y * image.Width() + x] = Pattern(x, y, salt);
}

// Sampled pixels of an X image against a pattern, inside area (or outside
// it when outside is set).
bool Matches(XImage* image, int width, int height, uint32_t salt, RECT area = {0, 0, 1 << 20, 1 << 20},
             bool outside = false) {
  for (int y = 0; y < height; y += 7)
    for (int x = 0; x < width; x += 5) {
      bool in = x >= area.left && x < area.right && y >= area.top && y < area.bottom;
      if (in == outside) continue;
      if ((XGetPixel(image, x, y) & 0xFFFFFF) != Pattern(x, y, salt)) return false;
    }
  return true;
}

// The X window shows what was presented, only the presented area changes,
// and uncovered parts come back from the client image.
void CheckPresenting() {
  const int w = 160, h = 120;
  HWND hwnd = MakeTopLevel(20, 30, w, h);
  ASSERT_NE(hwnd, 0u);
  Window xid = X11WindowOf(hwnd);
  ASSERT_NE(xid, 0u);
  ASSERT_TRUE(WaitViewable(xid));

  Fill(hwnd, 0);
  ASSERT_TRUE(PresentClientImage(hwnd, nullptr));
  EXPECT_TRUE(WaitPixels(xid, w, h, [&](XImage* i) { return Matches(i, w, h, 0); }));

  Fill(hwnd, 77);
  RECT area{10, 12, 70, 50};
  ASSERT_TRUE(PresentClientImage(hwnd, &area));
  EXPECT_TRUE(WaitPixels(xid, w, h, [&](XImage* i) {
    return Matches(i, w, h, 77, area) && Matches(i, w, h, 0, area, true);
  }));

  Fill(hwnd, 150);
  ASSERT_TRUE(PresentClientImage(hwnd, nullptr));
  EXPECT_TRUE(WaitPixels(xid, w, h, [&](XImage* i) { return Matches(i, w, h, 150); }));
  // Covered and uncovered: the server has no copy (no backing store), the
  // background shows until the backend draws the area again.
  Window cover = XCreateSimpleWindow(gTest, DefaultRootWindow(gTest), 0, 0, 400, 400, 0, 0, 0);
  XMapWindow(gTest, cover);
  XSync(gTest, False);
  XDestroyWindow(gTest, cover);
  XSync(gTest, False);
  EXPECT_TRUE(WaitPixels(xid, w, h, [&](XImage* i) { return Matches(i, w, h, 150); }));

  EXPECT_TRUE(DestroyWindow(hwnd));
  EXPECT_EQ(X11WindowOf(hwnd), 0u);
}

}  // namespace

TEST_F(PlatformX11, PresentShowsTheClientImage) {
  EXPECT_TRUE(X11UsesSharedMemory());
  CheckPresenting();
}

TEST_F(PlatformX11Plain, PresentShowsTheClientImage) {
  EXPECT_FALSE(X11UsesSharedMemory());
  CheckPresenting();
}

TEST_F(PlatformX11, DisplayIsTheServerScreen) {
  EXPECT_STREQ(CurrentWindowBackend().Name(), "x11");
  DEVMODE mode;
  ASSERT_TRUE(EnumDisplaySettings(nullptr, ENUM_CURRENT_SETTINGS, &mode));
  EXPECT_EQ(mode.dmPelsWidth, static_cast<uint32_t>(kScreenWidth));
  EXPECT_EQ(mode.dmPelsHeight, static_cast<uint32_t>(kScreenHeight));
  EXPECT_EQ(mode.dmBitsPerPel, 32u);
  EXPECT_GT(mode.dmDisplayFrequency, 0u);
}

TEST_F(PlatformX11, TitlesAndClose) {
  HWND hwnd = MakeTopLevel(10, 10, 100, 80, "first title");
  ASSERT_NE(hwnd, 0u);
  Window xid = X11WindowOf(hwnd);
  ASSERT_NE(xid, 0u);
  auto name = [xid] {
    char* text = nullptr;
    std::string out;
    if (XFetchName(gTest, xid, &text) && text) out = text;
    if (text) XFree(text);
    return out;
  };
  // The backend's requests travel on its own connections: the test asks
  // until the server has them.
  EXPECT_TRUE(PumpUntil([&] { return name() == "first title"; })) << name();
  ASSERT_TRUE(SetWindowText(hwnd, "Scene viewer"));
  EXPECT_TRUE(PumpUntil([&] { return name() == "Scene viewer"; })) << name();

  // The window manager's close button: WM_CLOSE, whose default handling
  // destroys the window and its X window.
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = xid;
  e.xclient.message_type = XInternAtom(gTest, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(gTest, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(gTest, xid, False, NoEventMask, &e);
  XSync(gTest, False);
  EXPECT_TRUE(PumpUntil([hwnd] { return !IsWindow(hwnd); }));
  EXPECT_EQ(TakeLog(), std::vector<std::string>{"CLOSE"});
  XWindowAttributes a{};
  EXPECT_TRUE(PumpUntil([&] { return !XGetWindowAttributes(gTest, xid, &a); }));
}

namespace {

// One step of X input and the messages it gives.
struct InputStep {
  const char* what;
  std::function<void()> act;
  std::vector<std::string> expected;
};

void RunSteps(const std::vector<InputStep>& steps) {
  for (const InputStep& step : steps) {
    SCOPED_TRACE(step.what);
    TakeLog();
    step.act();
    XSync(gTest, False);
    WaitLog(step.expected.size());
    // Anything more would arrive meanwhile.
    PumpUntil(nullptr, 50);
    EXPECT_EQ(TakeLog(), step.expected);
  }
}

void Button(unsigned button, bool down) { XTestFakeButtonEvent(gTest, button, down ? True : False, CurrentTime); }

void Key(KeySym keysym, bool down) {
  KeyCode code = XKeysymToKeycode(gTest, keysym);
  ASSERT_NE(code, 0) << "no key for keysym " << keysym;
  XTestFakeKeyEvent(gTest, code, down ? True : False, CurrentTime);
}

}  // namespace

TEST_F(PlatformX11, ButtonsAndWheelArriveAsWindowMessages) {
  HWND hwnd = MakeTopLevel(40, 50, 200, 100);
  ASSERT_NE(hwnd, 0u);
  ASSERT_TRUE(WaitViewable(X11WindowOf(hwnd)));
  SetFocus(hwnd);
  PumpUntil(nullptr, 50);
  std::vector<InputStep> steps = {
      {"move", [] { XTestFakeMotionEvent(gTest, -1, 60, 80, CurrentTime); }, {"SETCURSOR", "MOUSEMOVE 20,30"}},
      {"left down", [] { Button(1, true); }, {"MOUSEACTIVATE", "SETCURSOR", "LBUTTONDOWN 20,30"}},
      {"left up", [] { Button(1, false); }, {"SETCURSOR", "LBUTTONUP 20,30"}},
      {"move again", [] { XTestFakeMotionEvent(gTest, -1, 45, 52, CurrentTime); }, {"SETCURSOR", "MOUSEMOVE 5,2"}},
      {"right down", [] { Button(3, true); }, {"MOUSEACTIVATE", "SETCURSOR", "RBUTTONDOWN 5,2"}},
      {"right up", [] { Button(3, false); }, {"SETCURSOR", "RBUTTONUP 5,2"}},
      {"middle down", [] { Button(2, true); }, {"MOUSEACTIVATE", "SETCURSOR", "MBUTTONDOWN 5,2"}},
      {"middle up", [] { Button(2, false); }, {"SETCURSOR", "MBUTTONUP 5,2"}},
      // The wheel goes to the focus window, in screen coordinates.
      {"wheel away", [] { Button(4, true), Button(4, false); }, {"MOUSEWHEEL 120 45,52"}},
      {"wheel towards", [] { Button(5, true), Button(5, false); }, {"MOUSEWHEEL -120 45,52"}},
  };
  RunSteps(steps);
  EXPECT_TRUE(DestroyWindow(hwnd));
}

TEST_F(PlatformX11, KeysArriveAsVirtualKeys) {
  HWND hwnd = MakeTopLevel(40, 50, 200, 100);
  ASSERT_NE(hwnd, 0u);
  ASSERT_TRUE(WaitViewable(X11WindowOf(hwnd)));
  SetFocus(hwnd);
  // Keys go to the window under the pointer (the server's focus follows it).
  XTestFakeMotionEvent(gTest, -1, 100, 100, CurrentTime);
  XSync(gTest, False);
  PumpUntil(nullptr, 100);
  auto press = [](KeySym k) { return [k] { Key(k, true), Key(k, false); }; };
  std::vector<InputStep> steps = {
      {"a", press(XK_a), {"KEYDOWN 65", "KEYUP 65"}},
      {"7", press(XK_7), {"KEYDOWN 55", "KEYUP 55"}},
      {"Return", press(XK_Return), {"KEYDOWN 13", "KEYUP 13"}},
      {"keypad Enter", press(XK_KP_Enter), {"KEYDOWN 13", "KEYUP 13"}},
      {"Escape", press(XK_Escape), {"KEYDOWN 27", "KEYUP 27"}},
      {"F1", press(XK_F1), {"KEYDOWN 112", "KEYUP 112"}},
      {"Left", press(XK_Left), {"KEYDOWN 37", "KEYUP 37"}},
      {"Delete", press(XK_Delete), {"KEYDOWN 46", "KEYUP 46"}},
      // NumLock off: the keypad's navigation keys.
      {"keypad Home", press(XK_KP_Home), {"KEYDOWN 36", "KEYUP 36"}},
      {"keypad Left", press(XK_KP_Left), {"KEYDOWN 37", "KEYUP 37"}},
      {"keypad Delete", press(XK_KP_Delete), {"KEYDOWN 46", "KEYUP 46"}},
      // NumLock on: the same key is a digit.
      {"NumLock on, keypad 7",
       [] { Key(XK_Num_Lock, true), Key(XK_Num_Lock, false), Key(XK_KP_Home, true), Key(XK_KP_Home, false); },
       {"KEYDOWN 144", "KEYUP 144", "KEYDOWN 103", "KEYUP 103"}},
      {"NumLock off", press(XK_Num_Lock), {"KEYDOWN 144", "KEYUP 144"}},
      {"left Shift", press(XK_Shift_L), {"KEYDOWN 16 L", "KEYUP 16"}},
      {"right Shift", press(XK_Shift_R), {"KEYDOWN 16 R", "KEYUP 16"}},
      {"left Ctrl", press(XK_Control_L), {"KEYDOWN 17 L", "KEYUP 17"}},
      {"right Ctrl", press(XK_Control_R), {"KEYDOWN 17 R", "KEYUP 17"}},
      // Alt and F10 are system keys, and so is a key pressed with Alt.
      {"F10", press(XK_F10), {"SYSKEYDOWN 121", "SYSKEYUP 121"}},
      {"Alt",
       [] { Key(XK_Alt_L, true), Key(XK_x, true), Key(XK_x, false), Key(XK_Alt_L, false); },
       {"SYSKEYDOWN 18 L", "SYSKEYDOWN 88", "SYSKEYUP 88", "SYSKEYUP 18"}},
  };
  RunSteps(steps);
  EXPECT_TRUE(DestroyWindow(hwnd));
}

TEST_F(PlatformX11, HeldKeyRepeatsWithoutReleases) {
  HWND hwnd = MakeTopLevel(40, 50, 200, 100);
  ASSERT_NE(hwnd, 0u);
  ASSERT_TRUE(WaitViewable(X11WindowOf(hwnd)));
  SetFocus(hwnd);
  XTestFakeMotionEvent(gTest, -1, 100, 100, CurrentTime);
  ASSERT_TRUE(XkbSetAutoRepeatRate(gTest, XkbUseCoreKbd, 100, 40));
  XSync(gTest, False);
  PumpUntil(nullptr, 100);
  TakeLog();
  Key(XK_b, true);
  XSync(gTest, False);
  // The server repeats the held key: presses without releases between.
  EXPECT_TRUE(WaitLog(4));
  Key(XK_b, false);
  XSync(gTest, False);
  EXPECT_TRUE(PumpUntil([] {
    std::lock_guard<std::mutex> lock(gLogMutex);
    return !gLog.empty() && gLog.back() == "KEYUP 66";
  }));
  std::vector<std::string> log = TakeLog();
  ASSERT_GE(log.size(), 5u);
  EXPECT_EQ(log.front(), "KEYDOWN 66");
  for (size_t i = 1; i + 1 < log.size(); ++i) EXPECT_EQ(log[i], "KEYDOWN 66 repeat") << i;
  EXPECT_TRUE(DestroyWindow(hwnd));
}

TEST_F(PlatformX11, HeldKeysAreReleasedWhenTheKeyboardGoesElsewhere) {
  HWND hwnd = MakeTopLevel(40, 50, 200, 100);
  ASSERT_NE(hwnd, 0u);
  Window xid = X11WindowOf(hwnd);
  ASSERT_TRUE(WaitViewable(xid));
  SetFocus(hwnd);
  Window other = XCreateSimpleWindow(gTest, DefaultRootWindow(gTest), 500, 400, 50, 50, 0, 0, 0);
  XMapWindow(gTest, other);
  XSetInputFocus(gTest, xid, RevertToParent, CurrentTime);
  XSync(gTest, False);
  PumpUntil(nullptr, 100);
  std::vector<InputStep> steps = {
      {"Alt and Left held", [] { Key(XK_Alt_L, true), Key(XK_Left, true); }, {"SYSKEYDOWN 18 L", "SYSKEYDOWN 37"}},
      // Switching to another window (as Alt+Tab does): the releases go
      // there, the window gets them at once.
      {"focus elsewhere", [other] { XSetInputFocus(gTest, other, RevertToParent, CurrentTime); },
       {"SYSKEYUP 37", "SYSKEYUP 18"}},
      {"keys released there", [] { Key(XK_Left, false), Key(XK_Alt_L, false); }, {}},
  };
  RunSteps(steps);
  EXPECT_GE(GetAsyncKeyState(VK_MENU), 0);
  EXPECT_GE(GetAsyncKeyState(0x25), 0);  // VK_LEFT
  // Back here, keys are plain keys again.
  XSetInputFocus(gTest, xid, RevertToParent, CurrentTime);
  RunSteps({{"a", [] { Key(XK_a, true), Key(XK_a, false); }, {"KEYDOWN 65", "KEYUP 65"}}});
  XDestroyWindow(gTest, other);
  EXPECT_TRUE(DestroyWindow(hwnd));
}

TEST(PlatformX11NoServer, KeysymTable) {
  struct Row {
    unsigned long keysym;
    int vk;
  } rows[] = {
      {XK_a, 'A'},           {XK_Z, 'Z'},           {XK_0, '0'},          {XK_F24, 0x87},
      {XK_KP_Enter, VK_RETURN}, {XK_KP_0, 0x60},     {XK_KP_Insert, VK_INSERT}, {XK_KP_Prior, VK_PRIOR},
      {XK_KP_Begin, 0x0C},   {XK_KP_Divide, VK_DIVIDE}, {XK_Shift_L, VK_LSHIFT}, {XK_Shift_R, VK_RSHIFT},
      {XK_Control_L, VK_LCONTROL}, {XK_Control_R, VK_RCONTROL}, {XK_Alt_L, VK_LMENU}, {XK_Alt_R, VK_RMENU},
      {XK_ISO_Level3_Shift, VK_RMENU}, {XK_Caps_Lock, VK_CAPITAL}, {XK_space, VK_SPACE}, {XK_BackSpace, VK_BACK},
      {XK_ISO_Left_Tab, VK_TAB}, {XK_semicolon, 0xBA}, {XK_apostrophe, 0xDE}, {XK_eacute, 0},
      {0, 0},
  };
  for (const Row& row : rows) EXPECT_EQ(VirtualKeyFromKeysym(row.keysym), row.vk) << "keysym " << row.keysym;
}

namespace {

// A cursor image with each kind of pixel in its own band: transparent
// rows 0-7, black rows 8-15, white rows 16-23, inverting rows 24-31.
CursorImage BandedCursor(int hotX, int hotY) {
  CursorImage image;
  for (int y = 0; y < CursorImage::kSize; ++y) {
    image.andMask[y] = (y < 8 || y >= 24) ? 0xFFFFFFFFu : 0;
    image.xorMask[y] = (y >= 16) ? 0xFFFFFFFFu : 0;
  }
  image.hotX = hotX;
  image.hotY = hotY;
  return image;
}

// The cursor the server shows, as ARGB rows.
struct ShownCursor {
  int width = 0, height = 0, hotX = 0, hotY = 0;
  std::vector<uint32_t> pixels;
};

ShownCursor CurrentCursor() {
  ShownCursor out;
  XSync(gTest, False);
  if (XFixesCursorImage* c = XFixesGetCursorImage(gTest)) {
    out.width = c->width;
    out.height = c->height;
    out.hotX = c->xhot;
    out.hotY = c->yhot;
    for (int i = 0; i < c->width * c->height; ++i) out.pixels.push_back(static_cast<uint32_t>(c->pixels[i]));
    XFree(c);
  }
  return out;
}

bool AllTransparent(const ShownCursor& c) {
  for (uint32_t p : c.pixels)
    if (p >> 24) return false;
  return true;
}

}  // namespace

TEST_F(PlatformX11, CursorOverTheWindowFollowsSetCursor) {
  int eventBase = 0, errorBase = 0;
  if (!XFixesQueryExtension(gTest, &eventBase, &errorBase)) GTEST_SKIP() << "the server cannot show its cursor";
  ASSERT_TRUE(RegisterCursorImage(Instance(), 205, BandedCursor(12, 6)));
  ASSERT_TRUE(RegisterCursorImage(Instance(), 208, BandedCursor(7, 11)));
  HWND hwnd = MakeTopLevel(100, 100, 120, 90);
  ASSERT_NE(hwnd, 0u);
  ASSERT_TRUE(WaitViewable(X11WindowOf(hwnd)));
  XTestFakeMotionEvent(gTest, -1, 150, 140, CurrentTime);
  XSync(gTest, False);

  struct Case {
    HCURSOR cursor;
    int hotX, hotY;
  } cases[] = {{LoadCursor(Instance(), 205), 12, 6}, {LoadCursor(Instance(), 208), 7, 11}};
  for (const Case& c : cases) {
    SetCursor(c.cursor);
    ShownCursor shown;
    EXPECT_TRUE(PumpUntil([&] {
      shown = CurrentCursor();
      return shown.hotX == c.hotX && shown.hotY == c.hotY;
    }));
    ASSERT_EQ(shown.width, 32);
    ASSERT_EQ(shown.height, 32);
    for (int y = 0; y < 32; y += 3)
      for (int x = 0; x < 32; x += 5) {
        uint32_t expected = y < 8 ? 0u : (y < 16 ? 0xFF000000u : (y < 24 ? 0xFFFFFFFFu : 0xFF000000u));
        EXPECT_EQ(shown.pixels[static_cast<size_t>(y) * 32 + x], expected) << x << "," << y;
      }
  }
  // No cursor: nothing shows; the arrow (and a cursor without an image)
  // shows the server's arrow.
  SetCursor(0);
  EXPECT_TRUE(PumpUntil([] { return AllTransparent(CurrentCursor()); }));
  SetCursor(LoadCursor(nullptr, IDC_ARROW));
  EXPECT_TRUE(PumpUntil([] {
    ShownCursor c = CurrentCursor();
    return !AllTransparent(c) && !(c.hotX == 7 && c.hotY == 11);
  }));
  EXPECT_TRUE(DestroyWindow(hwnd));
}

namespace {

// The engine side: a child window of the host window on a thread of its
// own, with its own message loop, that draws a frame whenever it is sized.
class EngineThread {
public:
  explicit EngineThread(HWND host) {
    std::promise<HWND> made;
    auto future = made.get_future();
    mThread = std::thread([host, &made] {
      RECT r;
      GetClientRect(host, &r);
      HWND child = CreateWindowEx(0, TestClass(), nullptr, WS_CHILD | WS_VISIBLE, 0, 0, r.right, r.bottom, host, 2,
                                  Instance(), nullptr);
      made.set_value(child);
      MSG msg;
      while (GetMessage(&msg, 0, 0, 0) > 0) DispatchMessage(&msg);
    });
    mChild = future.get();
  }
  ~EngineThread() {
    PostMessage(mChild, WM_CLOSE, 0, 0);
    mThread.join();
  }
  HWND Child() const { return mChild; }

private:
  std::thread mThread;
  HWND mChild = 0;
};

}  // namespace

TEST_F(PlatformX11, ResizedTopLevelResizesTheEngineWindowAndItsFrame) {
  HWND host = MakeTopLevel(10, 10, 200, 150);
  ASSERT_NE(host, 0u);
  {
    EngineThread engine(host);
    HWND child = engine.Child();
    ASSERT_NE(child, 0u);
    SetWindowLongPtr(host, GWLP_USERDATA, static_cast<intptr_t>(child));
    Window hostX = X11WindowOf(host), childX = X11WindowOf(child);
    ASSERT_NE(childX, 0u);
    ASSERT_TRUE(WaitViewable(childX));
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    ASSERT_TRUE(XQueryTree(gTest, childX, &root, &parent, &children, &count));
    if (children) XFree(children);
    EXPECT_EQ(parent, hostX);

    // Resized from outside (a user dragging the frame).
    XResizeWindow(gTest, hostX, 320, 240);
    XSync(gTest, False);
    EXPECT_TRUE(PumpUntil([child] {
      RECT r;
      return GetClientRect(child, &r) && r.right == 320 && r.bottom == 240;
    }));
    RECT hostRect;
    ASSERT_TRUE(GetClientRect(host, &hostRect));
    EXPECT_EQ(hostRect.right, 320);
    EXPECT_EQ(hostRect.bottom, 240);
    XWindowAttributes a{};
    EXPECT_TRUE(PumpUntil([&] {
      return XGetWindowAttributes(gTest, childX, &a) && a.width == 320 && a.height == 240;
    }));
    // The frame the engine drew at its new size shows to its corner.
    EXPECT_TRUE(WaitPixels(childX, 320, 240, [](XImage* i) {
      return (XGetPixel(i, 319, 239) & 0xFFFFFF) == 0x204060u + (319 % 64) * 0x010000u &&
             (XGetPixel(i, 0, 0) & 0xFFFFFF) == 0x204060u;
    }));

    // Input over the engine window arrives on the engine thread's own
    // connection and reaches its window there.
    std::vector<InputStep> steps = {
        {"move", [] { XTestFakeMotionEvent(gTest, -1, 110, 130, CurrentTime); }, {"SETCURSOR", "MOUSEMOVE 100,120"}},
        {"left down", [] { Button(1, true); }, {"MOUSEACTIVATE", "SETCURSOR", "LBUTTONDOWN 100,120"}},
        {"left up", [] { Button(1, false); }, {"SETCURSOR", "LBUTTONUP 100,120"}},
    };
    RunSteps(steps);
  }
  EXPECT_TRUE(DestroyWindow(host));
}

TEST_F(PlatformX11, WindowInsideAForeignWindow) {
  Window foreign = XCreateSimpleWindow(gTest, DefaultRootWindow(gTest), 300, 200, 250, 180, 0, 0, 0);
  XMapWindow(gTest, foreign);
  XSync(gTest, False);
  HWND hwnd = MakeTopLevel(0, 0, 50, 50);
  ASSERT_NE(hwnd, 0u);
  EXPECT_FALSE(EmbedInForeignX11Window(hwnd, 0));
  EXPECT_FALSE(EmbedInForeignX11Window(hwnd, 0x7FFFFFFF));  // no such window
  ASSERT_TRUE(EmbedInForeignX11Window(hwnd, foreign));
  EXPECT_FALSE(EmbedInForeignX11Window(hwnd, foreign));  // once only
  RECT r;
  ASSERT_TRUE(GetClientRect(hwnd, &r));
  EXPECT_EQ(r.right, 250);
  EXPECT_EQ(r.bottom, 180);
  Window xid = X11WindowOf(hwnd);
  ASSERT_TRUE(WaitViewable(xid));

  // It follows the foreign window's size.
  XResizeWindow(gTest, foreign, 300, 120);
  XSync(gTest, False);
  EXPECT_TRUE(PumpUntil([hwnd] {
    RECT c;
    return GetClientRect(hwnd, &c) && c.right == 300 && c.bottom == 120;
  }));
  XWindowAttributes a{};
  EXPECT_TRUE(PumpUntil([&] {
    return XGetWindowAttributes(gTest, xid, &a) && a.width == 300 && a.height == 120 && a.x == 0 && a.y == 0;
  }));
  Fill(hwnd, 9);
  ASSERT_TRUE(PresentClientImage(hwnd, nullptr));
  EXPECT_TRUE(WaitPixels(xid, 300, 120, [](XImage* i) { return Matches(i, 300, 120, 9); }));

  // The foreign window goes, and the X window with it: presenting is
  // harmless afterwards.
  XDestroyWindow(gTest, foreign);
  XSync(gTest, False);
  EXPECT_TRUE(PumpUntil([hwnd] { return X11WindowOf(hwnd) == 0; }));
  EXPECT_TRUE(PresentClientImage(hwnd, nullptr));
  EXPECT_TRUE(DestroyWindow(hwnd));
}

TEST(PlatformX11NoServer, InstallWithoutADisplayKeepsTheOffscreenBackend) {
  X11Options options;
  options.displayName = ":70000";  // no server has that number
  const char* error = nullptr;
  EXPECT_FALSE(InstallX11Backend(options, &error));
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error, "cannot open the X display");
  EXPECT_FALSE(X11BackendInstalled());
  EXPECT_STREQ(CurrentWindowBackend().Name(), "offscreen");
  EXPECT_EQ(X11WindowOf(0), 0u);
}

namespace {

int FirstHandler(Display*, XErrorEvent*) { return 0; }
int LaterHandler(Display*, XErrorEvent*) { return 0; }

// A library with its own copy of the layer installs and removes its backend
// while the program's handler is in place: removal gives that handler back,
// and leaves one set after the backend's alone.
TEST(PlatformX11Handler, RemovalPutsBackOnlyItsOwnErrorHandler) {
  X11Test::XvfbServer server;
  std::string why;
  if (!server.Start(kScreenWidth, kScreenHeight, &why)) GTEST_SKIP() << "no X server for the X11 tests: " << why;
  struct Case {
    XErrorHandler setMeanwhile;  // null: none
    XErrorHandler expected;
  };
  for (const Case& c : {Case{nullptr, &FirstHandler}, Case{&LaterHandler, &LaterHandler}}) {
    XSetErrorHandler(&FirstHandler);
    X11Options options;
    options.displayName = server.Display().c_str();
    ASSERT_TRUE(InstallX11Backend(options));
    if (c.setMeanwhile) XSetErrorHandler(c.setMeanwhile);
    ASSERT_TRUE(RemoveX11Backend());
    EXPECT_EQ(XSetErrorHandler(nullptr), c.expected);
  }
}

}  // namespace
