// The viewport and viewport-frame methods run through the scene scripting
// service.
#include <gtest/gtest.h>

#include <string>

#include "scene/Viewport.h"
#include "scene/ViewportFrame.h"
#include "script/ArgumentsImp.h"
#include "script/ScriptEngineImp.h"
#include "script/VariantImp.h"
#include "tests/script/BindingsTestSupport.h"

namespace {

using namespace MRV2;
using MRV2Test::ScriptScene;

class ViewportBindingsTest : public ::testing::Test {
protected:
  ScriptScene s;
};

TEST_F(ViewportBindingsTest, CommandTable) { s.RunTable("viewport_rows.tsv"); }

TEST_F(ViewportBindingsTest, ColoursAreStoredOpaqueAndAnsweredWithoutAlpha) {
  s.Build({"CreateViewport('v')"});
  // Creating the viewport already brings frame 0; no command here makes one.
  auto* frame = MRV2Test::FrameAt<ViewportFrame>(s.Find<Viewport>("v"), 0);
  ASSERT_TRUE(frame);
  // The name builds both the Set and the Get command, while the member pointer reads the stored
  // colour directly, without the script.
  struct Case {
    const char* name;
    PackedColor* (ViewportFrame::*get)(PackedColor*);
  } cases[] = {{"ViewportBackgroundColor", &ViewportFrame::GetViewportBackgroundColor},
               {"ViewportAmbientColor", &ViewportFrame::GetViewportAmbientColor},
               {"ViewportMinLight", &ViewportFrame::GetViewportMinLight},
               {"ViewportMaxLight", &ViewportFrame::GetViewportMaxLight},
               {"ViewportFogColor", &ViewportFrame::GetViewportFogColor}};
  for (const Case& c : cases) {
    std::string prefix = std::string("Viewport('v').ViewportFrame(0).");
    ASSERT_EQ(s.Run(prefix + "Set" + c.name + "(#80A1B2C3)").exec, 0) << c.name;
    // Starts at 0 so that a getter that writes nothing fails the check.
    PackedColor stored = 0;
    (frame->*c.get)(&stored);
    // The alpha of 80 given in the script is replaced by FF when stored, and the answer has a top
    // byte of 0: 0x00A1B2C3, or 10597059 as text.
    EXPECT_EQ(stored, 0xFFA1B2C3u) << c.name;
    EXPECT_EQ(s.Run(prefix + "Get" + c.name + "()").result, std::to_string(0x00A1B2C3)) << c.name;
  }
}

TEST_F(ViewportBindingsTest, WithoutASceneGraphTheCurrentViewportOnlyRedraws) {
  s.Build({"CreateViewport('v')", "CreateViewport('w')"});
  Ref<Viewport> other(s.Find<Viewport>("w"));
  Ref<MRV2Test::CommandMessageModule> messages(new MRV2Test::CommandMessageModule(s.core.get()));
  Ref<MRV2Test::FakeModuleContainer> modules(new MRV2Test::FakeModuleContainer(s.core.get()));
  modules->AddModule(messages.get());
  s.core->SetInstance(Kind::ModuleContainer, modules.get());
  auto* engine = static_cast<ScriptEngineImp*>(s.core->GetInstance(Kind::ScriptEngine));
  // The functions are looked up by lower-case name and called directly with 'w' as the viewport,
  // without any script text.
  const FunctionRecord* set = engine->FindFunction("setcurrentviewport");
  const FunctionRecord* get = engine->FindFunction("getcurrentviewport");
  ASSERT_TRUE(set && get);

  // Only the core's entry is cleared; s.scene still holds the scene, so it can be put back and
  // asked below.
  s.core->SetInstance(Kind::SceneGraph, nullptr);
  ArgumentsImp none;
  EXPECT_EQ(set->method(other.get(), &none), 0);
  VariantImp result;
  EXPECT_EQ(get->resultMethod(other.get(), &none, &result), 0);
  // The getter succeeds but leaves the result unset.
  EXPECT_TRUE(result.IsEmpty());
  s.core->SetInstance(Kind::SceneGraph, s.scene.get());
  // 'v' is still current, so the call on 'w' changed nothing in the scene.
  EXPECT_EQ(s.scene->GetCurrentViewport(), s.Find<Viewport>("v"));
  // One command in all: the setter sent it and the getter sent none.
  EXPECT_EQ(messages->commands, std::vector<int>{6});
  // Taken out of the core before the local references end with this scope.
  s.core->SetInstance(Kind::ModuleContainer, nullptr);
}

}  // namespace
