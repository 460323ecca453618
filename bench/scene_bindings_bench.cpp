// Scene-wide script calls and a node setter on scenes of 10,000 nodes, run
// through the scene scripting service (compile, bind and run of the whole
// text), next to the same work done by the scene's own calls.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "core/Core.h"
#include "core/ElementContainer.h"
#include "core/Name.h"
#include "core/String.h"
#include "core/StringUtil.h"
#include "core/Math3D.h"
#include "scene/Node.h"
#include "scene/SceneGraph.h"
#include "scene/SceneKinds.h"
#include "script/SceneGraphScript.h"
#include "script/ScriptCreation.h"
#include "script/ScriptKinds.h"

using namespace MRV2;

namespace {

constexpr int kNodes = 10000;

struct SceneFixture {
  SceneFixture() {
    RegisterSceneKinds(DefaultCreators());
    RegisterScriptKinds(DefaultCreators());
    core = StartCore(nullptr, nullptr, 0, nullptr);
    scene = Ref<SceneGraph>(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
    core->SetInstance(Kind::SceneGraph, scene.get());
    char name[16];
    for (int i = 0; i < kNodes; ++i) {
      std::snprintf(name, sizeof name, "n%d", i);
      scene->CreateElement(Kind::Node, name);
    }
    service = Ref<SceneGraphScript>(KindCastAs<SceneGraphScript>(core->Create(Kind::SceneGraphScript, 0)));
    service->PrepareScene();
    result = Ref<String>(KindCastAs<String>(core->Create(Kind::String, 0)));
    strings = Ref<StringUtil>::Adopt(AcquireInstanceAs<StringUtil>(core));
  }
  Core* core = nullptr;
  Ref<SceneGraph> scene;
  Ref<SceneGraphScript> service;
  Ref<String> result;
  Ref<StringUtil> strings;
};

/// The shared scene, its Core bound to the thread (other benchmarks of the
/// program bind Cores of their own).
SceneFixture& Scene() {
  static SceneFixture fixture;
  BindCore(fixture.core);
  return fixture;
}

void BM_Script_GetSceneCount(benchmark::State& state) {
  SceneFixture& f = Scene();
  for (auto _ : state) {
    f.service->Execute("GetSceneCount('Node', 'n9*')", f.result.get(), 0);
    benchmark::DoNotOptimize(f.result->GetText());
  }
}
BENCHMARK(BM_Script_GetSceneCount);

void BM_Direct_GetSceneCount(benchmark::State& state) {
  SceneFixture& f = Scene();
  for (auto _ : state) {
    int count = 0;
    Iterator* list = f.scene->GetList(Kind::Node, IteratorType::Read);
    for (list->First(); !list->IsEnd(); list->Next()) {
      Name* name = InterfaceOf<Name>(static_cast<Element*>(list->GetCurrent()));
      if (name && f.strings->MatchWildcard(name->GetName(), "n9*") == 0) ++count;
    }
    f.scene->ReleaseList(Kind::Node, &list);
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_Direct_GetSceneCount);

/// The name of the node a GetIndex benchmark asks about: the first of the
/// list (argument 0) or the last (1).
const char* IndexedNode(const benchmark::State& state) { return state.range(0) == 0 ? "n0" : "n9999"; }

void BM_Script_NodeGetIndex(benchmark::State& state) {
  SceneFixture& f = Scene();
  const std::string text = std::string("Node('") + IndexedNode(state) + "').GetIndex()";
  for (auto _ : state) {
    f.service->Execute(text.c_str(), f.result.get(), 0);
    benchmark::DoNotOptimize(f.result->GetText());
  }
}
BENCHMARK(BM_Script_NodeGetIndex)->Arg(0)->Arg(1);

void BM_Direct_NodeGetIndex(benchmark::State& state) {
  SceneFixture& f = Scene();
  for (auto _ : state) {
    Ref<ElementContainer> found(KindCastAs<ElementContainer>(f.core->Create(Kind::ElementContainer, 0)));
    int index = -1;
    {
      ScopedIterator out(found.get(), IteratorType::Edit);
      f.scene->FindAllByName(Kind::Node, IndexedNode(state), out.get());
    }
    ScopedIterator read(found.get(), IteratorType::Read);
    read->First();
    if (!read->IsEnd()) index = f.scene->GetElementIndex(static_cast<Element*>(read->GetCurrent()));
    benchmark::DoNotOptimize(index);
  }
}
BENCHMARK(BM_Direct_NodeGetIndex)->Arg(0)->Arg(1);

/// A Core of its own with an empty displayed scene, its scripting service
/// and a result string; the scene's nodes are made by the fixtures built on
/// it.
struct OwnCoreScene {
  OwnCoreScene() {
    RegisterSceneKinds(DefaultCreators());
    RegisterScriptKinds(DefaultCreators());
    core = StartCore(nullptr, nullptr, 0, nullptr);
    scene = Ref<SceneGraph>(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
    core->SetInstance(Kind::SceneGraph, scene.get());
    service = Ref<SceneGraphScript>(KindCastAs<SceneGraphScript>(core->Create(Kind::SceneGraphScript, 0)));
    service->PrepareScene();
    result = Ref<String>(KindCastAs<String>(core->Create(Kind::String, 0)));
  }
  Core* core = nullptr;
  Ref<SceneGraph> scene;
  Ref<SceneGraphScript> service;
  Ref<String> result;
};

/// A second scene of 10,000 nodes, 1,000 of them named Box0 to Box999,
/// with a Core of its own.
struct BoxSceneFixture : OwnCoreScene {
  BoxSceneFixture() {
    char name[16];
    for (int i = 0; i < kNodes; ++i) {
      if (i % 10 == 0)
        std::snprintf(name, sizeof name, "Box%d", i / 10);
      else
        std::snprintf(name, sizeof name, "n%d", i);
      scene->CreateElement(Kind::Node, name);
    }
  }
};

BoxSceneFixture& BoxScene() {
  static BoxSceneFixture fixture;
  BindCore(fixture.core);
  return fixture;
}

void BM_Script_NodeSetLocalPosition(benchmark::State& state) {
  BoxSceneFixture& f = BoxScene();
  for (auto _ : state) {
    f.service->Execute("Node('Box*').SetLocalPosition(,1,)", f.result.get(), 0);
    benchmark::DoNotOptimize(f.result->GetText());
  }
}
BENCHMARK(BM_Script_NodeSetLocalPosition);

/// The same selection into a container and, per node, the setter with the
/// current x and z and the three updates that follow a scripted move.
void BM_Direct_NodeSetLocalPosition(benchmark::State& state) {
  BoxSceneFixture& f = BoxScene();
  for (auto _ : state) {
    // The script's first redraw request leaves the scene busy for the rest
    // of its run, and a busy scene skips the idle scene's movement check in
    // each world update: both loops run in that state.
    f.scene->RequestRedraw(2, 0);
    Ref<ElementContainer> found(KindCastAs<ElementContainer>(f.core->Create(Kind::ElementContainer, 0)));
    {
      ScopedIterator out(found.get(), IteratorType::Edit);
      f.scene->FindAllByName(Kind::Node, "Box*", out.get());
    }
    ScopedIterator read(found.get(), IteratorType::Read);
    for (read->First(); !read->IsEnd(); read->Next()) {
      auto* node = KindCastAs<Node>(static_cast<Element*>(read->GetCurrent()));
      Matrix4x4 m;
      node->GetLocalMatrix(m.m, -1);
      node->SetLocalPosition(-1, m[12], 1.0f, m[14]);
      node->UpdateWorldMatrix();
      node->SetTransformChanged(1);
      node->UpdateAttachedElements();
    }
  }
}
BENCHMARK(BM_Direct_NodeSetLocalPosition);

/// A scene of 10,000 nodes whose names are Length bytes long (a lookup
/// charges one step for a name and one more for every 32 bytes of it), with
/// a Core of its own.
template <int Length>
struct NamedSceneFixture : OwnCoreScene {
  NamedSceneFixture() {
    std::string name(Length, 'a');
    for (int i = 0; i < kNodes; ++i) {
      // "n" and the number at the front, the rest of the name padding.
      const int written = std::snprintf(name.data(), name.size() + 1, "n%d", i);
      if (written > 0 && written < Length) name[written] = 'a';
      scene->CreateElement(Kind::Node, name.c_str());
    }
  }
};

template <int Length>
NamedSceneFixture<Length>& NamedScene() {
  static NamedSceneFixture<Length> fixture;
  BindCore(fixture.core);
  return fixture;
}

/// Lookups by a name no node has that one run can make before its steps
/// are spent: each walks the scene's nodes, a name of Length bytes charged
/// one step and one more for every 32 bytes.
constexpr long long LookupsPerBudget(int length) { return kScriptRunStepBudget / (kNodes * (1 + length / 32)); }

/// A hostile command that repeats a lookup matching no name until the run's
/// step budget is spent: how long the longest run of such a command holds
/// the engine thread.
template <int Length>
void BM_Script_SpendStepBudget(benchmark::State& state) {
  NamedSceneFixture<Length>& f = NamedScene<Length>();
  std::string command = "Node('*x')";
  for (long long i = 0; i <= LookupsPerBudget(Length); ++i) command += ".Node('*x')";
  for (auto _ : state) {
    int spent = f.service->Execute(command.c_str(), f.result.get(), 0);
    if (spent == 0) state.SkipWithError("the run did not spend its steps");
  }
}
BENCHMARK(BM_Script_SpendStepBudget<8>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Script_SpendStepBudget<255>)->Unit(benchmark::kMillisecond);

/// The same lookups made directly by the scene.
template <int Length>
void BM_Direct_SpendStepBudget(benchmark::State& state) {
  NamedSceneFixture<Length>& f = NamedScene<Length>();
  for (auto _ : state) {
    for (long long i = 0; i < LookupsPerBudget(Length); ++i) {
      Ref<ElementContainer> found(KindCastAs<ElementContainer>(f.core->Create(Kind::ElementContainer, 0)));
      ScopedIterator out(found.get(), IteratorType::Edit);
      f.scene->FindAllByName(Kind::Node, "*x", out.get());
    }
  }
}
BENCHMARK(BM_Direct_SpendStepBudget<8>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Direct_SpendStepBudget<255>)->Unit(benchmark::kMillisecond);

}  // namespace
