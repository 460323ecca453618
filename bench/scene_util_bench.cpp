// The pick under the mouse runs every frame while meshes ask for mouse-over
// events: PickAtScreenPoint over 100 meshes of 1,000 triangles, timed in
// turn with a plain loop that transforms the same triangles and tests them
// with RayTriangleIntersect, so other work on the machine slows both alike.
// The counter `ratio` is the pick's time over the plain loop's (aim: below
// 1.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/SideBySide.h"
#include "core/CoreImp.h"
#include "core/ElementContainer.h"
#include "core/Math3D.h"
#include "interfaces/SceneGraphUtil.h"
#include "scene/Camera.h"
#include "scene/CameraFrame.h"
#include "scene/FaceArray.h"
#include "scene/FaceSegment.h"
#include "scene/Material.h"
#include "scene/Mesh.h"
#include "scene/Node.h"
#include "scene/PositionArray.h"
#include "scene/SceneGraph.h"
#include "scene/SceneKinds.h"
#include "scene/VertexSegment.h"
#include "script/ScriptKinds.h"
#include "tests/scene/DeviceFakes.h"

using namespace MRV2;

namespace {

// Also the expected length of PickFixture::plain: AddPatch adds one entry per call, and the
// constructor calls it once for each mesh.
constexpr int kMeshes = 100;
// The mesh has 25 x 20 x 2 = 1,000 triangles over 26 x 21 = 546 vertices, so the highest index,
// 545, fits the uint16_t indices.
constexpr int kQuadsX = 25, kQuadsY = 20;  // 1,000 triangles per mesh

/// One mesh as the plain loop sees it: its world matrix and its arrays.
struct PlainMesh {
  // Not owned; kept so the constructor can fetch the world matrix once the node has been placed
  // and updated.
  Node* node;
  Matrix4x4 world;
  // Three floats a vertex, in the mesh's own space; indices holds three entries a triangle and
  // counts vertices, not floats.
  std::vector<float> positions;
  std::vector<uint16_t> indices;
};

// Holds one set of geometry in two forms, the scene graph that Pick searches and the flat arrays
// that PlainPick walks. AddPatch fills both in step, so the two answers can be compared by mesh
// index.
struct PickFixture {
  Core* core = StartCore(nullptr, nullptr, 0, nullptr);
  SceneGraph* scene = nullptr;
  SceneGraphUtil* util = nullptr;
  MRV2Test::FakeDriver* driver = nullptr;
  // In the order the meshes were appended to the scene's list; PlainPick's result is an index into
  // this vector and is compared with the element's index in that list.
  std::vector<PlainMesh> plain;
  // The camera node's world matrix, not its inverse: PlainPick reads the eye position and the
  // viewing direction straight out of it.
  Matrix4x4 view;

  PickFixture() {
    RegisterSceneKinds(Imp(core)->Creators());
    RegisterScriptKinds(Imp(core)->Creators());
    scene = static_cast<SceneGraph*>(core->Create(Kind::SceneGraph, 0));
    scene->AddRef();
    core->SetInstance(Kind::SceneGraph, scene);
    auto* root = static_cast<Node*>(core->Create(Kind::Node, 0));
    scene->SetSceneRoot(root);
    util = AcquireInstanceAs<SceneGraphUtil>(core);
    driver = new MRV2Test::FakeDriver(core);
    driver->AddRef();
    core->SetInstance(Kind::VideoDriver, driver);

    Node* cameraNode = util->CreateNode(scene, "Camera", nullptr, 0, 0, 0, 0, 0, 0, 1);
    Camera* camera = util->CreateCamera(cameraNode, nullptr, 1.0f);
    scene->SetCurrentCamera(camera);
    // Ten by ten patches of 2 x 2 units at growing depths, all in view; the
    // ray through the centre crosses a few of them.
    for (int i = 0; i < kMeshes; ++i) {
      // Patches are 2 units wide but 1.5 apart, so neighbours overlap by 0.5 in x and y. For
      // example, i = 37 gives column 7 and row 3, which lands at (3.5, -2.5, -57).
      const float x = static_cast<float>(i % 10) * 1.5f - 7.0f, y = static_cast<float>(i / 10) * 1.5f - 7.0f;
      Node* node = util->CreateNode(scene, "Patch", nullptr, x, y, -20.0f - static_cast<float>(i), 0, 0, 0, 1);
      AddPatch(node);
    }
    // The matrices are copied only after this update. Nodes are not moved afterwards, so one copy
    // serves the whole run and the plain loop pays nothing for fetching them.
    root->UpdateWorldMatrix();
    for (PlainMesh& p : plain) std::memcpy(p.world.m, p.node->GetWorldMatrixData(), sizeof(p.world.m));
    std::memcpy(view.m, cameraNode->GetWorldMatrixData(), sizeof(view.m));
  }

  // Builds the patch's grid once and writes each vertex and index to both the scene's arrays and a
  // PlainMesh, so both searches get identical triangles in identical order.
  void AddPatch(Node* node) {
    auto* mesh = static_cast<Mesh*>(core->Create(Kind::Mesh, 0));
    Iterator* meshes = scene->GetList(Kind::Mesh, IteratorType::Edit);
    meshes->Append(mesh);
    scene->ReleaseList(Kind::Mesh, &meshes);
    mesh->SetNode(node);
    FaceSegment* segment = util->GetOrCreateFaceSegment(util->GetOrCreateMeshFrame(mesh));
    VertexSegment* vertices = util->GetOrCreateVertexSegment(segment);
    vertices->SetNode(node);
    PositionArray* positions = util->GetOrCreatePositionArray(vertices);
    auto* faces = static_cast<FaceArray*>(core->Create(Kind::FaceArray, 0));
    segment->SetFaceArray(faces);
    auto* material = static_cast<Material*>(core->Create(Kind::Material, 0));
    material->SetMaterialTwoSided(true);
    segment->SetMaterial(material);
    PlainMesh p;
    p.node = node;
    for (int iy = 0; iy <= kQuadsY; ++iy)
      for (int ix = 0; ix <= kQuadsX; ++ix) {
        // Maps the grid onto -1 to 1 on both axes: ix = 0 gives -1 and ix = 25 gives 1, in steps
        // of 0.08 across and 0.1 up.
        const float px = 2.0f * ix / kQuadsX - 1.0f, py = 2.0f * iy / kQuadsY - 1.0f;
        positions->AppendValue(px, py, 0);
        p.positions.insert(p.positions.end(), {px, py, 0.0f});
      }
    for (int iy = 0; iy < kQuadsY; ++iy)
      for (int ix = 0; ix < kQuadsX; ++ix) {
        // A row holds kQuadsX + 1 = 26 vertices, which is the step from a to c. The quad at ix =
        // 0, iy = 1 has corners 26, 27, 52 and 53.
        const auto a = static_cast<uint16_t>(iy * (kQuadsX + 1) + ix), b = static_cast<uint16_t>(a + 1);
        const auto c = static_cast<uint16_t>(a + kQuadsX + 1), d = static_cast<uint16_t>(c + 1);
        // Two triangles sharing the edge b-c, both counter-clockwise seen from +z.
        for (uint16_t index : {a, b, c, c, b, d}) {
          faces->AppendValue(index);
          p.indices.push_back(index);
        }
      }
    plain.push_back(std::move(p));
  }

  // Empties the core's driver and scene slots before dropping the fixture's own references, and
  // releases the core after everything that was created through it.
  ~PickFixture() {
    core->SetInstance(Kind::VideoDriver, nullptr);
    driver->Release();
    util->Release();
    core->SetInstance(Kind::SceneGraph, nullptr);
    scene->Release();
    core->Release();
    BindCore(nullptr);
  }

  // Fetching and releasing the mesh list is part of the measured time. The result is null when
  // nothing is hit.
  Element* Pick() {
    Iterator* meshes = scene->GetList(Kind::Mesh, IteratorType::Read);
    Element* hit = util->PickAtScreenPoint(0.0f, 0.0f, meshes);
    scene->ReleaseList(Kind::Mesh, &meshes);
    return hit;
  }

  /// The same work written plainly: every triangle moved into camera-origin
  /// space and tested; the index of the nearest mesh.
  int PlainPick() {
    const Vector3 eye{view[12], view[13], view[14]};
    // The camera looks along its negative z axis, hence the negated third row; the patches lie at
    // negative z to match.
    Vector3 dir{-view[8], -view[9], -view[10]};
    Vector3Normalize(dir);
    float best = 3.4028235e38f;
    int result = -1;
    for (size_t m = 0; m < plain.size(); ++m) {
      const PlainMesh& mesh = plain[m];
      // A copy, because the translation is changed below. Subtracting the eye there lets each ray
      // start at the origin; the axes stay those of the world, so dir needs no conversion.
      Matrix4x4 world = mesh.world;
      world[12] -= eye.x;
      world[13] -= eye.y;
      world[14] -= eye.z;
      const float* p = mesh.positions.data();
      for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        Vector3 c[3];
        for (int k = 0; k < 3; ++k) {
          const int i = mesh.indices[t + k];
          TransformPoint(c[k], Vector3{p[3 * i], p[3 * i + 1], p[3 * i + 2]}, world);
        }
        float hit = 0, u = 0, v = 0;
        // hit is looked at only after the test reports an intersection. Requiring a positive value
        // drops triangles behind the eye, and the strict comparison keeps the earlier mesh when
        // two are equally near.
        if (RayTriangleIntersect(0, 0, 0, dir.x, dir.y, dir.z, c[0], c[1], c[2], &hit, &u, &v) && hit > 0 &&
            hit < best) {
          best = hit;
          result = static_cast<int>(m);
        }
      }
    }
    return result;
  }
};

void BM_PickAgainstPlainLoop(benchmark::State& state) {
  PickFixture f;
  // Checked once before timing, so that a ratio is reported only if both searches find the same
  // mesh. The null and negative checks come first, which keeps a miss from reaching
  // GetElementIndex.
  if (!f.Pick() || f.PlainPick() < 0 || f.scene->GetElementIndex(f.Pick()) != f.PlainPick()) {
    state.SkipWithError("the pick and the plain loop disagree");
    return;
  }
  // DoNotOptimize keeps the compiler from discarding searches whose results are otherwise unused.
  const auto [pickTime, plainTime] = BenchRuns::TimeAlternately(
      state, [&] { benchmark::DoNotOptimize(f.Pick()); }, [&] { benchmark::DoNotOptimize(f.PlainPick()); });
  const double n = static_cast<double>(state.iterations());
  const double pick = std::chrono::duration<double, std::micro>(pickTime).count();
  const double loop = std::chrono::duration<double, std::micro>(plainTime).count();
  state.counters["pick_us"] = pick / n;
  state.counters["plain_us"] = loop / n;
  // Taken from the totals, as the iteration count would cancel out: 300 us against 250 us gives
  // 1.2.
  state.counters["ratio"] = pick / loop;
}
// Runs for at least two seconds of wall-clock time, which averages the ratio over many alternating
// pairs.
BENCHMARK(BM_PickAgainstPlainLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
