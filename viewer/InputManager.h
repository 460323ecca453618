#pragma once

#include "core/Element.h"

namespace MRV2 {

class Iterator;
class Keyboard;
class Mouse;

/// Hands window input to the mouse, the keyboard and its listeners (kind
/// 158, a module and per-Core singleton). Engine thread.
class InputManager : public Element {
public:
  static constexpr int kKind = Kind::InputManager;
  /// The mouse that hears input first (plain pointer, no reference).
  virtual void SetMouse(Mouse* mouse) = 0;
  /// The keyboard that hears key and focus input first (plain pointer).
  virtual void SetKeyboard(Keyboard* keyboard) = 0;
  /// An iterator over the listeners (mode 1 read, 2 append), given back
  /// with ReleaseListeners; null when none can be made.
  virtual Iterator* GetListeners(int mode) = 0;
  virtual int ReleaseListeners(Iterator** iterator) = 0;
};

}  // namespace MRV2
