// Merging a level into the shown scene: a copy of a level of one node with
// a mesh merged into a scene of 1,000 meshes, next to the same merge into a
// scene of 16,000, merge by merge. A merge costs what it brings, not what
// the scene holds already: aim at a ratio (16,000 / 1,000) of at most 2.
// The second case merges a level as a page does, naming its root after the
// file with a number the scene does not use yet and finding the root's
// index, into scenes of 1,000 and 16,000 named nodes; same aim, which it
// misses while the name is still chosen by one walk of every node.
#include <benchmark/benchmark.h>

#include <chrono>

#include "core/Core.h"
#include "core/CoreImp.h"
#include "core/Name.h"
#include "core/String.h"
#include "interfaces/SceneGraphUtil.h"
#include "scene/Node.h"
#include "scene/SceneGraph.h"
#include "scene/SceneKinds.h"
#include "script/ScriptKinds.h"

using namespace MRV2;

namespace {

/// A shown scene of a root and meshes bodiless meshes, and a level to merge
/// into it.
struct MergeFixture {
  Core* core = StartCore(nullptr, nullptr, 0, nullptr);
  SceneGraph* scene = nullptr;
  SceneGraph* level = nullptr;

  explicit MergeFixture(int meshes, int nodes = 0) {
    RegisterSceneKinds(Imp(core)->Creators());
    RegisterScriptKinds(Imp(core)->Creators());
    scene = static_cast<SceneGraph*>(core->Create(Kind::SceneGraph, 0));
    scene->AddRef();
    core->SetInstance(Kind::SceneGraph, scene);
    scene->SetSceneRoot(static_cast<Node*>(scene->CreateElement(Kind::Node, "root")));
    for (int i = 0; i < meshes; ++i) scene->CreateElement(Kind::Mesh, "m");
    for (int i = 0; i < nodes; ++i) scene->CreateElement(Kind::Node, "n");
    level = static_cast<SceneGraph*>(core->Create(Kind::SceneGraph, 0));
    level->AddRef();
    level->SetSceneRoot(static_cast<Node*>(level->CreateElement(Kind::Node, "Level")));
    level->CreateElement(Kind::Mesh, "part");
  }
  ~MergeFixture() {
    util.Reset();
    name.Reset();
    core->SetInstance(Kind::SceneGraph, nullptr);
    scene->CleanUp();
    scene->Release();
    level->CleanUp();
    level->Release();
    core->Release();
    BindCore(nullptr);
  }
  /// One merge's time in milliseconds.
  double Merge() {
    const auto start = std::chrono::steady_clock::now();
    Node* root = nullptr;
    scene->MergeScene(level, 1, &root);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  /// One merge as a page makes it, with its root named and found; in
  /// milliseconds.
  double MergeAndName() {
    const auto start = std::chrono::steady_clock::now();
    Node* root = nullptr;
    scene->MergeScene(level, 1, &root);
    if (!util) util = Ref<SceneGraphUtil>::Adopt(AcquireInstanceAs<SceneGraphUtil>(core));
    if (!name) name = Ref<String>(KindCastAs<String>(core->Create(Kind::String, 0)));
    name->Set("(level.mrv)");
    util->MakeUniqueName(name.get());
    if (auto* named = InterfaceOf<Name>(root)) named->SetName(name->GetText());
    benchmark::DoNotOptimize(scene->GetAppendedElementIndex(root));
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  Ref<SceneGraphUtil> util;
  Ref<String> name;
};

void BM_MergeLevelIntoLargeVsSmallScene(benchmark::State& state) {
  double smallMs = 0, largeMs = 0;
  {
    MergeFixture small(1000), large(16000);
    for (auto _ : state) {
      smallMs += small.Merge();
      largeMs += large.Merge();
    }
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["small_us"] = runs > 0 ? 1000 * smallMs / runs : 0;
  state.counters["large_us"] = runs > 0 ? 1000 * largeMs / runs : 0;
  state.counters["ratio"] = smallMs > 0 ? largeMs / smallMs : 0;
}

void BM_MergeAndNameLevelIntoLargeVsSmallScene(benchmark::State& state) {
  double smallMs = 0, largeMs = 0;
  {
    MergeFixture small(0, 1000), large(0, 16000);
    for (auto _ : state) {
      smallMs += small.MergeAndName();
      largeMs += large.MergeAndName();
    }
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["small_us"] = runs > 0 ? 1000 * smallMs / runs : 0;
  state.counters["large_us"] = runs > 0 ? 1000 * largeMs / runs : 0;
  state.counters["ratio"] = smallMs > 0 ? largeMs / smallMs : 0;
}

}  // namespace

BENCHMARK(BM_MergeLevelIntoLargeVsSmallScene)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_MergeAndNameLevelIntoLargeVsSmallScene)->Unit(benchmark::kMicrosecond)->Iterations(500);
