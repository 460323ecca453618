/*
 * Checks which triangles a sphere query reports, mostly by comparing the collider's tree search
 * with a plain loop over its triangles. A test fills a Soup with positions and indices, builds the
 * fixture's collider from it, may set a transform, and then runs Query on the result object. Found
 * gives the reported indices sorted, and BruteForce gives the expected ones from the same collider
 * and its current transform, so the two lists can be compared whole. Build has to come before
 * Query, because a collider that was never built reports nothing. Fixed seeds make the random
 * cases repeat.
 */
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "core/Math3D.h"
#include "physics/ColliderImp.h"
#include "physics/CollisionGeometry.h"
#include "physics/InsideSphereResultImp.h"
#include "tests/physics/PhysicsTestSupport.h"

namespace MRV2Test {
namespace {

using MRV2::ColliderImp;
using MRV2::InsideSphereResultImp;

// The core is declared first because the other two members are made from it; members are destroyed
// in reverse order, so the core also outlives them.
struct Fixture {
  PhysicsCore core;
  MRV2::Ref<MRV2::Collider> collider = Make<MRV2::Collider>(core.get());
  MRV2::Ref<MRV2::InsideSphereResult> result = Make<MRV2::InsideSphereResult>(core.get());

  ColliderImp* c() { return static_cast<ColliderImp*>(collider.get()); }
  InsideSphereResultImp* r() { return static_cast<InsideSphereResultImp*>(result.get()); }
  int Build(const Soup& soup) {
    // Three floats make one position, hence the division by 3. The answer is a status, and the
    // tests take 0 as success.
    return c()->BuildFromArrays(soup.positions.data(), int64_t(soup.positions.size() / 3), soup.indices.data(),
                                soup.TriangleCount());
  }
  std::vector<uint32_t> Found() {
    std::vector<uint32_t> found(r()->Found(), r()->Found() + r()->GetCount());
    // BruteForce lists indices in ascending order, so sorting here makes the comparison
    // independent of the order in which the tree is walked.
    std::sort(found.begin(), found.end());
    return found;
  }
};

// Every triangle tested the way a reached leaf is: the answer the tree
// must give.
std::vector<uint32_t> BruteForce(ColliderImp& c, const float* sphere) {
  std::vector<uint32_t> found;
  const MRV2::Vector3 centre{sphere[0], sphere[1], sphere[2]};
  for (int64_t t = 0; t < c.TriangleCount(); ++t) {
    MRV2::Vector3 p[3], q, gap;
    for (int k = 0; k < 3; ++k) {
      const float* v = c.Positions() + 3 * size_t(c.Triangles()[3 * t + k]);
      // The corners are moved by the transform before measuring, so distance and radius are both
      // in world units. Measuring in the mesh's own space would give other answers for a scaled
      // collider.
      MRV2::TransformPoint(p[k], MRV2::Vector3{v[0], v[1], v[2]}, c.Transform());
    }
    MRV2::ClosestPointOnTriangle(q, p, centre);
    MRV2::Vector3Subtract(gap, centre, q);
    // The comparison is strict: a triangle at exactly the radius is not found. It is also false
    // when the gap is not a number, so such a triangle is never expected.
    if (MRV2::Vector3Length(gap) < sphere[3]) found.push_back(uint32_t(t));
  }
  return found;
}

Soup OneTriangle(std::vector<float> corners) {
  Soup soup;
  soup.positions = std::move(corners);
  soup.indices = {0, 1, 2};
  return soup;
}

TEST(InsideSphereResult, MadeByTheCoreEmpty) {
  Fixture f;
  ASSERT_TRUE(f.result);
  EXPECT_EQ(f.result->GetKind(), 169);
  EXPECT_EQ(f.result->GetCount(), 0);
  EXPECT_EQ(f.r()->Capacity(), 0);
  const float sphere[4] = {0, 0, 0, 1};
  EXPECT_EQ(f.result->Query(nullptr, sphere), 0);
  // A missing collider and an unbuilt one both answer 0 and leave the list empty.
  EXPECT_EQ(f.result->Query(f.collider.get(), sphere), 0);  // never built
  EXPECT_EQ(f.result->GetCount(), 0);
}

TEST(InsideSphereResult, SingleTriangleCases) {
  const std::vector<float> unit = {0, 0, 0, 2, 0, 0, 0, 2, 0};
  struct Case {
    const char* name;
    std::vector<float> corners;
    float sphere[4];
    int count;
  };
  // For the two edge cases the nearest point is the corner (2, 0, 0), at sqrt(1 + 0.25) = 1.118
  // from the centre: radius 1.5 reaches it and 0.9 does not. The last two triangles have no area;
  // they build without error but are not reported, although the sphere holds them whole.
  const Case cases[] = {
      {"sphere encloses the triangle", unit, {0.5f, 0.5f, 0, 5}, 1},
      {"touches the plane at exactly r", unit, {0.5f, 0.5f, 1, 1}, 0},
      {"just inside the plane distance", unit, {0.5f, 0.5f, 1, 1.0001f}, 1},
      {"beside an edge, within r", unit, {3, 0.5f, 0, 1.5f}, 1},
      {"beside an edge, beyond r", unit, {3, 0.5f, 0, 0.9f}, 0},
      {"misses the root box", unit, {50, 50, 50, 1}, 0},
      {"two coincident corners", {0, 0, 0, 0, 0, 0, 0, 2, 0}, {0, 0, 0, 5}, 0},
      {"three corners in a line", {0, 0, 0, 1, 0, 0, 2, 0, 0}, {0, 0, 0, 5}, 0},
  };
  for (const Case& k : cases) {
    Fixture f;
    ASSERT_EQ(f.Build(OneTriangle(k.corners)), 0) << k.name;
    f.result->Query(f.collider.get(), k.sphere);
    EXPECT_EQ(f.result->GetCount(), k.count) << k.name;
  }
}

TEST(InsideSphereResult, FoundTrianglesFollowTheTransform) {
  Fixture f;
  ASSERT_EQ(f.Build(OneTriangle({0, 0, 0, 2, 0, 0, 0, 2, 0})), 0);
  const float t1[3] = {10, 0, 0};
  f.collider->SetTranslation(t1);
  const float sphere[4] = {10.5f, 0.5f, 0, 1};
  f.result->Query(f.collider.get(), sphere);
  ASSERT_EQ(f.result->GetCount(), 1);
  float out[9];
  EXPECT_EQ(f.result->GetTriangle(out, 0), out);
  const float moved[9] = {10, 0, 0, 12, 0, 0, 10, 2, 0};
  for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(out[i], moved[i]) << i;
  // A later move of the collider moves what is reported.
  const float t2[3] = {0, 0, 5};
  // No new Query runs here: GetTriangle applies the transform the collider has when it is called,
  // while the list of found indices stays as it was.
  f.collider->SetTranslation(t2);
  f.result->GetTriangle(out, 0);
  EXPECT_FLOAT_EQ(out[0], 0);
  EXPECT_FLOAT_EQ(out[2], 5);
}

TEST(InsideSphereResult, ListGrowsByTwiceCapacityPlusEight) {
  Fixture f;
  Soup soup;
  // The triangles are stacked from z = 0 to 0.29, so a sphere of radius 2 near the bottom reaches
  // all 30.
  for (uint32_t t = 0; t < 30; ++t) {
    float z = float(t) * 0.01f;
    soup.positions.insert(soup.positions.end(), {0, 0, z, 1, 0, z, 0, 1, z});
    soup.indices.insert(soup.indices.end(), {3 * t, 3 * t + 1, 3 * t + 2});
  }
  ASSERT_EQ(f.Build(soup), 0);
  const float sphere[4] = {0.2f, 0.2f, 0, 2};
  f.result->Query(f.collider.get(), sphere);
  EXPECT_EQ(f.result->GetCount(), 30);
  // Growth goes 0, 8, 24, 56, each step being twice the old capacity plus 8; 30 entries no longer
  // fit in 24.
  EXPECT_EQ(f.r()->Capacity(), 56);
  const float none[4] = {100, 0, 0, 1};
  f.result->Query(f.collider.get(), none);
  EXPECT_EQ(f.result->GetCount(), 0);
  EXPECT_EQ(f.r()->Capacity(), 56);  // kept for the next query
}

TEST(InsideSphereResult, ScaledMeshesBlockLikeUnscaledOnes) {
  // A floor scaled down by 4 in every axis (or only in x) sits under the
  // sphere in world space; the query must find it there.
  struct Case {
    const char* name;
    float m[16];
  };
  // Translation sits in elements 12 to 14, so each of these matrices puts the floor at z = 3. The
  // sphere at 3.5 is 0.5 away and its radius 0.6 reaches; at 3.7 the gap is 0.7 and it does not.
  const Case cases[] = {
      {"uniform quarter", {0.25f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.25f, 0, 1, 2, 3, 1}},
      {"x only", {0.25f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}},
      {"enlarged and turned", {0, 3, 0, 0, -3, 0, 0, 0, 0, 0, 3, 0, 1, 2, 3, 1}},
      // No inverse: every leaf is tested.
      {"flattened in z", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 2, 3, 1}},
  };
  for (const Case& k : cases) {
    Fixture f;
    ASSERT_EQ(f.Build(OneTriangle({-40, -40, 0, 40, -40, 0, 0, 40, 0})), 0);
    f.collider->SetTransform(k.m);
    const float above[4] = {1.1f, 2.1f, 3.5f, 0.6f};
    f.result->Query(f.collider.get(), above);
    EXPECT_EQ(f.result->GetCount(), 1) << k.name;
    const float clear[4] = {1.1f, 2.1f, 3.7f, 0.6f};
    f.result->Query(f.collider.get(), clear);
    EXPECT_EQ(f.result->GetCount(), 0) << k.name;
  }
}

TEST(InsideSphereResult, RandomQueriesEqualBruteForce) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> unit(-1, 1);
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    Fixture f;
    Soup soup = RandomSoup(seed * 11, 300 + int(seed) * 40);
    ASSERT_EQ(f.Build(soup), 0);
    // Transforms 0 and 1 are rigid, 2 scales evenly and 3 scales each axis by its own factor, from
    // 0.3 up to 2.3.
    for (int transform = 0; transform < 4; ++transform) {
      // Rigid: an axis-angle turn and a shift; then the same with scale
      // (uniform, or per axis before the turn).
      MRV2::Vector3 axis{unit(rng), unit(rng), unit(rng)};
      MRV2::Vector3Normalize(axis);
      float angle = 3.14159265f * unit(rng);
      float c = std::cos(angle), s = std::sin(angle), k = 1 - c;
      float rot[9] = {c + axis.x * axis.x * k,          axis.x * axis.y * k - axis.z * s, axis.x * axis.z * k + axis.y * s,
                      axis.x * axis.y * k + axis.z * s, c + axis.y * axis.y * k,          axis.y * axis.z * k - axis.x * s,
                      axis.x * axis.z * k - axis.y * s, axis.y * axis.z * k + axis.x * s, c + axis.z * axis.z * k};
      float scale[3] = {1, 1, 1};
      if (transform == 2) scale[0] = scale[1] = scale[2] = 0.3f + 2 * std::fabs(unit(rng));
      if (transform == 3)
        for (float& v : scale) v = 0.3f + 2 * std::fabs(unit(rng));
      float m[16] = {0};
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[4 * i + j] = scale[i] * rot[3 * i + j];
      m[12] = 5 * unit(rng);
      m[13] = 5 * unit(rng);
      m[14] = 5 * unit(rng);
      m[15] = 1;
      f.collider->SetTransform(m);
      for (int q = 0; q < 40; ++q) {
        // Centres are scattered around the translation, so that the queries follow the mesh to
        // where it was moved instead of mostly missing it.
        const float sphere[4] = {12 * unit(rng) + m[12], 12 * unit(rng) + m[13], 12 * unit(rng) + m[14],
                                 0.1f + 3 * std::fabs(unit(rng))};
        f.result->Query(f.collider.get(), sphere);
        ASSERT_EQ(f.Found(), BruteForce(*f.c(), sphere)) << "seed " << seed << " transform " << transform << " query " << q;
      }
    }
  }
}

}  // namespace
}  // namespace MRV2Test

namespace MRV2Test {
namespace {

TEST(InsideSphereResult, NonFiniteCornersHideNothingElse) {
  // One corner not a number, one at infinity: the boxes above them lose
  // their meaning, and every finite triangle must still be found.
  for (float bad : {std::nanf(""), INFINITY}) {
    Fixture f;
    Soup soup = RandomSoup(5, 200, 4);
    // Index 30 is the first corner of triangle 10, and the factor 3 leads to that corner's x.
    soup.positions[3 * soup.indices[30]] = bad;
    ASSERT_EQ(f.Build(soup), 0);
    // The generator restarts for each bad value, so both meshes are asked about the same 30
    // spheres.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> unit(-1, 1);
    for (int q = 0; q < 30; ++q) {
      const float sphere[4] = {5 * unit(rng), 5 * unit(rng), 5 * unit(rng), 2};
      f.result->Query(f.collider.get(), sphere);
      EXPECT_EQ(f.Found(), BruteForce(*f.c(), sphere)) << q;
    }
  }
}

}  // namespace
}  // namespace MRV2Test

namespace MRV2Test {
namespace {

// A flat floor of quads with boxes standing on it: coplanar corners make
// flat boxes in the tree.
Soup FloorWithBoxes(int nx, int ny, float size, int boxes) {
  Soup soup;
  auto quad = [&](std::initializer_list<float> corners) {
    // The base is the number of corners before this quad. Each quad adds four corners of its own
    // and splits into two triangles along the diagonal from its first to its third corner.
    const auto base = static_cast<uint32_t>(soup.positions.size() / 3);
    soup.positions.insert(soup.positions.end(), corners);
    soup.indices.insert(soup.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
  };
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      // One quad's right edge and the next one's left edge come from the same expression, so they
      // agree to the last bit and leave no crack.
      const float ax = size * i / nx, bx = size * (i + 1) / nx, ay = size * j / ny, by = size * (j + 1) / ny;
      quad({ax, ay, 0, bx, ay, 0, bx, by, 0, ax, by, 0});
    }
  // A box gets four sides and a top but no bottom. With size 1000 box 0 spans x 0 to 100 and box 1
  // x 70 to 170, so neighbours overlap at a corner.
  for (int b = 0; b < boxes; ++b) {
    const float x0 = size * 0.07f * b, y0 = size * 0.09f * b + size * 0.05f, x1 = x0 + size * 0.1f,
                y1 = y0 + size * 0.1f, h = size * 0.1f;
    quad({x0, y0, 0, x1, y0, 0, x1, y0, h, x0, y0, h});
    quad({x1, y0, 0, x1, y1, 0, x1, y1, h, x1, y0, h});
    quad({x1, y1, 0, x0, y1, 0, x0, y1, h, x1, y1, h});
    quad({x0, y1, 0, x0, y0, 0, x0, y0, h, x0, y1, h});
    quad({x0, y0, h, x1, y0, h, x1, y1, h, x0, y1, h});
  }
  return soup;
}

TEST(InsideSphereResult, FlatFloorsWithBoxesEqualBruteForce) {
  for (int boxes : {0, 10}) {
    Fixture f;
    Soup soup = FloorWithBoxes(22, 20, 1000, boxes);
    ASSERT_EQ(f.Build(soup), 0);
    CheckTree(*f.c());
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5000, 0, 0, 1};
    f.collider->SetTransform(m);
    for (int q = 0; q < 16; ++q) {
      // Less the shift of 5000, the centres run over x 500 to 722 and y 20 to 920, at about half
      // the height of the boxes.
      const float sphere[4] = {5500.0f + 37 * (q % 7), 60.0f * q + 20, 50.2f, 201.6f};
      f.result->Query(f.collider.get(), sphere);
      ASSERT_EQ(f.Found(), BruteForce(*f.c(), sphere)) << boxes << " boxes, query " << q;
    }
  }
}

}  // namespace
}  // namespace MRV2Test
