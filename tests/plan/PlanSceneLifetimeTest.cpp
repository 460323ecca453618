// A scene that holds a building plan goes as a whole once its last holder
// lets it go: the plan names its scene without keeping it. Scenes loaded,
// shown and replaced again and again leave nothing behind, and what a
// caller still holds of a scene that went stays usable.
#include <string>
#include <vector>

#include "core/Iterator.h"
#include "plan/Geometri.h"
#include "plan/PlanRecord.h"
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

/// The first element of a floor's list of kind, or null.
template <class T>
T* FirstOf(BFloor* floor) {
  Iterator* it = floor->GetElements(T::kKind, IteratorType::Read);
  if (!it) return nullptr;
  it->First();
  T* first = it->IsEnd() ? nullptr : CurrentAs<T>(it);
  floor->ReleaseElements(T::kKind, &it);
  return first;
}

/// What each call of a floor, one of its walls and one of its points
/// answers, in order: the floor's build, unbuild, the wall's and the point's
/// geometry calls, then the floor's empty.
std::vector<int> Answers(BFloor* floor, BWall* wall, BPoint* point) {
  std::vector<int> out = {floor->Build(), floor->Unbuild()};
  for (Element* element : {static_cast<Element*>(wall), static_cast<Element*>(point)}) {
    Geometri* geometry = InterfaceOf<Geometri>(element);
    if (!geometry) {
      out.push_back(-1);
      continue;
    }
    out.insert(out.end(), {geometry->BuildGeometry(3), geometry->PlaceGeometry(3), geometry->RemoveGeometry(),
                           geometry->Dissolve()});
  }
  out.push_back(floor->Empty());
  return out;
}

int NodeCount(SceneGraph* scene) {
  Iterator* it = scene->GetList(Kind::Node, IteratorType::Read);
  const int count = it ? it->GetCount() : -1;
  if (it) scene->ReleaseList(Kind::Node, &it);
  return count;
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

// A floor, wall or point a caller holds outlives its place in the plan,
// whether the scene went with the plan, emptied itself (the plan goes) or
// emptied the plan (which stays): the floor names no plan tool, and every
// call of the three answers as it does for a floor that never had one,
// touching nothing of a scene that stays.
TEST(PlanSceneLifetime, AFloorWallOrPointHeldPastItsPlanAnswersAsWithNoTool) {
  const std::string file = TempFile("grid.mrv");
  SaveGrid(file, 2);
  PlanScene s;
  std::vector<int> withoutTool;
  {
    Ref<BFloor> floor(KindCastAs<BFloor>(s.core->Create(Kind::BFloor, 0)));
    Ref<BWall> wall(KindCastAs<BWall>(s.core->Create(Kind::BWall, 0)));
    Ref<BPoint> point(KindCastAs<BPoint>(s.core->Create(Kind::BPoint, 1)));
    ASSERT_TRUE(floor && wall && point);
    wall->SetFloor(floor.get());
    point->SetFloor(floor.get());
    ASSERT_EQ(wall->SetPoint(0, point.get()), 0);
    withoutTool = Answers(floor.get(), wall.get(), point.get());
  }
  ASSERT_EQ(withoutTool.front(), 28) << "a floor without a tool builds nothing";

  enum class Leaves { SceneReleased, SceneCleanedUp, PlanEmptied };
  for (Leaves how : {Leaves::SceneReleased, Leaves::SceneCleanedUp, Leaves::PlanEmptied}) {
    SCOPED_TRACE(how == Leaves::SceneReleased ? "scene released"
                 : how == Leaves::SceneCleanedUp ? "scene cleaned up"
                                                 : "plan emptied");
    Ref<SceneGraph> scene = Loaded(s.core.get(), file);
    BPlanTool* tool = FirstTool(scene.get());
    ASSERT_NE(tool, nullptr);
    Ref<BFloor> floor;
    {
      HeldList<BPlanTool> floors(tool, tool->GetFloors(IteratorType::Read), &BPlanTool::ReleaseFloors);
      ASSERT_TRUE(floors);
      floors->First();
      floor = Ref<BFloor>(CurrentAs<BFloor>(floors.get()));
    }
    ASSERT_NE(floor.get(), nullptr);
    Ref<BWall> wall(FirstOf<BWall>(floor.get()));
    Ref<BPoint> point(FirstOf<BPoint>(floor.get()));
    ASSERT_TRUE(wall && point);
    ASSERT_NE(wall->GetWallNode(0), nullptr) << "the loaded plan was built";
    ASSERT_EQ(floor->GetPlanTool(), tool);

    // Nothing else holds the tool: it goes with the scene or its clean-up.
    if (how == Leaves::SceneReleased)
      scene.Reset();
    else if (how == Leaves::SceneCleanedUp)
      ASSERT_EQ(scene->CleanUp(), 0);
    else
      ASSERT_EQ(tool->Empty(), 0);
    EXPECT_EQ(floor->GetPlanTool(), nullptr);
    const int nodes = scene ? NodeCount(scene.get()) : 0;
    EXPECT_EQ(Answers(floor.get(), wall.get(), point.get()), withoutTool);
    if (scene) EXPECT_EQ(NodeCount(scene.get()), nodes) << "the calls touched the scene that stays";
  }
}
