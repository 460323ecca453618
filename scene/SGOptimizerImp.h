#pragma once

#include "scene/SGOptimizer.h"

namespace MRV2 {

class Mesh;

class SGOptimizerImp final : public ElementBase<SGOptimizer> {
 public:
  /// A UV matrix whose two scale elements are within this of 1 does not
  /// scale.
  static constexpr float kUnitScaleTolerance = 0.01f;

  explicit SGOptimizerImp(Core* core) : ElementBase(core) {}

  int GetKind() override { return Kind::SGOptimizer; }

  int Optimize(SceneGraph* scene, int algorithm) override;
  int ShareEqualParts(Iterator* frames, MeshFrame* target) override;

 private:
  ~SGOptimizerImp() override = default;
  /// Drops the coordinates of layers whose texture generates them.
  void DropGeneratedCoordinates(SceneGraph* scene);
  /// Bakes per-position UV matrices that every frame of mesh shares.
  void BakeSharedMatrices(Mesh* mesh);
};

}  // namespace MRV2
