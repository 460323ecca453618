/*
 * Tests the collider's two halves: the transform it keeps, and the tree of boxes it builds over
 * triangles. Trees come either from BuildFromArrays, which takes raw vertices and indices, or from
 * SetMesh followed by Build, which joins the segments of a mesh into one shared vertex array
 * first. Both return 0 on success, and a failed Build must leave no boxes. Small cases compare
 * exact boxes, numbering or triangles, while the larger ones hand the result to CheckTree.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "physics/ColliderImp.h"
#include "tests/physics/PhysicsTestSupport.h"

namespace MRV2Test {
namespace {

using MRV2::ColliderImp;

// The cast is unchecked, so it relies on the collider being a ColliderImp. The pointer owns
// nothing and must not outlive the Ref it came from.
ColliderImp* Imp(const MRV2::Ref<MRV2::Collider>& c) { return static_cast<ColliderImp*>(c.get()); }

TEST(Collider, MadeByTheCoreWithTheIdentityTransform) {
  // Declared before the collider, so that the collider's reference is released while the core
  // still exists.
  PhysicsCore core;
  auto c = Make<MRV2::Collider>(core.get());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->GetKind(), 168);
  EXPECT_EQ(c->GetMesh(), nullptr);
  // No mesh has been set yet, which Build reports as failure.
  EXPECT_EQ(c->Build(), 1);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Imp(c)->Transform()[i], i % 5 == 0 ? 1.0f : 0.0f);
}

TEST(Collider, TransformSetters) {
  PhysicsCore core;
  auto c = Make<MRV2::Collider>(core.get());
  const float xyz[3] = {1, 2, 3};
  c->SetTranslation(xyz);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Imp(c)->Translation()[i], xyz[i]);
    // With row vectors the translation sits in the last row, entries 12 to 14, and must agree with
    // the separately kept vector.
    EXPECT_EQ(Imp(c)->Transform()[12 + i], xyz[i]);
  }
  // A quarter turn about z: row vectors, x goes to y.
  const float m[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1};
  c->SetTransform(m);
  const float transposed[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(Imp(c)->RotationTranspose()[i], transposed[i]) << i;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Imp(c)->Transform()[i], m[i]);
  const float moved[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 8, 9, 0};
  c->SetTranslationFromMatrix(moved);
  EXPECT_EQ(Imp(c)->Translation()[2], 9);
  EXPECT_EQ(Imp(c)->Transform()[0], 0);  // the rotation stays
  EXPECT_EQ(Imp(c)->Transform()[14], 9);
  EXPECT_EQ(c->ResetTransform(), 0);
  EXPECT_EQ(Imp(c)->Transform()[12], 0);
  // This entry was -1 after the quarter turn, so 0 shows that the reset also reaches the
  // transposed rotation, not just the matrix.
  EXPECT_EQ(Imp(c)->RotationTranspose()[1], 0);
}

// Expected tree shapes: each box's first child, with ~t for a leaf.
TEST(Collider, TreeShapes) {
  const float tri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  struct Case {
    const char* name;
    std::vector<float> positions;
    std::vector<uint32_t> indices;
    std::vector<int32_t> firstChildren;
  };
  std::vector<float> same;
  std::vector<uint32_t> sameIndices;
  // Each copy gets its own three vertices, so triangle 2 uses indices 6, 7 and 8 although its
  // positions equal those of the others.
  for (uint32_t t = 0; t < 5; ++t) {
    same.insert(same.end(), tri, tri + 9);
    sameIndices.insert(sameIndices.end(), {3 * t, 3 * t + 1, 3 * t + 2});
  }
  // Only the first child is listed because the second one directly follows it, and n triangles
  // give 2n - 1 boxes. In the five-triangle case box 0 has children 1 and 2. Box 1 holds two
  // triangles in leaves 3 and 4, and box 2 holds three: leaf 5 and box 6, whose leaves are 7 and
  // 8.
  const Case cases[] = {
      {"one triangle", {tri, tri + 9}, {0, 1, 2}, {-1}},
      {"two triangles", {0, 0, 0, 1, 0, 0, 0, 1, 0, 10, 0, 0, 11, 0, 0, 10, 1, 0}, {0, 1, 2, 3, 4, 5}, {1, -1, -2}},
      // Identical triangles never separate: runs split in halves, the
      // first child's subtree numbered first.
      {"five identical", same, sameIndices, {1, 3, 5, -1, -2, -3, 7, -4, -5}},
  };
  for (const Case& k : cases) {
    PhysicsCore core;
    auto c = Make<MRV2::Collider>(core.get());
    // The counts are vertices and triangles, not array lengths: nine floats are 3 vertices and
    // three indices are 1 triangle.
    ASSERT_EQ(Imp(c)->BuildFromArrays(k.positions.data(), int64_t(k.positions.size() / 3), k.indices.data(),
                                      int64_t(k.indices.size() / 3)),
              0)
        << k.name;
    std::vector<int32_t> got;
    for (const auto& box : Imp(c)->Boxes()) got.push_back(box.firstChild);
    EXPECT_EQ(got, k.firstChildren) << k.name;
    CheckTree(*Imp(c));
  }
}

TEST(Collider, EqualEigenvaluesMakeTheSecondAxisMajor) {
  // Covariance diag(2, 2, 0): the y axis leads, then x, then x cross y.
  const float p[18] = {1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0};
  const uint32_t idx[6] = {0, 1, 2, 3, 4, 5};
  PhysicsCore core;
  auto c = Make<MRV2::Collider>(core.get());
  ASSERT_EQ(Imp(c)->BuildFromArrays(p, 6, idx, 2), 0);
  // The third axis is the first cross the second, (0, 1, 0) x (1, 0, 0) = (0, 0, -1), which keeps
  // the axes right-handed.
  const float expected[9] = {0, 1, 0, 1, 0, 0, 0, 0, -1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(Imp(c)->Boxes()[0].orientation[i], expected[i]) << i;
  // The points run from -1 to 1 along the leading axis and all lie in the plane z = 0, hence half
  // extents of 1 and 0.
  EXPECT_FLOAT_EQ(Imp(c)->Boxes()[0].halfExtents[0], 1);
  EXPECT_FLOAT_EQ(Imp(c)->Boxes()[0].halfExtents[2], 0);
}

TEST(Collider, BuildFromMeshSegments) {
  const std::vector<float> square = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  struct Case {
    const char* name;
    std::vector<SegmentData> segments;
    int result;
    std::vector<uint32_t> triangles;  // sorted corner lists
  };
  // Indices are local to their segment and move up by the vertices before it: 0, 2, 3 behind a
  // square of 4 vertices become 4, 6, 7. A segment without positions adds no vertices, so the
  // indices after it stay unshifted.
  const Case cases[] = {
      {"one segment", {{square, {0, 1, 2, 0, 2, 3}}}, 0, {0, 1, 2, 0, 2, 3}},
      {"second segment's indices follow the first's vertices",
       {{square, {0, 1, 2}}, {square, {0, 2, 3}}},
       0,
       {0, 1, 2, 4, 6, 7}},
      {"index beyond the positions dropped", {{square, {0, 1, 2, 0, 2, 9}}}, 0, {0, 1, 2}},
      {"every triangle dropped fails", {{square, {4, 5, 6}}}, 1, {}},
      {"segment without positions: its triangles dropped",
       {{{}, {0, 1, 2}}, {square, {0, 2, 3}}},
       0,
       {0, 2, 3}},
      {"no faces fails", {{square, {}}}, 1, {}},
      {"a trailing part triangle is ignored", {{square, {0, 1, 2, 3}}}, 0, {0, 1, 2}},
  };
  for (const Case& k : cases) {
    PhysicsCore core;
    auto mesh = MakeMesh(core.get(), k.segments);
    auto c = Make<MRV2::Collider>(core.get());
    c->SetMesh(mesh.get());
    EXPECT_EQ(c->GetMesh(), mesh.get());
    ASSERT_EQ(c->Build(), k.result) << k.name;
    if (k.result != 0) {
      EXPECT_TRUE(Imp(c)->Boxes().empty()) << k.name;
      continue;
    }
    // The build reorders triangles: compare them as sorted lists.
    std::vector<std::vector<uint32_t>> got, want;
    for (int64_t t = 0; t < Imp(c)->TriangleCount(); ++t)
      got.push_back({Imp(c)->Triangles() + 3 * t, Imp(c)->Triangles() + 3 * t + 3});
    for (size_t t = 0; t < k.triangles.size(); t += 3)
      want.push_back({k.triangles.begin() + long(t), k.triangles.begin() + long(t) + 3});
    // Only the order of the triangles is evened out. Corners inside a triangle are not sorted, so
    // a build that changed the winding would still fail here.
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << k.name;
    CheckTree(*Imp(c));
  }
}

TEST(Collider, BuildFailsWithoutFrameOrSegments) {
  PhysicsCore core;
  auto c = Make<MRV2::Collider>(core.get());
  auto bare = Make<MRV2::Mesh>(core.get());
  c->SetMesh(bare.get());
  EXPECT_EQ(c->Build(), 1);
  auto empty = MakeMesh(core.get(), {});
  c->SetMesh(empty.get());
  EXPECT_EQ(c->Build(), 1);
}

TEST(Collider, ARebuildReplacesTheModel) {
  PhysicsCore core;
  auto c = Make<MRV2::Collider>(core.get());
  auto big = MakeMesh(core.get(), {{{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, {0, 1, 2, 1, 3, 2}}});
  c->SetMesh(big.get());
  ASSERT_EQ(c->Build(), 0);
  EXPECT_EQ(Imp(c)->Boxes().size(), 3u);
  // One vertex but indices up to 2: the only triangle is dropped, the build fails, and nothing of
  // the earlier three boxes may remain.
  auto bad = MakeMesh(core.get(), {{{0, 0, 0}, {0, 1, 2}}});
  c->SetMesh(bad.get());
  EXPECT_EQ(c->Build(), 1);
  EXPECT_EQ(Imp(c)->TriangleCount(), 0);
  EXPECT_TRUE(Imp(c)->Boxes().empty());
}

TEST(Collider, SeventyThousandVerticesDoNotWrap) {
  // Two segments of 35,000 vertices: the second's triangles address
  // vertices past 65,536 in the shared array.
  SegmentData a, b;
  for (int i = 0; i < 35000; ++i) {
    a.positions.insert(a.positions.end(), {float(i), 0, 0});
    b.positions.insert(b.positions.end(), {float(i), 100, float(i % 7)});
  }
  for (int i = 0; i + 2 < 35000; i += 50) {
    a.faces.insert(a.faces.end(), {i, i + 1, i + 2});
    b.faces.insert(b.faces.end(), {i, i + 1, i + 2});
  }
  // The stride of 50 stops at 34950, so the triangle on the very last vertices is added by hand.
  b.faces.insert(b.faces.end(), {34997, 34998, 34999});
  PhysicsCore core;
  auto mesh = MakeMesh(core.get(), {a, b});
  auto c = Make<MRV2::Collider>(core.get());
  c->SetMesh(mesh.get());
  ASSERT_EQ(c->Build(), 0);
  ASSERT_EQ(Imp(c)->VertexCount(), 70000);
  bool sawLast = false;
  for (int64_t t = 0; t < Imp(c)->TriangleCount(); ++t) {
    const uint32_t* tri = Imp(c)->Triangles() + 3 * t;
    // Every second-segment triangle still reads second-segment positions.
    const float y = Imp(c)->Positions()[3 * size_t(tri[0]) + 1];
    EXPECT_EQ(y == 100, tri[0] >= 35000) << t;
    // The last triangle starts at 35000 + 34997 = 69997. Cut to 16 bits that would be 4461, a
    // first-segment vertex with y = 0, which the check above would accept; only this exact match
    // exposes it.
    if (tri[0] == 69997) sawLast = tri[1] == 69998 && tri[2] == 69999;
  }
  EXPECT_TRUE(sawLast);
  CheckTree(*Imp(c));
}

TEST(Collider, RandomTreesKeepTheirInvariants) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    // Gives 38, 149, 334, 93, 426 and 333 triangles for seeds 1 to 6; the added 1 rules out an
    // empty soup.
    const int count = int(seed * seed * 37 % 500) + 1;
    Soup soup = RandomSoup(seed, count, seed % 2 ? 10.0f : 1000.0f);
    PhysicsCore core;
    auto c = Make<MRV2::Collider>(core.get());
    ASSERT_EQ(Imp(c)->BuildFromArrays(soup.positions.data(), int64_t(soup.positions.size() / 3),
                                      soup.indices.data(), soup.TriangleCount()),
              0);
    EXPECT_EQ(Imp(c)->TriangleCount(), count);
    CheckTree(*Imp(c));
  }
}

TEST(Collider, LopsidedTreeOfTwoHundredThousandTriangles) {
  // Triangles along x at exponentially growing distances: the mean lies far
  // out, so most splits cut off a small far group and the tree runs deep.
  const int n = 200000;
  Soup soup;
  for (int i = 0; i < n; ++i) {
    // x grows from 1 to about e^20, or 4.9e8. The mean is near 2.4e7, about e^17, so a cut there
    // leaves some 170,000 triangles on the near side and 30,000 on the far side.
    float x = std::exp(float(i) * 1e-4f);
    soup.positions.insert(soup.positions.end(), {x, 0, 0, x, 1, 0, x, 0, 1});
    uint32_t v = uint32_t(3 * i);
    soup.indices.insert(soup.indices.end(), {v, v + 1, v + 2});
  }
  PhysicsCore core;
  auto c = Make<MRV2::Collider>(core.get());
  ASSERT_EQ(Imp(c)->BuildFromArrays(soup.positions.data(), 3 * n, soup.indices.data(), n), 0);
  const int depth = CheckTree(*Imp(c), 101);
  // 2^17 is below 200,000 and 2^18 above it, which gives the 18. More than 20 proves that the
  // input really produced an uneven tree.
  EXPECT_GT(depth, 20);  // a balanced tree would be 18 deep
}

}  // namespace
}  // namespace MRV2Test
