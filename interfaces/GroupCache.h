#pragma once

#include "core/Element.h"

namespace MRV2 {

class Iterator;
class SceneGraph;

/// Keeps the meshes that need per-frame work in groups, rebuilt lazily from
/// the scene's Mesh list, and does that work (kind 24, a per-Core
/// singleton): group 0 billboards, 1 angle images, 2 occluding meshes (the
/// mouse-over candidates), 3 unused. The scene graph calls Update with steps
/// 0 and 1 after the node tree is updated and 2 and 3 after camera
/// navigation. Engine thread only.
class GroupCache : public Element {
public:
  static constexpr int kKind = Kind::GroupCache;
  /// Flags group 0-3 for rebuilding at its next read (4: all). Returns the
  /// group number. Any thread may call it (a scene loads on a download
  /// worker); the other operations belong to the engine thread.
  virtual int Invalidate(int group) = 0;
  /// Refills group 0-2 from the scene's Mesh list (4: all). 0.
  virtual int Rebuild(int group, SceneGraph* scene) = 0;
  /// An iterator over group 0-3 (container iterator types), rebuilt first
  /// when it is read while flagged. Null on failure.
  virtual Iterator* GetGroup(int group, int mode, SceneGraph* scene) = 0;
  virtual int ReleaseGroup(int group, Iterator** iterator) = 0;
  /// Step 0 billboards, 1 angle images, 2 mouse-over, 3 distance events. 0.
  virtual int Update(int step, SceneGraph* scene) = 0;
};

}  // namespace MRV2
