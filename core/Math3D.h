// Vector, matrix, quaternion, plane and colour helpers. All are plain
// functions over caller-provided storage: no state, no allocation.
// Arithmetic is single precision with intermediate products taken in double
// and each stored result rounded to float; angles are radians.
// Matrices are row-major for row vectors (a point times the matrix), with
// the translation in elements 12-14.
#pragma once

#include <cstdint>

namespace MRV2 {

/// Values within this distance of zero count as zero throughout the engine.
inline constexpr float kEpsilon = 1.1920929e-7f;

struct Vector3 {
  float x, y, z;
};

struct Color4 {
  float r, g, b, a;
};

/// 0xAARRGGBB (bytes in memory B, G, R, A).
using PackedColor = uint32_t;

struct Matrix4x4 {
  float m[16];
  float& operator[](int i) { return m[i]; }
  float operator[](int i) const { return m[i]; }
};

struct Quat {
  float x, y, z, w;
};

/// Plane with unit normal (a, b, c) and d = -(normal . point).
struct Plane4 {
  float a, b, c, d;
};

// Scalars and vectors.
float AbsFloat(float x);
double AbsDouble(double x);
bool IsNearZero(float x);
bool IsNearZeroDouble(double x);
void Vector3Subtract(Vector3& out, const Vector3& a, const Vector3& b);
void Vector3AddInPlace(Vector3& a, const Vector3& b);
void Vector3DivideInPlace(Vector3& a, float s);
float Vector3Length(const Vector3& v);
/// Scales v to unit length; a vector of length exactly 0 becomes (0, 0, 0).
void Vector3Normalize(Vector3& v);
void Vector3Cross(Vector3& out, const Vector3& a, const Vector3& b);
float Vector3Dot(const Vector3& a, const Vector3& b);
/// For three consecutive points P, Q, R: the unnormalised (P - R) x (Q - R).
void TriangleNormal(Vector3& out, const Vector3* triangle);
void PlaneFromPoints(Plane4& out, const Vector3& p, const Vector3& q, const Vector3& r);
/// The largest power of two strictly below n; 0 for 0 and 1.
int PowerOfTwoBelow(int n);
/// The smallest power of two not below n (buffer capacities); 1 for n <= 1.
int64_t PowerOfTwoNotBelow(int64_t n);

// Matrices.
void MatrixIdentity(Matrix4x4& m);
/// out = a x b; returns out. out may alias a or b.
Matrix4x4& MatrixMultiply(const Matrix4x4& a, Matrix4x4& out, const Matrix4x4& b);
void MatrixMultiplyInPlace(Matrix4x4& m, const Matrix4x4& b);
void TransformPoint(Vector3& out, const Vector3& p, const Matrix4x4& m);
void TransformPointInPlace(Vector3& p, const Matrix4x4& m);
void TransformVector(Vector3& out, const Vector3& v, const Matrix4x4& m);
float MatrixDeterminant3(const Matrix4x4& m);
/// In-place inverse of an affine matrix (a near-zero determinant is
/// replaced by kEpsilon).
void MatrixInvertAffine(Matrix4x4& m);
/// Orientation and position of a viewer at eye facing away from target.
/// 1 (m untouched) when eye and target are closer than 1e-6, else 0.
int LookAtMatrix(Matrix4x4& m, const Vector3& eye, const Vector3& target);
/// Writes the 3 x 3 part for rotations about X by x, then Y by y, then Z by
/// z; the other elements are not touched.
void EulerToMatrix(float x, float y, float z, Matrix4x4& m);
/// The inverse of EulerToMatrix, each angle in [0, 2 pi).
void MatrixToEuler(Matrix4x4 m, float* x, float* y, float* z);

// Quaternions.
void QuaternionToMatrix(Matrix4x4& m, const Quat& q);
void MatrixToQuaternion(Quat& q, const Matrix4x4& m);
/// The row-vector reading: the conjugate of MatrixToQuaternion's result.
void QuaternionFromMatrix(Quat& q, const Matrix4x4& m);
/// Decodes a quaternion whose w carries a mirror flag in its sign.
void SignedQuaternionToMatrix(Matrix4x4& m, const Quat& q);
void MatrixToSignedQuaternion(Quat& q, const Matrix4x4& m);
/// Spherical interpolation from q1 (t = 0) to q2 (t = 1). Nearly opposite
/// quaternions stand for nearly the same rotation: the path then runs to -q2.
void QuaternionSlerp(Quat& out, const Quat& q1, const Quat& q2, float t);

// Colours.
PackedColor PackColor(float r, float g, float b, float a);
PackedColor PackColorRGB(float r, float g, float b);
Color4 UnpackColor(PackedColor colour);
void Color4AddInPlace(Color4& a, const Color4& b);
void Color4Add(Color4& out, const Color4& a, const Color4& b);
void Color4Modulate(Color4& out, const Color4& a, const Color4& b);
void Color4Scale(Color4& out, const Color4& a, float s);

// Ray and triangle.
/// Two-sided test: 1 when the line through the ray meets the triangle, with
/// the distance t along the direction and the barycentric u, v; 0 otherwise
/// (also for a degenerate determinant or non-finite results).
int RayTriangleIntersect(float ox, float oy, float oz, float dx, float dy, float dz, Vector3 p,
                         Vector3 q, Vector3 r, float* t, float* u, float* v);
/// One-sided test: 0 for triangles seen from the back or edge-on.
int RayTriangleIntersectFront(Vector3 origin, Vector3 direction, Vector3 p, Vector3 q, Vector3 r,
                              float* t, float* u, float* v);

}  // namespace MRV2
