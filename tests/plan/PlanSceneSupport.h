// A scene prepared for plan scripts as mrvplan prepares it: scene, plan and
// script kinds, the scripting service and the scene construction service.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/String.h"
#include "interfaces/BPlanTool.h"
#include "interfaces/SceneGraphUtil.h"
#include "plan/BFloor.h"
#include "plan/BPoint.h"
#include "plan/BWall.h"
#include "plan/PlanReport.h"
#include "scene/SceneGraph.h"
#include "script/SceneGraphScript.h"
#include "script/ScriptKinds.h"
#include "tests/plan/PlanTestSupport.h"

namespace MRV2Test {

class PlanScene {
public:
  /// containers, when given, makes the element containers of the scene.
  explicit PlanScene(MRV2::ElementCreator containers = nullptr) {
    MRV2::RegisterScriptKinds(core.Creators());
    if (containers) core.Creators().Set(MRV2::Kind::ElementContainer, containers);
    scene = Make<MRV2::SceneGraph>(core.get());
    core->SetInstance(MRV2::Kind::SceneGraph, scene.get());
    util = MRV2::Ref<MRV2::SceneGraphUtil>::Adopt(MRV2::AcquireInstanceAs<MRV2::SceneGraphUtil>(core.get()));
    service = MRV2::Ref<MRV2::SceneGraphScript>(
        MRV2::KindCastAs<MRV2::SceneGraphScript>(core->Create(MRV2::Kind::SceneGraphScript, 0)));
    if (service) service->PrepareScene();
  }
  ~PlanScene() {
    if (scene) scene->CleanUp();
    service.Reset();
    util.Reset();
    core->SetInstance(MRV2::Kind::SceneGraph, nullptr);
  }

  /// Runs one script statement; its exec code, and the last error in *error.
  int Run(const std::string& line, std::string* error = nullptr) {
    MRV2::Ref<MRV2::String> result(MRV2::KindCastAs<MRV2::String>(core->Create(MRV2::Kind::String, 0)));
    const int exec = service->Execute(line.c_str(), result.get(), 0);
    if (error) *error = service->GetLastError() ? service->GetLastError() : "";
    return exec;
  }
  /// The result text of an expression.
  std::string Eval(const std::string& line) {
    MRV2::Ref<MRV2::String> result(MRV2::KindCastAs<MRV2::String>(core->Create(MRV2::Kind::String, 0)));
    EXPECT_EQ(service->Execute(line.c_str(), result.get(), 0), 0) << line;
    return result->GetText() ? result->GetText() : "";
  }
  /// Runs statements that must succeed.
  void Script(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
      std::string error;
      EXPECT_EQ(Run(line, &error), 0) << line << ": " << error;
    }
  }
  /// The first plan tool of the scene, or null.
  MRV2::BPlanTool* Tool(int index = 0) {
    MRV2::Iterator* it = scene->GetList(MRV2::Kind::BPlanTool, MRV2::IteratorType::Read);
    MRV2::BPlanTool* tool = nullptr;
    if (it && it->Seek(index) == 0 && !it->IsEnd()) tool = MRV2::KindCastAs<MRV2::BPlanTool>(
        static_cast<MRV2::Element*>(it->GetCurrent()));
    if (it) scene->ReleaseList(MRV2::Kind::BPlanTool, &it);
    return tool;
  }
  std::string Report(bool geometry = false) { return MRV2::DescribePlans(scene.get(), geometry); }

  PlanCore core;
  MRV2::Ref<MRV2::SceneGraph> scene;
  MRV2::Ref<MRV2::SceneGraphUtil> util;
  MRV2::Ref<MRV2::SceneGraphScript> service;
};

/// Script lines that add a closed run of walls through the given corners
/// to floor f of the plan "P": the points, then one wall from each point to
/// the next (the last to the first).
inline std::vector<std::string> PolygonScript(int f, int firstPoint, const std::vector<P2>& corners) {
  std::vector<std::string> lines;
  const std::string floor = "PlanTool('P').Floor(" + std::to_string(f) + ")";
  lines.push_back(floor + ".CreatePoint(" + std::to_string(corners.size()) + ")");
  for (size_t i = 0; i < corners.size(); i++) {
    const std::string point = floor + ".Point(" + std::to_string(firstPoint + i) + ")";
    lines.push_back(point + ".SetPointX(" + std::to_string(corners[i].x) + ")");
    lines.push_back(point + ".SetPointY(" + std::to_string(corners[i].y) + ")");
  }
  return lines;
}

/// Script lines that add one wall of floor f from point a to point b.
inline std::vector<std::string> WallScript(int f, int wall, int a, int b) {
  const std::string floor = "PlanTool('P').Floor(" + std::to_string(f) + ")";
  const std::string w = floor + ".Wall(" + std::to_string(wall) + ")";
  return {floor + ".CreateWall(1)", w + ".SetSrcPoint(" + std::to_string(a) + ")",
          w + ".SetDesPoint(" + std::to_string(b) + ")"};
}

// A 3 x 3 grid of rooms of 300 with a door in every inner wall.
inline std::vector<std::string> GridPlanLines() {
  const std::string floor = "PlanTool('P').Floor(0)";
  std::vector<std::string> lines = {"CreatePlanTool('P')", "PlanTool('P').CreateFloor(1)", floor + ".CreatePoint(16)"};
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      const std::string point = floor + ".Point(" + std::to_string(4 * j + i) + ")";
      lines.push_back(point + ".SetPointX(" + std::to_string(300 * i) + ")");
      lines.push_back(point + ".SetPointY(" + std::to_string(300 * j) + ")");
    }
  lines.push_back(floor + ".CreateWall(24)");
  int wall = 0;
  auto add = [&](int from, int to, bool door) {
    const std::string name = floor + ".Wall(" + std::to_string(wall++) + ")";
    lines.push_back(name + ".SetSrcPoint(" + std::to_string(from) + ")");
    lines.push_back(name + ".SetDesPoint(" + std::to_string(to) + ")");
    if (door) lines.push_back(name + ".CreateHole(1)");
  };
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 3; ++i) add(4 * j + i, 4 * j + i + 1, j > 0 && j < 3);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) add(4 * j + i, 4 * (j + 1) + i, i > 0 && i < 3);
  return lines;
}

/// Script lines of the plan named plan: one floor of an n x n grid of 300 x
/// 300 rooms with a door in every inner wall.
inline std::vector<std::string> GridWithDoors(int n, const std::string& plan = "P") {
  const std::string tool = "PlanTool('" + plan + "')";
  const std::string floor = tool + ".Floor(0)";
  const int side = n + 1;
  std::vector<std::string> lines = {"CreatePlanTool('" + plan + "')", tool + ".CreateFloor(1)",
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

inline void Append(std::vector<std::string>& to, const std::vector<std::string>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

}  // namespace MRV2Test
