// The window table: creation and destruction, geometry, the default window
// procedure, the queue hooks, the backend and client images. Classes,
// messages, painting and the display, and dialogs live beside it in
// WindowClasses.cpp, WindowMessages.cpp, WindowPainting.cpp and
// WindowDialogs.cpp.
#include "platform/Window.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "platform/AsciiCase.h"
#include "platform/Thread.h"
#include "platform/WindowState.h"

namespace Platform {
namespace detail {

namespace {

// Slots are handed out fresh up to this many before freed ones are reused
// (oldest first), so a stale handle meets a changed generation late.
constexpr size_t kFreshSlots = 1024;
constexpr size_t kMaxSlots = 0xFFFF;  // index 0xFFFF is never used: 0xFFFFFFFF is no handle
// Sizes and positions are clamped to this, so a width or height fits the 16-bit half that
// MAKELPARAM gives it in WM_SIZE.
constexpr int kMaxCoordinate = 32767;

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The offscreen backend: shows nothing, describes the display it is told.
class OffscreenBackend final : public WindowBackend {
public:
  const char* Name() const override { return "offscreen"; }
  // Takes the table's mutex, which is not recursive, so it must not be called with that mutex
  // held.
  bool QueryDisplay(DisplayInfo* out) override {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    *out = s.offscreenDisplay;
    return true;
  }
};

OffscreenBackend gOffscreen;

// What the message queue asks of the window table. MakeState installs the one instance; apart from
// ThreadExiting, the calls either answer from the table or pass on to input handling and the
// backend.
class Hooks final : public QueueHooks {
public:
  // Walks the slots in index order, not in stacking order, and returns the first window of the
  // thread that waits for painting. The window stays invalid, so the same one is found again until
  // something validates it. A filter matches that window alone, not its children.
  bool NextPaint(uint32_t threadId, HWND filter, HWND* hwnd) override {
    State& s = S();
    // The count follows the number of invalid windows and changes only under the mutex. Reading it
    // without the lock spares an idle thread the walk over the table.
    if (s.invalidWindows.load(std::memory_order_relaxed) == 0) return false;
    std::lock_guard<std::mutex> lock(s.mutex);
    for (auto& w : s.slots) {
      if (!w || w->thread != threadId || !w->invalid || w->destroying) continue;
      if (filter != 0 && filter != w->handle) continue;
      // A hidden window keeps its invalid mark and is found here once it and its ancestors are
      // visible.
      if (!VisibleLocked(s, *w)) continue;
      *hwnd = w->handle;
      return true;
    }
    return false;
  }
  bool PrepareInput(MSG* message) override { return detail::PrepareInput(message); }
  bool IsFilterValid(HWND filter) override {
    return filter == 0 || filter == kThreadMessagesOnly || IsWindow(filter);
  }
  int NativeEventFd() override { return BackendOf(S()).NativeEventFd(); }
  void PumpNativeEvents() override { BackendOf(S()).PumpNativeEvents(); }
  // Must run on the exiting thread itself, because DestroyWindow refuses windows of other threads.
  void ThreadExiting(uint32_t threadId) override {
    State& s = S();
    std::vector<HWND> roots;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      for (auto& w : s.slots) {
        if (!w || w->thread != threadId || w->destroying) continue;
        WindowData* parent = w->parent ? FindLocked(s, w->parent) : nullptr;
        // Only windows with no parent in this thread are listed; the rest go when DestroyWindow
        // works down from these. Handles are collected rather than destroyed on the spot because
        // DestroyWindow takes the same mutex and sends messages.
        if (!parent || parent->thread != threadId) roots.push_back(w->handle);
      }
    }
    for (HWND h : roots) DestroyWindow(h);
    std::lock_guard<std::mutex> lock(s.mutex);
    s.groups.erase(threadId);
  }
};

Hooks gHooks;

State* MakeState() {
  State* s = new State;
  // Slot 0 stays empty for good, so index 0 in a handle means no window. The generations vector
  // runs parallel to slots and must grow with it.
  s->slots.resize(1);
  s->generations.resize(1);
  auto dialogClass = std::make_shared<ClassData>();
  dialogClass->name = "#32770";
  dialogClass->style = CS_GLOBALCLASS;
  // CreateWindowEx knows a dialog by this procedure in its class, not by the class name.
  dialogClass->proc = &DefDialogProc;
  dialogClass->atom = 32770;
  s->classes.push_back(dialogClass);
  // Installed on the first call of S(), and so before a window can exist.
  SetQueueHooks(&gHooks);
  return s;
}

// Copies the window's state under the lock and calls the backend after letting go, since BackendOf
// locks the same mutex. A window that is already gone is passed over silently.
void SendInfoToBackend(HWND hwnd, bool created) {
  State& s = S();
  WindowInfo info;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    WindowData* w = FindLocked(s, hwnd);
    if (!w) return;
    info = InfoLocked(s, *w);
  }
  if (created)
    BackendOf(s).WindowCreated(hwnd, info);
  else
    BackendOf(s).WindowChanged(hwnd, info);
}

// Moves hwnd within its sibling list (topmost first).
void ReorderLocked(std::vector<HWND>& siblings, HWND hwnd, HWND insertAfter) {
  auto it = std::find(siblings.begin(), siblings.end(), hwnd);
  if (it == siblings.end()) return;
  // Removed before the anchor is looked up, so the anchor's position is already right. With A, B,
  // C and A moved after C, the list becomes B, C, then B, C, A.
  siblings.erase(it);
  if (insertAfter == HWND_TOP) {
    siblings.insert(siblings.begin(), hwnd);
  } else if (insertAfter == HWND_BOTTOM) {
    siblings.push_back(hwnd);
  } else {
    auto after = std::find(siblings.begin(), siblings.end(), insertAfter);
    // An anchor that is not a sibling, or is hwnd itself, puts the window on top.
    siblings.insert(after == siblings.end() ? siblings.begin() : after + 1, hwnd);
  }
}

// The client origin as WM_MOVE reports it: relative to the parent's client area, or to the screen
// for a top-level window. A child at 10,20 with a one pixel border gives 11,21.
LPARAM ClientOriginParam(State& s, const WindowData& w) {
  POINT origin = ClientOriginLocked(s, w);
  if (WindowData* parent = w.parent ? FindLocked(s, w.parent) : nullptr) {
    POINT p = ClientOriginLocked(s, *parent);
    origin.x -= p.x;
    origin.y -= p.y;
  }
  return MAKELPARAM(origin.x, origin.y);
}

// Runs on the owner's thread, by way of RunOnOwner. The table is changed in one step under the
// lock and what the change calls for is noted; the image, messages, backend and activation follow
// with the lock released, because handlers call back into this layer.
bool SetWindowPosOnOwner(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
  State& s = S();
  bool moved = false, sized = false, shown = false, topLevel = false;
  LPARAM sizeParam = 0, moveParam = 0;
  std::shared_ptr<ThreadQueue> notify;
  std::shared_ptr<ImageData> image;
  int clientWidth = 0, clientHeight = 0;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    WindowData* w = FindLocked(s, hwnd);
    if (!w) return false;
    RECT r = w->rect;
    if (!(flags & SWP_NOMOVE)) {
      int left = Clamp(x, -kMaxCoordinate, kMaxCoordinate), top = Clamp(y, -kMaxCoordinate, kMaxCoordinate);
      // Right and bottom move along with left and top, so a move alone keeps the size. A new size
      // is then measured from the corner already moved.
      r.right += left - r.left;
      r.bottom += top - r.top;
      r.left = left;
      r.top = top;
    }
    if (!(flags & SWP_NOSIZE)) {
      r.right = r.left + Clamp(width, 0, kMaxCoordinate);
      r.bottom = r.top + Clamp(height, 0, kMaxCoordinate);
    }
    moved = r.left != w->rect.left || r.top != w->rect.top;
    sized = (r.right - r.left) != (w->rect.right - w->rect.left) || (r.bottom - r.top) != (w->rect.bottom - w->rect.top);
    w->rect = r;
    if (!(flags & SWP_NOZORDER)) {
      if (WindowData* parent = w->parent ? FindLocked(s, w->parent) : nullptr)
        ReorderLocked(parent->children, hwnd, insertAfter);
      else
        ReorderLocked(s.topLevels, hwnd, insertAfter);
    }
    if ((flags & SWP_SHOWWINDOW) && !(w->style & WS_VISIBLE)) {
      w->style |= WS_VISIBLE;
      shown = true;
    } else if ((flags & SWP_HIDEWINDOW) && (w->style & WS_VISIBLE)) {
      w->style &= ~WS_VISIBLE;
    }
    // The shared pointer keeps the image alive after the lock is released, even if the window is
    // destroyed meanwhile.
    if (sized) image = w->image;
    // SWP_NOREDRAW holds back the repaint for a new size, but not for a window that has just been
    // shown. A move alone invalidates nothing.
    if ((sized && !(flags & SWP_NOREDRAW)) || shown) notify = InvalidateLocked(s, *w, nullptr, true);
    clientWidth = ClientWidth(*w);
    clientHeight = ClientHeight(*w);
    // Both message parameters are fixed here, so WM_SIZE still tells of this change if a WM_MOVE
    // handler moves or sizes the window again.
    sizeParam = MAKELPARAM(clientWidth, clientHeight);
    moveParam = ClientOriginParam(s, *w);
    topLevel = w->parent == 0;
  }
  if (image) {
    // Never under the table's lock: whoever holds an image may call the
    // window layer.
    std::lock_guard<std::mutex> imageLock(image->mutex);
    // Done before WM_SIZE goes out, so its handler finds an image of the new size.
    image->Resize(clientWidth, clientHeight);
  }
  if (notify) notify->NotifyInput();
  if (moved) SendMessage(hwnd, WM_MOVE, 0, moveParam);
  if (sized) SendMessage(hwnd, WM_SIZE, SIZE_RESTORED, sizeParam);
  // The handlers above may have destroyed the window; the lookup inside then finds nothing and the
  // backend is not called.
  SendInfoToBackend(hwnd, false);
  if (shown && topLevel && !(flags & SWP_NOACTIVATE)) SetActiveWindow(hwnd);
  return true;
}

// Takes a destroyed window out of the table.
void RemoveWindow(HWND hwnd) {
  // The last step of destruction, after WM_NCDESTROY. Until here the handle still finds the
  // window, so handlers can use it.
  State& s = S();
  std::shared_ptr<ThreadQueue> queue;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    WindowData* w = FindLocked(s, hwnd);
    if (!w) return;
    if (WindowData* parent = w->parent ? FindLocked(s, w->parent) : nullptr)
      std::erase(parent->children, hwnd);
    else
      std::erase(s.topLevels, hwnd);
    // Children of other threads that outlived their parent stand alone.
    for (HWND child : w->children) {
      if (WindowData* c = FindLocked(s, child)) {
        c->parent = 0;
        c->style &= ~WS_CHILD;
        s.topLevels.push_back(child);
      }
    }
    // DestroyWindow has validated the window already, but a handler may have invalidated it since.
    // Without this the count would never return to zero and NextPaint would lose its early exit.
    if (w->invalid) s.invalidWindows.fetch_sub(1, std::memory_order_relaxed);
    w->windowClass->windows--;
    // Kept beyond the reset below, which frees the window's own reference.
    queue = w->queue;
    uint16_t index = static_cast<uint16_t>(hwnd & 0xFFFF);
    s.slots[index].reset();
    // The generation is left as it is: the old handle fails on the empty slot now, and on the
    // changed generation once the slot is reused. Adding at the back gives the oldest free slot
    // out first.
    s.freeSlots.push_back(index);
  }
  // Follows the removal and runs without the table's lock, as does the call to the backend.
  queue->RemoveWindowMessages(hwnd);
  BackendOf(s).WindowDestroyed(hwnd);
}

}  // namespace

State& S() {
  // Built once, on first use and safely between threads, and never deleted, so threads that end
  // late and static destructors can still reach it.
  static State* state = MakeState();
  return *state;
}

// Keeps the top left part that both sizes share and fills the rest with 0. A side that is zero,
// negative or above kMaxSide, or a failed allocation, leaves an empty image of 0 by 0, so pixels
// holds exactly width times height entries. Once the image is shared, the caller must hold its
// mutex.
void ImageData::Resize(int newWidth, int newHeight) {
  if (newWidth == width && newHeight == height) return;
  std::vector<uint32_t> next;
  if (newWidth > 0 && newHeight > 0 && newWidth <= kMaxSide && newHeight <= kMaxSide) {
    try {
      next.assign(static_cast<size_t>(newWidth) * static_cast<size_t>(newHeight), 0u);
    } catch (const std::bad_alloc&) {
      next.clear();
    }
  }
  if (next.empty()) {
    newWidth = newHeight = 0;
  } else {
    // From 4 by 2 to 3 by 5, two rows of three pixels are copied. Source rows are spaced by the
    // old width and target rows by the new one.
    int rows = std::min(height, newHeight), columns = std::min(width, newWidth);
    for (int y = 0; y < rows; ++y)
      std::copy_n(pixels.begin() + static_cast<ptrdiff_t>(y) * width, columns,
                  next.begin() + static_cast<ptrdiff_t>(y) * newWidth);
  }
  pixels.swap(next);
  width = newWidth;
  height = newHeight;
}

// A handle holds the slot index in its low 16 bits and the generation in its high 16: 0x00030005
// is slot 5, generation 3. The pointer is good only while the lock is held. A window being
// destroyed is still found, so callers that care must test destroying.
WindowData* FindLocked(State& s, HWND hwnd) {
  uint32_t index = hwnd & 0xFFFF, generation = hwnd >> 16;
  // Generation 0 marks a slot never handed out, so no real handle carries it.
  if (index == 0 || index >= s.slots.size() || generation == 0) return nullptr;
  if (s.generations[index] != generation) return nullptr;
  return s.slots[index].get();
}

// The frame's thickness on the four sides, the single source for client sizes, origins and hit
// tests. WS_CAPTION is two bits, hence the comparison with the whole mask. With WS_CAPTION and
// WS_THICKFRAME the sides are 4 and the top 4 + 19 = 23; WS_EX_CLIENTEDGE makes that 6 and 25.
RECT FrameInsets(uint32_t style, uint32_t exStyle) {
  int border = (style & WS_THICKFRAME) ? 4 : ((style & WS_DLGFRAME) ? 3 : ((style & WS_BORDER) ? 1 : 0));
  if (exStyle & WS_EX_CLIENTEDGE) border += 2;
  int caption = (style & WS_CAPTION) == WS_CAPTION ? 19 : 0;
  return RECT{border, border + caption, border, border};
}

int ClientWidth(const WindowData& w) {
  RECT f = FrameInsets(w.style, w.exStyle);
  // A window smaller than its frame has a client width of 0, not a negative one.
  return std::max(0, (w.rect.right - w.rect.left) - f.left - f.right);
}

int ClientHeight(const WindowData& w) {
  RECT f = FrameInsets(w.style, w.exStyle);
  return std::max(0, (w.rect.bottom - w.rect.top) - f.top - f.bottom);
}

// Works together with ScreenRectLocked: the two call each other up the parent chain until a window
// without a parent ends it. The cost grows with the depth of nesting.
POINT ClientOriginLocked(State& s, const WindowData& w) {
  RECT outer = ScreenRectLocked(s, w);
  RECT f = FrameInsets(w.style, w.exStyle);
  return POINT{outer.left + f.left, outer.top + f.top};
}

// A window's rect is relative to its parent's client area. With a parent at 100,100 and insets of
// 4 and 23, the parent's client area starts at 104,123, so a child at 10,10 appears at 114,133.
RECT ScreenRectLocked(State& s, const WindowData& w) {
  RECT r = w.rect;
  if (WindowData* parent = w.parent ? FindLocked(s, w.parent) : nullptr) {
    POINT p = ClientOriginLocked(s, *parent);
    r.left += p.x;
    r.right += p.x;
    r.top += p.y;
    r.bottom += p.y;
  }
  return r;
}

// Needs WS_VISIBLE on the window and on its whole parent chain, so hiding a parent hides its
// children without touching their styles.
bool VisibleLocked(State& s, const WindowData& w) {
  for (const WindowData* p = &w; p; p = p->parent ? FindLocked(s, p->parent) : nullptr)
    if (!(p->style & WS_VISIBLE)) return false;
  return true;
}

// Climbs to the window that has no parent; an unknown handle gives 0.
HWND TopLevelLocked(State& s, HWND hwnd) {
  WindowData* w = FindLocked(s, hwnd);
  while (w && w->parent) {
    WindowData* parent = FindLocked(s, w->parent);
    if (!parent) break;
    w = parent;
  }
  return w ? w->handle : 0;
}

// Climbs from hwnd, so a window counts as its own descendant; IsChild rules that case out itself.
bool IsSelfOrDescendantLocked(State& s, HWND ancestor, HWND hwnd) {
  for (WindowData* w = FindLocked(s, hwnd); w; w = w->parent ? FindLocked(s, w->parent) : nullptr)
    if (w->handle == ancestor) return true;
  return false;
}

namespace {
// Siblings are kept topmost first, so the first hit is the one in front. A point outside a window
// or in a hidden one ends the search there, so children do not catch points beyond their parent's
// edge. Right and bottom edges lie outside.
HWND DeepestAtLocked(State& s, HWND hwnd, POINT p) {
  WindowData* w = FindLocked(s, hwnd);
  if (!w || !(w->style & WS_VISIBLE)) return 0;
  RECT r = ScreenRectLocked(s, *w);
  if (p.x < r.left || p.x >= r.right || p.y < r.top || p.y >= r.bottom) return 0;
  for (HWND child : w->children)
    if (HWND hit = DeepestAtLocked(s, child, p)) return hit;
  return hwnd;
}
}  // namespace

HWND WindowFromPointLocked(State& s, POINT point) {
  for (HWND top : s.topLevels)
    if (HWND hit = DeepestAtLocked(s, top, point)) return hit;
  return 0;
}

WindowInfo InfoLocked(State& s, const WindowData& w) {
  WindowInfo info;
  info.parent = w.parent;
  info.screenRect = ScreenRectLocked(s, w);
  POINT origin = ClientOriginLocked(s, w);
  info.clientScreenRect = RECT{origin.x, origin.y, origin.x + ClientWidth(w), origin.y + ClientHeight(w)};
  // For a top-level window the client rectangle stays in screen coordinates; for a child it is
  // replaced below by one relative to the parent's client area.
  info.clientRect = info.clientScreenRect;
  if (WindowData* parent = w.parent ? FindLocked(s, w.parent) : nullptr) {
    POINT p = ClientOriginLocked(s, *parent);
    int left = origin.x - p.x, top = origin.y - p.y;
    info.clientRect = RECT{left, top, left + ClientWidth(w), top + ClientHeight(w)};
  }
  info.title = w.title;
  info.style = w.style;
  info.visible = VisibleLocked(s, w);
  return info;
}

// Adds an area, or the whole client area when rect is null, to what must be painted. Returns the
// queue to wake, which the caller notifies after releasing the lock, or null when nothing of the
// area lies inside the client area.
std::shared_ptr<ThreadQueue> InvalidateLocked(State& s, WindowData& w, const RECT* rect, bool erase) {
  RECT client{0, 0, ClientWidth(w), ClientHeight(w)};
  RECT r = client;
  if (rect) {
    r.left = std::max(rect->left, client.left);
    r.top = std::max(rect->top, client.top);
    r.right = std::min(rect->right, client.right);
    r.bottom = std::min(rect->bottom, client.bottom);
  }
  if (r.left >= r.right || r.top >= r.bottom) return nullptr;
  if (!w.invalid) {
    w.invalid = true;
    w.update = r;
    // Counted only on the step from valid to invalid, matching the single decrement in
    // ValidateLocked or RemoveWindow.
    s.invalidWindows.fetch_add(1, std::memory_order_relaxed);
  } else {
    // Only one bounding rectangle is kept: 0,0,10,10 joined with 50,50,60,60 becomes 0,0,60,60.
    w.update.left = std::min(w.update.left, r.left);
    w.update.top = std::min(w.update.top, r.top);
    w.update.right = std::max(w.update.right, r.right);
    w.update.bottom = std::max(w.update.bottom, r.bottom);
  }
  // Once asked for, erasing stays due until the window is validated, even if later calls do not
  // ask for it.
  if (erase) w.erase = true;
  return w.queue;
}

void ValidateLocked(State& s, WindowData& w) {
  // Tested first, so validating twice does not lower the count twice.
  if (w.invalid) s.invalidWindows.fetch_sub(1, std::memory_order_relaxed);
  w.invalid = false;
  w.erase = false;
  w.update = RECT{};
}

// Locks the mutex itself, so callers must have released it. The reference is used after the lock
// is gone, so a backend must outlive the calls made on it, even once it has been replaced.
WindowBackend& BackendOf(State& s) {
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.backend ? *s.backend : static_cast<WindowBackend&>(gOffscreen);
}

// Hands the call to the queue of the thread that owns the window and returns its result, or 0 when
// there is no such window. The lock is released first because the call will take it again.
intptr_t RunOnOwner(HWND hwnd, std::function<intptr_t()> call) {
  State& s = S();
  std::shared_ptr<ThreadQueue> queue;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    WindowData* w = FindLocked(s, hwnd);
    if (!w) return 0;
    queue = w->queue;
  }
  intptr_t result = 0;
  queue->SendCall(std::move(call), &result);
  return result;
}

}  // namespace detail

using namespace detail;

// ---- Windows ----

HWND CreateWindowEx(uint32_t exStyle, const char* className, const char* title, uint32_t style, int x, int y,
                    int width, int height, HWND parent, uintptr_t menu, HINSTANCE instance, void* param) {
  // The window enters the table under one lock, then the backend is told, then WM_NCCREATE,
  // WM_CREATE, WM_SIZE and WM_MOVE follow, and WM_SHOWWINDOW if it is visible. The handlers run
  // unlocked and may destroy the window, so its state is looked up again after them.
  State& s = S();
  uint32_t me = GetCurrentThreadId();
  std::shared_ptr<ThreadQueue> queue = CurrentThreadQueueShared();
  // Taken and cleared before the first return, so neither a failed creation nor a window created
  // from a handler picks up a dialog procedure meant for this one.
  WNDPROC pendingDialog = std::exchange(tPendingDialogProc, nullptr);
  HWND handle = 0;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    std::shared_ptr<ClassData> windowClass = FindClassLocked(s, instance, className);
    if (!windowClass) return 0;
    WindowData* parentData = nullptr;
    if (style & WS_CHILD) {
      parentData = FindLocked(s, parent);
      // A parent being destroyed may already have listed its children, and a new one would be
      // missed.
      if (!parentData || parentData->destroying) return 0;
    } else {
      // Without WS_CHILD the parent argument is dropped, so GetParent gives 0 and the position is
      // in screen coordinates.
      parent = 0;
    }
    uint16_t index = 0;
    // The table grows up to kFreshSlots, then only while no freed slot waits. The highest index
    // given out is 0xFFFE.
    if (s.slots.size() < kMaxSlots && (s.slots.size() < kFreshSlots || s.freeSlots.empty())) {
      index = static_cast<uint16_t>(s.slots.size());
      s.slots.emplace_back();
      s.generations.push_back(0);
    } else if (!s.freeSlots.empty()) {
      index = s.freeSlots.front();
      s.freeSlots.pop_front();
    } else {
      return 0;
    }
    // Runs from 1 to 65535 and back to 1, skipping 0: 0 gives 1, 65534 gives 65535, 65535 gives 1.
    uint16_t generation = static_cast<uint16_t>(s.generations[index] % 0xFFFF + 1);
    s.generations[index] = generation;
    handle = (static_cast<uint32_t>(generation) << 16) | index;

    if (!parentData) {
      if (x == CW_USEDEFAULT) {
        // Default positions step down the diagonal: 26, 52 and so on to 208, then 26 again. The
        // default in x decides for y too, as the one in width does for height.
        int step = 26 * (s.placements++ % 8);
        x = 26 + step;
        y = 26 + step;
      }
      if (width == CW_USEDEFAULT) {
        width = 640;
        height = 480;
      }
    } else {
      if (x == CW_USEDEFAULT) x = y = 0;
      if (width == CW_USEDEFAULT) width = height = 0;
    }
    x = Clamp(x, -kMaxCoordinate, kMaxCoordinate);
    y = Clamp(y, -kMaxCoordinate, kMaxCoordinate);
    width = Clamp(width, 0, kMaxCoordinate);
    height = Clamp(height, 0, kMaxCoordinate);

    auto w = std::make_unique<WindowData>();
    w->handle = handle;
    w->thread = me;
    w->queue = queue;
    w->windowClass = windowClass;
    // Copied from the class, so replacing a window's procedure later leaves the class and its
    // other windows alone.
    w->proc = windowClass->proc;
    w->instance = instance;
    w->style = style;
    w->exStyle = exStyle;
    w->id = menu;
    w->parent = parent;
    w->rect = RECT{x, y, x + width, y + height};
    w->title = title ? title : "";
    // This holds for a class registered under another name too, if its procedure is DefDialogProc.
    // Only such windows have dialog state, so other code must test it for null.
    if (windowClass->proc == &DefDialogProc) {
      w->dialog = std::make_unique<DialogState>();
      w->dialog->proc = pendingDialog;
    }
    w->image = std::make_shared<ImageData>();
    // Needs no image lock, as no one else can reach the image before the window is in the table.
    w->image->Resize(ClientWidth(*w), ClientHeight(*w));
    windowClass->windows++;
    if (parentData) {
      // A new window starts on top of its siblings.
      parentData->children.insert(parentData->children.begin(), handle);
      if (parentData->thread != me) JoinGroupsLocked(s, parentData->thread, me);
    } else {
      s.topLevels.insert(s.topLevels.begin(), handle);
    }
    s.slots[index] = std::move(w);
    // The returned queue needs no waking: it belongs to this thread, which is busy here and not
    // waiting.
    InvalidateLocked(s, *s.slots[index], nullptr, true);
  }
  SendInfoToBackend(handle, true);

  CREATESTRUCT create;
  create.lpCreateParams = param;
  create.hInstance = instance;
  create.hMenu = menu;
  create.hwndParent = parent;
  create.cx = width;
  create.cy = height;
  create.x = x;
  create.y = y;
  create.style = style;
  // Title and class name are the caller's own pointers, not copies; handlers must not keep them
  // beyond the message.
  create.lpszName = title;
  create.lpszClass = className;
  create.dwExStyle = exStyle;
  // A refusal here skips WM_DESTROY: the window gets WM_NCDESTROY and leaves the table.
  // DefWindowProc answers 1, so a procedure that handles the message itself must return nonzero.
  if (!SendMessage(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create))) {
    SendMessage(handle, WM_NCDESTROY, 0, 0);
    RemoveWindow(handle);
    return 0;
  }
  // By now the window counts as created, so it goes the full way, with WM_DESTROY and its
  // children.
  if (SendMessage(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(handle);
    return 0;
  }
  LPARAM sizeParam = 0, moveParam = 0;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    WindowData* w = FindLocked(s, handle);
    // WM_CREATE may have destroyed the window or changed its size, so the values for WM_SIZE and
    // WM_MOVE are read afresh.
    if (!w || w->destroying) return 0;
    sizeParam = MAKELPARAM(ClientWidth(*w), ClientHeight(*w));
    moveParam = ClientOriginParam(s, *w);
  }
  SendMessage(handle, WM_SIZE, SIZE_RESTORED, sizeParam);
  SendMessage(handle, WM_MOVE, 0, moveParam);
  if (style & WS_VISIBLE) {
    SendMessage(handle, WM_SHOWWINDOW, 1, 0);
    if (!(style & WS_CHILD)) SetActiveWindow(handle);
  }
  // The last messages may have ended the window too; the caller then gets 0, not a dead handle.
  return IsWindow(handle) ? handle : 0;
}

// Works only on the owner's thread. The order is WM_DESTROY to the window, then its children, then
// WM_NCDESTROY, then removal, so a parent hears of its end while its children still exist.
bool DestroyWindow(HWND hwnd) {
  State& s = S();
  uint32_t me = GetCurrentThreadId();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    WindowData* w = FindLocked(s, hwnd);
    if (!w || w->thread != me || w->destroying) return false;
    // Makes a second call, such as one from a WM_DESTROY handler, return false instead of starting
    // over, and keeps new children and paints away.
    w->destroying = true;
    ValidateLocked(s, *w);
    ForgetWindowLocked(s, hwnd);
  }
  SendMessage(hwnd, WM_DESTROY, 0, 0);
  std::vector<HWND> children;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // Read only after WM_DESTROY, whose handler may have destroyed some children, and copied
    // because destroying a child changes the list.
    if (WindowData* w = FindLocked(s, hwnd)) children = w->children;
  }
  for (HWND child : children) {
    uint32_t owner = 0;
    std::shared_ptr<ThreadQueue> queue;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      WindowData* c = FindLocked(s, child);
      // An earlier child's handlers may have taken this one along.
      if (!c || c->destroying) continue;
      owner = c->thread;
      queue = c->queue;
    }
    if (owner == me) {
      DestroyWindow(child);
    } else {
      intptr_t ignored = 0;
      // DestroyWindow refuses a window of another thread, so the child's own thread is asked to do
      // it.
      queue->SendCall([child] { return static_cast<intptr_t>(DestroyWindow(child)); }, &ignored);
    }
  }
  SendMessage(hwnd, WM_NCDESTROY, 0, 0);
  RemoveWindow(hwnd);
  return true;
}

bool IsWindow(HWND hwnd) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Stays true during destruction, up to the removal from the table. For a window of another
  // thread the answer may be out of date on return.
  return FindLocked(s, hwnd) != nullptr;
}

bool IsWindowVisible(HWND hwnd) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  WindowData* w = FindLocked(s, hwnd);
  return w && VisibleLocked(s, *w);
}

bool IsChild(HWND parent, HWND child) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  return parent != child && FindLocked(s, parent) && IsSelfOrDescendantLocked(s, parent, child);
}

HWND GetParent(HWND hwnd) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  WindowData* w = FindLocked(s, hwnd);
  return w ? w->parent : 0;
}

uint32_t GetWindowThreadProcessId(HWND hwnd, uint32_t* processId) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  WindowData* w = FindLocked(s, hwnd);
  if (!w) return 0;
  // Written only when the window exists; otherwise the caller's value is left untouched.
  if (processId) *processId = static_cast<uint32_t>(getpid());
  return w->thread;
}

// The lock is held only in short blocks and never across SendMessage, SetFocus or a call to the
// backend, since those can come back to this table.
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  State& s = S();
  switch (message) {
    case WM_NCCREATE:
      return 1;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    // Begins and ends a paint without drawing: a window left invalid would be found by NextPaint
    // again and again.
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(hwnd, &paint);
      EndPaint(hwnd, &paint);
      return 0;
    }
    case WM_SETTEXT: {
      {
        std::lock_guard<std::mutex> lock(s.mutex);
        WindowData* w = FindLocked(s, hwnd);
        if (!w) return 0;
        const char* text = reinterpret_cast<const char*>(lParam);
        w->title = text ? text : "";
      }
      SendInfoToBackend(hwnd, false);
      return 1;
    }
    case WM_GETTEXT: {
      std::lock_guard<std::mutex> lock(s.mutex);
      WindowData* w = FindLocked(s, hwnd);
      char* buffer = reinterpret_cast<char*>(lParam);
      if (!w || !buffer || wParam == 0) return 0;
      // wParam counts the terminator: with room for 5, "Window" gives "Wind" and a result of 4.
      size_t n = std::min(w->title.size(), static_cast<size_t>(wParam) - 1);
      std::memcpy(buffer, w->title.data(), n);
      buffer[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard<std::mutex> lock(s.mutex);
      WindowData* w = FindLocked(s, hwnd);
      return w ? static_cast<LRESULT>(w->title.size()) : 0;
    }
    case WM_NCHITTEST: {
      std::lock_guard<std::mutex> lock(s.mutex);
      WindowData* w = FindLocked(s, hwnd);
      if (!w) return HTNOWHERE;
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      RECT outer = ScreenRectLocked(s, *w);
      if (p.x < outer.left || p.x >= outer.right || p.y < outer.top || p.y >= outer.bottom) return HTNOWHERE;
      POINT origin = ClientOriginLocked(s, *w);
      if (p.x >= origin.x && p.x < origin.x + ClientWidth(*w) && p.y >= origin.y && p.y < origin.y + ClientHeight(*w))
        return HTCLIENT;
      RECT f = FrameInsets(w->style, w->exStyle);
      // The top inset less the side inset is the caption's height: 23 - 4 = 19 rows directly above
      // the client area. The rest of the frame counts as border.
      if (p.y < origin.y && p.y >= origin.y - (f.top - f.left) && p.x >= origin.x && p.x < origin.x + ClientWidth(*w))
        return HTCAPTION;
      return HTBORDER;
    }
    case WM_SETCURSOR: {
      // A parent may choose the cursor first; else the class cursor over
      // the client area and the arrow elsewhere.
      if (HWND parent = GetParent(hwnd); parent && SendMessage(parent, WM_SETCURSOR, wParam, lParam)) return 1;
      HCURSOR classCursor = 0;
      {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (WindowData* w = FindLocked(s, hwnd)) classCursor = w->windowClass->cursor;
      }
      // The low word carries the hit test code. Over the client area of a class without a cursor,
      // the current one is left as it is.
      if (LOWORD(static_cast<uintptr_t>(lParam)) == HTCLIENT) {
        if (classCursor) SetCursor(classCursor);
      } else {
        SetCursor(LoadCursor(nullptr, IDC_ARROW));
      }
      return 0;
    }
    case WM_MOUSEACTIVATE: {
      if (HWND parent = GetParent(hwnd)) {
        // Each parent passes the question on in turn, and the first nonzero answer on the way
        // wins; with none, the window is activated.
        if (LRESULT answer = SendMessage(parent, WM_MOUSEACTIVATE, wParam, lParam)) return answer;
      }
      return MA_ACTIVATE;
    }
    case WM_ACTIVATE: {
      if (LOWORD(wParam) != WA_INACTIVE) {
        HWND focus = GetFocus();
        // Focus already in the window or one of its children is kept, so activation does not take
        // it from a control.
        if (!focus || !(focus == hwnd || IsChild(hwnd, focus))) SetFocus(hwnd);
      }
      return 0;
    }
    case WM_RBUTTONUP: {
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      // The button message has client coordinates, while WM_CONTEXTMENU carries screen ones.
      ClientToScreen(hwnd, &p);
      SendMessage(hwnd, WM_CONTEXTMENU, hwnd, MAKELPARAM(p.x, p.y));
      return 0;
    }
    case WM_CONTEXTMENU: {
      // Passed up with wParam and lParam unchanged, so a parent still sees which window was
      // clicked and where.
      if (HWND parent = GetParent(hwnd)) SendMessage(parent, WM_CONTEXTMENU, wParam, lParam);
      return 0;
    }
    default:
      return 0;
  }
}

// Returns 0 for an unknown window, an unknown index, or a dialog index on a window that is no
// dialog, so 0 cannot be told from a stored 0.
intptr_t GetWindowLongPtr(HWND hwnd, int index) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  WindowData* w = FindLocked(s, hwnd);
  if (!w) return 0;
  switch (index) {
    case GWL_STYLE:
      return static_cast<intptr_t>(w->style);
    case GWL_EXSTYLE:
      return static_cast<intptr_t>(w->exStyle);
    case GWLP_USERDATA:
      return w->userData;
    case GWLP_ID:
      return static_cast<intptr_t>(w->id);
    case GWLP_HINSTANCE:
      return reinterpret_cast<intptr_t>(w->instance);
    case GWLP_WNDPROC:
      return reinterpret_cast<intptr_t>(w->proc);
    case DWLP_MSGRESULT:
      return w->dialog ? w->dialog->messageResult : 0;
    case DWLP_DLGPROC:
      return w->dialog ? reinterpret_cast<intptr_t>(w->dialog->proc) : 0;
    case DWLP_USER:
      return w->dialog ? w->dialog->user : 0;
    default:
      return 0;
  }
}

// Returns the former value and only stores the new one: no message is sent and nothing is
// repainted. The instance and the dialog procedure can be read through GetWindowLongPtr but not
// set here, where they fall to the default.
intptr_t SetWindowLongPtr(HWND hwnd, int index, intptr_t value) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  WindowData* w = FindLocked(s, hwnd);
  if (!w) return 0;
  switch (index) {
    case GWL_STYLE:
      return static_cast<intptr_t>(std::exchange(w->style, static_cast<uint32_t>(value)));
    case GWL_EXSTYLE:
      return static_cast<intptr_t>(std::exchange(w->exStyle, static_cast<uint32_t>(value)));
    case GWLP_USERDATA:
      return std::exchange(w->userData, value);
    case GWLP_ID:
      return static_cast<intptr_t>(std::exchange(w->id, static_cast<uintptr_t>(value)));
    case GWLP_WNDPROC: {
      // A dialog keeps its class procedure; a null procedure is refused.
      if (w->dialog || value == 0) return 0;
      return reinterpret_cast<intptr_t>(std::exchange(w->proc, reinterpret_cast<WNDPROC>(value)));
    }
    case DWLP_MSGRESULT:
      return w->dialog ? std::exchange(w->dialog->messageResult, value) : 0;
    case DWLP_USER:
      return w->dialog ? std::exchange(w->dialog->user, value) : 0;
    default:
      return 0;
  }
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, message, wParam, lParam) : DefWindowProc(hwnd, message, wParam, lParam);
}

// Lists all descendants level by level: the direct children first, then theirs. False means a null
// callback, an unknown parent or a callback that stopped the walk; a window without children gives
// true.
bool EnumChildWindows(HWND parent, bool (*callback)(HWND hwnd, LPARAM lParam), LPARAM lParam) {
  if (!callback) return false;
  // The children are collected first, so the callback may move, create or
  // destroy windows.
  std::vector<HWND> found;
  {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    WindowData* w = FindLocked(s, parent);
    if (!w) return false;
    std::vector<HWND> pending(w->children.begin(), w->children.end());
    // Goes by index because the list grows during the walk, which would invalidate iterators.
    for (size_t i = 0; i < pending.size(); ++i) {
      found.push_back(pending[i]);
      if (WindowData* child = FindLocked(s, pending[i]))
        pending.insert(pending.end(), child->children.begin(), child->children.end());
    }
  }
  for (HWND child : found) {
    // An earlier callback may have destroyed this window.
    if (!IsWindow(child)) continue;
    if (!callback(child, lParam)) return false;
  }
  return true;
}

bool SetWindowText(HWND hwnd, const char* text) {
  // Goes through the window's procedure, which may treat the text in its own way. GetWindowText
  // reads the stored title directly and sends nothing, so it does not wait for another thread.
  return IsWindow(hwnd) && SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0;
}

int GetWindowText(HWND hwnd, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  // Ends the buffer first, so the caller has an empty string even when the window is unknown.
  buffer[0] = '\0';
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  WindowData* w = FindLocked(s, hwnd);
  if (!w) return 0;
  size_t n = std::min(w->title.size(), static_cast<size_t>(size) - 1);
  std::memcpy(buffer, w->title.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

// Returns whether the window was visible before, not whether the call worked. Reading the style
// and changing it both happen on the owner's thread, so no other thread's ShowWindow comes between
// them.
bool ShowWindow(HWND hwnd, int command) {
  return RunOnOwner(hwnd, [hwnd, command]() -> intptr_t {
           // Looks at the window's own style bit only; a window under a hidden parent can count as
           // visible here.
           bool wasVisible = (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_VISIBLE) != 0;
           bool show = command != SW_HIDE;
           if (show != wasVisible) {
             SendMessage(hwnd, WM_SHOWWINDOW, show ? 1 : 0, 0);
             UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW);
             if (command == SW_SHOWNA || command == SW_SHOWNOACTIVATE) flags |= SWP_NOACTIVATE;
             SetWindowPosOnOwner(hwnd, 0, 0, 0, 0, 0, flags);
           }
           return wasVisible ? 1 : 0;
         }) != 0;
}

bool MoveWindow(HWND hwnd, int x, int y, int width, int height, bool repaint) {
  return SetWindowPos(hwnd, 0, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

bool SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
  // The arguments are captured by value, so the call does not depend on the caller's variables
  // while it runs on the owner's thread.
  return RunOnOwner(hwnd, [=]() -> intptr_t {
           return SetWindowPosOnOwner(hwnd, insertAfter, x, y, width, height, flags) ? 1 : 0;
         }) != 0;
}

bool GetClientRect(HWND hwnd, RECT* rect) {
  if (!rect) return false;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  WindowData* w = FindLocked(s, hwnd);
  if (!w) return false;
  *rect = RECT{0, 0, ClientWidth(*w), ClientHeight(*w)};
  return true;
}

bool GetWindowRect(HWND hwnd, RECT* rect) {
  if (!rect) return false;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  WindowData* w = FindLocked(s, hwnd);
  if (!w) return false;
  *rect = ScreenRectLocked(s, *w);
  return true;
}

bool ClientToScreen(HWND hwnd, POINT* point) {
  if (!point) return false;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  WindowData* w = FindLocked(s, hwnd);
  if (!w) return false;
  POINT origin = ClientOriginLocked(s, *w);
  point->x += origin.x;
  point->y += origin.y;
  return true;
}

bool ScreenToClient(HWND hwnd, POINT* point) {
  if (!point) return false;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  WindowData* w = FindLocked(s, hwnd);
  if (!w) return false;
  POINT origin = ClientOriginLocked(s, *w);
  point->x -= origin.x;
  point->y -= origin.y;
  return true;
}

// The reverse of the client size calculation: grows a wanted client area to the window around it.
// With WS_CAPTION and WS_THICKFRAME, 0,0,300,200 becomes -4,-23,304,204; a menu takes the top up
// by another 19.
bool AdjustWindowRectEx(RECT* rect, uint32_t style, bool menu, uint32_t exStyle) {
  if (!rect) return false;
  RECT f = FrameInsets(style, exStyle);
  rect->left -= f.left;
  rect->top -= f.top + (menu ? 19 : 0);
  rect->right += f.right;
  rect->bottom += f.bottom;
  return true;
}

HWND WindowFromPoint(POINT point) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  return WindowFromPointLocked(s, point);
}

// ---- Backend and client images ----

void SetWindowBackend(WindowBackend* backend) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The pointer is stored, not owned, and null brings back the offscreen backend. The new backend
  // is not told of windows that already exist.
  s.backend = backend;
}

WindowBackend& CurrentWindowBackend() { return BackendOf(S()); }

void SetOffscreenDisplay(int width, int height, int bitsPerPixel, int refreshRate) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.offscreenDisplay = DisplayInfo{width, height, bitsPerPixel, refreshRate};
}

// Holds the image's mutex for as long as the object lives. A thread must not resize or present the
// same window meanwhile, as both lock that mutex again. An unknown window leaves the object empty,
// and its getters then answer 0 or null.
ClientImage::ClientImage(HWND hwnd) {
  State& s = S();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (WindowData* w = FindLocked(s, hwnd)) mImage = w->image;
  }
  // Locked only after the table's mutex is released, since the holder of an image may call the
  // window layer. The shared pointer keeps the pixels alive if the window goes.
  if (mImage) mImage->mutex.lock();
}

ClientImage::~ClientImage() {
  // Runs before the member pointer is released, so the mutex still exists when it is unlocked.
  if (mImage) mImage->mutex.unlock();
}

int ClientImage::Width() const { return mImage ? mImage->width : 0; }
int ClientImage::Height() const { return mImage ? mImage->height : 0; }
// In bytes, at four bytes a pixel; rows follow each other without padding.
int ClientImage::Pitch() const { return mImage ? mImage->width * 4 : 0; }
uint32_t* ClientImage::Pixels() { return mImage && !mImage->pixels.empty() ? mImage->pixels.data() : nullptr; }
uint32_t ClientImage::PresentCount() const { return mImage ? mImage->presents : 0; }

uint32_t ClientImage::Pixel(int x, int y) const {
  if (!mImage || x < 0 || y < 0 || x >= mImage->width || y >= mImage->height) return 0;
  // Rows lie one after another: in an image 640 wide, pixel 3,2 is entry 2 * 640 + 3 = 1283. A
  // point outside the image gives 0, which is also a possible pixel value.
  return mImage->pixels[static_cast<size_t>(y) * static_cast<size_t>(mImage->width) + static_cast<size_t>(x)];
}

// Returns true once the window is found, even if the area lies wholly outside the image; such a
// call is counted in presents but does not reach the backend. A null area means the whole image.
bool PresentClientImage(HWND hwnd, const RECT* area) {
  State& s = S();
  std::shared_ptr<ImageData> image;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (WindowData* w = FindLocked(s, hwnd)) image = w->image;
  }
  if (!image) return false;
  RECT full;
  {
    // Released before the backend is called, so the backend can open the image itself to read the
    // pixels.
    std::lock_guard<std::mutex> lock(image->mutex);
    image->presents++;
    full = RECT{0, 0, image->width, image->height};
  }
  RECT clipped = full;
  if (area) {
    clipped.left = std::max(area->left, 0);
    clipped.top = std::max(area->top, 0);
    clipped.right = std::min(area->right, full.right);
    clipped.bottom = std::min(area->bottom, full.bottom);
  }
  if (clipped.left < clipped.right && clipped.top < clipped.bottom) BackendOf(s).ImagePresented(hwnd, clipped);
  return true;
}

}  // namespace Platform
