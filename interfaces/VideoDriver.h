#pragma once

#include "core/Element.h"

namespace MRV2 {

class VideoDevice;

/// Creates, holds and releases the instance's drawing device (kind 102, a
/// per-Core singleton). Engine thread.
class VideoDriver : public Element {
public:
  static constexpr int kKind = Kind::VideoDriver;
  /// A new device; null when one exists already or none can be made.
  virtual VideoDevice* CreateDevice() = 0;
  /// Deletes the device. 0.
  virtual int ReleaseDevice() = 0;
  /// The current device (not an element, not counted), or null.
  virtual VideoDevice* GetDevice() = 0;
};

}  // namespace MRV2
