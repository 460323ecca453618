/*
 * Does stateless arithmetic on vectors, matrices, quaternions and colours. Small helpers feed the
 * larger routines: planes, look-at matrices and ray tests are built from Vector3Subtract,
 * Vector3Cross and Vector3Dot. Two opposite quaternion readings sit side by side:
 * QuaternionToMatrix pairs with MatrixToQuaternion, while MatrixToEuler goes through
 * QuaternionFromMatrix, so mixing them reverses a rotation.
 */
#include "core/Math3D.h"

#include <cmath>
#include <initializer_list>

namespace MRV2 {

namespace {

inline float F(double x) { return static_cast<float>(x); }

// Row r, column c of a matrix.
inline float At(const Matrix4x4& m, int r, int c) { return m.m[4 * r + c]; }

// Truncates and keeps the low eight bits, so channels outside 0 to 1 wrap instead of saturating:
// 0.5 gives 127, 2.0 gives 510 & 255 = 254. The limits come first because casting NaN or an
// out-of-range double to int is undefined.
int ByteOf(float channel) {
  double scaled = static_cast<double>(channel) * 255.0;
  if (!(scaled > -2147483648.0)) scaled = 0;  // also catches NaN
  if (scaled > 2147483647.0) scaled = 2147483647.0;
  return static_cast<int>(scaled) & 0xFF;
}

}  // namespace

float AbsFloat(float x) { return std::fabs(x); }
double AbsDouble(double x) { return std::fabs(x); }
bool IsNearZero(float x) { return std::fabs(x) <= kEpsilon; }
bool IsNearZeroDouble(double x) { return std::fabs(x) <= static_cast<double>(kEpsilon); }

void Vector3Subtract(Vector3& out, const Vector3& a, const Vector3& b) {
  out = {a.x - b.x, a.y - b.y, a.z - b.z};
}

void Vector3AddInPlace(Vector3& a, const Vector3& b) {
  a.x += b.x;
  a.y += b.y;
  a.z += b.z;
}

void Vector3DivideInPlace(Vector3& a, float s) {
  a.x /= s;
  a.y /= s;
  a.z /= s;
}

float Vector3Length(const Vector3& v) {
  double x = v.x, y = v.y, z = v.z;
  return F(std::sqrt(x * x + y * y + z * z));
}

void Vector3Normalize(Vector3& v) {
  float length = Vector3Length(v);
  if (length == 0.0f) {
    v = {0, 0, 0};
    return;
  }
  float inverse = F(1.0 / length);
  v = {v.x * inverse, v.y * inverse, v.z * inverse};
}

void Vector3Cross(Vector3& out, const Vector3& a, const Vector3& b) {
  double ax = a.x, ay = a.y, az = a.z, bx = b.x, by = b.y, bz = b.z;
  out = {F(ay * bz - az * by), F(az * bx - ax * bz), F(ax * by - ay * bx)};
}

float Vector3Dot(const Vector3& a, const Vector3& b) {
  return F(static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y +
           static_cast<double>(a.z) * b.z);
}

void TriangleNormal(Vector3& out, const Vector3* triangle) {
  Vector3 pr, qr;
  Vector3Subtract(pr, triangle[0], triangle[2]);
  Vector3Subtract(qr, triangle[1], triangle[2]);
  Vector3Cross(out, pr, qr);
}

void PlaneFromPoints(Plane4& out, const Vector3& p, const Vector3& q, const Vector3& r) {
  Vector3 qp, rp, n;
  Vector3Subtract(qp, q, p);
  Vector3Subtract(rp, r, p);
  // A zero cross product, as from coincident points, stays zero through Vector3Normalize, so the
  // plane ends up all zeros rather than NaN.
  Vector3Cross(n, qp, rp);
  Vector3Normalize(n);
  out = {n.x, n.y, n.z, -Vector3Dot(n, p)};
}

// Doubles p while twice p is still below n: 8 gives 4, 9 gives 8. The long long product cannot
// overflow near the top of int.
int PowerOfTwoBelow(int n) {
  if (n <= 1) return 0;
  int p = 1;
  while (static_cast<long long>(p) * 2 < n) p *= 2;
  return p;
}

// 4096 stays 4096 and 4097 gives 8192. n must not exceed 2^62, the largest power an int64_t holds.
int64_t PowerOfTwoNotBelow(int64_t n) {
  int64_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

void MatrixIdentity(Matrix4x4& m) {
  for (float& e : m.m) e = 0;
  m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1;
}

Matrix4x4& MatrixMultiply(const Matrix4x4& a, Matrix4x4& out, const Matrix4x4& b) {
  // Built apart because MatrixMultiplyInPlace passes one matrix as both a and out; writing
  // directly would change elements still to be read.
  Matrix4x4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += static_cast<double>(a.m[4 * i + k]) * b.m[4 * k + j];
      r.m[4 * i + j] = F(sum);
    }
  out = r;
  return out;
}

void MatrixMultiplyInPlace(Matrix4x4& m, const Matrix4x4& b) { MatrixMultiply(m, m, b); }

// Output i is the point times column i, plus translation element 12 + i. The fourth column is
// ignored, so there is no perspective divide. The temporary r lets TransformPointInPlace pass p as
// out.
void TransformPoint(Vector3& out, const Vector3& p, const Matrix4x4& m) {
  float r[3];
  for (int i = 0; i < 3; ++i)
    r[i] = F(static_cast<double>(p.x) * m.m[i] + static_cast<double>(p.y) * m.m[4 + i] +
             static_cast<double>(p.z) * m.m[8 + i] + m.m[12 + i]);
  out = {r[0], r[1], r[2]};
}

void TransformPointInPlace(Vector3& p, const Matrix4x4& m) { TransformPoint(p, p, m); }

void TransformVector(Vector3& out, const Vector3& v, const Matrix4x4& m) {
  float r[3];
  for (int i = 0; i < 3; ++i)
    r[i] = F(static_cast<double>(v.x) * m.m[i] + static_cast<double>(v.y) * m.m[4 + i] +
             static_cast<double>(v.z) * m.m[8 + i]);
  out = {r[0], r[1], r[2]};
}

float MatrixDeterminant3(const Matrix4x4& mm) {
  const float* m = mm.m;
  double d = static_cast<double>(m[0]) * m[5] * m[10] + static_cast<double>(m[1]) * m[6] * m[8] +
             static_cast<double>(m[2]) * m[4] * m[9] - static_cast<double>(m[2]) * m[5] * m[8] -
             static_cast<double>(m[1]) * m[4] * m[10] - static_cast<double>(m[0]) * m[6] * m[9];
  return F(d);
}

// Divides the cofactors of the 3 x 3 part by its determinant. The last column is taken to be 0, 0,
// 0, 1 and is written so.
void MatrixInvertAffine(Matrix4x4& mm) {
  const Matrix4x4 src = mm;
  const float* m = src.m;
  double det = MatrixDeterminant3(src);
  // A small negative determinant also becomes positive kEpsilon. The result is then no true
  // inverse: a uniform scale of 0.001 has determinant 1e-9 and yields about 8.4, not 1000.
  if (std::fabs(det) < kEpsilon) det = kEpsilon;
  float* r = mm.m;
  auto d = [](float a) { return static_cast<double>(a); };
  r[0] = F((d(m[5]) * m[10] - d(m[6]) * m[9]) / det);
  r[1] = F(-(d(m[1]) * m[10] - d(m[2]) * m[9]) / det);
  r[2] = F((d(m[1]) * m[6] - d(m[2]) * m[5]) / det);
  r[4] = F(-(d(m[4]) * m[10] - d(m[6]) * m[8]) / det);
  r[5] = F((d(m[0]) * m[10] - d(m[2]) * m[8]) / det);
  r[6] = F(-(d(m[0]) * m[6] - d(m[2]) * m[4]) / det);
  r[8] = F((d(m[4]) * m[9] - d(m[5]) * m[8]) / det);
  r[9] = F(-(d(m[0]) * m[9] - d(m[1]) * m[8]) / det);
  r[10] = F((d(m[0]) * m[5] - d(m[1]) * m[4]) / det);
  r[3] = r[7] = r[11] = 0;
  // Runs the old translation through the new 3 x 3 part and negates it, so these lines must follow
  // those above. Scale 2 with translation 6 gives 0.5 and -3.
  r[12] = F(-(d(m[12]) * r[0] + d(m[13]) * r[4] + d(m[14]) * r[8]));
  r[13] = F(-(d(m[12]) * r[1] + d(m[13]) * r[5] + d(m[14]) * r[9]));
  r[14] = F(-(d(m[12]) * r[2] + d(m[13]) * r[6] + d(m[14]) * r[10]));
  r[15] = 1;
}

// Writes the rows right, up and f, with f pointing from target to eye. Elements 3, 7, 11 and 15
// keep their old values, so the caller must set them. Eye (0, -5, 0) with the target at the origin
// gives f (0, -1, 0), up (0, 0, 1) and right (1, 0, 0).
int LookAtMatrix(Matrix4x4& m, const Vector3& eye, const Vector3& target) {
  Vector3 f;
  Vector3Subtract(f, eye, target);
  float length = Vector3Length(f);
  if (length < 1e-6f) return 1;
  Vector3DivideInPlace(f, length);
  const Vector3 worldUp{0, 0, 1};
  float along = Vector3Dot(f, worldUp);
  // Takes from world up its part along f, leaving a vector at right angles to f. When f is
  // vertical nothing is left to normalise, so Y serves as up.
  Vector3 up{-f.x * along, -f.y * along, 1.0f - f.z * along};
  if (Vector3Length(up) > kEpsilon)
    Vector3Normalize(up);
  else
    up = {0, 1, 0};
  Vector3 right;
  Vector3Cross(right, up, f);
  m.m[0] = right.x, m.m[1] = right.y, m.m[2] = right.z;
  m.m[4] = up.x, m.m[5] = up.y, m.m[6] = up.z;
  m.m[8] = f.x, m.m[9] = f.y, m.m[10] = f.z;
  m.m[12] = eye.x, m.m[13] = eye.y, m.m[14] = eye.z;
  return 0;
}

void EulerToMatrix(float x, float y, float z, Matrix4x4& m) {
  float sx = F(std::sin(x)), cx = F(std::cos(x));
  float sy = F(std::sin(y)), cy = F(std::cos(y));
  float sz = F(std::sin(z)), cz = F(std::cos(z));
  auto d = [](float a) { return static_cast<double>(a); };
  // The product of the X, Y and Z rotations written out. With x = y = 0 and z = pi/2 the first row
  // is (0, 1, 0), so +X turns to +Y.
  m.m[0] = F(d(cy) * cz);
  m.m[1] = F(d(cy) * sz);
  m.m[2] = -sy;
  m.m[4] = F(d(sx) * sy * cz - d(cx) * sz);
  m.m[5] = F(d(sx) * sy * sz + d(cx) * cz);
  m.m[6] = F(d(sx) * cy);
  m.m[8] = F(d(cx) * sy * cz + d(sx) * sz);
  m.m[9] = F(d(cx) * sy * sz - d(sx) * cz);
  m.m[10] = F(d(cx) * cy);
}

void MatrixToEuler(Matrix4x4 m, float* x, float* y, float* z) {
  Quat q;
  QuaternionFromMatrix(q, m);
  double qx = q.x, qy = q.y, qz = q.z, qw = q.w;
  double ax = std::atan2(2 * (qx * qw + qy * qz), 2 * (qw * qw + qz * qz) - 1);
  double sinY = 2 * (qw * qy - qx * qz);
  if (sinY > 1) sinY = 1;
  if (sinY < -1) sinY = -1;
  double ay = std::asin(sinY);
  double az = std::atan2(2 * (qx * qy + qw * qz), 2 * (qw * qw + qx * qx) - 1);
  // Within 0.0006 of a quarter turn both arguments of the atan2 calls above are close to zero and
  // rounding could swing the angles, so all three are read from the matrix instead.
  if (std::fabs(std::fabs(ay) - 1.5707964) < 0.0006) {
    double s = -m.m[2];
    if (s > 1) s = 1;
    if (s < -1) s = -1;
    ax = std::atan2(m.m[6], m.m[10]);
    ay = std::asin(s);
    az = std::atan2(m.m[1], m.m[0]);
  }
  float fx = F(ax), fy = F(ay), fz = F(az);
  if (fx < 0) fx += 6.2831855f;
  if (fy < 0) fy += 6.2831855f;
  if (fz < 0) fz += 6.2831855f;
  *x = fx;
  *y = fy;
  *z = fz;
}

// Expects a unit quaternion; nothing here normalises. z = w = 0.7071 gives m[1] = -1 and m[4] = 1,
// the transpose of what EulerToMatrix writes for a quarter turn about Z.
void QuaternionToMatrix(Matrix4x4& m, const Quat& q) {
  double x = q.x, y = q.y, z = q.z, w = q.w;
  m.m[0] = F(1 - 2 * y * y - 2 * z * z);
  m.m[1] = F(2 * x * y - 2 * z * w);
  m.m[2] = F(2 * x * z + 2 * y * w);
  m.m[4] = F(2 * x * y + 2 * z * w);
  m.m[5] = F(1 - 2 * x * x - 2 * z * z);
  m.m[6] = F(2 * y * z - 2 * x * w);
  m.m[8] = F(2 * x * z - 2 * y * w);
  m.m[9] = F(2 * y * z + 2 * x * w);
  m.m[10] = F(1 - 2 * x * x - 2 * y * y);
  m.m[3] = m.m[7] = m.m[11] = m.m[12] = m.m[13] = m.m[14] = 0;
  m.m[15] = 1;
}

void MatrixToQuaternion(Quat& q, const Matrix4x4& m) {
  float trace = F(static_cast<double>(m.m[0]) + m.m[5] + m.m[10]);
  if (trace >= 0) {
    double s = std::sqrt(static_cast<double>(trace) + 1.0);
    double r = 0.5 / s;
    q.w = F(s / 2);
    q.x = F((static_cast<double>(m.m[9]) - m.m[6]) * r);
    q.y = F((static_cast<double>(m.m[2]) - m.m[8]) * r);
    q.z = F((static_cast<double>(m.m[4]) - m.m[1]) * r);
    return;
  }
  // With a negative trace w may be near zero, so the largest diagonal element picks the component
  // to solve first. A half turn about X, diagonal (1, -1, -1), gives i = 0, s = 2 and x = -1.
  static const int next[3] = {1, 2, 0};
  int i = m.m[5] > m.m[0] ? 1 : 0;
  if (m.m[10] > At(m, i, i)) i = 2;
  int j = next[i];
  int k = next[j];
  double s = std::sqrt(static_cast<double>(At(m, i, i)) - At(m, j, j) - At(m, k, k) + 1.0);
  float comp[3];
  // The negative root keeps this result the conjugate of QuaternionFromMatrix, which takes the
  // positive one.
  comp[i] = F(-s / 2);
  double r = std::fabs(s) > kEpsilon ? 0.5 / s : s;
  q.w = F(-r * (static_cast<double>(At(m, k, j)) - At(m, j, k)));
  comp[j] = F(-r * (static_cast<double>(At(m, i, j)) + At(m, j, i)));
  comp[k] = F(-r * (static_cast<double>(At(m, i, k)) + At(m, k, i)));
  q.x = comp[0];
  q.y = comp[1];
  q.z = comp[2];
}

// Solves the largest usable component first, as MatrixToQuaternion does, with the differences that
// carry w's sign reversed. For a rotation that component is at least 0.5, so the divisors are at
// least 2.
void QuaternionFromMatrix(Quat& q, const Matrix4x4& mm) {
  const float* m = mm.m;
  double d = static_cast<double>(m[0]) + m[5] + m[10];
  if (d > 0) {
    double w = std::sqrt(d + 1) / 2;
    q.w = F(w);
    q.x = F((static_cast<double>(m[6]) - m[9]) / (4 * w));
    q.y = F((static_cast<double>(m[8]) - m[2]) / (4 * w));
    q.z = F((static_cast<double>(m[1]) - m[4]) / (4 * w));
    return;
  }
  int largest = m[5] > m[0] ? 5 : 0;
  if (m[10] > m[largest]) largest = 10;
  if (largest == 0) {
    double x = std::sqrt(static_cast<double>(m[0]) + 1 - m[5] - m[10]) / 2;
    q.x = F(x);
    q.y = F((static_cast<double>(m[4]) + m[1]) / (4 * x));
    q.z = F((static_cast<double>(m[8]) + m[2]) / (4 * x));
    q.w = F((static_cast<double>(m[6]) - m[9]) / (4 * x));
  } else if (largest == 5) {
    double y = std::sqrt(static_cast<double>(m[5]) + 1 - m[0] - m[10]) / 2;
    q.y = F(y);
    q.x = F((static_cast<double>(m[4]) + m[1]) / (4 * y));
    q.z = F((static_cast<double>(m[9]) + m[6]) / (4 * y));
    q.w = F((static_cast<double>(m[8]) - m[2]) / (4 * y));
  } else {
    double z = std::sqrt(static_cast<double>(m[10]) + 1 - m[0] - m[5]) / 2;
    q.z = F(z);
    q.x = F((static_cast<double>(m[8]) + m[2]) / (4 * z));
    q.y = F((static_cast<double>(m[9]) + m[6]) / (4 * z));
    q.w = F((static_cast<double>(m[1]) - m[4]) / (4 * z));
  }
}

// Undoes MatrixToSignedQuaternion: 0.5 comes off |w|, and a negative w negates the 3 x 3 part. A
// stored w of 1.5 or -1.5 gives w = 1, plain or mirrored. The translation comes out zero.
void SignedQuaternionToMatrix(Matrix4x4& m, const Quat& q) {
  Quat unsignedQ{q.x, q.y, q.z, std::fabs(q.w) - 0.5f};
  QuaternionToMatrix(m, unsignedQ);
  if (q.w < 0)
    for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10}) m.m[i] = -m.m[i];
}

// Negating a 3 x 3 matrix flips its determinant's sign, which turns a mirrored one into a
// rotation. A zero determinant takes the mirrored path. The input must carry no scale.
void MatrixToSignedQuaternion(Quat& q, const Matrix4x4& m) {
  float sign = MatrixDeterminant3(m) > 0 ? 1.0f : -1.0f;
  Matrix4x4 copy = m;
  for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10}) copy.m[i] *= sign;
  MatrixToQuaternion(q, copy);
  // For a rotation, MatrixToQuaternion returns w above -0.5, so the offset makes it positive and
  // frees the sign for the mirror flag. Diagonal (-1, 1, 1) is negated to (1, -1, -1), has w = 0
  // and is stored as -0.5.
  q.w = q.w + 0.5f;
  if (sign < 0) q.w = -q.w;
}

void QuaternionSlerp(Quat& out, const Quat& q1, const Quat& q2In, float t) {
  Quat q2 = q2In;
  double k = static_cast<double>(q1.x) * q2.x + static_cast<double>(q1.y) * q2.y +
             static_cast<double>(q1.z) * q2.z + static_cast<double>(q1.w) * q2.w;
  if (!(1 + k > kEpsilon)) {
    // q2 and -q2 are the same rotation: interpolate towards -q2, which is
    // then nearly equal to q1, instead of spinning half a turn.
    q2 = {-q2.x, -q2.y, -q2.z, -q2.w};
    k = -k;
  }
  double s1, s2;
  // In this branch k lies strictly between -1 and 1, so acos is defined and the sine is not zero.
  // At k = 0 and t = 0.5 both weights are 0.7071. Nearly equal inputs, and those flipped above,
  // use linear weights.
  if (1 - k > kEpsilon) {
    double theta = std::acos(k);
    double sinTheta = std::sin(theta);
    s1 = std::sin((1 - t) * theta) / sinTheta;
    s2 = std::sin(t * theta) / sinTheta;
  } else {
    s1 = 1 - static_cast<double>(t);
    s2 = t;
  }
  out = {F(s1 * q1.x + s2 * q2.x), F(s1 * q1.y + s2 * q2.y), F(s1 * q1.z + s2 * q2.z),
         F(s1 * q1.w + s2 * q2.w)};
}

PackedColor PackColor(float r, float g, float b, float a) {
  return (static_cast<uint32_t>(ByteOf(a)) << 24) | (static_cast<uint32_t>(ByteOf(r)) << 16) |
         (static_cast<uint32_t>(ByteOf(g)) << 8) | static_cast<uint32_t>(ByteOf(b));
}

PackedColor PackColorRGB(float r, float g, float b) { return PackColor(r, g, b, 1.0f) | 0xFF000000u; }

Color4 UnpackColor(PackedColor c) {
  return {((c >> 16) & 255) / 255.0f, ((c >> 8) & 255) / 255.0f, (c & 255) / 255.0f, (c >> 24) / 255.0f};
}

// Sums are not clamped: a channel of 1.5 would pack as 382 & 255 = 126, so limit it before
// PackColor.
void Color4AddInPlace(Color4& a, const Color4& b) { a = {a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a}; }
void Color4Add(Color4& out, const Color4& a, const Color4& b) {
  out = {a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a};
}
void Color4Modulate(Color4& out, const Color4& a, const Color4& b) {
  out = {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}
void Color4Scale(Color4& out, const Color4& a, float s) { out = {a.r * s, a.g * s, a.b * s, a.a * s}; }

// Solves origin + t * dir = p + u * e1 + v * e2. t may be negative, for a hit behind the origin,
// and the outputs are written only on a hit. Triangle (0, 0, 0), (1, 0, 0), (0, 1, 0) with origin
// (0.25, 0.25, 1) and direction (0, 0, -1) gives det = 1, u = v = 0.25 and t = 1.
int RayTriangleIntersect(float ox, float oy, float oz, float dx, float dy, float dz, Vector3 p,
                         Vector3 q, Vector3 r, float* t, float* u, float* v) {
  Vector3 origin{ox, oy, oz}, dir{dx, dy, dz};
  Vector3 e1, e2, pv, s, qv;
  Vector3Subtract(e1, q, p);
  Vector3Subtract(e2, r, p);
  Vector3Cross(pv, dir, e2);
  float det = Vector3Dot(pv, e1);
  if (det == 0.0f || !std::isfinite(det)) return 0;
  float inv = 1.0f / det;
  Vector3Subtract(s, origin, p);
  float uu = Vector3Dot(s, pv) * inv;
  // Comparisons with NaN are false, so without the finite check a NaN would pass the range test.
  if (!std::isfinite(uu) || uu < 0 || uu > 1) return 0;
  Vector3Cross(qv, s, e1);
  float vv = Vector3Dot(dir, qv) * inv;
  if (!std::isfinite(vv) || vv < 0 || uu + vv > 1) return 0;
  float tt = Vector3Dot(e2, qv) * inv;
  if (!std::isfinite(tt)) return 0;
  *t = tt;
  *u = uu;
  *v = vv;
  return 1;
}

// Works as RayTriangleIntersect does, but leaves u and v multiplied by det, comparing them with
// det instead of 1, and divides only after a hit is certain. t can be negative here too.
int RayTriangleIntersectFront(Vector3 origin, Vector3 dir, Vector3 p, Vector3 q, Vector3 r, float* t,
                              float* u, float* v) {
  Vector3 e1, e2, pv, s, qv;
  Vector3Subtract(e1, q, p);
  Vector3Subtract(e2, r, p);
  Vector3Cross(pv, dir, e2);
  float det = Vector3Dot(pv, e1);
  // Passes only rays that run against the normal (Q - P) x (R - P); the negated test also rejects
  // NaN. det grows with edge and direction lengths: a unit ray head-on to a right triangle with
  // legs of 0.0001 has about 1e-8 and misses.
  if (!(det >= kEpsilon)) return 0;
  Vector3Subtract(s, origin, p);
  float uu = Vector3Dot(s, pv);
  if (uu < 0 || uu > det) return 0;
  Vector3Cross(qv, s, e1);
  float vv = Vector3Dot(dir, qv);
  if (vv < 0 || uu + vv > det) return 0;
  float inv = 1.0f / det;
  *t = Vector3Dot(e2, qv) * inv;
  *u = uu * inv;
  *v = vv * inv;
  return 1;
}

}  // namespace MRV2
