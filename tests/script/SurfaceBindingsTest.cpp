// The face-segment, vertex-segment, material, texture-fragment and texture
// methods run through the scene scripting service: the command table, then
// what the table cannot show (shared materials, the specular switch, the
// UV matrix values, a matrix that cannot be made).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/FaceArray.h"
#include "scene/FaceSegment.h"
#include "scene/Material.h"
#include "scene/Matrix.h"
#include "scene/Mesh.h"
#include "scene/TextureFragment.h"
#include "tests/script/BindingsTestSupport.h"

namespace {

using namespace MRV2;
using MRV2Test::ScriptScene;

// Tests append a method call to this prefix and run the whole as one script. It finds the mesh by
// name and the rest by index, so BuildQuad (or a similar Build) has to run first.
const std::string kSegment = "Mesh('Quad').MeshFrame(0).FaceSegment(0)";
const std::string kFragment = kSegment + ".TextureFragment(0)";

// Both pointers stay null until BuildQuad has run. They are noted without taking a reference here,
// so they are good only while the mesh in s keeps its segment and fragment.
class SurfaceBindingsTest : public ::testing::Test {
protected:
  /// A mesh with one frame, one face segment and one texture fragment.
  void BuildQuad() {
    // Order matters: each command addresses what the one before it made.
    s.Build({"CreateMesh('Quad')", "Mesh('Quad').CreateMeshFrame()", "Mesh('Quad').MeshFrame(0).CreateFaceSegment()"});
    ASSERT_EQ(s.Run(kSegment + ".CreateTextureFragment()").exec, 0);
    segment = MRV2Test::SegmentOf(s.Find<Mesh>("Quad"));
    ASSERT_TRUE(segment);
    // The iterator is borrowed from the segment and goes back through ReleaseTextureFragments, so
    // the current element is read out before that call.
    Iterator* it = segment->GetTextureFragments(IteratorType::Read);
    ASSERT_TRUE(it);
    it->First();
    fragment = static_cast<TextureFragment*>(static_cast<Element*>(it->GetCurrent()));
    segment->ReleaseTextureFragments(&it);
    ASSERT_TRUE(fragment);
  }

  ScriptScene s;
  FaceSegment* segment = nullptr;
  TextureFragment* fragment = nullptr;
};

TEST_F(SurfaceBindingsTest, CommandTable) { s.RunTable("surface_rows.tsv"); }

TEST_F(SurfaceBindingsTest, FacesCountWholeTriangles) {
  BuildQuad();
  ASSERT_EQ(s.Run(kSegment + ".AppendFace(0,1,2)").exec, 0);
  EXPECT_EQ(s.Run(kSegment + ".GetFaceCount()").result, "1");
  // Four more single indices: seven in all.
  for (uint16_t index : {3, 0, 2, 1}) segment->GetFaceArray()->AppendValue(index);
  // Three indices from the script and four appended directly make seven; 7 / 3 gives two whole
  // triangles and the spare index does not count.
  EXPECT_EQ(s.Run(kSegment + ".GetFaceCount()").result, "2");
}

TEST_F(SurfaceBindingsTest, FacesKeepTheirIndicesOrStayOut) {
  BuildQuad();
  // Indices are stored in 16 bits, so 65535 is the largest that fits. A face with an index outside
  // 0 to 65535 is dropped whole while the script still answers 0: of these four, the second and
  // the last remain, which gives six values. Wrapping would instead have turned 65536 into 0.
  for (const char* face : {"(-1,70000,2)", "(0,65535,2)", "(65536,0,1)", "(3,2,1)"})
    ASSERT_EQ(s.Run(kSegment + ".AppendFace" + face).exec, 0) << face;
  EXPECT_EQ(MRV2Test::IndicesOf(segment->GetFaceArray()), (std::vector<uint16_t>{0, 65535, 2, 3, 2, 1}));
}

TEST_F(SurfaceBindingsTest, ASharedMaterialIsCopiedBeforeItIsWritten) {
  // Two segments are made, but only segment 1 is given a colour, which gives it the material that
  // is shared below.
  s.Build({"CreateMesh('Quad')", "Mesh('Quad').CreateMeshFrame()", "Mesh('Quad').MeshFrame(0).CreateFaceSegment(2)",
           "Mesh('Quad').MeshFrame(0).FaceSegment(1).SetMaterialDiffuseColor(#102030)"});
  auto* frame = MRV2Test::FrameAt<MeshFrame>(s.Find<Mesh>("Quad"), 0);
  ASSERT_TRUE(frame);
  Iterator* it = frame->GetFaceSegments(IteratorType::Read);
  it->First();
  auto* first = static_cast<FaceSegment*>(static_cast<Element*>(it->GetCurrent()));
  it->Next();
  auto* second = static_cast<FaceSegment*>(static_cast<Element*>(it->GetCurrent()));
  frame->ReleaseFaceSegments(&it);
  Material* shared = second->GetMaterial();
  ASSERT_TRUE(shared);
  first->SetMaterial(shared);
  // One reference for each segment; GetMaterial adds none, or the count would be higher.
  ASSERT_EQ(shared->GetRefCount(), 2);

  ASSERT_EQ(s.Run("Mesh('Quad').MeshFrame(0).FaceSegment(0).SetMaterialDiffuseColor(#FF0000)").exec, 0);
  // Writing through segment 0 gives it a copy of its own and drops its reference to the shared
  // material, so the count falls from 2 to 1 and segment 1 keeps its colour.
  EXPECT_NE(first->GetMaterial(), shared);
  EXPECT_EQ(second->GetMaterial(), shared);
  EXPECT_EQ(shared->GetRefCount(), 1);
  // Colours are answered as decimal text: #FF0000 reads back as 16711680.
  EXPECT_EQ(s.Run("Mesh('Quad').MeshFrame(0).FaceSegment(0).GetMaterialDiffuseColor()").result,
            std::to_string(0xFF0000));
  EXPECT_EQ(s.Run("Mesh('Quad').MeshFrame(0).FaceSegment(1).GetMaterialDiffuseColor()").result,
            std::to_string(0x102030));
  // The copy is the segment's own now: written in place.
  Material* own = first->GetMaterial();
  ASSERT_EQ(s.Run("Mesh('Quad').MeshFrame(0).FaceSegment(0).SetMaterialPower(3)").exec, 0);
  EXPECT_EQ(first->GetMaterial(), own);
}

TEST_F(SurfaceBindingsTest, SpecularColourZeroSwitchesHighlightsOff) {
  BuildQuad();
  struct Case {
    const char* colour;
    // The cases run in order on one segment, so each starts from the state the last one left. The
    // whole 32-bit value decides: #FF000000 has no red, green or blue, yet it is not zero and
    // switches highlights on.
    bool enabled;
  } cases[] = {{"#FFFFFF", true}, {"0", false}, {"#000001", true}, {"#FF000000", true}, {"0", false}};
  for (const Case& c : cases) {
    ASSERT_EQ(s.Run(kSegment + ".SetMaterialSpecularColor(" + c.colour + ")").exec, 0);
    EXPECT_EQ(segment->GetMaterial()->GetSpecularEnabled(), c.enabled) << c.colour;
  }
}

TEST_F(SurfaceBindingsTest, UVMatrixValues) {
  BuildQuad();
  ASSERT_EQ(fragment->GetUVMatrix(), nullptr);
  ASSERT_EQ(s.Run(kFragment + ".SetUVTiling(2,3)").exec, 0);
  Matrix* matrix = fragment->GetUVMatrix();
  ASSERT_TRUE(matrix);
  // U tiling sits in cell 0 and V tiling in cell 5; the rest is the identity.
  const float identityTiled[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(matrix->GetData()[i], identityTiled[i]) << i;
  // Tiling is set, not multiplied in: a second call with 2,3 leaves 2 and 3, not 4 and 9.
  ASSERT_EQ(s.Run(kFragment + ".SetUVTiling(2,3)").exec, 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(fragment->GetUVMatrix()->GetData()[i], identityTiled[i]) << i;

  ASSERT_EQ(s.Run(kFragment + ".SetUVMatrix(2,3,0.5,0.25,90)").exec, 0);
  const float* m = fragment->GetUVMatrix()->GetData();
  // With tiling 2,3 and a turn of 90 degrees, cell 1 is -2 * sin 90 = -2 and cell 4 is 3 * sin 90
  // = 3, while both cosine cells come to 0. The offsets land in cells 12 and 13. The comparison
  // allows a small error because a float cosine of 90 degrees need not be exactly 0.
  const float rotated[16] = {0, -2, 0, 0, 3, 0, 0, 0, 0, 0, 1, 0, 0.5f, 0.25f, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], rotated[i], 1e-6) << i;
  EXPECT_NEAR(std::stof(s.Run(kFragment + ".GetWRotation()").result), 90.0f, 1e-4);
}

int gMatrixCalls = 0;

Element* NoMatrix(Core*) {
  ++gMatrixCalls;
  return nullptr;
}

TEST_F(SurfaceBindingsTest, AMatrixThatCannotBeMadeChangesNothingAndDoesNotRedraw) {
  BuildQuad();
  ASSERT_EQ(s.Run(kFragment + ".SetUVOffset(0.25,0.5)").exec, 0);
  Matrix* before = fragment->GetUVMatrix();
  // Installed only after the first SetUVOffset, so there is a matrix whose survival can be
  // checked.
  s.core.Creators().Set(Kind::Matrix, &NoMatrix);
  for (const char* call : {".SetUVOffset(1,1)", ".SetUVTiling(4,4)", ".SetUVMatrix(1,1,0,0,45)"}) {
    s.scene->RequestRedraw(0, 1);
    gMatrixCalls = 0;
    EXPECT_EQ(s.Run(kFragment + call).exec, 0) << call;
    // One attempt per call shows that the setter did ask for a new matrix and gave up when it got
    // null.
    EXPECT_EQ(gMatrixCalls, 1) << call;
    EXPECT_EQ(s.scene->GetRedrawCount(), 0) << call;
    EXPECT_EQ(fragment->GetUVMatrix(), before) << call;
  }
  EXPECT_EQ(s.Run(kFragment + ".GetVOffset()").result, "0.5");
}

}  // namespace
