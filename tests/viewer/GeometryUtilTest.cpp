/*
 * Checks bounding boxes, farthest-vertex distances and bounding spheres against values worked out
 * by hand. Each case builds a face segment from blocks of positions, optionally tied to translated
 * nodes, and runs the calls on it. The box and the distance treat nodes differently, so both are
 * checked on the same segment. Segments without vertices, and for the utility a null segment, have
 * defined results too.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/CoreImp.h"
#include "interfaces/GeometryUtil.h"
#include "tests/scene/GeometryTestSupport.h"
#include "viewer/ViewerKinds.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

// The largest finite float. An empty box has E as each minimum and -E as each maximum, so the
// first point added would replace both.
constexpr float E = 3.4028235e38f;

/// A Core with the scene and viewer kinds.
struct GeometryCore : SceneCore {
  GeometryCore() { RegisterViewerKinds(Creators()); }
};

struct Block {
  std::vector<Vector3> positions;
  int node;  // -1 none, else index into the case's node matrices
};

}  // namespace

TEST(GeometryUtil, BoundingBoxesAndDistances) {
  GeometryCore core;
  // Offsets along x by 10, z by 5 and x by 1; the cases refer to them by index 0 to 2.
  Ref<Node> nodes[] = {NodeAt(core.get(), Translate(10, 0, 0)), NodeAt(core.get(), Translate(0, 0, 5)),
                       NodeAt(core.get(), Translate(1, 0, 0))};
  struct {
    const char* what;
    std::vector<Block> blocks;
    int reference;  // -1 none
    bool worldSpace;
    // Ordered min x, max x, min y, max y, min z, max z. Into the reference's space, x = 1 under
    // node 0 becomes 1 + 10 - 1 = 10, and x = -1 under node 1 becomes -1 + 0 - 1 = -2.
    std::vector<float> box;
    // The expected result of GetBoundingBox: true for two or more blocks, even when one of them is
    // skipped.
    bool several;
    // Not taken from the box. Normally it is the raw position's length, sqrt(1 + 4 + 9) =
    // 3.7416575; in world space the reference is applied, 1 + 1 = 2.
    float distanceFromOrigin;
  } cases[] = {
      {"one block without vertices", {{{}, -1}}, -1, false, {E, -E, E, -E, E, -E}, false, 0},
      {"no blocks", {}, 2, false, {E, -E, E, -E, E, -E}, false, 0},
      {"one block", {{{{1, 0, 0}, {0, 3, 0}}, -1}}, -1, false, {0, 1, 0, 3, 0, 0}, false, 3},
      {"one block keeps its space even with a reference",
       {{{{1, 0, 0}, {0, 3, 0}}, 0}}, 2, false, {0, 1, 0, 3, 0, 0}, false, 3},
      {"two blocks, no reference", {{{{1, 2, 3}}, 0}, {{{-1, -2, -3}}, 1}}, -1, false,
       {-1, 1, -2, 2, -3, 3}, true, 3.7416575f},
      {"two blocks into the reference's space", {{{{1, 2, 3}}, 0}, {{{-1, -2, -3}}, 1}}, 2, false,
       {-2, 10, -2, 2, 2, 3}, true, 3.7416575f},
      {"a block without node is skipped", {{{{1, 2, 3}}, 0}, {{{-1, -2, -3}}, -1}}, 2, false,
       {10, 10, 2, 2, 3, 3}, true, 3.7416575f},
      {"world space: positions through the given node, blocks without node left out",
       {{{{1, 0, 0}}, 0}, {{{50, 0, 0}}, -1}}, 2, true, {10, 10, 0, 0, 0, 0}, true, 2},
  };
  Ref<GeometryUtil> util(static_cast<GeometryUtil*>(core->Create(Kind::GeometryUtil, 0)));
  ASSERT_TRUE(util);
  for (const auto& c : cases) {
    SegmentBuilder segment(core.get());
    for (const auto& b : c.blocks) segment.AddBlock(b.positions, b.node >= 0 ? nodes[b.node].get() : nullptr);
    segment->SetWorldSpace(c.worldSpace ? 1 : 0);
    Node* reference = c.reference >= 0 ? nodes[c.reference].get() : nullptr;
    // The sevens show that all six elements are written, even for an empty segment.
    float box[6] = {7, 7, 7, 7, 7, 7};
    EXPECT_EQ(util->GetBoundingBox(box, segment.get(), reference), c.several) << c.what;
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(box[i], c.box[i], 1e-4f) << c.what << " element " << i;
    EXPECT_NEAR(util->GetMaxVertexDistance(0, 0, 0, segment.get(), reference), c.distanceFromOrigin, 1e-4f)
        << c.what;
  }
  float box[6] = {7, 7, 7, 7, 7, 7};
  EXPECT_FALSE(util->GetBoundingBox(box, nullptr, nullptr));
  EXPECT_EQ(std::vector<float>(box, box + 6), std::vector<float>({E, -E, E, -E, E, -E}));
  EXPECT_EQ(util->GetMaxVertexDistance(1, 2, 3, nullptr, nullptr), 0.0f);
  EXPECT_EQ(util->Reserved11(), 0);
}

// The centre is the middle of the box and the radius half its diagonal: sides 2, 4 and 0 give
// sqrt(20) / 2 = 2.236.
TEST(GeometryUtil, FaceSegmentSpheresComeFromTheBox) {
  GeometryCore core;
  struct {
    const char* what;
    std::vector<Vector3> positions;
    std::vector<float> centre;
    float radius;
  } cases[] = {
      {"no vertices", {}, {0, 0, 0}, 0},
      {"box from x 0..2, y -4..0, z 1..1", {{0, 0, 1}, {2, -4, 1}, {2, 0, 1}}, {1, -2, 1}, 2.2360680f},
  };
  for (const auto& c : cases) {
    SegmentBuilder segment(core.get());
    segment.AddBlock(c.positions);
    // Starting from 9 proves that a segment without vertices writes zeros.
    float centre[3] = {9, 9, 9}, radius = 9;
    ASSERT_EQ(segment->GetBounds(nullptr, centre, &radius), 0) << c.what;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(centre[i], c.centre[i], 1e-4f) << c.what;
    EXPECT_NEAR(radius, c.radius, 1e-4f) << c.what;
  }
}
