#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "interfaces/Keyboard.h"
#include "interfaces/Mouse.h"
#include "tests/viewer/InputFakes.h"
#include "scene/Animatable.h"
#include "scene/Camera.h"
#include "scene/SceneGraph.h"
#include "tests/script/SceneGraphUtilTestSupport.h"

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

namespace {

constexpr float kPi = 3.14159265f;

/// The orbit angles the camera's view shows: U turned from +y towards +x,
/// V tilted from straight down (a level view reads pi / 2).
struct Angles {
  float u, v;
};

Angles ViewAngles(Node* node) {
  const float* m = node->GetWorldMatrixData();
  Vector3 a{-m[8], -m[9], -m[10]};
  Vector3Normalize(a);
  return {std::atan2(a.x, a.y), std::acos(std::clamp(-a.z, -1.0f, 1.0f))};
}

/// The difference of two angles in radians, folded into [0, pi].
float AngleApart(float a, float b) {
  float d = std::fmod(std::fabs(a - b), 2 * kPi);
  return std::min(d, 2 * kPi - d);
}

/// One frame of a drag from the pointer's last place by (dx, dy), with the
/// given buttons held.
void Drag(NavScene& s, float dx, float dy, bool left, bool right) {
  s.mouse->left = left;
  s.mouse->right = right;
  s.mouse->x += dx;
  s.mouse->y += dy;
  s.Frame(40);
}

/// A move made as the node's script setters make it.
void ScriptMove(Node* node, float x, float y, float z) {
  node->SetLocalPosition(-1, x, y, z);
  node->UpdateWorldMatrix();
  node->SetTransformChanged(1);
  node->UpdateAttachedElements();
}

}  // namespace

TEST(CameraNavigate, ADragTurnsBothAnglesAndTheLimitsHoldThem) {
  // The camera starts at the origin looking at the target on +y: U 0,
  // V pi / 2. Both rotation speeds are 0.007, 2.1 per unit of drag.
  struct {
    const char* what;
    int limit;  // camera parameter: 6 MaxU, 7 MaxV, 8 MinU, 9 MinV; 0 none
    float value;
    float dx, dy;
    Angles expected;
  } cases[] = {
      {"a drag turns U by 2.1 dx and V by -2.1 dy", 0, 0, 0.1f, 0.05f, {0.21f, kPi / 2 - 0.105f}},
      {"U is held at its maximum", 6, 0.1f, 0.2f, 0, {0.1f, kPi / 2}},
      {"U is held at its minimum", 8, -0.1f, -0.2f, 0, {-0.1f, kPi / 2}},
      {"V is held at its maximum", 7, kPi / 2 + 0.1f, 0, -0.2f, {0, kPi / 2 + 0.1f}},
      {"V is held at its minimum", 9, kPi / 2 - 0.1f, 0, 0.2f, {0, kPi / 2 - 0.1f}},
  };
  for (const auto& c : cases) {
    NavScene s(true);
    if (c.limit) s.camera->SetCameraParameter(c.limit, c.value);
    s.Frame(0);
    Drag(s, c.dx, c.dy, true, false);
    const Angles seen = ViewAngles(s.cameraNode);
    EXPECT_LT(AngleApart(seen.u, c.expected.u), 1e-3f) << c.what << ": U " << seen.u;
    EXPECT_NEAR(seen.v, c.expected.v, 1e-3f) << c.what;
    EXPECT_NEAR(s.Distance(), 10, 1e-3f) << c.what;
  }
}

TEST(CameraNavigate, AnglesAreDerivedAgainAfterAScriptMoveOrAMovedTarget) {
  // A drag up by a whole unit tilts V to pi / 2 + 2.1, past straight up:
  // the view is the one of U pi, V 2.61. A maximum V of 3 set afterwards
  // then holds the kept V (turning the view) unless the angles were read
  // again from the view in between.
  struct {
    const char* what;
    int move;  // 0 none, 1 the camera moved by script, 2 the target moved
    Angles expected;
  } cases[] = {
      {"kept angles meet the new limit", 0, {0, 3.0f}},
      {"a script move makes the camera look at the target again", 1, {0, kPi / 2}},
      {"a moved target keeps the view", 2, {kPi, 2 * kPi - (kPi / 2 + 2.1f)}},
  };
  for (const auto& c : cases) {
    NavScene s(true);
    s.Frame(0);
    Drag(s, 0, -1, true, false);
    s.mouse->left = false;
    if (c.move == 1) ScriptMove(s.cameraNode, 0, 0, 0);
    if (c.move == 2) ScriptMove(s.target, 0, 10, 1);
    s.Frame(40);
    s.camera->SetCameraParameter(7, 3.0f);
    s.Frame(40);
    const Angles seen = ViewAngles(s.cameraNode);
    EXPECT_LT(AngleApart(seen.u, c.expected.u), 1e-3f) << c.what << ": U " << seen.u;
    EXPECT_NEAR(seen.v, c.expected.v, 1e-3f) << c.what;
  }
}

TEST(CameraNavigate, PanMovesEyeAndTargetAlikeOrTheEyeAlone) {
  // Both buttons: the shift (-dx, dy) x 300 along the camera's right and up
  // axes, scaled by MoveSpeed (0.5) and, with a target, by 0.003 x the
  // distance (10).
  struct {
    const char* what;
    bool withTarget;
    float scale;
  } cases[] = {
      {"with a target", true, 0.5f * 10 * 0.003f * 300},
      {"without a target", false, 0.5f * 300},
  };
  const float dx = 0.1f, dy = 0.05f;
  for (const auto& c : cases) {
    NavScene s(c.withTarget);
    s.Frame(0);
    const float* m = s.cameraNode->GetWorldMatrixData();
    Vector3 shift;
    for (int axis = 0; axis < 3; ++axis)
      (&shift.x)[axis] = c.scale * (-dx * m[axis] + dy * m[4 + axis]);
    const Vector3 eye = s.Position(s.cameraNode);
    const Vector3 target = c.withTarget ? s.Position(s.target) : Vector3{};
    const Angles before = ViewAngles(s.cameraNode);
    Drag(s, dx, dy, true, true);
    const Vector3 eyeAfter = s.Position(s.cameraNode);
    EXPECT_NEAR(eyeAfter.x - eye.x, shift.x, 1e-3f) << c.what;
    EXPECT_NEAR(eyeAfter.y - eye.y, shift.y, 1e-3f) << c.what;
    EXPECT_NEAR(eyeAfter.z - eye.z, shift.z, 1e-3f) << c.what;
    if (c.withTarget) {
      const Vector3 targetAfter = s.Position(s.target);
      EXPECT_NEAR(targetAfter.x - target.x, shift.x, 1e-3f) << c.what;
      EXPECT_NEAR(targetAfter.y - target.y, shift.y, 1e-3f) << c.what;
      EXPECT_NEAR(targetAfter.z - target.z, shift.z, 1e-3f) << c.what;
    }
    const Angles after = ViewAngles(s.cameraNode);
    EXPECT_LT(AngleApart(after.u, before.u), 1e-4f) << c.what << ": panning does not turn";
    EXPECT_NEAR(after.v, before.v, 1e-4f) << c.what;
  }
}

TEST(CameraNavigate, ModeOneToZeroLooksFromTheAnimatedPosition) {
  NavScene s(true);
  s.cameraNode->SetLocalPosition(-1, 3, 0, 0);
  s.root->UpdateWorldMatrix();
  s.Frame(0);
  Drag(s, 0.3f, 0.1f, true, false);
  s.mouse->left = false;
  const Vector3 navigated = s.Position(s.cameraNode);
  ASSERT_GT(std::fabs(navigated.x - 3) + std::fabs(navigated.y) + std::fabs(navigated.z), 1.0f) << "the orbit moved";

  s.camera->SetCameraMovableValue(0);
  s.Frame(40);
  const Vector3 eye = s.Position(s.cameraNode);
  EXPECT_NEAR(eye.x, 3, 1e-4f);
  EXPECT_NEAR(eye.y, 0, 1e-4f);
  EXPECT_NEAR(eye.z, 0, 1e-4f);
  // Row 2 points from the target (0, 10, 0) back to the eye.
  const float* m = s.cameraNode->GetWorldMatrixData();
  const float length = std::sqrt(3.0f * 3 + 10 * 10);
  EXPECT_NEAR(m[8], 3 / length, 1e-4f);
  EXPECT_NEAR(m[9], -10 / length, 1e-4f);
  EXPECT_NEAR(m[10], 0, 1e-4f);
}
