#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "interfaces/Mouse.h"
#include "interfaces/Selection.h"
#include "interfaces/VideoDriver.h"
#include "tests/viewer/InputFakes.h"
#include "core/Math3D.h"
#include "scene/Camera.h"
#include "scene/CameraFrame.h"
#include "scene/SceneGraph.h"
#include "tests/script/SceneGraphUtilTestSupport.h"
#include "viewer/ViewerKinds.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

/// A 90 degree camera at the origin looking down -z over a 64 x 48 device,
/// one selected node at (0, 0, -10) and a hand-driven mouse.
struct DragScene : UtilScene {
  DragScene() {
    RegisterViewerKinds(core.Creators());
    Node* cam = AddNode("Cam");
    Camera* camera = util->CreateCamera(cam, nullptr, 1.5707964f);
    scene->SetCurrentCamera(camera);
    driver = Ref<VideoDriver>(new FakeDriver(core.get()));
    core->SetInstance(Kind::VideoDriver, driver.get());
    mouse = Ref<ViewerTest::PlacedMouse>(new ViewerTest::PlacedMouse(core.get()));
    core->SetInstance(Kind::Mouse, mouse.get());
    selection = Ref<Selection>(static_cast<Selection*>(core->Create(Kind::Selection, 0)));
    node = AddNode("Box", 0, 0, -10);
    Iterator* it = selection->GetEntries(IteratorType::Edit);
    it->Append(static_cast<Element*>(node));
    selection->ReleaseEntries(&it);
  }
  ~DragScene() { core->SetInstance(Kind::Mouse, nullptr); }
  /// One frame: pointer and buttons, then the selection's update.
  void Frame(float x, float y, bool left, bool right, bool buttonEvent = false) {
    mouse->x = x, mouse->y = y, mouse->left = left, mouse->right = right, mouse->buttonEvent = buttonEvent;
    selection->Update();
  }
  Vector3 Position() {
    const float* m = node->GetWorldMatrixData();
    return {m[12], m[13], m[14]};
  }
  float TurnZ() {
    Matrix4x4 m;
    node->GetLocalMatrix(m.m, -1);
    float ax, ay, az;
    MatrixToEuler(m, &ax, &ay, &az);
    return az;
  }
  Ref<VideoDriver> driver;
  Ref<ViewerTest::PlacedMouse> mouse;
  Ref<Selection> selection;
  Node* node = nullptr;
};

}  // namespace

TEST(Selection, LeftDragMovesInTheScreenPlaneWithinTheBox) {
  struct {
    const char* what;
    float maxX;
    float x, y;
    Vector3 at;
  } cases[] = {
      {"right by a quarter of the view", 1e30f, 0.5f, 0, {5, 0, -10}},
      {"down on screen is -y", 1e30f, 0, 0.5f, {0, -3.75f, -10}},
      {"MaxX 2 holds the node", 2, 0.5f, 0, {2, 0, -10}},
  };
  for (const auto& c : cases) {
    DragScene s;
    ASSERT_TRUE(s.selection);
    s.selection->SetSelectionMaxX(c.maxX);
    s.Frame(0, 0, true, false);
    s.Frame(c.x, c.y, true, false);
    const Vector3 p = s.Position();
    EXPECT_NEAR(p.x, c.at.x, 1e-3f) << c.what;
    EXPECT_NEAR(p.y, c.at.y, 1e-3f) << c.what;
    EXPECT_NEAR(p.z, c.at.z, 1e-3f) << c.what;
  }
}

TEST(Selection, ButtonCombinationsStartDrags) {
  DragScene s;
  // The second button during a left drag: state 3, mode 0, nothing follows.
  s.Frame(0, 0, true, false);
  s.Frame(0.2f, 0, true, false);
  EXPECT_NEAR(s.Position().x, 2, 1e-3f);
  s.Frame(0.2f, 0, true, true);
  s.Frame(0.6f, 0, true, true);
  EXPECT_NEAR(s.Position().x, 2, 1e-3f);

  // A right drag turns about Z by 3 radians per unit of horizontal travel,
  // vertical travel counting the other way; a click does not jump.
  s.Frame(0, 0, false, false);
  s.Frame(0, 0, false, true);
  s.Frame(0.2f, 0, false, true);
  EXPECT_NEAR(s.TurnZ(), 0.6f, 1e-4f);
  s.Frame(0.9f, 0, false, true, true);
  EXPECT_NEAR(s.TurnZ(), 0.6f, 1e-4f) << "the click's jump is no motion";
  s.Frame(0.9f, -0.1f, false, true);
  EXPECT_NEAR(s.TurnZ(), 0.9f, 1e-4f);

  // Mode settings: states above 3 are ignored.
  EXPECT_EQ(s.selection->GetSelectionMouseKeyMode(1), 1);
  EXPECT_EQ(s.selection->GetSelectionMouseKeyMode(2), 5);
  s.selection->SetSelectionMouseKeyMode(4, 1);
  EXPECT_EQ(s.selection->GetSelectionMouseKeyMode(4), 0);
  EXPECT_EQ(s.selection->GetRotationFactorZ(), 3.0f);
  EXPECT_EQ(s.selection->GetSelectionMinX(), -3.4028235e38f);
}

TEST(Selection, AnEmptySelectionResetsTheButtonState) {
  DragScene s;
  s.Frame(0, 0, true, false);
  Iterator* it = s.selection->GetEntries(IteratorType::Empty);
  s.selection->ReleaseEntries(&it);
  s.Frame(0.5f, 0, true, false);  // nothing selected: last state back to 0
  it = s.selection->GetEntries(IteratorType::Edit);
  it->Append(static_cast<Element*>(s.node));
  s.selection->ReleaseEntries(&it);
  // The held button now starts a fresh drag from the current pointer.
  s.Frame(0.5f, 0, true, false);
  EXPECT_NEAR(s.Position().x, 0, 1e-3f);
  s.Frame(0.7f, 0, true, false);
  EXPECT_NEAR(s.Position().x, 2, 1e-3f);
}

TEST(Selection, OneAllowedAxisMovesAlongItOnly) {
  DragScene s;
  // The camera at (0, 10, 5) looks at the origin, nearer along y than z:
  // with only X allowed the drag plane is the x-y plane through the node.
  Matrix4x4 view;
  MatrixIdentity(view);
  ASSERT_EQ(LookAtMatrix(view, Vector3{0, 10, 5}, Vector3{0, 0, 0}), 0);
  s.scene->GetCurrentCamera()->GetNode()->SetWorldMatrixData(view.m);
  const float origin[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  s.node->SetWorldMatrix(-1, origin, 1);
  s.node->UpdateWorldMatrix();
  s.selection->SetSelectionMoveDirectionY(0);
  s.selection->SetSelectionMoveDirectionZ(0);
  s.Frame(0, 0, true, false);
  s.Frame(0.3f, 0.2f, true, false);
  const Vector3 p = s.Position();
  EXPECT_GT(std::fabs(p.x), 0.5f);
  EXPECT_EQ(p.y, 0.0f);
  EXPECT_EQ(p.z, 0.0f);
}

namespace {

/// The viewer's selection over a few plain nodes, with the entries read
/// back in order.
struct EntryScene : UtilScene {
  explicit EntryScene(int count = 6) {
    RegisterViewerKinds(core.Creators());
    selection = Ref<Selection>(static_cast<Selection*>(core->Create(Kind::Selection, 0)));
    for (int i = 0; i < count; ++i)
      nodes.push_back(util->CreateNode(scene.get(), "n", nullptr, 0, 0, 0, 0, 0, 0, 1));
  }
  /// The positions in nodes of the selected entries, in the entries' order.
  std::vector<int> Order() {
    std::vector<int> order;
    Iterator* it = selection->GetEntries(IteratorType::Read);
    if (!it) return order;
    for (it->First(); !it->IsEnd(); it->Next()) {
      auto at = std::find(nodes.begin(), nodes.end(), static_cast<Element*>(it->GetCurrent()));
      order.push_back(static_cast<int>(at - nodes.begin()));
    }
    selection->ReleaseEntries(&it);
    return order;
  }
  /// Appends through an edit iterator, as code outside the selection may.
  void AppendOutside(int i) {
    Iterator* it = selection->GetEntries(IteratorType::Edit);
    ASSERT_NE(it, nullptr);
    it->Append(nodes[static_cast<std::size_t>(i)]);
    selection->ReleaseEntries(&it);
  }
  Ref<Selection> selection;
  std::vector<Element*> nodes;
};

/// One change: '+' AddEntry, '-' RemoveEntry (with the code expected), 'e'
/// an append through an edit iterator, 'x' emptying through GetEntries,
/// 'r' a read of the entries (which makes their array form).
struct EntryStep {
  char op;
  int node;
  int code;
};

struct EntryCase {
  const char* name;
  std::vector<EntryStep> steps;
  std::vector<int> order;
};

}  // namespace

// The selection's index finds entries without walking them; the entries,
// their order and the codes stay those of a walk, also after edits made
// through GetEntries.
TEST(Selection, AddAndRemoveEntriesKeepTheOrder) {
  const EntryCase cases[] = {
      {"a second add changes nothing", {{'+', 0, 0}, {'+', 1, 0}, {'+', 0, 1}, {'+', 2, 0}}, {0, 1, 2}},
      {"removes at the middle, tail and head",
       {{'+', 0, 0}, {'+', 1, 0}, {'+', 2, 0}, {'+', 3, 0}, {'-', 1, 0}, {'-', 1, 1}, {'-', 3, 0}, {'-', 0, 0}},
       {2}},
      {"a node added again goes to the end", {{'+', 0, 0}, {'+', 1, 0}, {'+', 2, 0}, {'-', 0, 0}, {'+', 0, 0}}, {1, 2, 0}},
      {"removing a node never added", {{'+', 0, 0}, {'-', 4, 1}}, {0}},
      {"an outside append is seen by add", {{'e', 2, 0}, {'+', 2, 1}, {'+', 1, 0}}, {2, 1}},
      {"a node held twice loses its first entry, then its second",
       {{'+', 0, 0}, {'+', 1, 0}, {'e', 0, 0}, {'+', 2, 0}, {'-', 0, 0}}, {1, 0, 2}},
      {"both entries of a node held twice go", {{'+', 0, 0}, {'e', 0, 0}, {'+', 1, 0}, {'-', 0, 0}, {'-', 0, 0}, {'-', 0, 1}},
       {1}},
      {"emptying drops the index", {{'+', 0, 0}, {'+', 1, 0}, {'x', 0, 0}, {'-', 0, 1}, {'+', 1, 0}, {'+', 0, 0}}, {1, 0}},
      {"reads between changes", {{'+', 0, 0}, {'r', 0, 0}, {'+', 1, 0}, {'r', 0, 0}, {'-', 0, 0}, {'r', 0, 0}, {'+', 0, 0}},
       {1, 0}},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.name);
    EntryScene s;
    for (const EntryStep& step : c.steps) {
      Element* node = s.nodes[static_cast<std::size_t>(step.node)];
      if (step.op == '+') EXPECT_EQ(s.selection->AddEntry(node), step.code) << "add " << step.node;
      if (step.op == '-') EXPECT_EQ(s.selection->RemoveEntry(node), step.code) << "remove " << step.node;
      if (step.op == 'e') s.AppendOutside(step.node);
      if (step.op == 'x') EXPECT_EQ(s.selection->GetEntries(IteratorType::Empty), nullptr);
      if (step.op == 'r') s.Order();
    }
    EXPECT_EQ(s.Order(), c.order);
  }
  EntryScene s;
  EXPECT_EQ(s.selection->AddEntry(nullptr), 1);
  EXPECT_EQ(s.selection->RemoveEntry(nullptr), 1);
  EXPECT_TRUE(s.Order().empty());
}

// A large selection: every node added, then every odd one removed from the
// last back, leaves the even ones in the order they were added, and each
// node's reference goes with its entry.
TEST(Selection, ALargeSelectionKeepsItsOrderAndReferences) {
  constexpr int kCount = 3000;
  EntryScene s(kCount);
  for (Element* node : s.nodes) ASSERT_EQ(s.selection->AddEntry(node), 0);
  for (Element* node : s.nodes) ASSERT_EQ(s.selection->AddEntry(node), 1);
  const int held = s.nodes[1]->GetRefCount();
  for (int i = kCount - 1; i > 0; i -= 2) ASSERT_EQ(s.selection->RemoveEntry(s.nodes[static_cast<std::size_t>(i)]), 0);
  EXPECT_EQ(s.nodes[1]->GetRefCount(), held - 1);
  std::vector<int> evens;
  for (int i = 0; i < kCount; i += 2) evens.push_back(i);
  EXPECT_EQ(s.Order(), evens);
}
