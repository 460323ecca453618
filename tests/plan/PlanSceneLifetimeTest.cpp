// A scene that holds a building plan goes as a whole once its last holder
// lets it go: the plan names its scene without keeping it. Scenes loaded,
// shown and replaced again and again leave nothing behind, and what a
// caller still holds of a scene that went stays usable.
#include <string>
#include <vector>

#include "core/Iterator.h"
#include "scene/Node.h"
#include "tests/plan/PlanSceneSupport.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

/// A file in the test's private temporary folder.
std::string TempFile(const char* name) { return PrivateRoot() + "/tmp/" + name; }

/// Saves the plan of GridWithDoors(n) as the scene file at path.
void SaveGrid(const std::string& path, int n) {
  PlanScene s;
  s.Script(GridWithDoors(n));
  ASSERT_EQ(s.scene->SetSaveFileName(path.c_str()), 0);
  ASSERT_EQ(s.scene->Save(), 0);
}

/// The scene file at path, loaded into a scene of its own.
Ref<SceneGraph> Loaded(Core* core, const std::string& path) {
  auto scene = Make<SceneGraph>(core);
  scene->SetFileName(path.c_str());
  EXPECT_EQ(scene->Load(), 0) << path;
  return scene;
}

BPlanTool* FirstTool(SceneGraph* scene) {
  Iterator* it = scene->GetList(Kind::BPlanTool, IteratorType::Read);
  if (!it) return nullptr;
  it->First();
  auto* tool = it->IsEnd() ? nullptr : KindCastAs<BPlanTool>(static_cast<Element*>(it->GetCurrent()));
  scene->ReleaseList(Kind::BPlanTool, &it);
  return tool;
}

}  // namespace

// Each visit loads the file into a new scene, which is shown in place of
// the one before (the Core's shown scene is released, as the viewer does):
// after the first visit the live elements stay where they are.
TEST(PlanSceneLifetime, APlanSceneShownLoadedAgainAndReplacedLeavesNothingBehind) {
  const std::string file = TempFile("grid.mrv");
  SaveGrid(file, 3);
  PlanScene s;
  Ref<SceneGraph> shown = s.scene;
  long afterFirst = 0;
  for (int visit = 0; visit < 12; ++visit) {
    Ref<SceneGraph> next = Loaded(s.core.get(), file);
    BPlanTool* tool = FirstTool(next.get());
    ASSERT_NE(tool, nullptr) << "visit " << visit;
    ASSERT_EQ(tool->GetSceneGraph(), next.get());
    s.core->SetInstance(Kind::SceneGraph, next.get());
    shown = next;
    if (visit == 0) afterFirst = LiveElementCount();
  }
  EXPECT_EQ(LiveElementCount(), afterFirst) << "11 replaced plan scenes stayed behind";
  s.core->SetInstance(Kind::SceneGraph, s.scene.get());
  LiveElements live;
  shown.Reset();
  EXPECT_LT(live.Delta(), -100) << "the last scene shown went with its plan";
}

// A plan tool or node a caller still holds outlives its scene: the tool no
// longer names the scene, and building or emptying it touches nothing of
// it. The same for a tool whose node the scene let go before it went.
TEST(PlanSceneLifetime, WhatACallerHoldsOfAPlanSceneThatWentStaysUsable) {
  const std::string file = TempFile("grid.mrv");
  SaveGrid(file, 2);
  PlanScene s;
  for (bool nodeRemovedFirst : {false, true}) {
    Ref<SceneGraph> scene = Loaded(s.core.get(), file);
    Ref<BPlanTool> tool(FirstTool(scene.get()));
    ASSERT_NE(tool.get(), nullptr);
    Ref<Node> node(tool->GetNode());
    ASSERT_NE(node.get(), nullptr);
    if (nodeRemovedFirst) {
      scene->DestroyElement(node.get());
      EXPECT_EQ(FirstTool(scene.get()), nullptr);
      EXPECT_EQ(tool->GetSceneGraph(), nullptr) << "a tool out of its scene names none";
    }
    LiveElements live;
    scene.Reset();
    EXPECT_LT(live.Delta(), 0) << "removed first " << nodeRemovedFirst;
    EXPECT_EQ(tool->GetSceneGraph(), nullptr);
    EXPECT_EQ(tool->Build(), 0);
    EXPECT_EQ(tool->Unbuild(), 0);
    EXPECT_EQ(tool->Empty(), 0);
    EXPECT_EQ(node->GetParent(), nullptr) << "the node left its tree";
  }
}
