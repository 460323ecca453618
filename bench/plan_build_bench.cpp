// Building a whole plan: one storey of n x n rooms of 300 x 300 with a door
// in every inner wall, rebuilt from scratch as the script "Build" asks (room
// finding, wall thicknesses, outline corners, wall and room meshes). Each
// size is timed alternately with the 3 x 3 plan as its baseline. The aim:
// 6 x 6 rooms take at most 6 times as long as 3 x 3 (four times the rooms);
// the larger sizes show the growth per room ("per_room": the time per built
// room against the baseline's).
//
// Stars: n spokes of 1,000 from one centre point, their outer ends joined in
// a ring, built alternately with a star of 16 spokes as
// the baseline. Joining the corners at the centre grows with the cube of
// its walls; "per_wall" (the time per wall against the baseline's) shows
// what a centre of 64 walls costs over one of 16.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "bench/PlanBenchScene.h"
#include "bench/SideBySide.h"
#include "core/Name.h"
#include "plan/BHole.h"
#include "plan/BPoint.h"
#include "plan/BWall.h"

using namespace MRV2;

namespace {

using PlanBench::New;

struct Building : PlanBench::PlanScene {
  explicit Building(int n) : PlanScene("Building") {
    std::vector<BPoint*> points;
    Iterator* list = floor->GetElements(Kind::BPoint, IteratorType::Edit);
    for (int j = 0; j <= n; j++)
      for (int i = 0; i <= n; i++) {
        Ref<BPoint> p(New<BPoint>(core, 1));
        p->SetFloor(floor);
        p->SetX(300.0 * i);
        p->SetY(300.0 * j);
        list->Append(p.get());
        points.push_back(p.get());
      }
    floor->ReleaseElements(Kind::BPoint, &list);
    auto at = [&](int i, int j) { return points[static_cast<size_t>(j * (n + 1) + i)]; };
    list = floor->GetElements(Kind::BWall, IteratorType::Edit);
    auto wall = [&](BPoint* a, BPoint* b, bool door) {
      Ref<BWall> w(New<BWall>(core));
      w->SetFloor(floor);
      w->SetPoint(0, a);
      w->SetPoint(1, b);
      if (door) {
        Ref<BHole> hole(New<BHole>(core));
        hole->SetOffset(0.5f);
        hole->SetWidth(100);
        hole->SetStartHeight(0);
        hole->SetStopHeight(200);
        Iterator* holes = w->GetHoles();
        holes->Append(hole.get());
        w->ReleaseHoles(&holes);
      }
      list->Append(w.get());
    };
    for (int j = 0; j <= n; j++)
      for (int i = 0; i < n; i++) wall(at(i, j), at(i + 1, j), j > 0 && j < n);
    for (int i = 0; i <= n; i++)
      for (int j = 0; j < n; j++) wall(at(i, j), at(i, j + 1), i > 0 && i < n);
    floor->ReleaseElements(Kind::BWall, &list);
  }
};

void BM_PlanBuild(benchmark::State& state) {
  Building building(static_cast<int>(state.range(0)));
  Building baseline(3);
  const auto [measured, base] =
      BenchRuns::TimeAlternately(state, [&] { building.Build(); }, [&] { baseline.Build(); });
  const int rooms = building.FloorNodes(), baseRooms = baseline.FloorNodes();
  const double n = static_cast<double>(state.iterations());
  const double build = std::chrono::duration<double, std::milli>(measured).count();
  const double plain = std::chrono::duration<double, std::milli>(base).count();
  const double ratio = build / plain;
  state.counters["build_ms"] = build / n;
  state.counters["base_ms"] = plain / n;
  state.counters["rooms"] = rooms;
  state.counters["x_3x3"] = ratio;
  if (rooms > 0) state.counters["per_room"] = ratio * baseRooms / rooms;
}
BENCHMARK(BM_PlanBuild)->Arg(3)->Arg(6)->Arg(9)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Star : PlanBench::PlanScene {
  int walls = 0;
  explicit Star(int spokes) : PlanScene("Star") {
    const double radius = 1000.0;
    std::vector<Ref<BPoint>> points;
    Iterator* list = floor->GetElements(Kind::BPoint, IteratorType::Edit);
    for (int i = 0; i <= spokes; i++) {
      Ref<BPoint> p(New<BPoint>(core, 1));
      p->SetFloor(floor);
      p->SetX(i < spokes ? radius * std::cos(2 * M_PI * i / spokes) : 0.0);
      p->SetY(i < spokes ? radius * std::sin(2 * M_PI * i / spokes) : 0.0);
      list->Append(p.get());
      points.push_back(p);
    }
    floor->ReleaseElements(Kind::BPoint, &list);
    list = floor->GetElements(Kind::BWall, IteratorType::Edit);
    auto wall = [&](BPoint* a, BPoint* b) {
      Ref<BWall> w(New<BWall>(core));
      w->SetFloor(floor);
      w->SetPoint(0, a);
      w->SetPoint(1, b);
      list->Append(w.get());
      walls++;
    };
    auto at = [&](int i) { return points[static_cast<size_t>(i)].get(); };
    for (int i = 0; i < spokes; i++) wall(at(i), at((i + 1) % spokes));
    for (int i = 0; i < spokes; i++) wall(at(spokes), at(i));
    floor->ReleaseElements(Kind::BWall, &list);
  }
};

void BM_PlanStarBuild(benchmark::State& state) {
  Star star(static_cast<int>(state.range(0)));
  Star baseline(16);
  const auto [measured, base] = BenchRuns::TimeAlternately(state, [&] { star.Build(); }, [&] { baseline.Build(); });
  const double n = static_cast<double>(state.iterations());
  const double build = std::chrono::duration<double, std::milli>(measured).count();
  const double plain = std::chrono::duration<double, std::milli>(base).count();
  state.counters["build_ms"] = build / n;
  state.counters["base_ms"] = plain / n;
  state.counters["walls"] = star.walls;
  state.counters["per_wall"] = (build / star.walls) / (plain / baseline.walls);
}
BENCHMARK(BM_PlanStarBuild)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
