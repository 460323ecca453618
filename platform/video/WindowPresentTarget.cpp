#include "platform/video/WindowPresentTarget.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/WindowBackend.h"

namespace Platform::Video {

namespace {
// The images a thread holds between BeginPresent and EndPresent. Slots are
// kept for the next frame, so presenting allocates only the first time.
struct OpenImage {
  WindowHandle window = 0;
  bool open = false;
  std::uint64_t serial = 0;  // order of opening
  std::optional<Platform::ClientImage> access;
};
thread_local std::vector<std::unique_ptr<OpenImage>> tOpen;
thread_local std::uint64_t tOpened = 0;
}  // namespace

bool WindowPresentTarget::BeginPresent(WindowHandle window, ClientImage* image, int* screenX, int* screenY) {
  if (window == 0 || window > 0xFFFFFFFFu) return false;
  auto hwnd = static_cast<Platform::HWND>(window);
  Platform::POINT origin;
  if (!Platform::ClientToScreen(hwnd, &origin)) return false;
  OpenImage* slot = nullptr;
  for (auto& s : tOpen)
    if (!s->open) slot = s.get();
  if (!slot) {
    tOpen.push_back(std::make_unique<OpenImage>());
    slot = tOpen.back().get();
  }
  Platform::ClientImage& access = slot->access.emplace(hwnd);
  if (!access || !access.Pixels()) {
    slot->access.reset();
    return false;
  }
  image->width = access.Width();
  image->height = access.Height();
  image->pitch = access.Pitch();
  image->pixels = access.Pixels();
  *screenX = origin.x;
  *screenY = origin.y;
  slot->window = window;
  slot->open = true;
  slot->serial = ++tOpened;
  return true;
}

void WindowPresentTarget::EndPresent(WindowHandle window, const RECT& changed) {
  // The image opened last for the window (slots are reused in any order,
  // so the latest is the one a nested Begin opened after the others).
  OpenImage* last = nullptr;
  for (auto& s : tOpen)
    if (s->open && s->window == window && (!last || s->serial > last->serial)) last = s.get();
  if (!last) return;
  last->access.reset();  // gives the image back
  last->open = false;
  Platform::RECT area{changed.left, changed.top, changed.right, changed.bottom};
  Platform::PresentClientImage(static_cast<Platform::HWND>(window), &area);
}

WindowPresentTarget& WindowPresentTarget::Instance() {
  static WindowPresentTarget* target = new WindowPresentTarget;
  return *target;
}

void PresentIntoWindows() { SetPresentTarget(&WindowPresentTarget::Instance()); }

}  // namespace Platform::Video
