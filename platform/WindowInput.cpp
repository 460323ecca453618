// User input: choosing the window, keeping the key state, queuing the
// message, and what its owner gets before it (hit test, cursor,
// activation).
#include "platform/WindowInput.h"

#include <cstdlib>

#include "platform/Thread.h"
#include "platform/WindowState.h"

namespace Platform {
namespace detail {

namespace {

// Turns injected input into window messages in two stages. The injection calls update the cursor
// position and the async key state under the mutex, choose a target window, build the message and
// post it to the queue once the lock is released. Later PrepareInput handles the message as it is
// taken: it brings the group's key state up to date and, for mouse messages outside a capture,
// does the hit test, activation and cursor steps. It can drop the message or turn it into a
// non-client one. The async state therefore runs ahead of the group state.
constexpr uint32_t kDoubleClickMs = 500;
constexpr int kDoubleClickSlop = 2;

// The window that holds the mouse capture: the keyboard group's first, then
// any group's.
HWND CaptureLocked(State& s) {
  if (s.foreground && FindLocked(s, s.foreground->capture)) return s.foreground->capture;
  for (auto& [thread, group] : s.groups)
    if (group->capture && FindLocked(s, group->capture)) return group->capture;
  return 0;
}

// The toggle bit flips only on a change from up to down, so auto-repeat leaves it alone. From 0x00
// a press gives 0x81, the release 0x01, the next press 0x80 and its release 0x00.
void SetKeyLocked(uint8_t* keys, int vk, bool down) {
  uint8_t& k = keys[vk & 0xFF];
  if (down && !(k & 0x80)) k ^= 0x01;
  k = static_cast<uint8_t>(down ? (k | 0x80) : (k & ~0x80));
}

// Applies a key change to a key-state array; the generic Shift, Ctrl and
// Alt codes are down while either side is.
void ApplyKey(uint8_t* keys, int vk, bool down) {
  SetKeyLocked(keys, vk, down);
  int generic = vk == VK_LSHIFT || vk == VK_RSHIFT     ? VK_SHIFT
                : vk == VK_LCONTROL || vk == VK_RCONTROL ? VK_CONTROL
                : vk == VK_LMENU || vk == VK_RMENU       ? VK_MENU
                                                         : 0;
  if (!generic) return;
  int left = generic == VK_SHIFT ? VK_LSHIFT : (generic == VK_CONTROL ? VK_LCONTROL : VK_LMENU);
  // Relies on each right-hand code directly following its left-hand one. Releasing left Shift
  // while right Shift is held keeps VK_SHIFT down.
  SetKeyLocked(keys, generic, (keys[left] & 0x80) || (keys[left + 1] & 0x80));
}

constexpr int kLeftShiftScan = 0x2A;
constexpr int kRightShiftScan = 0x36;

// The side a key message of a generic code came from: the scan code tells
// the shifts apart, the extended bit the others.
int SpecificKey(WPARAM wParam, LPARAM lParam) {
  int vk = static_cast<int>(wParam & 0xFF);
  bool extended = (lParam >> 24) & 1;
  if (vk == VK_SHIFT) return ((lParam >> 16) & 0xFF) == kRightShiftScan ? VK_RSHIFT : VK_LSHIFT;
  if (vk == VK_CONTROL) return extended ? VK_RCONTROL : VK_LCONTROL;
  if (vk == VK_MENU) return extended ? VK_RMENU : VK_LMENU;
  return vk;
}

// Reads the async state, so the flags describe the moment of injection, not the moment the message
// is taken.
WPARAM MouseFlagsLocked(State& s) {
  WPARAM flags = 0;
  if (s.asyncKeys[VK_LBUTTON] & 0x80) flags |= MK_LBUTTON;
  if (s.asyncKeys[VK_RBUTTON] & 0x80) flags |= MK_RBUTTON;
  if (s.asyncKeys[VK_MBUTTON] & 0x80) flags |= MK_MBUTTON;
  if (s.asyncKeys[VK_SHIFT] & 0x80) flags |= MK_SHIFT;
  if (s.asyncKeys[VK_CONTROL] & 0x80) flags |= MK_CONTROL;
  return flags;
}

// A mouse message for the capture window or the window under the point.
// False when no window takes it.
bool MouseMessageLocked(State& s, UINT message, POINT p, MSG* out, std::shared_ptr<ThreadQueue>* queue) {
  HWND target = CaptureLocked(s);
  if (!target) target = WindowFromPointLocked(s, p);
  WindowData* w = FindLocked(s, target);
  if (!w || w->destroying) return false;
  POINT origin = ClientOriginLocked(s, *w);
  out->hwnd = target;
  out->message = message;
  out->wParam = MouseFlagsLocked(s);
  // Client coordinates: a point at (110, 60) with the client origin at (100, 50) gives (10, 10).
  // Under capture the point may lie outside the window and the values may be negative.
  out->lParam = MAKELPARAM(p.x - origin.x, p.y - origin.y);
  out->pt = p;
  *queue = w->queue;
  return true;
}

bool IsExtendedKey(int vk) {
  return vk == VK_RCONTROL || vk == VK_RMENU || (vk >= VK_PRIOR && vk <= VK_DOWN) || vk == VK_INSERT ||
         vk == VK_DELETE || vk == VK_DIVIDE || vk == VK_NUMLOCK || (vk >= VK_LWIN && vk <= VK_APPS);
}

int GenericKey(int vk) {
  switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT:
      return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL:
      return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU:
      return VK_MENU;
    default:
      return vk;
  }
}

}  // namespace

// Returns false when the message must be dropped. Call it without the mutex held, since it locks
// and sends messages whose handlers may lock too.
bool PrepareInput(MSG* message) {
  UINT m = message->message;
  State& s = S();
  HWND hwnd = message->hwnd;
  bool keyMessage = m == WM_KEYDOWN || m == WM_KEYUP || m == WM_SYSKEYDOWN || m == WM_SYSKEYUP;
  // WM_MOUSEWHEEL lies above this range, so it passes through unchanged.
  bool mouseMessage = m >= WM_MOUSEMOVE && m <= WM_MBUTTONDBLCLK;
  if (!keyMessage && !mouseMessage) return true;
  {
    // The group's key state follows the messages as they are taken.
    std::lock_guard<std::mutex> lock(s.mutex);
    WindowData* w = FindLocked(s, hwnd);
    if (!w || w->destroying) return false;
    std::shared_ptr<InputGroup> group = GroupLocked(s, w->thread);
    if (keyMessage) {
      ApplyKey(group->keys, SpecificKey(message->wParam, message->lParam), m == WM_KEYDOWN || m == WM_SYSKEYDOWN);
      return true;
    }
    if (m != WM_MOUSEMOVE) {
      // Button messages come in threes: down, up, double-click. WM_RBUTTONUP is 4 past
      // WM_LBUTTONDOWN, so 4 / 3 = 1 picks the right button and 4 % 3 = 1 means up; a double-click
      // counts as down.
      int index = static_cast<int>(m - WM_LBUTTONDOWN) / 3;
      static constexpr int kButtons[] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
      ApplyKey(group->keys, kButtons[index], (m - WM_LBUTTONDOWN) % 3 != 1);
    }
    // The capture window gets the message as it is, without hit test, activation or cursor
    // request.
    if (group->capture == hwnd) return true;
  }
  LPARAM screen = MAKELPARAM(message->pt.x, message->pt.y);
  LRESULT hit = SendMessage(hwnd, WM_NCHITTEST, 0, screen);
  bool press = m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN || m == WM_LBUTTONDBLCLK ||
               m == WM_RBUTTONDBLCLK || m == WM_MBUTTONDBLCLK;
  bool eat = false;
  if (press) {
    HWND top = 0;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      top = TopLevelLocked(s, hwnd);
    }
    LRESULT answer = SendMessage(hwnd, WM_MOUSEACTIVATE, static_cast<WPARAM>(top), MAKELPARAM(static_cast<int>(hit), static_cast<int>(m)));
    // GetActiveWindow and Activate both use the calling thread's group, so this has to run on the
    // window's owner thread or one attached to it.
    if ((answer == MA_ACTIVATE || answer == MA_ACTIVATEANDEAT) && top && GetActiveWindow() != top)
      Activate(top, WA_CLICKACTIVE);
    eat = answer == MA_ACTIVATEANDEAT || answer == MA_NOACTIVATEANDEAT;
  }
  // Any of the handlers above may have destroyed the window.
  if (!IsWindow(hwnd)) return false;
  SendMessage(hwnd, WM_SETCURSOR, static_cast<WPARAM>(hwnd), MAKELPARAM(static_cast<int>(hit), static_cast<int>(m)));
  // An eaten press is dropped only now, so the cursor is still updated for it.
  if (eat) return false;
  // Outside the client area wParam carries the hit code and lParam the screen position, instead of
  // key flags and client coordinates.
  if (hit != HTCLIENT) {
    message->message = NonClientMouseMessage(m);
    message->wParam = static_cast<WPARAM>(hit);
    message->lParam = screen;
  }
  return true;
}

}  // namespace detail

using namespace detail;

void InjectMouseMove(int screenX, int screenY) {
  State& s = S();
  MSG msg;
  std::shared_ptr<ThreadQueue> queue;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.cursorPos = POINT{screenX, screenY};
    // The new cursor position is kept even when no window takes the move.
    if (!MouseMessageLocked(s, WM_MOUSEMOVE, s.cursorPos, &msg, &queue)) return;
  }
  queue->Post(msg);
}

void InjectMouseButton(MouseButton button, bool down, int screenX, int screenY) {
  static constexpr int kKeys[] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
  static constexpr UINT kDown[] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
  int index = static_cast<int>(button);
  if (index < 0 || index > 2) return;
  State& s = S();
  MSG msg;
  std::shared_ptr<ThreadQueue> queue;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.cursorPos = POINT{screenX, screenY};
    // Must come before the message is built, so that a press carries its own button flag and a
    // release does not.
    ApplyKey(s.asyncKeys, kKeys[index], down);
    UINT message = down ? kDown[index] : kDown[index] + 1;
    if (!MouseMessageLocked(s, message, s.cursorPos, &msg, &queue)) return;
    WindowData* w = FindLocked(s, msg.hwnd);
    if (down) {
      ClickRecord& last = s.lastClick;
      uint32_t now = TimeGetTime();
      // The unsigned subtraction survives a wrap of the clock: from 0xFFFFFF00 to 0x64 is 0x164,
      // or 356 ms, which still counts.
      bool doubleClick = (w->windowClass->style & CS_DBLCLKS) && last.hwnd == msg.hwnd && last.button == index &&
                         now - last.time <= kDoubleClickMs && std::abs(last.pt.x - screenX) <= kDoubleClickSlop &&
                         std::abs(last.pt.y - screenY) <= kDoubleClickSlop;
      if (doubleClick) {
        msg.message = kDown[index] + 2;
        // Forgetting the click makes a third quick press a plain press, not another double-click.
        last = ClickRecord{};
      } else {
        last = ClickRecord{msg.hwnd, index, now, s.cursorPos};
      }
    }
  }
  queue->Post(msg);
}

void InjectMouseWheel(int delta, int screenX, int screenY) {
  State& s = S();
  MSG msg;
  std::shared_ptr<ThreadQueue> queue;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.cursorPos = POINT{screenX, screenY};
    // The wheel goes to the foreground group's focus window, whatever lies under the pointer, and
    // is dropped when there is none.
    WindowData* w = s.foreground ? FindLocked(s, s.foreground->focus) : nullptr;
    if (!w || w->destroying) return;
    msg.hwnd = w->handle;
    msg.message = WM_MOUSEWHEEL;
    msg.wParam = MAKEWPARAM(static_cast<int>(MouseFlagsLocked(s)), delta);
    msg.lParam = MAKELPARAM(screenX, screenY);
    msg.pt = s.cursorPos;
    queue = w->queue;
  }
  queue->Post(msg);
}

void InjectKey(int virtualKey, bool down, int scanCode) {
  int vk = virtualKey & 0xFF;
  int generic = GenericKey(vk);
  State& s = S();
  MSG msg;
  std::shared_ptr<ThreadQueue> queue;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    InputGroup* group = s.foreground.get();
    // Read before ApplyKey overwrites it; it tells a repeat from a first press.
    bool wasDown = (s.asyncKeys[vk] & 0x80) != 0;
    ApplyKey(s.asyncKeys, vk, down);
    if (!group) return;
    // The message carries only VK_SHIFT, so SpecificKey needs the scan code to tell which side it
    // was.
    if (scanCode == 0 && (vk == VK_LSHIFT || vk == VK_RSHIFT)) scanCode = vk == VK_LSHIFT ? kLeftShiftScan : kRightShiftScan;
    bool alt = (s.asyncKeys[VK_MENU] & 0x80) != 0;
    bool control = (s.asyncKeys[VK_CONTROL] & 0x80) != 0;
    // When Alt itself is released the state already reads up, so the test on the generic code
    // keeps that release a system key. With Ctrl held as well, Alt combinations stay ordinary
    // keys.
    bool system = generic == VK_F10 || ((generic == VK_MENU || alt) && !control);
    WindowData* w = FindLocked(s, group->focus);
    if (!w || w->destroying) {
      // Without a focus window keys go to the active window as system keys.
      w = FindLocked(s, group->active);
      system = true;
      if (!w || w->destroying) return;
    }
    msg.hwnd = w->handle;
    msg.message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    msg.wParam = static_cast<WPARAM>(generic);
    uint32_t bits = 1u | (static_cast<uint32_t>(scanCode & 0xFF) << 16);
    if (IsExtendedKey(vk)) bits |= 1u << 24;
    if (alt && system) bits |= 1u << 29;
    // With scan code 0x1E a first press gives 0x001E0001, a repeat 0x401E0001 and the release
    // 0xC01E0001.
    if (!down || wasDown) bits |= 1u << 30;
    if (!down) bits |= 1u << 31;
    msg.lParam = static_cast<LPARAM>(bits);
    msg.pt = s.cursorPos;
    queue = w->queue;
  }
  queue->Post(msg);
}

bool InjectMouseMoveTo(HWND hwnd, int clientX, int clientY) {
  POINT p{clientX, clientY};
  if (!ClientToScreen(hwnd, &p)) return false;
  InjectMouseMove(p.x, p.y);
  return true;
}

bool InjectMouseButtonAt(HWND hwnd, MouseButton button, bool down, int clientX, int clientY) {
  POINT p{clientX, clientY};
  if (!ClientToScreen(hwnd, &p)) return false;
  InjectMouseButton(button, down, p.x, p.y);
  return true;
}

}  // namespace Platform
