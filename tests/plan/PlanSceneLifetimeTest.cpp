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

/// Script lines of the plan "P": one floor of an n x n grid of 300 x 300
/// rooms with a door in every inner wall.
std::vector<std::string> GridWithDoors(int n) {
  const std::string floor = "PlanTool('P').Floor(0)";
  const int side = n + 1;
  std::vector<std::string> lines = {"CreatePlanTool('P')", "PlanTool('P').CreateFloor(1)",
                                    floor + ".CreatePoint(" + std::to_string(side * side) + ")"};
  for (int i = 0; i < side * side; ++i) {
    const std::string point = floor + ".Point(" + std::to_string(i) + ")";
    lines.push_back(point + ".SetPointX(" + std::to_string(i % side * 300) + ")");
    lines.push_back(point + ".SetPointY(" + std::to_string(i / side * 300) + ")");
  }
  int wall = 0;
  for (int i = 0; i < side * side; ++i) {
    const int x = i % side, y = i / side;
    for (auto [to, door] : {std::pair{x < n ? i + 1 : -1, y > 0 && y < n}, {y < n ? i + side : -1, x > 0 && x < n}}) {
      if (to < 0) continue;
      const std::string w = floor + ".Wall(" + std::to_string(wall++) + ")";
      lines.push_back(floor + ".CreateWall(1)");
      lines.push_back(w + ".SetSrcPoint(" + std::to_string(i) + ")");
      lines.push_back(w + ".SetDesPoint(" + std::to_string(to) + ")");
      if (door) lines.push_back(w + ".CreateHole(1)");
    }
  }
  return lines;
}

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
