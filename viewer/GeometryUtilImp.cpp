/*
 * Measures the vertex positions of a face segment, as an axis-aligned box or as the largest
 * distance from a point. Both measurements walk the vertex segments with EachVertexSegment and
 * their positions with EachPosition, passing lambdas that transform each position where needed and
 * widen the result. Nothing is kept between calls.
 */
#include "viewer/GeometryUtilImp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Core.h"
#include "core/ElementContainer.h"
#include "core/Iterator.h"
#include "core/Math3D.h"
#include "scene/Array.h"
#include "scene/FaceSegment.h"
#include "scene/Node.h"
#include "scene/NodeWorld.h"
#include "scene/PositionArray.h"
#include "scene/VertexSegment.h"

namespace MRV2 {

namespace {

// The largest finite float. Minimums start here and maximums at its negative, so the first
// position replaces both; with no positions, the box stays inverted, minimum above maximum.
constexpr float kBoxEmpty = 3.4028235e38f;

/// Calls f with every position of the array: straight from the float data
/// for plain arrays, one element at a time for quantised ones.
template <class F>
void EachPosition(PositionArray* positions, F&& f) {
  if (!positions || positions->GetCount() <= 0) return;
  if (positions->GetArgument() == 0) {
    const auto* p = static_cast<const float*>(positions->GetData());
    if (!p) return;
    const int count = positions->GetCount();
    for (int i = 0; i < count; ++i) f(Vector3{p[3 * i], p[3 * i + 1], p[3 * i + 2]});
    return;
  }
  Array* array = InterfaceOf<Array>(positions);
  if (!array) return;
  // The loop moves the array's own current index, so it is saved here and put back for whoever
  // else relies on it.
  const int saved = array->GetIndex();
  for (array->First(); !array->IsEnd(); array->Next()) {
    Vector3 v;
    positions->GetCurrentValue(&v);
    f(v);
  }
  array->SetIndex(saved);
}

/// Calls f(vertexSegment, count) for every vertex segment of the face
/// segment, count being how many there are; the list is given back after.
template <class F>
void EachVertexSegment(FaceSegment* segment, F&& f) {
  Iterator* it = segment->GetVertexSegments(IteratorType::Read);
  if (!it) return;
  const int count = it->GetCount();
  for (it->First(); !it->IsEnd(); it->Next())
    if (auto* vs = KindCastAs<VertexSegment>(static_cast<Element*>(it->GetCurrent()))) f(vs, count);
  // Also reached when a callback returns early, since that only leaves the lambda for one vertex
  // segment.
  segment->ReleaseVertexSegments(&it);
}

}  // namespace

int GeometryUtilImp::Destroy() {
  if (mCore->GetInstance(Kind::GeometryUtil) == this) mCore->SetInstance(Kind::GeometryUtil, nullptr);
  delete this;
  return 0;
}

// Fills box as min x, max x, min y, max y, min z, max z. The result tells whether there is more
// than one vertex segment, and is worked out even when box is null.
bool GeometryUtilImp::GetBoundingBox(float* box, FaceSegment* segment, Node* reference) {
  if (box) {
    for (int axis = 0; axis < 3; ++axis) {
      box[2 * axis] = kBoxEmpty;
      box[2 * axis + 1] = -kBoxEmpty;
    }
  }
  if (!segment) return false;
  bool several = false;
  Matrix4x4 inverseReference = WorldOf(reference);
  MatrixInvertAffine(inverseReference);
  EachVertexSegment(segment, [&](VertexSegment* vs, int count) {
    several = count > 1;
    Matrix4x4 m;
    MatrixIdentity(m);
    // With one vertex segment or no reference, m stays the identity and positions are measured as
    // stored. Otherwise a vertex segment without a node adds nothing to the box.
    if (several && reference) {
      Node* node = vs->GetNode();
      if (!node) return;
      Matrix4x4 world = WorldOf(node);
      MatrixMultiply(world, m, inverseReference);
    }
    if (!box) return;
    EachPosition(vs->GetPositionArray(), [&](const Vector3& p) {
      Vector3 q;
      TransformPoint(q, p, m);
      const float v[3] = {q.x, q.y, q.z};
      for (int axis = 0; axis < 3; ++axis) {
        // The new value comes second, so a NaN coordinate fails the comparison and leaves the box
        // as it was.
        box[2 * axis] = std::min(box[2 * axis], v[axis]);
        box[2 * axis + 1] = std::max(box[2 * axis + 1], v[axis]);
      }
    });
  });
  return several;
}

float GeometryUtilImp::GetMaxVertexDistance(float x, float y, float z, FaceSegment* segment, Node* node) {
  if (!segment) return 0.0f;
  // When this holds, positions go through the given node's world matrix, so x, y and z must be
  // world coordinates; otherwise they must be in the space of the stored positions.
  const bool transform = segment->GetWorldSpace() && node;
  const Matrix4x4 world = WorldOf(node);
  float largest = 0.0f;
  EachVertexSegment(segment, [&](VertexSegment* vs, int) {
    if (transform && !vs->GetNode()) return;
    EachPosition(vs->GetPositionArray(), [&](const Vector3& p) {
      Vector3 q = p;
      if (transform) TransformPoint(q, p, world);
      const float dx = q.x - x, dy = q.y - y, dz = q.z - z;
      // From the origin, positions (1, 0, 0) and (3, 4, 0) give 5. Without positions the result
      // stays 0.
      largest = std::max(largest, std::sqrt(dx * dx + dy * dy + dz * dz));
    });
  });
  return largest;
}

}  // namespace MRV2
