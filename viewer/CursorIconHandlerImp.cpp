/*
 * Chooses the mouse cursor from a table indexed by mode and state, and hands it to the window
 * system. Input events store the pointer position or a button flag and then run UpdateCursor,
 * which derives the state, looks up the icon and loads its resource. Changing the mode or a table
 * entry runs the same update at once. Init has to come first, because it fills the table and
 * registers the images the icons lead to.
 */
#include "viewer/CursorIconHandlerImp.h"

#include <algorithm>

#include "core/Core.h"
#include "core/SystemApp.h"
#include "core/TextFunctions.h"
#include "platform/Window.h"
#include "viewer/CursorImages.h"
#include "viewer/Win32Window.h"

namespace MRV2 {

namespace {

// The cursor resource of each icon number; 0: no cursor.
constexpr int kIconResources[] = {
    0,           kCursorArrow, kCursorFinger,    kCursorFingerClick, kCursorHand, kCursorHandGrab,
    kCursorHelp, kCursorHourGlass, kCursorMagnify,
};
constexpr int kIconCount = static_cast<int>(sizeof kIconResources / sizeof kIconResources[0]);
static_assert(kIconCount == kCursorIconCount, "one cursor resource for each icon name");

// Modes 0-4 by state; modes 5-9 repeat them.
constexpr int16_t kDefaultModes[5][8] = {
    {1, 5, 8, 4, 1, 5, 8, 4},
    {2, 3, 3, 3, 0, 0, 0, 0},
    {4, 4, 5, 4, 4, 4, 5, 4},
    {6, 6, 6, 6, 6, 6, 6, 6},
    {7, 7, 7, 7, 7, 7, 7, 7},
};

int ClampMode(int mode) { return std::clamp(mode, 0, CursorIconHandlerImp::kModes - 1); }
int ClampState(int state) { return std::clamp(state, 0, CursorIconHandlerImp::kStates - 1); }

}  // namespace

int CursorIconHandlerImp::Init() {
  for (int mode = 0; mode < kModes; ++mode)
    for (int state = 0; state < kStates; ++state) mTable[mode * kStates + state] = kDefaultModes[mode % 5][state];
  // Without a SystemApp the table is still built; only the image registration is left out.
  if (auto* app = KindCastAs<SystemApp>(mCore->GetInstance(Kind::SystemApp)))
    RegisterViewerCursors(app->GetInstanceHandle());
  return 0;
}

int CursorIconHandlerImp::Destroy() {
  // Clears the core's slot only while it still holds this object, so another handler installed
  // there stays.
  if (mCore->GetInstance(Kind::CursorIconHandler) == this) mCore->SetInstance(Kind::CursorIconHandler, nullptr);
  return ElementBase::Destroy();
}

void* CursorIconHandlerImp::GetInterface(int id) {
  return id == InputEvents::kInterfaceId ? static_cast<InputEvents*>(this) : nullptr;
}

void CursorIconHandlerImp::SetCursorIconMode(int mode) {
  // Kept as given and clamped only at lookup: mode 12 reads row 9, while GetCursorIconMode still
  // returns 12.
  mMode = mode;
  UpdateCursor(0);
}

void CursorIconHandlerImp::SetCursorIcon(int mode, int state, int icon) {
  mTable[ClampMode(mode) * kStates + ClampState(state)] = static_cast<int16_t>(icon);
  UpdateCursor(0);
}

int CursorIconHandlerImp::GetCursorIcon(int mode, int state) {
  return mTable[ClampMode(mode) * kStates + ClampState(state)];
}

void CursorIconHandlerImp::UpdateCursor(int) {
  Win32Window* native = InterfaceOf<Win32Window>(mCore->GetInstance(Kind::Window));
  Platform::HWND hwnd = native ? native->GetHwnd() : 0;
  Platform::RECT client{};
  if (!hwnd || !Platform::GetClientRect(hwnd, &client)) return;
  Platform::POINT topLeft{client.left, client.top}, bottomRight{client.right, client.bottom}, pointer{mX, mY};
  Platform::ClientToScreen(hwnd, &topLeft);
  Platform::ClientToScreen(hwnd, &bottomRight);
  Platform::ClientToScreen(hwnd, &pointer);
  bool outside = pointer.x < topLeft.x || pointer.x > bottomRight.x || pointer.y < topLeft.y ||
                 pointer.y > bottomRight.y;
  // Bit 0 is button 1, bit 1 is button 2 and bit 2 a pointer outside the client area. Button 1
  // held outside gives 1 + 4 = 5, which in default mode 0 selects icon 5, the grabbing hand.
  int state = (mButtons[1] ? 1 : 0) + (mButtons[2] ? 2 : 0) + (outside ? 4 : 0);
  int icon = mTable[ClampMode(mMode) * kStates + state];
  mCurrentIcon = icon;
  auto* app = KindCastAs<SystemApp>(mCore->GetInstance(Kind::SystemApp));
  if (!app) return;
  // SetCursorIcon stores icons unchecked, so the range is tested here: 0 and numbers outside 1-8
  // end as a null cursor.
  int resource = icon >= 1 && icon < kIconCount ? kIconResources[icon] : 0;
  Platform::SetCursor(resource ? Platform::LoadCursor(app->GetInstanceHandle(), resource) : 0);
}

int CursorIconHandlerImp::OnMouseMove(int x, int y) {
  mX = x;
  mY = y;
  UpdateCursor(0);
  return 0;
}

int CursorIconHandlerImp::OnDoubleClick(int, int x, int y) { return OnMouseMove(x, y); }
int CursorIconHandlerImp::OnWheel(int, int x, int y) { return OnMouseMove(x, y); }

int CursorIconHandlerImp::OnButton(int button, bool down, int x, int y) {
  mX = x;
  mY = y;
  // Other button numbers leave the flags alone but still move the pointer and refresh the cursor.
  if (button >= 0 && button <= 2) mButtons[button] = down;
  UpdateCursor(0);
  return 0;
}

int CursorIconHandlerImp::OnFocus(bool gained) {
  mFocus = gained;
  UpdateCursor(0);
  return 0;
}

}  // namespace MRV2
