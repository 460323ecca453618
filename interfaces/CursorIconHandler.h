#pragma once

#include "core/Element.h"

namespace MRV2 {

/// Chooses the mouse cursor shown over the engine window (kind 180, a
/// per-Core singleton listening to the input manager): a table of 10 modes
/// x 8 states (0 no button, 1 left, 2 right, 3 both; + 4 with the pointer
/// outside the view) gives an icon: 0 none, 1 "Arrow", 2 "Finger",
/// 3 "FingerClick", 4 "Hand", 5 "HandGrab", 6 "Help", 7 "HourGlass",
/// 8 "Magnify". Engine thread only.
class CursorIconHandler : public Element {
public:
  static constexpr int kKind = Kind::CursorIconHandler;
  /// Stores the mode unchanged (lookups clamp it to 0-9), then updates the
  /// cursor.
  virtual void SetCursorIconMode(int mode) = 0;
  /// The stored mode.
  virtual int GetCursorIconMode() = 0;
  /// Sets the entry of a mode (clamped to 0-9) and state (clamped to 0-7)
  /// to any icon number, then updates the cursor.
  virtual void SetCursorIcon(int mode, int state, int icon) = 0;
  /// The entry of a mode (clamped) and state (clamped).
  virtual int GetCursorIcon(int mode, int state) = 0;
  /// Looks the cursor up for the current state and sets it; nothing
  /// without an engine window. flag is not read.
  virtual void UpdateCursor(int flag) = 0;
};

/// The state number of a cursor state name ("None", "Left", "Right",
/// "Both", "NoneOutside", ... "BothOutside", without regard to case); -1
/// for other names.
int CursorStateFromName(const char* name);
/// The icon number of an icon name ("None", "Arrow", ... "Magnify",
/// without regard to case); -1 for other names. Defined with the script
/// library's shared operations, which the cursor script functions use too.
int CursorIconFromName(const char* name);
/// The name of an icon number 0-8, null for others (defined there as well).
const char* CursorIconName(int icon);

}  // namespace MRV2
