// Box, triangle and 3 x 3 matrix geometry for the collider and its sphere
// queries. 3 x 3 matrices are 9 floats, row-major (element [i][j] at 3i + j).
#pragma once

namespace MRV2 {

struct Vector3;
struct Matrix4x4;

/// v = v s, in place.
void Vec3Scale(Vector3& v, float s);
/// out = in / |in|; a vector of length exactly 0 gives (0, 0, 0).
void Vec3Normalize(Vector3& out, const Vector3& in);
/// A vector perpendicular to (x, y, z), not normalised.
void PerpendicularOf(float x, float y, float z, Vector3& out);
/// Copies the 3 x 3 part (elements 0-2, 4-6, 8-10) of src into dst; the
/// rest of dst is untouched.
void CopyRotation3x3(Matrix4x4& dst, const Matrix4x4& src);
/// The rotation by angle about the unit axis (x, y, z), written whole.
void AxisAngleMatrix(float x, float y, float z, float angle, Matrix4x4& out);
/// out = A B. out must not alias a or b.
void Mat3Multiply(float* out, const float* a, const float* b);
/// out = the triangle with v added to each corner.
void TriangleOffset(const Vector3* triangle, Vector3* out, const Vector3& v);
/// Closest points of segment A + s u (s in [0, l1]) and P + t m (t in
/// [0, l2]), given dot = u . m, cu = u . w and cm = w . m for w = P - A.
void SegmentClosestParameters(float& s, float& t, float l1, float l2, float dot, float cu, float cm);
/// The same from the segments themselves: on entry l1 and l2 hold their
/// lengths, on exit the parameters s and t of the closest points.
void SegmentsClosest(const Vector3& a, const Vector3& p, const Vector3& u, const Vector3& m, float& l1, float& l2);
/// True when p lies on the side of the triangle its normal points to, or
/// on its plane.
bool PointAboveTriangle(const Vector3* triangle, const Vector3& p);
/// True when p lies within the three edge planes of the triangle.
bool PointInTrianglePrism(const Vector3* triangle, const Vector3& p);
/// The distance of p from the triangle (0 for a triangle without area).
float PointTriangleDistance(const Vector3* triangle, const Vector3& p);
/// On a hit of the line origin + t direction with the triangle: value =
/// the largest of t and the two barycentric coordinates, true. On a miss
/// value is untouched, false.
bool LineTriangleHit(const Vector3* triangle, const Vector3& origin, const Vector3& direction, float& value);

/// out = A^T v.
void Mat3TransposeTimesVector(float* out, const float* a, const float* v);
/// out = A^T B. out must not alias a or b.
void Mat3TransposeMultiply(float* out, const float* a, const float* b);

/// Separating-axis test of box A (half extents a, at the origin along the
/// unit axes) against box B (half extents b, orientation b3 whose columns
/// are its axes in A's frame, centre t). The number (1-15) of the first
/// axis that separates, 0 when the boxes overlap or touch. The orientation's
/// absolute values carry a slack of 1e-5, so rounding never parts boxes on
/// the vanishing cross axes of parallel edges.
int BoxesDisjoint(const float* b3, const float* t, const float* a, const float* b);

/// The point of triangle (three corners) closest to p, by the plane
/// projection when p lies within the three edge planes, else on the first
/// edge whose plane p fails.
void ClosestPointOnTriangle(Vector3& out, const Vector3* triangle, const Vector3& p);

/// Eigenvectors (columns of v) and eigenvalues d of the symmetric matrix a
/// (cyclic Jacobi, at most 50 sweeps; a is overwritten). When the sweeps
/// run out, v and d hold the last rotation's state. Returns true when the
/// off-diagonal part reached zero.
bool SymmetricEigen3(float* a, float* v, float* d);

}  // namespace MRV2
