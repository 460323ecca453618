// Taking down and saving a built storey of n walls and of 4n: walls standing
// apart in rows of 100, each with its wall nodes in the scene. Unbuilding (also what
// saving and cleaning up do first) takes every wall node out of the scene;
// the aim is that 4n walls take at most 5 times as long as n, so the counter
// "ratio" (time at 4n over time at n, both measured alternately in one run)
// stays at most 5.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/PlanBenchScene.h"
#include "plan/BPoint.h"
#include "plan/BWall.h"

using namespace MRV2;

namespace {

using Clock = std::chrono::steady_clock;

using PlanBench::New;

/// A scene with one plan of one floor of walls walls standing apart.
struct Storey : PlanBench::PlanScene {
  explicit Storey(int walls) : PlanScene("Storey") {
    Iterator* points = floor->GetElements(Kind::BPoint, IteratorType::Edit);
    Iterator* list = floor->GetElements(Kind::BWall, IteratorType::Edit);
    auto point = [&](double x, double y) {
      Ref<BPoint> p(New<BPoint>(core, 1));
      p->SetFloor(floor);
      p->SetX(x);
      p->SetY(y);
      points->Append(p.get());
      return p;
    };
    for (int i = 0; i < walls; i++) {
      const double y = 300.0 * (i / 100), x = 300.0 * (i % 100);
      Ref<BPoint> a = point(x, y), b = point(x + 200.0, y + 100.0);
      Ref<BWall> w(New<BWall>(core));
      w->SetFloor(floor);
      w->SetPoint(0, a.get());
      w->SetPoint(1, b.get());
      list->Append(w.get());
    }
    floor->ReleaseElements(Kind::BPoint, &points);
    floor->ReleaseElements(Kind::BWall, &list);
  }
};

/// Builds a storey of n walls and one of 4n (not timed), then times
/// take(storey) on each in turn, every iteration; reports both times per
/// call and their ratio. Storeys are made afresh each iteration when take
/// leaves them empty.
template <class Take>
void AtNAnd4N(benchmark::State& state, bool afresh, Take take) {
  const int n = static_cast<int>(state.range(0));
  std::unique_ptr<Storey> storeys[2];
  Clock::duration times[2] = {};
  for (auto _ : state) {
    for (int i = 0; i < 2; i++) {
      if (afresh || !storeys[i]) {
        storeys[i].reset();
        storeys[i] = std::make_unique<Storey>(i == 0 ? n : 4 * n);
      }
      storeys[i]->Build();
      const Clock::time_point t0 = Clock::now();
      take(*storeys[i]);
      times[i] += Clock::now() - t0;
    }
  }
  const double iterations = static_cast<double>(state.iterations());
  const double smallMs = std::chrono::duration<double, std::milli>(times[0]).count() / iterations;
  const double largeMs = std::chrono::duration<double, std::milli>(times[1]).count() / iterations;
  state.counters["n_ms"] = smallMs;
  state.counters["4n_ms"] = largeMs;
  state.counters["ratio"] = smallMs > 0 ? largeMs / smallMs : 0;
}

void BM_PlanUnbuildAtNAnd4N(benchmark::State& state) {
  AtNAnd4N(state, false, [](Storey& storey) {
    BindCore(storey.core);
    storey.tool->Unbuild();
  });
}

void BM_PlanSaveAtNAnd4N(benchmark::State& state) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("mrv-plan-save-bench-" + std::to_string(getpid()) + ".mrv");
  // Saving ends with the scene cleaned up: each save needs a new storey.
  AtNAnd4N(state, true, [&file](Storey& storey) {
    BindCore(storey.core);
    storey.scene->SetSaveFileName(file.c_str());
    if (storey.scene->Save() != 0) std::abort();
  });
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}

BENCHMARK(BM_PlanUnbuildAtNAnd4N)->Arg(4000)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlanSaveAtNAnd4N)->Arg(4000)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
