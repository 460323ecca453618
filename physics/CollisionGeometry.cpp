// Box, triangle and 3 x 3 matrix geometry for the collider.
#include "physics/CollisionGeometry.h"

#include <cmath>

#include "core/Math3D.h"

namespace MRV2 {

// Stateless geometry: each function works on its arguments alone, so calls may come in any order.
// The triangle queries share one idea: a plane through each edge, holding the triangle's normal,
// tells whether a point lies inside or past that edge. Inside all three, the triangle's own plane
// gives the answer; past one, a clamped segment does. The edge tests run in a fixed order and the
// first failure picks the segment, so the planes and their corner pairs must stay in step. The
// matrix, box and eigenvalue routines serve the descent of a box tree.
void Mat3TransposeTimesVector(float* out, const float* a, const float* v) {
  // The sums are gathered in r first, so out may be the same array as v.
  float r[3];
  for (int j = 0; j < 3; ++j) r[j] = a[j] * v[0] + a[3 + j] * v[1] + a[6 + j] * v[2];
  out[0] = r[0];
  out[1] = r[1];
  out[2] = r[2];
}

void Mat3TransposeMultiply(float* out, const float* a, const float* b) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[3 * i + j] = a[i] * b[j] + a[3 + i] * b[3 + j] + a[6 + i] * b[6 + j];
}

// An axis separates when the centre distance along it exceeds the sum of both half-widths; the
// comparison is strict, so touching boxes stay together. With an identity orientation, all half
// extents 1 and t = (3, 0, 0), the first test is 3 > 2.00003 and the result is 1.
int BoxesDisjoint(const float* m, const float* t, const float* a, const float* b) {
  // The absolute values get a small slack: when an axis of A is parallel
  // to one of B, their cross product vanishes and rounding noise in the
  // orientation would otherwise part overlapping boxes on it (flat boxes
  // over floors and walls). The slack only ever keeps boxes together.
  constexpr float kParallelSlack = 1e-5f;
  float r[9];
  for (int i = 0; i < 9; ++i) r[i] = std::fabs(m[i]) + kParallelSlack;
  auto R = [&](int i, int j) { return r[3 * i + j]; };
  auto M = [&](int i, int j) { return m[3 * i + j]; };
  auto axisA = [&](int i) { return std::fabs(t[i]) > a[i] + b[0] * R(i, 0) + b[1] * R(i, 1) + b[2] * R(i, 2); };
  auto axisB = [&](int j) {
    // t is given in A's frame, so it is projected on column j of m, which is B's axis j.
    float d = t[0] * M(0, j) + t[1] * M(1, j) + t[2] * M(2, j);
    return std::fabs(d) > b[j] + a[0] * R(0, j) + a[1] * R(1, j) + a[2] * R(2, j);
  };
  // The codes follow the order of these tests, which alternates between the boxes and is not A's
  // three axes followed by B's.
  if (axisA(0)) return 1;
  if (axisB(0)) return 2;
  if (axisA(1)) return 3;
  if (axisA(2)) return 4;
  if (axisB(1)) return 5;
  if (axisB(2)) return 6;
  // Ai x Bj: the two other A axes (i1, i2) and B axes (j1, j2).
  for (int i = 0; i < 3; ++i) {
    int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
    for (int j = 0; j < 3; ++j) {
      int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      // The cross product is not normalised. Its length scales the distance and both half-widths
      // alike, so the comparison still holds.
      float d = t[i2] * M(i1, j) - t[i1] * M(i2, j);
      float s = a[i1] * R(i2, j) + a[i2] * R(i1, j) + b[j1] * R(i, j2) + b[j2] * R(i, j1);
      if (std::fabs(d) > s) return 7 + 3 * i + j;
    }
  }
  return 0;
}

namespace {

// PointAboveTriangle of an edge test triangle e: true on the side its
// normal points to, or on its plane.
bool AboveTriangle(const Vector3* e, const Vector3& p) {
  Vector3 en, d;
  TriangleNormal(en, e);
  Vector3 g = {(e[0].x + e[1].x + e[2].x) / 3, (e[0].y + e[1].y + e[2].y) / 3, (e[0].z + e[1].z + e[2].z) / 3};
  Vector3Subtract(d, p, g);
  // A point on the plane gives 0 and passes, so points exactly on an edge count as inside.
  return Vector3Dot(d, en) >= 0;
}

Vector3 Plus(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// The point of segment a..b closest to p.
void ClosestOnSegment(Vector3& out, const Vector3& a, const Vector3& b, const Vector3& p) {
  Vector3 u, w;
  Vector3Subtract(u, b, a);
  float len = Vector3Length(u);
  Vector3Normalize(u);
  Vector3Subtract(w, p, a);
  float s = Vector3Dot(u, w);
  // Written as a negation so that a NaN also becomes 0. With a = (0, 0, 0), b = (4, 0, 0) and p =
  // (6, 1, 0), s is 6 and is cut to 4, which gives b. When a equals b, u is zero and the result is
  // a.
  if (!(s > 0)) s = 0;
  if (s > len) s = len;
  out = {a.x + u.x * s, a.y + u.y * s, a.z + u.z * s};
}

}  // namespace

void ClosestPointOnTriangle(Vector3& out, const Vector3* tri, const Vector3& p) {
  Vector3 n;
  TriangleNormal(n, tri);
  // The three edge planes hold the normal; each test is true on the inner
  // side for either winding.
  const Vector3 e1[3] = {tri[0], Plus(tri[0], n), tri[1]};
  const Vector3 e2[3] = {tri[0], tri[2], Plus(tri[0], n)};
  const Vector3 e3[3] = {tri[1], Plus(tri[1], n), tri[2]};
  // Each call must name the two corners that its edge plane contains.
  if (!AboveTriangle(e1, p)) return ClosestOnSegment(out, tri[0], tri[1], p);
  if (!AboveTriangle(e2, p)) return ClosestOnSegment(out, tri[0], tri[2], p);
  if (!AboveTriangle(e3, p)) return ClosestOnSegment(out, tri[2], tri[1], p);
  Vector3 nu = n, d;
  Vector3Normalize(nu);
  // nu . n is the length of n, so t is the signed distance to the plane along nu. For n = (0, 0,
  // 2), a triangle at z = 0 and p at z = 3, t = -6 / 2 = -3 and the point lands on z = 0. A zero
  // normal leaves out at p.
  float den = Vector3Dot(nu, n);
  Vector3Subtract(d, tri[0], p);
  float t = den != 0 ? Vector3Dot(n, d) / den : 0;
  out = {p.x + t * nu.x, p.y + t * nu.y, p.z + t * nu.z};
}

void Vec3Scale(Vector3& v, float s) {
  v.x *= s;
  v.y *= s;
  v.z *= s;
}

void Vec3Normalize(Vector3& out, const Vector3& in) {
  out = in;
  Vector3Normalize(out);
}

// Two components are chosen and the third is solved from a zero dot product, dividing by z or y
// only when it is large enough. (1, 2, 4) gives (1, 1, -0.75), (1, 2, 0) gives (1, -0.5, 1) and
// (3, 0, 0) gives (0, 0, 1).
void PerpendicularOf(float x, float y, float z, Vector3& out) {
  if (std::fabs(y + z) > kEpsilon) {
    out.x = 1;
    out.y = x;
  } else {
    out.x = 0;
    out.y = 1;
  }
  if (std::fabs(z) > kEpsilon) {
    out.z = -(y * out.y + x * out.x) / z;
  } else {
    out.z = 1;
    out.y = std::fabs(y) > kEpsilon ? -(x * out.x) / y : 0.0f;
  }
}

void CopyRotation3x3(Matrix4x4& dst, const Matrix4x4& src) {
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) dst[4 * row + col] = src[4 * row + col];
}

// Row 1 for a turn about z is (sin, cos, 0, 0), so with row vectors the y axis swings towards x as
// the angle grows.
void AxisAngleMatrix(float x, float y, float z, float angle, Matrix4x4& out) {
  const float c = std::cos(angle), s = std::sin(angle), k = 1 - c;
  for (float& v : out.m) v = 0;
  out[0] = c + x * x * k;
  out[1] = x * y * k - z * s;
  out[2] = x * z * k + y * s;
  out[4] = x * y * k + z * s;
  out[5] = c + y * y * k;
  out[6] = y * z * k - x * s;
  out[8] = x * z * k - y * s;
  out[9] = y * z * k + x * s;
  out[10] = c + z * z * k;
  out[15] = 1;
}

void Mat3Multiply(float* out, const float* a, const float* b) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
}

void TriangleOffset(const Vector3* triangle, Vector3* out, const Vector3& v) {
  for (int k = 0; k < 3; ++k) out[k] = {triangle[k].x + v.x, triangle[k].y + v.y, triangle[k].z + v.z};
}

void SegmentClosestParameters(float& s, float& t, float l1, float l2, float dot, float cu, float cm) {
  auto clamp = [l1](float v) { return v < 0 ? 0.0f : (v > l1 ? l1 : v); };
  const float den = 1 - dot * dot;
  // u and m must have unit length for this formula. Exactly parallel lines have no single answer,
  // so s starts at 0 and t follows from it.
  s = den == 0 ? 0.0f : clamp((cu - dot * cm) / den);
  t = s * dot - cm;
  if (t < 0) {
    t = 0;
    // Once t is held at an end, s must be solved again for that end, s = cu + t dot. With dot = 0,
    // cu = 3, cm = -5, l1 = 4 and l2 = 2, t is 5, is cut to 2, and s stays 3.
    s = clamp(cu);
  } else if (t > l2) {
    t = l2;
    s = clamp(l2 * dot + cu);
  }
}

void SegmentsClosest(const Vector3& a, const Vector3& p, const Vector3& u, const Vector3& m, float& l1, float& l2) {
  Vector3 w;
  Vector3Subtract(w, p, a);
  float s = 0, t = 0;
  SegmentClosestParameters(s, t, l1, l2, Vector3Dot(u, m), Vector3Dot(u, w), Vector3Dot(w, m));
  l1 = s;
  l2 = t;
}

bool PointAboveTriangle(const Vector3* triangle, const Vector3& p) { return AboveTriangle(triangle, p); }

namespace {

// The edge test triangles of a triangle with normal n; each is passed on
// the triangle's inner side of its edge, for either winding.
struct EdgePlanes {
  Vector3 e[3][3];
  EdgePlanes(const Vector3* tri, const Vector3& n)
      : e{{tri[0], Plus(tri[0], n), tri[1]}, {tri[0], tri[2], Plus(tri[0], n)}, {tri[1], Plus(tri[1], n), tri[2]}} {}
  // The first edge p fails (0-2), or -1 when p passes all three.
  int FirstFailed(const Vector3& p) const {
    for (int k = 0; k < 3; ++k)
      if (!AboveTriangle(e[k], p)) return k;
    return -1;
  }
};

// The closest point of the edge that edge test k guards: P0 P1, P0 P2 or
// P2 P1.
void ClosestOnEdge(Vector3& out, const Vector3* tri, int k, const Vector3& p) {
  // Row k must match edge plane k of EdgePlanes, because FirstFailed returns that index.
  static const int kEnds[3][2] = {{0, 1}, {0, 2}, {2, 1}};
  ClosestOnSegment(out, tri[kEnds[k][0]], tri[kEnds[k][1]], p);
}

}  // namespace

// The prism has no end along the normal: height above or below the triangle plays no part.
bool PointInTrianglePrism(const Vector3* triangle, const Vector3& p) {
  Vector3 n;
  TriangleNormal(n, triangle);
  return EdgePlanes(triangle, n).FirstFailed(p) < 0;
}

float PointTriangleDistance(const Vector3* triangle, const Vector3& p) {
  Vector3 n, nu;
  TriangleNormal(n, triangle);
  Vec3Normalize(nu, n);
  // den is minus the length of n. The sign does not matter, since the plane distance is taken as
  // an absolute value.
  const float den = -Vector3Dot(n, nu);
  if (std::fabs(den) <= kEpsilon) return 0;
  const int failed = EdgePlanes(triangle, n).FirstFailed(p);
  if (failed < 0) return std::fabs((Vector3Dot(n, triangle[0]) - Vector3Dot(n, p)) / den);
  Vector3 closest, gap;
  ClosestOnEdge(closest, triangle, failed, p);
  Vector3Subtract(gap, p, closest);
  return Vector3Length(gap);
}

bool LineTriangleHit(const Vector3* triangle, const Vector3& origin, const Vector3& direction, float& value) {
  float t = 0, u = 0, v = 0;
  if (!RayTriangleIntersect(origin.x, origin.y, origin.z, direction.x, direction.y, direction.z, triangle[0],
                            triangle[1], triangle[2], &t, &u, &v))
    return false;
  float best = t;
  if (u > best) best = u;
  if (v > best) best = v;
  value = best;
  return true;
}

// Only the diagonal and the elements above it are read. The eigenvalues come out unsorted, so a
// caller that needs the smallest must look for it.
bool SymmetricEigen3(float* a, float* v, float* d) {
  float b[3], z[3] = {0, 0, 0};
  for (int i = 0; i < 9; ++i) v[i] = (i % 4 == 0) ? 1.0f : 0.0f;
  // b holds the diagonal as of the last full sweep and z collects the changes of the current one,
  // which keeps rounding from building up in d.
  for (int i = 0; i < 3; ++i) b[i] = d[i] = a[4 * i];
  auto A = [&](int i, int j) -> float& { return a[3 * i + j]; };
  auto rotate = [](float& x, float& y, float s, float tau) {
    float g = x, h = y;
    x = g - s * (h + g * tau);
    y = h + s * (g - h * tau);
  };
  static const int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (int sweep = 0; sweep < 50; ++sweep) {
    float sm = std::fabs(A(0, 1)) + std::fabs(A(0, 2)) + std::fabs(A(1, 2));
    if (sm == 0.0f) return true;
    // The first three sweeps rotate only the larger elements: with sm = 0.9 those up to 0.02 are
    // left for later.
    float threshold = sweep < 3 ? 0.2f * sm / 9.0f : 0.0f;
    for (const auto& pq : kPairs) {
      int p = pq[0], q = pq[1];
      float g = 100.0f * std::fabs(A(p, q));
      // After four sweeps an element is dropped without a rotation when even 100 times its size
      // would not alter either diagonal value in float.
      if (sweep >= 4 && std::fabs(d[p]) + g == std::fabs(d[p]) && std::fabs(d[q]) + g == std::fabs(d[q])) {
        A(p, q) = 0;
      } else if (std::fabs(A(p, q)) > threshold) {
        float h = d[q] - d[p], t;
        // When h dwarfs the element, the tangent is simply their ratio, and theta, whose square
        // could overflow, is not formed.
        if (std::fabs(h) + g == std::fabs(h)) {
          t = A(p, q) / h;
        } else {
          float theta = 0.5f * h / A(p, q);
          // This is the smaller root, so a rotation is at most 45 degrees. For diagonal values 2
          // and 2 with 1 between them, theta = 0 and t = 1, and the eigenvalues become 1 and 3.
          t = 1.0f / (std::fabs(theta) + std::sqrt(1.0f + theta * theta));
          if (theta < 0) t = -t;
        }
        float c = 1.0f / std::sqrt(1.0f + t * t), s = t * c, tau = s / (1.0f + c);
        h = t * A(p, q);
        z[p] -= h;
        z[q] += h;
        d[p] -= h;
        d[q] += h;
        A(p, q) = 0;
        // The three loops keep every index pair above the diagonal; the elements below it are left
        // stale.
        for (int j = 0; j < p; ++j) rotate(A(j, p), A(j, q), s, tau);
        for (int j = p + 1; j < q; ++j) rotate(A(p, j), A(j, q), s, tau);
        for (int j = q + 1; j < 3; ++j) rotate(A(p, j), A(q, j), s, tau);
        for (int j = 0; j < 3; ++j) rotate(v[3 * j + p], v[3 * j + q], s, tau);
      }
    }
    for (int i = 0; i < 3; ++i) {
      b[i] += z[i];
      d[i] = b[i];
      z[i] = 0;
    }
  }
  return false;
}

}  // namespace MRV2
