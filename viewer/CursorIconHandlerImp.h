/*
 * Declares the handler that turns pointer and button input into a cursor choice: the input methods
 * and setters write the shared mode, table, buttons and position, and UpdateCursor reads them.
 */
#pragma once

#include <cstdint>

#include "interfaces/CursorIconHandler.h"
#include "interfaces/InputEvents.h"

namespace MRV2 {

class CursorIconHandlerImp final : public ElementBase<CursorIconHandler>, public InputEvents {
public:
  static constexpr int kModes = 10;
  // Two buttons and the outside flag give 2 x 2 x 2 states.
  static constexpr int kStates = 8;

  explicit CursorIconHandlerImp(Core* core) : ElementBase(core) {}
  /// Builds the default table and registers the cursor images of the
  /// core's module.
  int Init() override;
  int Destroy() override;
  int GetKind() override { return Kind::CursorIconHandler; }
  void* GetInterface(int id) override;

  void SetCursorIconMode(int mode) override;
  int GetCursorIconMode() override { return mMode; }
  void SetCursorIcon(int mode, int state, int icon) override;
  int GetCursorIcon(int mode, int state) override;
  void UpdateCursor(int flag) override;

  int OnDoubleClick(int button, int x, int y) override;
  int OnButton(int button, bool down, int x, int y) override;
  int OnWheel(int steps, int x, int y) override;
  int OnMouseMove(int x, int y) override;
  int OnKey(int, bool) override { return 0; }
  int OnFocus(bool gained) override;

  /// The icon last chosen; -1 before the first update.
  int GetCurrentIcon() const { return mCurrentIcon; }

private:
  int mMode = 0;
  // One row of kStates icons per mode: mode 2, state 5 is entry 2 * 8 + 5 = 21.
  int16_t mTable[kModes * kStates] = {};
  bool mButtons[3] = {};
  // In client coordinates; -1, -1 counts as outside until a first pointer event arrives.
  int mX = -1, mY = -1;
  int mCurrentIcon = -1;
  bool mFocus = false;
};

}  // namespace MRV2
