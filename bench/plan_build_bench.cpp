// Building a whole plan: one storey of n x n rooms of 300 x 300 with a door
// in every inner wall, rebuilt from scratch as the script "Build" asks (room
// finding, wall thicknesses, outline corners, wall and room meshes). The
// aim: 6 x 6 rooms take at most 6 times as long as 3 x 3 (four times the
// rooms); the larger sizes show the growth per room.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/PlanBenchScene.h"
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
  for (auto _ : state) building.Build();
  state.counters["rooms"] = static_cast<double>(state.range(0) * state.range(0));
}
BENCHMARK(BM_PlanBuild)->Arg(3)->Arg(6)->Arg(9)->Arg(12)->Unit(benchmark::kMillisecond);

}  // namespace
