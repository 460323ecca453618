/*
 * Keeps a copy of the desktop's display mode: Init and later Refresh calls fill it, and the
 * getters answer from it without asking the platform again.
 */
#include "viewer/ScreenImp.h"

#include "core/Core.h"

namespace MRV2 {

namespace {
bool PlatformDisplay(Platform::DEVMODE* mode) {
  return Platform::EnumDisplaySettings(nullptr, Platform::ENUM_CURRENT_SETTINGS, mode);
}
}  // namespace

int ScreenImp::Init() {
  Refresh();
  return 0;
}

int ScreenImp::Destroy() {
  if (mCore && mCore->GetInstance(Kind::Screen) == this) mCore->SetInstance(Kind::Screen, nullptr);
  return ElementBase::Destroy();
}

int ScreenImp::Refresh() {
  // Failure is assumed first, so a failed query makes the getters answer 1 although older sizes
  // are still stored.
  mFailed = 1;
  Platform::DEVMODE mode;
  // EnumDisplaySettings expects the caller to have set dmSize.
  mode.dmSize = sizeof(mode);
  if ((mQuery ? mQuery : &PlatformDisplay)(&mode)) {
    mWidth = static_cast<int>(mode.dmPelsWidth);
    mHeight = static_cast<int>(mode.dmPelsHeight);
    mRefreshRate = (mode.dmFields & Platform::DM_DISPLAYFREQUENCY) ? static_cast<int>(mode.dmDisplayFrequency) : 0;
    mFailed = 0;
  }
  return mFailed;
}

int ScreenImp::Get(int value, int* out) {
  if (mFailed || !out) return 1;
  *out = value;
  return 0;
}

}  // namespace MRV2
