// The window table: sending, posting and translating messages.
#include "platform/Window.h"

#include <algorithm>
#include <utility>

#include "platform/Thread.h"
#include "platform/WindowState.h"

namespace Platform {

using namespace detail;

// ---- Messages ----

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  State& s = S();
  uint32_t me = GetCurrentThreadId();
  WNDPROC proc = nullptr;
  // The shared pointer keeps the owner's queue alive once the lock is dropped, even if the window
  // goes away before the call is handed over.
  std::shared_ptr<ThreadQueue> queue;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    WindowData* w = FindLocked(s, hwnd);
    if (!w) return 0;
    if (w->thread == me) {
      proc = w->proc;
    } else {
      queue = w->queue;
    }
  }
  // The lock is released by now, because the procedure may call back into this layer and the
  // table's mutex is not recursive. For a window of another thread proc stays null and the call
  // goes through the owner's queue.
  if (proc) return proc(hwnd, message, wParam, lParam);
  intptr_t result = 0;
  // On the owner the handle is looked up again: the window may have gone
  // while the call waited.
  queue->SendCall(
      [hwnd, message, wParam, lParam]() -> intptr_t {
        State& s = S();
        WNDPROC ownerProc = nullptr;
        {
          std::lock_guard<std::mutex> lock(s.mutex);
          WindowData* w = FindLocked(s, hwnd);
          if (!w) return 0;
          ownerProc = w->proc;
        }
        return ownerProc(hwnd, message, wParam, lParam);
      },
      &result);
  return result;
}

bool PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (hwnd == 0) return PostThreadMessage(GetCurrentThreadId(), message, wParam, lParam);
  State& s = S();
  std::shared_ptr<ThreadQueue> queue;
  MSG msg;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    WindowData* w = FindLocked(s, hwnd);
    // A window being destroyed is still found by its handle but takes no new posts. SendMessage
    // has no such check and still reaches it.
    if (!w || w->destroying) return false;
    queue = w->queue;
    msg.pt = s.cursorPos;
  }
  msg.hwnd = hwnd;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  return queue->Post(msg);
}

LRESULT DispatchMessage(const MSG* message) {
  if (!message || message->hwnd == 0) return 0;
  State& s = S();
  uint32_t me = GetCurrentThreadId();
  WNDPROC proc = nullptr;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    WindowData* w = FindLocked(s, message->hwnd);
    if (!w || w->thread != me) return 0;
    proc = w->proc;
  }
  return proc(message->hwnd, message->message, message->wParam, message->lParam);
}

bool TranslateMessage(const MSG* message) {
  if (!message || (message->message != WM_KEYDOWN && message->message != WM_SYSKEYDOWN)) return false;
  int vk = static_cast<int>(message->wParam & 0xFF);
  bool shift = GetKeyState(VK_SHIFT) < 0;
  bool caps = (GetKeyState(VK_CAPITAL) & 1) != 0;
  bool control = GetKeyState(VK_CONTROL) < 0;
  int ch = 0;
  if (vk >= 'A' && vk <= 'Z') {
    // Ctrl wins and maps the letters to 1-26, so Ctrl+C gives 3. Otherwise Shift and Caps Lock
    // cancel each other: 'A' with one of them stays 65, with both or neither it becomes 97.
    ch = control ? vk - 'A' + 1 : ((shift != caps) ? vk : vk - 'A' + 'a');
  } else if (vk >= '0' && vk <= '9' && !shift) {
    ch = vk;
  } else if (vk == VK_SPACE || vk == VK_RETURN || vk == VK_TAB || vk == VK_BACK || vk == VK_ESCAPE) {
    ch = vk;
  }
  if (ch != 0) {
    // Copying the key message keeps its window, lParam and point, so the character carries the
    // same repeat count and scan code.
    MSG character = *message;
    character.message = message->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
    character.wParam = static_cast<WPARAM>(ch);
    CurrentThreadQueue().Post(character, true);
  }
  // True says that the message was a key press, even when no character was posted, as for Shift+1.
  return true;
}

}  // namespace Platform
