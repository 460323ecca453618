// The element core sits under every operation of the engine: creating and
// releasing elements, finding the thread's Core and reaching singletons must
// cost next to nothing.
#include <benchmark/benchmark.h>

#include "bench/BenchMain.h"

#include "core/Core.h"
#include "core/String.h"
#include "core/StringUtil.h"

using namespace MRV2;

namespace {

struct CoreFixture {
  Core* core = StartCore(nullptr, nullptr, 0, nullptr);
  ~CoreFixture() {
    core->Release();
    BindCore(nullptr);
  }
};

void BM_CreateReleaseString(benchmark::State& state) {
  CoreFixture f;
  for (auto _ : state) {
    Element* e = f.core->Create(Kind::String, 0);
    benchmark::DoNotOptimize(e);
    e->Release();
  }
}
BENCHMARK(BM_CreateReleaseString);

void BM_CurrentCore(benchmark::State& state) {
  CoreFixture f;
  for (auto _ : state) benchmark::DoNotOptimize(CurrentCore());
}
BENCHMARK(BM_CurrentCore);

void BM_AcquireSingleton(benchmark::State& state) {
  CoreFixture f;
  Element* held = AcquireInstance(f.core, Kind::StringUtil, 0);
  for (auto _ : state) {
    Element* e = AcquireInstance(CurrentCore(), Kind::StringUtil, 0);
    benchmark::DoNotOptimize(e);
    e->Release();
  }
  held->Release();
}
BENCHMARK(BM_AcquireSingleton);

}  // namespace

MRV_BENCHMARK_MAIN()
