#pragma once

#include "core/Kinds.h"

namespace MRV2 {

/// Window input as listeners receive it (interface id 24): the input
/// manager, mouse, keyboard, cursor handler, event handler and the current
/// camera answer it. x and y are client pixels of the engine window. Each
/// operation answers nonzero when it handled the input. Engine thread only.
class InputEvents {
public:
  static constexpr int kInterfaceId = InterfaceId::InputEvents;
  virtual ~InputEvents() = default;
  /// A double click; button 1 left, 2 right, 3 middle.
  virtual int OnDoubleClick(int button, int x, int y) = 0;
  /// A button went down (true) or up.
  virtual int OnButton(int button, bool down, int x, int y) = 0;
  /// The wheel turned by steps notches (signed).
  virtual int OnWheel(int steps, int x, int y) = 0;
  virtual int OnMouseMove(int x, int y) = 0;
  /// A key of the keyboard table went down or up (no auto-repeats).
  virtual int OnKey(int keyIndex, bool down) = 0;
  /// The engine window got or lost the keyboard focus.
  virtual int OnFocus(bool gained) = 0;
};

}  // namespace MRV2
