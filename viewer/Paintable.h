#pragma once

#include "core/Kinds.h"

namespace MRV2 {

/// Draws frames for the message loop (interface id 32). Engine thread.
class Paintable {
public:
  static constexpr int kInterfaceId = InterfaceId::Paintable;
  virtual ~Paintable() = default;
  /// Paint's answer when memory for the frame could not be had.
  static constexpr int kPaintOutOfMemory = 2;
  /// Draws one frame elapsedMs milliseconds after the previous one; flag is
  /// always 1. 0, or kPaintOutOfMemory when memory for the frame ran out
  /// (the frame is given up).
  virtual int Paint(int elapsedMs, int flag) = 0;
};

}  // namespace MRV2
