// "GenerateUVBoxCoords" on a face segment of 100,000 vertices, run through
// the scene scripting service, next to a plain loop that computes the same
// texture coordinates from the same positions and normals into a vector.
#include <benchmark/benchmark.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "core/Core.h"
#include "core/String.h"
#include "interfaces/SceneGraphUtil.h"
#include "scene/Animatable.h"
#include "scene/FaceSegment.h"
#include "scene/Mesh.h"
#include "scene/MeshFrame.h"
#include "scene/NormalArray.h"
#include "scene/PositionArray.h"
#include "scene/SceneGraph.h"
#include "scene/SceneKinds.h"
#include "scene/VertexSegment.h"
#include "script/SceneGraphScript.h"
#include "script/ScriptKinds.h"

using namespace MRV2;

namespace {

constexpr int kVertices = 100000;

// Holds one mesh twice over: as engine arrays reached through the script service, and as the flat
// positions and normals vectors the plain loop reads. Both are filled in the same pass, so the two
// benchmarks work on equal input.
struct MeshFixture {
  MeshFixture() {
    RegisterSceneKinds(DefaultCreators());
    RegisterScriptKinds(DefaultCreators());
    core = StartCore(nullptr, nullptr, 0, nullptr);
    scene = Ref<SceneGraph>(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
    core->SetInstance(Kind::SceneGraph, scene.get());
    util = Ref<SceneGraphUtil>::Adopt(AcquireInstanceAs<SceneGraphUtil>(core));
    service = Ref<SceneGraphScript>(KindCastAs<SceneGraphScript>(core->Create(Kind::SceneGraphScript, 0)));
    service->PrepareScene();
    result = Ref<String>(KindCastAs<String>(core->Create(Kind::String, 0)));
    // The whole chain from the mesh down to its three arrays.
    service->Execute("CreateMesh('M')", result.get(), 0);
    service->Execute("Mesh('M').GenerateUVBoxCoords(1,1,1)", result.get(), 0);
    auto* mesh = KindCastAs<Mesh>(scene->FindByName(Kind::Mesh, "M"));
    VertexSegment* vertices =
        util->GetOrCreateVertexSegment(util->GetOrCreateFaceSegment(util->GetOrCreateMeshFrame(mesh)));
    // Points on a ball with their directions as normals: every side of the
    // box mapping is used.
    for (int i = 0; i < kVertices; ++i) {
      // Angles in radians: by the last vertex a is near 100 (about 16 turns) and b near 370 (about
      // 59 turns), so the points spread over all directions. The vector n has length 1 by
      // construction.
      float a = 0.001f * static_cast<float>(i), b = 0.0037f * static_cast<float>(i);
      float n[3] = {std::cos(a) * std::cos(b), std::sin(a) * std::cos(b), std::sin(b)};
      // Stretching by 3, 2 and 1 gives each axis a different extent, about 6, 4 and 2, while the
      // normals stay those of the unstretched ball.
      vertices->GetPositionArray()->AppendValue(3 * n[0], 2 * n[1], n[2]);
      vertices->GetNormalArray()->AppendValue(n[0], n[1], n[2]);
      positions.insert(positions.end(), {3 * n[0], 2 * n[1], n[2]});
      normals.insert(normals.end(), {n[0], n[1], n[2]});
    }
  }
  Core* core = nullptr;
  Ref<SceneGraph> scene;
  Ref<SceneGraphUtil> util;
  Ref<SceneGraphScript> service;
  Ref<String> result;
  std::vector<float> positions, normals;
};

// Built on the first call and kept for later ones, so setup stays outside the timed loops. The
// core is bound again on each call, since another fixture in the same program may have ended with
// BindCore(nullptr).
MeshFixture& Fixture() {
  static MeshFixture fixture;
  BindCore(fixture.core);
  return fixture;
}

void BM_Script_GenerateUVBoxCoords(benchmark::State& state) {
  MeshFixture& f = Fixture();
  for (auto _ : state) {
    // The tiling 2,1,1 must match the array in the direct version, or the two compute different
    // coordinates.
    f.service->Execute("Mesh('M').GenerateUVBoxCoords(2,1,1)", f.result.get(), 0);
    benchmark::DoNotOptimize(f.result->GetText());
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_Script_GenerateUVBoxCoords)->Unit(benchmark::kMicrosecond);

void BM_Direct_GenerateUVBoxCoords(benchmark::State& state) {
  MeshFixture& f = Fixture();
  const float tiling[3] = {2, 1, 1};
  for (auto _ : state) {
    // Allocated inside the loop, so the allocation and zero fill count towards the measured time.
    std::vector<float> uv(2 * static_cast<size_t>(kVertices));
    const float* p = f.positions.data();
    const float* n = f.normals.data();
    // Inverted limits, so the first vertex replaces both.
    float low[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, high[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (int i = 0; i < 3 * kVertices; i += 3)
      for (int k = 0; k < 3; ++k) {
        if (p[i + k] < low[k]) low[k] = p[i + k];
        if (p[i + k] > high[k]) high[k] = p[i + k];
      }
    float scale[3];
    // The length covered by one unit of texture: x spans about 6 with tiling 2, giving 3, so u
    // runs from 0 to 2 along x. No extent may be zero here, as the scale is a divisor.
    for (int k = 0; k < 3; ++k) scale[k] = (high[k] - low[k]) / tiling[k];
    for (int i = 0; i < kVertices; ++i) {
      const float* q = p + 3 * i;
      const float* m = n + 3 * i;
      float ax = std::fabs(m[0]), ay = std::fabs(m[1]), az = std::fabs(m[2]);
      float u, v;
      // The largest normal component picks the side; ties go to x, then y.
      if (ax >= ay && ax >= az) {
        u = (q[1] - low[1]) / scale[1];
        // Mirrored on -x and, below, on +y, so that u grows in one direction all the way round the
        // four upright sides.
        if (m[0] <= 0) u = 1 - u;
        v = (q[2] - low[2]) / scale[2];
      } else if (ay >= az) {
        u = (q[0] - low[0]) / scale[0];
        if (m[1] > 0) u = 1 - u;
        v = (q[2] - low[2]) / scale[2];
      } else {
        u = (q[0] - low[0]) / scale[0];
        v = (q[1] - low[1]) / scale[1];
      }
      uv[2 * static_cast<size_t>(i)] = u;
      uv[2 * static_cast<size_t>(i) + 1] = v;
    }
    benchmark::DoNotOptimize(uv.data());
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_Direct_GenerateUVBoxCoords)->Unit(benchmark::kMicrosecond);

}  // namespace
