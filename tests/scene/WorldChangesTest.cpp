// The world walks visit only what changed since they last ran: nodes whose
// setters ran, nodes that follow an animation and matrices whose values were
// handed out; anything else makes the next walk a whole one. Each case here
// changes two identical trees alike, updates one with the walk that skips and
// the other with the walk that recomputes every node, after the trees stood
// still for a walk, and expects the same world matrices.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "core/Core.h"
#include "core/Iterator.h"
#include "core/IO.h"
#include "core/MemoryStream.h"
#include "core/Stream.h"
#include "scene/Animatable.h"
#include "scene/Animation.h"
#include "scene/Matrix.h"
#include "scene/Node.h"
#include "scene/NodeImp.h"
#include "scene/SceneGraph.h"
#include "scene/WorldChanges.h"
#include "tests/scene/SceneTestSupport.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

// Root - P - L1, L2 (three frames, follows an animation)
//      - Q - Copy (a clone of L1 sharing its frame)
enum : int { kRoot, kP, kL1, kL2, kQ, kCopy, kNodeCount };

Matrix* FirstFrame(Node* node) {
  Iterator* it = InterfaceOf<Animatable>(node)->GetFrames(IteratorType::Read);
  it->First();
  auto* frame = static_cast<Matrix*>(static_cast<Element*>(it->GetCurrent()));
  InterfaceOf<Animatable>(node)->ReleaseFrames(&it);
  return frame;
}

struct Tree {
  Core* core;
  Ref<SceneGraph> scene;
  std::vector<Ref<Node>> nodes;
  Ref<Animation> animation;

  explicit Tree(Core* c) : core(c), scene(Make<SceneGraph>(c)) {
    const int parents[] = {-1, kRoot, kP, kP, kRoot};
    for (int parent : parents) {
      auto* node = static_cast<Node*>(scene->CreateElement(Kind::Node, "n"));
      if (parent >= 0) node->SetParent(nodes[parent].get());
      nodes.emplace_back(node);
      node->SetLocalPosition(-1, 1.0f + static_cast<float>(nodes.size()), 0.5f, 0.25f);
    }
    scene->SetSceneRoot(At(kRoot));
    At(kP)->SetLocalRotation(-1, 0.2f, 0.4f, 0.1f);
    Iterator* it = InterfaceOf<Animatable>(At(kL2))->GetFrames(IteratorType::Edit);
    for (int f = 1; f < 3; ++f) {
      Ref<Matrix> frame(static_cast<Matrix*>(core->Create(Kind::Matrix, 0)));
      frame->SetData(Translate(0, static_cast<float>(f), 0).data());
      it->Append(static_cast<Element*>(frame.get()));
    }
    InterfaceOf<Animatable>(At(kL2))->ReleaseFrames(&it);
    animation = Ref<Animation>(static_cast<Animation*>(scene->CreateElement(Kind::Animation, "a")));
    At(kL2)->SetAnimation(animation.get());
    nodes.emplace_back(At(kL1)->Clone(At(kQ)));
  }

  ~Tree() {
    for (Ref<Node>& node : nodes)
      if (node) node->SetParent(nullptr);
  }

  Node* At(int index) const { return nodes[index].get(); }

  void Walk(int from, bool fully) {
    if (fully)
      NodeImpOf(At(from))->UpdateWorldMatrixFully();
    else
      At(from)->UpdateWorldMatrix();
  }
};

struct Change {
  const char* name;
  int from;  // the node the walk starts at
  std::function<void(Tree&)> apply;
};

// Applies each change to both trees after a walk of each, then walks fast
// as a frame does and full recomputing everything: every world matrix
// must agree.
void ExpectSameWalks(Tree& fast, Tree& full, const std::vector<Change>& changes) {
  for (const Change& change : changes) {
    fast.Walk(kRoot, false);
    full.Walk(kRoot, true);
    change.apply(fast);
    change.apply(full);
    fast.Walk(change.from, false);
    full.Walk(change.from, true);
    for (int i = 0; i < kNodeCount; ++i)
      EXPECT_EQ(std::memcmp(fast.At(i)->GetWorldMatrixData(), full.At(i)->GetWorldMatrixData(), 16 * sizeof(float)),
                0)
          << change.name << ": node " << i;
  }
}

}  // namespace

TEST(WorldChanges, WalksAfterAStillFrameSeeEveryKindOfChange) {
  SceneCore core;
  Tree fast(core.get());
  Tree full(core.get());
  const std::vector<Change> changes = {
      {"a leaf moved by a setter", kRoot, [](Tree& t) { t.At(kL1)->SetLocalPosition(-1, 0, 9, 0); }},
      {"a parent moved by a setter", kRoot, [](Tree& t) { t.At(kP)->SetLocalRotationY(-1, 1.0f); }},
      {"the animation moves on", kRoot, [](Tree& t) { t.animation->SetFrame(2); }},
      {"a locked node keeps its frame", kRoot,
       [](Tree& t) {
         InterfaceOf<Animatable>(t.At(kL2))->SetLocked(1);
         t.animation->SetFrame(1);
       }},
      {"an unlocked node follows again", kRoot, [](Tree& t) { InterfaceOf<Animatable>(t.At(kL2))->SetLocked(0); }},
      {"the animation taken away", kRoot, [](Tree& t) { t.At(kL2)->SetAnimation(nullptr); }},
      {"a frame set through its Matrix", kRoot, [](Tree& t) { FirstFrame(t.At(kQ))->SetData(Translate(3, 0, 0).data()); }},
      {"a frame read from a stream", kRoot,
       [](Tree& t) {
         const std::vector<float> values = Translate(0, 0, 4);
         auto memory = Make<MemoryStream>(t.core);
         memory->SetData(values.data(), 16 * sizeof(float));
         InterfaceOf<IO>(static_cast<Element*>(FirstFrame(t.At(kP))))->Read(InterfaceOf<Stream>(memory.get()), nullptr);
       }},
      {"a shared frame moved through the original's setter", kRoot,
       [](Tree& t) { t.At(kL1)->SetLocalPosition(-1, 2, 2, 2); }},
      {"a data pointer written long after it was handed out", kRoot,
       [](Tree& t) {
         float* data = FirstFrame(t.At(kQ))->GetData();
         t.Walk(kRoot, false);
         t.Walk(kRoot, false);
         data[13] += 5.0f;
       }},
      {"a change outside the subtree walked first", kP,
       [](Tree& t) { t.At(kQ)->SetLocalPosition(-1, 7, 7, 7); }},
      {"the whole tree after that", kRoot, [](Tree&) {}},
      {"a walk from a node whose parent moved since", kL1,
       [](Tree& t) {
         t.At(kP)->SetLocalPosition(-1, 0, 0, 8);
         t.Walk(kP, false);
         t.At(kRoot)->SetLocalPosition(-1, 1, 1, 1);
         t.Walk(kRoot, false);
         t.At(kL1)->SetWorldMatrixData(Translate(1, 2, 3).data());
         NodeImpOf(t.At(kP))->UpdateWorldMatrixFully();
       }},
      {"every node moved", kRoot,
       [](Tree& t) {
         for (int i = 0; i < kNodeCount; ++i) t.At(i)->SetLocalScale(-1, 2, 2, 2);
       }},
  };
  ExpectSameWalks(fast, full, changes);
}

// A node listed as changed and destroyed before the next walk leaves the
// lists; the walk meets nothing of it.
TEST(WorldChanges, ANodeDestroyedWhileListedIsForgotten) {
  SceneCore core;
  Tree tree(core.get());
  tree.Walk(kRoot, false);
  Ref<Node> extra(static_cast<Node*>(tree.scene->CreateElement(Kind::Node, "extra")));
  extra->SetParent(tree.At(kQ));
  extra->SetLocalPosition(-1, 1, 1, 1);
  tree.scene->RemoveNodeTree(extra.get());
  extra->SetParent(nullptr);
  extra = Ref<Node>();
  tree.At(kL1)->SetLocalPosition(-1, 4, 4, 4);
  tree.Walk(kRoot, false);
  EXPECT_FLOAT_EQ(tree.At(kL1)->GetLocalPositionX(-1), 4.0f);
}

// Values written through two handed-out pointers, one of them put back
// after a walk: the next walk still sees it moved since that walk. Checked
// on one tree against the walk that recomputes everything.
TEST(WorldChanges, AValueMovedAndPutBackAfterAWalkIsSeen) {
  SceneCore core;
  Tree tree(core.get());
  float* first = FirstFrame(tree.At(kP))->GetData();
  float* second = FirstFrame(tree.At(kQ))->GetData();
  tree.Walk(kRoot, false);
  const float back = second[12];
  first[14] += 1.0f;
  second[12] += 3.0f;
  tree.Walk(kRoot, false);
  second[12] = back;
  tree.Walk(kRoot, false);
  std::vector<float> skipped(16);
  std::memcpy(skipped.data(), tree.At(kQ)->GetWorldMatrixData(), 16 * sizeof(float));
  tree.Walk(kRoot, true);
  EXPECT_EQ(std::memcmp(skipped.data(), tree.At(kQ)->GetWorldMatrixData(), 16 * sizeof(float)), 0);
}

// A walk of a small subtree reads its handed-out matrices without the flat
// pass; a value it saw moved and then put back is still seen by the next
// walk from the root, which compares.
TEST(WorldChanges, AValueSeenByAWalkWithoutThePassAndPutBackIsSeen) {
  SceneCore core;
  Tree tree(core.get());
  float* moved = FirstFrame(tree.At(kP))->GetData();
  FirstFrame(tree.At(kL1))->GetData();
  tree.Walk(kRoot, false);
  tree.Walk(kRoot, false);
  moved[12] += 5.0f;
  tree.Walk(kP, false);
  moved[12] -= 5.0f;
  tree.Walk(kRoot, false);
  std::vector<float> skipped(16);
  std::memcpy(skipped.data(), tree.At(kP)->GetWorldMatrixData(), 16 * sizeof(float));
  tree.Walk(kRoot, true);
  EXPECT_EQ(std::memcmp(skipped.data(), tree.At(kP)->GetWorldMatrixData(), 16 * sizeof(float)), 0);
}

// Changes made on a thread that does not keep the lists (as a worker
// loading a scene of its own does) and then handed to the thread that
// does: its walks see them, see the changes it makes after them to the same
// nodes, and follow an animation that thread gave a node. Checked against
// the walk that recomputes everything.
TEST(WorldChanges, ChangesMadeOnAnotherThreadAreSeenOnceHandedBack) {
  SceneCore core;
  Tree fast(core.get());
  Tree full(core.get());
  fast.At(kL2)->SetAnimation(nullptr);
  full.At(kL2)->SetAnimation(nullptr);
  const std::vector<Change> changes = {
      {"moved and animated on another thread", kRoot,
       [](Tree& t) {
         std::thread other([&] {
           t.At(kL1)->SetLocalPosition(-1, 3, 0, 0);
           t.At(kL2)->SetAnimation(t.animation.get());
           t.At(kQ)->SetParent(t.At(kP));
         });
         other.join();
       }},
      {"the same node moved here after", kRoot, [](Tree& t) { t.At(kL1)->SetLocalPosition(-1, 0, 6, 0); }},
      {"the animation moves on", kRoot, [](Tree& t) { t.animation->SetFrame(2); }},
      {"and on again", kRoot, [](Tree& t) { t.animation->SetFrame(1); }},
  };
  ExpectSameWalks(fast, full, changes);
}

// Cores made and destroyed one after another, each walking a scene with
// matrices handed out and a node listed, leave no lists behind: a core
// made later at a freed core's address starts with lists of its own.
TEST(WorldChanges, ADestroyedCoreLeavesNoListsBehind) {
  const size_t before = WorldChanges::KeptCoreCount();
  for (int i = 0; i < 16; ++i) {
    {
      SceneCore core;
      Tree tree(core.get());
      FirstFrame(tree.At(kP))->GetData();
      tree.Walk(kRoot, false);
      tree.At(kL1)->SetLocalPosition(-1, 1, 2, 3);
      ASSERT_EQ(WorldChanges::KeptCoreCount(), before + 1);
    }
    ASSERT_EQ(WorldChanges::KeptCoreCount(), before) << "after core " << i;
  }
}

namespace {

// A tree of kWideCount nodes, each node i > 0 a child of (i - 1) / 3: more
// nodes than a walk reads a list for, so that walks of single nodes leave
// visited entries on the list of changes.
constexpr int kWideCount = 121;  // 1 + 3 + 9 + 27 + 81

struct WideTree {
  Ref<SceneGraph> scene;
  std::vector<Ref<Node>> nodes;
  bool fully = false;  // walks recompute every node

  WideTree(Core* core, bool full) : scene(Make<SceneGraph>(core)), fully(full) {
    for (int i = 0; i < kWideCount; ++i) {
      auto* node = static_cast<Node*>(scene->CreateElement(Kind::Node, "w"));
      if (i > 0) node->SetParent(nodes[(i - 1) / 3].get());
      node->SetLocalPosition(-1, static_cast<float>(i % 7), 0.5f, static_cast<float>(i % 5));
      nodes.emplace_back(node);
    }
    scene->SetSceneRoot(At(0));
  }

  ~WideTree() {
    for (Ref<Node>& node : nodes)
      if (node) node->SetParent(nullptr);
  }

  Node* At(int index) const { return nodes[index].get(); }

  void Walk(int from) {
    if (fully)
      NodeImpOf(At(from))->UpdateWorldMatrixFully();
    else
      At(from)->UpdateWorldMatrix();
  }

  // Moves a node and walks it at once, as a page command does.
  void MoveAndWalk(int index, float y) {
    At(index)->SetLocalPosition(-1, 1, y, 2);
    Walk(index);
  }

  // Takes a node out of the tree and lets it go.
  void Destroy(int index) {
    scene->RemoveNodeTree(At(index));
    At(index)->SetParent(nullptr);
    nodes[index] = Ref<Node>();
  }
};

struct WideCase {
  const char* name;
  std::function<void(WideTree&)> apply;
};

}  // namespace

// Nodes just made are all listed as changed; walks of single nodes, moves
// of nodes together with their parents and new parents for listed and
// visited nodes, then a walk from the root: every world matrix agrees with
// walks that recompute every node.
TEST(WorldChanges, WalksAmongManyListedNodesAgreeWithFullWalks) {
  const std::vector<WideCase> cases = {
      {"nodes just made moved and walked one by one",
       [](WideTree& t) {
         for (int i = 40; i < kWideCount; i += 2) t.MoveAndWalk(i, 3);
       }},
      {"a listed node and its listed child and grandchild in one walk",
       [](WideTree& t) {
         t.Walk(0);
         t.At(1)->SetLocalPosition(-1, 0, 4, 0);
         t.At(4)->SetLocalPosition(-1, 0, 0, 5);
         t.At(13)->SetLocalRotation(-1, 0.3f, 0, 0);
         t.Walk(0);
       }},
      {"a parent and child moved, the child walked first",
       [](WideTree& t) {
         t.Walk(0);
         t.At(2)->SetLocalPosition(-1, 6, 0, 0);
         t.MoveAndWalk(7, 2);
         t.Walk(0);
       }},
      {"visited nodes still on the list moved again, a walk that reads the list",
       [](WideTree& t) {
         t.Walk(0);
         for (int i = 40; i < 80; ++i) t.MoveAndWalk(i, 1);
         for (int i = 40; i < 80; i += 3) t.At(i)->SetLocalPosition(-1, 2, 2, 2);
         t.At(3)->SetLocalScale(-1, 2, 2, 2);
         t.Walk(0);
       }},
      {"a listed node given a new parent",
       [](WideTree& t) {
         t.Walk(0);
         t.At(5)->SetLocalPosition(-1, 0, 9, 0);
         t.At(5)->SetParent(t.At(3));
         t.Walk(0);
       }},
      {"a visited node still on the list given a new parent",
       [](WideTree& t) {
         t.MoveAndWalk(6, 4);
         t.At(6)->SetParent(t.At(1));
         t.At(1)->SetLocalPosition(-1, 0, 0, 7);
         t.Walk(0);
         t.At(6)->SetParent(t.At(2));
         t.Walk(0);
       }},
      {"visited nodes still on the list destroyed",
       [](WideTree& t) {
         t.Walk(0);
         for (int i = 90; i < 120; ++i) t.MoveAndWalk(i, 5);
         t.Destroy(95);
         t.Destroy(96);
         t.At(97)->SetLocalPosition(-1, 8, 8, 8);
         t.Destroy(30);
         t.Walk(0);
       }},
  };
  for (const WideCase& c : cases) {
    SceneCore core;
    WideTree fast(core.get(), false);
    WideTree full(core.get(), true);
    c.apply(fast);
    c.apply(full);
    for (int i = 0; i < kWideCount; ++i) {
      if (!fast.At(i)) continue;
      EXPECT_EQ(std::memcmp(fast.At(i)->GetWorldMatrixData(), full.At(i)->GetWorldMatrixData(), 16 * sizeof(float)),
                0)
          << c.name << ": node " << i;
    }
  }
}

// A page command moving many nodes just made, each node walked as it moves:
// the walks read the list of changes in proportion to the nodes they
// visit, not the whole list once per node; a frame walk after them still
// sees every move.
TEST(WorldChanges, WalksOfSingleNodesAmongManyListedOnesReadLittleOfTheList) {
  constexpr int kNodes = 2000;
  constexpr int kMoved = 200;
  SceneCore core;
  Ref<SceneGraph> scene = Make<SceneGraph>(core.get());
  std::vector<Ref<Node>> nodes;
  for (int i = 0; i < kNodes; ++i) {
    auto* node = static_cast<Node*>(scene->CreateElement(Kind::Node, "n"));
    if (i > 0) node->SetParent(nodes[0].get());
    nodes.emplace_back(node);
  }
  scene->SetSceneRoot(nodes[0].get());
  const uint64_t before = WorldChanges::ListEntriesRead(core.get());
  for (int i = 1; i <= kMoved; ++i) {
    nodes[i]->SetLocalPosition(-1, 0, static_cast<float>(i), 0);
    nodes[i]->UpdateWorldMatrix();
  }
  // Reading the whole list once per node would be kMoved * kNodes.
  EXPECT_LE(WorldChanges::ListEntriesRead(core.get()) - before, static_cast<uint64_t>(2 * kNodes));
  nodes[0]->SetLocalPosition(-1, 5, 0, 0);
  nodes[0]->UpdateWorldMatrix();
  for (int i = 1; i <= kMoved; ++i) EXPECT_FLOAT_EQ(nodes[i]->GetWorldMatrixData()[13], static_cast<float>(i)) << i;
  EXPECT_FLOAT_EQ(nodes[kMoved]->GetWorldMatrixData()[12], 5.0f);
  for (Ref<Node>& node : nodes) node->SetParent(nullptr);
}
