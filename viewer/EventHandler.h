#pragma once

#include "core/Element.h"

namespace MRV2 {

/// Turns mouse keys and keys into the page events "OnMouseKeyPress",
/// "OnMouseKeyRelease", "OnKeyPress" and "OnKeyRelease", and pointer
/// movement and focus into the group cache's mouse-over test (kind 163, a
/// per-Core singleton). Its behaviour is its InputEvents (24): it appends
/// itself to the input manager's listeners at Init and leaves them when it
/// ends. Engine thread only.
class EventHandler : public Element {
public:
  static constexpr int kKind = Kind::EventHandler;
};

}  // namespace MRV2
