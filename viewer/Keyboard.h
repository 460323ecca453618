#pragma once

#include "core/Element.h"

namespace MRV2 {

/// The keyboard state module (kind 113, a per-Core singleton). Engine
/// thread.
class Keyboard : public Element {
public:
  static constexpr int kKind = Kind::Keyboard;
};

}  // namespace MRV2
