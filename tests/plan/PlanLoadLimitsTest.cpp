// Scene files whose plans pass what a plan may hold: too many walls at one
// point, more floors, points, walls or holes than allowed, points out of
// range, more than the load's element budget. Each load fails with its
// graph empty and beyond its limits, without making what the file claims.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/Archive.h"
#include "core/Stream.h"
#include "plan/PlanLimits.h"
#include "platform/ThreadStop.h"
#include "platform/Interrupt.h"
#include "scene/SceneGraphImp.h"
#include "tests/plan/PlanSceneSupport.h"
#include "tests/scene/RecordTestSupport.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

namespace fs = std::filesystem;

constexpr size_t kHeapBound = size_t{64} << 20;

/// A double appended to b.
Bytes& F64(Bytes& b, double value) { return b.Raw(&value, 8); }

/// A plan record, built floor by floor.
struct PlanRecord {
  Bytes b;
  explicit PlanRecord(uint32_t floors) { b.End().End().End().I32(-1).I32(-1).U32(floors); }
  /// A floor with the points (x, y) and the walls (source, destination,
  /// hole count) given; holes get records of their own.
  PlanRecord& Floor(const std::vector<std::pair<double, double>>& points,
                    const std::vector<std::array<uint32_t, 3>>& walls, uint32_t pointCount = 0,
                    uint32_t wallCount = 0) {
    b.F32(4).F32(13).F32(230).U32(pointCount ? pointCount : static_cast<uint32_t>(points.size()));
    for (auto [x, y] : points) F64(F64(F64(b, x), y), 0);
    b.U32(wallCount ? wallCount : static_cast<uint32_t>(walls.size()));
    for (const auto& w : walls) {
      b.I32(static_cast<int32_t>(w[0])).I32(static_cast<int32_t>(w[1])).F32(-1).F32(-1).F32(230).U32(w[2]);
      for (uint32_t i = 0; i < w[2] && i < 4; ++i) b.F32(0.5f).F32(100).F32(0).F32(200);
    }
    return *this;
  }
};

/// A scene record with the plans (one plan tool each) in section 36, as the
/// first entry of an archive at file.
void WriteSceneFile(Core* core, const fs::path& file, const std::vector<const Bytes*>& plans) {
  Bytes r;
  r.Raw("M3D", 4).U16(3).U16(1);
  for (int i = 0; i < 44; ++i) r.v.push_back(0);
  r.End().End().End();
  const size_t start = r.v.size();
  size_t size = 0;
  for (const Bytes* plan : plans) size += plan->v.size();
  r.U16(36).U32(static_cast<uint32_t>(start + 10 + size)).U32(static_cast<uint32_t>(plans.size()));
  for (const Bytes* plan : plans) r.Raw(plan->v.data(), plan->v.size());
  r.End();
  auto archive = Make<Archive>(core);
  archive->SetMode(Archive::Write);
  ASSERT_EQ(archive->Open(file.c_str()), 0);
  Stream* stream = archive->CreateEntry("scene.m3d");
  ASSERT_NE(stream, nullptr);
  stream->Write(r.v.data(), static_cast<int>(r.v.size()));
  ASSERT_EQ(archive->CloseWriteEntry(), 0);
  ASSERT_EQ(archive->Close(), 0);
}

void WriteSceneFile(Core* core, const fs::path& file, const Bytes& plan) { WriteSceneFile(core, file, {&plan}); }

std::vector<std::pair<double, double>> Points(int count) {
  std::vector<std::pair<double, double>> points;
  for (int i = 0; i < count; ++i) points.emplace_back(100.0 * (i % 200), 100.0 * (i / 200));
  return points;
}

struct LoadRow {
  const char* name;
  Bytes plan;
  int result;  // Load's answer: 0, or 1 beyond the limits
};

/// count walls from point 0 to point 1 + i % others.
PlanRecord WallsAtOnePoint(int count, int others) {
  std::vector<std::array<uint32_t, 3>> walls;
  for (int i = 0; i < count; ++i) walls.push_back({0, 1 + static_cast<uint32_t>(i % others), 0});
  PlanRecord r(1);
  r.Floor(Points(1 + others), walls);
  return r;
}

std::vector<LoadRow> Rows() {
  std::vector<LoadRow> rows;
  static_assert(kMaxWallsAtPoint == 64);
  rows.push_back({"64 walls at a point load", WallsAtOnePoint(kMaxWallsAtPoint, kMaxWallsAtPoint).b, 0});
  rows.push_back({"17 walls at a point load", WallsAtOnePoint(17, 17).b, 0});
  rows.push_back({"8000 walls between two points", WallsAtOnePoint(8000, 1).b, 1});
  rows.push_back({"a 1000-wall star", WallsAtOnePoint(1000, 1000).b, 1});
  rows.push_back({"65 walls at a point", WallsAtOnePoint(kMaxWallsAtPoint + 1, kMaxWallsAtPoint + 1).b, 1});
  rows.push_back({"5000000 points claimed", PlanRecord(1).Floor(Points(3), {}, 5000000).b, 1});
  rows.push_back({"65537 walls claimed", PlanRecord(1).Floor(Points(2), {{0, 1, 0}}, 0, 65537).b, 1});
  rows.push_back({"65537 holes claimed", PlanRecord(1).Floor(Points(2), {{0, 1, 65537}}).b, 1});
  rows.push_back({"65537 floors claimed", PlanRecord(65537).b, 1});
  return rows;
}

class PlanLoadLimits : public ::testing::Test {
protected:
  PlanScene s;
  fs::path folder = fs::path(PrivateRoot()) / "plan-load-limits";
};

TEST_F(PlanLoadLimits, PlansBeyondWhatAPlanMayHoldFailTheLoadWithNothingMade) {
  fs::create_directories(folder);
  for (const LoadRow& row : Rows()) {
    const fs::path file = folder / "plan.mrv";
    WriteSceneFile(s.core.get(), file, row.plan);
    HeapGrowth heap;
    LiveElements live;
    s.scene->SetFileName(file.c_str());
    EXPECT_EQ(s.scene->Load(), row.result) << row.name;
    SceneGraphImp* imp = SceneGraphImpOf(s.scene.get());
    EXPECT_EQ(imp->LoadOverLimit(), row.result != 0) << row.name;
    if (row.result != 0) {
      EXPECT_EQ(s.Tool(), nullptr) << row.name << ": a failed load leaves the graph empty";
      EXPECT_LT(live.Delta(), 100) << row.name << ": nothing of what the file claims is made";
    }
    EXPECT_LT(heap.Growth(), kHeapBound) << row.name;
    s.scene->CleanUp();
  }
}

TEST_F(PlanLoadLimits, PlanItemsCountAgainstTheLoadsElementBudget) {
  fs::create_directories(folder);
  // Two floors of 600 points: 1,200 points and two floors, past a budget of
  // 1,000 elements; one floor of 600 points within it.
  PlanRecord two(2), one(1);
  two.Floor(Points(600), {}).Floor(Points(600), {});
  one.Floor(Points(600), {});
  for (const auto& [plan, result] : {std::pair{two.b, 1}, std::pair{one.b, 0}}) {
    const fs::path file = folder / "budget.mrv";
    WriteSceneFile(s.core.get(), file, plan);
    SceneGraphImpOf(s.scene.get())->SetLoadLimits(1000, LoadLimits::kReferences, LoadLimits::kNodeDepth);
    s.scene->SetFileName(file.c_str());
    EXPECT_EQ(s.scene->Load(), result);
    EXPECT_EQ(SceneGraphImpOf(s.scene.get())->LoadOverLimit(), result != 0);
    s.scene->CleanUp();
  }
}

/// A floor of count walls side by side, length long and 1,000 apart.
PlanRecord& LongWalls(PlanRecord& r, int count, double length = 4000) {
  std::vector<std::pair<double, double>> points;
  std::vector<std::array<uint32_t, 3>> walls;
  for (int i = 0; i < count; ++i) {
    points.emplace_back(0, 1000.0 * i);
    points.emplace_back(length, 1000.0 * i);
    walls.push_back({2u * i, 2u * i + 1, 0});
  }
  return r.Floor(points, walls);
}

/// A floor of count square rooms of 300, 500 apart.
PlanRecord& Squares(PlanRecord& r, int count) {
  std::vector<std::pair<double, double>> points;
  std::vector<std::array<uint32_t, 3>> walls;
  for (int i = 0; i < count; ++i) {
    const double x = 500.0 * i;
    const uint32_t first = static_cast<uint32_t>(points.size());
    for (const auto& [dx, dy] : {std::pair{0.0, 0.0}, {300.0, 0.0}, {300.0, 300.0}, {0.0, 300.0}})
      points.emplace_back(x + dx, dy);
    for (uint32_t k = 0; k < 4; ++k) walls.push_back({first + k, first + (k + 1) % 4, 0});
  }
  return r.Floor(points, walls);
}

/// What a load took of an item of its budget.
int64_t Taken(SceneGraph* scene, LoadBudget::Item item) {
  const LoadBudget& budget = SceneGraphImpOf(scene)->GetLoadBudget();
  return budget.Cap(item) - budget.Left(item);
}

// The plans of one load, however many tools and floors they have, build
// within one budget: its grid vertices are shared, and past them the quads
// are coarse; its nodes, coarse quads, room vertices and plan elements are
// the load's, and what passes them fails the load as beyond its limits
// with the heap bounded. The caps are lowered from one tool's needs, so
// that the cases stay small.
TEST_F(PlanLoadLimits, OneBudgetHoldsForEveryToolAndFloorOfALoad) {
  fs::create_directories(folder);
  const fs::path file = folder / "tools.mrv";
  PlanRecord walls(1), rooms(1), twoFloors(2);
  LongWalls(walls, 8);
  Squares(rooms, 8);
  LongWalls(LongWalls(twoFloors, 8), 8);
  // What one tool of each takes by itself.
  struct Need {
    int64_t grid, nodes, roomVertices, bytes;
  };
  auto need = [&](const Bytes& plan) {
    WriteSceneFile(s.core.get(), file, plan);
    s.scene->SetFileName(file.c_str());
    EXPECT_EQ(s.scene->Load(), 0);
    const Need taken{Taken(s.scene.get(), LoadBudget::kPlanGridVertices), Taken(s.scene.get(), LoadBudget::kPlanNodes),
                     Taken(s.scene.get(), LoadBudget::kPlanRoomVertices), Taken(s.scene.get(), LoadBudget::kLoadBytes)};
    s.scene->CleanUp();
    return taken;
  };
  const Need wall = need(walls.b), room = need(rooms.b);
  // Every piece is charged its weight to the load's memory, and each tool
  // and floor its fixed cost.
  EXPECT_GE(wall.bytes, wall.grid * LoadLimits::kGridVertexWeight + wall.nodes * LoadLimits::kPlanNodeWeight +
                            LoadLimits::kPlanToolBytes + LoadLimits::kPlanFloorBytes);
  ASSERT_GT(wall.grid, 1000);
  ASSERT_EQ(wall.nodes, 16);
  ASSERT_EQ(room.roomVertices, 32);
  ASSERT_EQ(Taken(s.scene.get(), LoadBudget::kPlanCoarseQuads), 0);
  struct Case {
    const char* what;
    std::vector<const Bytes*> plans;
    LoadBudget::Item item;  // the lowered cap
    int64_t cap;
    int result;
    bool coarse;  // quads were built coarse
  } cases[] = {
      {"two tools within the grid vertices", {&walls.b, &walls.b}, LoadBudget::kPlanGridVertices, 2 * wall.grid, 0,
       false},
      {"two tools past the grid vertices", {&walls.b, &walls.b}, LoadBudget::kPlanGridVertices, wall.grid * 3 / 2, 0,
       true},
      {"two floors past the grid vertices", {&twoFloors.b}, LoadBudget::kPlanGridVertices, wall.grid * 3 / 2, 0, true},
      {"eight tools past the coarse quads", std::vector<const Bytes*>(8, &walls.b), LoadBudget::kPlanCoarseQuads, 100,
       1, true},
      {"two tools past the nodes", {&walls.b, &walls.b}, LoadBudget::kPlanNodes, wall.nodes * 3 / 2, 1, false},
      {"two tools past the room vertices", {&rooms.b, &rooms.b}, LoadBudget::kPlanRoomVertices,
       room.roomVertices * 3 / 2, 1, false},
      {"two tools past the plan elements", {&walls.b, &walls.b}, LoadBudget::kPlanElements, 30, 1, false},
      {"two tools past the load's memory build coarse", {&walls.b, &walls.b}, LoadBudget::kLoadBytes,
       wall.bytes * 3 / 2, 0, true},
      {"two tools far past the load's memory", {&walls.b, &walls.b}, LoadBudget::kLoadBytes, wall.bytes * 21 / 20, 1,
       true},
  };
  for (const Case& c : cases) {
    WriteSceneFile(s.core.get(), file, c.plans);
    LoadBudget& budget = SceneGraphImpOf(s.scene.get())->GetLoadBudget();
    const int64_t cap = budget.Cap(c.item);
    budget.SetCap(c.item, c.cap);
    if (c.item == LoadBudget::kPlanCoarseQuads) budget.SetCap(LoadBudget::kPlanGridVertices, wall.grid);
    HeapGrowth heap;
    s.scene->SetFileName(file.c_str());
    EXPECT_EQ(s.scene->Load(), c.result) << c.what;
    EXPECT_EQ(SceneGraphImpOf(s.scene.get())->LoadOverLimit(), c.result != 0) << c.what;
    EXPECT_LE(Taken(s.scene.get(), c.item), c.cap) << c.what;
    EXPECT_LE(Taken(s.scene.get(), LoadBudget::kPlanGridVertices), budget.Cap(LoadBudget::kPlanGridVertices))
        << c.what;
    EXPECT_EQ(Taken(s.scene.get(), LoadBudget::kPlanCoarseQuads) > 0, c.coarse) << c.what;
    EXPECT_LT(heap.Growth(), kHeapBound) << c.what;
    if (c.result != 0) EXPECT_EQ(s.Tool(), nullptr) << c.what << ": a failed load leaves the graph empty";
    s.scene->CleanUp();
    budget.SetCap(c.item, cap);
    budget.SetCap(LoadBudget::kPlanGridVertices, LoadLimits::kPlanGridVertices);
  }
}


namespace {

/// How a stop reaches a load in ALoadReadsItsStopAndEndsAsCancelled.
enum class StopAt { kBeginByThread, kBeginByProcess, kMidBuildByThread };

/// The thread's stop signal the hook raises, the plan nodes at which it
/// raises it and those taken when it did (the test's own thread only).
std::shared_ptr<std::atomic<bool>> gStopToRaise;
int64_t gRaiseAtNodes = 0;
int64_t gNodesAtRaise = -1;

void RaiseMidBuild(const LoadBudget& budget) {
  if (!gStopToRaise || gStopToRaise->load() || budget.Taken(LoadBudget::kPlanNodes) < gRaiseAtNodes) return;
  gNodesAtRaise = budget.Taken(LoadBudget::kPlanNodes);
  gStopToRaise->store(true);
}

}  // namespace

// A load reads its stop, the stop signal of its thread (as the engine
// thread's and the download worker's are) or the process's stop request:
// raised as the load begins or while its plan builds, the load ends as a
// cancelled one. It fails, neither damaged nor past its limits, with its
// graph empty, and builds nothing once it read the stop. The same graph
// then loads whole without a stop.
TEST_F(PlanLoadLimits, ALoadReadsItsStopAndEndsAsCancelled) {
  fs::create_directories(folder);
  const fs::path file = folder / "stopped.mrv";
  PlanRecord rooms(1);
  Squares(rooms, 40);
  WriteSceneFile(s.core.get(), file, rooms.b);
  SceneGraphImp* imp = SceneGraphImpOf(s.scene.get());
  s.scene->SetFileName(file.c_str());
  ASSERT_EQ(s.scene->Load(), 0);
  const int64_t wholeNodes = Taken(s.scene.get(), LoadBudget::kPlanNodes);
  ASSERT_GE(wholeNodes, 40);
  s.scene->CleanUp();

  for (StopAt at : {StopAt::kBeginByThread, StopAt::kBeginByProcess, StopAt::kMidBuildByThread}) {
    const int row = static_cast<int>(at);
#ifdef NDEBUG
    // The hook that raises the stop part way is called in builds with
    // assertions only.
    if (at == StopAt::kMidBuildByThread) continue;
#endif
    auto stop = std::make_shared<std::atomic<bool>>(false);
    Platform::ThreadStopScope scope(stop);
    gNodesAtRaise = -1;
    if (at == StopAt::kMidBuildByThread) {
      gStopToRaise = stop;
      gRaiseAtNodes = wholeNodes / 2;
      LoadBudget::SetStopReadHook(&RaiseMidBuild);
    } else {
      // Raised as the load begins: its progress is told on its own thread.
      s.scene->SetProgressCallback(
          [](intptr_t data, const char* text) {
            if (std::strcmp(text, "Load Begin") != 0) return;
            if (data) reinterpret_cast<std::atomic<bool>*>(data)->store(true);
            else Platform::SetStopRequested(true);
          },
          at == StopAt::kBeginByThread ? reinterpret_cast<intptr_t>(stop.get()) : 0);
    }
    LiveElements live;
    EXPECT_EQ(s.scene->Load(), 1) << row;
    LoadBudget::SetStopReadHook(nullptr);
    gStopToRaise.reset();
    s.scene->SetProgressCallback(nullptr, 0);
    Platform::SetStopRequested(false);
    EXPECT_TRUE(imp->LoadStopped()) << row;
    EXPECT_FALSE(imp->LoadOverLimit()) << row << ": a stopped load is not past its limits";
    EXPECT_EQ(s.Tool(), nullptr) << row << ": a stopped load leaves the graph empty";
    EXPECT_LT(live.Delta(), 100) << row;
    if (at == StopAt::kMidBuildByThread) {
      EXPECT_GE(gNodesAtRaise, wholeNodes / 2) << "the stop was raised while the plan built";
      EXPECT_EQ(Taken(s.scene.get(), LoadBudget::kPlanNodes), gNodesAtRaise) << "nodes built after the stop";
    } else {
      EXPECT_EQ(Taken(s.scene.get(), LoadBudget::kPlanNodes), 0) << row;
    }
  }
  s.scene->CleanUp();
  ASSERT_EQ(s.scene->Load(), 0);
  EXPECT_FALSE(imp->LoadStopped());
  EXPECT_EQ(Taken(s.scene.get(), LoadBudget::kPlanNodes), wholeNodes);
  EXPECT_NE(s.Tool(), nullptr);
}

/// count plan tools, each of one floor of walls 100 long, written as one
/// scene file.
void WriteTools(Core* core, const fs::path& file, int tools, int walls) {
  PlanRecord one(1);
  LongWalls(one, walls, 100);
  WriteSceneFile(core, file, std::vector<const Bytes*>(static_cast<size_t>(tools), &one.b));
}

// Many plan tools leave the scene in one removal round, whether the scene is
// cleaned up after a load or a load is refused: each kind list is walked a
// few times in all, so that 400 one-wall tools cost no more than 400 walls
// in one tool (at most twice the walks), where one round per tool walked
// the node and mesh lists once for each tool.
TEST_F(PlanLoadLimits, ManyPlanToolsLeaveInOneRemovalRound) {
  fs::create_directories(folder);
  const fs::path file = folder / "many-tools.mrv";
  constexpr int kWalls = 400;
  struct Case {
    const char* what;
    bool refused;  // the load is refused (its node cap lowered to half)
  } cases[] = {{"cleaned up after the load", false}, {"a refused load", true}};
  for (const Case& c : cases) {
    int64_t walks[2] = {};
    for (int tools : {1, kWalls}) {
      WriteTools(s.core.get(), file, tools, tools == 1 ? kWalls : 1);
      SceneGraphImp* imp = SceneGraphImpOf(s.scene.get());
      LoadBudget& budget = imp->GetLoadBudget();
      if (c.refused) budget.SetCap(LoadBudget::kPlanNodes, kWalls);
      s.scene->SetFileName(file.c_str());
      const int64_t before = imp->RemovalListWalks();
      EXPECT_EQ(s.scene->Load(), c.refused ? 1 : 0) << c.what << ", " << tools << " tools";
      if (!c.refused) s.scene->CleanUp();
      EXPECT_EQ(s.Tool(), nullptr) << c.what;
      walks[tools == 1 ? 0 : 1] = imp->RemovalListWalks() - before;
      budget.SetCap(LoadBudget::kPlanNodes, LoadLimits::kPlanNodes);
    }
    EXPECT_GT(walks[0], 0) << c.what;
    if (!c.refused)
      EXPECT_GE(Taken(s.scene.get(), LoadBudget::kLoadBytes),
                kWalls * (LoadLimits::kPlanToolBytes + LoadLimits::kPlanFloorBytes))
          << "each tool and floor is charged its fixed cost";
    EXPECT_LE(walks[1], 2 * walks[0] + 8) << c.what << ": " << kWalls << " one-wall tools walk the lists " << walks[1]
                                         << " times, one tool of as many walls " << walks[0];
  }
}


/// A floor of an n x n grid of 300 x 300 rooms, with a door in every inner
/// wall when doors.
PlanRecord& GridOfRooms(PlanRecord& r, int n, bool doors) {
  std::vector<std::pair<double, double>> points;
  std::vector<std::array<uint32_t, 3>> walls;
  const auto at = [n](int x, int y) { return static_cast<uint32_t>(y * (n + 1) + x); };
  for (int y = 0; y <= n; ++y)
    for (int x = 0; x <= n; ++x) points.emplace_back(300.0 * x, 300.0 * y);
  for (int y = 0; y <= n; ++y)
    for (int x = 0; x <= n; ++x) {
      if (x < n) walls.push_back({at(x, y), at(x + 1, y), doors && y > 0 && y < n ? 1u : 0u});
      if (y < n) walls.push_back({at(x, y), at(x, y + 1), doors && x > 0 && x < n ? 1u : 0u});
    }
  return r.Floor(points, walls);
}

/// A floor of count squares of 100 x 100 standing apart.
PlanRecord& SquaresApart(PlanRecord& r, int count) {
  std::vector<std::pair<double, double>> points;
  std::vector<std::array<uint32_t, 3>> walls;
  for (int i = 0; i < count; ++i) {
    const double x = 300.0 * (i % 100), y = 300.0 * (i / 100);
    const auto first = static_cast<uint32_t>(points.size());
    for (const auto& [dx, dy] : {std::pair{0.0, 0.0}, {100.0, 0.0}, {100.0, 100.0}, {0.0, 100.0}})
      points.emplace_back(x + dx, y + dy);
    for (uint32_t k = 0; k < 4; ++k) walls.push_back({first + k, first + (k + 1) % 4, 0});
  }
  return r.Floor(points, walls);
}

/// A floor of count points on a circle, each joined by walls to the next
/// ones, next of them: for next over 1 the walls cross between their points.
PlanRecord& Ring(PlanRecord& r, int count, int next) {
  std::vector<std::pair<double, double>> points;
  std::vector<std::array<uint32_t, 3>> walls;
  for (int i = 0; i < count; ++i) {
    const double angle = 6.283185307179586 * i / count;
    points.emplace_back(100.0 * count * std::cos(angle), 100.0 * count * std::sin(angle));
  }
  for (int k = 1; k <= next; ++k)
    for (int i = 0; i < count; ++i)
      walls.push_back({static_cast<uint32_t>(i), static_cast<uint32_t>((i + k) % count), 0});
  return r.Floor(points, walls);
}

// The walls a plan reads tell the nodes it will build at the least: two for
// each wall, known from the wall count, and one for each room the walls
// close, known as the wall that closes it is read (walls - points + the
// groups of points joined among themselves, rooms apart included; a wall
// from a point to itself or a second wall between the same two points
// closes none; crossing walls are counted as if they met only at their
// points). A plan past the load's nodes is refused as it is read, with
// nothing built. The largest ordinary plans read whole; their build is
// stopped here at its first quad (no grid vertices, no coarse quads), so
// that the cases stay small.
TEST_F(PlanLoadLimits, PlansImplyingTooManyNodesAreRefusedBeforeTheirBuild) {
  fs::create_directories(folder);
  const fs::path file = folder / "grid.mrv";
  struct Case {
    const char* what;
    std::function<void(PlanRecord&)> floors;
    uint32_t floorCount;
    int64_t implied;  // nodes the read took; 0 when refused as read
  } cases[] = {
      {"a 70 x 70 grid with doors (24,780 nodes)", [](PlanRecord& r) { GridOfRooms(r, 70, true); }, 1, 0},
      {"an 80 x 80 grid (32,320 nodes)", [](PlanRecord& r) { GridOfRooms(r, 80, false); }, 1, 0},
      {"3,000 squares apart (27,000 nodes)", [](PlanRecord& r) { SquaresApart(r, 3000); }, 1, 0},
      {"a ring of 5,500 points each joined to the next two (27,501)", [](PlanRecord& r) { Ring(r, 5500, 2); }, 1,
       0},
      {"a 60 x 60 grid with doors (18,240 nodes)", [](PlanRecord& r) { GridOfRooms(r, 60, true); }, 1,
       2 * 7320 + 3600},
      {"five floors of a 30 x 30 grid with doors",
       [](PlanRecord& r) {
         for (int i = 0; i < 5; ++i) GridOfRooms(r, 30, true);
       },
       5, 5 * (2 * 1860 + 900)},
      {"300 squares apart", [](PlanRecord& r) { SquaresApart(r, 300); }, 1, 2 * 1200 + 300},
      {"a ring of 12 points each joined to the next two", [](PlanRecord& r) { Ring(r, 12, 2); }, 1, 2 * 24 + 13},
      {"a square with a wall twice and one from a point to itself",
       [](PlanRecord& r) {
         r.Floor({{0, 0}, {300, 0}, {300, 300}, {0, 300}},
                 {{0, 1, 0}, {1, 2, 0}, {2, 3, 0}, {3, 0, 0}, {1, 0, 0}, {2, 2, 0}});
       },
       1, 2 * 6 + 1},
  };
  for (const Case& c : cases) {
    PlanRecord plan(c.floorCount);
    c.floors(plan);
    WriteSceneFile(s.core.get(), file, plan.b);
    LoadBudget& budget = SceneGraphImpOf(s.scene.get())->GetLoadBudget();
    budget.SetCap(LoadBudget::kPlanGridVertices, 0);
    budget.SetCap(LoadBudget::kPlanCoarseQuads, 0);
    s.scene->SetFileName(file.c_str());
    EXPECT_EQ(s.scene->Load(), 1) << c.what;
    EXPECT_TRUE(SceneGraphImpOf(s.scene.get())->LoadOverLimit()) << c.what;
    if (c.implied == 0) {
      EXPECT_LE(Taken(s.scene.get(), LoadBudget::kPlanImpliedNodes), LoadLimits::kPlanNodes) << c.what;
      EXPECT_EQ(Taken(s.scene.get(), LoadBudget::kPlanNodes), 0) << c.what << ": nothing was built";
      EXPECT_EQ(Taken(s.scene.get(), LoadBudget::kPlanGridVertices), 0) << c.what;
    } else {
      EXPECT_EQ(Taken(s.scene.get(), LoadBudget::kPlanImpliedNodes), c.implied) << c.what;
      EXPECT_GT(Taken(s.scene.get(), LoadBudget::kPlanNodes), 0) << c.what << ": the build began";
    }
    EXPECT_EQ(s.Tool(), nullptr) << c.what;
    s.scene->CleanUp();
    budget.SetCap(LoadBudget::kPlanGridVertices, LoadLimits::kPlanGridVertices);
    budget.SetCap(LoadBudget::kPlanCoarseQuads, LoadLimits::kPlanCoarseQuads);
  }
}

}  // namespace
