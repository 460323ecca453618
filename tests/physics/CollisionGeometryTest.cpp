#include <vector>

#include <gtest/gtest.h>

#include "core/Math3D.h"
#include "physics/CollisionGeometry.h"

namespace MRV2Test {
namespace {

TEST(CollisionGeometry, BoxesDisjointAxes) {
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float unit[3] = {1, 1, 1};
  // Turned 45 degrees about z.
  const float h = 0.70710678f;
  const float turned[9] = {h, -h, 0, h, h, 0, 0, 0, 1};
  struct Case {
    const float* b;
    float t[3];
    int axis;
  };
  const Case cases[] = {
      {identity, {2, 0, 0}, 0},           // touching counts as overlap
      {identity, {2.001f, 0, 0}, 1},      // A0
      {identity, {0, -2.001f, 0}, 3},     // A1
      {identity, {0, 0, 2.5f}, 4},        // A2
      {identity, {1.9f, 1.9f, 1.9f}, 0},  // corners overlap
      {turned, {2.3f, 2.3f, 0}, 2},       // only B's own axis parts them
  };
  for (const Case& k : cases) EXPECT_EQ(MRV2::BoxesDisjoint(k.b, k.t, unit, unit), k.axis) << k.t[0] << " " << k.t[1];
}

TEST(CollisionGeometry, BoxesDisjointIgnoresNoiseOnParallelEdges) {
  // A flat square and a cube over its edge, B turned by rounding noise
  // only: their cross axis A0 x B0 vanishes and must not part them.
  const float noisy[9] = {1, 0, 0, 0, 1, 0, 3e-7f, 0, 1};
  const float flat[3] = {500, 500, 0}, cube[3] = {200, 200, 200};
  const float t[3] = {0, 600, 50};
  EXPECT_EQ(MRV2::BoxesDisjoint(noisy, t, flat, cube), 0);
  const float apart[3] = {0, 600, 250.01f};
  EXPECT_EQ(MRV2::BoxesDisjoint(noisy, apart, flat, cube), 4) << "A2 still parts them";
}

TEST(CollisionGeometry, ClosestPointOnTriangle) {
  const MRV2::Vector3 tri[3] = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}};
  const MRV2::Vector3 flipped[3] = {{0, 0, 0}, {0, 4, 0}, {4, 0, 0}};
  struct Case {
    MRV2::Vector3 p, want;
  };
  const Case cases[] = {
      {{1, 1, 5}, {1, 1, 0}},     // above the interior: its foot
      {{2, -3, 0}, {2, 0, 0}},    // outside P0 P1 only
      {{7, -1, 0}, {4, 0, 0}},    // clamped to the edge's end
      {{-2, 1, 3}, {0, 1, 0}},    // outside P0 P2
      {{3, 3, -1}, {2, 2, 0}},    // outside P1 P2
  };
  for (const auto* t : {tri, flipped}) {
    for (const Case& k : cases) {
      MRV2::Vector3 out;
      MRV2::ClosestPointOnTriangle(out, t, k.p);
      EXPECT_NEAR(out.x, k.want.x, 1e-5f) << k.p.x << " " << k.p.y;
      EXPECT_NEAR(out.y, k.want.y, 1e-5f) << k.p.x << " " << k.p.y;
      EXPECT_NEAR(out.z, k.want.z, 1e-5f) << k.p.x << " " << k.p.y;
    }
  }
}

TEST(CollisionGeometry, SymmetricEigen3) {
  float a[9] = {2, 1, 0, 1, 2, 0, 0, 0, 5};
  float v[9], d[3];
  ASSERT_TRUE(MRV2::SymmetricEigen3(a, v, d));
  std::vector<float> values(d, d + 3);
  std::sort(values.begin(), values.end());
  EXPECT_NEAR(values[0], 1, 1e-5f);
  EXPECT_NEAR(values[1], 3, 1e-5f);
  EXPECT_NEAR(values[2], 5, 1e-5f);
  // Columns are unit eigenvectors: A v = d v for the original A.
  const float orig[9] = {2, 1, 0, 1, 2, 0, 0, 0, 5};
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 3; ++i) {
      float av = orig[3 * i] * v[c] + orig[3 * i + 1] * v[3 + c] + orig[3 * i + 2] * v[6 + c];
      EXPECT_NEAR(av, d[c] * v[3 * i + c], 1e-5f);
    }
}

}  // namespace
}  // namespace MRV2Test
