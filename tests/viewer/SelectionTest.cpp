#include <gtest/gtest.h>

#include <cmath>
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
