// Container walks happen for every node, mesh and scene list each frame: a
// walk through the container's shared iterators must allocate nothing and
// cost little more than indexing an array.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/Core.h"
#include "core/ElementContainer.h"
#include "core/Integer.h"

using namespace MRV2;

namespace {

struct ContainerFixture {
  Core* core = StartCore(nullptr, nullptr, 0, nullptr);
  ElementContainer* container = static_cast<ElementContainer*>(core->Create(Kind::ElementContainer, 0));
  explicit ContainerFixture(int count) {
    container->AddRef();
    ScopedIterator it(container, IteratorType::Edit);
    for (int i = 0; i < count; ++i) it->Append(core->Create(Kind::Integer, i));
  }
  ~ContainerFixture() {
    container->Release();
    core->Release();
    BindCore(nullptr);
  }
};

void WalkContainer(benchmark::State& state, int type) {
  ContainerFixture f(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    ScopedIterator it(f.container, type);
    for (it->First(); !it->IsEnd(); it->Next()) benchmark::DoNotOptimize(it->GetCurrent());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_WalkArrayForm(benchmark::State& state) { WalkContainer(state, IteratorType::Read); }
BENCHMARK(BM_WalkArrayForm)->Arg(16)->Arg(1024);

void BM_WalkListForm(benchmark::State& state) { WalkContainer(state, IteratorType::Edit); }
BENCHMARK(BM_WalkListForm)->Arg(16)->Arg(1024);

}  // namespace
