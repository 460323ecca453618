// A mouse the test places and presses by hand, for the code that reads the
// mouse state each frame (camera navigation, selection drags, mouse-over).
#pragma once

#include "core/Element.h"
#include "interfaces/Mouse.h"

namespace ViewerTest {

class PlacedMouse final : public MRV2::ElementBase<MRV2::Mouse> {
public:
  explicit PlacedMouse(MRV2::Core* core) : ElementBase(core) {}
  int GetKind() override { return MRV2::Kind::Mouse; }
  int Update() override { return 0; }
  bool IsOverWindow() override { return over; }
  bool IsButtonDown(int button) override { return (button == 1 && left) || (button == 2 && right); }
  bool GetButtonEventFlag() override { return buttonEvent; }
  void SetButtonEventFlag(bool flag) override { buttonEvent = flag; }
  float GetX() override { return x; }
  float GetY() override { return y; }
  float GetStoredValue() override { return 0; }
  void SetX(float) override {}
  void SetY(float) override {}
  void SetStoredValue(float) override {}

  /// Normalised position, -1 to 1.
  float x = 0, y = 0;
  bool over = true, left = false, right = false, buttonEvent = false;
};

}  // namespace ViewerTest
