// The walking step in a level of 100,000 triangles: 100 collision meshes on
// a 10 x 10 grid, each a floor tile of 880 triangles with 10 boxes about the
// body's size on it. The body walks forward (key 76 held) in 20-ms frames;
// the time per iteration is the time of one frame of the step. Next to it:
// the triangle query of one cache refresh through the colliders' box trees
// and the same query written plainly over every triangle (aim: the tree 20
// times faster), and the time to build the colliders of the level and of one
// mesh of 100,000 triangles.
#include <benchmark/benchmark.h>

#include "bench/BenchMain.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Core.h"
#include "core/CoreImp.h"
#include "core/ElementContainer.h"
#include "core/Iterator.h"
#include "interfaces/Keyboard.h"
#include "physics/Collider.h"
#include "physics/CollisionGeometry.h"
#include "physics/InsideSphereResult.h"
#include "physics/PhysicsImp.h"
#include "physics/PhysicsKinds.h"
#include "scene/Animatable.h"
#include "scene/FaceArray.h"
#include "scene/FaceSegment.h"
#include "scene/Matrix.h"
#include "scene/Mesh.h"
#include "scene/MeshFrame.h"
#include "scene/Node.h"
#include "scene/PositionArray.h"
#include "scene/PrimitiveSphere.h"
#include "scene/SceneGraph.h"
#include "scene/SceneKinds.h"
#include "scene/VertexSegment.h"

using namespace MRV2;

namespace {

constexpr int kTiles = 10;             // 10 x 10 meshes
constexpr float kTile = 1000.0f;       // tile edge
constexpr int kQuadsX = 22, kQuadsY = 20;  // 880 floor triangles a tile
constexpr int kBoxes = 10;             // 120 box triangles a tile
constexpr float kRadius = 50.0f;       // the body's sphere
constexpr int kFramesPerWalk = 250;    // the body starts again after these (5 s)

/// Key 76 held, with the focus.
class HeldKeys final : public ElementBase<Keyboard> {
public:
  explicit HeldKeys(Core* core) : ElementBase(core) {}
  int GetKind() override { return Kind::Keyboard; }
  int Update() override { return 0; }
  bool HasFocus() override { return true; }
  bool IsKeyDown(int key) override { return key == 76; }
  const char* GetKeyName(int) override { return nullptr; }
  int GetKeyIndex(const char*) override { return 0; }
  int GetVirtualKey(uint32_t, int) override { return 0; }
  int GetKeyIndexFromVirtualKey(uint32_t, int) override { return 0; }
};

template <class T>
T* Make(Core* core) {
  return static_cast<T*>(core->Create(T::kKind, 0));
}

/// Positions and indices of one mesh; segments of at most 60,000 vertices.
struct Geometry {
  std::vector<float> positions;
  std::vector<uint32_t> indices;
  void Quad(const float* a, const float* b, const float* c, const float* d) {
    const auto base = static_cast<uint32_t>(positions.size() / 3);
    for (const float* p : {a, b, c, d}) positions.insert(positions.end(), {p[0], p[1], p[2]});
    indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
  }
  void Box(float x0, float y0, float z0, float x1, float y1, float z1) {
    float c[8][3];
    for (int i = 0; i < 8; ++i) {
      c[i][0] = i & 1 ? x1 : x0;
      c[i][1] = i & 2 ? y1 : y0;
      c[i][2] = i & 4 ? z1 : z0;
    }
    static const int kFaces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (const auto& f : kFaces) Quad(c[f[0]], c[f[1]], c[f[2]], c[f[3]]);
  }
  /// A floor of nx x ny quads over [x0, x0 + w] x [y0, y0 + h] at z = 0.
  void Floor(float x0, float y0, float w, float h, int nx, int ny) {
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) {
        const float ax = x0 + w * i / nx, bx = x0 + w * (i + 1) / nx;
        const float ay = y0 + h * j / ny, by = y0 + h * (j + 1) / ny;
        const float a[3] = {ax, ay, 0}, b[3] = {bx, ay, 0}, c[3] = {bx, by, 0}, d[3] = {ax, by, 0};
        Quad(a, b, c, d);
      }
  }
};

/// A mesh whose first frame holds the geometry in segments of at most
/// 60,000 vertices (16-bit indices each).
Mesh* MakeMesh(Core* core, const Geometry& g) {
  auto* mesh = Make<Mesh>(core);
  auto* frame = Make<MeshFrame>(core);
  Iterator* list = frame->GetFaceSegments(IteratorType::Edit);
  const size_t triangles = g.indices.size() / 3;
  size_t t = 0;
  while (t < triangles) {
    // Triangles of consecutive quads use consecutive vertices: cut on a
    // quad boundary so every segment holds whole quads.
    const uint32_t first = g.indices[3 * t];
    size_t end = t;
    while (end < triangles && g.indices[3 * end + 2] - first < 60000) ++end;
    if (end % 2) --end;
    auto* segment = Make<FaceSegment>(core);
    auto* block = Make<VertexSegment>(core);
    auto* positions = Make<PositionArray>(core);
    uint32_t last = first;
    for (size_t k = 3 * t; k < 3 * end; ++k) last = std::max(last, g.indices[k]);
    for (uint32_t v = first; v <= last; ++v)
      positions->AppendValue(g.positions[3 * v], g.positions[3 * v + 1], g.positions[3 * v + 2]);
    block->SetPositionArray(positions);
    Iterator* blocks = segment->GetVertexSegments(IteratorType::Edit);
    blocks->Append(static_cast<Element*>(block));
    segment->ReleaseVertexSegments(&blocks);
    auto* faces = Make<FaceArray>(core);
    for (size_t k = 3 * t; k < 3 * end; ++k) faces->AppendValue(static_cast<uint16_t>(g.indices[k] - first));
    segment->SetFaceArray(faces);
    list->Append(static_cast<Element*>(segment));
    t = end;
  }
  frame->ReleaseFaceSegments(&list);
  auto* animatable = InterfaceOf<Animatable>(mesh);
  Iterator* frames = animatable->GetFrames(IteratorType::Edit);
  frames->Append(static_cast<Element*>(frame));
  animatable->ReleaseFrames(&frames);
  return mesh;
}

/// The level, the body and its keyboard.
struct Level {
  Core* core = StartCore(nullptr, nullptr, 0, nullptr);
  SceneGraph* scene = nullptr;
  Node* root = nullptr;
  Node* bodyNode = nullptr;
  PhysicsImp* body = nullptr;
  HeldKeys* keys = nullptr;
  std::vector<Mesh*> meshes;
  int frames = 0;

  Level() {
    RegisterSceneKinds(Imp(core)->Creators());
    RegisterPhysicsKinds(Imp(core)->Creators());
    scene = Make<SceneGraph>(core);
    scene->AddRef();
    core->SetInstance(Kind::SceneGraph, scene);
    root = Make<Node>(core);
    scene->SetSceneRoot(root);
    for (int ty = 0; ty < kTiles; ++ty)
      for (int tx = 0; tx < kTiles; ++tx) {
        Geometry g;
        g.Floor(0, 0, kTile, kTile, kQuadsX, kQuadsY);
        for (int b = 0; b < kBoxes; ++b) {
          // Boxes about the body's size, off the walking line x = 500.
          const float x = b % 2 ? 100.0f + 30 * b : 650.0f + 30 * b, y = 90.0f * b + 50;
          g.Box(x, y, 0, x + 2 * kRadius, y + 2 * kRadius, 2 * kRadius);
        }
        Node* node = AddNode(kTile * tx, kTile * ty, 0);
        Mesh* mesh = MakeMesh(core, g);
        Append(Kind::Mesh, mesh);
        mesh->SetNode(node);
        mesh->SetMeshCollision(1);
        meshes.push_back(mesh);
      }
    // The body on the floor, walking along +y through the middle column.
    bodyNode = AddNode(0, 0, 0);
    auto* mesh = Make<Mesh>(core);
    Append(Kind::Mesh, mesh);
    auto* sphere = Make<PrimitiveSphere>(core);
    sphere->SetRadius(kRadius);
    mesh->SetBoundingSphere(sphere);
    mesh->SetNode(bodyNode);
    body = static_cast<PhysicsImp*>(Make<Physics>(core));
    mesh->SetAttachment(1, body);
    body->SetNode(bodyNode);
    scene->SetCurrentPhysics(body);
    keys = new HeldKeys(core);
    keys->AddRef();
    core->SetInstance(Kind::Keyboard, keys);
    Restart();
  }

  ~Level() {
    core->SetInstance(Kind::Keyboard, nullptr);
    keys->Release();
    scene->CleanUp();
    core->SetInstance(Kind::SceneGraph, nullptr);
    scene->Release();
    core->Release();
    BindCore(nullptr);
  }

  Node* AddNode(float x, float y, float z) {
    auto* node = Make<Node>(core);
    Append(Kind::Node, node);
    node->SetParent(root);
    auto* matrix = Make<Matrix>(core);
    matrix->GetData()[12] = x;
    matrix->GetData()[13] = y;
    matrix->GetData()[14] = z;
    auto* animatable = InterfaceOf<Animatable>(node);
    Iterator* frames = animatable->GetFrames(IteratorType::Edit);
    frames->Append(static_cast<Element*>(matrix));
    animatable->ReleaseFrames(&frames);
    return node;
  }

  void Append(int kind, Element* element) {
    Iterator* list = scene->GetList(kind, IteratorType::Edit);
    list->Append(element);
    scene->ReleaseList(kind, &list);
  }

  /// The body back at the start of its walk, standing on the floor.
  void Restart() {
    auto* animatable = InterfaceOf<Animatable>(bodyNode);
    Iterator* frames = animatable->GetFrames(IteratorType::Read);
    frames->First();
    float* m = static_cast<Matrix*>(static_cast<Element*>(frames->GetCurrent()))->GetData();
    animatable->ReleaseFrames(&frames);
    m[12] = kTile * kTiles / 2 + 500;
    m[13] = 600;
    m[14] = kRadius + 0.2f;
    body->SetVelocity(Vector3{0, 0, 0});
    root->UpdateWorldMatrix();
    frames = 0;
  }

  void Frame() {
    if (++frames > kFramesPerWalk) Restart();
    body->Step(20);
  }
};

void BM_WalkFrame(benchmark::State& state) {
  Level level;
  for (int i = 0; i < 5; ++i) level.Frame();  // colliders built, body landed
  float farthest = 0, lowest = 1e9f;
  for (auto _ : state) {
    level.Frame();
    const float* w = level.bodyNode->GetWorldMatrixData();
    farthest = std::max(farthest, w[13]);
    lowest = std::min(lowest, w[14]);
  }
  // How far the walk got along +y, and that it stayed on the floor.
  state.counters["farthest_y"] = farthest;
  state.counters["lowest_z"] = lowest;
}
BENCHMARK(BM_WalkFrame)->Unit(benchmark::kMillisecond);

/// The triangles within the cache sphere of a walking body (radius 2 x
/// CacheRadius = 2 x 2 x (50 + 0.4)) at 16 points of the level; one
/// iteration queries them all, so both ways find the same count.
struct QueryFixture {
  Level level;
  std::vector<Collider*> colliders;
  InsideSphereResult* result = Make<InsideSphereResult>(level.core);
  std::vector<Vector3> points;
  float radius = 2 * 2 * (kRadius + 0.4f);

  QueryFixture() {
    result->AddRef();
    for (Mesh* mesh : level.meshes) {
      auto* collider = Make<Collider>(level.core);
      collider->AddRef();
      collider->SetMesh(mesh);
      collider->Build();
      collider->SetTransform(mesh->GetNode()->GetWorldMatrixData());
      colliders.push_back(collider);
    }
    for (int i = 0; i < 16; ++i) points.push_back({5500.0f + 37 * (i % 7), 600.0f * i + 20, kRadius + 0.2f});
  }
  ~QueryFixture() {
    for (Collider* c : colliders) c->Release();
    result->Release();
  }
};

void BM_CacheQueryTree(benchmark::State& state) {
  QueryFixture f;
  long found = 0;
  for (auto _ : state) {
    for (const Vector3& p : f.points) {
      const float sphere[4] = {p.x, p.y, p.z, f.radius};
      for (Collider* c : f.colliders) {
        f.result->Query(c, sphere);
        found += f.result->GetCount();
      }
    }
  }
  state.counters["found"] = benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CacheQueryTree)->Unit(benchmark::kMicrosecond);

void BM_CacheQueryBruteForce(benchmark::State& state) {
  QueryFixture f;
  // Every triangle of the level in world space, tested plainly.
  std::vector<Vector3> triangles;
  for (Mesh* mesh : f.level.meshes) {
    Matrix4x4 world;
    const float* w = mesh->GetNode()->GetWorldMatrixData();
    for (int i = 0; i < 16; ++i) world[i] = w[i];
    auto* animatable = InterfaceOf<Animatable>(mesh);
    Iterator* frames = animatable->GetFrames(IteratorType::Read);
    frames->First();
    auto* frame = static_cast<MeshFrame*>(static_cast<Element*>(frames->GetCurrent()));
    animatable->ReleaseFrames(&frames);
    Iterator* segments = frame->GetFaceSegments(IteratorType::Read);
    for (segments->First(); !segments->IsEnd(); segments->Next()) {
      auto* segment = static_cast<FaceSegment*>(static_cast<Element*>(segments->GetCurrent()));
      Iterator* blocks = segment->GetVertexSegments(IteratorType::Read);
      blocks->First();
      auto* block = static_cast<VertexSegment*>(static_cast<Element*>(blocks->GetCurrent()));
      segment->ReleaseVertexSegments(&blocks);
      PositionArray* positions = block->GetPositionArray();
      FaceArray* faces = segment->GetFaceArray();
      const auto* pos = static_cast<const float*>(positions->GetData());
      const auto* idx = static_cast<const uint16_t*>(faces->GetData());
      for (int k = 0; k < faces->GetCount(); ++k) {
        Vector3 p{pos[3 * idx[k]], pos[3 * idx[k] + 1], pos[3 * idx[k] + 2]}, q;
        TransformPoint(q, p, world);
        triangles.push_back(q);
      }
    }
    frame->ReleaseFaceSegments(&segments);
  }
  long found = 0;
  for (auto _ : state) {
    for (const Vector3& p : f.points) {
      for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
        Vector3 closest, gap;
        ClosestPointOnTriangle(closest, &triangles[t], p);
        Vector3Subtract(gap, p, closest);
        if (Vector3Length(gap) < f.radius) ++found;
      }
    }
    benchmark::DoNotOptimize(found);
  }
  state.counters["found"] = benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
  state.counters["triangles"] = static_cast<double>(triangles.size() / 3);
}
BENCHMARK(BM_CacheQueryBruteForce)->Unit(benchmark::kMicrosecond);

void BM_BuildLevelColliders(benchmark::State& state) {
  Level level;
  for (auto _ : state) {
    for (Mesh* mesh : level.meshes) {
      auto* collider = Make<Collider>(level.core);
      collider->AddRef();
      collider->SetMesh(mesh);
      benchmark::DoNotOptimize(collider->Build());
      collider->Release();
    }
  }
}
BENCHMARK(BM_BuildLevelColliders)->Unit(benchmark::kMillisecond);

void BM_BuildOneLargeCollider(benchmark::State& state) {
  Level level;
  Geometry g;
  g.Floor(0, 0, 10000, 10000, 250, 200);  // 100,000 triangles
  Mesh* mesh = MakeMesh(level.core, g);
  mesh->AddRef();
  for (auto _ : state) {
    auto* collider = Make<Collider>(level.core);
    collider->AddRef();
    collider->SetMesh(mesh);
    benchmark::DoNotOptimize(collider->Build());
    collider->Release();
  }
  mesh->Release();
}
BENCHMARK(BM_BuildOneLargeCollider)->Unit(benchmark::kMillisecond);

}  // namespace

MRV_BENCHMARK_MAIN();
