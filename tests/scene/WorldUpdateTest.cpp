// The world update passes over nodes none of whose inputs changed. These
// tests hold it to the walk that recomputes every node: two identical trees
// get the same changes, one is updated by the skipping walk and the other by
// the full one, and every world matrix, max world scale and redraw request
// must come out the same.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "core/Core.h"
#include "core/Iterator.h"
#include "scene/Animatable.h"
#include "scene/Matrix.h"
#include "scene/Node.h"
#include "scene/NodeImp.h"
#include "scene/SceneGraph.h"
#include "tests/scene/SceneTestSupport.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

// The nodes of the test tree, in the order they are made.
enum : int { kRoot, kA, kA1, kA1a, kB, kB1, kB1a, kC, kClone, kNodeCount };

Animatable* Anim(Node* node) { return InterfaceOf<Animatable>(node); }

std::vector<Matrix*> Frames(Node* node) {
  std::vector<Matrix*> out;
  Iterator* it = Anim(node)->GetFrames(IteratorType::Read);
  for (Element* e : Elements(it)) out.push_back(static_cast<Matrix*>(e));
  Anim(node)->ReleaseFrames(&it);
  return out;
}

/// A scene whose tree has rotations, scales, a node of three frames, a node
/// without frames and a clone sharing another node's frames:
///   Root - A - A1 (3 frames) - A1a
///        - B - B1 - B1a
///            - Clone of A1
///        - C (no frames)
struct World {
  Core* core;
  Ref<SceneGraph> scene;
  std::vector<Ref<Node>> nodes;

  explicit World(Core* c) : core(c), scene(Make<SceneGraph>(c)) {
    const struct {
      const char* name;
      int parent;
    } tree[] = {{"Root", -1}, {"A", kRoot}, {"A1", kA}, {"A1a", kA1}, {"B", kRoot},
                {"B1", kB},   {"B1a", kB1}, {"C", kRoot}};
    for (const auto& n : tree) {
      auto* node = static_cast<Node*>(scene->CreateElement(Kind::Node, n.name));
      if (n.parent >= 0) node->SetParent(nodes[n.parent].get());
      nodes.emplace_back(node);
      if (!scene->GetSceneRoot()) scene->SetSceneRoot(node);
    }
    At(kRoot)->SetLocalPosition(-1, 1, 2, 3);
    At(kA)->SetLocalRotation(-1, 0.3f, 0.2f, 0.1f);
    At(kA)->SetLocalPosition(-1, 5, 0, 0);
    Iterator* it = Anim(At(kA1))->GetFrames(IteratorType::Edit);
    for (int i = 0; i < 2; ++i) {
      Ref<Matrix> frame(static_cast<Matrix*>(core->Create(Kind::Matrix, 0)));
      it->Append(static_cast<Element*>(frame.get()));
    }
    Anim(At(kA1))->ReleaseFrames(&it);
    for (int frame = 0; frame < 3; ++frame) At(kA1)->SetLocalPosition(frame, 0, 1.0f + frame, 0.25f * frame);
    At(kA1)->SetLocalRotationZ(0, 0.7f);
    At(kA1a)->SetLocalScale(-1, 2, 1, 0.5f);
    At(kA1a)->SetLocalPosition(-1, 0, 0, 1);
    At(kB)->SetLocalRotation(-1, 0, 0.5f, 0);
    At(kB)->SetLocalPosition(-1, -3, 0, 0);
    At(kB1)->SetLocalPosition(-1, 0.1f, 0.2f, 0.3f);
    Anim(At(kC))->GetFrames(IteratorType::Empty);
    nodes.emplace_back(At(kA1)->Clone(At(kB)));
  }

  ~World() {
    // Children hold their parents: detach every node so that all can go.
    for (Ref<Node>& node : nodes) node->SetParent(nullptr);
  }

  Node* At(int index) const { return nodes[index].get(); }

  /// Updates the world matrices from node `from` with the scene as the
  /// displayed one, idle so that moves ask for a redraw.
  void Walk(Core* core, int from, bool fully) {
    core->SetInstance(Kind::SceneGraph, scene.get());
    scene->RequestRedraw(0, 1);
    if (fully)
      NodeImpOf(At(from))->UpdateWorldMatrixFully();
    else
      At(from)->UpdateWorldMatrix();
    core->SetInstance(Kind::SceneGraph, nullptr);
  }
};

void ExpectSame(World& fast, World& full, const char* step) {
  for (int i = 0; i < kNodeCount; ++i) {
    EXPECT_EQ(std::memcmp(fast.At(i)->GetWorldMatrixData(), full.At(i)->GetWorldMatrixData(), 16 * sizeof(float)), 0)
        << step << ": world matrix of node " << i;
    EXPECT_EQ(fast.At(i)->GetMaxWorldScale(), full.At(i)->GetMaxWorldScale()) << step << ": max scale of node " << i;
  }
  EXPECT_EQ(fast.scene->GetRedrawCount(), full.scene->GetRedrawCount()) << step << ": redraw request";
}

struct Change {
  const char* name;
  int from;    // the node the walk starts at
  int redraw;  // the redraw count the walk leaves
  std::function<void(World&)> apply;
};

void WriteInPlace(Matrix* frame, const std::vector<float>& values) {
  std::memcpy(frame->GetData(), values.data(), 16 * sizeof(float));
}

}  // namespace

TEST(WorldUpdate, SkippingWalkMatchesTheFullWalkOverATableOfChanges) {
  SceneCore core;
  World fast(core.get());
  World full(core.get());
  const std::vector<Change> changes = {
      {"first walk", kRoot, 1, [](World&) {}},
      {"nothing changed", kRoot, 0, [](World&) {}},
      {"a shared frame Matrix written in place", kRoot, 1,
       [](World& w) { Frames(w.At(kA1))[0]->GetData()[12] += 2.0f; }},
      {"every frame reset in place", kRoot, 1,
       [](World& w) {
         for (Matrix* frame : Frames(w.At(kA))) WriteInPlace(frame, Identity());
       }},
      {"equal values written in place", kRoot, 0,
       [](World& w) { WriteInPlace(Frames(w.At(kA))[0], Identity()); }},
      {"a billboard step on a node with children", kRoot, 0,
       [](World& w) {
         float turned[16];
         w.At(kB)->GetWorldMatrix(turned);
         const float rows[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
         for (int row = 0; row < 3; ++row) std::memcpy(turned + 4 * row, rows + 3 * row, 3 * sizeof(float));
         w.At(kB)->SetWorldMatrix(-1, turned, 0);
       }},
      {"the current frame changes", kRoot, 1, [](World& w) { Anim(w.At(kA1))->SetCurrentFrame(1); }},
      {"a frame past the count", kRoot, 1, [](World& w) { Anim(w.At(kA1))->SetCurrentFrame(5); }},
      {"the frame override goes on", kRoot, 0, [](World& w) { Anim(w.At(kB))->SetFrameOverride(1); }},
      {"the override copy written", kRoot, 1, [](World& w) { w.At(kB)->SetLocalPosition(-1, 4, 4, 4); }},
      {"a frame written under the override", kRoot, 0,
       [](World& w) { Frames(w.At(kB))[0]->GetData()[13] = 9.0f; }},
      {"the frame override goes off", kRoot, 1, [](World& w) { Anim(w.At(kB))->SetFrameOverride(0); }},
      {"a local scale", kRoot, 1, [](World& w) { w.At(kA)->SetLocalScale(-1, 2, 2, 2); }},
      {"a scale written back unchanged", kRoot, 0,
       [](World& w) { w.At(kA1a)->SetLocalScale(-1, 2, 1, 0.5f); }},
      {"a subtree moved to another parent", kRoot, 1, [](World& w) { w.At(kA1a)->SetParent(w.At(kB1)); }},
      {"a world matrix overwritten", kRoot, 0,
       [](World& w) { w.At(kB1a)->SetWorldMatrixData(Translate(7, 7, 7).data()); }},
      {"a walk below a parent whose world matrix was overwritten", kB1a, 1,
       [](World& w) { w.At(kB1)->SetWorldMatrixData(Translate(0, 8, 0).data()); }},
      {"the whole tree after that", kRoot, 1, [](World&) {}},
      {"a world setter while no scene is displayed", kRoot, 1, [](World& w) { w.At(kA)->SetWorldPosition(0, 0, 9); }},
      {"a node tree removed", kRoot, 0, [](World& w) { w.scene->RemoveNodeTree(w.At(kA1)); }},
      {"a node removed, its children kept", kRoot, 0, [](World& w) { w.scene->RemoveNode(w.At(kB)); }},
      {"a frame of a removed node written", kRoot, 0,
       [](World& w) { Frames(w.At(kB1))[0]->GetData()[12] = 3.0f; }},
      {"a removed node put back", kRoot, 1, [](World& w) { w.At(kB)->SetParent(w.At(kC)); }},
      {"a node without frames gets one", kRoot, 1, [](World& w) { w.At(kC)->SetLocalPosition(-1, 0, 0, 2); }},
      {"a frame appended through the frame list", kRoot, 1,
       [](World& w) {
         Anim(w.At(kC))->SetCurrentFrame(1);
         Ref<Matrix> frame(static_cast<Matrix*>(w.core->Create(Kind::Matrix, 0)));
         WriteInPlace(frame.get(), Translate(0, -4, 0));
         Iterator* it = Anim(w.At(kC))->GetFrames(IteratorType::Edit);
         it->Append(static_cast<Element*>(frame.get()));
         Anim(w.At(kC))->ReleaseFrames(&it);
       }},
      {"the frames replaced through a writable array", kRoot, 1,
       [](World& w) {
         Ref<Matrix> frame(static_cast<Matrix*>(w.core->Create(Kind::Matrix, 0)));
         WriteInPlace(frame.get(), Translate(6, 0, 0));
         Iterator* it = Anim(w.At(kC))->GetFrames(IteratorType::Replace);
         void** block = AllocatePointerBlock(1);
         block[0] = static_cast<Element*>(frame.get());
         if (it->Resize(block, 1) != 0) std::free(block);
         Anim(w.At(kC))->ReleaseFrames(&it);
       }},
      {"the frame list emptied", kRoot, 1, [](World& w) { Anim(w.At(kC))->GetFrames(IteratorType::Empty); }},
      {"a moved child taken out through the child list", kRoot, 0,
       [](World& w) {
         w.At(kB)->SetLocalPosition(-1, 0, 3, 0);
         Iterator* it = w.At(kC)->GetChildNodes(IteratorType::Edit);
         it->RemoveAll();
         w.At(kC)->ReleaseChildNodes(&it);
       }},
  };
  for (const Change& change : changes) {
    change.apply(fast);
    change.apply(full);
    fast.Walk(core.get(), change.from, false);
    full.Walk(core.get(), change.from, true);
    ExpectSame(fast, full, change.name);
    EXPECT_EQ(fast.scene->GetRedrawCount(), change.redraw) << change.name;
  }
}

// The cached world matrix written from outside lasts until the next update,
// which puts back local x parent, also for a node none of whose inputs
// changed.
TEST(WorldUpdate, AWrittenWorldMatrixIsRecomputedByTheNextUpdate) {
  SceneCore core;
  World w(core.get());
  Node* root = w.At(kRoot);
  root->UpdateWorldMatrix();
  std::vector<float> before(16);
  w.At(kB1)->GetWorldMatrix(before.data());
  for (auto write : {+[](Node* n, const float* m) { n->SetWorldMatrixData(m); },
                     +[](Node* n, const float* m) { n->SetWorldMatrix(-1, m, 0); }}) {
    write(w.At(kB1), Translate(50, 0, 0).data());
    EXPECT_FLOAT_EQ(w.At(kB1)->GetWorldPositionX(), 50.0f);
    root->UpdateWorldMatrix();
    EXPECT_EQ(std::memcmp(w.At(kB1)->GetWorldMatrixData(), before.data(), 16 * sizeof(float)), 0);
  }
}
