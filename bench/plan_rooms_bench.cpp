// Finding the rooms of large floors: the room search of a floor's room
// manager as the floor's update runs it (FindRooms, then BuildRoomGeometry,
// which makes a floor mesh for every room), on floors of points and walls
// only (the walls' own meshes are not built):
// - a ring of n points on a circle, each joined by a wall to its next 8
//   (16 walls at every point, 8n walls), n = 400 and 1,000, each timed
//   alternately with the ring of 400. The aim: the time per wall at 1,000
//   points ("per_wall", against the ring of 400) is at most 3.
// - an n x n grid of 300 x 300 rooms without doors, n = 12 and 60 (the outer
//   outlines hold 48 and 240 points), timed alternately with the 10 x 10 grid;
//   "per_room" is the time per found room against the 10 x 10 grid's.
// Each row also reports the seconds of one search ("s", "base_s"), the
// rooms found (room nodes below the outlines) and the floor meshes made.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "bench/PlanBenchScene.h"
#include "bench/SideBySide.h"
#include "core/Name.h"
#include "plan/BPoint.h"
#include "plan/BRoom.h"
#include "plan/BRoomManager.h"
#include "plan/BWall.h"

using namespace MRV2;

namespace {

using PlanBench::New;

struct Floor : PlanBench::PlanScene {
  Floor() : PlanScene("Rooms") {}
  /// Adds the points, then one wall for each pair of indices.
  void Add(const std::vector<std::pair<double, double>>& at, const std::vector<std::pair<int, int>>& joins) {
    std::vector<BPoint*> points;
    Iterator* list = floor->GetElements(Kind::BPoint, IteratorType::Edit);
    for (const auto& [x, y] : at) {
      Ref<BPoint> p(New<BPoint>(core, 1));
      p->SetFloor(floor);
      p->SetX(x);
      p->SetY(y);
      list->Append(p.get());
      points.push_back(p.get());
    }
    floor->ReleaseElements(Kind::BPoint, &list);
    list = floor->GetElements(Kind::BWall, IteratorType::Edit);
    for (const auto& [a, b] : joins) {
      Ref<BWall> w(New<BWall>(core));
      w->SetFloor(floor);
      w->SetPoint(0, points[static_cast<size_t>(a)]);
      w->SetPoint(1, points[static_cast<size_t>(b)]);
      list->Append(w.get());
    }
    floor->ReleaseElements(Kind::BWall, &list);
    walls = static_cast<int>(joins.size());
  }
  /// Finds the floor's rooms and builds their meshes, as the floor's
  /// update does with its room manager.
  void FindRooms() {
    BindCore(core);
    if (!manager) {
      manager = Ref<BRoomManager>(New<BRoomManager>(core));
      manager->SetFloor(floor);
      manager->SetCeiling(0);
    }
    manager->FindRooms();
    manager->BuildRoomGeometry();
  }
  /// Room nodes (not outlines) of the last room search.
  int Rooms() {
    BRoom* root = manager ? manager->GetRootRoom() : nullptr;
    int count = 0;
    std::vector<BRoom*> work;
    if (root) work.push_back(root);
    while (!work.empty()) {
      BRoom* room = work.back();
      work.pop_back();
      if (room != root && !room->IsOutline()) count++;
      Iterator* children = room->GetChildRooms();
      if (!children) continue;
      for (children->First(); !children->IsEnd(); children->Next())
        work.push_back(static_cast<BRoom*>(static_cast<Element*>(children->GetCurrent())));
      room->ReleaseChildRooms(&children);
    }
    return count;
  }
  int walls = 0;
  Ref<BRoomManager> manager;
  ~Floor() {
    BindCore(core);
    if (manager) manager->Clear();
    manager.Reset();
  }
};

struct Ring : Floor {
  explicit Ring(int n) {
    std::vector<std::pair<double, double>> at;
    std::vector<std::pair<int, int>> joins;
    const double radius = 20.0 * n;  // 125 units between neighbours
    for (int i = 0; i < n; i++) {
      const double a = 2.0 * 3.14159265358979323846 * i / n;
      at.emplace_back(radius * std::cos(a), radius * std::sin(a));
      for (int k = 1; k <= 8; k++) joins.emplace_back(i, (i + k) % n);
    }
    Add(at, joins);
  }
};

struct Grid : Floor {
  explicit Grid(int n) {
    std::vector<std::pair<double, double>> at;
    std::vector<std::pair<int, int>> joins;
    auto index = [n](int i, int j) { return j * (n + 1) + i; };
    for (int j = 0; j <= n; j++)
      for (int i = 0; i <= n; i++) at.emplace_back(300.0 * i, 300.0 * j);
    for (int j = 0; j <= n; j++)
      for (int i = 0; i < n; i++) joins.emplace_back(index(i, j), index(i + 1, j));
    for (int i = 0; i <= n; i++)
      for (int j = 0; j < n; j++) joins.emplace_back(index(i, j), index(i, j + 1));
    Add(at, joins);
  }
};

/// Builds measured and baseline alternately; per_unit is the time per unit
/// (wall or room) against the baseline's.
void Report(benchmark::State& state, Floor& measured, Floor& baseline, bool perRoom) {
  const auto [time, base] =
      BenchRuns::TimeAlternately(state, [&] { measured.FindRooms(); }, [&] { baseline.FindRooms(); });
  const double n = static_cast<double>(state.iterations());
  const double s = std::chrono::duration<double>(time).count() / n;
  const double baseS = std::chrono::duration<double>(base).count() / n;
  const int rooms = measured.Rooms(), baseRooms = baseline.Rooms();
  state.counters["s"] = s;
  state.counters["base_s"] = baseS;
  state.counters["walls"] = measured.walls;
  state.counters["rooms"] = rooms;
  state.counters["floors"] = measured.FloorNodes();
  const double units = perRoom ? rooms : measured.walls, baseUnits = perRoom ? baseRooms : baseline.walls;
  if (units > 0 && baseS > 0) state.counters[perRoom ? "per_room" : "per_wall"] = (s / units) / (baseS / baseUnits);
}

void BM_RoomRing(benchmark::State& state) {
  Ring measured(static_cast<int>(state.range(0)));
  Ring baseline(400);
  Report(state, measured, baseline, false);
}
BENCHMARK(BM_RoomRing)->Arg(400)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RoomGrid(benchmark::State& state) {
  Grid measured(static_cast<int>(state.range(0)));
  Grid baseline(10);
  Report(state, measured, baseline, true);
}
BENCHMARK(BM_RoomGrid)->Arg(12)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
