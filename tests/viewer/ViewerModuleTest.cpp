// The viewer module: frame intervals, held elements, scene loading without a
// download module, and the frame a Paint draws.
#include <gtest/gtest.h>

#include "scene/SceneGraph.h"
#include "scene/SceneKinds.h"
#include "script/ScriptKinds.h"
#include "tests/scene/DeviceFakes.h"
#include "tests/viewer/FakeSceneGraphUtil.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer/Renderer.h"
#include "viewer/ScreenImp.h"
#include "viewer/ViewerModuleImp.h"

namespace {

using namespace MRV2;
using ViewerTest::ViewerCore;

bool Display60(Platform::DEVMODE* mode) {
  mode->dmFields = Platform::DM_DISPLAYFREQUENCY;
  mode->dmDisplayFrequency = 60;
  return true;
}

bool DisplayWithoutRate(Platform::DEVMODE* mode) {
  mode->dmFields = Platform::DM_PELSWIDTH | Platform::DM_PELSHEIGHT;
  mode->dmPelsWidth = 800;
  mode->dmPelsHeight = 600;
  return true;
}

TEST(ViewerModule, FrameIntervalFollowsTheFrequencyOrTheDisplay) {
  struct Case {
    ScreenImp::DisplayQuery query;
    int frequency;
    unsigned interval;
  } const cases[] = {
      {Display60, -1, 16},  {Display60, 0, 16},      {Display60, 25, 40},  {Display60, 75, 13},
      {Display60, 1000, 1}, {Display60, 5000, 1},    {DisplayWithoutRate, -1, 0},
      {DisplayWithoutRate, 30, 33},
  };
  for (const Case& c : cases) {
    ViewerCore core;
    auto* screen = static_cast<ScreenImp*>(core->Create(Kind::Screen, 0));
    screen->AddRef();
    screen->SetDisplayQuery(c.query);
    screen->Refresh();
    core->SetInstance(Kind::Screen, screen);
    auto* viewer = AcquireInstanceAs<ViewerModule>(core.get());
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->GetScreenUpdateFrequency(), -1);
    viewer->SetScreenUpdateFrequency(c.frequency);
    EXPECT_EQ(viewer->GetScreenUpdateFrequency(), c.frequency);
    EXPECT_EQ(viewer->GetFrameInterval(), c.interval) << c.frequency;
    viewer->Release();
    core->SetInstance(Kind::Screen, nullptr);
    screen->Release();
  }
}

TEST(ViewerModule, AnswersItsInterfacesAndHoldsOneElement) {
  ViewerCore core;
  auto* viewer = AcquireInstanceAs<ViewerModule>(core.get());
  EXPECT_NE(InterfaceOf<PlugableModule>(viewer), nullptr);
  EXPECT_NE(InterfaceOf<Paintable>(viewer), nullptr);
  EXPECT_NE(InterfaceOf<AppRunner>(viewer), nullptr);
  EXPECT_EQ(viewer->GetInterface(33), nullptr);
  Element* held = core->Create(Kind::String, 0);
  held->AddRef();
  EXPECT_EQ(viewer->SetHeldElement(held), 0);
  EXPECT_EQ(held->GetRefCount(), 2);
  EXPECT_EQ(viewer->GetHeldElement(), held);
  viewer->Release();  // lets go of the held element
  EXPECT_EQ(held->GetRefCount(), 1);
  held->Release();
}

TEST(ViewerModule, LoadSceneWithoutTheDownloadModuleAnswersOne) {
  ViewerCore core;
  auto* viewer = AcquireInstanceAs<ViewerModule>(core.get());
  EXPECT_EQ(viewer->LoadScene("http://example.invalid/rooms/hall.mrv"), 1);
  EXPECT_EQ(viewer->LoadScene(""), 1);
  viewer->Release();
}

TEST(ViewerModule, PaintAdvancesTheSceneAndBringsTheDeviceBack) {
  ViewerCore core;
  RegisterSceneKinds(core.Creators());
  RegisterScriptKinds(core.Creators());
  core.Creators().Set(Kind::SceneGraphUtil, &ViewerTest::FakeSceneGraphUtil::Make);
  core.Creators().Set(Kind::VideoDriver, &MakeElement<MRV2Test::FakeDriver>);
  auto* viewer = AcquireInstanceAs<ViewerModule>(core.get());
  auto* paint = InterfaceOf<Paintable>(viewer);
  // No scene: nothing happens.
  EXPECT_EQ(paint->Paint(40, 1), 0);
  auto* scene = KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0));
  core->SetInstance(Kind::SceneGraph, scene);
  auto* renderer = AcquireInstanceAs<Renderer>(core.get());
  auto* driver = AcquireInstanceAs<VideoDriver>(core.get());
  EXPECT_EQ(renderer->GetDevice(), nullptr);
  EXPECT_EQ(paint->Paint(40, 1), 0);
  EXPECT_EQ(scene->GetTimeStep(), 40);
  EXPECT_EQ(renderer->GetDevice(), driver->GetDevice());
  renderer->SetDevice(nullptr);
  renderer->Release();
  driver->Release();
  viewer->Release();
  core->SetInstance(Kind::SceneGraph, nullptr);
  scene->Release();
}

}  // namespace
