#pragma once

#include "core/Element.h"

namespace MRV2 {

/// The mouse state module (kind 114, a per-Core singleton). Engine thread.
class Mouse : public Element {
public:
  static constexpr int kKind = Kind::Mouse;
};

}  // namespace MRV2
