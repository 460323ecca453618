// Box, triangle and 3 x 3 matrix geometry for the collider and its sphere
// queries. 3 x 3 matrices are 9 floats, row-major (element [i][j] at 3i + j).
#pragma once

namespace MRV2 {

struct Vector3;

/// out = A^T v.
void Mat3TransposeTimesVector(float* out, const float* a, const float* v);
/// out = A^T B. out must not alias a or b.
void Mat3TransposeMultiply(float* out, const float* a, const float* b);

/// Separating-axis test of box A (half extents a, at the origin along the
/// unit axes) against box B (half extents b, orientation b3 whose columns
/// are its axes in A's frame, centre t). The number (1-15) of the first
/// axis that separates, 0 when the boxes overlap or touch.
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
