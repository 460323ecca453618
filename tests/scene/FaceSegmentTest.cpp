/*
 * Checks how a face segment answers questions about its geometry (alpha, transparency, vertex
 * count, bounds), delivers vertex data and sorts its triangles, and how it is saved and loaded
 * with its vertex blocks, texture layers and mesh frames. Several answers are cached, so many
 * tests change the data behind the segment first, expect the old answer, and then use the setter
 * or edit walk that clears it. The saving tests follow a fixed order: pass 1 registers or drops
 * elements, save indices are settled, pass 2 turns links into indices, and Decrunch reverses this
 * after a record is read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Crunch.h"
#include "core/ElementContainer.h"
#include "scene/Array.h"
#include "scene/SceneGraphImp.h"
#include "tests/scene/GeometryFakes.h"
#include "tests/scene/GeometryTestSupport.h"
#include "tests/scene/RecordTestSupport.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

/// A Core with the scene kinds.
struct GeometryCore : SceneCore {};

// The count is in floats, not vertices: two positions need 6. Null gives an empty vector, so a
// buffer that was not delivered fails the comparison instead of crashing.
std::vector<float> Floats(const float* data, int count) {
  return data ? std::vector<float>(data, data + count) : std::vector<float>();
}

// In these tests 1.0 stands for an opaque material and 0.5 for a half transparent one.
Ref<Material> MaterialWith(Core* core, float transparency) {
  auto material = Make<Material>(core);
  material->SetMaterialTransparency(transparency);
  return material;
}

// Sets the flag directly, so no image has to be loaded to get a texture with alpha.
Ref<Texture> TextureWith(Core* core, bool alpha) {
  auto texture = Make<Texture>(core);
  texture->SetHasAlpha(alpha);
  return texture;
}

// The result is dereferenced without a check, so the element must offer Crunch.
Crunch* C(Element* e) { return InterfaceOf<Crunch>(e); }

}  // namespace

TEST(FaceSegment, VertexAlphaComesFromTheColours) {
  GeometryCore core;
  // The answer is yes unless the alpha bytes are all 255 or all 0. Asking also changes the array
  // in one case: when all are 255 they are set to 0, so 0xFF102030 becomes 0x00102030. A mix of 0
  // and 255 counts as alpha and stays as it is. An empty array has none.
  struct {
    const char* what;
    std::vector<uint32_t> colours;
    bool packed, alpha;
    std::vector<uint32_t> after;
  } cases[] = {
      {"all opaque", {0xFF102030u, 0xFF405060u}, false, false, {0x00102030u, 0x00405060u}},
      {"all opaque, packed", {0xFF102030u, 0xFF405060u}, true, false, {0x00102030u, 0x00405060u}},
      {"all half", {0x80102030u, 0x80405060u}, false, true, {0x80102030u, 0x80405060u}},
      {"mixed 0 and 255", {0x00102030u, 0xFF405060u}, true, true, {0x00102030u, 0xFF405060u}},
      {"all clear", {0x00102030u, 0x00405060u}, false, false, {0x00102030u, 0x00405060u}},
      {"empty", {}, false, false, {}},
  };
  for (const auto& c : cases) {
    SegmentBuilder segment(core.get());
    ColorArray* colours = segment.SetColours(c.colours);
    // Ends editing before the question is asked, so the rewriting of the alpha bytes is tried on
    // the packed form too.
    if (c.packed) InterfaceOf<Array>(colours)->SetEditing(0);
    EXPECT_EQ(segment->HasVertexAlpha(), c.alpha) << c.what;
    EXPECT_EQ(ColoursOf(colours), c.after) << c.what;
    if (!c.packed) {
      // The list itself changed, not only a packed copy of it.
      InterfaceOf<Array>(colours)->SetData(nullptr);
      EXPECT_EQ(ColoursOf(colours), c.after) << c.what;
    }
  }
  SegmentBuilder none(core.get());
  EXPECT_FALSE(none->HasVertexAlpha());

  // The answer is cached until the colour array is replaced.
  SegmentBuilder cached(core.get());
  // One half transparent colour makes the answer yes. An opaque one is then appended and the first
  // overwritten in place, so both are opaque, yet the answer stays yes until SetColorArray is
  // called. Passing the same array again is enough to clear it.
  ColorArray* colours = cached.SetColours({0x80000000u});
  EXPECT_TRUE(cached->HasVertexAlpha());
  colours->AppendValue(0xFF000000u);
  InterfaceOf<Array>(colours)->First();
  const uint32_t opaque = 0xFF000000u;
  std::memcpy(InterfaceOf<Array>(colours)->GetCurrent(), &opaque, 4);
  EXPECT_TRUE(cached->HasVertexAlpha());
  cached->SetColorArray(colours);
  EXPECT_FALSE(cached->HasVertexAlpha());
}

TEST(FaceSegment, TransparencyFromMaterialFirstLayerAndColours) {
  GeometryCore core;
  auto half = MaterialWith(core.get(), 0.5f);
  auto opaque = MaterialWith(core.get(), 1.0f);
  auto alpha = TextureWith(core.get(), true);
  auto solid = TextureWith(core.get(), false);

  SegmentBuilder byMaterial(core.get());
  // The texture has no alpha here, so the yes can come only from the material's 0.5.
  byMaterial->SetMaterial(half.get());
  byMaterial.AddLayer(-1, solid.get());
  EXPECT_TRUE(byMaterial->IsTransparent());

  SegmentBuilder byFirstLayer(core.get());
  byFirstLayer->SetMaterial(opaque.get());
  byFirstLayer.AddLayer(-1, alpha.get());
  EXPECT_TRUE(byFirstLayer->IsTransparent());

  SegmentBuilder bySecondLayer(core.get());
  bySecondLayer->SetMaterial(opaque.get());
  bySecondLayer.AddLayer(-1, solid.get());
  bySecondLayer.AddLayer(-1, alpha.get());
  EXPECT_FALSE(bySecondLayer->IsTransparent()) << "only the first layer counts";
  // A "no" is asked again next time.
  solid->SetHasAlpha(1);
  // The same segment said no a moment ago; the flag changed on the texture itself, without any
  // call on the segment, and is noticed because a no is not kept.
  EXPECT_TRUE(bySecondLayer->IsTransparent());
  solid->SetHasAlpha(0);
  EXPECT_TRUE(bySecondLayer->IsTransparent()) << "a yes is cached";
  // Removing the first layer through an edit walk forgets it.
  Iterator* it = bySecondLayer->GetTextureFragments(IteratorType::Edit);
  it->First();
  it->RemoveCurrent();
  bySecondLayer->ReleaseTextureFragments(&it);
  EXPECT_TRUE(bySecondLayer->IsTransparent()) << "the alpha layer is first now";
  it = bySecondLayer->GetTextureFragments(IteratorType::Edit);
  it->RemoveAll();
  bySecondLayer->ReleaseTextureFragments(&it);
  // With no layers left and an opaque material nothing is transparent, which also shows that the
  // earlier yes was dropped by the edit walk.
  EXPECT_FALSE(bySecondLayer->IsTransparent());
  bySecondLayer->SetMaterial(half.get());
  EXPECT_TRUE(bySecondLayer->IsTransparent()) << "a new material is looked at";

  SegmentBuilder byColours(core.get());
  // No material and no layer: an alpha byte of 0x40 in the colours is enough by itself.
  byColours.SetColours({0x40FFFFFFu});
  EXPECT_TRUE(byColours->IsTransparent());
}

TEST(FaceSegment, VertexCountIsCachedUntilTheBlocksAreEdited) {
  GeometryCore core;
  SegmentBuilder segment(core.get());
  VertexSegment* first = segment.AddBlock({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
  segment.AddBlock({{0, 0, 0}, {1, 0, 0}});
  segment.AddBlock({});
  // The sum over the blocks, 3 + 2 + 0. A block without vertices is allowed and adds nothing.
  EXPECT_EQ(segment->GetVertexCount(), 5);
  // Edits the array behind the segment's back, so the block has 4 vertices while the segment goes
  // on answering 5.
  first->GetPositionArray()->AppendValue(3, 0, 0);
  EXPECT_EQ(segment->GetVertexCount(), 5) << "cached";
  Iterator* it = segment->GetVertexSegments(IteratorType::Edit);
  it->Last();
  // Takes out the empty block, so the count alone would not change; the new total of 4 + 2 = 6
  // shows that the edit walk made the segment count again.
  it->RemoveCurrent();
  segment->ReleaseVertexSegments(&it);
  EXPECT_EQ(segment->GetVertexCount(), 6);
  auto record = RecordOf(core.get(), segment.get());
  int32_t blocks = 0;
  // Byte 12 is the fourth field, after three indices of four bytes each, and holds the number of
  // blocks.
  std::memcpy(&blocks, record.data() + 12, 4);
  EXPECT_EQ(blocks, 2) << "releasing the edit walk recorded the block count";
}

TEST(FaceSegment, LocalVerticesAreTheFirstBlocksArrays) {
  GeometryCore core;
  auto node = NodeAt(core.get(), Translate(10, 0, 0));
  SegmentBuilder segment(core.get());
  // The node would move the vertices by 10 along x, but outside world space it plays no part.
  VertexSegment* block = segment.AddBlock({{1, 2, 3}, {4, 5, 6}}, node.get(), {{0, 0, 1}, {0, 1, 0}});
  segment.AddBlock({{7, 7, 7}});
  float* positions = nullptr;
  float* normals = nullptr;
  ASSERT_EQ(segment->BuildVertexData(&positions, &normals), 0);
  EXPECT_EQ(positions, block->GetPositionArray()->GetData()) << "not a copy";
  EXPECT_EQ(Floats(positions, 6), std::vector<float>({1, 2, 3, 4, 5, 6})) << "the node does not move them";
  EXPECT_EQ(normals, block->GetNormalArray()->GetData());

  // After an edit the arrays' new buffers are delivered.
  block->GetPositionArray()->AppendValue(8, 8, 8);
  // Buffers can move when an array grows, so the pointers have to be fetched again after an edit
  // and the earlier ones must not be used.
  segment->BuildVertexData(&positions, &normals);
  EXPECT_EQ(Floats(positions, 9), std::vector<float>({1, 2, 3, 4, 5, 6, 8, 8, 8}));
  EXPECT_EQ(normals, nullptr) << "two normals for three positions are not delivered";

  // Normals in a compact format are never read as floats.
  block->GetPositionArray()->SetArgument(0);
  // Three normals now match the three positions, and the positions are in format 0, so the format
  // of the normals is the one reason left for withholding them.
  auto packed = Make<NormalArray>(core.get());
  for (int i = 0; i < 3; ++i) packed->AppendValue(0, 0, 1);
  packed->SetArgument(2);
  block->SetNormalArray(packed.get());
  segment->BuildVertexData(&positions, &normals);
  EXPECT_NE(positions, nullptr);
  EXPECT_EQ(normals, nullptr);
  block->GetPositionArray()->SetArgument(1);
  segment->BuildVertexData(&positions, &normals);
  EXPECT_EQ(positions, nullptr) << "quantised positions are not delivered as floats either";
}

TEST(FaceSegment, WorldSpaceBakesEveryBlockWithItsNode) {
  GeometryCore core;
  auto moved = NodeAt(core.get(), Translate(10, 20, 30));
  // A quarter turn about z, then a move: (x, y) becomes (-y, x).
  std::vector<float> turn = Identity();
  // Translation sits in elements 12 to 14, and x is multiplied by elements 0 to 2. So (1, 0, 0)
  // becomes (0 + 5, 1, 0) = (5, 1, 0), and (0, 2, 0) becomes (-2 + 5, 0, 0) = (3, 0, 0).
  turn[0] = 0;
  turn[1] = 1;
  turn[4] = -1;
  turn[5] = 0;
  turn[12] = 5;
  auto turned = NodeAt(core.get(), turn);
  SegmentBuilder segment(core.get());
  // The low byte of 0x101 is 1, so world space is on and the call answers 1.
  EXPECT_EQ(segment->SetWorldSpace(0x101), 1);
  segment.AddBlock({{1, 0, 0}}, moved.get(), {{0, 0, 1}});
  VertexSegment* second = segment.AddBlock({{1, 0, 0}, {0, 2, 0}}, turned.get(), {{1, 0, 0}, {0, 1, 0}});
  segment.AddBlock({{1, 1, 1}});
  float* positions = nullptr;
  float* normals = nullptr;
  segment->BuildVertexData(&positions, &normals);
  EXPECT_EQ(Floats(positions, 12), std::vector<float>({11, 20, 30, 5, 1, 0, 3, 0, 0, 1, 1, 1}))
      << "blocks in list order, each moved by its own node; no node is the identity";
  EXPECT_EQ(Floats(normals, 12), std::vector<float>({0, 0, 1, 0, 1, 0, -1, 0, 0, 0, 0, 0}))
      << "normals turn but do not move; a block without normals gives zeros";
  EXPECT_EQ(segment->GetVertexCount(), 4);

  // Every call bakes afresh, and the buffers grow with the vertices.
  moved->SetWorldMatrixData(Translate(0, 0, 0).data());
  // The second block now has 52 vertices, so the total is 1 + 52 + 1 = 54. Vertex 52 is its last,
  // (0, 0, 49) moved to (5, 0, 49), and vertex 53 is the one of the third block.
  for (int i = 0; i < 50; ++i) second->GetPositionArray()->AppendValue(0, 0, static_cast<float>(i));
  segment->BuildVertexData(&positions, &normals);
  EXPECT_EQ(Floats(positions, 3), std::vector<float>({1, 0, 0}));
  EXPECT_EQ(positions[3 * 52], 5.0f) << "the last baked vertex";
  EXPECT_EQ(positions[3 * 52 + 2], 49.0f);
  EXPECT_EQ(positions[3 * 53], 1.0f) << "the third block follows";
  // The second block still has two normals for 52 positions, and its surplus vertices get zeros.
  EXPECT_EQ(normals[3 * 52], 0.0f);

  // Without world space the same segment delivers the first block's own
  // arrays, which it never frees.
  segment->SetWorldSpace(0);
  segment->BuildVertexData(&positions, &normals);
  EXPECT_EQ(Floats(positions, 3), std::vector<float>({1, 0, 0}));
  segment->SetWorldSpace(1);
  segment->BuildVertexData(&positions, &normals);
  // Switching back on bakes all blocks again, so the third block is once more at vertex 53.
  EXPECT_EQ(positions[3 * 53 + 2], 1.0f);
}

TEST(FaceSegment, BuffersAreFreedByWhoOwnsThemWhateverTheFlagSays) {
  GeometryCore core;
  LiveElements live;
  {
    // Baked in world space, then switched off: the segment's own buffers
    // still go with it (the leak checker watches).
    SegmentBuilder baked(core.get());
    baked.AddBlock({{1, 2, 3}}, nullptr, {{0, 0, 1}});
    baked->SetWorldSpace(1);
    float* positions = nullptr;
    // Null is accepted for an output the caller does not want.
    baked->BuildVertexData(&positions, nullptr);
    ASSERT_NE(positions, nullptr);
    baked->SetWorldSpace(0);

    // Borrowed from the arrays, then switched on: the arrays' buffers are
    // never freed by the segment, which is destroyed before them here.
    auto positionsArray = Make<PositionArray>(core.get());
    // Declared outside the inner block so that the array is still there after the segment that
    // borrowed its buffer has been destroyed.
    positionsArray->AppendValue(4, 5, 6);
    {
      SegmentBuilder borrowing(core.get());
      VertexSegment* block = borrowing.AddBlock({});
      block->SetPositionArray(positionsArray.get());
      borrowing->BuildVertexData(&positions, nullptr);
      EXPECT_EQ(positions, positionsArray->GetData());
      // The flag now says baked while the pointer is still the array's, so the destructor must go
      // by where the buffer came from and not by the flag.
      borrowing->SetWorldSpace(1);
    }
    EXPECT_EQ(Floats(static_cast<float*>(positionsArray->GetData()), 3), std::vector<float>({4, 5, 6}));

    // The sort buffer grows with the faces.
    SegmentBuilder growing(core.get());
    // The first sort handles one triangle, the second 21, so a buffer sized by the first call
    // would be too small. The vertices lie at z 1 to 4, so triangle 0 1 2 is nearer than the
    // twenty copies of 1 2 3 and must end up last of the 63 indices.
    growing.AddBlock({{0, 0, 1}, {0, 0, 2}, {0, 0, 3}, {0, 0, 4}});
    FaceArray* faces = growing.SetFaces({0, 1, 2});
    growing->BuildVertexData(nullptr, nullptr);
    growing->SortFaces(nullptr, nullptr, nullptr, nullptr);
    for (int i = 0; i < 20; ++i)
      for (int index : {1, 2, 3}) faces->AppendValue(static_cast<uint16_t>(index));
    growing->SortFaces(nullptr, nullptr, nullptr, nullptr);
    std::vector<int> sorted = IndicesOf(faces);
    ASSERT_EQ(sorted.size(), 63u);
    EXPECT_EQ(std::vector<int>(sorted.end() - 3, sorted.end()), std::vector<int>({0, 1, 2}));
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(FaceSegment, SortFacesWritesTrianglesFarthestFirst) {
  GeometryCore core;
  for (bool packed : {false, true}) {
    SCOPED_TRACE(packed ? "packed faces" : "faces in the edit form");
    SegmentBuilder segment(core.get());
    // Vertices 0-2 at z 1, 3 at z 5, 4-5 at z 9.
    segment.AddBlock({{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 5}, {0, 0, 9}, {1, 0, 9}});
    // The strip 0 1 2 3 4 5 is the list 0 1 2, 3 2 1, 2 3 4, 5 4 3.
    FaceArray* faces = packed ? segment.SetFaces({0, 1, 2, 3, 2, 1, 2, 3, 4, 5, 4, 3})
                              : segment.SetFaces({0, 1, 2, 3, 4, 5}, 1);
    // Ends editing, so the sort has to work on the packed indices; the other turn of the loop
    // leaves the array in its edit form.
    if (packed) InterfaceOf<Array>(faces)->SetEditing(0);
    float* positions = nullptr;
    // The vertex data is built before the faces are sorted; the triangle cases in this test keep
    // that order.
    segment->BuildVertexData(&positions, nullptr);
    // Moves everything 100 further away, which must not change the order.
    const std::vector<float> view = Translate(0, 0, 100);
    ASSERT_EQ(segment->SortFaces(nullptr, nullptr, Identity().data(), view.data()), 0);
    // Argument 0 marks a triangle list. A strip, argument 1, cannot keep its shape once its
    // triangles change places, so sorting turns it into a list.
    EXPECT_EQ(faces->GetArgument(), 0);
    EXPECT_EQ(InterfaceOf<Array>(faces)->IsEditing(), !packed);
    // The mean depths of the four triangles are 1, 7/3, 5 and 23/3 before the view is added, so
    // the order is exactly reversed. Inside each triangle the indices keep their order.
    EXPECT_EQ(IndicesOf(faces), std::vector<int>({5, 4, 3, 2, 3, 4, 3, 2, 1, 0, 1, 2}));
    if (!packed) InterfaceOf<Array>(faces)->SetData(nullptr);
    EXPECT_EQ(IndicesOf(faces), std::vector<int>({5, 4, 3, 2, 3, 4, 3, 2, 1, 0, 1, 2}))
        << "the indices themselves were rewritten";
    // The view decides what is far: looking the other way reverses it.
    std::vector<float> mirrored = Identity();
    // Negates z, so depths 1 and 9 become -1 and -9 and the vertices that were nearest are now
    // farthest.
    mirrored[10] = -1;
    segment->SortFaces(nullptr, nullptr, Identity().data(), mirrored.data());
    EXPECT_EQ(IndicesOf(faces), std::vector<int>({0, 1, 2, 3, 2, 1, 2, 3, 4, 5, 4, 3}));
  }

  // A triangle naming a vertex that does not exist is not sorted and keeps
  // its place after the others; a remainder of indices stays as it is.
  SegmentBuilder broken(core.get());
  broken.AddBlock({{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {0, 0, 7}});
  // Eleven indices make three triangles and two left over. Index 40 is beyond the four vertices,
  // so 0 1 40 is put behind the others. Of these 0 1 3 goes first because vertex 3 lies at z 7,
  // and the trailing 2 1 does not move.
  FaceArray* faces = broken.SetFaces({0, 1, 40, 0, 1, 2, 0, 1, 3, 2, 1});
  broken->BuildVertexData(nullptr, nullptr);
  broken->SortFaces(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(IndicesOf(faces), std::vector<int>({0, 1, 3, 0, 1, 2, 0, 1, 40, 2, 1}));

  // Line lists are not triangles: left alone.
  SegmentBuilder lines(core.get());
  lines.AddBlock({{0, 0, 1}, {0, 0, 2}, {0, 0, 3}});
  // Argument 2 marks a line list. Its six indices would also divide into two triangles, so the
  // kind has to be checked, not the count.
  FaceArray* lineFaces = lines.SetFaces({0, 1, 1, 2, 2, 0}, 2);
  lines->SortFaces(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(IndicesOf(lineFaces), std::vector<int>({0, 1, 1, 2, 2, 0}));
  // A segment with neither blocks nor faces is accepted and answers 0.
  SegmentBuilder empty(core.get());
  EXPECT_EQ(empty->SortFaces(nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(FaceSegment, BoundsComeFromTheGeometryUtility) {
  GeometryCore core;
  LiveElements live;
  {
    SegmentBuilder segment(core.get());
    // Starts at 9 so that the radius expected after the failed call, 0, must have been written by
    // it.
    float centre[3] = {9, 9, 9};
    float radius = 9;
    EXPECT_EQ(segment->GetBounds(nullptr, centre, &radius), 1) << "no geometry utility can be made";
    EXPECT_EQ(radius, 0.0f);

    Ref<FakeGeometryUtil> util(new FakeGeometryUtil(core.get()));
    core->SetInstance(Kind::GeometryUtil, util.get());
    // The box is stored as a pair of limits for each axis, and the centre is the middle of each
    // pair: (-1 + 0) / 2 = -0.5, (2 + 3) / 2 = 2.5 and (4 + 6) / 2 = 5. The radius is the distance
    // the utility then reports from that centre.
    const float box[6] = {-1, 0, 2, 3, 4, 6};  // x -1..0, y 2..3, z 4..6
    std::memcpy(util->box, box, sizeof(box));
    util->distance = 4.5f;
    // Cleared here so that the log below holds just the calls made by the two GetBounds calls that
    // follow.
    CallLog().clear();
    ASSERT_EQ(segment->GetBounds(nullptr, centre, &radius), 0);
    EXPECT_EQ(std::vector<float>(centre, centre + 3), std::vector<float>({-0.5f, 2.5f, 5}));
    EXPECT_EQ(radius, 4.5f);
    util->distance = 7;
    segment->GetBounds(nullptr, centre, &radius);
    EXPECT_EQ(radius, 4.5f) << "cached";
    // One pair of entries for two GetBounds calls: the second was answered without asking the
    // utility. The box has to come first because the distance is measured from its centre.
    EXPECT_EQ(CallLog(), std::vector<std::string>({"geometry.GetBoundingBox",
                                                   "geometry.GetMaxVertexDistance -0.500000 2.500000 5.000000"}));
    // Nothing is changed during this walk; borrowing the list for editing and giving it back is
    // enough to clear the cached sphere.
    Iterator* it = segment->GetVertexSegments(IteratorType::Edit);
    segment->ReleaseVertexSegments(&it);
    segment->GetBounds(nullptr, centre, &radius);
    EXPECT_EQ(radius, 7.0f) << "editing the blocks forgets the sphere";

    // With several blocks the sphere depends on their nodes.
    SegmentBuilder several(core.get());
    // While the utility reports this, the sphere is not kept, so the second call sees the new
    // distance of 8 without any edit in between.
    util->dependsOnNodes = true;
    several->GetBounds(nullptr, centre, &radius);
    util->distance = 8;
    several->GetBounds(nullptr, centre, &radius);
    EXPECT_EQ(radius, 8.0f);
    // Takes the utility out of the core before its reference ends and the live elements are
    // counted.
    core->SetInstance(Kind::GeometryUtil, nullptr);
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(FaceSegment, ValueSetters) {
  GeometryCore core;
  SegmentBuilder segment(core.get());
  EXPECT_FALSE(segment->GetWorldSpace());
  EXPECT_EQ(segment->SetWorldSpace(0x100), 0) << "only the low byte counts";
  // The low byte of -1 is 255, and any non-zero low byte is stored as 1.
  EXPECT_EQ(segment->SetWorldSpace(-1), 1);
  EXPECT_TRUE(segment->GetWorldSpace());
  EXPECT_EQ(segment->GetSrcBlend(), 5);
  EXPECT_EQ(segment->GetDestBlend(), 6);
  EXPECT_EQ(segment->GetColorOperation(), 4);
  // These values are kept as signed 16-bit numbers: 0x10002 loses its upper part and becomes 2,
  // and 0xFFFF reads back as -1.
  segment->SetSrcBlend(0x10002);
  segment->SetDestBlend(0xFFFF);
  segment->SetColorOperation(7);
  EXPECT_EQ(segment->GetSrcBlend(), 2);
  EXPECT_EQ(segment->GetDestBlend(), -1);
  EXPECT_EQ(segment->GetColorOperation(), 7);
  EXPECT_EQ(segment->Reserved26(), 0);
  EXPECT_EQ(segment->GetInterface(InterfaceId::Name), nullptr);
  EXPECT_EQ(segment->GetArgument(), 0);
  EXPECT_EQ(segment->SetArgument(1), 1);
}

TEST(FaceSegment, RecordsOfTheSegmentKinds) {
  GeometryCore core;
  auto segment = Make<FaceSegment>(core.get());
  auto block = Make<VertexSegment>(core.get());
  auto layer = Make<TextureFragment>(core.get());
  auto frame = Make<MeshFrame>(core.get());
  // A face segment opens with seven fields of four bytes: the indices of faces, colours and
  // material, then a count and a list index for the blocks and the same for the layers. Three
  // groups of tagged values follow, each with its own end mark. They are empty here because values
  // equal to their defaults are not written.
  struct {
    const char* what;
    Element* element;
    std::vector<unsigned char> record;
  } defaults[] = {
      {"face segment", segment.get(), Bytes().I32(-1).I32(-1).I32(-1).U32(0).I32(-1).U32(0).I32(-1).End().End().End()},
      {"vertex segment", block.get(), Bytes().I32(-1).I32(-1).I32(-1)},
      {"texture fragment", layer.get(), Bytes().I32(-1).I32(-1).I32(-1).F32(1.0f)},
      {"mesh frame", frame.get(), Bytes().U32(0).I32(-1)},
  };
  for (const auto& d : defaults) EXPECT_EQ(RecordOf(core.get(), d.element), d.record) << d.what;

  // A changed record comes back byte for byte; tags read as stored.
  const std::vector<unsigned char> changed = Bytes()
                                                 .I32(3).I32(-1).I32(7).U32(2).I32(11).U32(1).I32(12)
                                                 .Tag16(0, -1).Tag16(1, 2).Tag16(3, 25).End()
                                                 .End()
                                                 .End();
  auto loaded = Make<FaceSegment>(core.get());
  // Tag 0 is world space, tag 1 the source blend and tag 3 the colour operation. Tag 2, the
  // destination blend, is left out, so it keeps its default of 6.
  ASSERT_EQ(LoadRecord(core.get(), loaded.get(), changed), 0);
  EXPECT_FALSE(loaded->GetWorldSpace()) << "a stored -1 is off";
  EXPECT_EQ(loaded->GetSrcBlend(), 2);
  EXPECT_EQ(loaded->GetDestBlend(), 6);
  EXPECT_EQ(loaded->GetColorOperation(), 25);
  EXPECT_EQ(RecordOf(core.get(), loaded.get()), changed);
  // Unknown tags and the values of the other groups are skipped.
  auto skipping = Make<FaceSegment>(core.get());
  int position = 0;
  // The byte 0xAB at the end does not belong to the record. The reader must stop in front of it,
  // which is why the position is one less than the size.
  const std::vector<unsigned char> extra = Bytes()
                                               .I32(-1).I32(-1).I32(-1).U32(0).I32(-1).U32(0).I32(-1)
                                               .Tag16(9, 4).Tag16(2, 1).End()
                                               .U16(0).U32(77).End()
                                               .U16(3).F32(1.5f).End()
                                               .U8({0xAB});
  ASSERT_EQ(LoadRecord(core.get(), skipping.get(), extra, &position), 0);
  EXPECT_EQ(position, static_cast<int>(extra.size()) - 1);
  EXPECT_EQ(skipping->GetDestBlend(), 1);
  // Two fields are too few, so the read answers 1, and the destination blend of 1 from the record
  // before stays in place.
  EXPECT_EQ(LoadRecord(core.get(), skipping.get(), Bytes().I32(5).I32(5)), 1);
  EXPECT_EQ(skipping->GetDestBlend(), 1);

  // The plain records of the other three.
  const std::vector<unsigned char> blockRecord = Bytes().I32(4).I32(0).I32(-1);
  // The layer's record is three indices and its factor; it has no tagged groups, so its length is
  // fixed at 16 bytes.
  const std::vector<unsigned char> layerRecord = Bytes().I32(2).I32(3).I32(1).F32(0.25f);
  const std::vector<unsigned char> frameRecord = Bytes().U32(3).I32(8);
  for (auto [element, record] : {std::pair<Element*, std::vector<unsigned char>>{block.get(), blockRecord},
                                 {layer.get(), layerRecord},
                                 {frame.get(), frameRecord}}) {
    ASSERT_EQ(LoadRecord(core.get(), element, record), 0);
    EXPECT_EQ(RecordOf(core.get(), element), record);
    EXPECT_EQ(LoadRecord(core.get(), element, Bytes().I32(1)), 1);
    EXPECT_EQ(RecordOf(core.get(), element), record) << "a short record changes nothing";
  }
  EXPECT_EQ(layer->GetTextureFactor(), 0.25f);
}

TEST(FaceSegment, CompareUsesTheRecordValues) {
  GeometryCore core;
  // The records are read but not decrunched, so the elements hold bare indices and no links, and
  // Compare has to work on those.
  auto load = [&](int kind, const std::vector<unsigned char>& record) {
    Ref<Element> element(core->Create(kind, 0));
    LoadRecord(core.get(), element.get(), record);
    return element;
  };
  // Writes both tags even when they equal the defaults, which a reader must accept although a
  // writer would leave them out.
  auto segment = [&](int16_t world, int16_t src, int32_t material) {
    return load(Kind::FaceSegment, Bytes()
                                       .I32(1).I32(-1).I32(material).U32(1).I32(2).U32(0).I32(-1)
                                       .Tag16(0, world).Tag16(1, src).End().End().End());
  };
  auto layer = [&](float factor, int32_t texture) {
    return load(Kind::TextureFragment, Bytes().I32(0).I32(0).I32(texture).F32(factor));
  };
  // These kinds answer 0 for equal and -1 for different. World space is left out of the
  // comparison, so two segments that differ in nothing else count as equal. Layer factors have a
  // tolerance: 1.005 still equals 1.0 but 1.01 does not. An element of another kind is different,
  // not an error.
  struct {
    const char* what;
    Ref<Element> a, b;
    int result;
  } cases[] = {
      {"segments differing in world space only", segment(0, 5, 3), segment(1, 5, 3), 0},
      {"segments with other blends", segment(0, 5, 3), segment(0, 2, 3), -1},
      {"segments with other materials", segment(0, 5, 3), segment(0, 5, 4), -1},
      {"factors 1.0 and 1.005", layer(1.0f, 0), layer(1.005f, 0), 0},
      {"factors 1.0 and 1.01", layer(1.0f, 0), layer(1.01f, 0), -1},
      {"other textures", layer(1.0f, 0), layer(1.0f, 1), -1},
      {"equal blocks", load(Kind::VertexSegment, Bytes().I32(0).I32(1).I32(2)),
       load(Kind::VertexSegment, Bytes().I32(0).I32(1).I32(2)), 0},
      {"blocks on other nodes", load(Kind::VertexSegment, Bytes().I32(0).I32(1).I32(2)),
       load(Kind::VertexSegment, Bytes().I32(3).I32(1).I32(2)), -1},
      {"equal frames", load(Kind::MeshFrame, Bytes().U32(2).I32(5)), load(Kind::MeshFrame, Bytes().U32(2).I32(5)), 0},
      {"frames with other lists", load(Kind::MeshFrame, Bytes().U32(2).I32(5)),
       load(Kind::MeshFrame, Bytes().U32(2).I32(6)), -1},
      {"another kind", load(Kind::MeshFrame, Bytes().U32(2).I32(5)), layer(1.0f, 0), -1},
  };
  for (const auto& c : cases) EXPECT_EQ(C(c.a.get())->Compare(c.b.get()), c.result) << c.what;
}

TEST(FaceSegment, TextureFragmentClonesShareAndCopy) {
  GeometryCore core;
  auto texture = Make<Texture>(core.get());
  auto uvs = Make<UVArray>(core.get());
  auto matrix = Make<Matrix>(core.get());
  auto layer = Make<TextureFragment>(core.get());
  EXPECT_EQ(layer->GetTextureFactor(), 1.0f);
  layer->SetTexture(texture.get());
  layer->SetUVArray(uvs.get());
  layer->SetUVMatrix(matrix.get());
  layer->SetTextureFactor(-3);
  // The clone is a new element that points at the same texture, coordinates and matrix, so a later
  // change to one of those shows in both. The factor is a plain value and is copied, here -3,
  // which also shows that it is not limited to a range.
  Ref<TextureFragment> copy(layer->Clone());
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.get(), layer.get());
  EXPECT_EQ(copy->GetTexture(), texture.get());
  EXPECT_EQ(copy->GetUVArray(), uvs.get());
  EXPECT_EQ(copy->GetUVMatrix(), matrix.get());
  EXPECT_EQ(copy->GetTextureFactor(), -3.0f);
}

TEST(FaceSegment, CrunchDropsSegmentsWithoutVerticesOrWithUnfittingLayers) {
  GeometryCore core;
  LiveElements live;
  {
    auto scene = Make<SceneGraph>(core.get());
    SceneGraph* graph = scene.get();
    SegmentBuilder empty(core.get());
    // Pass 1 answers 1 for a segment to be dropped and 0 for one to be kept.
    EXPECT_EQ(C(empty.get())->CrunchPass(graph, 1), 1);

    SegmentBuilder unfitting(core.get());
    // Four vertices in all. The layers have 4, 3 and no coordinates, so the last one that has some
    // holds 3, which does not match 4.
    unfitting.AddBlock({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    unfitting.AddBlock({});
    unfitting.AddLayer(4);
    unfitting.AddLayer(3);
    unfitting.AddLayer(-1);
    EXPECT_EQ(C(unfitting.get())->CrunchPass(graph, 1), 1) << "the last layer with coordinates decides";

    SegmentBuilder fitting(core.get());
    fitting.AddBlock({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    // The same two sizes in the other order: the last layer has 4 coordinates for 4 vertices, so
    // the segment stays although the first layer does not fit.
    fitting.AddLayer(3);
    fitting.AddLayer(4);
    fitting.SetFaces({0, 1, 2});
    SegmentBuilder twin(core.get());
    twin.AddBlock({{0, 0, 0}});
    twin.SetFaces({0, 1, 2});
    EXPECT_EQ(C(fitting.get())->CrunchPass(graph, 1), 0);
    EXPECT_EQ(C(twin.get())->CrunchPass(graph, 1), 0);
    EXPECT_EQ(twin->GetFaceArray(), fitting->GetFaceArray()) << "equal face arrays are shared";
    EXPECT_EQ(ListOf(graph, Kind::FaceArray).size(), 1u);
    // One block each from the two segments that were kept; the blocks and layers of the dropped
    // ones were not registered.
    EXPECT_EQ(ListOf(graph, Kind::VertexSegment).size(), 2u);
    EXPECT_EQ(ListOf(graph, Kind::TextureFragment).size(), 2u);
    EXPECT_EQ(C(fitting.get())->CrunchPass(graph, 3), 8);

    // Pass 2 turns the references into save indices.
    EXPECT_EQ(C(fitting.get())->CrunchPass(graph, 2), 0);
    const std::vector<unsigned char> record = RecordOf(core.get(), fitting.get());
    // The seven leading fields of the record, 28 bytes, read back as integers. Fields 4 and 6 are
    // the list indices of blocks and layers; the test asks only that they are set.
    int32_t fixed[7];
    std::memcpy(fixed, record.data(), sizeof(fixed));
    EXPECT_EQ(fixed[0], 0) << "face array";
    EXPECT_EQ(fixed[1], -1) << "no colours";
    EXPECT_EQ(fixed[3], 1) << "one block";
    EXPECT_EQ(fixed[5], 2) << "two layers";
    EXPECT_NE(fixed[4], -1);
    EXPECT_NE(fixed[6], -1);
    graph->CleanUp();
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(FaceSegment, CrunchGivesVertexAlphaItsOwnMaterialCopy) {
  GeometryCore core;
  auto scene = Make<SceneGraph>(core.get());
  // No sharing, so that the registered materials stay the segments' own.
  scene->SetIntegerOption(5, 0);
  // Both segments start with this one material, so the test can tell by comparing pointers which
  // of them was given a copy.
  auto shared = MaterialWith(core.get(), 0.5f);
  SegmentBuilder blended(core.get());
  blended.AddBlock({{0, 0, 0}});
  // Alpha 0x80 is real vertex alpha, while the 0xFF used for the other segment counts as none.
  blended.SetColours({0x80FFFFFFu});
  blended->SetMaterial(shared.get());
  SegmentBuilder plain(core.get());
  plain.AddBlock({{0, 0, 0}});
  plain.SetColours({0xFFFFFFFFu});
  plain->SetMaterial(shared.get());
  ASSERT_EQ(C(blended.get())->CrunchPass(scene.get(), 1), 0);
  ASSERT_EQ(C(plain.get())->CrunchPass(scene.get(), 1), 0);
  ASSERT_NE(blended->GetMaterial(), nullptr);
  // The copy has the same transparency of 0.5 as the shared material, so only the pointer tells
  // them apart; with sharing on, equal materials could be merged again.
  EXPECT_NE(blended->GetMaterial(), shared.get());
  EXPECT_EQ(blended->GetMaterial()->GetMaterialTransparency(), 0.5f);
  EXPECT_EQ(plain->GetMaterial(), shared.get()) << "opaque colours keep the shared material";
  scene->CleanUp();
}

TEST(FaceSegment, FramesDropWhatTheCrunchDropped) {
  GeometryCore core;
  LiveElements live;
  {
    auto scene = Make<SceneGraph>(core.get());
    SceneGraphImp* graph = SceneGraphImpOf(scene.get());
    auto frame = Make<MeshFrame>(core.get());
    SegmentBuilder kept(core.get());
    kept.AddBlock({{0, 0, 0}});
    SegmentBuilder dropped(core.get());
    Iterator* it = frame->GetFaceSegments(IteratorType::Edit);
    it->Append(static_cast<Element*>(dropped.get()));
    it->Append(static_cast<Element*>(kept.get()));
    // An empty entry is put in on purpose: pass 1 must step over it and register two segments, and
    // pass 2 must remove it.
    it->Append(static_cast<Element*>(nullptr));
    frame->ReleaseFaceSegments(&it);
    EXPECT_EQ(C(frame.get())->CrunchPass(scene.get(), 1), 0);
    EXPECT_EQ(ListOf(scene.get(), Kind::FaceSegment).size(), 2u);
    // What the scene graph's walk does for the segments' own pass 1.
    C(dropped.get())->SetSaveIndex(-1);
    // Index -1 marks a segment as not saved, and 0 makes this one the first in its list. Pass 2 of
    // the frame decides by these numbers which entries to keep.
    C(kept.get())->SetSaveIndex(0);
    EXPECT_EQ(C(frame.get())->CrunchPass(scene.get(), 2), 0);
    it = frame->GetFaceSegments(IteratorType::Read);
    EXPECT_EQ(Elements(it), std::vector<Element*>({kept.get()}));
    frame->ReleaseFaceSegments(&it);
    // One segment, in the list with save index 0. The cast is needed because EXPECT_EQ takes its
    // arguments as they are and would not convert the record builder to a byte vector.
    EXPECT_EQ(RecordOf(core.get(), frame.get()), static_cast<const std::vector<unsigned char>&>(Bytes().U32(1).I32(0)));
    EXPECT_EQ(graph->FindBySaveIndex(Kind::ElementContainer, 0) != nullptr, true);

    auto none = Make<MeshFrame>(core.get());
    it = none->GetFaceSegments(IteratorType::Edit);
    // The only segment in this frame has save index -1, so nothing is left after pass 2 and the
    // call answers 1.
    it->Append(static_cast<Element*>(dropped.get()));
    none->ReleaseFaceSegments(&it);
    EXPECT_EQ(C(none.get())->CrunchPass(scene.get(), 2), 1) << "a frame without surviving segments is dropped";
    scene->CleanUp();
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(FaceSegment, DecrunchResolvesTheSavedReferences) {
  GeometryCore core;
  LiveElements live;
  {
    auto scene = Make<SceneGraph>(core.get());
    SceneGraphImp* graph = SceneGraphImpOf(scene.get());
    // Appends to the scene's list for that kind, as loading a file would. The position in the list
    // is what a record's index refers to, so the first element of a kind answers to 0.
    auto put = [&](int kind, Element* element) {
      Iterator* it = scene->GetList(kind, IteratorType::Edit);
      it->Append(element);
      scene->ReleaseList(kind, &it);
    };
    auto node = Make<Node>(core.get());
    auto positions = Make<PositionArray>(core.get());
    auto uvs = Make<UVArray>(core.get());
    auto texture = Make<Texture>(core.get());
    auto matrix = Make<Matrix>(core.get());
    // A mark in the matrix, so that the layer's own matrix can later be recognised as a copy of
    // this one.
    matrix->GetData()[12] = 4;
    auto faces = Make<FaceArray>(core.get());
    put(Kind::Node, node.get());
    put(Kind::PositionArray, positions.get());
    put(Kind::UVArray, uvs.get());
    put(Kind::Texture, texture.get());
    put(Kind::Matrix, matrix.get());
    put(Kind::FaceArray, faces.get());

    auto block = Make<VertexSegment>(core.get());
    // Node 0, positions 0 and no normals: the -1 must end up as a null pointer.
    LoadRecord(core.get(), block.get(), Bytes().I32(0).I32(0).I32(-1));
    auto layer = Make<TextureFragment>(core.get());
    LoadRecord(core.get(), layer.get(), Bytes().I32(0).I32(0).I32(0).F32(1));
    put(Kind::VertexSegment, block.get());
    put(Kind::TextureFragment, layer.get());
    // The saved lists of the segment: save indices, as a reader leaves
    // them.
    for (int entry : {0, 0}) {
      auto list = Make<ElementContainer>(core.get());
      // Set before the entry is added, since the list is to hold the number itself and not a
      // pointer to an element.
      list->SetEntryMode(EntryMode::PlainIndex);
      Iterator* it = list->GetIterator(IteratorType::Edit);
      it->Append(PlainContent(entry));
      list->ReleaseIterator(&it);
      put(Kind::ElementContainer, list.get());
    }
    auto segment = Make<FaceSegment>(core.get());
    // Names one block in list 0 and one layer in list 1, the two containers registered above in
    // that order. Both hold the entry 0, so what tells blocks from layers is the field that names
    // the list.
    LoadRecord(core.get(), segment.get(), Bytes().I32(0).I32(-1).I32(-1).U32(1).I32(0).U32(1).I32(1).End().End().End());

    // The block and the layer are resolved before the segment whose lists refer to them.
    for (Element* e : {static_cast<Element*>(block.get()), static_cast<Element*>(layer.get()),
                       static_cast<Element*>(segment.get())})
      EXPECT_EQ(C(e)->Decrunch(scene.get(), 3), 0);
    EXPECT_EQ(block->GetNode(), node.get());
    EXPECT_EQ(block->GetPositionArray(), positions.get());
    EXPECT_EQ(block->GetNormalArray(), nullptr);
    EXPECT_EQ(layer->GetUVArray(), uvs.get());
    EXPECT_EQ(layer->GetTexture(), texture.get());
    ASSERT_NE(layer->GetUVMatrix(), nullptr);
    EXPECT_NE(layer->GetUVMatrix(), matrix.get()) << "every layer owns its matrix after loading";
    EXPECT_EQ(layer->GetUVMatrix()->GetData()[12], 4.0f);
    EXPECT_EQ(segment->GetFaceArray(), faces.get());
    Iterator* it = segment->GetVertexSegments(IteratorType::Read);
    EXPECT_EQ(Elements(it), std::vector<Element*>({block.get()}));
    segment->ReleaseVertexSegments(&it);
    it = segment->GetTextureFragments(IteratorType::Read);
    EXPECT_EQ(Elements(it), std::vector<Element*>({layer.get()}));
    segment->ReleaseTextureFragments(&it);
    EXPECT_EQ(graph->FindBySaveIndex(Kind::VertexSegment, 0), block.get());
    // Empties the scene's lists before the references above end, so that the count of live
    // elements after the block comes back to zero.
    scene->CleanUp();
  }
  EXPECT_EQ(live.Delta(), 0);
}
