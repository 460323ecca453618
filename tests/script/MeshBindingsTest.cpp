// The mesh and mesh-frame methods run through the scene scripting service:
// the command tables, then what the tables cannot show (a mesh without a
// node, matrix frames, texture coordinates value by value, failing
// creation).
#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "scene/Animatable.h"
#include "scene/FaceSegment.h"
#include "scene/Mesh.h"
#include "scene/Node.h"
#include "scene/NormalArray.h"
#include "scene/PrimitiveSphere.h"
#include "scene/TextureFragment.h"
#include "scene/UVArray.h"
#include "scene/VertexSegment.h"
#include "tests/scene/RecordTestSupport.h"
#include "tests/script/BindingsTestSupport.h"

namespace {

using namespace MRV2;
using MRV2Test::ScriptScene;

// Returns a copy of the frame's sixteen floats, so a matrix read before a script command can be
// compared with == against one read after it. The comparison is exact, with no tolerance.
std::vector<float> LocalMatrix(Node* node, int frame) {
  std::vector<float> m(16);
  node->GetLocalMatrix(m.data(), frame);
  return m;
}

/// The first texture fragment of a face segment.
TextureFragment* FragmentOf(FaceSegment* segment) {
  Iterator* it = segment->GetTextureFragments(IteratorType::Read);
  // First() has to place the iterator before GetCurrent() is read, hence the comma expression. A
  // null iterator or a count of zero gives nullptr, which the callers' assertions catch.
  auto* fragment =
      it && it->GetCount() ? (it->First(), static_cast<TextureFragment*>(static_cast<Element*>(it->GetCurrent())))
                           : nullptr;
  // The iterator is handed back on the empty path too. The fragment is returned as a plain pointer
  // that callers use without releasing.
  if (it) segment->ReleaseTextureFragments(&it);
  return fragment;
}

// GoogleTest builds a new fixture for each test, so a service, element or creator added to the
// scene in one test is not there in the next.
class MeshBindingsTest : public ::testing::Test {
protected:
  ScriptScene s;
};

TEST_F(MeshBindingsTest, CommandTable) { s.RunTable("mesh_rows.tsv"); }

TEST_F(MeshBindingsTest, CommandTableWithoutTheConstructionService) { s.RunTable("without_service.tsv"); }

TEST_F(MeshBindingsTest, CommandTableWithTheConstructionService) {
  // The service has to be in place before the table runs; the test above runs its own table
  // without it.
  s.AddConstructionService();
  s.RunTable("mesh_service.tsv");
}

TEST_F(MeshBindingsTest, AMeshWithoutNodeAnswersNoExtent) {
  s.AddConstructionService();
  s.Build({"CreateNode('Box')", "Node('Box').GenerateBox(2,2,2)"});
  auto* mesh = s.Find<Mesh>("Box");
  ASSERT_TRUE(mesh);
  // The box is generated while the mesh still has its node, so geometry exists and only the node
  // is absent when the extents are asked for.
  mesh->SetNode(nullptr);
  ASSERT_EQ(mesh->GetNode(), nullptr);
  for (const char* group : {"Local", "World"})
    for (const char* bound : {"MinX", "MaxX", "MinY", "MaxY", "MinZ", "MaxZ"}) {
      std::string line = std::string("Mesh(0).Get") + group + "Geometry" + bound + "(0)";
      ScriptScene::Outcome outcome = s.Run(line);
      // The command itself succeeds and its result is empty, so a script can tell "no extent" from
      // an extent of 0.
      EXPECT_EQ(outcome.exec, 0) << line;
      EXPECT_EQ(outcome.result, "") << line;
    }
}

TEST_F(MeshBindingsTest, SphereRadiusOnlyFromABoundingSphere) {
  s.Build({"CreateMesh('Ball')"});
  auto* mesh = s.Find<Mesh>("Ball");
  ASSERT_TRUE(mesh);
  // Without a bounding sphere the answer is empty, not "0".
  EXPECT_EQ(s.Run("Mesh('Ball').GetMeshSphereRadius()").result, "");
  Ref<PrimitiveSphere> sphere(KindCastAs<PrimitiveSphere>(s.core->Create(Kind::PrimitiveSphere, 0)));
  ASSERT_TRUE(sphere);
  sphere->SetRadius(2.5f);
  mesh->SetBoundingSphere(sphere.get());
  EXPECT_EQ(s.Run("Mesh('Ball').GetMeshSphereRadius()").result, "2.5");
}

TEST_F(MeshBindingsTest, LocalExtentsKeepEveryMatrixFrame) {
  s.AddConstructionService();
  // The box reaches from -1,-2,-3 to 1,2,3 and then moves by 1,2,3. The local answers expected
  // below, 2 for MaxY and -3 for MinZ, leave the move out; adding it would give 4 and 0.
  s.Build({"CreateNode('Box')", "Node('Box').GenerateBox(2,4,6)", "Node('Box').AppendNodeFrames(2)",
           "Node('Box').SetWorldPosition(1,2,3)"});
  auto* node = s.Find<Node>("Box");
  ASSERT_TRUE(node);
  // One frame exists from the start and two are appended.
  ASSERT_EQ(MRV2Test::FrameCount(node), 3);
  // A world setter leaves every frame with the same matrix; the reading
  // keeps it so.
  EXPECT_EQ(s.Run("Mesh('Box').GetLocalGeometryMaxY()").result, "2");
  for (int frame = 1; frame < 3; ++frame) EXPECT_EQ(LocalMatrix(node, frame), LocalMatrix(node, 0)) << frame;

  // Frames that differ (an animation) keep their own matrices.
  std::vector<float> second = LocalMatrix(node, 1);
  // One changed element is enough to make frame 1 differ from frames 0 and 2, so a reading that
  // wrote one matrix over all the frames would show.
  second[12] = 40.0f;
  node->SetLocalMatrix(1, second.data());
  // Both snapshots, local and world, are taken after the frames were made to differ and before the
  // extent is read.
  std::vector<float> before[3] = {LocalMatrix(node, 0), LocalMatrix(node, 1), LocalMatrix(node, 2)};
  std::vector<float> world(16);
  node->GetWorldMatrix(world.data());
  EXPECT_EQ(s.Run("Mesh('Box').GetLocalGeometryMinZ()").result, "-3");
  for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(LocalMatrix(node, frame), before[frame]) << frame;
  std::vector<float> after(16);
  node->GetWorldMatrix(after.data());
  EXPECT_EQ(after, world);
}

/// A vertex given to the texture-coordinate generation and the pair it must
/// get.
struct UVCase {
  // Position and normal of the vertex. The normal picks the axis to project along, and the
  // position gives the pair.
  float p[3], n[3];
  float u, v;
};

class GeneratedUVs : public MeshBindingsTest {
protected:
  void SetUp() override {
    s.AddConstructionService();
    // The mesh has no vertices yet, so this first generation only builds the frame, segment,
    // fragment and arrays that Check fills later.
    s.Build({"CreateMesh('M')", "Mesh('M').GenerateUVBoxCoords(1,1,1)"});
    mesh = s.Find<Mesh>("M");
    ASSERT_TRUE(mesh);
    segment = MRV2Test::SegmentOf(mesh);
    ASSERT_TRUE(segment);
    // The generation made the whole chain: the three arrays are there,
    // without coordinates.
    VertexSegment* vertices = MRV2Test::VerticesOf(segment);
    ASSERT_TRUE(vertices && vertices->GetPositionArray() && vertices->GetNormalArray());
    ASSERT_TRUE(FragmentOf(segment) && FragmentOf(segment)->GetUVArray());
    EXPECT_EQ(FragmentOf(segment)->GetUVArray()->GetCount(), 0);
  }

  /// Gives the vertices to the mesh's segment, generates with the tiling
  /// and checks every pair.
  void Check(const std::vector<UVCase>& cases, const std::string& tiling) {
    VertexSegment* vertices = MRV2Test::VerticesOf(segment);
    // The vertices are appended to whatever the arrays hold, while the size check below counts
    // only this call's cases, so call Check once per test. The extents come from all the vertices
    // together: changing one position can change the expected pairs of the others.
    for (const UVCase& c : cases) {
      vertices->GetPositionArray()->AppendValue(c.p[0], c.p[1], c.p[2]);
      vertices->GetNormalArray()->AppendValue(c.n[0], c.n[1], c.n[2]);
    }
    ASSERT_EQ(s.Run("Mesh('M').GenerateUVBoxCoords(" + tiling + ")").exec, 0);
    std::vector<float> uv = MRV2Test::FloatsOf(FragmentOf(segment)->GetUVArray(), 2);
    // Stops before the loop could index past the end of uv. A failed ASSERT leaves only Check; the
    // calling test goes on.
    ASSERT_EQ(uv.size(), cases.size() * 2);
    for (size_t i = 0; i < cases.size(); ++i) {
      EXPECT_NEAR(uv[2 * i], cases[i].u, 1e-6) << "vertex " << i;
      EXPECT_NEAR(uv[2 * i + 1], cases[i].v, 1e-6) << "vertex " << i;
    }
  }

  Mesh* mesh = nullptr;
  FaceSegment* segment = nullptr;
};

// A coordinate maps to (c - min) / (max - min) on the two axes that are not dominant. The third
// vertex projects along x: u = 1/4 = 0.25 from y and v = 0.5 from z. The fourth projects along y
// and is mirrored: u = 1 - 1.5/2 = 0.25.
TEST_F(GeneratedUVs, DominantAxisTiesAndMirroring) {
  // Positions span x 0..2, y 0..4, z 0..1.
  Check({
            {{0, 0, 0}, {0, 0, 1}, 0.0f, 0.0f},
            {{2, 4, 1}, {0, 0, 1}, 1.0f, 1.0f},
            {{1, 1, 0.5f}, {0.5f, 0.5f, 0.2f}, 0.25f, 0.5f},   // x wins its tie with y
            {{1.5f, 3, 0.25f}, {0.2f, 0.5f, 0.5f}, 0.25f, 0.25f},  // y wins with z, mirrored
            {{0.5f, 1, 0.5f}, {-1, 0, 0}, 0.75f, 0.5f},         // x mirrored at N.x <= 0
            {{0.5f, 2, 0.75f}, {0, -1, 0}, 0.25f, 0.75f},       // y not mirrored below 0
            {{2, 2, 0}, {0, 0, -1}, 1.0f, 0.5f},                // z never mirrored
        },
        "1,1,1");
}

// With normals along z the first factor scales u and the second v. The last vertex lies halfway on
// both axes: u = 0.5 * 0.001 = 0.0005 and v = 0.5 * 2 = 1.
TEST_F(GeneratedUVs, TilingRepeatsAndZeroBecomesAThousandth) {
  Check({
            {{0, 0, 0}, {0, 0, 1}, 0.0f, 0.0f},
            {{2, 4, 1}, {0, 0, 1}, 0.001f, 2.0f},
            {{1, 2, 0.5f}, {0, 0, 1}, 0.0005f, 1.0f},
        },
        "0,2,1");
}

TEST_F(GeneratedUVs, AFlatSegmentMapsItsFlatAxisToZero) {
  // No extent along z: v would divide by zero.
  Check({
            {{0, 0, 0}, {1, 0, 0}, 0.0f, 0.0f},
            {{1, 2, 0}, {1, 0, 0}, 1.0f, 0.0f},
            {{0, 1, 0}, {-1, 0, 0}, 0.5f, 0.0f},
        },
        "1,1,1");
  for (float value : MRV2Test::FloatsOf(FragmentOf(segment)->GetUVArray(), 2)) EXPECT_TRUE(std::isfinite(value));
}

TEST_F(GeneratedUVs, ScriptsAppendAfterwards) {
  // A single vertex has no extent on any axis, so its pair is 0,0.
  Check({{{0, 0, 0}, {0, 0, 1}, 0.0f, 0.0f}}, "1,1,1");
  ASSERT_EQ(s.Run("Mesh('M').MeshFrame(0).FaceSegment(0).TextureFragment(0).AppendUV(0.5,0.25)").exec, 0);
  std::vector<float> uv = MRV2Test::FloatsOf(FragmentOf(segment)->GetUVArray(), 2);
  // The appended pair follows the generated one in the same array. Exact comparison works because
  // 0.5 and 0.25 have exact float values.
  EXPECT_EQ(uv, (std::vector<float>{0.0f, 0.0f, 0.5f, 0.25f}));
}

TEST_F(GeneratedUVs, TheCoordinatesSaveAndLoadAsWritten) {
  Check({{{0, 0, 0}, {0, 0, 1}, 0.0f, 0.0f}, {{2, 4, 1}, {0, 0, 1}, 1.0f, 1.0f}, {{1, 1, 1}, {1, 0, 0}, 0.25f, 1.0f}},
        "1,1,1");
  UVArray* written = FragmentOf(segment)->GetUVArray();
  // Starts at a value other than 0, so the check below passes only if RecordOf stored a success.
  int result = -1;
  std::vector<unsigned char> record = MRV2Test::RecordOf(s.core.get(), written, &result);
  EXPECT_EQ(result, 0);
  Ref<UVArray> read(KindCastAs<UVArray>(s.core->Create(Kind::UVArray, 0)));
  ASSERT_TRUE(read);
  EXPECT_EQ(MRV2Test::LoadRecord(s.core.get(), read.get(), record), 0);
  EXPECT_EQ(MRV2Test::FloatsOf(read.get(), 2), MRV2Test::FloatsOf(written, 2));
  // The count is in pairs, not floats: three vertices, six floats.
  EXPECT_EQ(read->GetCount(), 3);
}

TEST_F(MeshBindingsTest, BoxCoordinatesOnEverySideOfACube) {
  s.AddConstructionService();
  s.Build({"CreateNode('Cube')", "Node('Cube').GenerateBox(2,2,2)", "Mesh('Cube').GenerateUVBoxCoords(1,1,1)"});
  FaceSegment* segment = MRV2Test::SegmentOf(s.Find<Mesh>("Cube"));
  ASSERT_TRUE(segment);
  VertexSegment* vertices = MRV2Test::VerticesOf(segment);
  std::vector<float> p = MRV2Test::FloatsOf(vertices->GetPositionArray(), 3);
  std::vector<float> n = MRV2Test::FloatsOf(vertices->GetNormalArray(), 3);
  std::vector<float> uv = MRV2Test::FloatsOf(FragmentOf(segment)->GetUVArray(), 2);
  // Six sides of two triangles with three vertices each; no corner is shared between triangles.
  ASSERT_EQ(p.size(), 36u * 3);
  ASSERT_EQ(n.size(), p.size());
  ASSERT_EQ(uv.size(), 36u * 2);

  // The cube spans -1..1: a coordinate c maps to (c + 1) / 2.
  struct Side {
    int axis;
    float sign;
    const char* u;  // "x", "y", "1-x", "1-y"
    const char* v;
  } sides[] = {
      {0, 1, "y", "z"}, {0, -1, "1-y", "z"}, {1, 1, "1-x", "z"}, {1, -1, "x", "z"}, {2, 1, "x", "y"}, {2, -1, "x", "y"},
  };
  int seen[6] = {0, 0, 0, 0, 0, 0};
  for (size_t i = 0; i < 36; ++i) {
    const float* pi = &p[3 * i];
    const float* ni = &n[3 * i];
    // The last letter of a rule picks the axis and a leading '1' mirrors it. For "1-y" at y = -1,
    // c is 0 and the result is 1.
    auto mapped = [&](const std::string& rule) {
      bool mirrored = rule[0] == '1';
      int axis = rule.back() - 'x';
      float c = (pi[axis] + 1.0f) / 2.0f;
      return mirrored ? 1.0f - c : c;
    };
    for (int k = 0; k < 6; ++k) {
      // An axis-aligned unit normal passes for exactly one side, the one whose axis and sign it
      // has.
      if (std::fabs(ni[sides[k].axis]) < 0.9f || ni[sides[k].axis] * sides[k].sign < 0) continue;
      ++seen[k];
      EXPECT_NEAR(uv[2 * i], mapped(sides[k].u), 1e-6) << "side " << k << " vertex " << i;
      EXPECT_NEAR(uv[2 * i + 1], mapped(sides[k].v), 1e-6) << "side " << k << " vertex " << i;
    }
  }
  // A vertex whose normal matched no side would skip the checks above unnoticed; the count of six
  // per side rules that out.
  for (int k = 0; k < 6; ++k) EXPECT_EQ(seen[k], 6) << "side " << k;
}

// A global because the creator is registered as a plain function and can carry no state of its
// own.
int gCreations = 0;

Element* FailingCreator(Core*) {
  ++gCreations;
  return nullptr;
}

TEST_F(MeshBindingsTest, CreatorsStopAtTheFirstElementThatCannotBeMade) {
  s.AddConstructionService();
  // Has to run before the creators are replaced: it makes frame 0, segment 0 and their children,
  // which the command paths below go through.
  s.Build({"CreateMesh('M')", "Mesh('M').GenerateUVBoxCoords(1,1,1)"});
  struct Case {
    int kind;
    const char* line;
  } cases[] = {
      {Kind::MeshFrame, "Mesh('M').CreateMeshFrame(2000000000)"},
      {Kind::FaceSegment, "Mesh('M').MeshFrame(0).CreateFaceSegment(2000000000)"},
      {Kind::VertexSegment, "Mesh('M').MeshFrame(0).FaceSegment(0).CreateVertexSegment(2000000000)"},
      {Kind::TextureFragment, "Mesh('M').MeshFrame(0).FaceSegment(0).CreateTextureFragment()"},
  };
  for (const Case& c : cases) {
    // The replacement stays for the later cases, which still resolve because they only look up
    // elements that already exist.
    s.core.Creators().Set(c.kind, &FailingCreator);
    gCreations = 0;
    EXPECT_EQ(s.Run(c.line).exec, 0) << c.line;
    // One attempt although two billion elements were asked for: the loop ends at the first null
    // instead of trying the rest.
    EXPECT_EQ(gCreations, 1) << c.line;
  }
  // The counts are still those of the generation, so a failed creation adds no empty entry to its
  // parent.
  EXPECT_EQ(s.Run("Mesh('M').GetMeshFrameCount()").result, "1");
  EXPECT_EQ(s.Run("Mesh('M').MeshFrame(0).GetFaceSegmentCount()").result, "1");
  EXPECT_EQ(s.Run("Mesh('M').MeshFrame(0).FaceSegment(0).GetVertexSegmentCount()").result, "1");
  EXPECT_EQ(s.Run("Mesh('M').MeshFrame(0).FaceSegment(0).GetTextureFragmentCount()").result, "1");
}

}  // namespace
