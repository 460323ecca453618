// Input groups: focus, activation, capture, key state and the cursor.
#include <algorithm>

#include "platform/Window.h"
#include "platform/WindowInput.h"
#include "platform/WindowState.h"

namespace Platform {
namespace detail {

// Keeps focus, activation, capture, key state and cursor in an input group per thread, made on
// first use; threads joined by AttachThreadInput point to one group and share all of it.
// s.foreground is the group that gets keyboard input, and gaining activation or focus sets it. The
// setters change the group under the mutex and send their messages after releasing it, since
// handlers may call back in. The focus, active and capture getters check the stored handle against
// the window table and give 0 for a dead window.
std::shared_ptr<InputGroup> GroupLocked(State& s, uint32_t thread) {
  auto& group = s.groups[thread];
  if (!group) group = std::make_shared<InputGroup>();
  return group;
}

// Moves every thread of b's group, not just b, to a's group. What a's group already holds wins:
// with focus 0 there and 7 in the merged group the result is 7, but with 5 there it stays 5. The
// merged group's key state and cursor are dropped.
void JoinGroupsLocked(State& s, uint32_t a, uint32_t b) {
  std::shared_ptr<InputGroup> keep = GroupLocked(s, a), merged = GroupLocked(s, b);
  if (keep == merged) return;
  for (auto& [thread, group] : s.groups)
    if (group == merged) group = keep;
  if (!keep->focus) keep->focus = merged->focus;
  if (!keep->active) keep->active = merged->active;
  if (!keep->capture) keep->capture = merged->capture;
  // Otherwise keyboard input would go on to a group that no thread uses any more.
  if (s.foreground == merged) s.foreground = keep;
}

// Clears the slots silently, without sending focus, activation or capture messages.
void ForgetWindowLocked(State& s, HWND hwnd) {
  for (auto& [thread, group] : s.groups) {
    if (group->focus && IsSelfOrDescendantLocked(s, hwnd, group->focus)) group->focus = 0;
    if (group->active && IsSelfOrDescendantLocked(s, hwnd, group->active)) group->active = 0;
    if (group->capture && IsSelfOrDescendantLocked(s, hwnd, group->capture)) group->capture = 0;
  }
}

// Works on the calling thread's group and returns the window active before. The 0 it returns for a
// dead window, one being destroyed or one of another group looks the same as no previous window. A
// null hwnd just deactivates.
HWND Activate(HWND hwnd, int state) {
  State& s = S();
  uint32_t me = GetCurrentThreadId();
  HWND previous = 0;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    std::shared_ptr<InputGroup> group = GroupLocked(s, me);
    if (hwnd) {
      WindowData* w = FindLocked(s, hwnd);
      if (!w || w->destroying || GroupLocked(s, w->thread) != group) return 0;
      // From here on a child stands for its top-level window, so activating a child of the active
      // window changes nothing.
      hwnd = TopLevelLocked(s, hwnd);
    }
    previous = FindLocked(s, group->active) ? group->active : 0;
    if (previous == hwnd) return previous;
    group->active = hwnd;
    if (hwnd) s.foreground = group;
  }
  // The old window hears of its loss before the new one hears of its gain.
  if (previous) SendMessage(previous, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), static_cast<LPARAM>(hwnd));
  if (hwnd) SendMessage(hwnd, WM_ACTIVATE, MAKEWPARAM(state, 0), static_cast<LPARAM>(previous));
  return previous;
}

}  // namespace detail

using namespace detail;

// Works in two locked steps with the activation between them, and returns the focus window from
// before the first step, even if activation moved the focus in the meantime.
HWND SetFocus(HWND hwnd) {
  State& s = S();
  uint32_t me = GetCurrentThreadId();
  std::shared_ptr<InputGroup> group;
  HWND before = 0, top = 0, active = 0;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    group = GroupLocked(s, me);
    if (hwnd) {
      WindowData* w = FindLocked(s, hwnd);
      if (!w || w->destroying || GroupLocked(s, w->thread) != group) return 0;
      top = TopLevelLocked(s, hwnd);
    }
    before = FindLocked(s, group->focus) ? group->focus : 0;
    if (before == hwnd) return before;
    active = group->active;
  }
  // The top-level window becomes active first; its activation may move the
  // focus into it on the way.
  if (hwnd && top != active) Activate(top, WA_ACTIVE);
  HWND previous = 0;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // Activation handlers ran without the lock, so the window may be gone and the focus may have
    // moved; both are read afresh.
    if (hwnd && !FindLocked(s, hwnd)) return 0;
    previous = FindLocked(s, group->focus) ? group->focus : 0;
    // A handler has already given hwnd the focus through a nested call, which sent the messages.
    if (previous == hwnd) return before;
    group->focus = hwnd;
    if (hwnd) s.foreground = group;
  }
  if (previous) SendMessage(previous, WM_KILLFOCUS, static_cast<WPARAM>(hwnd), 0);
  if (hwnd) {
    bool stillFocus = false;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      // The WM_KILLFOCUS handler may have moved the focus on; a WM_SETFOCUS now would tell hwnd
      // something no longer true.
      stillFocus = group->focus == hwnd;
    }
    if (stillFocus) SendMessage(hwnd, WM_SETFOCUS, static_cast<WPARAM>(previous), 0);
  }
  return before;
}

HWND GetFocus() {
  State& s = S();
  uint32_t me = GetCurrentThreadId();
  std::lock_guard<std::mutex> lock(s.mutex);
  HWND focus = GroupLocked(s, me)->focus;
  return FindLocked(s, focus) ? focus : 0;
}

HWND SetActiveWindow(HWND hwnd) { return Activate(hwnd, WA_ACTIVE); }

HWND GetActiveWindow() {
  State& s = S();
  uint32_t me = GetCurrentThreadId();
  std::lock_guard<std::mutex> lock(s.mutex);
  HWND active = GroupLocked(s, me)->active;
  return FindLocked(s, active) ? active : 0;
}

HWND SetCapture(HWND hwnd) {
  State& s = S();
  uint32_t me = GetCurrentThreadId();
  HWND previous = 0;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    WindowData* w = FindLocked(s, hwnd);
    // Stricter than SetFocus: the window must belong to the calling thread itself, not merely to
    // its group.
    if (!w || w->thread != me || w->destroying) return 0;
    std::shared_ptr<InputGroup> group = GroupLocked(s, me);
    previous = FindLocked(s, group->capture) ? group->capture : 0;
    group->capture = hwnd;
  }
  if (previous && previous != hwnd) SendMessage(previous, WM_CAPTURECHANGED, 0, static_cast<LPARAM>(hwnd));
  return previous;
}

bool ReleaseCapture() {
  State& s = S();
  uint32_t me = GetCurrentThreadId();
  HWND previous = 0;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    std::shared_ptr<InputGroup> group = GroupLocked(s, me);
    previous = FindLocked(s, group->capture) ? group->capture : 0;
    // Cleared before the message goes out, so a handler that asks GetCapture no longer finds the
    // old window.
    group->capture = 0;
  }
  if (previous) SendMessage(previous, WM_CAPTURECHANGED, 0, 0);
  return true;
}

HWND GetCapture() {
  State& s = S();
  uint32_t me = GetCurrentThreadId();
  std::lock_guard<std::mutex> lock(s.mutex);
  HWND capture = GroupLocked(s, me)->capture;
  return FindLocked(s, capture) ? capture : 0;
}

namespace {
// Bit 7 of a stored key means down and bit 0 is the toggle: 0x81 becomes 0x8001, which is negative
// as int16_t, and 0x01 stays 1.
int16_t KeyStateOf(uint8_t value) {
  return static_cast<int16_t>(((value & 0x80) ? 0x8000 : 0) | (value & 0x01));
}
}  // namespace

// Reads the group's state, which PrepareInput updates as messages are taken, while
// GetAsyncKeyState reads what the injection calls set at once. A key press still in the queue
// therefore shows only in the latter.
int16_t GetKeyState(int virtualKey) {
  State& s = S();
  uint32_t me = GetCurrentThreadId();
  std::lock_guard<std::mutex> lock(s.mutex);
  return KeyStateOf(GroupLocked(s, me)->keys[virtualKey & 0xFF]);
}

int16_t GetAsyncKeyState(int virtualKey) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  return KeyStateOf(s.asyncKeys[virtualKey & 0xFF]);
}

bool AttachThreadInput(uint32_t attach, uint32_t attachTo, bool doAttach) {
  if (attach == attachTo || !FindThreadQueue(attach) || !FindThreadQueue(attachTo)) return false;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (doAttach) {
    // The group of attachTo is the one kept, so its focus wins over that of the attaching thread.
    JoinGroupsLocked(s, attachTo, attach);
    return true;
  }
  std::shared_ptr<InputGroup> old = GroupLocked(s, attach);
  if (old != GroupLocked(s, attachTo)) return false;
  auto own = std::make_shared<InputGroup>();
  // The leaving thread takes a copy of the key state along, so a key held at this moment still
  // reads as down for it. Other threads stay in the old group.
  std::copy(std::begin(old->keys), std::end(old->keys), std::begin(own->keys));
  s.groups[attach] = own;
  // Windows of the leaving thread no longer hold the shared focus.
  for (HWND* slot : {&old->focus, &old->active, &old->capture}) {
    WindowData* w = FindLocked(s, *slot);
    if (w && w->thread == attach) *slot = 0;
  }
  return true;
}

HCURSOR LoadCursor(HINSTANCE instance, int resourceId) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  // A handle is the list index plus one, which leaves 0 for no cursor. Asking again for the same
  // instance and id gives the same handle.
  for (size_t i = 0; i < s.cursors.size(); ++i)
    if (s.cursors[i].first == instance && s.cursors[i].second == resourceId) return static_cast<HCURSOR>(i + 1);
  s.cursors.emplace_back(instance, resourceId);
  return static_cast<HCURSOR>(s.cursors.size());
}

bool GetCursorResource(HCURSOR cursor, HINSTANCE* instance, int* resourceId) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (cursor == 0 || cursor > s.cursors.size()) return false;
  if (instance) *instance = s.cursors[cursor - 1].first;
  if (resourceId) *resourceId = s.cursors[cursor - 1].second;
  return true;
}

bool RegisterCursorImage(HINSTANCE instance, int resourceId, const CursorImage& image) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (auto& e : s.cursorImages) {
    if (e.instance == instance && e.id == resourceId) {
      e.image = image;
      return true;
    }
  }
  s.cursorImages.push_back({instance, resourceId, image});
  return true;
}

bool GetCursorImage(HCURSOR cursor, CursorImage* out) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (cursor == 0 || cursor > s.cursors.size()) return false;
  const auto& [instance, id] = s.cursors[cursor - 1];
  // The image is searched for on each call, so it may be registered after the cursor was loaded.
  for (const auto& e : s.cursorImages) {
    if (e.instance == instance && e.id == id) {
      if (out) *out = e.image;
      return true;
    }
  }
  return false;
}

HCURSOR SetCursor(HCURSOR cursor) {
  State& s = S();
  uint32_t me = GetCurrentThreadId();
  HCURSOR previous = 0;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    std::shared_ptr<InputGroup> group = GroupLocked(s, me);
    previous = group->cursor;
    group->cursor = cursor;
  }
  // Setting the same cursor again, as may happen on each mouse move, does not reach the backend.
  if (previous != cursor) BackendOf(s).CursorChanged(cursor);
  return previous;
}

HCURSOR GetCursor() {
  State& s = S();
  uint32_t me = GetCurrentThreadId();
  std::lock_guard<std::mutex> lock(s.mutex);
  return GroupLocked(s, me)->cursor;
}

bool SetCursorPos(int x, int y) {
  // Goes through the input path, so the window that takes the move also gets a WM_MOUSEMOVE.
  InjectMouseMove(x, y);
  return true;
}

bool GetCursorPos(POINT* point) {
  if (!point) return false;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  *point = s.cursorPos;
  return true;
}

}  // namespace Platform
