// The scene optimiser: dropping coordinates the renderer generates, baking
// texture matrices that every frame shares, and sharing equal parts.

#include <gtest/gtest.h>

#include <vector>

#include "scene/SGOptimizer.h"
#include "tests/scene/SceneFileSupport.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

// Overwrites four elements of the identity: the scales at 0 and 5, the offsets at 12 and 13.
// UVMatrix(2, 1, 0.5, 0.25) thus maps u to 2u + 0.5 and v to v + 0.25, before the flip of v that
// baking adds.
std::vector<float> UVMatrix(float scaleU, float scaleV, float offsetU = 0, float offsetV = 0) {
  std::vector<float> m = Identity();
  m[0] = scaleU;
  m[5] = scaleV;
  m[12] = offsetU;
  m[13] = offsetV;
  return m;
}

/// A layer with coordinates uvs, a texture (generating coordinates when
/// asked) and a UV matrix (none when empty).
Ref<TextureFragment> Layer(Core* core, const std::vector<std::pair<float, float>>& uvs, bool generates,
                           const std::vector<float>& matrix) {
  auto layer = Make<TextureFragment>(core);
  auto texture = Make<Texture>(core);
  texture->SetGenerateUV(generates);
  layer->SetTexture(texture.get());
  auto array = Make<UVArray>(core);
  for (auto [u, v] : uvs) array->AppendValue(u, v);
  layer->SetUVArray(array.get());
  // An empty vector leaves the layer without a matrix, so GetUVMatrix() starts out null. The local
  // Refs end with this function, so from then on only the layer keeps its texture, array and
  // matrix alive.
  if (!matrix.empty()) {
    auto m = Make<Matrix>(core);
    m->SetData(matrix.data());
    layer->SetUVMatrix(m.get());
  }
  return layer;
}

/// A mesh of scene with one frame per entry of layers, each frame one face
/// segment showing that layer.
Mesh* MeshWithFrames(Core* core, SceneGraph* scene, const std::vector<TextureFragment*>& layers) {
  auto* mesh = KindCastAs<Mesh>(scene->CreateElement(Kind::Mesh, "m"));
  for (TextureFragment* layer : layers) {
    auto segment = Make<FaceSegment>(core);
    Iterator* it = segment->GetTextureFragments(IteratorType::Edit);
    it->Append(static_cast<Element*>(layer));
    segment->ReleaseTextureFragments(&it);
    auto frame = Make<MeshFrame>(core);
    it = frame->GetFaceSegments(IteratorType::Edit);
    it->Append(static_cast<Element*>(segment.get()));
    frame->ReleaseFaceSegments(&it);
    AppendFrame(mesh, frame.get());
  }
  return mesh;
}

// Returns the pairs flattened as u0, v0, u1, v1, or nothing when the array is missing or empty.
// GetData() is read as floats, so this suits only arrays stored in the float format. The result is
// a copy and outlives a later replacement of the array.
std::vector<float> CoordinatesOf(TextureFragment* layer) {
  UVArray* array = layer->GetUVArray();
  if (!array || array->GetCount() == 0) return {};
  const auto* data = static_cast<const float*>(array->GetData());
  return std::vector<float>(data, data + 2 * array->GetCount());
}

Ref<SGOptimizer> Optimizer(Core* core) { return Make<SGOptimizer>(core); }

}  // namespace

// A generating texture makes stored coordinates redundant, so they go in each such case; its
// matrix goes too when both scales are close to 1. Being 0.005 off counts as close, 0.02 off on
// either axis does not. The layer that does not generate keeps both, even with an identity matrix.
TEST(SceneOptimizer, GeneratedCoordinatesAndUnscaledMatricesAreDropped) {
  SceneCore core;
  auto scene = Make<SceneGraph>(core.get());
  struct Case {
    const char* what;
    bool generates;
    std::vector<float> matrix;
    bool keepsCoordinates, keepsMatrix;
  } cases[] = {
      {"scale 1.005, 0.995", true, UVMatrix(1.005f, 0.995f), false, false},
      {"scale 1.02, 1", true, UVMatrix(1.02f, 1.0f), false, true},
      {"scale 1, 0.98", true, UVMatrix(1.0f, 0.98f), false, true},
      {"no matrix", true, {}, false, false},
      {"stored coordinates", false, UVMatrix(1.0f, 1.0f), true, true},
  };
  std::vector<Ref<TextureFragment>> layers;
  std::vector<TextureFragment*> raw;
  for (const Case& c : cases) {
    layers.push_back(Layer(core.get(), {{0, 0}, {1, 1}}, c.generates, c.matrix));
    raw.push_back(layers.back().get());
  }
  MeshWithFrames(core.get(), scene.get(), raw);
  EXPECT_EQ(Optimizer(core.get())->Optimize(scene.get(), 0), 0);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(layers[i]->GetUVArray() != nullptr, cases[i].keepsCoordinates) << cases[i].what;
    EXPECT_EQ(layers[i]->GetUVMatrix() != nullptr, cases[i].keepsMatrix) << cases[i].what;
  }
  scene->CleanUp();
}

// Baking applies scale and offset and also flips v: with a v scale of 1, v becomes 1 - (v +
// offset). For (1, 1) that gives u = 1 * 2 + 0.5 = 2.5 and v = 1 - (1 + 0.25) = -0.25.
TEST(SceneOptimizer, AMatrixEveryFrameSharesIsBakedIntoTheCoordinates) {
  SceneCore core;
  // One frame: (0, 0) with offsets 0.5, 0.25 becomes (0.5, 0.75); (1, 1)
  // with scale 2 becomes (2.5, -0.25).
  {
    auto scene = Make<SceneGraph>(core.get());
    auto layer = Layer(core.get(), {{0, 0}, {1, 1}}, false, UVMatrix(2.0f, 1.0f, 0.5f, 0.25f));
    // Only compared as an address later; the layer may have released this array by then, so it
    // must not be dereferenced.
    UVArray* before = layer->GetUVArray();
    MeshWithFrames(core.get(), scene.get(), {layer.get()});
    Optimizer(core.get())->Optimize(scene.get(), 1);
    EXPECT_EQ(layer->GetUVMatrix(), nullptr);
    EXPECT_NE(layer->GetUVArray(), before) << "a new array";
    std::vector<float> uv = CoordinatesOf(layer.get());
    ASSERT_EQ(uv.size(), 4u);
    EXPECT_FLOAT_EQ(uv[0], 0.5f);
    EXPECT_FLOAT_EQ(uv[1], 0.75f);
    EXPECT_FLOAT_EQ(uv[2], 2.5f);
    EXPECT_FLOAT_EQ(uv[3], -0.25f);
    scene->CleanUp();
  }
  // Two frames with equal matrices are both baked; a layer both frames
  // share is baked once.
  {
    auto scene = Make<SceneGraph>(core.get());
    // first and second carry separate Matrix objects with the same values, so frames count as
    // sharing a matrix by content and not by pointer.
    auto first = Layer(core.get(), {{1, 0}}, false, UVMatrix(1, 1, 0.5f, 0));
    auto second = Layer(core.get(), {{0, 1}}, false, UVMatrix(1, 1, 0.5f, 0));
    auto shared = Layer(core.get(), {{0, 0}}, false, UVMatrix(1, 1, 0.25f, 0));
    Mesh* mesh = MeshWithFrames(core.get(), scene.get(), {first.get(), second.get()});
    (void)mesh;
    auto* other = MeshWithFrames(core.get(), scene.get(), {shared.get(), shared.get()});
    (void)other;
    Optimizer(core.get())->Optimize(scene.get(), 1);
    EXPECT_EQ(CoordinatesOf(first.get()), std::vector<float>({1.5f, 1.0f}));
    EXPECT_EQ(CoordinatesOf(second.get()), std::vector<float>({0.5f, 0.0f}));
    // Applying the same matrix a second time would turn (0.25, 1) into (0.5, 0).
    EXPECT_EQ(CoordinatesOf(shared.get()), std::vector<float>({0.25f, 1.0f})) << "baked once";
    EXPECT_EQ(shared->GetUVMatrix(), nullptr);
    scene->CleanUp();
  }
}

// An offset differing by 0.0002 is already enough to keep both matrices. The generating layer
// keeps its matrix although its mesh has one frame, and its coordinates stay as well: passes 1 and
// 7 do not drop them as pass 0 does. The mesh without frames checks that an empty frame list is
// tolerated.
TEST(SceneOptimizer, MatricesThatDifferBetweenFramesStay) {
  SceneCore core;
  auto scene = Make<SceneGraph>(core.get());
  auto first = Layer(core.get(), {{0, 0}}, false, UVMatrix(1, 1, 0.5f, 0));
  auto second = Layer(core.get(), {{0, 0}}, false, UVMatrix(1, 1, 0.5002f, 0));
  auto generating = Layer(core.get(), {{0, 0}}, true, UVMatrix(1, 1, 0.5f, 0));
  MeshWithFrames(core.get(), scene.get(), {first.get(), second.get()});
  MeshWithFrames(core.get(), scene.get(), {generating.get()});
  scene->CreateElement(Kind::Mesh, "no frames");
  Optimizer(core.get())->Optimize(scene.get(), 1);
  Optimizer(core.get())->Optimize(scene.get(), 7);
  for (TextureFragment* layer : {first.get(), second.get(), generating.get()}) {
    EXPECT_NE(layer->GetUVMatrix(), nullptr);
    EXPECT_EQ(CoordinatesOf(layer), std::vector<float>({0, 0}));
  }
  scene->CleanUp();
}

TEST(SceneOptimizer, SharingEqualPartsBetweenFrames) {
  SceneCore core;
  // Counting starts once the core exists and is compared after the inner block has dropped its
  // Refs, so a part left alive by sharing would show as a difference.
  LiveElements live;
  {
    auto makeFrame = [&](std::vector<int> faces, PackedColor diffuse) {
      SegmentBuilder segment(core.get());
      segment.AddBlock({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
      segment.SetFaces(faces);
      auto material = Make<Material>(core.get());
      material->SetMaterialDiffuseColor(diffuse);
      segment->SetMaterial(material.get());
      auto frame = Make<MeshFrame>(core.get());
      Iterator* it = frame->GetFaceSegments(IteratorType::Edit);
      it->Append(static_cast<Element*>(segment.get()));
      frame->ReleaseFaceSegments(&it);
      return frame;
    };
    auto source = makeFrame({0, 1, 2}, 0xFF112233u);
    auto target = makeFrame({0, 1, 2}, 0xFF445566u);
    auto* sourceSegment = KindCastAs<FaceSegment>(SegmentsOf(source.get())[0]);
    auto* targetSegment = KindCastAs<FaceSegment>(SegmentsOf(target.get())[0]);
    auto frames = Make<ElementContainer>(core.get());
    {
      // The target goes in ahead of the source because ShareEqualParts compares it with the frames
      // after it; the reverse order would leave nothing to share.
      ScopedIterator it(frames.get(), IteratorType::Edit);
      it->Append(static_cast<Element*>(target.get()));
      it->Append(static_cast<Element*>(source.get()));
    }
    {
      ScopedIterator it(frames.get(), IteratorType::Read);
      EXPECT_EQ(Optimizer(core.get())->ShareEqualParts(it.get(), target.get()), 0);
    }
    // The two arrays were built separately, so equal pointers prove that one was replaced, not
    // merely that the contents match.
    EXPECT_EQ(targetSegment->GetFaceArray(), sourceSegment->GetFaceArray()) << "equal faces are shared";
    EXPECT_NE(targetSegment->GetMaterial(), sourceSegment->GetMaterial()) << "different materials are not";
    EXPECT_EQ(KindCastAs<VertexSegment>(BlocksOf(targetSegment)[0])->GetPositionArray(),
              KindCastAs<VertexSegment>(BlocksOf(sourceSegment)[0])->GetPositionArray());

    // With the target last, nothing is looked at.
    auto other = makeFrame({0, 1, 2}, 0xFF112233u);
    auto* otherSegment = KindCastAs<FaceSegment>(SegmentsOf(other.get())[0]);
    {
      ScopedIterator it(frames.get(), IteratorType::Edit);
      it->Append(static_cast<Element*>(other.get()));
    }
    // other equals source in faces and diffuse colour, so if the pass compared the two this
    // pointer could change.
    FaceArray* before = otherSegment->GetFaceArray();
    {
      ScopedIterator it(frames.get(), IteratorType::Read);
      Optimizer(core.get())->ShareEqualParts(it.get(), other.get());
    }
    EXPECT_EQ(otherSegment->GetFaceArray(), before);
    for (auto* frame : {source.get(), target.get(), other.get()}) frame->GetFaceSegments(IteratorType::Empty);
  }
  EXPECT_EQ(live.Delta(), 0);
}
