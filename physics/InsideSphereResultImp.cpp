// The sphere query over a collider's box tree.
#include "physics/InsideSphereResultImp.h"

#include <cmath>
#include <cstring>

#include "core/Math3D.h"
#include "physics/ColliderImp.h"
#include "physics/CollisionGeometry.h"

namespace MRV2 {

namespace {

constexpr float kTiny = 1.9073486e-6f;  // 2^-19

// A triangle with a short edge, two parallel edges or a vanishing normal
// has no usable closest point and is never reported.
bool Degenerate(const Vector3* p) {
  Vector3 e[3];
  Vector3Subtract(e[0], p[0], p[1]);
  Vector3Subtract(e[1], p[1], p[2]);
  Vector3Subtract(e[2], p[2], p[0]);
  for (auto& edge : e) {
    if (Vector3Length(edge) <= kTiny) return true;
    Vector3Normalize(edge);
  }
  auto parallel = [](const Vector3& a, const Vector3& b) {
    return std::fabs(std::fabs(Vector3Dot(a, b)) - 1.0f) <= kTiny;
  };
  if (parallel(e[0], e[2]) || parallel(e[0], e[1]) || parallel(e[2], e[1])) return true;
  Vector3 a, b, n;
  Vector3Subtract(a, p[0], p[1]);
  Vector3Subtract(b, p[0], p[2]);
  Vector3Cross(n, a, b);
  return Vector3Length(n) <= kTiny;
}

void WorldTriangle(Vector3* out, const ColliderImp& c, uint32_t triangle) {
  const uint32_t* tri = c.Triangles() + 3 * size_t(triangle);
  for (int k = 0; k < 3; ++k) {
    const float* p = c.Positions() + 3 * size_t(tri[k]);
    TransformPoint(out[k], Vector3{p[0], p[1], p[2]}, c.Transform());
  }
}

// The smallest factor by which the 3 x 3 part m of a row-vector transform
// shrinks a vector: the square root of the least eigenvalue of m m^T.
float SmallestScale(const Matrix4x4& m) {
  float g[9], v[9], e[3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      g[3 * i + j] = m[4 * i] * m[4 * j] + m[4 * i + 1] * m[4 * j + 1] + m[4 * i + 2] * m[4 * j + 2];
  SymmetricEigen3(g, v, e);
  float least = std::fmin(e[0], std::fmin(e[1], e[2]));
  return least > 0 ? std::sqrt(least) : 0.0f;
}

}  // namespace

float* InsideSphereResultImp::GetTriangle(float* out, int index) {
  Vector3 p[3];
  WorldTriangle(p, *mCollider, mFound[size_t(index)]);
  for (int k = 0; k < 3; ++k) {
    out[3 * k] = p[k].x;
    out[3 * k + 1] = p[k].y;
    out[3 * k + 2] = p[k].z;
  }
  return out;
}

void InsideSphereResultImp::Append(uint32_t triangle) {
  if (mCount == mCapacity) {
    mCapacity = 2 * mCapacity + 8;
    mFound.resize(size_t(mCapacity));
  }
  mFound[size_t(mCount++)] = triangle;
}

int InsideSphereResultImp::Query(Collider* collider, const float* sphere) {
  mCollider = static_cast<ColliderImp*>(collider);
  std::memcpy(mSphere, sphere, sizeof mSphere);
  mCount = 0;
  if (!mCollider) return 0;
  const ColliderImp& c = *mCollider;
  const auto& boxes = c.Boxes();
  if (boxes.empty()) return 0;
  const Vector3 centre{sphere[0], sphere[1], sphere[2]};
  const float r = sphere[3];

  // The sphere in model space lies within a cube of half-size r over the
  // transform's smallest scale, centred on the centre brought back through
  // the inverse transform; the cube's axes are the model axes. A transform
  // that flattens space leaves no such bound: every leaf is then tested.
  const Matrix4x4& m = c.Transform();
  const float scale = SmallestScale(m);
  bool cull = scale > kEpsilon && std::isfinite(r);
  float half[3] = {0, 0, 0};
  float model[3] = {0, 0, 0};
  if (cull) {
    Matrix4x4 inverse = m;
    inverse[3] = inverse[7] = inverse[11] = 0;
    inverse[15] = 1;
    MatrixInvertAffine(inverse);
    Vector3 q;
    TransformPoint(q, centre, inverse);
    model[0] = q.x;
    model[1] = q.y;
    model[2] = q.z;
    half[0] = half[1] = half[2] = r / scale;
    cull = std::isfinite(half[0]) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
  }

  const CollisionBox& root = boxes[0];
  Visit first;
  float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  Mat3TransposeMultiply(first.b, root.orientation, identity);
  float d[3] = {model[0] - root.centre[0], model[1] - root.centre[1], model[2] - root.centre[2]};
  Mat3TransposeTimesVector(first.d, root.orientation, d);
  first.box = 0;
  mStack.clear();
  mStack.push_back(first);
  while (!mStack.empty()) {
    const Visit visit = mStack.back();
    mStack.pop_back();
    const CollisionBox& box = boxes[size_t(visit.box)];
    if (cull && BoxesDisjoint(visit.b, visit.d, box.halfExtents, half) != 0) continue;
    if (box.firstChild >= 0) {
      // Second child pushed first so the first child is visited first.
      for (int k = 1; k >= 0; --k) {
        const CollisionBox& child = boxes[size_t(box.firstChild + k)];
        Visit next;
        next.box = box.firstChild + k;
        Mat3TransposeMultiply(next.b, child.orientation, visit.b);
        float rel[3] = {visit.d[0] - child.centre[0], visit.d[1] - child.centre[1], visit.d[2] - child.centre[2]};
        Mat3TransposeTimesVector(next.d, child.orientation, rel);
        mStack.push_back(next);
      }
      continue;
    }
    const uint32_t triangle = static_cast<uint32_t>(~box.firstChild);
    Vector3 p[3], closest, gap;
    WorldTriangle(p, c, triangle);
    if (Degenerate(p)) continue;
    ClosestPointOnTriangle(closest, p, centre);
    Vector3Subtract(gap, centre, closest);
    if (Vector3Length(gap) < r) Append(triangle);
  }
  return 0;
}

}  // namespace MRV2
