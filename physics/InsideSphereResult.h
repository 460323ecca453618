#pragma once

#include "core/Element.h"

namespace MRV2 {

class Collider;

/// The result of the walking physics' sphere queries against one collider
/// (kind 169), kept as the mesh's attachment 3. It keeps no reference on
/// the collider and must not outlive it. Engine thread only.
class InsideSphereResult : public Element {
public:
  static constexpr int kKind = Kind::InsideSphereResult;
  /// The number of triangles found by the last query.
  virtual int GetCount() = 0;
  /// The index-th found triangle in world space (three corners, mapped by
  /// the collider's current transform) written to out[9]; returns out.
  /// index must be below GetCount().
  virtual float* GetTriangle(float* out, int index) = 0;
  /// Replaces the found list by the triangles of collider (built) whose
  /// closest point lies strictly closer than sphere[3] to the centre
  /// sphere[0..2], both in world space; a null or unbuilt collider finds
  /// nothing. 0.
  virtual int Query(Collider* collider, const float* sphere) = 0;
};

}  // namespace MRV2
