// Saving and loading a scene file: 16 meshes of 6,250 triangles each
// (100,000 triangles, 51,984 vertices with normals, texture coordinates and
// colours), each with its own 256 x 256 texture, under a root node. Saving
// includes the saving passes (compact formats, sharing, save indices), the
// image encoding and the archive; loading includes the archive, the
// loading passes and the image decoding. Each direction reports the time
// per save or load and the file's bytes per second (bytes_per_second).
// A deep chain of nodes measures the load of the tree alone. Eight bitmaps
// naming one 4096 x 4096 image entry load against one bitmap of it. A page
// saves a scene of one node 200 times.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "bench/SideBySide.h"
#include "core/Archive.h"
#include "core/ArchiveEntry.h"
#include "core/Core.h"
#include "core/CoreImp.h"
#include "core/ElementContainer.h"
#include "core/Iterator.h"
#include "core/Name.h"
#include "core/Stream.h"
#include "scene/Animatable.h"
#include "scene/Bitmap.h"
#include "scene/ColorArray.h"
#include "scene/FaceArray.h"
#include "scene/FaceSegment.h"
#include "scene/Mesh.h"
#include "scene/MeshFrame.h"
#include "scene/Node.h"
#include "scene/NormalArray.h"
#include "scene/PositionArray.h"
#include "scene/SceneGraph.h"
#include "scene/SceneKinds.h"
#include "scene/Texture.h"
#include "scene/TextureFragment.h"
#include "scene/UVArray.h"
#include "scene/VertexSegment.h"

using namespace MRV2;

namespace {

constexpr int kMeshes = 16;
constexpr int kGrid = 57;  // 57 x 57 vertices: 56 x 56 x 2 = 6,272 triangles a mesh
constexpr int kTrianglesPerMesh = 6250;
constexpr int kTextureSide = 256;

template <class T>
Ref<T> New(Core* core) {
  return Ref<T>(KindCastAs<T>(core->Create(T::kKind, 0)));
}

void Append(Element* owner, Element* frame) {
  auto* animatable = InterfaceOf<Animatable>(owner);
  Iterator* it = animatable->GetFrames(IteratorType::Edit);
  it->Append(frame);
  animatable->ReleaseFrames(&it);
}

Ref<Bitmap> MakeTexture(Core* core, int index) {
  Ref<Bitmap> bitmap = New<Bitmap>(core);
  bitmap->SetPixelFormat(5);
  bitmap->SetBitmapWidth(kTextureSide);
  bitmap->SetBitmapHeight(kTextureSide);
  InterfaceOf<Name>(bitmap.get())->SetName(("texture" + std::to_string(index)).c_str());
  bitmap->Lock(nullptr, BitmapLock::kWrite);
  unsigned char* pixels = bitmap->GetPixels();
  for (int y = 0; y < kTextureSide; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(pixels + static_cast<ptrdiff_t>(y) * bitmap->GetPitch());
    for (int x = 0; x < kTextureSide; ++x) {
      // Smooth shading with a pattern: a photograph-like image for JPEG.
      const double v = 0.5 + 0.25 * std::sin(x * 0.07 + index) + 0.25 * std::cos(y * 0.05 - index);
      const auto c = static_cast<uint32_t>(v * 255.0) & 0xFF;
      row[x] = 0xFF000000u | (c << 16) | (((c * 3 + static_cast<uint32_t>(index) * 16) & 0xFF) << 8) | ((x ^ y) & 0xFF);
    }
  }
  bitmap->Unlock(nullptr);
  return bitmap;
}

/// A terrain-like grid mesh of kTrianglesPerMesh triangles.
void AddMesh(Core* core, SceneGraph* scene, int index) {
  auto* mesh = KindCastAs<Mesh>(scene->CreateElement(Kind::Mesh, ("mesh" + std::to_string(index)).c_str()));
  Ref<PositionArray> positions = New<PositionArray>(core);
  Ref<NormalArray> normals = New<NormalArray>(core);
  Ref<UVArray> uvs = New<UVArray>(core);
  Ref<ColorArray> colours = New<ColorArray>(core);
  Ref<FaceArray> faces = New<FaceArray>(core);
  for (int y = 0; y < kGrid; ++y)
    for (int x = 0; x < kGrid; ++x) {
      const float h = 0.3f * std::sin(x * 0.3f + index) * std::cos(y * 0.2f);
      positions->AppendValue(static_cast<float>(x) + 60.0f * index, h, static_cast<float>(y));
      const float nx = -0.09f * std::cos(x * 0.3f + index) * std::cos(y * 0.2f);
      const float nz = 0.06f * std::sin(x * 0.3f + index) * std::sin(y * 0.2f);
      const float length = std::sqrt(nx * nx + 1.0f + nz * nz);
      normals->AppendValue(nx / length, 1.0f / length, nz / length);
      uvs->AppendValue(static_cast<float>(x) / (kGrid - 1), static_cast<float>(y) / (kGrid - 1));
      colours->AppendValue(0xFF000000u | static_cast<uint32_t>((x * 4) << 16 | (y * 4) << 8 | index * 15));
    }
  int triangles = 0;
  for (int y = 0; y + 1 < kGrid && triangles < kTrianglesPerMesh; ++y)
    for (int x = 0; x + 1 < kGrid && triangles < kTrianglesPerMesh; ++x) {
      const auto a = static_cast<uint16_t>(y * kGrid + x);
      const auto b = static_cast<uint16_t>(a + 1);
      const auto c = static_cast<uint16_t>(a + kGrid);
      const auto d = static_cast<uint16_t>(c + 1);
      for (uint16_t i : {a, c, b}) faces->AppendValue(i);
      for (uint16_t i : {b, c, d}) faces->AppendValue(i);
      triangles += 2;
    }
  Ref<VertexSegment> block = New<VertexSegment>(core);
  block->SetPositionArray(positions.get());
  block->SetNormalArray(normals.get());
  Ref<Texture> texture = New<Texture>(core);
  Append(texture.get(), MakeTexture(core, index).get());
  Ref<TextureFragment> layer = New<TextureFragment>(core);
  layer->SetTexture(texture.get());
  layer->SetUVArray(uvs.get());
  Ref<FaceSegment> segment = New<FaceSegment>(core);
  segment->SetFaceArray(faces.get());
  segment->SetColorArray(colours.get());
  Iterator* it = segment->GetVertexSegments(IteratorType::Edit);
  it->Append(static_cast<Element*>(block.get()));
  segment->ReleaseVertexSegments(&it);
  it = segment->GetTextureFragments(IteratorType::Edit);
  it->Append(static_cast<Element*>(layer.get()));
  segment->ReleaseTextureFragments(&it);
  Ref<MeshFrame> frame = New<MeshFrame>(core);
  it = frame->GetFaceSegments(IteratorType::Edit);
  it->Append(static_cast<Element*>(segment.get()));
  frame->ReleaseFaceSegments(&it);
  Append(mesh, frame.get());
}

Ref<SceneGraph> BuildScene(Core* core) {
  Ref<SceneGraph> scene = New<SceneGraph>(core);
  scene->SetSceneRoot(KindCastAs<Node>(scene->CreateElement(Kind::Node, "root")));
  for (int i = 0; i < kMeshes; ++i) AddMesh(core, scene.get(), i);
  scene->CreateElement(Kind::Camera, "camera");
  scene->CreateElement(Kind::Light, "light");
  scene->CreateElement(Kind::Viewport, "view");
  return scene;
}

/// True when a loaded scene has every triangle and every texture's pixels.
bool Complete(SceneGraph* scene) {
  int triangles = 0;
  int textured = 0;
  Iterator* meshes = scene->GetList(Kind::Mesh, IteratorType::Read);
  for (meshes->First(); !meshes->IsEnd(); meshes->Next()) {
    auto* animatable = InterfaceOf<Animatable>(static_cast<Element*>(meshes->GetCurrent()));
    Iterator* frames = animatable->GetFrames(IteratorType::Read);
    for (frames->First(); !frames->IsEnd(); frames->Next()) {
      auto* frame = static_cast<MeshFrame*>(frames->GetCurrent());
      Iterator* segments = frame->GetFaceSegments(IteratorType::Read);
      for (segments->First(); !segments->IsEnd(); segments->Next()) {
        auto* segment = static_cast<FaceSegment*>(segments->GetCurrent());
        if (FaceArray* faces = segment->GetFaceArray()) triangles += faces->GetCount() / 3;
        Iterator* layers = segment->GetTextureFragments(IteratorType::Read);
        layers->First();
        auto* layer = layers->IsEnd() ? nullptr : static_cast<TextureFragment*>(layers->GetCurrent());
        if (Texture* texture = layer ? layer->GetTexture() : nullptr) {
          Iterator* bitmaps = InterfaceOf<Animatable>(texture)->GetFrames(IteratorType::Read);
          bitmaps->First();
          auto* bitmap = bitmaps->IsEnd() ? nullptr : static_cast<Bitmap*>(bitmaps->GetCurrent());
          if (bitmap && bitmap->GetBitmapWidth() == kTextureSide) ++textured;
          InterfaceOf<Animatable>(texture)->ReleaseFrames(&bitmaps);
        }
        segment->ReleaseTextureFragments(&layers);
      }
      frame->ReleaseFaceSegments(&segments);
    }
    animatable->ReleaseFrames(&frames);
  }
  scene->ReleaseList(Kind::Mesh, &meshes);
  return triangles == kMeshes * kTrianglesPerMesh && textured == kMeshes;
}

struct Fixture {
  Core* core;
  std::filesystem::path folder;
  explicit Fixture() : core(StartCore(nullptr, nullptr, 0, nullptr)) {
    RegisterSceneKinds(Imp(core)->Creators());
    folder = std::filesystem::temp_directory_path() / ("mrv-scene-file-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
  }
  ~Fixture() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    core->Release();
    BindCore(nullptr);
  }
  std::string File(const char* name) const { return (folder / name).string(); }
};

void SaveScene(benchmark::State& state) {
  Fixture fixture;
  const std::string file = fixture.File("save.mrv");
  for (auto _ : state) {
    state.PauseTiming();
    Ref<SceneGraph> scene = BuildScene(fixture.core);
    scene->SetSaveFileName(file.c_str());
    state.ResumeTiming();
    if (scene->Save() != 0) {
      state.SkipWithError("the save failed");
      break;
    }
    state.PauseTiming();
    scene.Reset();
    state.ResumeTiming();
  }
  const auto bytes = static_cast<int64_t>(std::filesystem::file_size(file));
  state.SetBytesProcessed(bytes * state.iterations());
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["triangles"] = kMeshes * kTrianglesPerMesh;
}
BENCHMARK(SaveScene)->Unit(benchmark::kMillisecond)->UseRealTime();

// A page that saves its scene 200 times, as its SaveScene command does: the
// save name chosen (SetSaveFileName checks it), then the save, of a scene
// of one node. The disk's syncs and renames weigh most here: goal, one
// sync and one rename a save.
constexpr int kPageSaves = 200;
void PageOf200Saves(benchmark::State& state) {
  Fixture fixture;
  const std::string file = fixture.File("page.mrv");
  for (auto _ : state) {
    Ref<SceneGraph> scene = New<SceneGraph>(fixture.core);
    for (int i = 0; i < kPageSaves; ++i) {
      scene->SetSceneRoot(KindCastAs<Node>(scene->CreateElement(Kind::Node, "root")));
      scene->SetFileName(nullptr);
      if (scene->SetSaveFileName(file.c_str()) != 0 || scene->Save() != 0) {
        state.SkipWithError("a save failed");
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kPageSaves);
}
BENCHMARK(PageOf200Saves)->Unit(benchmark::kMillisecond)->UseRealTime();

/// Loads file into a fresh scene graph once per iteration, timing only the
/// load; check looks at each loaded scene outside the timing and answers
/// null, or the error that ends the run.
template <class Check>
void TimeLoads(benchmark::State& state, Fixture& fixture, const std::string& file, Check check) {
  for (auto _ : state) {
    Ref<SceneGraph> scene = New<SceneGraph>(fixture.core);
    scene->SetFileName(file.c_str());
    if (scene->Load() != 0) {
      state.SkipWithError("the load failed");
      return;
    }
    state.PauseTiming();
    if (const char* error = check(scene.get())) {
      state.SkipWithError(error);
      return;
    }
    scene.Reset();
    state.ResumeTiming();
  }
}

void LoadScene(benchmark::State& state) {
  Fixture fixture;
  const std::string file = fixture.File("load.mrv");
  {
    Ref<SceneGraph> scene = BuildScene(fixture.core);
    scene->SetSaveFileName(file.c_str());
    if (scene->Save() != 0) {
      state.SkipWithError("the scene could not be written");
      return;
    }
  }
  TimeLoads(state, fixture, file,
            [](SceneGraph* scene) { return Complete(scene) ? nullptr : "the loaded scene lacks triangles or pixels"; });
  const auto bytes = static_cast<int64_t>(std::filesystem::file_size(file));
  state.SetBytesProcessed(bytes * state.iterations());
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(LoadScene)->Unit(benchmark::kMillisecond)->UseRealTime();

// Loading a chain of nodes, each the only child of the one before, up to as
// deep as a loaded tree may be. Goal: the time per node (items_per_second)
// about the same at 1,024 and 4,096 nodes, the load being linear in the
// depth.
void LoadDeepChain(benchmark::State& state) {
  Fixture fixture;
  const auto depth = static_cast<int>(state.range(0));
  const std::string file = fixture.File("chain.mrv");
  {
    Ref<SceneGraph> scene = New<SceneGraph>(fixture.core);
    auto* parent = KindCastAs<Node>(scene->CreateElement(Kind::Node, "n0"));
    scene->SetSceneRoot(parent);
    for (int i = 1; i < depth; ++i) {
      auto* node = KindCastAs<Node>(scene->CreateElement(Kind::Node, ("n" + std::to_string(i)).c_str()));
      node->SetParent(parent);
      parent = node;
    }
    scene->SetSaveFileName(file.c_str());
    if (scene->Save() != 0) {
      state.SkipWithError("the chain could not be written");
      return;
    }
  }
  TimeLoads(state, fixture, file, [](SceneGraph*) -> const char* { return nullptr; });
  state.SetItemsProcessed(static_cast<int64_t>(depth) * state.iterations());
  state.counters["nodes"] = depth;
}
BENCHMARK(LoadDeepChain)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();

// Eight bitmaps naming one image entry: it is decoded once and the other
// seven take copies of it. Baseline: a scene of that one bitmap alone, loaded
// in the same iteration. Goal: ratio (eight against one) under 2.
constexpr int kSharedSide = 4096;
constexpr int kSharingBitmaps = 8;

/// Saves a scene of count bitmaps all naming one entry "shared_bitmap_0"
/// that holds the image. Saving keeps one bitmap of a name, so the scene is
/// saved with names of one length ("shared_bitmap_0" holding the image, the
/// others one pixel each), and its record is then written again naming the
/// first in each, beside that one image entry.
bool SaveSharedImageScene(Core* core, const std::string& file, int count) {
  const std::string saved = file + ".saved.mrv";
  auto nameOf = [](int i) { return "shared_bitmap_" + std::to_string(i); };
  {
    Ref<SceneGraph> scene = New<SceneGraph>(core);
    scene->SetSceneRoot(KindCastAs<Node>(scene->CreateElement(Kind::Node, "root")));
    // One triangle textured by the bitmaps, which are the texture's frames.
    auto* mesh = KindCastAs<Mesh>(scene->CreateElement(Kind::Mesh, "shown"));
    Ref<PositionArray> positions = New<PositionArray>(core);
    Ref<UVArray> uvs = New<UVArray>(core);
    Ref<FaceArray> faces = New<FaceArray>(core);
    for (int v = 0; v < 3; ++v) {
      positions->AppendValue(static_cast<float>(v & 1), static_cast<float>(v >> 1), 0.0f);
      uvs->AppendValue(static_cast<float>(v & 1), static_cast<float>(v >> 1));
      faces->AppendValue(static_cast<uint16_t>(v));
    }
    Ref<VertexSegment> block = New<VertexSegment>(core);
    block->SetPositionArray(positions.get());
    Ref<Texture> texture = New<Texture>(core);
    Ref<TextureFragment> layer = New<TextureFragment>(core);
    layer->SetTexture(texture.get());
    layer->SetUVArray(uvs.get());
    Ref<FaceSegment> segment = New<FaceSegment>(core);
    segment->SetFaceArray(faces.get());
    Iterator* it = segment->GetVertexSegments(IteratorType::Edit);
    it->Append(static_cast<Element*>(block.get()));
    segment->ReleaseVertexSegments(&it);
    it = segment->GetTextureFragments(IteratorType::Edit);
    it->Append(static_cast<Element*>(layer.get()));
    segment->ReleaseTextureFragments(&it);
    Ref<MeshFrame> frame = New<MeshFrame>(core);
    it = frame->GetFaceSegments(IteratorType::Edit);
    it->Append(static_cast<Element*>(segment.get()));
    frame->ReleaseFaceSegments(&it);
    Append(mesh, frame.get());
    for (int i = 0; i < count; ++i) {
      Ref<Bitmap> bitmap = New<Bitmap>(core);
      InterfaceOf<Name>(bitmap.get())->SetName(nameOf(i).c_str());
      Append(texture.get(), bitmap.get());
      const int side = i == 0 ? kSharedSide : 1;
      bitmap->SetPixelFormat(5);
      bitmap->SetBitmapWidth(side);
      bitmap->SetBitmapHeight(side);
      if (bitmap->Lock(nullptr, BitmapLock::kWrite) != 0) return false;
      unsigned char* pixels = bitmap->GetPixels();
      for (int y = 0; y < side; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(pixels + static_cast<ptrdiff_t>(y) * bitmap->GetPitch());
        for (int x = 0; x < side; ++x)
          row[x] = 0xFF000000u | static_cast<uint32_t>((x / 64) << 16 | (y / 64) << 8 | 0x40);
      }
      bitmap->Unlock(nullptr);
    }
    scene->SetSaveFileName(saved.c_str());
    if (scene->Save() != 0) return false;
  }
  // The saved entries: the record first, then the image.
  Ref<Archive> in(KindCastAs<Archive>(core->Create(Kind::Archive, 0)));
  in->SetMode(Archive::Read);
  if (in->Open(saved.c_str()) != 0) return false;
  auto contentOf = [&](const std::string& name, std::string* out) {
    Stream* stream = in->OpenEntry(name.c_str());
    int size = 0;
    if (!stream || stream->GetSize(&size) != 0) return false;
    out->assign(static_cast<size_t>(size), '\0');
    const bool read = size == 0 || stream->Read(out->data(), size) == size;
    in->CloseReadEntry();
    return read;
  };
  std::string recordName, record, image;
  if (Iterator* it = in->GetEntries(IteratorType::Read)) {
    it->First();
    if (auto* entry = it->IsEnd() ? nullptr : KindCastAs<ArchiveEntry>(static_cast<Element*>(it->GetCurrent())))
      recordName = entry->GetName() ? entry->GetName() : "";
    in->ReleaseEntries(&it);
  }
  if (recordName.empty() || !contentOf(recordName, &record) || !contentOf(nameOf(0) + ".M2D", &image)) return false;
  in->Close();
  for (int i = 1; i < count; ++i) {
    const size_t at = record.find(nameOf(i));
    if (at == std::string::npos) return false;
    record.replace(at, nameOf(i).size(), nameOf(0));
  }
  Ref<Archive> out(KindCastAs<Archive>(core->Create(Kind::Archive, 0)));
  out->SetMode(Archive::Write);
  if (out->Open(file.c_str()) != 0) return false;
  for (const auto& [name, content] : {std::pair{recordName, record}, std::pair{nameOf(0) + ".M2D", image}}) {
    Stream* entry = out->CreateEntry(name.c_str());
    if (!entry || entry->Write(content.data(), static_cast<int>(content.size())) != static_cast<int>(content.size()) ||
        out->CloseWriteEntry() != 0)
      return false;
  }
  return out->Close() == 0;
}

/// The bitmaps of a loaded scene's textures that have the shared image's
/// size.
int FullSizeBitmaps(SceneGraph* scene) {
  int count = 0;
  Iterator* meshes = scene->GetList(Kind::Mesh, IteratorType::Read);
  if (!meshes) return 0;
  for (meshes->First(); !meshes->IsEnd(); meshes->Next()) {
    auto* animatable = InterfaceOf<Animatable>(static_cast<Element*>(meshes->GetCurrent()));
    Iterator* frames = animatable->GetFrames(IteratorType::Read);
    for (frames->First(); !frames->IsEnd(); frames->Next()) {
      auto* frame = static_cast<MeshFrame*>(frames->GetCurrent());
      Iterator* segments = frame->GetFaceSegments(IteratorType::Read);
      for (segments->First(); !segments->IsEnd(); segments->Next()) {
        auto* segment = static_cast<FaceSegment*>(segments->GetCurrent());
        Iterator* layers = segment->GetTextureFragments(IteratorType::Read);
        for (layers->First(); !layers->IsEnd(); layers->Next()) {
          Texture* texture = static_cast<TextureFragment*>(layers->GetCurrent())->GetTexture();
          if (!texture) continue;
          Iterator* bitmaps = InterfaceOf<Animatable>(texture)->GetFrames(IteratorType::Read);
          for (bitmaps->First(); !bitmaps->IsEnd(); bitmaps->Next()) {
            auto* bitmap = static_cast<Bitmap*>(bitmaps->GetCurrent());
            if (bitmap && bitmap->GetBitmapWidth() == kSharedSide && bitmap->GetBitmapHeight() == kSharedSide) ++count;
          }
          InterfaceOf<Animatable>(texture)->ReleaseFrames(&bitmaps);
        }
        segment->ReleaseTextureFragments(&layers);
      }
      frame->ReleaseFaceSegments(&segments);
    }
    animatable->ReleaseFrames(&frames);
  }
  scene->ReleaseList(Kind::Mesh, &meshes);
  return count;
}

void LoadBitmapsSharingAnImage(benchmark::State& state) {
  Fixture fixture;
  const std::string eight = fixture.File("eight.mrv");
  const std::string one = fixture.File("one.mrv");
  if (!SaveSharedImageScene(fixture.core, eight, kSharingBitmaps) || !SaveSharedImageScene(fixture.core, one, 1)) {
    state.SkipWithError("the scenes could not be written");
    return;
  }
  int loadedEight = 0, loadedOne = 0;
  auto load = [&](const std::string& file, int* full) {
    Ref<SceneGraph> scene = New<SceneGraph>(fixture.core);
    scene->SetFileName(file.c_str());
    *full = scene->Load() == 0 ? FullSizeBitmaps(scene.get()) : -1;
  };
  const auto [measured, baseline] =
      BenchRuns::TimeAlternately(state, [&] { load(eight, &loadedEight); }, [&] { load(one, &loadedOne); });
  if (loadedEight != kSharingBitmaps || loadedOne != 1) {
    state.SkipWithError("a load lacks bitmaps of the image's size");
    return;
  }
  state.counters["eight_ms"] = std::chrono::duration<double, std::milli>(measured).count() / state.iterations();
  state.counters["one_ms"] = std::chrono::duration<double, std::milli>(baseline).count() / state.iterations();
  state.counters["ratio"] = std::chrono::duration<double>(measured) / std::chrono::duration<double>(baseline);
}
BENCHMARK(LoadBitmapsSharingAnImage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
