/*
 * Checks how a scene node stores one matrix per frame, derives its world matrix through its
 * parents, and carries its state through cloning, binary records and a save. The tests build nodes
 * on a SceneCore, change them through Node or Animatable, and read them back with getters or with
 * the helpers that list frames, children and record bytes. Local setters write the frames or the
 * override matrix, while world getters answer from a cache that UpdateWorldMatrix or a world
 * setter fills, so a local change needs an update before its world value is read. Tests that
 * install a scene or a module container in the core take it out again before they end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/Crunch.h"
#include "core/IO.h"
#include "core/MemoryStream.h"
#include "core/Name.h"
#include "core/Stream.h"
#include "core/String.h"
#include "scene/Animatable.h"
#include "scene/Animation.h"
#include "scene/Matrix.h"
#include "scene/Mesh.h"
#include "scene/Node.h"
#include "scene/RefreshCache.h"
#include "scene/SceneGraphImp.h"
#include "tests/scene/SceneFakes.h"
#include "tests/scene/SceneTestSupport.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

// Rotation setters take radians while rotation getters answer in degrees, so the tests need this
// to state one in terms of the other.
constexpr float kPi = 3.1415927f;

// Frames, the current frame, visibility and locking are reached through this interface rather than
// through Node itself. Callers here use the pointer without releasing it.
Animatable* Anim(Element* e) { return InterfaceOf<Animatable>(e); }

/// A node with frames holding the translations (i, 0, 0) for i = 0..count-1.
Ref<Node> NodeWithFrames(Core* core, int count) {
  auto node = Make<Node>(core);
  // An iterator obtained in Edit mode accepts new frames through Append. It has to go back through
  // ReleaseFrames on the same node, which takes the address of the pointer.
  Iterator* it = Anim(node.get())->GetFrames(IteratorType::Edit);
  for (int i = 0; i < count; ++i) {
    Ref<Matrix> m(static_cast<Matrix*>(core->Create(Kind::Matrix, 0)));
    // Elements 12, 13 and 14 of a matrix hold the x, y and z translation. With x equal to the
    // frame's number, a value read later tells which frame it came from.
    m->GetData()[12] = static_cast<float>(i);
    it->Append(static_cast<Element*>(m.get()));
  }
  Anim(node.get())->ReleaseFrames(&it);
  return node;
}

/// The x translation of every frame of a node.
std::vector<float> FrameXs(Node* node) {
  // Reads the stored frames directly, so neither the current frame nor a frame override affects
  // the result. That lets a test tell a write to the frames from a write to the override matrix.
  std::vector<float> out;
  Iterator* it = Anim(node)->GetFrames(IteratorType::Read);
  for (Element* e : Elements(it)) out.push_back(static_cast<Matrix*>(e)->GetData()[12]);
  Anim(node)->ReleaseFrames(&it);
  return out;
}

// Returns the children in list order, which the reparenting tests rely on. The pointers are
// collected before the iterator is released and hold no references of their own.
std::vector<Element*> Children(Node* node) {
  Iterator* it = node->GetChildNodes(IteratorType::Read);
  std::vector<Element*> out = Elements(it);
  node->ReleaseChildNodes(&it);
  return out;
}

// Serializes the element into a memory stream and returns exactly the bytes written, so a test can
// compare whole records.
std::vector<unsigned char> WriteRecord(Core* core, Element* element) {
  auto m = Make<MemoryStream>(core);
  Stream* s = InterfaceOf<Stream>(m.get());
  InterfaceOf<IO>(element)->Write(s, nullptr);
  int size = 0;
  s->GetSize(&size);
  std::vector<unsigned char> out(static_cast<size_t>(size));
  // Writing leaves the position at the end of the data, so it must go back to the start before the
  // bytes can be read.
  s->Seek(0);
  if (size) s->Read(out.data(), size);
  return out;
}

// Passes on the result of Read: 0 when the record was accepted, 1 when it was refused. SetData is
// skipped for an empty vector, whose data pointer may be null.
int ReadRecord(Core* core, Element* element, const std::vector<unsigned char>& bytes) {
  auto m = Make<MemoryStream>(core);
  if (!bytes.empty()) m->SetData(bytes.data(), static_cast<int>(bytes.size()));
  return InterfaceOf<IO>(element)->Read(InterfaceOf<Stream>(m.get()), nullptr);
}

// Lays out each word with its lowest byte first: 2 becomes 02 00 00 00 and -1 becomes four FF
// bytes. The cast to unsigned comes before the shift so that negative words are cut into plain bit
// groups.
std::vector<unsigned char> Le(std::initializer_list<int32_t> words) {
  std::vector<unsigned char> out;
  for (int32_t w : words)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(static_cast<uint32_t>(w) >> (8 * i)));
  return out;
}

// Adds raw bytes for the 16-bit parts of a record, which are also stored low byte first. The pair
// 0xFF, 0x7F is thus the value 0x7FFF, which closes a group of tagged values.
void Append(std::vector<unsigned char>& out, std::initializer_list<int> bytes) {
  for (int b : bytes) out.push_back(static_cast<unsigned char>(b));
}

}  // namespace

TEST(Node, LocalMatrixOfFramesWrapsEveryFrameNumber) {
  SceneCore core;
  auto empty = Make<Node>(core.get());
  float m[16];
  // Without frames there is nothing to take a remainder by, so any frame number has to give the
  // identity, and reading must not create a frame.
  empty->GetLocalMatrix(m, 3);
  EXPECT_TRUE(NearlyEqual(m, Identity().data(), 0));
  EXPECT_TRUE(FrameXs(empty.get()).empty());
  // Writing to a node without frames creates its first one. Number 7 does not lead to eight
  // frames; the result is a single frame with x = 4.
  empty->SetLocalMatrix(7, Translate(4, 5, 6).data());
  EXPECT_EQ(FrameXs(empty.get()), std::vector<float>({4}));

  auto node = NodeWithFrames(core.get(), 3);
  // Frame numbers wrap with a remainder that is never negative: with 3 frames, -2 gives 1, -4
  // gives 2 and -3 gives 0. The two extreme int values guard against overflow while wrapping. -1
  // is absent because it has a meaning of its own.
  struct {
    int frame;
    float x;
  } reads[] = {{0, 0}, {2, 2}, {4, 1}, {-2, 1}, {-4, 2}, {-5, 1}, {-3, 0}, {0x7FFFFFFF, 1}, {-0x7FFFFFFF - 1, 1}};
  for (auto r : reads) {
    node->GetLocalMatrix(m, r.frame);
    EXPECT_EQ(m[12], r.x) << "frame " << r.frame;
  }
  // -1 reads the current frame (itself taken modulo the count) ...
  for (auto [current, x] : std::vector<std::pair<int, float>>{{1, 1}, {5, 2}, {-2, 1}}) {
    // The current frame may lie outside the range and is wrapped when it is used: 5 leaves
    // remainder 2, and -2 wraps to 1.
    Anim(node.get())->SetCurrentFrame(current);
    EXPECT_EQ(node->GetLocalPositionX(-1), x) << "current frame " << current;
  }
  // ... and writes every frame; other numbers write one.
  node->SetLocalPositionX(4, 10);
  // Frame 4 wraps to 1, so the middle value alone has changed.
  EXPECT_EQ(FrameXs(node.get()), std::vector<float>({0, 10, 2}));
  // -4 wraps to 2. Among the negative numbers, -1 is the one that does not wrap.
  node->SetLocalPositionX(-4, 20);
  EXPECT_EQ(FrameXs(node.get()), std::vector<float>({0, 10, 20}));
  node->SetLocalPositionX(-1, 7);
  EXPECT_EQ(FrameXs(node.get()), std::vector<float>({7, 7, 7}));
}

TEST(Node, FrameOverrideKeepsAPrivateTransform) {
  SceneCore core;
  auto node = NodeWithFrames(core.get(), 2);
  Anim(node.get())->SetCurrentFrame(1);
  // Switching the override on copies the current frame, here frame 1 with x = 1, into a matrix of
  // the node's own. From then on local reads and writes use that matrix, whatever frame number
  // they name.
  Anim(node.get())->SetFrameOverride(1);
  EXPECT_TRUE(Anim(node.get())->GetFrameOverride());
  EXPECT_EQ(node->GetLocalPositionX(0), 1.0f) << "the copy of the current frame is used for every frame";
  node->SetLocalPosition(-1, 9, 8, 7);
  // Without the override, writing with -1 would have changed both frames. They still hold 0 and 1,
  // so the write went to the private matrix.
  EXPECT_EQ(FrameXs(node.get()), std::vector<float>({0, 1}));
  EXPECT_EQ(node->GetLocalPositionY(0), 8.0f);
  // Switching it off brings the frames back into use. The current frame is still 1, so x reads 1
  // again and not 9.
  Anim(node.get())->SetFrameOverride(0);
  EXPECT_EQ(node->GetLocalPositionX(-1), 1.0f);

  // A node whose override flag came from a record without a transform
  // ignores local writes and keeps reading its frames.
  auto loaded = Make<Node>(core.get());
  // Five fixed 32-bit words come first, then three groups of tagged values. The first group sets
  // tag 4, the override flag, to 1; the other two are empty, so no matrix comes with the flag.
  std::vector<unsigned char> record = Le({-1, 0, -1, 0, -1});
  Append(record, {4, 0, 1, 0, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F});
  ASSERT_EQ(ReadRecord(core.get(), loaded.get(), record), 0);
  ASSERT_TRUE(Anim(loaded.get())->GetFrameOverride());
  // On a node without frames and without the flag, this write would create a frame. Here there
  // must be neither a new frame nor a failure.
  loaded->SetLocalMatrix(-1, Translate(1, 2, 3).data());
  EXPECT_TRUE(FrameXs(loaded.get()).empty());
}

TEST(Node, RotationAndScaleSetters) {
  SceneCore core;
  auto node = NodeWithFrames(core.get(), 1);
  node->SetLocalPosition(-1, 1, 2, 3);
  // The scale has to be set before the rotation below, so that the test can show the rotation
  // setter resetting it to 1.
  node->SetLocalScale(-1, 2, 3, 4);
  Vector3 s;
  node->GetLocalScale(&s, -1);
  EXPECT_NEAR(s.x, 2, 1e-5);
  EXPECT_NEAR(s.z, 4, 1e-5);
  // A single-axis setter replaces one factor and keeps the others, so x must still be 2
  // afterwards.
  node->SetLocalScaleY(-1, 5);
  EXPECT_NEAR(node->GetLocalScaleY(-1), 5, 1e-5);
  EXPECT_NEAR(node->GetLocalScaleX(-1), 2, 1e-5);

  // Rotation setters keep the position and drop the scale.
  node->SetLocalRotation(-1, 0, 0, -kPi / 2);
  EXPECT_NEAR(node->GetLocalScaleX(-1), 1, 1e-5);
  EXPECT_NEAR(node->GetLocalScaleZ(-1), 1, 1e-5);
  Vector3 p;
  node->GetLocalPosition(&p, -1);
  EXPECT_EQ(p.x, 1);
  EXPECT_EQ(p.y, 2);
  EXPECT_EQ(p.z, 3);
  // -kPi / 2 is -90 degrees, which the getter lifts by a full turn to 270.
  EXPECT_NEAR(node->GetLocalRotationZ(-1), 270, 1e-3) << "degrees in [0, 360)";
  EXPECT_NEAR(node->GetLocalRotationX(-1), 0, 1e-3);
  // The one-axis rotation setter has to keep the other angles: x becomes 45 while z stays at 270.
  node->SetLocalRotationX(-1, kPi / 4);
  EXPECT_NEAR(node->GetLocalRotationX(-1), 45, 1e-3);
  EXPECT_NEAR(node->GetLocalRotationZ(-1), 270, 1e-3);
  Vector3 degrees;
  node->GetLocalRotation(&degrees, -1);
  // The range is half open. An angle that rounding leaves slightly below 0 must not come back as
  // negative, nor as 360.
  for (float d : {degrees.x, degrees.y, degrees.z}) {
    EXPECT_GE(d, 0);
    EXPECT_LT(d, 360);
  }
}

TEST(Node, WorldSettersWorkThroughTheParent) {
  SceneCore core;
  auto parent = NodeWithFrames(core.get(), 1);
  auto child = NodeWithFrames(core.get(), 2);
  ASSERT_EQ(child->SetParent(parent.get()), 0);
  parent->SetLocalRotation(-1, 0, 0, kPi / 2);
  parent->SetLocalPosition(-1, 10, 0, 0);
  // The world setters on the child convert through the parent's cached world matrix. Without this
  // update they would work with a parent that has not yet turned or moved.
  parent->UpdateWorldMatrix();

  child->SetWorldPosition(3, 4, 5);
  EXPECT_NEAR(child->GetWorldPositionX(), 3, 1e-4);
  EXPECT_NEAR(child->GetWorldPositionY(), 4, 1e-4);
  EXPECT_NEAR(child->GetWorldPositionZ(), 5, 1e-4);
  // Every frame was rewritten: local = world x inverse(parent world).
  EXPECT_NEAR(child->GetLocalPositionX(0), 4, 1e-4);
  // Worked through: (3, 4, 5) less the parent's (10, 0, 0) is (-7, 4, 5), and undoing the quarter
  // turn about z gives (4, 7, 5). It is read from frame 1 here and from frame 0 above to show that
  // both were written.
  EXPECT_NEAR(child->GetLocalPositionY(1), 7, 1e-4);

  child->SetWorldRotation(0.1f, 0.2f, 0.3f);
  Vector3 before;
  child->GetWorldRotation(&before);
  // Changing one world angle must leave the other two as they were, within a hundredth of a
  // degree. The setter takes 0.5 radians and the getter answers in degrees.
  child->SetWorldRotationY(0.5f);
  Vector3 after;
  child->GetWorldRotation(&after);
  EXPECT_NEAR(after.x, before.x, 1e-2);
  EXPECT_NEAR(after.y, 0.5f * 180 / kPi, 1e-2);
  EXPECT_NEAR(after.z, before.z, 1e-2);
  child->SetWorldRotationZ(1.0f);
  // The variable before now receives the newest angles, so the values in after serve as the
  // reference for the checks that follow.
  child->GetWorldRotation(&before);
  EXPECT_NEAR(before.x, after.x, 1e-2);
  EXPECT_NEAR(before.y, after.y, 1e-2);
  EXPECT_NEAR(before.z, 1.0f * 180 / kPi, 1e-2);
  EXPECT_NEAR(child->GetWorldPositionX(), 3, 1e-4) << "rotation keeps the position";

  child->SetWorldScale(2, 2, 2);
  EXPECT_NEAR(child->GetWorldScaleX(), 2, 1e-4);
  child->SetWorldScaleZ(3);
  EXPECT_NEAR(child->GetWorldScaleZ(), 3, 1e-4);
  EXPECT_NEAR(child->GetWorldScaleY(), 2, 1e-4);

  // toLocal 0 only overwrites the cache until the next update.
  child->SetWorldMatrix(-1, Translate(100, 0, 0).data(), 0);
  EXPECT_EQ(child->GetWorldPositionX(), 100);
  // The update rebuilds the child's world matrix from its local frames. Those were not touched by
  // the call with toLocal 0, so x returns from 100 to 3.
  parent->UpdateWorldMatrix();
  EXPECT_NEAR(child->GetWorldPositionX(), 3, 1e-4);
  child->SetParent(nullptr);
}

TEST(Node, WorldMatrixFollowsTheParentChain) {
  SceneCore core;
  auto a = NodeWithFrames(core.get(), 1);
  auto b = NodeWithFrames(core.get(), 1);
  auto c = NodeWithFrames(core.get(), 1);
  b->SetParent(a.get());
  c->SetParent(b.get());
  a->SetLocalPosition(-1, 1, 0, 0);
  b->SetLocalPosition(-1, 0, 2, 0);
  c->SetLocalPosition(-1, 0, 0, 3);
  // A scale on the top node stretches the offsets of the nodes below it but not its own position,
  // which is why a stays at x = 1.
  a->SetLocalScale(-1, 2, 2, 2);
  // One call on the top node is enough to bring b and c up to date as well.
  a->UpdateWorldMatrix();
  float world[16];
  c->GetWorldMatrix(world);
  // The expected position adds up as x = 1 from a, y = 2 * 2 from b and z = 2 * 3 from c, each
  // offset doubled by the scale of a.
  EXPECT_FLOAT_EQ(world[12], 1);
  EXPECT_FLOAT_EQ(world[13], 4);
  EXPECT_FLOAT_EQ(world[14], 6);
  // The copying getter and the pointer getter must deliver the same matrix bit for bit, hence no
  // tolerance.
  EXPECT_EQ(std::memcmp(world, c->GetWorldMatrixData(), sizeof(world)), 0);
  c->SetParent(nullptr);
  b->SetParent(nullptr);
}

TEST(Node, MaxWorldScaleIsCachedUntilTheLocalTransformChanges) {
  SceneCore core;
  auto parent = NodeWithFrames(core.get(), 1);
  auto child = NodeWithFrames(core.get(), 1);
  child->SetParent(parent.get());
  // Before the first update no scale has been computed, and the node answers with its starting
  // value of 2.
  EXPECT_EQ(child->GetMaxWorldScale(), 2.0f);
  parent->UpdateWorldMatrix();
  EXPECT_FLOAT_EQ(child->GetMaxWorldScale(), 1.0f);
  parent->SetLocalScale(-1, 3, 1, 1);
  parent->UpdateWorldMatrix();
  EXPECT_FLOAT_EQ(parent->GetMaxWorldScale(), 3.0f);
  EXPECT_FLOAT_EQ(child->GetMaxWorldScale(), 1.0f) << "a parent's change does not refresh the child";
  // The child's own change makes the next update compute the value anew. Under the parent's (3, 1,
  // 1) its axes measure 3, 0.5 and 1, so the largest is 3.
  child->SetLocalScale(-1, 1, 0.5f, 1);
  parent->UpdateWorldMatrix();
  EXPECT_FLOAT_EQ(child->GetMaxWorldScale(), 3.0f);
  InterfaceOf<RefreshCache>(child.get())->Refresh(0);
  EXPECT_FLOAT_EQ(child->GetMaxWorldScale(), 3.0f);
  child->SetParent(nullptr);
}

TEST(Node, MovesWakeAnIdleSceneOnly) {
  SceneCore core;
  auto scene = Make<SceneGraph>(core.get());
  // The node is never handed the scene; it finds it as the core's SceneGraph instance when it has
  // a move to report.
  core->SetInstance(Kind::SceneGraph, scene.get());
  auto node = NodeWithFrames(core.get(), 1);
  node->UpdateWorldMatrix();
  ASSERT_EQ(scene->GetRedrawCount(), 2);

  // While the scene still draws, a move requests nothing but is remembered.
  node->SetLocalPosition(-1, 5, 0, 0);
  node->UpdateWorldMatrix();
  EXPECT_EQ(scene->GetRedrawCount(), 2);
  // Each Update lowers the count by one, so two calls bring it from 2 to 0 and leave the scene
  // idle.
  scene->Update();
  scene->Update();
  ASSERT_EQ(scene->GetRedrawCount(), 0);
  // The move to x = 5 was taken over by the earlier update, so this one finds no difference and
  // must not wake the scene.
  node->UpdateWorldMatrix();
  EXPECT_EQ(scene->GetRedrawCount(), 0);

  // The first step is too small to count as a move, and the second is large enough to request one
  // redraw.
  struct {
    float dx;
    int count;
  } moves[] = {{0.00005f, 0}, {0.01f, 1}};
  for (auto move : moves) {
    scene->RequestRedraw(0, 1);
    // Near 5 a float still resolves steps of about 0.0000005. The small step therefore does change
    // the stored position, and it is the comparison in the update that disregards it.
    node->SetLocalPositionX(-1, node->GetLocalPositionX(-1) + move.dx);
    node->UpdateWorldMatrix();
    EXPECT_EQ(scene->GetRedrawCount(), move.count) << move.dx;
  }
  // The core must not go on naming this scene as its instance once the test's Ref to it ends.
  core->SetInstance(Kind::SceneGraph, nullptr);
}

TEST(Node, SetParentRefusesCyclesAndMovesToTheEnd) {
  SceneCore core;
  LiveElements live;
  {
    auto root = Make<Node>(core.get());
    auto a = Make<Node>(core.get());
    auto b = Make<Node>(core.get());
    auto a1 = Make<Node>(core.get());
    a->SetParent(root.get());
    b->SetParent(root.get());
    a1->SetParent(a.get());
    // Covers the node itself, its child and its grandchild. Each would close a loop in the chain
    // that world updates walk down.
    for (Node* newParent : {root.get(), a.get(), a1.get()}) {
      EXPECT_EQ(root->SetParent(newParent), 1);
      EXPECT_EQ(root->GetParent(), nullptr);
    }
    // A refused call has to leave both sides alone: a keeps its parent, and its child list still
    // holds a1.
    EXPECT_EQ(a->SetParent(a1.get()), 1);
    EXPECT_EQ(a->GetParent(), root.get());
    EXPECT_EQ(Children(a.get()), std::vector<Element*>({a1.get()}));

    // Setting the parent a node already has is accepted and moves the node behind its siblings, so
    // the order a, b becomes b, a.
    EXPECT_EQ(a->SetParent(root.get()), 0);
    EXPECT_EQ(Children(root.get()), std::vector<Element*>({b.get(), a.get()}));

    // A child held only by its parent's list survives being parented there
    // again: the new reference is taken before the old one is given up.
    Node* held = static_cast<Node*>(core->Create(Kind::Node, 0));
    held->SetParent(b.get());
    EXPECT_EQ(held->GetRefCount(), 1);
    held->SetParent(b.get());
    EXPECT_EQ(Children(b.get()), std::vector<Element*>({held}));
    EXPECT_EQ(held->GetParent(), b.get());
    // Emptying the list of b gives up the last reference to held. The links between the nodes must
    // be gone before their Refs end, or the count of live elements below would not return to zero.
    for (Node* n : {a1.get(), a.get(), b.get()}) n->GetChildNodes(IteratorType::Empty);
    for (Node* n : {a1.get(), a.get(), b.get()}) n->SetParent(nullptr);
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(Node, CloneSharesFramesBelowAParentAndCopiesThemAtTheTop) {
  SceneCore core;
  LiveElements live;
  {
    auto source = NodeWithFrames(core.get(), 2);
    InterfaceOf<Name>(source.get())->SetName("Door");
    Anim(source.get())->SetCurrentFrame(1);
    Anim(source.get())->SetVisible(0);
    auto parent = Make<Node>(core.get());

    // A clone without a parent gets frames of its own, while one made below a parent uses the
    // source's frames. Name, visibility and current frame go along with the clone.
    Ref<Node> top(source->Clone(nullptr));
    Ref<Node> below(source->Clone(parent.get()));
    ASSERT_TRUE(top && below);
    EXPECT_STREQ(InterfaceOf<Name>(top.get())->GetName(), "Door");
    EXPECT_FALSE(Anim(below.get())->GetVisible());
    EXPECT_TRUE(Anim(below.get())->GetEnabled());
    EXPECT_EQ(Anim(top.get())->GetCurrentFrame(), 1);
    EXPECT_EQ(top->GetParent(), nullptr);
    EXPECT_EQ(below->GetParent(), parent.get());
    Element* linked = nullptr;
    below->GetLinkedElement(&linked);
    // The link runs both ways: a clone points to its source, and the source points to the clone
    // made last, replacing its link to top.
    EXPECT_EQ(linked, source.get());
    source->GetLinkedElement(&linked);
    EXPECT_EQ(linked, below.get()) << "the source links to its latest clone";
    EXPECT_EQ(top->GetAnimation(), nullptr);

    // One write to the source tells the two kinds apart: the shared frame shows 42, the copied one
    // still 0.
    source->SetLocalPositionX(0, 42);
    EXPECT_EQ(FrameXs(below.get()), std::vector<float>({42, 1})) << "shared frames";
    EXPECT_EQ(FrameXs(top.get()), std::vector<float>({0, 1})) << "copied frames";
    below->SetParent(nullptr);
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(Node, KeyedElements) {
  SceneCore core;
  LiveElements live;
  {
    auto node = Make<Node>(core.get());
    // An address that is never dereferenced. It stays in out when a lookup finds nothing, which is
    // the sole sign of a miss, since the call returns 0 in either case.
    Element* marker = reinterpret_cast<Element*>(0x1);
    Element* out = marker;
    EXPECT_EQ(node->GetKeyedElement(0, &out), 0);
    EXPECT_EQ(out, marker);
    auto first = Make<String>(core.get());
    auto second = Make<String>(core.get());
    auto third = Make<String>(core.get());
    EXPECT_EQ(node->SetKeyedElement(1, first.get()), 0);
    // Keys are plain numbers and not positions in a list, so negative ones work and gaps need no
    // filling.
    EXPECT_EQ(node->SetKeyedElement(-7, second.get()), 0);
    EXPECT_EQ(node->SetKeyedElement(1, third.get()), 0);
    EXPECT_EQ(first->GetRefCount(), 1) << "the replaced value was let go";
    node->GetKeyedElement(1, &out);
    EXPECT_EQ(out, third.get());
    node->GetKeyedElement(-7, &out);
    EXPECT_EQ(out, second.get());
    out = marker;
    node->GetKeyedElement(2, &out);
    EXPECT_EQ(out, marker);
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(Node, AnimationDrivesTheCurrentFrameUnlessLocked) {
  SceneCore core;
  auto node = NodeWithFrames(core.get(), 3);
  auto animation = Make<Animation>(core.get());
  node->SetAnimation(animation.get());
  // One reference belongs to the test's Ref and the other to the node, which must return it when
  // the animation is taken away.
  EXPECT_EQ(animation->GetRefCount(), 2);
  // The animation passes its frame to the node. The opposite direction works too, as the next
  // SetCurrentFrame shows, so a change made on either side must not bounce back and forth.
  animation->SetFrame(2);
  EXPECT_EQ(Anim(node.get())->GetCurrentFrame(), 2);
  EXPECT_EQ(node->GetLocalPositionX(-1), 2.0f);
  Anim(node.get())->SetCurrentFrame(1);
  EXPECT_EQ(animation->GetFrame(), 1) << "the node passes its frame on";
  // A locked node keeps its frame against the animation as well as against a direct call.
  Anim(node.get())->SetLocked(1);
  animation->SetFrame(0);
  EXPECT_EQ(Anim(node.get())->GetCurrentFrame(), 1);
  Anim(node.get())->SetCurrentFrame(2);
  EXPECT_EQ(Anim(node.get())->GetCurrentFrame(), 1) << "locked";
  node->SetAnimation(nullptr);
  EXPECT_EQ(animation->GetRefCount(), 1);
}

TEST(Node, FlagsAnswerAsTheirRulesSay) {
  SceneCore core;
  auto node = Make<Node>(core.get());
  Animatable* a = Anim(node.get());
  EXPECT_TRUE(a->GetVisible());
  EXPECT_TRUE(a->GetEnabled());
  EXPECT_FALSE(a->GetLocked());
  EXPECT_FALSE(a->GetFrameOverride());
  // Values from a record: visible -1 counts as off ("> 0"), locked -1 as on
  // ("!= 0").
  std::vector<unsigned char> record = Le({-1, 0, -1, 0, -1});
  // Tag 0 carries the visible value and tag 3 the locked value, both stored here as -1. The same
  // sign gives opposite answers because the two getters test differently.
  Append(record, {0, 0, 0xFF, 0xFF, 3, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F});
  ASSERT_EQ(ReadRecord(core.get(), node.get(), record), 0);
  EXPECT_FALSE(a->GetVisible());
  EXPECT_TRUE(a->GetLocked());
  EXPECT_EQ(WriteRecord(core.get(), node.get()), record) << "stored values are written back unchanged";
  a->SetVisible(5);
  a->SetLocked(0);
  EXPECT_TRUE(a->GetVisible());
  EXPECT_FALSE(a->GetLocked());
  EXPECT_EQ(node->SetTransformChanged(1), 0);
  EXPECT_EQ(node->GetTransformChanged(), 1);
}

TEST(Node, RecordWritesOnlyWhatDiffersFromTheDefaults) {
  SceneCore core;
  auto node = Make<Node>(core.get());
  // The fixed part takes 5 * 4 bytes and the three empty groups 3 * 2 bytes for their end marks,
  // which makes 26.
  std::vector<unsigned char> defaults = Le({-1, 0, -1, 0, -1});
  Append(defaults, {0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F});
  EXPECT_EQ(WriteRecord(core.get(), node.get()), defaults);
  EXPECT_EQ(defaults.size(), 26u);

  // Tags beyond the known ones are skipped, 4-byte values dropped, and an
  // animation index of 0xFFFF reads back as none (nothing written).
  std::vector<unsigned char> input = Le({3, 2, 7, 1, 9});
  // In the 16-bit group, tag 1 with value 0 switches the node off, tag 5 is the animation index
  // and tag 9 is unknown to the reader.
  Append(input, {1, 0, 0, 0, 5, 0, 0xFF, 0xFF, 9, 0, 0x34, 0x12, 0xFF, 0x7F});
  Append(input, {2, 0, 6, 0, 0, 0, 7, 0, 1, 2, 3, 4, 0xFF, 0x7F});
  Append(input, {0, 0, 0, 0, 0x80, 0x3F, 0xFF, 0x7F});
  auto read = Make<Node>(core.get());
  ASSERT_EQ(ReadRecord(core.get(), read.get(), input), 0);
  EXPECT_FALSE(Anim(read.get())->GetEnabled());
  EXPECT_EQ(read->GetExternalResourceInstanceFlags(), 6);
  std::vector<unsigned char> expected = Le({3, 2, 7, 1, 9});
  // What remains is the enabled flag under tag 1 and the instance flags, 6, under tag 2. The third
  // group comes out empty.
  Append(expected, {1, 0, 0, 0, 0xFF, 0x7F, 2, 0, 6, 0, 0, 0, 0xFF, 0x7F, 0xFF, 0x7F});
  EXPECT_EQ(WriteRecord(core.get(), read.get()), expected);

  auto truncated = Make<Node>(core.get());
  // Four words are 16 bytes, short of the 20 that the fixed part needs.
  EXPECT_EQ(ReadRecord(core.get(), truncated.get(), Le({1, 2, 3, 4})), 1);
  // A record cut inside its groups is refused like one cut in its fixed
  // part: here the u16 group never ends.
  std::vector<unsigned char> cut = Le({-1, 0, -1, 0, -1});
  // After tag 1 and its value a lone byte follows, half of the next tag.
  Append(cut, {1, 0, 0, 0, 4});
  auto partial = Make<Node>(core.get());
  EXPECT_EQ(ReadRecord(core.get(), partial.get(), cut), 1);
}

TEST(Node, UpdateAttachedElementsReachesPhysicsAndCameras) {
  SceneCore core;
  RegisterFakeSceneElements(core.Creators());
  // The log is shared between tests, so entries from an earlier one would spoil the comparison
  // below.
  CallLog().clear();
  auto node = Make<Node>(core.get());
  auto mesh = Make<Mesh>(core.get());
  auto bare = Make<Mesh>(core.get());
  auto camera = Make<Camera>(core.get());
  auto physics = Make<Physics>(core.get());
  // Physics is reached through the mesh that carries it as an attachment. The mesh called bare has
  // none and must be passed over without adding a log entry.
  mesh->SetAttachment(1, physics.get());
  mesh->SetNode(node.get());
  bare->SetNode(node.get());
  camera->SetNode(node.get());
  node->UpdateAttachedElements();
  EXPECT_EQ(CallLog(), std::vector<std::string>({"physics.SyncFromNode", "camera.Navigate 0"}));
  for (Mesh* m : {mesh.get(), bare.get()}) m->SetNode(nullptr);
  camera->SetNode(nullptr);
}

TEST(Node, ExternalResourcePathAsksTheDownloadAndMessageModules) {
  SceneCore core;
  CallLog().clear();
  auto node = Make<Node>(core.get());
  EXPECT_EQ(node->SetExternalResourcePath("rooms/hall.mrv"), 0);
  EXPECT_STREQ(node->GetExternalResourcePath(), "rooms/hall.mrv");
  EXPECT_EQ(node->GetExternalResourceStatus(), 4) << "no module container";

  auto container = Ref<ModuleContainer>(new FakeModuleContainer(core.get()));
  core->SetInstance(Kind::ModuleContainer, container.get());
  node->SetExternalResourcePath("a.mrv");
  EXPECT_EQ(node->GetExternalResourceStatus(), 4) << "no download module";

  // Plain pointers are kept beside the container so that the test can set the answer and read the
  // last message. The modules must therefore stay in the container while these are used.
  auto* downloads = new FakeDownloadModule(core.get());
  auto* messages = new FakeMessageModule(core.get());
  container->AddModule(downloads);
  container->AddModule(messages);
  node->SetExternalResourcePath("b.mrv");
  EXPECT_EQ(node->GetExternalResourceStatus(), 1);
  // With this answer from the download module the status becomes 2; with the fake's initial answer
  // it was 1.
  downloads->answer = 1;
  node->SetExternalResourcePath("c.mrv");
  EXPECT_EQ(node->GetExternalResourceStatus(), 2);
  node->SetExternalResourcePath("");
  EXPECT_EQ(node->GetExternalResourceStatus(), 4);
  // The message identifies the node by its Element address. The cast goes through Element first
  // because a base class can lie at another address than the node itself.
  EXPECT_EQ(messages->lastWParam, reinterpret_cast<uintptr_t>(static_cast<Element*>(node.get())));
  node->SetExternalResourcePath(nullptr);
  EXPECT_EQ(node->GetExternalResourcePath(), nullptr);
  // The request for a.mrv does not appear, as no download module was there to receive it. The two
  // messages come from the last two calls.
  EXPECT_EQ(CallLog(), std::vector<std::string>({"download.RequestContent b.mrv", "download.RequestContent c.mrv",
                                                 "message.Send 32778", "message.Send 32778"}));
  core->SetInstance(Kind::ModuleContainer, nullptr);
}

TEST(Node, CrunchAndDecrunchCarryTheNodeThroughASave) {
  SceneCore core;
  LiveElements live;
  {
    auto scene = Make<SceneGraph>(core.get());
    SceneGraphImp* graph = SceneGraphImpOf(scene.get());
    auto root = static_cast<Node*>(scene->CreateElement(Kind::Node, "root"));
    scene->SetSceneRoot(root);
    auto* node = static_cast<Node*>(scene->CreateElement(Kind::Node, "Lamp"));
    auto* child = static_cast<Node*>(scene->CreateElement(Kind::Node, "Bulb"));
    child->SetParent(node);
    node->SetLocalPosition(-1, 1, 2, 3);
    Anim(node)->SetFrameOverride(1);
    // The override is on by now, so this goes to the private matrix and the frame keeps (1, 2, 3).
    // The save has to carry both.
    node->SetLocalPosition(-1, 4, 5, 6);
    auto* animation = static_cast<Animation*>(scene->CreateElement(Kind::Animation, "Blink"));
    node->SetAnimation(animation);
    node->SetExternalResourcePath("lamp.mrv");
    node->SetExternalResourceInstanceFlags(3);

    // The save registers nodes and animations by their lists; the node's
    // passes register what it references.
    for (Element* e : {static_cast<Element*>(root), static_cast<Element*>(node), static_cast<Element*>(child)})
      InterfaceOf<Crunch>(e)->SetSaveIndex(scene->GetElementIndex(e));
    InterfaceOf<Crunch>(animation)->SetSaveIndex(0);
    Crunch* crunch = InterfaceOf<Crunch>(node);
    // The passes run in rising order and before the record is written, because the record refers
    // to other elements by the save indexes that are given out beforehand.
    EXPECT_EQ(crunch->CrunchPass(scene.get(), 1), 0);
    EXPECT_EQ(crunch->CrunchPass(scene.get(), 2), 0);
    EXPECT_EQ(crunch->CrunchPass(scene.get(), 4), 8);
    std::vector<unsigned char> record = WriteRecord(core.get(), node);

    auto loaded = Make<Node>(core.get());
    ASSERT_EQ(ReadRecord(core.get(), loaded.get(), record), 0);
    // Reading the record yields indexes. Decrunch turns them into the name, path, animation and
    // children by looking them up in the scene, so it must come after Read.
    EXPECT_EQ(InterfaceOf<Crunch>(loaded.get())->Decrunch(scene.get(), 3), 0);
    EXPECT_STREQ(InterfaceOf<Name>(loaded.get())->GetName(), "Lamp");
    EXPECT_STREQ(loaded->GetExternalResourcePath(), "lamp.mrv");
    EXPECT_EQ(loaded->GetExternalResourceInstanceFlags(), 3);
    EXPECT_EQ(loaded->GetAnimation(), animation);
    EXPECT_EQ(Children(loaded.get()), std::vector<Element*>({child}));
    EXPECT_EQ(loaded->GetLocalPositionX(-1), 4.0f) << "the override transform survives";
    // With the override off, x = 1 shows that the frame was saved separately from the override
    // matrix.
    Anim(loaded.get())->SetFrameOverride(0);
    EXPECT_EQ(loaded->GetLocalPositionX(-1), 1.0f);
    EXPECT_EQ(FrameXs(loaded.get()).size(), 1u);
    // Pass 5 drops downloaded content below a node with a path.
    auto* content = static_cast<Node*>(scene->CreateElement(Kind::Node, "Content"));
    content->SetParent(node);
    EXPECT_EQ(crunch->CrunchPass(scene.get(), 5), 0);
    EXPECT_TRUE(Children(node).empty());
    // The content has to leave the scene's own list too, and not just the child list of the node.
    EXPECT_EQ(scene->FindByName(Kind::Node, "Content"), nullptr);
    EXPECT_EQ(node->GetExternalResourceStatus(), 0);
    child->SetParent(nullptr);
    loaded->SetAnimation(nullptr);
    loaded->GetChildNodes(IteratorType::Empty);
    (void)graph;
  }
  EXPECT_EQ(live.Delta(), 0);
}
