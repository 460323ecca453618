// The node methods run through the scene scripting service: the command
// table, then what the table cannot show (stored matrices, the order of the
// transform setters' updates, boxes, the viewer's selection, gliding and the
// multi-user client).
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "core/InformationProbe.h"
#include "core/Math3D.h"
#include "interfaces/NetClient.h"
#include "interfaces/Physics.h"
#include "tests/scene/FakePhysicsParameters.h"
#include "scene/Camera.h"
#include "scene/InterpolationManager.h"
#include "scene/Matrix.h"
#include "scene/Mesh.h"
#include "scene/Node.h"
#include "tests/script/BindingsTestSupport.h"

namespace {

using namespace MRV2;
using MRV2Test::ScriptScene;

/// The difference of two angles in degrees, folded into [0, 180].
float AngleDistance(float a, float b) {
  float d = std::fmod(std::fabs(a - b), 360.0f);
  return std::min(d, 360.0f - d);
}

/// min x, max x, min y, max y, min z, max z of a mesh's first frame, with
/// every position first moved through the matrix when one is given.
std::vector<float> MeshExtent(Mesh* mesh, const Matrix4x4* through = nullptr) {
  std::vector<float> box = {FLT_MAX, -FLT_MAX, FLT_MAX, -FLT_MAX, FLT_MAX, -FLT_MAX};
  VertexSegment* vertices = MRV2Test::VerticesOf(MRV2Test::SegmentOf(mesh));
  std::vector<float> p = MRV2Test::FloatsOf(vertices->GetPositionArray(), 3);
  for (size_t i = 0; i + 2 < p.size(); i += 3) {
    Vector3 q{p[i], p[i + 1], p[i + 2]};
    if (through) TransformPointInPlace(q, *through);
    const float coords[3] = {q.x, q.y, q.z};
    for (size_t axis = 0; axis < 3; ++axis) {
      box[axis * 2] = std::min(box[axis * 2], coords[axis]);
      box[axis * 2 + 1] = std::max(box[axis * 2 + 1], coords[axis]);
    }
  }
  return box;
}

std::vector<float> LocalMatrix(Node* node, int frame) {
  std::vector<float> m(16);
  node->GetLocalMatrix(m.data(), frame);
  return m;
}

void ExpectNear(const std::vector<float>& actual, const std::vector<float>& expected, const char* what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-4) << what << " [" << i << "]";
}

class NodeBindingsTest : public ::testing::Test {
protected:
  ScriptScene s;
};

TEST_F(NodeBindingsTest, CommandTable) { s.RunTable("node_rows.tsv"); }

TEST_F(NodeBindingsTest, PartialRotationKeepsTheOtherAnglesLocalAndWorld) {
  s.Build({"CreateNode('local')", "CreateNode('parent')", "CreateNode('world')", "Node('world').SetParent('parent')",
           "Node('parent').SetLocalRotation(0,0,20)", "Node('parent').SetLocalPosition(1,2,3)",
           "Node('local').SetLocalRotation(30,0,0)", "Node('local').SetLocalRotation(,45,)",
           "Node('world').SetWorldRotation(30,0,0)", "Node('world').SetWorldRotation(,45,)"});
  Node* local = s.Find<Node>("local");
  EXPECT_LT(AngleDistance(local->GetLocalRotationX(-1), 30), 1e-3);
  EXPECT_LT(AngleDistance(local->GetLocalRotationY(-1), 45), 1e-3);
  EXPECT_LT(AngleDistance(local->GetLocalRotationZ(-1), 0), 1e-3);
  Node* world = s.Find<Node>("world");
  EXPECT_LT(AngleDistance(world->GetWorldRotationX(), 30), 1e-3);
  EXPECT_LT(AngleDistance(world->GetWorldRotationY(), 45), 1e-3);
  EXPECT_LT(AngleDistance(world->GetWorldRotationZ(), 0), 1e-3);
  // The world rotation goes through the parent's turn into the local one.
  EXPECT_GT(AngleDistance(world->GetLocalRotationZ(-1), 0), 1.0f);
}

TEST_F(NodeBindingsTest, LocalSettersWriteTheCurrentMatrixIntoEveryFrame) {
  s.Build({"CreateNode('n')", "Node('n').AppendNodeFrames(2)"});
  Node* node = s.Find<Node>("n");
  ASSERT_EQ(MRV2Test::FrameCount(node), 3);
  std::vector<float> other = LocalMatrix(node, 0);
  other[12] = 9;
  node->SetLocalMatrix(1, other.data());
  node->SetLocalMatrix(2, other.data());
  ASSERT_EQ(s.Run("Node('n').SetLocalPosition(,,4)").exec, 0);
  std::vector<float> expected = LocalMatrix(node, 0);
  EXPECT_EQ(expected[12], 0);
  EXPECT_EQ(expected[14], 4);
  for (int frame = 1; frame < 3; ++frame) EXPECT_EQ(LocalMatrix(node, frame), expected) << frame;
}

/// A walking body that notes where a watched node stood in the world when
/// it was told to re-read its node.
class WatchingPhysics final : public MRV2Test::FakePhysicsParameters {
public:
  explicit WatchingPhysics(Core* core) : FakePhysicsParameters(core) {}
  int GetKind() override { return Kind::Physics; }
  Node* GetNode() override { return nullptr; }
  int SetNode(Node*) override { return 0; }
  int Step(unsigned) override { return 0; }
  int SyncFromNode() override {
    seenX.push_back(watched ? watched->GetWorldPositionX() : NAN);
    return 0;
  }
  Node* watched = nullptr;
  std::vector<float> seenX;
};

TEST_F(NodeBindingsTest, AttachedPhysicsSyncsAfterTheWorldMatricesBelowAreCurrent) {
  s.Build({"CreateMesh('walker')", "CreateNode('child')", "Node('child').SetParent('walker')"});
  Ref<WatchingPhysics> physics(new WatchingPhysics(s.core.get()));
  physics->watched = s.Find<Node>("child");
  Mesh* mesh = s.Find<Mesh>("walker");
  ASSERT_TRUE(mesh && physics->watched);
  mesh->SetAttachment(1, physics.get());
  for (const char* text : {"Mesh('walker').SetLocalPosition(5,,)", "Node('walker').SetWorldPosition(7,,)"})
    ASSERT_EQ(s.Run(text).exec, 0) << text;
  EXPECT_EQ(physics->seenX, (std::vector<float>{5, 7}));
  mesh->SetAttachment(1, nullptr);
}

TEST_F(NodeBindingsTest, BoundingBoxInTheNodesAxesLeavesEveryFrameAsItWas) {
  s.AddConstructionService();
  // The box node is moved, turned a quarter about z and stretched along x;
  // the child's 2 x 4 x 6 box sits 1 along the box node's x axis.
  s.Build({"CreateNode('b')", "CreateNode('c')", "Node('c').SetParent('b')", "Node('c').SetLocalPosition(1,0,0)",
           "Node('c').GenerateBox(2,4,6)", "Node('b').SetLocalRotation(0,0,90)", "Node('b').SetLocalScale(2,1,1)",
           "Node('b').SetLocalPosition(10,0,0)", "Node('b').AppendNodeFrames(1)"});
  Node* b = s.Find<Node>("b");
  std::vector<float> second = LocalMatrix(b, 0);
  second[13] = 5;
  b->SetLocalMatrix(1, second.data());
  std::vector<float> first = LocalMatrix(b, 0);

  ASSERT_EQ(s.Run("Node('b').CreateBoundingBox(0)").exec, 0);
  Mesh* box = s.util->FindMesh(b);
  ASSERT_TRUE(box);
  ExpectNear(MeshExtent(box), {0, 2, -2, 2, -3, 3}, "box in the node's axes");
  EXPECT_EQ(LocalMatrix(b, 0), first);
  EXPECT_EQ(LocalMatrix(b, 1), second);

  // A second call replaces the first box.
  ASSERT_EQ(s.Run("Node('b').CreateBoundingBox()").exec, 0);
  EXPECT_EQ(MRV2Test::ListOf(s.scene.get(), Kind::Mesh).size(), 2u);
  ExpectNear(MeshExtent(s.util->FindMesh(b)), {0, 2, -2, 2, -3, 3}, "second box");

  // With only visible meshes counted nothing is left to enclose: the old
  // box goes and no box is made from the empty extent.
  ASSERT_EQ(s.Run("Node('c').SetVisible(0)").exec, 0);
  ASSERT_EQ(s.Run("Node('b').CreateBoundingBox(1)").exec, 0);
  EXPECT_EQ(s.util->FindMesh(b), nullptr);
  EXPECT_EQ(MRV2Test::ListOf(s.scene.get(), Kind::Mesh).size(), 1u);
  EXPECT_EQ(LocalMatrix(b, 0), first);
}

/// How many of a mesh's triangles have a stored normal that points away
/// from the centre of the mesh's extent (every one, for a box seen from
/// outside).
size_t OutwardTriangles(Mesh* mesh) {
  std::vector<float> box = MeshExtent(mesh);
  const float centre[3] = {(box[0] + box[1]) / 2, (box[2] + box[3]) / 2, (box[4] + box[5]) / 2};
  VertexSegment* vertices = MRV2Test::VerticesOf(MRV2Test::SegmentOf(mesh));
  std::vector<float> p = MRV2Test::FloatsOf(vertices->GetPositionArray(), 3);
  std::vector<float> n = MRV2Test::FloatsOf(vertices->GetNormalArray(), 3);
  size_t outward = 0;
  for (size_t v = 0; v + 8 < p.size() && v + 8 < n.size(); v += 9) {
    float dot = 0;
    for (size_t axis = 0; axis < 3; ++axis) dot += n[v + axis] * (p[v + axis] - centre[axis]);
    if (dot > 0) ++outward;
  }
  return outward;
}

TEST_F(NodeBindingsTest, BoundingBoxUnderATurnedParentEnclosesTheSubtreeFacingOut) {
  // The parent's turn about z is undone corner by corner: a quarter turn
  // gives back the child's box exactly, an eighth turn the box around the
  // turned world box.
  struct Row {
    const char* turn;
    std::vector<float> extent;
  };
  const Row rows[] = {
      {"Node('P').SetLocalRotation(0,0,0)", {0, 2, -2, 2, -3, 3}},
      {"Node('P').SetLocalRotation(0,0,90)", {0, 2, -2, 2, -3, 3}},
      {"Node('P').SetLocalRotation(0,0,45)", {-2, 4, -3, 3, -3, 3}},
  };
  s.AddConstructionService();
  s.Build({"CreateNode('P')", "CreateNode('b')", "CreateNode('c')", "Node('b').SetParent('P')",
           "Node('c').SetParent('b')", "Node('c').SetLocalPosition(1,0,0)", "Node('c').GenerateBox(2,4,6)",
           "Node('P').SetLocalPosition(5,6,7)"});
  Node* b = s.Find<Node>("b");
  for (const Row& row : rows) {
    ASSERT_EQ(s.Run(row.turn).exec, 0) << row.turn;
    ASSERT_EQ(s.Run("Node('b').CreateBoundingBox(0)").exec, 0) << row.turn;
    Mesh* box = s.util->FindMesh(b);
    ASSERT_TRUE(box) << row.turn;
    ExpectNear(MeshExtent(box), row.extent, row.turn);
    EXPECT_EQ(OutwardTriangles(box), 12u) << row.turn;
  }
}

TEST_F(NodeBindingsTest, OrientedBoxRemovesTheFirstMeshEvenWithoutTarget) {
  s.AddConstructionService();
  s.Build({"CreateNode('b')", "CreateNode('c')", "Node('c').SetLocalPosition(11,0,0)", "Node('c').GenerateBox(2,4,6)",
           "Node('b').SetLocalPosition(10,0,0)", "Node('b').GenerateBox(1,1,1)"});
  Node* b = s.Find<Node>("b");
  ASSERT_TRUE(s.util->FindMesh(b));
  ASSERT_EQ(s.Run("Node('b').CreateOABB(0,'nomatch')").exec, 0);
  EXPECT_EQ(s.util->FindMesh(b), nullptr);

  // The box is made in the node's own frame: the target at world x 11
  // lies 1 along the node's x axis.
  ASSERT_EQ(s.Run("Node('b').CreateOABB(0,'C')").exec, 0);
  Mesh* box = s.util->FindMesh(b);
  ASSERT_TRUE(box);
  ExpectNear(MeshExtent(box), {0, 2, -2, 2, -3, 3}, "oriented box");
  // Without a name nothing is removed or built.
  ASSERT_EQ(s.Run("Node('b').CreateOABB(0,)").exec, 0);
  EXPECT_EQ(s.util->FindMesh(b), box);

  // Turned a quarter, the node carries a box whose world extent is the
  // target's.
  ASSERT_EQ(s.Run("Node('b').SetLocalRotation(0,0,90)").exec, 0);
  ASSERT_EQ(s.Run("Node('b').CreateOABB(0,'C')").exec, 0);
  box = s.util->FindMesh(b);
  ASSERT_TRUE(box);
  Matrix4x4 world;
  b->GetWorldMatrix(world.m);
  ExpectNear(MeshExtent(box, &world), {10, 12, -2, 2, -3, 3}, "turned node's box in the world");
}

TEST_F(NodeBindingsTest, SelectionHoldsANodeOnce) {
  s.Build({"CreateNode('a')", "CreateNode('b')"});
  Ref<MRV2Test::ListSelection> selection(new MRV2Test::ListSelection(s.core.get()));
  s.core->SetInstance(Kind::Selection, selection.get());
  Node* a = s.Find<Node>("a");
  Node* b = s.Find<Node>("b");
  for (const char* text : {"Node('a').AddToSelection()", "Node('a').AddToSelection()", "Node('b').AddToSelection()"})
    ASSERT_EQ(s.Run(text).exec, 0);
  EXPECT_EQ(selection->entries.Content(), (std::vector<Element*>{a, b}));
  ASSERT_EQ(s.Run("Node('a').RemoveFromSelection()").exec, 0);
  ASSERT_EQ(s.Run("Node('a').RemoveFromSelection()").exec, 0);
  EXPECT_EQ(selection->entries.Content(), std::vector<Element*>{b});
  s.core->SetInstance(Kind::Selection, nullptr);
}

TEST_F(NodeBindingsTest, MatchGlidesForTheGivenTimeOrOneSecond) {
  s.Build({"CreateNode('a')", "CreateNode('target')"});
  Ref<Element> manager(s.core->Create(Kind::InterpolationManager, 0));
  ASSERT_TRUE(manager);
  s.core->SetInstance(Kind::InterpolationManager, manager.get());
  auto* interpolation = KindCastAs<InterpolationManager>(manager.get());
  auto duration = [&]() {
    Iterator* it = interpolation->GetEntries(IteratorType::Read);
    std::vector<Element*> records = MRV2Test::Elements(it);
    interpolation->ReleaseEntries(&it);
    EXPECT_EQ(records.size(), 1u);
    auto* record = records.empty() ? nullptr : KindCastAs<InformationProbe>(records[0]);
    return record ? record->GetInteger(1) : -1;
  };
  ASSERT_EQ(s.Run("Node('a').Match('TAR*',250)").exec, 0);
  EXPECT_EQ(duration(), 250);
  ASSERT_EQ(s.Run("Node('a').Match('target',Node('none').GetName())").exec, 0);
  EXPECT_EQ(duration(), 1000);
  interpolation->Update(5000);
  s.core->SetInstance(Kind::InterpolationManager, nullptr);
}

/// The multi-user client, keeping the player node it is given.
class PlayerNodeClient final : public MRV2Test::FakeService<NetClient> {
public:
  explicit PlayerNodeClient(Core* core) : FakeService(core) {}
  int Update() override { return 0; }
  const char* GetPlayerName() override { return nullptr; }
  int SetPlayerName(const char*) override { return 0; }
  Node* GetPlayerNode() override { return player; }
  int SetPlayerNode(Node* node) override {
    player = node;
    return 0;
  }
  Element* GetLinkedElement() override { return nullptr; }
  int SetLinkedElement(Element*) override { return 0; }
  int ConnectToServer(const char*, int) override { return 1; }
  int DisconnectFromServer() override { return 0; }
  Node* player = nullptr;
};

TEST_F(NodeBindingsTest, LinkToNetClientGivesTheClientItsPlayerNode) {
  s.Build({"CreateNode('me')", "CreateCamera('eye')"});
  Ref<PlayerNodeClient> client(new PlayerNodeClient(s.core.get()));
  s.core->SetInstance(Kind::NetClient, client.get());
  s.scene->RequestRedraw(0, 1);
  ASSERT_EQ(s.Run("Node('me').LinkToNetClient()").exec, 0);
  EXPECT_EQ(client->player, s.Find<Node>("me"));
  EXPECT_EQ(s.scene->GetRedrawCount(), 0);
  ASSERT_EQ(s.Run("Camera('eye').LinkToNetClient()").exec, 0);
  EXPECT_EQ(client->player, s.Find<Camera>("eye")->GetNode());
  s.core->SetInstance(Kind::NetClient, nullptr);
}

}  // namespace
