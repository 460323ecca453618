#pragma once

#include "core/Element.h"
#include "core/TextFunctions.h"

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

/// The cursor state names by state number (0-7).
inline constexpr const char* kCursorStateNames[] = {"None",        "Left",        "Right",        "Both",
                                                    "NoneOutside", "LeftOutside", "RightOutside", "BothOutside"};
/// The cursor icon names by icon number (0-8).
inline constexpr const char* kCursorIconNames[] = {"None", "Arrow",     "Finger", "FingerClick", "Hand",
                                                   "HandGrab", "Help", "HourGlass", "Magnify"};
inline constexpr int kCursorStateCount = static_cast<int>(sizeof kCursorStateNames / sizeof kCursorStateNames[0]);
inline constexpr int kCursorIconCount = static_cast<int>(sizeof kCursorIconNames / sizeof kCursorIconNames[0]);

/// The index of text in names (without regard to case); -1 for null and
/// other texts.
inline int CursorNameIndex(const char* const* names, int count, const char* text) {
  if (!text) return -1;
  for (int i = 0; i < count; ++i)
    if (CompareNoCaseText(names[i], text) == 0) return i;
  return -1;
}

/// The state number of a cursor state name ("None", "Left", "Right",
/// "Both", "NoneOutside", ... "BothOutside", without regard to case); -1
/// for null and other names.
inline int CursorStateFromName(const char* name) {
  return CursorNameIndex(kCursorStateNames, kCursorStateCount, name);
}
/// The icon number of an icon name ("None", "Arrow", ... "Magnify",
/// without regard to case); -1 for null and other names.
inline int CursorIconFromName(const char* name) { return CursorNameIndex(kCursorIconNames, kCursorIconCount, name); }
/// The name of an icon number 0-8, null for others.
inline const char* CursorIconName(int icon) {
  return icon >= 0 && icon < kCursorIconCount ? kCursorIconNames[icon] : nullptr;
}

}  // namespace MRV2
