#pragma once

#include "core/Element.h"

namespace MRV2 {

class Mesh;

/// The collision model of one mesh (kind 168), made by the walking physics
/// and kept as the mesh's attachment 2.
class Collider : public Element {
public:
  static constexpr int kKind = Kind::Collider;
  /// The mesh whose first MeshFrame the collider reads.
  virtual int SetMesh(Mesh* mesh) = 0;
  /// Builds the triangle tree from the mesh's face segments. 0 on success,
  /// 1 on failure.
  virtual int Build() = 0;
  /// Places the model in the world (16 floats, row vectors).
  virtual int SetTransform(const float* matrix) = 0;
};

}  // namespace MRV2
