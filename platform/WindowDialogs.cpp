// The window table: modal dialogs.
#include "platform/Window.h"

#include "platform/Thread.h"
#include "platform/WindowState.h"

namespace Platform {

namespace detail {

// The dialog procedure for the next dialog window the calling thread makes.
thread_local WNDPROC tPendingDialogProc = nullptr;

// Copies the procedure out under the lock and calls it after, because it may call window functions
// that take the same mutex. A nonzero result ends the handling, and WM_INITDIALOG returns its
// result even when that is 0.
LRESULT DefDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  State& s = S();
  WNDPROC proc = nullptr;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (WindowData* w = FindLocked(s, hwnd); w && w->dialog) proc = w->dialog->proc;
  }
  LRESULT result = proc ? proc(hwnd, message, wParam, lParam) : 0;
  if (message == WM_INITDIALOG || result != 0) return result;
  if (message == WM_CLOSE) {
    EndDialog(hwnd, IDCANCEL);
    return 0;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace detail

using namespace detail;

// ---- Dialogs ----

bool RegisterDialogTemplate(HINSTANCE instance, int templateId, const DialogTemplate& dialog) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  DialogEntry entry;
  entry.instance = instance;
  entry.id = templateId;
  entry.layout = dialog;
  entry.title = dialog.title ? dialog.title : "";
  for (auto& e : s.dialogs) {
    if (e.instance == instance && e.id == templateId) {
      e = entry;
      return true;
    }
  }
  s.dialogs.push_back(entry);
  return true;
}

// Runs a nested message loop on the calling thread until EndDialog marks the dialog, and returns
// that result; -1 means no such template or no window.
intptr_t DialogBoxParam(HINSTANCE instance, int templateId, HWND owner, WNDPROC dialogProcedure, LPARAM param) {
  State& s = S();
  DialogEntry entry;
  bool found = false;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    for (auto& e : s.dialogs) {
      if (e.instance == instance && e.id == templateId) {
        entry = e;
        found = true;
        break;
      }
    }
  }
  if (!found) return -1;
  tPendingDialogProc = dialogProcedure;
  // WS_VISIBLE is held back so that WM_INITDIALOG can fill the dialog before it is shown.
  HWND dialog = CreateWindowEx(entry.layout.exStyle, "#32770", entry.title.c_str(),
                               entry.layout.style & ~(WS_VISIBLE | WS_CHILD), CW_USEDEFAULT, CW_USEDEFAULT,
                               entry.layout.width, entry.layout.height, 0, 0, instance, nullptr);
  tPendingDialogProc = nullptr;
  if (!dialog) return -1;
  SendMessage(dialog, WM_INITDIALOG, 0, param);
  // The WM_INITDIALOG handler may already have destroyed the window.
  if ((entry.layout.style & WS_VISIBLE) && IsWindow(dialog)) ShowWindow(dialog, SW_SHOW);
  auto ended = [&s, dialog](intptr_t* result) {
    std::lock_guard<std::mutex> lock(s.mutex);
    WindowData* w = FindLocked(s, dialog);
    // A dialog destroyed without EndDialog also ends the loop; the result then stays 0.
    if (!w || !w->dialog) return true;
    *result = w->dialog->result;
    return w->dialog->ended;
  };
  intptr_t result = 0;
  while (!ended(&result)) {
    MSG msg;
    int got = GetMessage(&msg, 0, 0, 0);
    if (got == 0) {
      // This loop has swallowed the quit message, so it is posted again for the outer loop.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (got < 0) break;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  if (IsWindow(dialog)) DestroyWindow(dialog);
  return result;
}

// Only marks the dialog as ended; DialogBoxParam destroys the window once its loop sees the mark.
// Called during WM_INITDIALOG, it keeps the loop from starting at all.
bool EndDialog(HWND dialog, intptr_t result) {
  State& s = S();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    WindowData* w = FindLocked(s, dialog);
    if (!w || !w->dialog) return false;
    w->dialog->ended = true;
    w->dialog->result = result;
  }
  // Wakes the dialog's loop when it waits.
  PostMessage(dialog, WM_NULL, 0, 0);
  return true;
}

}  // namespace Platform
