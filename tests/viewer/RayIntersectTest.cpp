/*
 * Checks how RayIntersectImp sends a ray from the scene's current camera through a screen point
 * onto a horizontal plane. RayScene builds the camera and, if asked, a video driver. A test then
 * sets the plane point and the screen position and calls Intersect, which returns 0 or 1 and
 * updates the state that GetHitPoint and GetHitDelta read. Screen positions are fractions of half
 * the view, with 0 at the centre. The delta depends on the previous call, so the order of calls on
 * one object matters.
 */
#include <gtest/gtest.h>

#include <vector>

#include "interfaces/VideoDriver.h"
#include "scene/Camera.h"
#include "scene/CameraFrame.h"
#include "scene/SceneGraph.h"
#include "tests/script/SceneGraphUtilTestSupport.h"
#include "viewer/RayIntersectImp.h"
#include "viewer/ViewerKinds.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

// A 90 degree view in radians. Its half width equals the distance, so from a height of 10 a screen
// x of 0.5 lands 5 to the side, and a screen y of 1 lands 10 * 48 / 64 = 7.5 away.
constexpr float kQuarterTurn = 1.5707964f;

/// A camera with a 90 degree view placed by a world matrix, over a 64 x 48
/// device unless told otherwise.
struct RayScene : UtilScene {
  RayScene(const std::vector<float>& world, float farClip, bool device) {
    cameraNode = AddNode("Cam");
    camera = util->CreateCamera(cameraNode, nullptr, kQuarterTurn);
    FrameAt<CameraFrame>(camera, 0)->SetClipPlanes(1, farClip);
    cameraNode->SetWorldMatrixData(world.data());
    scene->SetCurrentCamera(camera);
    if (device) {
      driver = Ref<VideoDriver>(new FakeDriver(core.get()));
      core->SetInstance(Kind::VideoDriver, driver.get());
    }
  }
  Node* cameraNode = nullptr;
  Camera* camera = nullptr;
  Ref<VideoDriver> driver;
};

/// Rows right, up, forward and the position; the camera looks along -forward.
std::vector<float> Placed(Vector3 r, Vector3 u, Vector3 f, Vector3 o) {
  // Points are row vectors here, so the position fills elements 12 to 14.
  return {r.x, r.y, r.z, 0, u.x, u.y, u.z, 0, f.x, f.y, f.z, 0, o.x, o.y, o.z, 1};
}

std::vector<float> Three(const float* v) { return {v[0], v[1], v[2]}; }

}  // namespace

TEST(RayIntersect, HitsOnTheHorizontalPlane) {
  const auto down = [](float z) { return Placed({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, z}); };
  // Forward is -y, so this camera looks along +y and its ray never meets a plane of constant z.
  const auto level = Placed({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 0, 10});
  struct {
    const char* what;
    std::vector<float> world;
    float farClip;
    bool device;
    float planeZ, sx, sy;
    int result;
    std::vector<float> hit;
  } cases[] = {
      {"straight down", down(10), 50, true, 0, 0, 0, 0, {0, 0, 0}},
      {"to the right: half width at tan 45", down(10), 50, true, 0, 0.5f, 0, 0, {5, 0, 0}},
      {"upwards on screen is -up, height by the 4:3 aspect", down(10), 50, true, 0, 0, 1, 0, {0, -7.5f, 0}},
      {"raised plane", down(10), 50, true, 4, 0, 0, 0, {0, 0, 4}},
      {"plane behind the eye: mirrored in front", down(-10), 50, true, 0, 0, 0, 0, {0, 0, -20}},
      {"far -1 without renderer: the longest ray, same direction", down(10), -1, true, 0, 0.5f, 0, 0, {5, 0, 0}},
      {"no device: aspect 1.3333, failure reported", down(10), 50, false, 0, 0, 1, 1, {0, -7.50019f, 0}},
      {"looking level: parallel, hit unchanged", level, 50, true, 0, 0, 0, 0, {0, 0, 0}},
      {"far 0: no direction", down(10), 0, true, 0, 0, 0, 1, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    RayScene s(c.world, c.farClip, c.device);
    Ref<RayIntersect> ray(new RayIntersectImp(s.core.get()));
    // Only z matters for a horizontal plane. The 3 and -2 must not show up in any expected hit.
    ray->SetPlanePoint(3, -2, c.planeZ);
    ray->SetScreenX(c.sx);
    ray->SetScreenY(c.sy);
    EXPECT_EQ(ray->Intersect(), c.result) << c.what;
    float hit[3], delta[3];
    ray->GetHitPoint(hit);
    ray->GetHitDelta(delta);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(hit[i], c.hit[i], 1e-3f) << c.what << " axis " << i;
    EXPECT_EQ(Three(delta), std::vector<float>({0, 0, 0})) << c.what << ": the first delta is zero";
  }
}

TEST(RayIntersect, DeltasFollowThePointer) {
  RayScene s(Placed({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 10}), 50, true);
  RegisterViewerKinds(s.core.Creators());
  // The creator table can make a RayIntersect once RegisterViewerKinds has run.
  Ref<RayIntersect> ray(static_cast<RayIntersect*>(s.core->Create(Kind::RayIntersect, 0)));
  ASSERT_TRUE(ray);
  float v[3];
  ray->GetPlanePoint(v);
  EXPECT_EQ(Three(v), std::vector<float>({0, 0, 0}));
  ray->GetCameraPosition(v);
  EXPECT_EQ(Three(v), std::vector<float>({1, 2, 10}));
  // The eye is at (1, 2, 10). The hits are (1, 2), (3, 2), (3, 2) and (1, 5), and each delta is
  // the difference from the hit before. The first has no predecessor and gives zero.
  const struct {
    float sx, sy;
    std::vector<float> delta;
  } steps[] = {{0, 0, {0, 0, 0}}, {0.2f, 0, {2, 0, 0}}, {0.2f, 0, {0, 0, 0}}, {0, -0.4f, {-2, 3, 0}}};
  for (const auto& step : steps) {
    ray->SetScreenX(step.sx);
    ray->SetScreenY(step.sy);
    EXPECT_EQ(ray->Intersect(), 0);
    ray->GetHitDelta(v);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i], step.delta[i], 1e-4f) << step.sx << " " << step.sy;
  }
  EXPECT_EQ(ray->GetScreenY(), -0.4f);
}

TEST(RayIntersect, WithoutCameraNothingMoves) {
  UtilScene s;
  Ref<RayIntersect> ray(new RayIntersectImp(s.core.get()));
  // The 9s show that the getters write zeros even after a failed Intersect.
  float v[3] = {9, 9, 9};
  EXPECT_EQ(ray->Intersect(), 1);
  ray->GetHitPoint(v);
  EXPECT_EQ(Three(v), std::vector<float>({0, 0, 0}));
  ray->GetCameraPosition(v);
  EXPECT_EQ(Three(v), std::vector<float>({0, 0, 0}));
  s.core->SetInstance(Kind::SceneGraph, nullptr);
  EXPECT_EQ(ray->Intersect(), 1);
}
