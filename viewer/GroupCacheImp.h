#pragma once

#include <atomic>

#include "core/AtomicRefCount.h"
#include "interfaces/GroupCache.h"

namespace MRV2 {

class ElementContainer;
class Mesh;

class GroupCacheImp final : public SharedElementBase<GroupCache> {
public:
  static constexpr int kGroups = 4;
  /// Stands for every group in Invalidate and Rebuild.
  static constexpr int kAll = 4;

  explicit GroupCacheImp(Core* core) : SharedElementBase(core) {}
  /// Releases the mouse-over mesh and the lists and leaves the Core's
  /// instance slot when it is the registered one.
  int Destroy() override;
  int GetKind() override { return Kind::GroupCache; }

  int Invalidate(int group) override;
  int Rebuild(int group, SceneGraph* scene) override;
  Iterator* GetGroup(int group, int mode, SceneGraph* scene) override;
  int ReleaseGroup(int group, Iterator** iterator) override;
  int Update(int step, SceneGraph* scene) override;

  /// The mesh under the pointer at the last mouse-over test, or null.
  Mesh* GetMouseOverMesh() const { return mMouseOver; }

private:
  void UpdateBillboards(SceneGraph* scene);
  void UpdateAngleImages(SceneGraph* scene);
  void UpdateMouseOver(SceneGraph* scene);

  ElementContainer* mGroups[kGroups] = {};
  // Set by any thread (a scene loading on a download worker invalidates),
  // read and cleared on the engine thread.
  std::atomic<int> mDirty[kGroups] = {};
  Mesh* mMouseOver = nullptr;
};

}  // namespace MRV2
