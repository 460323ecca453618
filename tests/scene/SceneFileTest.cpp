// Saving scenes into archive files and loading them back: the round trip of
// every element kind, the entries written, imports, and the failure paths.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/Archive.h"
#include "core/ArchiveEntry.h"
#include "core/MemoryStream.h"
#include "core/Stream.h"
#include "scene/CameraFrame.h"
#include "scene/File.h"
#include "scene/LightFrame.h"
#include "scene/SceneGraphImp.h"
#include "tests/scene/SceneFileSupport.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

/// The entry names of an archive file, in directory order.
std::vector<std::string> EntryNames(Core* core, const fs::path& file) {
  std::vector<std::string> out;
  auto archive = Make<Archive>(core);
  archive->SetMode(Archive::Read);
  if (archive->Open(file.c_str()) != 0) return out;
  Iterator* it = archive->GetEntries(IteratorType::Read);
  for (Element* e : Elements(it)) out.push_back(KindCastAs<ArchiveEntry>(e)->GetName());
  archive->ReleaseEntries(&it);
  archive->Close();
  return out;
}

/// The unpacked content of one entry.
std::string EntryContent(Core* core, const fs::path& file, const char* name) {
  auto archive = Make<Archive>(core);
  archive->SetMode(Archive::Read);
  if (archive->Open(file.c_str()) != 0) return {};
  std::string out;
  if (Stream* stream = archive->OpenEntry(name)) {
    int size = 0;
    stream->GetSize(&size);
    out.resize(static_cast<size_t>(size));
    if (size) stream->Read(out.data(), size);
    archive->CloseReadEntry();
  }
  archive->Close();
  return out;
}

/// Writes an archive with the given entries (name, content) in order.
void WriteArchive(Core* core, const fs::path& file, const std::vector<std::pair<std::string, std::string>>& entries) {
  auto archive = Make<Archive>(core);
  archive->SetMode(Archive::Write);
  ASSERT_EQ(archive->Open(file.c_str()), 0);
  for (const auto& [name, content] : entries) {
    Stream* stream = archive->CreateEntry(name.c_str());
    ASSERT_NE(stream, nullptr);
    if (!content.empty()) stream->Write(content.data(), static_cast<int>(content.size()));
    ASSERT_EQ(archive->CloseWriteEntry(), 0);
  }
  ASSERT_EQ(archive->Close(), 0);
}

int SaveTo(SceneGraph* scene, const fs::path& file) {
  scene->SetSaveFileName(file.c_str());
  return scene->Save();
}

int LoadFrom(SceneGraph* scene, const fs::path& file) {
  scene->SetFileName(file.c_str());
  return scene->Load();
}

Element* Find(SceneGraph* scene, int kind, const char* name) { return scene->FindByName(kind, name); }

std::vector<float> LocalMatrix(Node* node, int frame) {
  std::vector<float> m(16);
  node->GetLocalMatrix(m.data(), frame);
  return m;
}

}  // namespace

TEST(SceneFile, EveryElementKindComesBackFromAFile) {
  SceneCore core;
  LiveElements live;
  fs::path file = NewFolder("roundtrip") / "house.mrv";
  {
    auto scene = Make<SceneGraph>(core.get());
    SampleScene sample = BuildSampleScene(core.get(), scene.get());
    ASSERT_EQ(SaveTo(scene.get(), file), 0);
    EXPECT_TRUE(ListOf(scene.get(), Kind::Node).empty()) << "a saved graph is empty";
    EXPECT_EQ(EntryNames(core.get(), file), std::vector<std::string>({"house.M3D", "checker.M2D"}));

    auto loaded = Make<SceneGraph>(core.get());
    ASSERT_EQ(LoadFrom(loaded.get(), file), 0);

    // Node tree and names.
    Node* root = loaded->GetSceneRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(NameOf(root), "root");
    std::vector<std::string> children;
    for (Element* child : ChildrenOf(root)) children.push_back(NameOf(child));
    EXPECT_EQ(children, std::vector<std::string>({"box", "eye", "sun", "lod"}));

    // Current camera and viewport.
    auto* camera = KindCastAs<Camera>(Find(loaded.get(), Kind::Camera, "eye"));
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(loaded->GetCurrentCamera(), camera);
    EXPECT_NEAR(camera->GetNode()->GetLocalPositionZ(0), -10.0f, 1e-4f);
    std::vector<Element*> viewports = ListOf(loaded.get(), Kind::Viewport);
    ASSERT_EQ(viewports.size(), 1u);
    auto* viewport = KindCastAs<Viewport>(viewports[0]);
    EXPECT_EQ(loaded->GetCurrentViewport(), viewport);
    EXPECT_NE(Find(loaded.get(), Kind::Light, "sun"), nullptr);

    // The mesh with its node frames and animation.
    auto* mesh = KindCastAs<Mesh>(Find(loaded.get(), Kind::Mesh, "box"));
    ASSERT_NE(mesh, nullptr);
    Node* boxNode = mesh->GetNode();
    ASSERT_NE(boxNode, nullptr);
    ASSERT_EQ(FramesOf(boxNode).size(), sample.frames.size());
    for (size_t f = 0; f < sample.frames.size(); ++f)
      EXPECT_TRUE(NearlyEqual(LocalMatrix(boxNode, static_cast<int>(f)).data(), sample.frames[f].data())) << f;
    Animation* spin = boxNode->GetAnimation();
    ASSERT_NE(spin, nullptr);
    EXPECT_STREQ(NameOf(spin), "spin");
    EXPECT_EQ(spin->GetFrameRate(), 25);
    EXPECT_EQ(spin->GetLoopStopFrame(), 2);

    // Geometry within the quantisation tolerances: positions and texture
    // coordinates to 1/32767 of their box, normals to half an angle step.
    std::vector<Element*> frames = FramesOf(mesh);
    ASSERT_EQ(frames.size(), 1u);
    std::vector<Element*> segments = SegmentsOf(frames[0]);
    ASSERT_EQ(segments.size(), 1u);
    auto* segment = KindCastAs<FaceSegment>(segments[0]);
    std::vector<Element*> blocks = BlocksOf(segment);
    ASSERT_EQ(blocks.size(), 1u);
    auto* block = KindCastAs<VertexSegment>(blocks[0]);
    PositionArray* positions = block->GetPositionArray();
    NormalArray* normals = block->GetNormalArray();
    ASSERT_TRUE(positions && normals);
    ASSERT_EQ(positions->GetCount(), 4);
    ASSERT_EQ(normals->GetCount(), 4);
    EXPECT_EQ(positions->GetArgument(), 0) << "arrays come back in full precision";
    const auto* p = static_cast<const float*>(positions->GetData());
    const auto* n = static_cast<const float*>(normals->GetData());
    const float box[3] = {2.0f, 2.0f, 2.0f};
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(p[3 * i], sample.positions[i].x, box[0] / 32767 + 1e-6f);
      EXPECT_NEAR(p[3 * i + 1], sample.positions[i].y, box[1] / 32767 + 1e-6f);
      EXPECT_NEAR(p[3 * i + 2], sample.positions[i].z, box[2] / 32767 + 1e-6f);
      EXPECT_NEAR(n[3 * i], sample.normals[i].x, 0.025f) << i;
      EXPECT_NEAR(n[3 * i + 1], sample.normals[i].y, 0.025f) << i;
      EXPECT_NEAR(n[3 * i + 2], sample.normals[i].z, 0.025f) << i;
    }
    EXPECT_EQ(IndicesOf(segment->GetFaceArray()), sample.faces);
    EXPECT_EQ(ColoursOf(segment->GetColorArray()), sample.colours);
    ASSERT_NE(segment->GetMaterial(), nullptr);
    EXPECT_EQ(segment->GetMaterial()->GetMaterialDiffuseColor(), sample.diffuse);
    EXPECT_FLOAT_EQ(segment->GetMaterial()->GetMaterialPower(), 8.0f);

    std::vector<Element*> layers = LayersOf(segment);
    ASSERT_EQ(layers.size(), 1u);
    auto* layer = KindCastAs<TextureFragment>(layers[0]);
    ASSERT_NE(layer->GetUVArray(), nullptr);
    ASSERT_EQ(layer->GetUVArray()->GetCount(), 4);
    const auto* uv = static_cast<const float*>(layer->GetUVArray()->GetData());
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(uv[2 * i], sample.uvs[i].first, 1.0f / 32767 + 1e-6f);
      EXPECT_NEAR(uv[2 * i + 1], sample.uvs[i].second, 1.0f / 32767 + 1e-6f);
    }
    // The texture and its pixels, exact through PNG.
    ASSERT_NE(layer->GetTexture(), nullptr);
    std::vector<Element*> bitmaps = FramesOf(layer->GetTexture());
    ASSERT_EQ(bitmaps.size(), 1u);
    auto* bitmap = KindCastAs<Bitmap>(bitmaps[0]);
    EXPECT_STREQ(NameOf(bitmap), "checker");
    EXPECT_EQ(bitmap->GetBitmapWidth(), 4);
    EXPECT_EQ(bitmap->GetBitmapHeight(), 4);
    EXPECT_NE(bitmap->GetAlphaMask(), 0u);
    ASSERT_EQ(bitmap->SetPixelFormat(SampleScene::kPixelFormat), 0);
    EXPECT_EQ(PixelsOf(bitmap), sample.pixels);

    // Level of detail with its ranges.
    auto* lod = KindCastAs<DiscreteLOD>(Find(loaded.get(), Kind::DiscreteLOD, "lod"));
    ASSERT_NE(lod, nullptr);
    ASSERT_NE(lod->GetNode(), nullptr);
    EXPECT_STREQ(NameOf(lod->GetNode()), "lod");
    Iterator* it = lod->GetRanges(IteratorType::Read);
    std::vector<Element*> ranges = Elements(it);
    lod->ReleaseRanges(&it);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_STREQ(KindCastAs<LODRangeInfo>(ranges[0])->GetURL(), "near.mrv");
    EXPECT_FLOAT_EQ(KindCastAs<LODRangeInfo>(ranges[1])->GetMaxValue(), 100.0f);

    // The distance event between the camera's and the box's nodes.
    std::vector<Element*> events = ListOf(loaded.get(), Kind::NodeDistEvent);
    ASSERT_EQ(events.size(), 1u);
    auto* event = KindCastAs<NodeDistEvent>(events[0]);
    EXPECT_EQ(event->GetNode(0), camera->GetNode());
    EXPECT_EQ(event->GetNode(1), boxNode);
    EXPECT_FLOAT_EQ(event->GetNodeDistEventRadius(), 5.0f);

    // Only the lists kept while a scene is shown hold elements.
    EXPECT_TRUE(ListOf(loaded.get(), Kind::Bitmap).empty());
    EXPECT_TRUE(ListOf(loaded.get(), Kind::String).empty());
    EXPECT_TRUE(ListOf(loaded.get(), Kind::Matrix).empty());
  }
  EXPECT_EQ(live.Delta(), 0);
}
