// The X11 backend against a private Xvfb: what the X windows show, and
// how X input, resizing and closing reach the windows.
#include <gtest/gtest.h>
// Xlib's macros (None, Bool, Status) come after the test framework.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

#include <chrono>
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

std::string Point(LPARAM lParam) { return std::to_string(GET_X_LPARAM(lParam)) + "," + std::to_string(GET_Y_LPARAM(lParam)); }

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

void PumpFor(int ms) { PumpUntil(nullptr, ms); }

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
  EXPECT_TRUE(WaitPixels(xid, w, h, [&](XImage* i) { return Matches(i, w, h, 77, area) && Matches(i, w, h, 0, area, true); }));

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
  EXPECT_EQ(name(), "first title");
  ASSERT_TRUE(SetWindowText(hwnd, "Scene viewer"));
  XSync(gTest, False);
  EXPECT_EQ(name(), "Scene viewer");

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
