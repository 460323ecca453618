#include "platform/video/WindowPresentTarget.h"

#include <memory>
#include <utility>
#include <vector>

#include "platform/WindowBackend.h"

namespace Platform::Video {

namespace {
// The images a thread holds between BeginPresent and EndPresent.
thread_local std::vector<std::pair<WindowHandle, std::unique_ptr<Platform::ClientImage>>> tOpen;
}  // namespace

bool WindowPresentTarget::BeginPresent(WindowHandle window, ClientImage* image, int* screenX, int* screenY) {
  if (window == 0 || window > 0xFFFFFFFFu) return false;
  auto hwnd = static_cast<Platform::HWND>(window);
  Platform::POINT origin;
  if (!Platform::ClientToScreen(hwnd, &origin)) return false;
  auto access = std::make_unique<Platform::ClientImage>(hwnd);
  if (!*access || !access->Pixels()) return false;
  image->width = access->Width();
  image->height = access->Height();
  image->pitch = access->Pitch();
  image->pixels = access->Pixels();
  *screenX = origin.x;
  *screenY = origin.y;
  tOpen.emplace_back(window, std::move(access));
  return true;
}

void WindowPresentTarget::EndPresent(WindowHandle window, const RECT& changed) {
  for (auto it = tOpen.rbegin(); it != tOpen.rend(); ++it) {
    if (it->first != window) continue;
    tOpen.erase(std::next(it).base());  // gives the image back
    Platform::RECT area{changed.left, changed.top, changed.right, changed.bottom};
    Platform::PresentClientImage(static_cast<Platform::HWND>(window), &area);
    return;
  }
}

WindowPresentTarget& WindowPresentTarget::Instance() {
  static WindowPresentTarget* target = new WindowPresentTarget;
  return *target;
}

void PresentIntoWindows() { SetPresentTarget(&WindowPresentTarget::Instance()); }

}  // namespace Platform::Video
