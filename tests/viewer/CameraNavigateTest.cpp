#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/viewer/InputFakes.h"
#include "scene/Animatable.h"
#include "scene/Camera.h"
#include "scene/SceneGraph.h"
#include "tests/script/SceneGraphUtilTestSupport.h"
#include "viewer/Keyboard.h"
#include "viewer/Mouse.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

class HandKeyboard final : public ElementBase<Keyboard> {
public:
  explicit HandKeyboard(Core* core) : ElementBase(core) {}
  int GetKind() override { return Kind::Keyboard; }
  int Update() override { return 0; }
  bool HasFocus() override { return true; }
  bool IsKeyDown(int index) override { return index == down; }
  const char* GetKeyName(int) override { return nullptr; }
  int GetKeyIndex(const char*) override { return 0; }
  int GetVirtualKey(uint32_t, int) override { return 0; }
  int GetKeyIndexFromVirtualKey(uint32_t, int) override { return 0; }
  int down = -1;
};

/// A camera on its own node under the root, optionally with a target, and
/// hand-driven mouse and keyboard.
struct NavScene : UtilScene {
  explicit NavScene(bool withTarget) {
    mouse = Ref<ViewerTest::PlacedMouse>(new ViewerTest::PlacedMouse(core.get()));
    keyboard = Ref<HandKeyboard>(new HandKeyboard(core.get()));
    core->SetInstance(Kind::Mouse, mouse.get());
    core->SetInstance(Kind::Keyboard, keyboard.get());
    cameraNode = AddNode("Cam");
    target = withTarget ? AddNode("Target", 0, 10, 0) : nullptr;
    camera = util->CreateCamera(cameraNode, target, 0.95f);
    camera->SetCameraMovableValue(1);
  }
  ~NavScene() {
    core->SetInstance(Kind::Mouse, nullptr);
    core->SetInstance(Kind::Keyboard, nullptr);
  }
  /// One frame: navigation, then the world matrices as the scene update
  /// refreshes them.
  void Frame(int ms) {
    camera->Navigate(ms);
    root->UpdateWorldMatrix();
  }
  Vector3 Position(Node* n) {
    const float* m = n->GetWorldMatrixData();
    return {m[12], m[13], m[14]};
  }
  float Distance() {
    Vector3 a = Position(cameraNode), b = Position(target), d;
    Vector3Subtract(d, a, b);
    return Vector3Length(d);
  }
  Ref<ViewerTest::PlacedMouse> mouse;
  Ref<HandKeyboard> keyboard;
  Node* cameraNode = nullptr;
  Node* target = nullptr;
  Camera* camera = nullptr;
};

}  // namespace

TEST(CameraNavigate, FreeFlightKeysMoveAlongTheCameraAxes) {
  struct {
    const char* what;
    int key;
    int ms;
    bool ignoreInput;
    Vector3 moved;
  } cases[] = {
      {"key_up for one second at MoveSpeed 0.5", 76, 1000, false, {0, 0, -250}},
      {"key_down for a fifth of a second", 77, 200, false, {0, 0, 50}},
      {"key_left", 78, 100, false, {-25, 0, 0}},
      {"key_right", 79, 100, false, {25, 0, 0}},
      {"ignore input: keys do nothing", 76, 1000, true, {0, 0, 0}},
      {"no key", -1, 1000, false, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    NavScene s(false);
    s.camera->SetCameraValue(1, c.ignoreInput ? 1 : 0);
    s.Frame(0);
    const Vector3 start = s.Position(s.cameraNode);
    s.keyboard->down = c.key;
    s.Frame(c.ms);
    const Vector3 end = s.Position(s.cameraNode);
    EXPECT_NEAR(end.x - start.x, c.moved.x, 1e-2f) << c.what;
    EXPECT_NEAR(end.y - start.y, c.moved.y, 1e-2f) << c.what;
    EXPECT_NEAR(end.z - start.z, c.moved.z, 1e-2f) << c.what;
  }
}

TEST(CameraNavigate, OrbitZoomIsBoundedPerFrameAndByTheLimits) {
  struct {
    const char* what;
    float dy;
    bool left, right;
    float maxDistance;
    float distance;
  } cases[] = {
      {"no drag", 0, false, true, 1e30f, 10},
      {"small zoom in", 0.2f, false, true, 1e30f, 8},
      {"a big drag down halves at most", 0.9f, false, true, 1e30f, 5},
      {"a big drag up grows by half at most", -0.9f, false, true, 1e30f, 15},
      {"never beyond MaxDistance", -0.9f, false, true, 12, 12},
      {"rotating keeps the distance", 0.3f, true, false, 1e30f, 10},
  };
  for (const auto& c : cases) {
    NavScene s(true);
    s.camera->SetCameraParameter(3, c.maxDistance);
    s.Frame(0);
    EXPECT_NEAR(s.Distance(), 10, 1e-3f) << c.what;
    s.mouse->right = c.right;
    s.mouse->left = c.left;
    s.mouse->y = c.dy;
    s.Frame(40);
    EXPECT_NEAR(s.Distance(), c.distance, 1e-3f) << c.what;
  }
  // A button event in the frame makes the pointer's jump count as no motion.
  NavScene s(true);
  s.Frame(0);
  s.mouse->right = true;
  s.mouse->y = 0.9f;
  s.mouse->buttonEvent = true;
  s.Frame(40);
  EXPECT_NEAR(s.Distance(), 10, 1e-3f);
}

TEST(CameraNavigate, OrbitStartsWhereTheLookAtPutTheCamera) {
  // The target around a camera at the origin, on every side.
  const Vector3 targets[] = {{0, 10, 0}, {0, -10, 0}, {10, 0, 0}, {-6, 6, 3}, {4, -3, -5}, {0, 4, 1}};
  for (const Vector3& t : targets) {
    NavScene s(true);
    s.target->SetLocalPosition(-1, t.x, t.y, t.z);
    s.root->UpdateWorldMatrix();
    s.Frame(0);
    s.Frame(40);
    const float* m = s.cameraNode->GetWorldMatrixData();
    const float distance = Vector3Length(t);
    // Still at the origin, looking at the target (row 2 points from the
    // target to the eye), with a level right axis.
    EXPECT_NEAR(m[12], 0, 1e-3f) << t.x << " " << t.y << " " << t.z;
    EXPECT_NEAR(m[13], 0, 1e-3f) << t.x << " " << t.y << " " << t.z;
    EXPECT_NEAR(m[14], 0, 1e-3f) << t.x << " " << t.y << " " << t.z;
    EXPECT_NEAR(m[8], -t.x / distance, 1e-4f) << t.x << " " << t.y << " " << t.z;
    EXPECT_NEAR(m[9], -t.y / distance, 1e-4f) << t.x << " " << t.y << " " << t.z;
    EXPECT_NEAR(m[10], -t.z / distance, 1e-4f) << t.x << " " << t.y << " " << t.z;
    EXPECT_NEAR(m[2], 0, 1e-4f) << t.x << " " << t.y << " " << t.z;
    EXPECT_GT(m[6], 0) << "world +z is up: " << t.x << " " << t.y << " " << t.z;
  }
}

TEST(CameraNavigate, ModeZeroLooksAtTheTarget) {
  NavScene s(true);
  s.camera->SetCameraMovableValue(0);
  s.camera->SetCameraValue(1, 1);  // ignore input: the look-at still happens
  s.Frame(0);
  const float* m = s.cameraNode->GetWorldMatrixData();
  // The camera looks along its -Z axis: row 2 points from the target back
  // to the eye.
  EXPECT_NEAR(m[8], 0, 1e-5f);
  EXPECT_NEAR(m[9], -1, 1e-5f);
  EXPECT_NEAR(m[10], 0, 1e-5f);
  EXPECT_EQ(s.camera->Navigate(0), 0);

  // Movable value 2 on a node with one frame navigates like mode 1.
  NavScene two(false);
  two.camera->SetCameraMovableValue(2);
  two.Frame(0);
  two.keyboard->down = 76;
  two.Frame(1000);
  EXPECT_NEAR(two.Position(two.cameraNode).z, -250, 1e-2f);
}

TEST(CameraNavigate, NothingWithoutMouseOrKeyboard) {
  NavScene s(false);
  s.core->SetInstance(Kind::Keyboard, nullptr);
  s.keyboard->down = 76;
  s.Frame(1000);
  EXPECT_NEAR(s.Position(s.cameraNode).z, 0, 1e-6f);
}
