// The camera and camera-frame methods run through the scene scripting
// service.
#include <gtest/gtest.h>

#include "interfaces/InputManager.h"
#include "scene/Camera.h"
#include "scene/CameraFrame.h"
#include "script/ArgumentsImp.h"
#include "script/ScriptEngineImp.h"
#include "script/VariantImp.h"
#include "tests/script/BindingsTestSupport.h"

namespace {

using namespace MRV2;
using MRV2Test::ScriptScene;

// Runs camera and camera-frame commands as script text against a fresh scene for each test, then
// checks the effect on the C++ objects behind them. Script commands build the cameras, and the
// tests read the result back through the element interfaces or as a command's result text. Two
// tests also put fakes into the core's instance table to see which listeners are registered and
// which messages are posted. They set those entries back to null before their local fakes go out
// of scope.
class CameraBindingsTest : public ::testing::Test {
protected:
  ScriptScene s;
};

TEST_F(CameraBindingsTest, CommandTable) { s.RunTable("camera_rows.tsv"); }

TEST_F(CameraBindingsTest, AnglesAreHeldInRadians) {
  s.Build({"CreateCamera('cam')", "Camera('cam').CameraFrame(0).SetCameraFOV(45)",
           "Camera('cam').SetCameraMaxUAngle(90)", "Camera('cam').SetCameraMinVAngle(-30)"});
  auto* camera = s.Find<Camera>("cam");
  auto* frame = MRV2Test::FrameAt<CameraFrame>(camera, 0);
  ASSERT_TRUE(frame);
  // Script angles are in degrees, the stored ones in radians: 45 * pi / 180 = 0.7853982.
  EXPECT_EQ(frame->GetCameraFOV(), 0.7853982f);
  float value = 0;
  // Parameter 6 reads back the maximum U angle set above, and 9 the minimum V angle, where -30
  // degrees keeps its sign as -0.5235988.
  ASSERT_TRUE(camera->GetCameraParameter(6, &value));
  EXPECT_EQ(value, 1.5707964f);
  ASSERT_TRUE(camera->GetCameraParameter(9, &value));
  EXPECT_EQ(value, -0.5235988f);
  // The getter converts back, so a script reads the 45 it wrote.
  EXPECT_EQ(s.Run("Camera('cam').CameraFrame(0).GetCameraFOV()").result, "45");
}

TEST_F(CameraBindingsTest, TheCurrentCameraTakesThePreviousOnesPlaceAmongTheListeners) {
  Ref<MRV2Test::FakeInputManager> input(new MRV2Test::FakeInputManager(s.core.get()));
  ASSERT_EQ(input->Init(), 0);
  // Must precede the creation of the cameras, since the first one is expected to be listening as
  // soon as it exists.
  s.core->SetInstance(Kind::InputManager, input.get());
  s.Build({"CreateCamera('first')", "CreateCamera('second')"});
  auto listeners = [&]() {
    Iterator* it = input->GetListeners(IteratorType::Read);
    std::vector<Element*> out = MRV2Test::Elements(it);
    input->ReleaseListeners(&it);
    return out;
  };
  // The first camera becomes current without being told to, and creating a second does not
  // displace it.
  EXPECT_EQ(listeners(), std::vector<Element*>{s.Find<Camera>("first")});
  ASSERT_EQ(s.Run("Camera('second').SetCurrentCamera()").exec, 0);
  EXPECT_EQ(listeners(), std::vector<Element*>{s.Find<Camera>("second")});
  EXPECT_EQ(s.scene->GetCurrentCamera(), s.Find<Camera>("second"));
  s.core->SetInstance(Kind::InputManager, nullptr);
}

TEST_F(CameraBindingsTest, WithoutASceneGraphTheCurrentCameraOnlyRedraws) {
  s.Build({"CreateCamera('a')", "CreateCamera('b')"});
  Ref<Camera> other(s.Find<Camera>("b"));
  Ref<MRV2Test::CommandMessageModule> messages(new MRV2Test::CommandMessageModule(s.core.get()));
  Ref<MRV2Test::FakeModuleContainer> modules(new MRV2Test::FakeModuleContainer(s.core.get()));
  modules->AddModule(messages.get());
  // Installed after the cameras are built, so the list holds only what the direct calls below
  // post.
  s.core->SetInstance(Kind::ModuleContainer, modules.get());
  auto* engine = static_cast<ScriptEngineImp*>(s.core->GetInstance(Kind::ScriptEngine));
  const FunctionRecord* set = engine->FindFunction("setcurrentcamera");
  const FunctionRecord* get = engine->FindFunction("getcurrentcamera");
  ASSERT_TRUE(set && get);

  s.core->SetInstance(Kind::SceneGraph, nullptr);
  ArgumentsImp none;
  // Called through its record rather than as script text, so only the method itself meets the null
  // scene graph entry.
  EXPECT_EQ(set->method(other.get(), &none), 0);
  VariantImp result;
  EXPECT_EQ(get->resultMethod(other.get(), &none, &result), 0);
  EXPECT_TRUE(result.IsEmpty());
  s.core->SetInstance(Kind::SceneGraph, s.scene.get());
  // Still the first camera: the call made without a scene graph changed no current camera.
  EXPECT_EQ(s.scene->GetCurrentCamera(), s.Find<Camera>("a"));
  EXPECT_EQ(messages->commands, std::vector<int>{6});
  s.core->SetInstance(Kind::ModuleContainer, nullptr);
}

}  // namespace
