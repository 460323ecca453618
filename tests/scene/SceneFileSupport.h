// Helpers for the scene file tests: a scene with every element kind built
// in memory, folders and files below the test's private root, and the
// progress texts a graph reports.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/Archive.h"
#include "core/Crunch.h"
#include "core/IO.h"
#include "core/MemoryStream.h"
#include "core/Name.h"
#include "core/Stream.h"
#include "scene/Animatable.h"
#include "scene/Animation.h"
#include "scene/Bitmap.h"
#include "scene/Camera.h"
#include "scene/DiscreteLOD.h"
#include "scene/LODRangeInfo.h"
#include "scene/Light.h"
#include "scene/Material.h"
#include "scene/Mesh.h"
#include "scene/NodeDistEvent.h"
#include "scene/Texture.h"
#include "scene/Viewport.h"
#include "tests/scene/GeometryTestSupport.h"

namespace MRV2Test {

namespace fs = std::filesystem;

/// A fresh, empty folder below the test's private root.
inline fs::path NewFolder(const std::string& name) {
  fs::path folder = fs::path(PrivateRoot()) / "scenefiles" / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

inline std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

/// The names of a folder's entries, hidden ones included.
inline std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

/// Writes an archive with the given entries (name, content) in order.
inline void WriteArchive(MRV2::Core* core, const fs::path& file,
                         const std::vector<std::pair<std::string, std::string>>& entries) {
  auto archive = Make<MRV2::Archive>(core);
  archive->SetMode(MRV2::Archive::Write);
  ASSERT_EQ(archive->Open(file.c_str()), 0);
  for (const auto& [name, content] : entries) {
    MRV2::Stream* stream = archive->CreateEntry(name.c_str());
    ASSERT_NE(stream, nullptr);
    if (!content.empty()) stream->Write(content.data(), static_cast<int>(content.size()));
    ASSERT_EQ(archive->CloseWriteEntry(), 0);
  }
  ASSERT_EQ(archive->Close(), 0);
}

/// Collects the progress texts of the graphs it is given to.
struct ProgressLog {
  std::vector<std::string> texts;
  static void Callback(intptr_t self, const char* text) {
    reinterpret_cast<ProgressLog*>(self)->texts.push_back(text ? text : "(null)");
  }
  void Attach(MRV2::SceneGraph* scene) { scene->SetProgressCallback(&Callback, reinterpret_cast<intptr_t>(this)); }
  bool Has(const std::string& text) const { return std::find(texts.begin(), texts.end(), text) != texts.end(); }
};

inline const char* NameOf(MRV2::Element* element) {
  auto* name = MRV2::InterfaceOf<MRV2::Name>(element);
  return name ? name->GetName() : nullptr;
}

/// The frames of an animatable element.
inline std::vector<MRV2::Element*> FramesOf(MRV2::Element* owner) {
  auto* animatable = MRV2::InterfaceOf<MRV2::Animatable>(owner);
  if (!animatable) return {};
  MRV2::Iterator* it = animatable->GetFrames(MRV2::IteratorType::Read);
  std::vector<MRV2::Element*> out = Elements(it);
  if (it) animatable->ReleaseFrames(&it);
  return out;
}

inline void AppendFrame(MRV2::Element* owner, MRV2::Element* frame) {
  auto* animatable = MRV2::InterfaceOf<MRV2::Animatable>(owner);
  MRV2::Iterator* it = animatable->GetFrames(MRV2::IteratorType::Edit);
  it->Append(frame);
  animatable->ReleaseFrames(&it);
}

inline std::vector<MRV2::Element*> SegmentsOf(MRV2::Element* frame) {
  auto* meshFrame = MRV2::KindCastAs<MRV2::MeshFrame>(frame);
  MRV2::Iterator* it = meshFrame->GetFaceSegments(MRV2::IteratorType::Read);
  std::vector<MRV2::Element*> out = Elements(it);
  meshFrame->ReleaseFaceSegments(&it);
  return out;
}

inline std::vector<MRV2::Element*> LayersOf(MRV2::FaceSegment* segment) {
  MRV2::Iterator* it = segment->GetTextureFragments(MRV2::IteratorType::Read);
  std::vector<MRV2::Element*> out = Elements(it);
  segment->ReleaseTextureFragments(&it);
  return out;
}

inline std::vector<MRV2::Element*> BlocksOf(MRV2::FaceSegment* segment) {
  MRV2::Iterator* it = segment->GetVertexSegments(MRV2::IteratorType::Read);
  std::vector<MRV2::Element*> out = Elements(it);
  segment->ReleaseVertexSegments(&it);
  return out;
}

inline std::vector<MRV2::Element*> ChildrenOf(MRV2::Node* node) {
  MRV2::Iterator* it = node->GetChildNodes(MRV2::IteratorType::Read);
  std::vector<MRV2::Element*> out = Elements(it);
  node->ReleaseChildNodes(&it);
  return out;
}

/// The pixels of a 32-bit bitmap, row by row.
inline std::vector<uint32_t> PixelWordsOf(MRV2::Bitmap* bitmap) {
  std::vector<uint32_t> out;
  if (!bitmap || bitmap->Lock(nullptr, MRV2::BitmapLock::kRead) != 0) return out;
  const unsigned char* pixels = bitmap->GetPixels();
  for (int y = 0; pixels && y < bitmap->GetBitmapHeight(); ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(pixels + static_cast<ptrdiff_t>(y) * bitmap->GetPitch());
    out.insert(out.end(), row, row + bitmap->GetBitmapWidth());
  }
  bitmap->Unlock(nullptr);
  return out;
}

/// A width x height bitmap of a format whose pixels follow from seed, kept
/// as PNG when saved.
inline MRV2::Ref<MRV2::Bitmap> PatternBitmap(MRV2::Core* core, const char* name, int width, int height, int format,
                                             uint32_t seed) {
  auto bitmap = Make<MRV2::Bitmap>(core);
  bitmap->SetPixelFormat(format);
  bitmap->SetBitmapWidth(width);
  bitmap->SetBitmapHeight(height);
  InterfaceOf<MRV2::Name>(bitmap.get())->SetName(name);
  bitmap->SetBitmapCompression(-1.0f);
  bitmap->Lock(nullptr, MRV2::BitmapLock::kWrite);
  unsigned char* pixels = bitmap->GetPixels();
  const int bytes = (bitmap->GetBitsPerPixel() + 7) / 8;
  for (int y = 0; pixels && y < height; ++y) {
    unsigned char* row = pixels + static_cast<ptrdiff_t>(y) * bitmap->GetPitch();
    for (int x = 0; x < width; ++x) {
      const uint32_t value = seed * 2654435761u + static_cast<uint32_t>(y * width + x) * 0x01030507u;
      std::memcpy(row + static_cast<ptrdiff_t>(x) * bytes, &value, static_cast<size_t>(bytes));
    }
  }
  bitmap->Unlock(nullptr);
  return bitmap;
}

/// A mesh named name under the scene root with one triangle whose layer
/// shows a texture of these bitmaps.
inline MRV2::Mesh* AddTexturedMesh(MRV2::Core* core, MRV2::SceneGraph* scene, const char* name,
                                   const std::vector<MRV2::Bitmap*>& bitmaps) {
  using namespace MRV2;
  auto* mesh = KindCastAs<Mesh>(scene->CreateElement(Kind::Mesh, name));
  SegmentBuilder segment(core);
  segment.AddBlock({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  segment.SetFaces({0, 1, 2});
  auto texture = Make<Texture>(core);
  for (Bitmap* bitmap : bitmaps) AppendFrame(texture.get(), bitmap);
  segment.AddLayer(3, texture.get());
  auto frame = Make<MeshFrame>(core);
  Iterator* it = frame->GetFaceSegments(IteratorType::Edit);
  it->Append(static_cast<Element*>(segment.get()));
  frame->ReleaseFaceSegments(&it);
  AppendFrame(mesh, frame.get());
  return mesh;
}

/// What the sample scene holds, to compare a loaded copy with.
struct SampleScene {
  static constexpr int kPixelFormat = 3;  // B, G, R, A
  std::vector<MRV2::Vector3> positions{{-1, -1, 0}, {1, -1, 0}, {1, 1, 0.5f}, {-1, 1, 2}};
  std::vector<MRV2::Vector3> normals{{0, 0, 1}, {0, 0.6f, 0.8f}, {0.6f, 0, 0.8f}, {0, -1, 0}};
  std::vector<std::pair<float, float>> uvs{{0, 0}, {1, 0}, {1, 1}, {0.25f, 0.75f}};
  std::vector<uint32_t> colours{0xFF102030u, 0x80405060u, 0xFFFFFFFFu, 0x00000000u};
  std::vector<int> faces{0, 1, 2, 0, 2, 3};
  MRV2::PackedColor diffuse = 0xFF336699u;
  std::vector<uint32_t> pixels;
  std::vector<std::vector<float>> frames{Translate(1, 2, 3), Translate(4, 5, 6), Translate(-1, 0, 2)};
};

/// Builds, in scene, a scene with every element kind: a root with a
/// textured, coloured, animated mesh "box", a camera "eye" (current), a
/// light "sun", a viewport "view" (current), an animation "spin", a level of
/// detail "lod" with two ranges and a distance event between the camera's
/// and the box's nodes. The box's bitmap "checker" has the given size.
inline SampleScene BuildSampleScene(MRV2::Core* core, MRV2::SceneGraph* scene, int bitmapWidth = 4,
                                    int bitmapHeight = 4) {
  using namespace MRV2;
  SampleScene sample;
  auto* root = KindCastAs<Node>(scene->CreateElement(Kind::Node, "root"));
  scene->SetSceneRoot(root);

  auto* mesh = KindCastAs<Mesh>(scene->CreateElement(Kind::Mesh, "box"));
  Node* boxNode = mesh->GetNode();
  InterfaceOf<Animatable>(boxNode)->GetFrames(IteratorType::Empty);
  for (const auto& values : sample.frames) {
    auto matrix = Make<Matrix>(core);
    matrix->SetData(values.data());
    AppendFrame(boxNode, matrix.get());
  }

  SegmentBuilder segment(core);
  segment.AddBlock(sample.positions, nullptr, sample.normals);
  segment.SetFaces(sample.faces);
  segment.SetColours(sample.colours);
  auto material = Make<Material>(core);
  material->SetMaterialDiffuseColor(sample.diffuse);
  material->SetMaterialPower(8.0f);
  segment->SetMaterial(material.get());
  auto bitmap = PatternBitmap(core, "checker", bitmapWidth, bitmapHeight, SampleScene::kPixelFormat, 7);
  sample.pixels = PixelWordsOf(bitmap.get());
  auto texture = Make<Texture>(core);
  AppendFrame(texture.get(), bitmap.get());
  TextureFragment* layer = segment.AddLayer(-1, texture.get());
  auto uvs = Make<UVArray>(core);
  for (const auto& uv : sample.uvs) uvs->AppendValue(uv.first, uv.second);
  layer->SetUVArray(uvs.get());
  auto frame = Make<MeshFrame>(core);
  Iterator* it = frame->GetFaceSegments(IteratorType::Edit);
  it->Append(static_cast<Element*>(segment.get()));
  frame->ReleaseFaceSegments(&it);
  AppendFrame(mesh, frame.get());

  auto* camera = KindCastAs<Camera>(scene->CreateElement(Kind::Camera, "eye"));
  camera->GetNode()->SetLocalPosition(0, 0, 0, -10);
  scene->CreateElement(Kind::Light, "sun");
  scene->CreateElement(Kind::Viewport, "view");

  auto* spin = KindCastAs<Animation>(scene->CreateElement(Kind::Animation, "spin"));
  spin->SetFrameRate(25);
  spin->SetLoopStopFrame(2);
  boxNode->SetAnimation(spin);

  auto* lod = KindCastAs<DiscreteLOD>(scene->CreateElement(Kind::DiscreteLOD, "lod"));
  it = lod->GetRanges(IteratorType::Edit);
  for (auto [url, distance] : {std::pair<const char*, float>{"near.mrv", 10.0f}, {"far.mrv", 100.0f}}) {
    auto range = Make<LODRangeInfo>(core);
    range->SetURL(url);
    range->SetMaxValue(distance);
    it->Append(static_cast<Element*>(range.get()));
  }
  lod->ReleaseRanges(&it);

  auto* event = KindCastAs<NodeDistEvent>(scene->CreateElement(Kind::NodeDistEvent, "near"));
  event->SetNode(0, camera->GetNode());
  event->SetNode(1, boxNode);
  event->SetNodeDistEventRadius(5.0f);
  return sample;
}

using ByteList = std::vector<unsigned char>;

/// The scene record of a graph (crunched first when asked).
inline ByteList RecordOfScene(MRV2::Core* core, MRV2::SceneGraph* scene, bool crunch, int* result = nullptr) {
  if (crunch) InterfaceOf<MRV2::Crunch>(scene)->CrunchPass(scene, 0);
  auto memory = Make<MRV2::MemoryStream>(core);
  MRV2::Stream* stream = InterfaceOf<MRV2::Stream>(memory.get());
  int answer = InterfaceOf<MRV2::IO>(scene)->Write(stream, scene);
  if (result) *result = answer;
  int size = 0;
  stream->GetSize(&size);
  ByteList out(static_cast<size_t>(size));
  stream->Seek(0);
  if (size) stream->Read(out.data(), size);
  return out;
}

/// Reads bytes as a scene record into scene; Read's answer.
inline int ReadScene(MRV2::Core* core, MRV2::SceneGraph* scene, const ByteList& bytes) {
  auto memory = Make<MRV2::MemoryStream>(core);
  if (!bytes.empty()) memory->SetData(bytes.data(), static_cast<int>(bytes.size()));
  return InterfaceOf<MRV2::IO>(scene)->Read(InterfaceOf<MRV2::Stream>(memory.get()), scene);
}

/// Section ids in a written record, with their element counts.
inline std::vector<std::pair<int, uint32_t>> SectionsOf(const ByteList& record) {
  std::vector<std::pair<int, uint32_t>> out;
  size_t at = 52;
  for (int group = 0; group < 3; ++group) {
    const int value = group == 0 ? 2 : 4;
    while (at + 2 <= record.size() && !(record[at] == 0xFF && record[at + 1] == 0x7F)) at += 2 + value;
    at += 2;
  }
  while (at + 2 <= record.size()) {
    uint16_t id;
    std::memcpy(&id, &record[at], 2);
    if (id == 0x7FFF) break;
    uint32_t end, count;
    std::memcpy(&end, &record[at + 2], 4);
    std::memcpy(&count, &record[at + 6], 4);
    out.emplace_back(id, count);
    at = end;
  }
  return out;
}

/// The element count of section id in a written record; 0 when absent.
inline uint32_t SectionCount(const ByteList& record, int id) {
  for (auto [section, count] : SectionsOf(record))
    if (section == id) return count;
  return 0;
}

}  // namespace MRV2Test
