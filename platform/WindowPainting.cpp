// The window table: painting and the display.
#include "platform/Window.h"

#include <algorithm>

#include "platform/Thread.h"
#include "platform/WindowState.h"

namespace Platform {

using namespace detail;

// ---- Painting ----

bool InvalidateRect(HWND hwnd, const RECT* rect, bool erase) {
  State& s = S();
  std::shared_ptr<ThreadQueue> notify;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    WindowData* w = FindLocked(s, hwnd);
    if (!w) return false;
    if (!w->destroying) notify = InvalidateLocked(s, *w, rect, erase);
  }
  if (notify) notify->NotifyInput();
  return true;
}

bool ValidateRect(HWND hwnd, const RECT* rect) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  WindowData* w = FindLocked(s, hwnd);
  if (!w) return false;
  ValidateLocked(s, *w);
  return true;
}

bool RedrawWindow(HWND hwnd, const RECT* rect, const void* region, UINT flags) {
  if (region) return false;
  State& s = S();
  std::vector<HWND> children;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    WindowData* w = FindLocked(s, hwnd);
    if (!w) return false;
    // The list is copied because the calls below take the mutex again and may run window
    // procedures that change it.
    if (flags & RDW_ALLCHILDREN) children = w->children;
  }
  if (flags & RDW_INVALIDATE) InvalidateRect(hwnd, rect, (flags & RDW_ERASE) && !(flags & RDW_NOERASE));
  if (flags & RDW_VALIDATE) ValidateRect(hwnd, rect);
  // The rectangle is in hwnd's client coordinates and means nothing to a child, so children get
  // null. Without RDW_UPDATENOW they are marked but not painted inside this call.
  for (HWND child : children) RedrawWindow(child, nullptr, nullptr, flags & ~RDW_UPDATENOW);
  if (flags & RDW_UPDATENOW) UpdateWindow(hwnd);
  return true;
}

bool UpdateWindow(HWND hwnd) {
  State& s = S();
  bool paint = false;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    WindowData* w = FindLocked(s, hwnd);
    if (!w) return false;
    // Only the owner thread paints at once. A window of another thread stays invalid, and the call
    // still answers true.
    paint = w->invalid && w->thread == GetCurrentThreadId() && VisibleLocked(s, *w);
  }
  if (paint) SendMessage(hwnd, WM_PAINT, 0, 0);
  return true;
}

bool GetUpdateRect(HWND hwnd, RECT* rect) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  WindowData* w = FindLocked(s, hwnd);
  if (!w || !w->invalid) {
    if (rect) *rect = RECT{};
    return false;
  }
  if (rect) *rect = w->update;
  return true;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
  State& s = S();
  bool erase = false;
  RECT area;
  HDC (*acquire)(HWND) = nullptr;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    WindowData* w = FindLocked(s, hwnd);
    if (!w || w->thread != GetCurrentThreadId()) return nullptr;
    // Area and erase flag are taken before the window is validated, since they describe the update
    // that validation ends. Validating before WM_ERASEBKGND is sent means that an invalidation
    // made by its handler stays pending.
    area = w->invalid ? w->update : RECT{};
    erase = w->erase;
    ValidateLocked(s, *w);
    acquire = s.acquireDC;
  }
  HDC dc = acquire ? acquire(hwnd) : nullptr;
  // The caller is the owner thread, so SendMessage runs the procedure directly. A nonzero answer
  // counts as erased; zero leaves fErase true, which tells the painter to fill the background
  // itself.
  bool erased = erase && SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) != 0;
  if (paint) {
    paint->hdc = dc;
    paint->fErase = erase && !erased;
    paint->rcPaint = area;
  }
  return dc;
}

bool EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
  State& s = S();
  void (*release)(HWND, HDC) = nullptr;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    release = s.releaseDC;
  }
  if (release && paint && paint->hdc) release(hwnd, paint->hdc);
  return true;
}

// Change the hooks only while no paint is open: BeginPaint and EndPaint read them separately, so a
// DC would otherwise go to the release function of another pair.
void SetPaintDeviceContextHooks(HDC (*acquire)(HWND hwnd), void (*release)(HWND hwnd, HDC dc)) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.acquireDC = acquire;
  s.releaseDC = release;
}

// ---- Display ----

bool EnumDisplaySettings(const char* deviceName, uint32_t modeNumber, DEVMODE* mode) {
  if (!mode || (deviceName && *deviceName)) return false;
  // There is a single mode: index 0 and the current settings give the same answer, and index 1
  // fails, which ends a caller's enumeration loop.
  if (modeNumber != ENUM_CURRENT_SETTINGS && modeNumber != 0) return false;
  DisplayInfo info;
  if (!BackendOf(S()).QueryDisplay(&info)) return false;
  mode->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
  // Clamping comes before the cast, as a negative value would turn into a huge unsigned one: -1
  // would become 4294967295.
  mode->dmBitsPerPel = static_cast<uint32_t>(std::max(0, info.bitsPerPixel));
  mode->dmPelsWidth = static_cast<uint32_t>(std::max(0, info.width));
  mode->dmPelsHeight = static_cast<uint32_t>(std::max(0, info.height));
  // A rate of 0 would stop every caller that paces frames by it.
  mode->dmDisplayFrequency = info.refreshRate > 0 ? static_cast<uint32_t>(info.refreshRate) : 60u;
  return true;
}

}  // namespace Platform
