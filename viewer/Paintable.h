#pragma once

#include "core/Kinds.h"

namespace MRV2 {

/// Draws frames for the message loop (interface id 32). Engine thread.
class Paintable {
public:
  static constexpr int kInterfaceId = InterfaceId::Paintable;
  virtual ~Paintable() = default;
  /// Draws one frame elapsedMs milliseconds after the previous one; flag is
  /// always 1.
  virtual int Paint(int elapsedMs, int flag) = 0;
};

}  // namespace MRV2
