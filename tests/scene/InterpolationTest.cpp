/*
 * Drives timed node-to-node matching by hand. A test matches one node to another, steps the
 * manager with explicit times, then compares world transforms and the number of pending records. A
 * record is made or restarted by Match, advanced by Update, and gone once its time is up or one of
 * its two nodes is cancelled. Nodes are moved through local setters, so the root's world matrices
 * are refreshed before the next step depends on them. Several tests also count live elements
 * around an inner block, to see that references are given back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/Iterator.h"
#include "core/Math3D.h"
#include "scene/Animatable.h"
#include "scene/InterpolationManager.h"
#include "scene/InterpolationManagerImp.h"
#include "scene/Node.h"
#include "scene/SceneGraph.h"
#include "tests/scene/CountingContainer.h"
#include "tests/scene/SceneFakes.h"
#include "tests/scene/SceneTestSupport.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

constexpr float kPi = 3.1415927f;

/// The Core's interpolation manager and a root with nodes below it; the
/// tree is taken apart at the end.
struct Stage {
  Core* core;
  // Members are destroyed in reverse order: the node references go first, then the root, and the
  // manager last.
  Ref<InterpolationManager> manager;
  Ref<Node> root;
  std::vector<Ref<Node>> nodes;

  explicit Stage(Core* c)
      : core(c),
        manager(Ref<InterpolationManager>::Adopt(AcquireInstanceAs<InterpolationManager>(c))),
        root(Make<Node>(c)) {}
  // Runs before any member is released, so every added node has left the root by the time the
  // references drop.
  ~Stage() {
    for (Ref<Node>& n : nodes) n->SetParent(nullptr);
  }
  // The returned pointer is borrowed; the reference in nodes keeps it valid as long as the stage
  // lives. The angle is in radians, and the world matrices are current on return, so a Match can
  // follow at once.
  Node* Add(float x, float y, float z, float rotationZ = 0) {
    nodes.push_back(Make<Node>(core));
    Node* n = nodes.back().get();
    n->SetParent(root.get());
    n->SetLocalRotation(-1, 0, 0, rotationZ);
    n->SetLocalPosition(-1, x, y, z);
    root->UpdateWorldMatrix();
    return n;
  }
  // Gives -1 when the manager hands out no iterator, so that case can't pass for an empty list.
  // The iterator goes back to the manager before the count is returned.
  int Records() {
    Iterator* it = manager->GetEntries(IteratorType::Read);
    int count = it ? it->GetCount() : -1;
    manager->ReleaseEntries(&it);
    return count;
  }
};

Matrix4x4 WorldOf(Node* node) {
  Matrix4x4 m;
  node->GetWorldMatrix(m.m);
  return m;
}

}  // namespace

TEST(Interpolation, MovesLinearlyAndTurnsByQuaternionsUntilTheTimeIsUp) {
  SceneCore core;
  // Declared outside the block, so that Delta is read after the stage has been destroyed.
  LiveElements live;
  {
    Stage stage(core.get());
    Node* mover = stage.Add(0, 0, 0);
    Node* target = stage.Add(100, -40, 8, kPi / 2);
    mover->Match(target, 1000);
    EXPECT_TRUE(InterfaceOf<Animatable>(mover)->GetFrameOverride());
    ASSERT_EQ(stage.Records(), 1);
    for (int step = 1; step <= 3; ++step) stage.manager->Update(250);
    // Three steps of 250 out of 1000 make 0.75 of the way: 75 of 100, -30 of -40, 6 of 8, and 67.5
    // of 90 degrees.
    EXPECT_NEAR(mover->GetWorldPositionX(), 75, 1e-3);
    EXPECT_NEAR(mover->GetWorldPositionY(), -30, 1e-3);
    EXPECT_NEAR(mover->GetWorldPositionZ(), 6, 1e-3);
    EXPECT_NEAR(mover->GetWorldRotationZ(), 67.5f, 1e-2);
    EXPECT_EQ(stage.Records(), 1);
    stage.manager->Update(250);
    EXPECT_TRUE(NearlyEqual(WorldOf(mover).m, WorldOf(target).m, 1e-4f));
    EXPECT_EQ(stage.Records(), 0);
    EXPECT_TRUE(InterfaceOf<Animatable>(mover)->GetFrameOverride()) << "the override stays on";
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(Interpolation, FollowsAMovingTargetAndDropsScale) {
  SceneCore core;
  Stage stage(core.get());
  Node* mover = stage.Add(0, 0, 0);
  mover->SetLocalScale(-1, 2, 2, 2);
  stage.root->UpdateWorldMatrix();
  Node* target = stage.Add(100, 0, 0);
  target->SetLocalScale(-1, 3, 3, 3);
  stage.root->UpdateWorldMatrix();
  mover->Match(target, 1000);
  stage.manager->Update(250);
  stage.manager->Update(250);
  target->SetLocalPositionX(-1, 200);
  stage.root->UpdateWorldMatrix();
  stage.manager->Update(250);
  // At 750 of 1000, 0.75 of the way from the start at 0 to the target's new place at 200 is 150.
  // Aiming at the old place would give 75.
  EXPECT_NEAR(mover->GetWorldPositionX(), 150, 1e-3) << "aims at where the target is now";
  stage.manager->Update(250);
  EXPECT_NEAR(mover->GetWorldPositionX(), 200, 1e-3);
  Vector3 scale;
  mover->GetWorldScale(&scale);
  // The mover began at scale 2 and the target has 3; the result takes neither.
  EXPECT_NEAR(scale.x, 1, 1e-5);
  EXPECT_NEAR(scale.z, 1, 1e-5);
}

TEST(Interpolation, KeysOfOppositeSignInterpolateAsSlerpSays) {
  SceneCore core;
  Stage stage(core.get());
  // Half angles of 5 and 100 degrees lie 95 degrees apart, which gives a dot product of about
  // -0.087 with the signs asserted below.
  const float from = 10 * kPi / 180, to = 200 * kPi / 180;
  Node* mover = stage.Add(0, 0, 0, from);
  Node* target = stage.Add(0, 0, 0, to);
  Quat q0, q1;
  MatrixToQuaternion(q0, WorldOf(mover));
  MatrixToQuaternion(q1, WorldOf(target));
  ASSERT_LT(q0.x * q1.x + q0.y * q1.y + q0.z * q1.z + q0.w * q1.w, 0) << "the keys have opposite signs";
  mover->Match(target, 1000);
  for (float t : {0.25f, 0.5f, 0.75f}) {
    stage.manager->Update(250);
    Quat q;
    QuaternionSlerp(q, q0, q1, t);
    Matrix4x4 expected;
    QuaternionToMatrix(expected, q);
    Matrix4x4 world = WorldOf(mover);
    // These nine elements are the rotation part of the 4x4 matrix.
    for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10}) EXPECT_NEAR(world.m[i], expected.m[i], 1e-4) << "t " << t << " element " << i;
  }
  stage.manager->Update(250);
  EXPECT_TRUE(NearlyEqual(WorldOf(mover).m, WorldOf(target).m, 1e-4f));
}

TEST(Interpolation, RecordsAreIndependentReusedAndBounded) {
  SceneCore core;
  RegisterFakeSceneElements(core.Creators());
  LiveElements live;
  {
    Stage stage(core.get());
    Node* fast = stage.Add(0, 0, 0);
    Node* slow = stage.Add(0, 0, 0);
    Node* target = stage.Add(10, 0, 0);
    auto camera = Make<Camera>(core.get());
    camera->SetNode(slow);
    fast->Match(target, 500);
    slow->Match(target, 1000);
    EXPECT_EQ(camera->GetCameraMovableValue(), 1) << "a new record makes the node's cameras navigable";
    stage.manager->Update(500);
    EXPECT_EQ(stage.Records(), 1);
    EXPECT_NEAR(fast->GetWorldPositionX(), 10, 1e-4);
    // Half of its 1000 has passed, so it stands at 5 of 10, while the other node's 500 is used up
    // and its record gone.
    EXPECT_NEAR(slow->GetWorldPositionX(), 5, 1e-4);

    // Matching again restarts the node's one record from where it is.
    camera->SetCameraMovableValue(0);
    slow->Match(target, 1000);
    EXPECT_EQ(stage.Records(), 1);
    EXPECT_EQ(camera->GetCameraMovableValue(), 0) << "a reused record leaves the cameras alone";
    stage.manager->Update(500);
    // The restart begins at 5 with a full 1000 ahead, so 500 covers half of the remaining 5. Had
    // the old start and elapsed time been kept, the node would already be at 10.
    EXPECT_NEAR(slow->GetWorldPositionX(), 7.5f, 1e-4);

    // Duration 0 ends at the first update.
    fast->SetLocalPositionX(-1, -3);
    stage.root->UpdateWorldMatrix();
    fast->Match(target, 0);
    stage.manager->Update(0);
    EXPECT_NEAR(fast->GetWorldPositionX(), 10, 1e-4);
    // The one left is the slow node's, restarted with 1000 and only 500 into it.
    EXPECT_EQ(stage.Records(), 1);
    camera->SetNode(nullptr);
  }
  EXPECT_EQ(live.Delta(), 0) << "finished, restarted and pending records give their references back";
}

TEST(Interpolation, ANodeWithoutParentIsNeverMoved) {
  SceneCore core;
  Stage stage(core.get());
  Node* target = stage.Add(10, 0, 0);
  stage.root->Match(target, 100);
  for (int i = 0; i < 5; ++i) stage.manager->Update(100);
  EXPECT_EQ(stage.root->GetWorldPositionX(), 0);
  // Five updates add up to 500, well past the duration of 100, yet the record is still pending.
  EXPECT_EQ(stage.Records(), 1);
}

TEST(Interpolation, RemovingAMatchedNodeDropsItsRecord) {
  SceneCore core;
  LiveElements live;
  {
    auto manager = Ref<InterpolationManager>::Adopt(AcquireInstanceAs<InterpolationManager>(core.get()));
    auto scene = Make<SceneGraph>(core.get());
    auto* root = static_cast<Node*>(scene->CreateElement(Kind::Node, "root"));
    scene->SetSceneRoot(root);
    auto* mover = static_cast<Node*>(scene->CreateElement(Kind::Node, "mover"));
    auto* target = static_cast<Node*>(scene->CreateElement(Kind::Node, "target"));
    auto* other = static_cast<Node*>(scene->CreateElement(Kind::Node, "other"));
    mover->Match(target, 1000);
    // The removed node is the mover of one record and the target of the other, so both roles are
    // covered.
    other->Match(mover, 1000);
    // Starts counting after the nodes exist, so freeing one makes the delta negative.
    LiveElements nodes;
    scene->RemoveNodeTree(mover);
    Iterator* it = manager->GetEntries(IteratorType::Read);
    EXPECT_EQ(it->GetCount(), 0) << "both records named the removed node";
    manager->ReleaseEntries(&it);
    EXPECT_LT(nodes.Delta(), 0) << "the removed node is gone";
  }
  EXPECT_EQ(live.Delta(), 0);
}

// Every node of a large scene matched to one target, then each cancelled as
// its removal does: the manager finds a node's record without walking its
// list, and cancelled records leave the list in one pass, so neither costs
// time growing with the records already there.
TEST(Interpolation, ManyMatchedNodesAreFoundAndDroppedWithoutWalkingTheRecords) {
  SceneCore core;
  // Set before the stage acquires its manager, so that containers created from here on count their
  // walks.
  core.Creators().Set(Kind::ElementContainer, &MakeElement<CountingContainer>);
  LiveElements live;
  {
    Stage stage(core.get());
    Node* target = stage.Add(10, 0, 0);
    constexpr int kNodes = 1000;
    std::vector<Node*> movers;
    for (int i = 0; i < kNodes; ++i) movers.push_back(stage.Add(0, 0, 0));
    CountingContainer::sReadWalks = CountingContainer::sEditWalks = 0;
    for (Node* mover : movers) mover->Match(target, 1000);
    for (Node* mover : movers) mover->Match(target, 500);  // each node keeps its one record
    EXPECT_EQ(CountingContainer::sReadWalks, 0);
    EXPECT_EQ(stage.Records(), kNodes);

    auto* manager = InterpolationManagerImpOf(stage.manager.get());
    ASSERT_NE(manager, nullptr);
    CountingContainer::sReadWalks = CountingContainer::sEditWalks = 0;
    // Cancelling walks nothing by itself; the records leave the list later.
    for (Node* mover : movers) manager->CancelNode(mover);
    EXPECT_EQ(CountingContainer::sReadWalks + CountingContainer::sEditWalks, 0);
    // Asking for the entries is what triggers the dropping pass, hence the single edit walk
    // counted next.
    EXPECT_EQ(stage.Records(), 0);
    EXPECT_EQ(CountingContainer::sEditWalks, 1) << "one pass drops them all";

    // A cancelled target drops the records aiming at it, also for the next
    // frame's update.
    for (int i = 0; i < 200; ++i) movers[i]->Match(target, 1000);
    manager->CancelNode(target);
    // Only 10 of 1000 passes, so the records can't have gone by running out of time.
    stage.manager->Update(10);
    EXPECT_EQ(stage.Records(), 0);
  }
  EXPECT_EQ(live.Delta(), 0);
}
