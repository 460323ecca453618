#pragma once

#include "core/Element.h"

namespace MRV2 {

/// The mouse state the camera, the walking physics, the selection and the
/// group cache read each frame (kind 114, a per-Core singleton and module).
/// Positions are normalised: x from -1 at the left edge to 1 at the right,
/// y from -1 at the top to 1 at the bottom. Engine thread only.
class Mouse : public Element {
public:
  static constexpr int kKind = Kind::Mouse;
  /// Recomputes the normalised position. 0.
  virtual int Update() = 0;
  virtual bool IsOverWindow() = 0;
  /// For 1 (left) and 2 (right); false for other buttons.
  virtual bool IsButtonDown(int button) = 0;
  /// Set by a button, double-click or wheel event since the flag was last
  /// cleared (the viewer clears it after every frame).
  virtual bool GetButtonEventFlag() = 0;
  virtual void SetButtonEventFlag(bool flag) = 0;
  virtual float GetX() = 0;
  virtual float GetY() = 0;
  virtual float GetStoredValue() = 0;
  /// Move the system cursor to a normalised position.
  virtual void SetX(float x) = 0;
  virtual void SetY(float y) = 0;
  virtual void SetStoredValue(float value) = 0;
};

}  // namespace MRV2
