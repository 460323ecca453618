/*
 * Checks vector, matrix, quaternion, colour and ray functions against results worked out by hand,
 * or by converting there and back and comparing with the start. A matrix is a flat array of 16
 * floats with the translation at indexes 12 to 14. Results come back through reference or pointer
 * parameters, and several cases use the same variables again from step to step, so the order of
 * the steps matters. Tolerances are wider where conversions follow one another.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/Math3D.h"

using namespace MRV2;

namespace {

constexpr float kTol = 1e-5f;

Matrix4x4 Identity() {
  Matrix4x4 m;
  MatrixIdentity(m);
  return m;
}

void ExpectMatrixNear(const Matrix4x4& a, const Matrix4x4& b, float tol = kTol) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], tol) << "element " << i;
}

}  // namespace

// The result is strictly below n: 4 gives 2, and 5 gives 4. For 0 and 1 there is no smaller power,
// and the answer is 0.
TEST(Math3D, PowerOfTwoBelow) {
  struct Case {
    int n, result;
  } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 4}, {8, 4}, {9, 8}, {4096, 2048}, {4097, 4096}};
  for (const auto& c : cases) EXPECT_EQ(PowerOfTwoBelow(c.n), c.result) << c.n;
}

TEST(Math3D, VectorsAndPlanes) {
  // A zero vector has no direction. Normalizing it must give 0 and not the NaN of a division by
  // its length.
  Vector3 zero{0, 0, 0};
  Vector3Normalize(zero);
  EXPECT_EQ(zero.x, 0.0f);
  EXPECT_FALSE(std::isnan(zero.y));
  // The length is sqrt(9 + 16) = 5, so z becomes 4 / 5 = 0.8.
  Vector3 v{3, 0, 4};
  EXPECT_FLOAT_EQ(Vector3Length(v), 5.0f);
  Vector3Normalize(v);
  EXPECT_NEAR(v.z, 0.8f, kTol);
  Vector3 c;
  Vector3Cross(c, {1, 0, 0}, {0, 1, 0});
  EXPECT_FLOAT_EQ(c.z, 1.0f);
  // The corners run counter-clockwise seen from +Z, so the normal points along +Z.
  Vector3 tri[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}};
  TriangleNormal(c, tri);
  EXPECT_FLOAT_EQ(c.z, 1.0f);
  Plane4 p;
  // The points lie at z = 2 with the normal along +Z. On the plane a*x + b*y + c*z + d is 0, which
  // makes d -2.
  PlaneFromPoints(p, {0, 0, 2}, {1, 0, 2}, {0, 1, 2});
  EXPECT_NEAR(p.c, 1.0f, kTol);
  EXPECT_NEAR(p.d, -2.0f, kTol);
  EXPECT_TRUE(IsNearZero(1e-7f));
  EXPECT_FALSE(IsNearZero(2e-7f));
}

TEST(Math3D, EulerRoundTripsAndGimbal) {
  Matrix4x4 m = Identity();
  // Set before the call to show that EulerToMatrix writes the rotation and leaves the translation
  // alone.
  m.m[12] = 5;
  EulerToMatrix(0, 0, 0, m);
  ExpectMatrixNear(m, [] {
    Matrix4x4 i = Identity();
    i.m[12] = 5;
    return i;
  }());

  float x, y, z;
  EulerToMatrix(0.1f, 0.2f, 0.3f, m);
  MatrixToEuler(m, &x, &y, &z);
  EXPECT_NEAR(x, 0.1f, 1e-4f);
  EXPECT_NEAR(y, 0.2f, 1e-4f);
  EXPECT_NEAR(z, 0.3f, 1e-4f);

  // Negative angles come back one full turn higher: -0.1 returns as 2*pi - 0.1, about 6.183.
  EulerToMatrix(-0.1f, -0.2f, -0.3f, m);
  MatrixToEuler(m, &x, &y, &z);
  EXPECT_NEAR(x, 6.2831855f - 0.1f, 1e-4f);
  EXPECT_NEAR(y, 6.2831855f - 0.2f, 1e-4f);
  EXPECT_NEAR(z, 6.2831855f - 0.3f, 1e-4f);

  EulerToMatrix(0, 1.5707964f, 0, m);  // pi/2 about Y takes the gimbal path
  MatrixToEuler(m, &x, &y, &z);
  // Here x and z turn about the same line and cannot be told apart, so y alone is compared.
  EXPECT_NEAR(y, 1.5707964f, 1e-3f);
}

TEST(Math3D, QuaternionMatrixRoundTrips) {
  // Turns near pi are included because w is then almost 0, about 0.02 for 3.1 about Y, and
  // dividing by it would cost precision.
  const float angles[][3] = {{0.1f, 0.2f, 0.3f}, {3.0f, 0.1f, -2.0f}, {0, 3.1f, 0}, {1.2f, -0.7f, 2.9f}};
  for (const auto& a : angles) {
    Matrix4x4 m = Identity();
    EulerToMatrix(a[0], a[1], a[2], m);
    Quat q;
    MatrixToQuaternion(q, m);
    Matrix4x4 back;
    QuaternionToMatrix(back, q);
    ExpectMatrixNear(back, m, 1e-4f);

    Quat rq;
    QuaternionFromMatrix(rq, m);  // the conjugate, up to sign
    // q and -q stand for the same rotation, so q is first brought to the sign that agrees with rq.
    float sign = (rq.w * q.w >= 0) ? 1.0f : -1.0f;
    EXPECT_NEAR(rq.x, -q.x * sign, 1e-4f);
    EXPECT_NEAR(rq.w, q.w * sign, 1e-4f);
  }
}

TEST(Math3D, SignedQuaternionsKeepMirrors) {
  Matrix4x4 m = Identity();
  EulerToMatrix(0.4f, 0.1f, 0.2f, m);
  // Negating one axis makes the determinant -1, which a plain quaternion cannot express. The
  // signed form keeps the mirror in the sign of w: negative here, positive for the pure rotation
  // below.
  for (int i : {0, 1, 2}) m.m[i] = -m.m[i];  // mirror one axis
  Quat q;
  MatrixToSignedQuaternion(q, m);
  EXPECT_LT(q.w, 0);
  Matrix4x4 back;
  SignedQuaternionToMatrix(back, q);
  ExpectMatrixNear(back, m, 1e-4f);

  Matrix4x4 plain = Identity();
  EulerToMatrix(2.5f, 0.3f, 1.0f, plain);
  MatrixToSignedQuaternion(q, plain);
  EXPECT_GT(q.w, 0);
  SignedQuaternionToMatrix(back, q);
  ExpectMatrixNear(back, plain, 1e-4f);
}

TEST(Math3D, Slerp) {
  Quat a{0, 0, 0, 1};
  // A turn of 1 radian about Z, stored by its half angle. Halfway is 0.5 radian, hence sin(0.25)
  // below.
  Quat b{0, 0, std::sin(0.5f), std::cos(0.5f)};
  Quat out;
  QuaternionSlerp(out, a, b, 0);
  EXPECT_NEAR(out.w, a.w, kTol);
  QuaternionSlerp(out, a, b, 1);
  EXPECT_NEAR(out.z, b.z, kTol);
  QuaternionSlerp(out, a, b, 0.5f);
  EXPECT_NEAR(out.z, std::sin(0.25f), 1e-5f);
  QuaternionSlerp(out, a, a, 0.3f);  // equal: the linear path
  EXPECT_NEAR(out.w, 1.0f, kTol);

  // Opposite keys stand for the same rotation: the result stays on it.
  Quat opposite{-a.x, -a.y, -a.z, -a.w};
  for (float t : {0.0f, 0.3f, 0.5f, 1.0f}) {
    QuaternionSlerp(out, a, opposite, t);
    // Dividing by the length leaves the rotation as the one thing compared, and the absolute value
    // accepts either sign of w.
    float length = std::sqrt(out.x * out.x + out.y * out.y + out.z * out.z + out.w * out.w);
    EXPECT_NEAR(std::fabs(out.w) / length, 1.0f, 1e-5f) << t;
  }
}

TEST(Math3D, InvertAffineAndTransforms) {
  Matrix4x4 m = Identity();
  EulerToMatrix(0.3f, -0.2f, 1.1f, m);
  m.m[12] = 1, m.m[13] = -2, m.m[14] = 3;
  Matrix4x4 inv = m;
  MatrixInvertAffine(inv);
  Matrix4x4 product;
  // The product goes into the middle argument.
  MatrixMultiply(m, product, inv);
  ExpectMatrixNear(product, Identity(), 1e-5f);

  Vector3 p{1, 2, 3}, out;
  TransformPoint(out, p, m);
  TransformPointInPlace(out, inv);
  EXPECT_NEAR(out.x, 1, 1e-5f);
  EXPECT_NEAR(out.z, 3, 1e-5f);
  Matrix4x4 t = Identity();
  t.m[12] = 10;
  TransformVector(out, {1, 0, 0}, t);
  EXPECT_FLOAT_EQ(out.x, 1.0f);  // no translation for vectors

  Matrix4x4 singular{};
  MatrixInvertAffine(singular);  // determinant replaced: no division by zero
  EXPECT_FALSE(std::isnan(singular.m[0]));
}

TEST(Math3D, LookAt) {
  Matrix4x4 m = Identity();
  // Eye and target are the same point, so there is no direction to look in and the answer is 1;
  // success is 0.
  EXPECT_EQ(LookAtMatrix(m, {1, 1, 1}, {1, 1, 1}), 1);
  EXPECT_EQ(LookAtMatrix(m, {0, 0, 10}, {0, 0, 0}), 0);  // straight above: up = +Y
  EXPECT_NEAR(m.m[5], 1.0f, kTol);
  EXPECT_NEAR(m.m[10], 1.0f, kTol);
  // The eye is below the target on Y, so eye - target is (0, -5, 0) and normalizes to -1 at index
  // 9. Indexes 4 to 6 hold up, and 12 to 14 the eye itself.
  EXPECT_EQ(LookAtMatrix(m, {0, -5, 0}, {0, 0, 0}), 0);
  EXPECT_NEAR(m.m[9], -1.0f, kTol);  // forward = eye - target
  EXPECT_NEAR(m.m[6], 1.0f, kTol);   // up = +Z
  EXPECT_FLOAT_EQ(m.m[13], -5.0f);
}

TEST(Math3D, Colours) {
  // The bytes run alpha, red, green, blue from the top. 0.5 * 255 = 127.5 is cut to 0x7F and not
  // rounded to 0x80.
  EXPECT_EQ(PackColor(1, 0.5f, 0, 1), 0xFFFF7F00u);
  EXPECT_EQ(PackColorRGB(0, 0, 1), 0xFF0000FFu);
  Color4 c = UnpackColor(0x80FF0000u);
  EXPECT_FLOAT_EQ(c.r, 1.0f);
  EXPECT_FLOAT_EQ(c.g, 0.0f);
  EXPECT_FLOAT_EQ(c.a, 128.0f / 255.0f);
  Color4 m;
  Color4Modulate(m, {1, 0.5f, 0.25f, 1}, {0.5f, 0.5f, 1, 0});
  EXPECT_FLOAT_EQ(m.g, 0.25f);
  EXPECT_FLOAT_EQ(m.a, 0.0f);
}

TEST(Math3D, RayTriangle) {
  const Vector3 p{0, 0, 0}, q{1, 0, 0}, r{0, 1, 0};
  float t = 0, u = 0, v = 0;
  // From above, looking down: counter-clockwise seen from the origin is front.
  EXPECT_EQ(RayTriangleIntersect(0.2f, 0.2f, 5, 0, 0, -1, p, q, r, &t, &u, &v), 1);
  // The ray starts at z = 5 and meets the triangle at z = 0, so t is 5. u is the share along the
  // edge from p to q, here the x of 0.2.
  EXPECT_NEAR(t, 5.0f, kTol);
  EXPECT_NEAR(u, 0.2f, kTol);
  EXPECT_EQ(RayTriangleIntersectFront({0.2f, 0.2f, 5}, {0, 0, -1}, p, q, r, &t, &u, &v), 1);
  EXPECT_NEAR(t, 5.0f, kTol);
  // The same triangle listed clockwise as seen from the ray is a back face,
  // which only the two-sided test accepts.
  EXPECT_EQ(RayTriangleIntersectFront({0.2f, 0.2f, 5}, {0, 0, -1}, p, r, q, &t, &u, &v), 0);
  EXPECT_EQ(RayTriangleIntersect(0.2f, 0.2f, 5, 0, 0, -1, p, r, q, &t, &u, &v), 1);
  // Misses, parallel rays and non-finite input.
  EXPECT_EQ(RayTriangleIntersect(2, 2, 5, 0, 0, -1, p, q, r, &t, &u, &v), 0);
  EXPECT_EQ(RayTriangleIntersect(0.2f, 0.2f, 0, 1, 0, 0, p, q, r, &t, &u, &v), 0);
  // Ordered comparisons with NaN are false, so range checks that look for values outside would let
  // it pass. The answer must still be 0.
  EXPECT_EQ(RayTriangleIntersect(NAN, 0.2f, 5, 0, 0, -1, p, q, r, &t, &u, &v), 0);
  EXPECT_EQ(RayTriangleIntersect(0.2f, 0.2f, 5, 0, 0, -1, p, q, {0, 1, INFINITY}, &t, &u, &v), 0);
}
