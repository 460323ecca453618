// The per-frame scene update: a scene of 10,000 nodes, six levels deep, of
// which 1,000 are moved by animations through 30 matrix frames each. The
// time per iteration is the time per frame of the scene update (animations,
// world matrices, redraw detection); drawing is not included.
#include <benchmark/benchmark.h>

#include "bench/BenchMain.h"

#include <vector>

#include "core/Core.h"
#include "core/CoreImp.h"
#include "core/ElementContainer.h"
#include "core/Iterator.h"
#include "scene/Animatable.h"
#include "scene/Animation.h"
#include "scene/Matrix.h"
#include "scene/Node.h"
#include "scene/SceneGraph.h"
#include "scene/SceneKinds.h"

using namespace MRV2;

namespace {

constexpr int kNodes = 10000;
constexpr int kBranching = 7;  // 1 + 7 + 49 + 343 + 2401 + 7199 nodes: six levels
constexpr int kAnimatedEvery = kNodes / 1000;
constexpr int kFrames = 30;

struct SceneFixture {
  Core* core = StartCore(nullptr, nullptr, 0, nullptr);
  SceneGraph* scene = nullptr;
  int depth = 0;

  explicit SceneFixture(bool displayed) {
    RegisterSceneKinds(Imp(core)->Creators());
    scene = static_cast<SceneGraph*>(core->Create(Kind::SceneGraph, 0));
    scene->AddRef();
    if (displayed) core->SetInstance(Kind::SceneGraph, scene);
    std::vector<Node*> nodes;
    std::vector<int> levels;
    nodes.reserve(kNodes);
    for (int i = 0; i < kNodes; ++i) {
      auto* node = static_cast<Node*>(scene->CreateElement(Kind::Node, "n"));
      int level = 0;
      if (i == 0) {
        scene->SetSceneRoot(node);
      } else {
        node->SetParent(nodes[(i - 1) / kBranching]);
        level = levels[(i - 1) / kBranching] + 1;
      }
      nodes.push_back(node);
      levels.push_back(level);
      depth = level + 1 > depth ? level + 1 : depth;
      node->SetLocalPosition(-1, 1.0f, 0.5f, 0.25f);
      if (i % kAnimatedEvery == kAnimatedEvery - 1) Animate(node, i);
    }
  }

  void Animate(Node* node, int seed) {
    Iterator* frames = InterfaceOf<Animatable>(node)->GetFrames(IteratorType::Edit);
    frames->RemoveAll();
    for (int f = 0; f < kFrames; ++f) {
      Ref<Matrix> m(static_cast<Matrix*>(core->Create(Kind::Matrix, 0)));
      m->GetData()[12] = static_cast<float>(f);
      m->GetData()[13] = static_cast<float>(seed % 17);
      frames->Append(static_cast<Element*>(m.get()));
    }
    InterfaceOf<Animatable>(node)->ReleaseFrames(&frames);
    auto* animation = static_cast<Animation*>(scene->CreateElement(Kind::Animation, "a"));
    animation->SetLoopStartFrame(0);
    animation->SetLoopStopFrame(kFrames - 1);
    animation->SetFrameRate(20 + seed % 40);
    animation->Play();
    node->SetAnimation(animation);
  }

  ~SceneFixture() {
    if (core->GetInstance(Kind::SceneGraph) == scene) core->SetInstance(Kind::SceneGraph, nullptr);
    scene->Release();
    core->Release();
    BindCore(nullptr);
  }
};

void UpdateScene(benchmark::State& state, bool displayed) {
  SceneFixture f(displayed);
  f.scene->SetTimeStep(16);
  for (auto _ : state) f.scene->Update();
  state.counters["nodes"] = kNodes;
  state.counters["levels"] = f.depth;
  state.counters["animated"] = kNodes / kAnimatedEvery;
  state.SetItemsProcessed(state.iterations() * kNodes);
}

// The displayed scene: moved nodes wake it when it is idle.
void BM_UpdateDisplayedScene(benchmark::State& state) { UpdateScene(state, true); }
// A background scene: no redraw detection.
void BM_UpdateBackgroundScene(benchmark::State& state) { UpdateScene(state, false); }

}  // namespace

BENCHMARK(BM_UpdateDisplayedScene)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateBackgroundScene)->Unit(benchmark::kMillisecond);

MRV_BENCHMARK_MAIN()
