/*
 * Tests how a scene graph creates, removes and merges meshes together with the geometry below
 * them. That geometry is a chain: a mesh owns frames, a frame owns face segments and a segment
 * owns vertex blocks. Furnish fills the chain and the small readers copy out one level of it at a
 * time, so the tests can compare plain pointer lists. Each test starts a LiveElements count before
 * an inner scope that holds its graphs and checks it after the scope, so an element that outlives
 * them fails the test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/Name.h"
#include "scene/Animatable.h"
#include "scene/Array.h"
#include "scene/File.h"
#include "scene/Mesh.h"
#include "scene/MeshImp.h"
#include "scene/PrimitiveSphere.h"
#include "scene/SceneGraphImp.h"
#include "tests/scene/GeometryFakes.h"
#include "tests/scene/GeometryTestSupport.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

// Null covers two cases: the element offers no Name interface, or the interface has no name to
// give.
const char* NameOf(Element* e) {
  auto* name = InterfaceOf<Name>(e);
  return name ? name->GetName() : nullptr;
}

// The entries are copied out before the iterator goes back to the list it came from. The result
// holds plain pointers without references, so it is good only while the owner keeps its frames.
std::vector<Element*> FramesOf(Element* owner) {
  auto* animatable = InterfaceOf<Animatable>(owner);
  Iterator* it = animatable->GetFrames(IteratorType::Read);
  std::vector<Element*> out = Elements(it);
  animatable->ReleaseFrames(&it);
  return out;
}

// The cast result is used unchecked, so the caller must pass an element that is a MeshFrame.
std::vector<Element*> SegmentsOf(Element* frame) {
  auto* meshFrame = KindCastAs<MeshFrame>(frame);
  Iterator* it = meshFrame->GetFaceSegments(IteratorType::Read);
  std::vector<Element*> out = Elements(it);
  meshFrame->ReleaseFaceSegments(&it);
  return out;
}

// Keeps the order of the list, which the merge test relies on when it pairs block 0 and block 1
// with their nodes.
std::vector<Element*> BlocksOf(Element* segment) {
  auto* faceSegment = KindCastAs<FaceSegment>(segment);
  Iterator* it = faceSegment->GetVertexSegments(IteratorType::Read);
  std::vector<Element*> out = Elements(it);
  faceSegment->ReleaseVertexSegments(&it);
  return out;
}

/// Gives mesh one frame with one segment: faces, colours, a material, a
/// textured layer and vertex blocks on the given nodes (world space when
/// there are several).
void Furnish(Core* core, Mesh* mesh, std::vector<Node*> blockNodes) {
  SegmentBuilder segment(core);
  // The triangle lies in the plane z = 0, so any z that shows up in baked positions comes from the
  // node that places the block.
  for (Node* node : blockNodes) segment.AddBlock({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, node, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
  // One node gives false and two give true, so the caller chooses between plain and world-space
  // geometry through the length of the node list alone.
  segment->SetWorldSpace(blockNodes.size() > 1);
  segment.SetFaces({0, 1, 2});
  segment.SetColours({0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
  // The local references end with this function. From then on the texture, matrix and material
  // live only as long as the geometry that uses them, which is what the leak counts depend on.
  auto texture = Make<Texture>(core);
  TextureFragment* layer = segment.AddLayer(3, texture.get());
  auto matrix = Make<Matrix>(core);
  layer->SetUVMatrix(matrix.get());
  auto material = Make<Material>(core);
  segment->SetMaterial(material.get());
  auto frame = Make<MeshFrame>(core);
  // Edits made through an iterator are closed by giving it back. The same variable is then reused
  // for the mesh's frame list.
  Iterator* it = frame->GetFaceSegments(IteratorType::Edit);
  it->Append(static_cast<Element*>(segment.get()));
  frame->ReleaseFaceSegments(&it);
  auto* animatable = InterfaceOf<Animatable>(mesh);
  it = animatable->GetFrames(IteratorType::Edit);
  it->Append(static_cast<Element*>(frame.get()));
  animatable->ReleaseFrames(&it);
  auto sphere = Make<PrimitiveSphere>(core);
  mesh->SetBoundingSphere(sphere.get());
}

}  // namespace

TEST(SceneGraphGeometry, CreateElementGivesTheDefaultsOfEachKind) {
  SceneCore core;
  // Starts after the core is built, so what the core made during its own construction stays out of
  // the count.
  LiveElements live;
  {
    auto scene = Make<SceneGraph>(core.get());
    auto* root = static_cast<Node*>(scene->CreateElement(Kind::Node, "root"));
    // The root must be set before the mesh is made, because the node created along with the mesh
    // is expected to hang under it.
    scene->SetSceneRoot(root);

    auto* mesh = static_cast<Mesh*>(scene->CreateElement(Kind::Mesh, "chair"));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(ListOf(scene.get(), Kind::Mesh), std::vector<Element*>({mesh}));
    ASSERT_NE(mesh->GetNode(), nullptr);
    EXPECT_EQ(mesh->GetNode()->GetParent(), root);
    // The root and the node that came with the mesh.
    EXPECT_EQ(ListOf(scene.get(), Kind::Node).size(), 2u);
    EXPECT_STREQ(NameOf(mesh), "chair");
    EXPECT_STREQ(NameOf(mesh->GetNode()), "chair");
    // NameOf found "chair" by asking for the interface, while the object's own name is null, so
    // the interface lookup has to lead to the node.
    EXPECT_EQ(static_cast<MeshImp*>(mesh)->GetName(), nullptr) << "the mesh itself stays unnamed";
    // The search sees a mesh under its node's name, and "CH*" matches "chair" because case is
    // ignored.
    EXPECT_EQ(scene->FindByName(Kind::Mesh, "CH*"), mesh);
    EXPECT_TRUE(FramesOf(mesh).empty());
    EXPECT_EQ(mesh->GetBoundingSphere(), nullptr);
    EXPECT_TRUE(mesh->GetMeshDepthTesting());
    EXPECT_FALSE(mesh->GetMeshCollision());
    // Starting at -1 tells a stored 0 apart from a call that wrote nothing.
    int prepared = -1;
    mesh->GetValue(4, &prepared);
    EXPECT_EQ(prepared, 0) << "every new mesh is prepared once by the renderer";

    auto* segment = static_cast<FaceSegment*>(scene->CreateElement(Kind::FaceSegment, "ignored"));
    EXPECT_EQ(segment->GetSrcBlend(), 5);
    EXPECT_EQ(segment->GetDestBlend(), 6);
    EXPECT_EQ(segment->GetColorOperation(), 4);
    EXPECT_FALSE(segment->GetWorldSpace());
    EXPECT_EQ(segment->GetVertexCount(), 0);
    auto* layer = static_cast<TextureFragment*>(scene->CreateElement(Kind::TextureFragment, nullptr));
    EXPECT_EQ(layer->GetTextureFactor(), 1.0f);
    EXPECT_EQ(layer->GetUVMatrix(), nullptr);
    auto* sphere = static_cast<PrimitiveSphere*>(scene->CreateElement(Kind::PrimitiveSphere, nullptr));
    EXPECT_EQ(sphere->GetRadius(), 0.0f);
    auto* file = static_cast<File*>(scene->CreateElement(Kind::File, "a.png"));
    // The name passed to CreateElement does not become the file name.
    EXPECT_EQ(file->GetFileName(), nullptr);
    for (int kind : {Kind::PositionArray, Kind::NormalArray, Kind::UVArray, Kind::ColorArray, Kind::FaceArray}) {
      Element* array = scene->CreateElement(kind, nullptr);
      ASSERT_NE(array, nullptr) << kind;
      EXPECT_TRUE(InterfaceOf<Array>(array)->IsEditing()) << kind;
      EXPECT_EQ(array->GetArgument(), 0) << kind;
    }
    for (int kind : {Kind::MeshFrame, Kind::VertexSegment, Kind::Wave}) {
      Element* element = scene->CreateElement(kind, "x");
      ASSERT_NE(element, nullptr) << kind;
      // No element of these kinds existed before, so the list must hold exactly the new one. This
      // also shows that the new mesh brought no frame or block with it.
      EXPECT_EQ(ListOf(scene.get(), kind), std::vector<Element*>({element})) << kind;
    }
    auto* block = KindCastAs<VertexSegment>(ListOf(scene.get(), Kind::VertexSegment)[0]);
    EXPECT_EQ(block->GetNode(), nullptr);
    EXPECT_EQ(block->GetPositionArray(), nullptr);
    EXPECT_TRUE(SegmentsOf(ListOf(scene.get(), Kind::MeshFrame)[0]).empty());
    scene->CleanUp();
  }
  EXPECT_EQ(live.Delta(), 0);
}

// Runs each way of removal twice, once with a bare mesh and once with a furnished one, and
// compares how many elements are left. A fixed number is not needed, since any surplus in the
// second run can only come from geometry.
TEST(SceneGraphGeometry, EveryWayAMeshLeavesTheSceneFreesItsGeometry) {
  SceneCore core;
  LiveElements live;
  {
    auto scene = Make<SceneGraph>(core.get());
    struct {
      const char* how;
      // True where the mesh's node must disappear too, which leaves one node, "other", or none
      // after CleanUp.
      bool takesTheNode;
      std::function<void(SceneGraph*, Mesh*)> remove;
    } paths[] = {
        {"RemoveMesh", false, [](SceneGraph* s, Mesh* m) { EXPECT_EQ(s->RemoveMesh(m), 0); }},
        {"DestroyElement", false, [](SceneGraph* s, Mesh* m) { EXPECT_EQ(s->DestroyElement(m), 0); }},
        {"RemoveNode", true, [](SceneGraph* s, Mesh* m) { EXPECT_EQ(s->RemoveNode(m->GetNode()), 0); }},
        {"RemoveNodeTree", true, [](SceneGraph* s, Mesh* m) { EXPECT_EQ(s->RemoveNodeTree(m->GetNode()), 0); }},
        {"DestroyElement of the node", true, [](SceneGraph* s, Mesh* m) { s->DestroyElement(m->GetNode()); }},
        {"CleanUp", true, [](SceneGraph* s, Mesh*) { EXPECT_EQ(s->CleanUp(), 0); }},
    };
    // The same steps with and without geometry must leave the same number
    // of elements alive: every piece of the geometry went with the mesh.
    auto aliveAfter = [&](const auto& path, bool furnished) {
      // Counts from before both elements are made, so a node that rightly stays behind is counted
      // in both runs and cancels out.
      LiveElements before;
      auto* other = static_cast<Node*>(scene->CreateElement(Kind::Node, "other"));
      auto* mesh = static_cast<Mesh*>(scene->CreateElement(Kind::Mesh, "thing"));
      // The world-space blocks are placed by the mesh's own node and
      // another one: the mesh's node reaches itself through its geometry.
      if (furnished) Furnish(core.get(), mesh, {mesh->GetNode(), other});
      // The mesh may be gone after this call, so only the scene's lists are asked from here on.
      path.remove(scene.get(), mesh);
      EXPECT_TRUE(ListOf(scene.get(), Kind::Mesh).empty());
      if (path.takesTheNode) {
        EXPECT_EQ(ListOf(scene.get(), Kind::Node).size(), path.how == std::string("CleanUp") ? 0u : 1u);
      }
      // Read before the clean-up below. Afterwards the scene is empty in both runs and leftover
      // geometry could no longer be told apart.
      const long alive = before.Delta();
      // All runs share one scene, so each has to hand it on empty or the node counts above would
      // drift.
      scene->CleanUp();
      return alive;
    };
    for (const auto& path : paths) {
      SCOPED_TRACE(path.how);
      const long bare = aliveAfter(path, false);
      EXPECT_EQ(aliveAfter(path, true), bare);
    }
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(SceneGraphGeometry, MergeSharesPlainMeshesAndRebuildsWorldSpaceOnes) {
  SceneCore core;
  LiveElements live;
  {
    auto scene = Make<SceneGraph>(core.get());
    auto source = Make<SceneGraph>(core.get());
    auto* root = static_cast<Node*>(source->CreateElement(Kind::Node, "root"));
    source->SetSceneRoot(root);
    auto* plain = static_cast<Mesh*>(source->CreateElement(Kind::Mesh, "plain"));
    auto* baked = static_cast<Mesh*>(source->CreateElement(Kind::Mesh, "baked"));
    // A single block on the mesh's own node keeps world space off, which makes this the mesh whose
    // frames may be shared.
    Furnish(core.get(), plain, {plain->GetNode()});
    // Two blocks turn world space on. They name nodes of the source tree, so a copy has to name
    // the cloned nodes instead and cannot share these blocks.
    Furnish(core.get(), baked, {plain->GetNode(), baked->GetNode()});
    plain->SetMeshCollision(1);

    Node* merged = nullptr;
    // With 1 the tree is cloned and merged receives the clone of the source's root. With 0,
    // further down, the source's own root is handed back.
    scene->MergeScene(source.get(), 1, &merged);
    ASSERT_NE(merged, nullptr);
    std::vector<Element*> meshes = ListOf(scene.get(), Kind::Mesh);
    ASSERT_EQ(meshes.size(), 2u);
    auto* plainCopy = KindCastAs<Mesh>(scene->FindByName(Kind::Mesh, "plain"));
    auto* bakedCopy = KindCastAs<Mesh>(scene->FindByName(Kind::Mesh, "baked"));
    ASSERT_NE(plainCopy, nullptr);
    ASSERT_NE(bakedCopy, nullptr);
    EXPECT_NE(plainCopy, plain);
    EXPECT_EQ(plainCopy->GetNode()->GetParent(), merged);
    EXPECT_EQ(FramesOf(plainCopy), FramesOf(plain)) << "plain geometry is shared";

    std::vector<Element*> frames = FramesOf(bakedCopy);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_NE(frames[0], FramesOf(baked)[0]) << "world-space geometry gets frames of its own";
    std::vector<Element*> segments = SegmentsOf(frames[0]);
    ASSERT_EQ(segments.size(), 1u);
    auto* segment = KindCastAs<FaceSegment>(segments[0]);
    auto* original = KindCastAs<FaceSegment>(SegmentsOf(FramesOf(baked)[0])[0]);
    EXPECT_TRUE(segment->GetWorldSpace());
    // Only the parts that lead to the nodes are rebuilt. Faces, material and, below, the position
    // arrays remain the same objects as in the source.
    EXPECT_EQ(segment->GetFaceArray(), original->GetFaceArray());
    EXPECT_EQ(segment->GetMaterial(), original->GetMaterial());
    std::vector<Element*> blocks = BlocksOf(segment);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(KindCastAs<VertexSegment>(blocks[0])->GetNode(), plainCopy->GetNode()) << "placed by the clones";
    EXPECT_EQ(KindCastAs<VertexSegment>(blocks[1])->GetNode(), bakedCopy->GetNode());
    EXPECT_EQ(KindCastAs<VertexSegment>(blocks[0])->GetPositionArray(),
              KindCastAs<VertexSegment>(BlocksOf(original)[0])->GetPositionArray());

    // Baking the copy moves its vertices with the cloned nodes.
    plainCopy->GetNode()->SetWorldMatrixData(Translate(0, 0, 50).data());
    float* positions = nullptr;
    segment->BuildVertexData(&positions, nullptr);
    ASSERT_NE(positions, nullptr);
    // Index 2 is the z of the first vertex: it lies at (0, 0, 0) in block 0, whose node was moved
    // by 50. The original still reads 0 because its block is placed by the source's node.
    EXPECT_EQ(positions[2], 50.0f);
    original->BuildVertexData(&positions, nullptr);
    EXPECT_EQ(positions[2], 0.0f);

    // Without copying the source's meshes themselves join the scene.
    Node* adopted = nullptr;
    scene->MergeScene(source.get(), 0, &adopted);
    EXPECT_EQ(adopted, root);
    // Two clones from the first merge and the two originals adopted now.
    EXPECT_EQ(ListOf(scene.get(), Kind::Mesh).size(), 4u);
    scene->CleanUp();
    source->CleanUp();
  }
  EXPECT_EQ(live.Delta(), 0);
}
