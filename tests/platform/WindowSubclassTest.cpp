// Subclassing a window's procedure and walking its descendants.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/MessageQueue.h"
#include "platform/Window.h"

using namespace Platform;

namespace {

// The answer tells which procedure ran: 100 + wParam from ClassProc, 7 from SubclassProc, 0 from
// DefWindowProc.
constexpr UINT kProbe = WM_APP + 7;

LRESULT ClassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kProbe) return 100 + static_cast<LRESULT>(wParam);
  return DefWindowProc(hwnd, message, wParam, lParam);
}

// Kept in a global because a window procedure has no parameter for it. It must be set before a
// message relies on being passed on to ClassProc.
WNDPROC gOld = nullptr;
LRESULT SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kProbe && wParam == 1) return 7;
  return CallWindowProc(gOld, hwnd, message, wParam, lParam);
}

HWND MakeWindow(HWND parent, int width = 50, int height = 40) {
  // The static initializer registers the class once, on the first call; later windows reuse the
  // result, as a second registration of the same name would be refused.
  static const bool registered = [] {
    WNDCLASSEX windowClass;
    windowClass.lpfnWndProc = &ClassProc;
    windowClass.lpszClassName = "SubclassTestWindow";
    return RegisterClassEx(&windowClass) != 0;
  }();
  if (!registered) return 0;
  return CreateWindowEx(0, "SubclassTestWindow", "", (parent ? WS_CHILD : WS_POPUP) | WS_VISIBLE, 0, 0, width,
                        height, parent, 0, nullptr, nullptr);
}

TEST(PlatformWindowSubclass, ProcedureIsReplacedAndPutBack) {
  HWND window = MakeWindow(0);
  ASSERT_NE(window, 0u);
  // A null procedure is refused with 0 and changes nothing, as the next call still returns
  // ClassProc.
  EXPECT_EQ(SetWindowLongPtr(window, GWLP_WNDPROC, 0), 0);
  gOld = reinterpret_cast<WNDPROC>(SetWindowLongPtr(window, GWLP_WNDPROC, reinterpret_cast<intptr_t>(&SubclassProc)));
  EXPECT_EQ(gOld, &ClassProc);
  EXPECT_EQ(GetWindowLongPtr(window, GWLP_WNDPROC), reinterpret_cast<intptr_t>(&SubclassProc));
  EXPECT_EQ(SendMessage(window, kProbe, 1, 0), 7);
  EXPECT_EQ(SendMessage(window, kProbe, 2, 0), 102);  // passed on to the class procedure
  PostMessage(window, kProbe, 1, 0);
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, window, 0, 0, PM_REMOVE));
  // The procedure is looked up at dispatch, so posted messages reach the subclass as well.
  EXPECT_EQ(DispatchMessage(&msg), 7);
  SetWindowLongPtr(window, GWLP_WNDPROC, reinterpret_cast<intptr_t>(gOld));
  EXPECT_EQ(SendMessage(window, kProbe, 1, 0), 101);
  EXPECT_EQ(CallWindowProc(nullptr, window, kProbe, 1, 0), 0);  // DefWindowProc
  DestroyWindow(window);
  EXPECT_EQ(SetWindowLongPtr(window, GWLP_WNDPROC, reinterpret_cast<intptr_t>(&SubclassProc)), 0);
}

// The limit ends the walk should it ever loop; the tree here has just three descendants.
bool Collect(HWND hwnd, LPARAM lParam) {
  auto* seen = reinterpret_cast<std::vector<HWND>*>(lParam);
  seen->push_back(hwnd);
  return seen->size() < 100;
}

bool StopAtFirst(HWND hwnd, LPARAM lParam) {
  reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(hwnd);
  return false;
}

// Alters the tree during the walk. Destroying a also removes a1, so the enumeration has to cope
// with a window that is gone before its turn.
bool ResizeAndDestroy(HWND hwnd, LPARAM) {
  MoveWindow(hwnd, 0, 0, 5, 5, false);
  DestroyWindow(hwnd);
  return true;
}

TEST(PlatformWindowSubclass, ChildrenAreWalkedBeforeTheirChildren) {
  HWND top = MakeWindow(0);
  HWND a = MakeWindow(top);
  HWND b = MakeWindow(top);
  HWND a1 = MakeWindow(a);
  ASSERT_TRUE(top && a && b && a1);
  std::vector<HWND> seen;
  EXPECT_TRUE(EnumChildWindows(top, &Collect, reinterpret_cast<LPARAM>(&seen)));
  ASSERT_EQ(seen.size(), 3u);
  // Both direct children come before the grandchild. Their order relative to each other is left
  // open, hence the searches below.
  EXPECT_EQ(seen.back(), a1);
  EXPECT_NE(std::find(seen.begin(), seen.end(), a), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), b), seen.end());
  seen.clear();
  EXPECT_FALSE(EnumChildWindows(top, &StopAtFirst, reinterpret_cast<LPARAM>(&seen)));
  EXPECT_EQ(seen.size(), 1u);
  seen.clear();
  // A window without children counts as a completed walk, unlike a stale handle or a null
  // callback.
  EXPECT_TRUE(EnumChildWindows(a1, &Collect, reinterpret_cast<LPARAM>(&seen)));
  EXPECT_TRUE(seen.empty());
  EXPECT_FALSE(EnumChildWindows(top, nullptr, 0));
  // The callback may change and destroy the windows it is given.
  EXPECT_TRUE(EnumChildWindows(top, &ResizeAndDestroy, 0));
  EXPECT_FALSE(IsWindow(a));
  EXPECT_FALSE(IsWindow(b));
  DestroyWindow(top);
  EXPECT_FALSE(EnumChildWindows(top, &Collect, reinterpret_cast<LPARAM>(&seen)));
}

}  // namespace
