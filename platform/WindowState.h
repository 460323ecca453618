// Inside the window layer: the process-wide window table and the helpers
// that its source files share. Nothing outside platform/Window*.cpp
// includes this file.
//
// One mutex guards the whole table. It is never held while a window
// procedure, a backend call or a queue wait runs, so procedures may call
// every function of the layer again.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "platform/WindowBackend.h"

namespace Platform::detail {

struct ClassData {
  std::string name;
  HINSTANCE instance = nullptr;
  uint32_t style = 0;
  WNDPROC proc = nullptr;
  HCURSOR cursor = 0;
  ATOM atom = 0;
  int windows = 0;  // live windows of the class
};

/// A window's client image; its own mutex, so drawing does not hold up the
/// window table. The table's mutex is never held while this one is taken.
struct ImageData {
  static constexpr int kMaxSide = 16384;
  std::mutex mutex;
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  uint32_t presents = 0;
  /// Resizes keeping the overlapping pixels; a size beyond kMaxSide (or
  /// without memory) leaves the image empty. Caller holds mutex.
  void Resize(int newWidth, int newHeight);
};

/// Focus, activation, capture, cursor and key state shared by the threads
/// of one input group.
struct InputGroup {
  HWND focus = 0;
  HWND active = 0;
  HWND capture = 0;
  HCURSOR cursor = 0;
  uint8_t keys[256] = {};  // 0x80 down, 0x01 toggled
};

struct DialogState {
  WNDPROC proc = nullptr;
  intptr_t user = 0;
  intptr_t messageResult = 0;
  bool ended = false;
  intptr_t result = 0;
};

struct WindowData {
  HWND handle = 0;
  uint32_t thread = 0;
  std::shared_ptr<ThreadQueue> queue;
  std::shared_ptr<ClassData> windowClass;
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  uintptr_t id = 0;
  HWND parent = 0;
  std::vector<HWND> children;  // z-order, topmost first
  RECT rect;                   // outer: screen (top-level) or parent client coordinates (child)
  std::string title;
  intptr_t userData = 0;
  std::unique_ptr<DialogState> dialog;
  bool destroying = false;
  bool invalid = false;
  bool erase = false;
  RECT update;  // bounding rectangle of the invalid area, client coordinates
  std::shared_ptr<ImageData> image;
};

struct DialogEntry {
  HINSTANCE instance = nullptr;
  int id = 0;
  DialogTemplate layout;
  std::string title;
};

struct ClickRecord {
  HWND hwnd = 0;
  int button = -1;
  uint32_t time = 0;
  POINT pt;
};

struct State {
  std::mutex mutex;
  std::vector<std::unique_ptr<WindowData>> slots;  // by index; index 0 unused
  std::vector<uint16_t> generations;              // by index
  std::deque<uint16_t> freeSlots;
  std::vector<HWND> topLevels;  // z-order, topmost first
  std::vector<std::shared_ptr<ClassData>> classes;
  ATOM nextAtom = 0xC000;
  std::unordered_map<uint32_t, std::shared_ptr<InputGroup>> groups;  // by thread id
  std::shared_ptr<InputGroup> foreground;                           // takes keyboard input
  uint8_t asyncKeys[256] = {};
  POINT cursorPos;
  std::vector<std::pair<HINSTANCE, int>> cursors;  // handle = index + 1
  struct CursorImageEntry {
    HINSTANCE instance;
    int id;
    CursorImage image;
  };
  std::vector<CursorImageEntry> cursorImages;
  ClickRecord lastClick;
  std::vector<DialogEntry> dialogs;
  DisplayInfo offscreenDisplay{1024, 768, 32, 60};
  WindowBackend* backend = nullptr;
  HDC (*acquireDC)(HWND) = nullptr;
  void (*releaseDC)(HWND, HDC) = nullptr;
  int placements = 0;                 // default positions handed out
  std::atomic<int> invalidWindows{0};  // windows with invalid set
};

/// The table (made on first use, never destroyed; installs the queue hooks).
State& S();

/// The window of a live handle (also while it is destroyed), else null.
WindowData* FindLocked(State& s, HWND hwnd);
/// The input group of a thread, made when missing.
std::shared_ptr<InputGroup> GroupLocked(State& s, uint32_t thread);
/// Frame thickness on each side (left, top, right, bottom) for a style.
RECT FrameInsets(uint32_t style, uint32_t exStyle);
int ClientWidth(const WindowData& w);
int ClientHeight(const WindowData& w);
/// The client area's top-left corner in screen coordinates.
POINT ClientOriginLocked(State& s, const WindowData& w);
/// The outer rectangle in screen coordinates.
RECT ScreenRectLocked(State& s, const WindowData& w);
bool VisibleLocked(State& s, const WindowData& w);
/// The top-level window that holds hwnd (hwnd itself when top-level).
HWND TopLevelLocked(State& s, HWND hwnd);
/// True when hwnd is ancestor or one of its descendants.
bool IsSelfOrDescendantLocked(State& s, HWND ancestor, HWND hwnd);
HWND WindowFromPointLocked(State& s, POINT point);
WindowInfo InfoLocked(State& s, const WindowData& w);
/// Marks the window invalid; the queue to notify after unlocking, or null.
std::shared_ptr<ThreadQueue> InvalidateLocked(State& s, WindowData& w, const RECT* rect, bool erase);
void ValidateLocked(State& s, WindowData& w);
WindowBackend& BackendOf(State& s);

/// Runs call on the window's owner thread (at once when the caller owns it)
/// and answers its result; 0 when the window or its thread is gone.
intptr_t RunOnOwner(HWND hwnd, std::function<intptr_t()> call);

/// Drops a dying window from every group's focus, activation and capture.
void ForgetWindowLocked(State& s, HWND hwnd);
/// Joins the group of thread b into the group of thread a.
void JoinGroupsLocked(State& s, uint32_t a, uint32_t b);
/// Activation with the WM_ACTIVATE state to report (WA_ACTIVE, WA_CLICKACTIVE).
HWND Activate(HWND hwnd, int state);

/// Prepares a mouse message taken off its queue (see QueueHooks).
bool PrepareInput(MSG* message);

/// The class of a name for an instance, else a global class of that name;
/// null when none.
std::shared_ptr<ClassData> FindClassLocked(State& s, HINSTANCE instance, const char* name);
/// The class of modal dialogs: the dialog procedure first, then defaults.
LRESULT DefDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
/// The dialog procedure for the next dialog window the calling thread makes.
extern thread_local WNDPROC tPendingDialogProc;

}  // namespace Platform::detail
