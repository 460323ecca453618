#pragma once

#include "core/Element.h"

namespace MRV2 {

class Iterator;
class Keyboard;
class Mouse;

/// Passes window input to the mouse and keyboard state and then to every
/// registered listener (kind 158, a per-Core singleton and module). It
/// answers InputEvents (24) and PlugableModule (31). Engine thread only.
class InputManager : public Element {
public:
  static constexpr int kKind = Kind::InputManager;
  /// Plain pointers, not counted.
  virtual void SetMouse(Mouse* mouse) = 0;
  virtual Mouse* GetMouse() = 0;
  virtual void SetKeyboard(Keyboard* keyboard) = 0;
  virtual Keyboard* GetKeyboard() = 0;
  /// An iterator over the listener container (elements answering
  /// InputEvents); container iterator types, 2 to append or remove. Null
  /// when the container is missing.
  virtual Iterator* GetListeners(int mode) = 0;
  /// Gives it back. 0.
  virtual int ReleaseListeners(Iterator** iterator) = 0;
};

}  // namespace MRV2
