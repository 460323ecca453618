#pragma once

#include "core/Element.h"

namespace MRV2 {

class Iterator;
class MeshFrame;
class SceneGraph;

/// Simplifies the texture-coordinate data of a scene before it is saved
/// (kind 131). Keeps no state. Engine thread (or the thread that saves the
/// scene).
class SGOptimizer : public Element {
 public:
  static constexpr int kKind = Kind::SGOptimizer;
  /// Algorithm 0 drops the coordinates of layers whose texture generates
  /// them (and their matrices when they do not scale); algorithm 1 bakes a
  /// layer's matrix into its coordinates when every frame of the mesh uses
  /// the same matrix at that place. Other values do nothing. 0.
  virtual int Optimize(SceneGraph* scene, int algorithm) = 0;
  /// Makes target's face segments take the equal parts (faces, colours,
  /// materials, positions, normals, texture coordinates) of the frames
  /// walked by frames, from the last to the first, until every part found
  /// an equal one. 0.
  virtual int ShareEqualParts(Iterator* frames, MeshFrame* target) = 0;
};

}  // namespace MRV2
