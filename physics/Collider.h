#pragma once

#include "core/Element.h"

namespace MRV2 {

class Mesh;

/// The collision model of one mesh (kind 168), made by the walking physics
/// and kept as the mesh's attachment 2: the triangles of the mesh's first
/// frame, their positions and a tree of oriented boxes over them, placed in
/// the world by a model-to-world matrix. Engine thread only.
class Collider : public Element {
public:
  static constexpr int kKind = Kind::Collider;
  /// The mesh whose first MeshFrame the collider reads (no reference is
  /// taken). 0.
  virtual int SetMesh(Mesh* mesh) = 0;
  /// The mesh handed to SetMesh, or null.
  virtual Mesh* GetMesh() = 0;
  /// Sets the translation of the transform to xyz. 0.
  virtual int SetTranslation(const float* xyz) = 0;
  /// Sets the translation of the transform to matrix's elements 12-14. 0.
  virtual int SetTranslationFromMatrix(const float* matrix) = 0;
  /// Places the model in the world (16 floats, row vectors, translation in
  /// elements 12-14). 0.
  virtual int SetTransform(const float* matrix) = 0;
  /// The identity transform. 0.
  virtual int ResetTransform() = 0;
  /// Builds the triangle tree from the mesh's face segments. 0 on success,
  /// 1 on failure (no mesh, frame or usable triangle), with an empty model.
  virtual int Build() = 0;
};

}  // namespace MRV2
