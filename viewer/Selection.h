#pragma once

#include "core/Element.h"

namespace MRV2 {

class Iterator;

/// The nodes the visitor selected and drags with the mouse (kind 165, a
/// per-Core singleton). The operations the scene uses; the selection adds
/// its limits and drag settings.
class Selection : public Element {
public:
  static constexpr int kKind = Kind::Selection;
  /// Moves the selection by the mouse once per frame (called by the scene
  /// graph's update). 0.
  virtual int Update() = 0;
  /// An iterator over the selected entries (1 read, 2 append, 5 empty).
  virtual Iterator* GetEntries(int mode) = 0;
  virtual int ReleaseEntries(Iterator** iterator) = 0;
};

}  // namespace MRV2
