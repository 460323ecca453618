// The per-frame scene update: a scene of 10,000 nodes, six levels deep,
// standing still, with every node moving, or with 1,000 nodes moved by
// animations through 30 matrix frames each. The time per iteration is the
// time per frame of the scene update (animations, world matrices, redraw
// detection); drawing is not included. Each case also runs with the world
// walk the engine had before it passed over unchanged nodes, as the
// baseline, alone and frame by frame next to the engine's (FrameUpdateRatio,
// which prints both and their ratio): the frame update aims at under 1 ms
// for the still scene and at a ratio of at most 1 when everything moves.
// A still frame is also timed next to one flat pass comparing 10,000
// matrices with copies (aim: under 0.05 ms and at most twice the pass), and
// a frame with one node moved next to a still one (aim: within 0.01 ms).
// Only the every-node case takes the frame matrices' data pointers.
// A page command moving 1,000 leaves of a scene of 10,000 nodes is timed
// on nodes just made (each still listed as changed) next to the same
// command after a frame update (aim: at most twice as long).
#include <benchmark/benchmark.h>

#include "bench/BenchMain.h"
#include "bench/SideBySide.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/Core.h"
#include "core/CoreImp.h"
#include "core/ElementContainer.h"
#include "core/Iterator.h"
#include "core/Math3D.h"
#include "core/String.h"
#include "scene/Animatable.h"
#include "scene/Animation.h"
#include "scene/Matrix.h"
#include "scene/Node.h"
#include "scene/SceneGraph.h"
#include "scene/SceneKinds.h"
#include "script/SceneGraphScript.h"
#include "script/ScriptKinds.h"

using namespace MRV2;

namespace {

constexpr int kNodes = 10000;
constexpr int kBranching = 7;  // 1 + 7 + 49 + 343 + 2401 + 7199 nodes: six levels
constexpr int kAnimatedEvery = kNodes / 1000;
constexpr int kFrames = 30;

// How the scene moves from frame to frame.
enum class Motion { kStill, kEveryNode, kAnimated };

struct SceneFixture {
  Core* core = StartCore(nullptr, nullptr, 0, nullptr);
  SceneGraph* scene = nullptr;
  Node* root = nullptr;
  int depth = 0;
  // The first frame Matrix of every node, which kEveryNode writes in place
  // (taken only then: a still scene hands out no data pointers).
  std::vector<float*> frameData;
  std::vector<Node*> nodes;

  explicit SceneFixture(bool displayed, Motion motion = Motion::kAnimated) {
    RegisterSceneKinds(Imp(core)->Creators());
    scene = static_cast<SceneGraph*>(core->Create(Kind::SceneGraph, 0));
    scene->AddRef();
    if (displayed) core->SetInstance(Kind::SceneGraph, scene);
    std::vector<int> levels;
    nodes.reserve(kNodes);
    for (int i = 0; i < kNodes; ++i) {
      auto* node = static_cast<Node*>(scene->CreateElement(Kind::Node, "n"));
      int level = 0;
      if (i == 0) {
        scene->SetSceneRoot(node);
        root = node;
      } else {
        node->SetParent(nodes[(i - 1) / kBranching]);
        level = levels[(i - 1) / kBranching] + 1;
      }
      nodes.push_back(node);
      levels.push_back(level);
      depth = level + 1 > depth ? level + 1 : depth;
      node->SetLocalPosition(-1, 1.0f, 0.5f, 0.25f);
      if (motion == Motion::kAnimated && i % kAnimatedEvery == kAnimatedEvery - 1) Animate(node, i);
      if (motion != Motion::kEveryNode) continue;
      Iterator* frames = InterfaceOf<Animatable>(node)->GetFrames(IteratorType::Read);
      frames->First();
      frameData.push_back(static_cast<Matrix*>(static_cast<Element*>(frames->GetCurrent()))->GetData());
      InterfaceOf<Animatable>(node)->ReleaseFrames(&frames);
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

// The world walk as it was before it passed over unchanged nodes: every
// node of every frame, a read iterator over its frames (in GetLocalMatrix,
// after an identity fill) and one over its children, a general 4 x 4
// multiply in double, the redraw test against six last-seen values, and a
// stack made per walk.
class OldWorldWalk {
public:
  void Run(Node* root, SceneGraph* displayed) {
    std::vector<Node*> pending;
    pending.push_back(root);
    size_t visited = 0;
    while (!pending.empty()) {
      Node* node = pending.back();
      pending.pop_back();
      Matrix4x4 local;
      node->GetLocalMatrix(local.m, -1);
      Matrix4x4 world = local;
      if (Node* parent = node->GetParent()) {
        Matrix4x4 parentWorld;
        parent->GetWorldMatrix(parentWorld.m);
        MatrixMultiply(local, world, parentWorld);
      }
      node->SetWorldMatrixData(world.m);
      if (visited >= mLastSeen.size()) mLastSeen.resize(visited + 1);
      float* seen = mLastSeen[visited++].v;
      const int watched[6] = {12, 13, 14, 0, 5, 10};
      if (displayed->GetRedrawCount() == 0)
        for (int i = 0; i < 6; ++i)
          if (std::fabs(world.m[watched[i]] - seen[i]) > 0.0001f) displayed->RequestRedraw(1, 0);
      for (int i = 0; i < 6; ++i) seen[i] = world.m[watched[i]];
      Iterator* it = node->GetChildNodes(IteratorType::Read);
      if (!it) continue;
      void** children = nullptr;
      int count = 0;
      if (it->GetArray(&children, &count) == 0 && children)
        for (int i = count - 1; i >= 0; --i)
          if (children[i]) pending.push_back(static_cast<Node*>(static_cast<Element*>(children[i])));
      node->ReleaseChildNodes(&it);
    }
  }

private:
  struct Seen {
    float v[6] = {0, 0, 0, 0, 0, 0};
  };
  std::vector<Seen> mLastSeen;
};

// One frame update of a scene of kNodes in every kind of motion, with the
// engine's walk or with the old one in its place (the scene then has no root
// for its own walk, and the old walk runs right after the update).
void FrameUpdate(benchmark::State& state, Motion motion, bool oldWalk) {
  SceneFixture f(true, motion);
  f.scene->SetTimeStep(16);
  OldWorldWalk old;
  if (oldWalk) f.scene->SetSceneRoot(nullptr);
  float step = 0.001f;
  for (auto _ : state) {
    if (motion == Motion::kEveryNode) {
      for (float* data : f.frameData) data[12] += step;
      step = -step;
    }
    f.scene->Update();
    if (oldWalk) old.Run(f.root, f.scene);
  }
  if (oldWalk) f.scene->SetSceneRoot(f.root);
  state.counters["nodes"] = kNodes;
  state.counters["levels"] = f.depth;
  // The time per node of the frame.
  state.counters["per_node"] =
      benchmark::Counter(kNodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(state.iterations() * kNodes);
}

// Both walks in one run, frame by frame on two copies of the scene: the
// milliseconds per frame of each and their ratio (engine / old).
void FrameUpdateRatio(benchmark::State& state, Motion motion) {
  SceneFixture engine(true, motion);
  SceneFixture baseline(true, motion);
  engine.scene->SetTimeStep(16);
  baseline.scene->SetTimeStep(16);
  baseline.scene->SetSceneRoot(nullptr);
  OldWorldWalk old;
  float step = 0.001f;
  double engineMs = 0, oldMs = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    if (motion == Motion::kEveryNode) {
      for (float* data : engine.frameData) data[12] += step;
      for (float* data : baseline.frameData) data[12] += step;
      step = -step;
    }
    const auto t0 = Clock::now();
    engine.scene->Update();
    const auto t1 = Clock::now();
    baseline.scene->Update();
    old.Run(baseline.root, baseline.scene);
    const auto t2 = Clock::now();
    engineMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
    oldMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  baseline.scene->SetSceneRoot(baseline.root);
  const double frames = static_cast<double>(state.iterations());
  state.counters["engine_ms"] = frames > 0 ? engineMs / frames : 0;
  state.counters["old_ms"] = frames > 0 ? oldMs / frames : 0;
  state.counters["engine_ns_per_node"] = frames > 0 ? engineMs * 1e6 / frames / kNodes : 0;
  state.counters["old_ns_per_node"] = frames > 0 ? oldMs * 1e6 / frames / kNodes : 0;
  state.counters["ratio"] = oldMs > 0 ? engineMs / oldMs : 0;
}

void BM_FrameUpdateRatioStill(benchmark::State& state) { FrameUpdateRatio(state, Motion::kStill); }
void BM_FrameUpdateRatioEveryNodeMoving(benchmark::State& state) { FrameUpdateRatio(state, Motion::kEveryNode); }
void BM_FrameUpdateRatioAnimated(benchmark::State& state) { FrameUpdateRatio(state, Motion::kAnimated); }

void BM_FrameUpdateStill(benchmark::State& state) { FrameUpdate(state, Motion::kStill, false); }
void BM_FrameUpdateStillOldWalk(benchmark::State& state) { FrameUpdate(state, Motion::kStill, true); }
void BM_FrameUpdateEveryNodeMoving(benchmark::State& state) { FrameUpdate(state, Motion::kEveryNode, false); }
void BM_FrameUpdateEveryNodeMovingOldWalk(benchmark::State& state) { FrameUpdate(state, Motion::kEveryNode, true); }
void BM_FrameUpdateAnimated(benchmark::State& state) { FrameUpdate(state, Motion::kAnimated, false); }
void BM_FrameUpdateAnimatedOldWalk(benchmark::State& state) { FrameUpdate(state, Motion::kAnimated, true); }

// A still frame of the engine next to one flat pass comparing kNodes
// matrices with their copies, alternately: milliseconds of each and the
// ratio (engine / flat).
void BM_StillFrameVsFlatCompare(benchmark::State& state) {
  SceneFixture f(true, Motion::kStill);
  f.scene->SetTimeStep(16);
  f.scene->Update();
  std::vector<float> values(16 * kNodes), copies(16 * kNodes);
  for (int i = 0; i < kNodes; ++i) values[16 * i + 12] = copies[16 * i + 12] = static_cast<float>(i);
  int differing = 0;
  const auto [engineTime, flatTime] = BenchRuns::TimeAlternately(
      state, [&] { f.scene->Update(); },
      [&] {
        for (int i = 0; i < kNodes; ++i)
          if (std::memcmp(&values[16 * i], &copies[16 * i], 16 * sizeof(float)) != 0) ++differing;
        benchmark::DoNotOptimize(differing);
      });
  const double frames = static_cast<double>(state.iterations());
  const double engineMs = std::chrono::duration<double, std::milli>(engineTime).count() / frames;
  const double flatMs = std::chrono::duration<double, std::milli>(flatTime).count() / frames;
  state.counters["engine_ms"] = engineMs;
  state.counters["flat_ms"] = flatMs;
  state.counters["ratio"] = flatMs > 0 ? engineMs / flatMs : 0;
}

// One leaf of kNodes moved by a setter every frame, next to the same scene
// standing still, alternately: milliseconds of each and their difference.
void BM_OneNodeMovedVsStill(benchmark::State& state) {
  SceneFixture moved(true, Motion::kStill);
  SceneFixture still(true, Motion::kStill);
  moved.scene->SetTimeStep(16);
  still.scene->SetTimeStep(16);
  moved.scene->Update();
  still.scene->Update();
  Node* leaf = moved.nodes.back();
  float x = 1.0f;
  const auto [movedTime, stillTime] = BenchRuns::TimeAlternately(
      state,
      [&] {
        x = -x;
        leaf->SetLocalPosition(-1, x, 0.5f, 0.25f);
        moved.scene->Update();
      },
      [&] { still.scene->Update(); });
  const double frames = static_cast<double>(state.iterations());
  const double movedMs = std::chrono::duration<double, std::milli>(movedTime).count() / frames;
  const double stillMs = std::chrono::duration<double, std::milli>(stillTime).count() / frames;
  state.counters["moved_ms"] = movedMs;
  state.counters["still_ms"] = stillMs;
  state.counters["difference_ms"] = movedMs - stillMs;
}

// A Core with the scripting service, for scenes made anew: the shown scene
// of kNodes in the tree of SceneFixture, its leaves from node 3,003 on,
// every seventh, named Box0 to Box999 and the others "n".
struct ScriptedScenes {
  ScriptedScenes() {
    RegisterSceneKinds(DefaultCreators());
    RegisterScriptKinds(DefaultCreators());
    core = StartCore(nullptr, nullptr, 0, nullptr);
    service = Ref<SceneGraphScript>(KindCastAs<SceneGraphScript>(core->Create(Kind::SceneGraphScript, 0)));
    result = Ref<String>(KindCastAs<String>(core->Create(Kind::String, 0)));
  }
  ~ScriptedScenes() {
    core->SetInstance(Kind::SceneGraph, nullptr);
    scene = Ref<SceneGraph>();
    service = Ref<SceneGraphScript>();
    result = Ref<String>();
    core->Release();
    BindCore(nullptr);
  }

  // Replaces the shown scene with a new one whose nodes were all just made.
  void MakeScene() {
    core->SetInstance(Kind::SceneGraph, nullptr);
    scene = Ref<SceneGraph>(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
    core->SetInstance(Kind::SceneGraph, scene.get());
    std::vector<Node*> nodes;
    nodes.reserve(kNodes);
    char name[16];
    for (int i = 0; i < kNodes; ++i) {
      if (i >= 3003 && i % 7 == 0)
        std::snprintf(name, sizeof name, "Box%d", (i - 3003) / 7);
      else
        std::snprintf(name, sizeof name, "n");
      auto* node = static_cast<Node*>(scene->CreateElement(Kind::Node, name));
      if (i == 0)
        scene->SetSceneRoot(node);
      else
        node->SetParent(nodes[(i - 1) / kBranching]);
      nodes.push_back(node);
    }
    service->PrepareScene();
    scene->SetTimeStep(16);
  }

  // Milliseconds of the page command that moves the boxes.
  double MoveBoxes() {
    const auto t0 = std::chrono::steady_clock::now();
    service->Execute("Node('Box*').SetLocalPosition(,1,)", result.get(), 0);
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(result->GetText());
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
  }

  Core* core = nullptr;
  Ref<SceneGraph> scene;
  Ref<SceneGraphScript> service;
  Ref<String> result;
};

// The page command on a scene just made next to the same command on a
// scene just made and updated for one frame, each on a new scene in every
// iteration (making and updating the scenes are not timed): milliseconds
// of each and the ratio (fresh / updated).
void BM_ScriptMovesFreshNodesVsAfterFrameUpdate(benchmark::State& state) {
  ScriptedScenes s;
  double freshMs = 0, updatedMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    s.MakeScene();
    state.ResumeTiming();
    freshMs += s.MoveBoxes();
    state.PauseTiming();
    s.MakeScene();
    s.scene->Update();
    state.ResumeTiming();
    updatedMs += s.MoveBoxes();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["fresh_ms"] = runs > 0 ? freshMs / runs : 0;
  state.counters["updated_ms"] = runs > 0 ? updatedMs / runs : 0;
  state.counters["ratio"] = updatedMs > 0 ? freshMs / updatedMs : 0;
}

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

BENCHMARK(BM_FrameUpdateRatioStill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameUpdateRatioEveryNodeMoving)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameUpdateRatioAnimated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameUpdateStill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameUpdateStillOldWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameUpdateEveryNodeMoving)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameUpdateEveryNodeMovingOldWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameUpdateAnimated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameUpdateAnimatedOldWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateDisplayedScene)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateBackgroundScene)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StillFrameVsFlatCompare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneNodeMovedVsStill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptMovesFreshNodesVsAfterFrameUpdate)->Unit(benchmark::kMillisecond)->Iterations(20);

MRV_BENCHMARK_MAIN()
