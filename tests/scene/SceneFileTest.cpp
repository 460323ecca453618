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
#include "scene/Matrix.h"
#include "scene/MeshFrame.h"
#include "scene/TextureFragment.h"
#include "scene/UVArray.h"
#include "scene/SceneGraphImp.h"
#include "scene/ViewportFrame.h"
#include "tests/scene/SceneFileSupport.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

/// The entry names of an archive file, in directory order.
std::vector<std::string> EntryNames(Core* core, const fs::path& file) {
  // An archive that does not open gives an empty list, so a caller's comparison fails with a
  // readable difference instead of a crash.
  std::vector<std::string> out;
  auto archive = Make<Archive>(core);
  archive->SetMode(Archive::Read);
  if (archive->Open(file.c_str()) != 0) return out;
  // The names are copied into strings while the iterator is held. The iterator goes back before
  // the archive closes, and callers keep nothing that belongs to the archive.
  Iterator* it = archive->GetEntries(IteratorType::Read);
  for (Element* e : Elements(it)) out.push_back(KindCastAs<ArchiveEntry>(e)->GetName());
  archive->ReleaseEntries(&it);
  archive->Close();
  return out;
}

/// The unpacked content of one entry.
std::string EntryContent(Core* core, const fs::path& file, const char* name) {
  // An empty result can mean that the archive did not open, that the entry is absent or that the
  // entry is empty. Callers that depend on the content check for this first, since two failed
  // reads would compare equal.
  auto archive = Make<Archive>(core);
  archive->SetMode(Archive::Read);
  if (archive->Open(file.c_str()) != 0) return {};
  std::string out;
  if (Stream* stream = archive->OpenEntry(name)) {
    // The size is fetched first so that one Read fills the whole string; an empty entry skips the
    // Read. CloseReadEntry runs only when OpenEntry gave a stream.
    int size = 0;
    stream->GetSize(&size);
    out.resize(static_cast<size_t>(size));
    if (size) stream->Read(out.data(), size);
    archive->CloseReadEntry();
  }
  archive->Close();
  return out;
}

// Returns Save's answer, which these tests expect to be 0 on success and 1 on failure. Save
// empties the graph in both cases, so element pointers taken from it must not be used afterwards;
// whatever a test compares later has to be copied out before this call.
int SaveTo(SceneGraph* scene, const fs::path& file) {
  scene->SetSaveFileName(file.c_str());
  return scene->Save();
}

// Returns Load's answer: 0 on success, 1 on failure. The name has to be set first because Load
// takes no argument.
int LoadFrom(SceneGraph* scene, const fs::path& file) {
  scene->SetFileName(file.c_str());
  return scene->Load();
}

// The tests take a null result to mean that no element of this kind has the name.
Element* Find(SceneGraph* scene, int kind, const char* name) { return scene->FindByName(kind, name); }

// The frame counts from 0, in the order in which the matrices were appended to the node. The
// result holds the 16 floats of one matrix, in the layout that Translate and NearlyEqual work
// with.
std::vector<float> LocalMatrix(Node* node, int frame) {
  std::vector<float> m(16);
  node->GetLocalMatrix(m.data(), frame);
  return m;
}

}  // namespace

// Saves the sample scene, loads the file into a second graph and walks from the node tree down to
// single pixels. The SampleScene holds plain values, not elements, so it stays usable after the
// save has emptied the first graph.
TEST(SceneFile, EveryElementKindComesBackFromAFile) {
  SceneCore core;
  // The count starts before the first graph exists and is read after the inner block has released
  // both graphs. Moving a graph out of that block would make its elements show up as a difference.
  LiveElements live;
  fs::path file = NewFolder("roundtrip") / "house.mrv";
  {
    auto scene = Make<SceneGraph>(core.get());
    SampleScene sample = BuildSampleScene(core.get(), scene.get());
    ASSERT_EQ(SaveTo(scene.get(), file), 0);
    EXPECT_TRUE(ListOf(scene.get(), Kind::Node).empty()) << "a saved graph is empty";
    // The scene record takes the file's stem as its name, so house.mrv holds house.M3D. The order
    // matters too: the record has to come first, because a load refuses an archive that lists it
    // second.
    EXPECT_EQ(EntryNames(core.get(), file), std::vector<std::string>({"house.M3D", "checker.M2D"}));

    auto loaded = Make<SceneGraph>(core.get());
    ASSERT_EQ(LoadFrom(loaded.get(), file), 0);

    // Node tree and names.
    Node* root = loaded->GetSceneRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(NameOf(root), "root");
    // The mesh, camera, light and level of detail each bring a node with their own name, in the
    // order of their creation. The viewport, the animation and the distance event add none, so
    // four children are expected although the sample creates more elements.
    std::vector<std::string> children;
    for (Element* child : ChildrenOf(root)) children.push_back(NameOf(child));
    EXPECT_EQ(children, std::vector<std::string>({"box", "eye", "sun", "lod"}));

    // Current camera and viewport.
    auto* camera = KindCastAs<Camera>(Find(loaded.get(), Kind::Camera, "eye"));
    ASSERT_NE(camera, nullptr);
    // The comparison is by pointer, so the loaded graph must refer to its own camera element and
    // not merely to one with the right name.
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
    // The count is asserted before the loop because the loop asks for frames by index; a shorter
    // list would make those requests meaningless.
    ASSERT_EQ(FramesOf(boxNode).size(), sample.frames.size());
    for (size_t f = 0; f < sample.frames.size(); ++f)
      EXPECT_TRUE(NearlyEqual(LocalMatrix(boxNode, static_cast<int>(f)).data(), sample.frames[f].data())) << f;
    // The animation is reached through the node rather than looked up by name, which also proves
    // that the link between the two was restored.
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
    // Reading the data as floats relies on the full precision checked just above. Each element
    // takes three floats, so element i starts at 3 * i.
    const auto* p = static_cast<const float*>(positions->GetData());
    const auto* n = static_cast<const float*>(normals->GetData());
    // The extent of the sample positions along each axis: x and y run from -1 to 1 and z from 0 to
    // 2. The tolerance is therefore 2 / 32767, about 0.00006, plus a little for rounding. These
    // numbers must follow any change to the sample's positions.
    const float box[3] = {2.0f, 2.0f, 2.0f};
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(p[3 * i], sample.positions[i].x, box[0] / 32767 + 1e-6f);
      EXPECT_NEAR(p[3 * i + 1], sample.positions[i].y, box[1] / 32767 + 1e-6f);
      EXPECT_NEAR(p[3 * i + 2], sample.positions[i].z, box[2] / 32767 + 1e-6f);
      EXPECT_NEAR(n[3 * i], sample.normals[i].x, 0.025f) << i;
      EXPECT_NEAR(n[3 * i + 1], sample.normals[i].y, 0.025f) << i;
      EXPECT_NEAR(n[3 * i + 2], sample.normals[i].z, 0.025f) << i;
    }
    // Indices and colours are compared exactly, as they must not lose precision. The last sample
    // colour is 0x00000000, so a vertex whose colour is all zero has to survive as well.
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
    // Each element takes two floats here. The sample coordinates span 0 to 1 on both axes, hence
    // the tolerance of 1 / 32767.
    const auto* uv = static_cast<const float*>(layer->GetUVArray()->GetData());
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(uv[2 * i], sample.uvs[i].first, 1.0f / 32767 + 1e-6f);
      EXPECT_NEAR(uv[2 * i + 1], sample.uvs[i].second, 1.0f / 32767 + 1e-6f);
    }
    // The texture and its pixels, exact through PNG.
    ASSERT_NE(layer->GetTexture(), nullptr);
    // A texture keeps its bitmaps as frames, so a still texture has exactly one.
    std::vector<Element*> bitmaps = FramesOf(layer->GetTexture());
    ASSERT_EQ(bitmaps.size(), 1u);
    auto* bitmap = KindCastAs<Bitmap>(bitmaps[0]);
    EXPECT_STREQ(NameOf(bitmap), "checker");
    // The sample's 4x4 size passes the save unchanged. A 3x5 bitmap would come back as 2x4, as the
    // progress test shows, and the pixel comparison below would then fail.
    EXPECT_EQ(bitmap->GetBitmapWidth(), 4);
    EXPECT_EQ(bitmap->GetBitmapHeight(), 4);
    EXPECT_NE(bitmap->GetAlphaMask(), 0u);
    // The expected words were taken in this pixel format when the scene was built, so the loaded
    // bitmap is converted to it before the words are compared. PixelWordsOf gives an empty list
    // when the bitmap cannot be locked, which fails against the 16 expected words.
    ASSERT_EQ(bitmap->SetPixelFormat(SampleScene::kPixelFormat), 0);
    EXPECT_EQ(PixelWordsOf(bitmap), sample.pixels);

    // Level of detail with its ranges.
    auto* lod = KindCastAs<DiscreteLOD>(Find(loaded.get(), Kind::DiscreteLOD, "lod"));
    ASSERT_NE(lod, nullptr);
    ASSERT_NE(lod->GetNode(), nullptr);
    EXPECT_STREQ(NameOf(lod->GetNode()), "lod");
    // The elements are collected before the iterator is released. They remain valid afterwards
    // because the level of detail still holds them.
    Iterator* it = lod->GetRanges(IteratorType::Read);
    std::vector<Element*> ranges = Elements(it);
    lod->ReleaseRanges(&it);
    ASSERT_EQ(ranges.size(), 2u);
    // Checking the first range's URL and the second one's distance also fixes their order:
    // near.mrv at 10 comes before far.mrv at 100.
    EXPECT_STREQ(KindCastAs<LODRangeInfo>(ranges[0])->GetURL(), "near.mrv");
    EXPECT_FLOAT_EQ(KindCastAs<LODRangeInfo>(ranges[1])->GetMaxValue(), 100.0f);

    // The distance event between the camera's and the box's nodes.
    std::vector<Element*> events = ListOf(loaded.get(), Kind::NodeDistEvent);
    ASSERT_EQ(events.size(), 1u);
    auto* event = KindCastAs<NodeDistEvent>(events[0]);
    // Both ends are compared with the nodes found through the camera and the mesh. The event must
    // point at those same elements, not at copies with equal names.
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

// Compares the complete list of texts of one save and one load, so an added, dropped or reordered
// text fails the test. Whoever changes a step of saving or loading that reports progress has to
// update the lists here.
TEST(SceneFile, ProgressTextsOfASaveAndALoad) {
  SceneCore core;
  fs::path file = NewFolder("progress") / "scene.mrv";
  ProgressLog saving, loading;  // outlive the graphs, which report as they go
  auto scene = Make<SceneGraph>(core.get());
  // The 3x5 size is chosen to make the save resize the bitmap, which produces the text "Resizing
  // checker to 2x4 pixels". With the default 4x4 size that line would not belong in the list.
  BuildSampleScene(core.get(), scene.get(), 3, 5);
  // Attached after the scene is built, so the list starts with the save itself.
  saving.Attach(scene.get());
  ASSERT_EQ(SaveTo(scene.get(), file), 0);
  auto loaded = Make<SceneGraph>(core.get());
  loading.Attach(loaded.get());
  ASSERT_EQ(LoadFrom(loaded.get(), file), 0);

  // A save first crunches the elements in two passes, then writes the record, the bitmaps and the
  // external files, closes the archive and finally empties the graph. The last two texts come from
  // that emptying.
  const std::vector<std::string> save = {
      "Crunch Begin",
      "Preparing LevelOfDetail objects",
      "Counting All Elements",
      "Optimizing Using Algorithm 1",
      "Optimizing Using Algorithm 2",
      "Crunching Nodes - Pass One",
      "Crunching Meshes - Pass One",
      "Crunching Light - Pass One",
      "Crunching Cameras - Pass One",
      "Crunching Viewports - Pass One",
      "Crunching Animation - Pass One",
      "Crunching MeshFrames - Pass One",
      "Crunching ViewportFrames - Pass One",
      "Crunching FaceSegments - Pass One",
      "Crunching VertexSegment - Pass One",
      "Crunching TextureFragments - Pass One",
      "Crunching Textures - Pass One",
      "Crunching Bitmaps - Pass One",
      "Resizing checker to 2x4 pixels",
      "Crunching DiscreteLOD - Pass One",
      "Crunching LODRangeInfo - Pass One",
      "Crunching PlanTool - Pass One",
      "Crunching NodeDistEvent - Pass One",
      "Crunching Matrices - Pass One",
      "Crunching Texture - Pass Two",
      "Crunching TextureFragment - Pass Two",
      "Crunching VertexSegment - Pass Two",
      "Crunching FaceSegment - Pass Two",
      "Crunching MeshFrame - Pass Two",
      "Crunching String - Pass Two",
      "Crunching Mesh - Pass Two",
      "Crunching Light - Pass Two",
      "Crunching Camera - Pass Two",
      "Crunching ViewportFrame - Pass Two",
      "Crunching Viewport - Pass Two",
      "Crunching Node - Pass Two",
      "Crunching DiscreteLOD - Pass Two",
      "Crunching LODRangeInfo - Pass Two",
      "Crunching Matrices - Pass Two",
      "Crunching PositionArrays",
      "Crunching NormalArrays",
      "Crunching UVArrays",
      "Crunching IndexArrays",
      "Crunch End",
      "Saving 3D Resource(s)",
      "Saving 2D Resource(s)",
      "Saving External Resource(s)",
      "Closing MRV Archive",
      "Saving done succesfully",
      "Clean-up Begin",
      "Clean-up Done",
  };
  // A load names its file as the second text and cleans the graph up before it reads anything. The
  // bitmaps are loaded between the two decrunch passes, when the elements they belong to already
  // exist.
  const std::vector<std::string> load = {
      "Load Begin",
      file.string(),
      "Clean-up Begin",
      "Clean-up Done",
      "Starting Decrunch Pass 0",
      "Decrunching IndexArrays",
      "Decrunching UVArrays",
      "Decrunching NormalArrays",
      "Decrunching PositionArrays",
      "Decrunching Matrices",
      "Decrunching Nodes - Pass One",
      "Decrunching Viewport Frames - Pass One",
      "Decrunching Viewport - Pass One",
      "Decrunching Camera - Pass One",
      "Decrunching Light  - Pass One",
      "Decrunching Mesh - Pass One",
      "Decrunching Animation - Pass One",
      "Decrunching MeshFrame - Pass One",
      "Decrunching FaceSegment - Pass One",
      "Decrunching VertexSegment - Pass One",
      "Decrunching TextureFragment - Pass One",
      "Decrunching Bitmaps - Pass One",
      "Decrunching DiscreteLOD - Pass One",
      "Decrunching LODRangeInfo - Pass One",
      "Decrunching PlanTool - Pass One",
      "Decrunching NodeDistEvent - Pass One",
      "Loading 2D Resource(s)",
      "Decrunching Meshes - Pass Two",
      "Decrunching Textures - Pass Two",
      "Decrunching PlanTool - Pass Two",
      "Clearing-up",
      "Clear complete",
  };
  // Both graphs are still alive here, so texts they may report while being destroyed are not part
  // of the comparison.
  EXPECT_EQ(saving.texts, save);
  EXPECT_EQ(loading.texts, load);
}

// Imports a saved scene into one that already has a root. The imported tree must become reachable
// through the importing scene, while that scene's own root stays in place.
TEST(SceneFile, ImportingASavedSceneMergesItsTree) {
  SceneCore core;
  LiveElements live;
  fs::path file = NewFolder("import") / "part.mrv";
  {
    auto part = Make<SceneGraph>(core.get());
    BuildSampleScene(core.get(), part.get());
    ASSERT_EQ(SaveTo(part.get(), file), 0);

    auto scene = Make<SceneGraph>(core.get());
    // The name differs from the imported root's "root", so the checks below can tell the two nodes
    // apart.
    auto* root = KindCastAs<Node>(scene->CreateElement(Kind::Node, "world"));
    scene->SetSceneRoot(root);
    Node* imported = nullptr;
    // On success the second argument receives the root node of the imported file.
    ASSERT_EQ(scene->ImportScene(file.c_str(), &imported), 0);
    ASSERT_NE(imported, nullptr);
    EXPECT_STREQ(NameOf(imported), "root");
    EXPECT_NE(scene->FindByName(Kind::Mesh, "box"), nullptr);
    // The search is for a node here, not a camera: a camera's node carries the camera's name.
    EXPECT_NE(scene->FindByName(Kind::Node, "eye"), nullptr);
    std::vector<Element*> subScenes = ListOf(scene.get(), Kind::SceneGraph);
    ASSERT_EQ(subScenes.size(), 1u);
    // The lookup has to match part.mrv although both the folder and the letter case differ, so
    // neither of them counts when a sub-scene is searched by file name.
    EXPECT_EQ(scene->FindSubScene("elsewhere/PART.MRV"), subScenes[0]);
    EXPECT_EQ(scene->GetSceneRoot(), root) << "the importing scene keeps its root";
    scene->CleanUp();
  }
  EXPECT_EQ(live.Delta(), 0);
}

// Runs damaged files of many kinds through Load. Each must answer 1, leave no elements in the
// graph, end with the clean-up texts and release everything it had built up to the point of
// failure.
TEST(SceneFile, FailedLoadsLeaveAnEmptyGraph) {
  SceneCore core;
  fs::path folder = NewFolder("badloads");
  fs::path good = folder / "good.mrv";
  {
    auto scene = Make<SceneGraph>(core.get());
    BuildSampleScene(core.get(), scene.get());
    ASSERT_EQ(SaveTo(scene.get(), good), 0);
  }
  // The bad archives are made from the entries of a good one, so that each differs from a loadable
  // file in one chosen respect.
  const std::string record = EntryContent(core.get(), good, "good.M3D");
  const std::string pixels = EntryContent(core.get(), good, "checker.M2D");
  // The edits below need a real record: they write to bytes 0 and 4 and cut 40 bytes off the end.
  // With an empty string, the subtraction in size() - 40 would wrap around.
  ASSERT_FALSE(record.empty());

  struct Case {
    std::string what;
    fs::path file;
  };
  std::vector<Case> cases;
  cases.push_back({"missing file", folder / "missing.mrv"});
  WriteBytes(folder / "text.mrv", "this is not an archive");
  cases.push_back({"not an archive", folder / "text.mrv"});
  // Each altered record is stored under its archive's own stem, as a save would do it, so that the
  // name is not what makes the load fail.
  std::string badMagic = record;
  badMagic[0] = 'X';
  WriteArchive(core.get(), folder / "magic.mrv", {{"magic.M3D", badMagic}});
  cases.push_back({"bad magic", folder / "magic.mrv"});
  std::string newer = record;
  newer[4] = 4;
  WriteArchive(core.get(), folder / "newer.mrv", {{"newer.M3D", newer}});
  cases.push_back({"major version 4", folder / "newer.mrv"});
  // Both entries are intact and only their order is swapped, which isolates the rule that the
  // record comes first.
  WriteArchive(core.get(), folder / "second.mrv", {{"checker.M2D", pixels}, {"second.M3D", record}});
  cases.push_back({"record listed second", folder / "second.mrv"});
  WriteArchive(core.get(), folder / "empty.mrv", {});
  cases.push_back({"no entries", folder / "empty.mrv"});
  // The archive itself is well formed here; it is the record inside that ends too early. The
  // truncated files below damage the archive instead.
  WriteArchive(core.get(), folder / "cut.mrv", {{"cut.M3D", record.substr(0, record.size() - 40)}});
  cases.push_back({"record cut short", folder / "cut.mrv"});
  const std::string whole = ReadBytes(good);
  // The lengths run from an empty file, through cuts near the start and in the middle, to a file
  // that lacks just its last byte. Even that last one has to be refused.
  for (size_t length : {size_t{0}, size_t{8}, size_t{20}, whole.size() / 3, whole.size() / 2, whole.size() - 1}) {
    fs::path cut = folder / ("truncated" + std::to_string(length) + ".mrv");
    WriteBytes(cut, whole.substr(0, length));
    cases.push_back({"file truncated to " + std::to_string(length) + " bytes", cut});
  }

  for (const Case& c : cases) {
    // Counting anew for each case ties a leaked element to the file that caused it.
    LiveElements live;
    {
      ProgressLog log;
      auto scene = Make<SceneGraph>(core.get());
      log.Attach(scene.get());
      EXPECT_EQ(LoadFrom(scene.get(), c.file), 1) << c.what;
      EXPECT_EQ(scene->GetSceneRoot(), nullptr) << c.what;
      for (int kind : {Kind::Node, Kind::Mesh, Kind::Camera, Kind::DiscreteLOD, Kind::String, Kind::Bitmap})
        EXPECT_TRUE(ListOf(scene.get(), kind).empty()) << c.what << " kind " << kind;
      // Only the last two texts are compared, because what comes before them depends on how far
      // the load got. The expression needs at least two texts in the log, so even a missing file
      // has to report its clean-up.
      EXPECT_EQ(std::vector<std::string>(log.texts.end() - 2, log.texts.end()),
                std::vector<std::string>({"Clean-up Begin", "Clean-up Done"}))
          << c.what;
      // Starts at a value other than the expected one, so the check passes only if the call really
      // stores 0.
      int state = -1;
      scene->GetIntegerOption(8, &state);
      EXPECT_EQ(state, 0) << c.what;
    }
    EXPECT_EQ(live.Delta(), 0) << c.what;
  }
}

// A load succeeds even when the archive lacks the pixels of a bitmap. The bitmap still exists,
// with its name and its alpha information from the record, but has no size.
TEST(SceneFile, AMissingBitmapEntryLeavesTheBitmapWithoutPixels) {
  SceneCore core;
  fs::path folder = NewFolder("nopixels");
  {
    auto scene = Make<SceneGraph>(core.get());
    BuildSampleScene(core.get(), scene.get());
    ASSERT_EQ(SaveTo(scene.get(), folder / "full.mrv"), 0);
  }
  // Copies the record alone into a new archive and leaves checker.M2D out. The record still names
  // the bitmap.
  WriteArchive(core.get(), folder / "bare.mrv",
               {{"bare.M3D", EntryContent(core.get(), folder / "full.mrv", "full.M3D")}});
  auto scene = Make<SceneGraph>(core.get());
  ASSERT_EQ(LoadFrom(scene.get(), folder / "bare.mrv"), 0);
  auto* mesh = KindCastAs<Mesh>(scene->FindByName(Kind::Mesh, "box"));
  ASSERT_NE(mesh, nullptr);
  // Unlike plain indexing, at() throws when a list is empty, and the test framework reports that
  // as a failure instead of the code reading past the end.
  auto* segment = KindCastAs<FaceSegment>(SegmentsOf(FramesOf(mesh).at(0)).at(0));
  auto* layer = KindCastAs<TextureFragment>(LayersOf(segment).at(0));
  auto* bitmap = KindCastAs<Bitmap>(FramesOf(layer->GetTexture()).at(0));
  EXPECT_STREQ(NameOf(bitmap), "checker");
  // The width is 0 because the size arrives with the pixels, not with the record.
  EXPECT_EQ(bitmap->GetBitmapWidth(), 0);
  EXPECT_NE(bitmap->GetAlphaMask(), 0u) << "the alpha channel is known before the pixels";
}

// Makes a save fail at its bitmaps or its external files, after the target already holds an older
// scene. The old file must keep every byte, the folder must gain nothing, and the graph is emptied
// just as after a successful save.
TEST(SceneFile, FailedSavesKeepTheOldFile) {
  SceneCore core;
  fs::path folder = NewFolder("badsaves");
  // The old file is a scene archive: the kind of file a save may replace.
  WriteArchive(core.get(), folder / "scene.mrv", {{"old.M3D", "the old scene, byte for byte"}});
  const std::string old = ReadBytes(folder / "scene.mrv");
  // The rejected names are those that could lead out of the target folder as a path. Backslashes
  // and drive letters are refused too, whatever the platform's own separator is. Names are tried
  // both for bitmaps kept in the archive and for external ones.
  struct Case {
    const char* what;
    std::string bitmapName;  // of an extra textured mesh; empty: none
    bool external;
    bool emptyBitmap;
    const char* missingFile;  // a File element naming it
    const char* error;
  } cases[] = {
      {"bitmap name with a separator", "maps/wood", false, false, nullptr, "Error while saving 2D Resource(s)"},
      {"bitmap name with a backslash", "maps\\wood", false, false, nullptr, "Error while saving 2D Resource(s)"},
      {"bitmap name with ..", "..", true, false, nullptr, "Error while saving 2D Resource(s)"},
      {"bitmap name with a drive", "c:wood", true, false, nullptr, "Error while saving 2D Resource(s)"},
      {"bitmap without pixels", "blank", false, true, nullptr, "Error while saving 2D Resource(s)"},
      {"missing external file", "", false, false, "nowhere.txt", "Error While Saving External Resource(s)"},
  };
  for (const Case& c : cases) {
    fs::path target = folder / "scene.mrv";
    // Written anew for each case, so that one case cannot change the starting point of the next.
    WriteBytes(target, old);
    ProgressLog log;
    auto scene = Make<SceneGraph>(core.get());
    BuildSampleScene(core.get(), scene.get());
    if (!c.bitmapName.empty()) {
      // A newly made bitmap has neither size nor pixels, which is the "blank" case. The other
      // cases use a valid 2x2 pattern, so that the name alone is what stops the save.
      auto bitmap = c.emptyBitmap ? Make<Bitmap>(core.get()) : PatternBitmap(core.get(), "x", 2, 2, 3, 1);
      InterfaceOf<Name>(bitmap.get())->SetName(c.bitmapName.c_str());
      bitmap->SetBitmapExternal(c.external);
      // The mesh gives the bitmap a place in the scene, where the save comes across it through the
      // mesh's texture.
      AddTexturedMesh(core.get(), scene.get(), "extra", {bitmap.get()});
    }
    if (c.missingFile) {
      auto* file = KindCastAs<File>(scene->CreateElement(Kind::File, "notes"));
      ASSERT_NE(file, nullptr);
      // The test never creates this file, so the save cannot read it when it reaches the external
      // resources.
      file->SetFileName((folder / c.missingFile).c_str());
    }
    log.Attach(scene.get());
    EXPECT_EQ(SaveTo(scene.get(), target), 1) << c.what;
    EXPECT_TRUE(log.Has(c.error)) << c.what;
    EXPECT_TRUE(log.Has("Save failed!")) << c.what;
    // In a successful save this text follows the 2D and external resources. Its absence shows that
    // the save stopped before it finished the archive.
    EXPECT_FALSE(log.Has("Closing MRV Archive")) << c.what;
    EXPECT_EQ(ReadBytes(target), old) << c.what;
    // The listing includes hidden entries, so a leftover working file would be noticed, and so
    // would an external bitmap written before the failure.
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>({"scene.mrv"})) << c.what << ": nothing left behind";
    EXPECT_TRUE(ListOf(scene.get(), Kind::Node).empty()) << c.what;
  }
}

// Tries four unusable targets: a path whose folders do not exist, a name taken by a folder, a path
// that goes through a plain file, and a plain file that is no scene archive.
TEST(SceneFile, SavesToAPlaceThatCannotHoldTheFileFail) {
  SceneCore core;
  fs::path folder = NewFolder("unwritable");
  fs::create_directories(folder / "taken.mrv");
  WriteBytes(folder / "plain", "a file, not a folder");
  // A file that is not a scene archive is no place for a scene either.
  for (fs::path target :
       {folder / "no" / "such" / "folder.mrv", folder / "taken.mrv", folder / "plain" / "x.mrv", folder / "plain"}) {
    ProgressLog log;
    auto scene = Make<SceneGraph>(core.get());
    BuildSampleScene(core.get(), scene.get());
    log.Attach(scene.get());
    scene->SetSaveFileName(target.c_str());
    EXPECT_EQ(scene->Save(), 1) << target;
    EXPECT_TRUE(log.Has("Save failed!")) << target;
    // The expected listing also shows that the missing folder "no" was not created on the way.
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>({"plain", "taken.mrv"})) << target;
    EXPECT_TRUE(fs::is_directory(folder / "taken.mrv"));
    EXPECT_EQ(ReadBytes(folder / "plain"), "a file, not a folder") << target;
  }
}

// Checks where three kinds of content end up: normal bitmaps and attached files go into the
// archive, external bitmaps become image files next to it. A load then asks the displayed scene
// for those image files.
TEST(SceneFile, ExternalBitmapsAndFilesTravelBesideAndInsideTheArchive) {
  SceneCore core;
  fs::path folder = NewFolder("external");
  WriteBytes(folder / "readme.txt", "notes for the scene");
  {
    auto scene = Make<SceneGraph>(core.get());
    BuildSampleScene(core.get(), scene.get());
    auto glass = PatternBitmap(core.get(), "glass", 2, 2, 3, 5);  // with alpha: PNG
    auto wood = PatternBitmap(core.get(), "wood", 2, 2, 6, 9);    // without: JPEG
    glass->SetBitmapExternal(true);
    wood->SetBitmapExternal(true);
    // Both external bitmaps are frames of one texture, so each must be treated by its own flag and
    // format.
    AddTexturedMesh(core.get(), scene.get(), "window", {glass.get(), wood.get()});
    auto* notes = KindCastAs<File>(scene->CreateElement(Kind::File, "notes"));
    // The entry is named readme.txt, without the folder given here.
    notes->SetFileName((folder / "readme.txt").c_str());
    ASSERT_EQ(SaveTo(scene.get(), folder / "scene.mrv"), 0);
  }
  EXPECT_EQ(EntryNames(core.get(), folder / "scene.mrv"),
            std::vector<std::string>({"scene.M3D", "checker.M2D", "readme.txt"}));
  EXPECT_EQ(EntryContent(core.get(), folder / "scene.mrv", "readme.txt"), "notes for the scene");
  EXPECT_TRUE(fs::exists(folder / "glass.png"));
  EXPECT_TRUE(fs::exists(folder / "wood.jpg"));

  // The displayed scene's handler is asked for the external bitmaps.
  struct Request {
    std::vector<std::string> files;
    static int Handle(intptr_t self, Element* requester, const char* fileName) {
      EXPECT_NE(KindCastAs<Bitmap>(requester), nullptr);
      // Copies the name at once, so the list does not depend on how long the caller keeps the
      // text. The self value is the address of the Request object, passed through the graph as an
      // integer.
      reinterpret_cast<Request*>(self)->files.push_back(fileName);
      return 0;
    }
  } requests;
  // The graph that loads the file has no handler of its own. The requests still arrive because the
  // handler belongs to the graph registered with the core as the SceneGraph instance.
  auto shown = Make<SceneGraph>(core.get());
  shown->SetBitmapRequestHandler(&Request::Handle, reinterpret_cast<intptr_t>(&requests));
  core->SetInstance(Kind::SceneGraph, shown.get());
  auto scene = Make<SceneGraph>(core.get());
  ASSERT_EQ(LoadFrom(scene.get(), folder / "scene.mrv"), 0);
  // Sorted because the test does not prescribe the order of the requests, only which files are
  // asked for.
  std::sort(requests.files.begin(), requests.files.end());
  EXPECT_EQ(requests.files, std::vector<std::string>({"glass.png", "wood.jpg"}));
  // Withdraws the registration while the graph is still alive, so the core does not go on naming a
  // graph that is destroyed at the end of the test.
  core->SetInstance(Kind::SceneGraph, nullptr);
}

// When a loaded scene is saved again, the entry of an untouched bitmap must arrive byte for byte
// in the new archive, while a bitmap added since the load is written from its pixels.
TEST(SceneFile, ResavingALoadedSceneCopiesItsBitmapEntries) {
  SceneCore core;
  fs::path folder = NewFolder("resave");
  fs::path first = folder / "first.mrv";
  {
    auto scene = Make<SceneGraph>(core.get());
    BuildSampleScene(core.get(), scene.get());
    ASSERT_EQ(SaveTo(scene.get(), first), 0);
  }
  // Kept as packed bytes, not pixels: a bitmap that was unpacked and compressed anew could show
  // the same picture and still fail this comparison.
  const std::string checker = EntryContent(core.get(), first, "checker.M2D");

  // Load, add a textured mesh whose bitmap the first file does not hold,
  // save elsewhere, then over the file it came from.
  auto added = PatternBitmap(core.get(), "added", 4, 2, 3, 3);
  // Taken before the first save, while the bitmap still has the format and content it was made
  // with.
  const std::vector<uint32_t> addedPixels = PixelWordsOf(added.get());
  fs::path second = folder / "second.mrv";
  // Both rounds save to second.mrv. In the first round that file does not exist yet, so first.mrv
  // is loaded; in the second round the scene comes from the very file it replaces, whose entries
  // must therefore be copied before it is overwritten.
  for (const fs::path& target : {second, second}) {
    auto scene = Make<SceneGraph>(core.get());
    ASSERT_EQ(LoadFrom(scene.get(), target == second && fs::exists(second) ? second : first), 0);
    // The second round finds the mesh already in the file, so it is not added twice and the
    // expected entry list is the same for both rounds.
    if (!scene->FindByName(Kind::Mesh, "extra")) AddTexturedMesh(core.get(), scene.get(), "extra", {added.get()});
    ASSERT_EQ(SaveTo(scene.get(), target), 0);
    EXPECT_EQ(EntryNames(core.get(), target), std::vector<std::string>({"second.M3D", "checker.M2D", "added.M2D"}));
    EXPECT_EQ(EntryContent(core.get(), target, "checker.M2D"), checker) << "copied unchanged";
  }

  auto scene = Make<SceneGraph>(core.get());
  ASSERT_EQ(LoadFrom(scene.get(), second), 0);
  auto* mesh = KindCastAs<Mesh>(scene->FindByName(Kind::Mesh, "extra"));
  ASSERT_NE(mesh, nullptr);
  auto* segment = KindCastAs<FaceSegment>(SegmentsOf(FramesOf(mesh).at(0)).at(0));
  auto* layer = KindCastAs<TextureFragment>(LayersOf(segment).at(0));
  auto* bitmap = KindCastAs<Bitmap>(FramesOf(layer->GetTexture()).at(0));
  // Converts to the format the added bitmap was created with, so that the words can be compared
  // with those taken at the start.
  ASSERT_EQ(bitmap->SetPixelFormat(3), 0);
  EXPECT_EQ(PixelWordsOf(bitmap), addedPixels);
}

// Checks that textures with zero, one and two bitmaps are not mixed up in the record. The empty
// one must not pick up a neighbour's bitmap, and the two that share a first bitmap must stay
// separate textures.
TEST(SceneFile, EveryTextureKeepsItsOwnBitmapsThroughASave) {
  SceneCore core;
  fs::path folder = NewFolder("textures");
  {
    // A viewport background without bitmaps, then a still texture, then an
    // animated one that starts with the still one's bitmap.
    auto scene = Make<SceneGraph>(core.get());
    BuildSampleScene(core.get(), scene.get());
    auto* view = KindCastAs<Viewport>(ListOf(scene.get(), Kind::Viewport).at(0));
    auto background = Make<Texture>(core.get());
    ASSERT_EQ(KindCastAs<ViewportFrame>(FramesOf(view).at(0))->SetBackground(background.get()), 0);
    auto first = PatternBitmap(core.get(), "first", 2, 2, 3, 11);
    auto second = PatternBitmap(core.get(), "second", 2, 2, 3, 12);
    AddTexturedMesh(core.get(), scene.get(), "still", {first.get()});
    // Starts with the same bitmap as "still", so a texture cannot be recognised by its first
    // bitmap alone.
    AddTexturedMesh(core.get(), scene.get(), "moving", {first.get(), second.get()});
    ASSERT_EQ(SaveTo(scene.get(), folder / "scene.mrv"), 0);
  }
  auto scene = Make<SceneGraph>(core.get());
  ASSERT_EQ(LoadFrom(scene.get(), folder / "scene.mrv"), 0);
  struct {
    const char* mesh;
    std::vector<std::string> bitmaps;
  } meshes[] = {{"box", {"checker"}}, {"still", {"first"}}, {"moving", {"first", "second"}}};
  for (const auto& m : meshes) {
    auto* mesh = KindCastAs<Mesh>(scene->FindByName(Kind::Mesh, m.mesh));
    ASSERT_NE(mesh, nullptr) << m.mesh;
    auto* segment = KindCastAs<FaceSegment>(SegmentsOf(FramesOf(mesh).at(0)).at(0));
    auto* layer = KindCastAs<TextureFragment>(LayersOf(segment).at(0));
    ASSERT_NE(layer->GetTexture(), nullptr) << m.mesh;
    std::vector<std::string> names;
    // A null name becomes an empty string, because a std::string must not be built from a null
    // pointer.
    for (Element* bitmap : FramesOf(layer->GetTexture())) names.push_back(NameOf(bitmap) ? NameOf(bitmap) : "");
    EXPECT_EQ(names, m.bitmaps) << m.mesh;
  }
  auto* view = KindCastAs<Viewport>(ListOf(scene.get(), Kind::Viewport).at(0));
  Texture* background = KindCastAs<ViewportFrame>(FramesOf(view).at(0))->GetBackground();
  // The background has to come back as a texture without frames; a null pointer would mean that
  // the empty texture was lost.
  ASSERT_NE(background, nullptr);
  EXPECT_TRUE(FramesOf(background).empty());
}

// Loads and saves a scene twice in a row and compares the record's sections with those of the
// first save. An element written twice or dropped in one generation would change a count.
TEST(SceneFile, ResavingKeepsTheElementCountOfEverySection) {
  SceneCore core;
  fs::path folder = NewFolder("resaves");
  // Generation 0 is read from entry scene0.M3D in scene0.mrv, generation 1 from scene1.M3D in
  // scene1.mrv, and so on. An unreadable file gives an empty list.
  auto recordOf = [&](int generation) {
    const std::string name = "scene" + std::to_string(generation);
    const std::string bytes = EntryContent(core.get(), folder / (name + ".mrv"), (name + ".M3D").c_str());
    return ByteList(bytes.begin(), bytes.end());
  };
  {
    // Besides the sample's two ranges, one made by the scene graph itself.
    auto scene = Make<SceneGraph>(core.get());
    BuildSampleScene(core.get(), scene.get());
    auto* lod = KindCastAs<DiscreteLOD>(scene->FindByName(Kind::DiscreteLOD, "lod"));
    ASSERT_NE(lod, nullptr);
    // The sample's ranges are made on their own, but this one is created by the graph and then
    // appended to the level of detail as well. A save can reach it both ways and must still write
    // it once.
    auto* range = KindCastAs<LODRangeInfo>(scene->CreateElement(Kind::LODRangeInfo, nullptr));
    ASSERT_NE(range, nullptr);
    range->SetURL("farthest.mrv");
    range->SetMaxValue(1000.0f);
    Iterator* it = lod->GetRanges(IteratorType::Edit);
    it->Append(static_cast<Element*>(range));
    lod->ReleaseRanges(&it);
    ASSERT_EQ(SaveTo(scene.get(), folder / "scene0.mrv"), 0);
  }
  const ByteList first = recordOf(0);
  // The sample's two ranges and the added one make three; counting the added one twice would give
  // four.
  EXPECT_EQ(SectionCount(first, 34), 3u) << "each range once";
  const auto sections = SectionsOf(first);
  // Each generation loads the file of the one before, but is compared with generation 0, so small
  // changes cannot build up unnoticed.
  for (int generation = 1; generation <= 2; ++generation) {
    auto scene = Make<SceneGraph>(core.get());
    ASSERT_EQ(LoadFrom(scene.get(), folder / ("scene" + std::to_string(generation - 1) + ".mrv")), 0);
    ASSERT_EQ(SaveTo(scene.get(), folder / ("scene" + std::to_string(generation) + ".mrv")), 0);
    EXPECT_EQ(SectionsOf(recordOf(generation)), sections) << "save " << generation;
  }
}

// Quantised values are read back as floats and must quantise to the same numbers on the next save.
// The cases choose positions, normals and matrices for which rounding could easily drift. The
// comparison covers the whole record, not just its element counts.
TEST(SceneFile, ResavesWriteQuantisedArraysNormalsAndCompactMatricesAsRead) {
  // Each case: a mesh's positions, normals and texture coordinates and its
  // node's frame. Saved, loaded and saved again twice, the scene record
  // keeps every byte.
  auto turnedScaled = [](float angle, float scale) {
    std::vector<float> m = Translate(0.1f, -7.3f, 1e3f);
    // Sets a turn about z with uniform scale and leaves the translation alone. For angle 1.1 and
    // scale 2.5, m[0] and m[5] become about 1.134, m[1] about 2.228, m[4] about -2.228 and m[10]
    // 2.5.
    m[0] = m[5] = scale * std::cos(angle);
    m[1] = scale * std::sin(angle);
    m[4] = -m[1];
    m[10] = scale;
    return m;
  };
  // The cases stress the bounding box of the arrays. Near 1e6 neighbouring floats lie 0.0625
  // apart, so 1e6 + 0.37 is already stored as 1000000.375. A single position gives a box whose
  // extent is 0 on every axis, which must not break the scaling.
  struct Case {
    const char* what;
    std::vector<Vector3> positions;
    std::vector<Vector3> normals;
    std::vector<float> frame;
  } const cases[] = {
      {"origin far from 0", {{1e6f, -2e6f, 3e5f}, {1e6f + 0.37f, -2e6f + 1.1f, 3e5f + 0.9f}, {1e6f + 3.3f, -2e6f, 3e5f + 7}},
       {{0, 0, 1}, {0, 0, -1}, {0.6f, 0, 0.8f}}, Identity()},
      {"size 1e-3", {{0.1f, 0.2f, 0.3f}, {0.1007f, 0.2001f, 0.3009f}, {0.1003f, 0.2010f, 0.3f}},
       {{0, 0, -1}, {0, 0, 1}, {0, 0, 1}}, turnedScaled(0.3f, 1.0f)},
      {"size 1e5", {{-5e4f, 0, 1}, {5e4f, 1e5f, -1e5f}, {1234.567f, 3.3f, 77.7f}},
       {{0.267f, 0.535f, 0.802f}, {0, 0, -1}, {-1, 0, 0}}, turnedScaled(1.1f, 2.5f)},
      {"one element", {{3.25f, -1.5f, 0.7f}}, {{0, 0, 1}}, turnedScaled(-2.0f, 0.5f)},
  };
  for (const Case& c : cases) {
    SceneCore core;
    // NewFolder empties the folder, so no case can read a file left by the one before.
    const fs::path folder = NewFolder("resaves");
    // The rounds differ in their folder, not in the file name, so the record is called s.M3D in
    // all of them.
    for (const char* round : {"0", "1", "2"}) fs::create_directories(folder / round);
    {
      auto scene = Make<SceneGraph>(core.get());
      auto* root = KindCastAs<Node>(scene->CreateElement(Kind::Node, "root"));
      scene->SetSceneRoot(root);
      auto* mesh = KindCastAs<Mesh>(scene->CreateElement(Kind::Mesh, "m"));
      // Clears the node's frames first, so that the case's matrix becomes frame 0.
      InterfaceOf<Animatable>(mesh->GetNode())->GetFrames(IteratorType::Empty);
      auto matrix = Make<Matrix>(core.get());
      matrix->SetData(c.frame.data());
      AppendFrame(mesh->GetNode(), matrix.get());
      SegmentBuilder segment(core.get());
      segment.AddBlock(c.positions, nullptr, c.normals);
      // Uses every position once, in order: 0, 1, 2 for three positions and a lone 0 for the case
      // with one element.
      std::vector<int> faces;
      for (size_t i = 0; i < c.positions.size(); ++i) faces.push_back(static_cast<int>(i));
      segment.SetFaces(faces);
      TextureFragment* layer = segment.AddLayer(-1);
      auto uvs = Make<UVArray>(core.get());
      // Derives texture coordinates from the positions, with a different scale on each axis. The
      // position (3.25, -1.5) gives about (0.00325, -10.5), while the case far from 0 gives values
      // around 1000 and -14 million.
      for (const Vector3& p : c.positions) uvs->AppendValue(p.x * 1e-3f, p.y * 7.0f);
      layer->SetUVArray(uvs.get());
      auto frame = Make<MeshFrame>(core.get());
      Iterator* it = frame->GetFaceSegments(IteratorType::Edit);
      it->Append(static_cast<Element*>(segment.get()));
      frame->ReleaseFaceSegments(&it);
      AppendFrame(mesh, frame.get());
      ASSERT_EQ(SaveTo(scene.get(), folder / "0" / "s.mrv"), 0) << c.what;
    }
    // Each round loads what the previous one saved, so the second round works on values that have
    // been through the quantisation twice.
    for (int round = 1; round <= 2; ++round) {
      auto scene = Make<SceneGraph>(core.get());
      ASSERT_EQ(LoadFrom(scene.get(), folder / std::to_string(round - 1) / "s.mrv"), 0) << c.what;
      ASSERT_EQ(SaveTo(scene.get(), folder / std::to_string(round) / "s.mrv"), 0) << c.what;
    }
    const std::string first = EntryContent(core.get(), folder / "0" / "s.mrv", "s.M3D");
    // EntryContent returns an empty string when it fails, and two empty strings would pass the
    // comparison below.
    ASSERT_FALSE(first.empty()) << c.what;
    // Both rounds are compared with the first save. Testing the result of == keeps the binary
    // content out of the failure message, which names the case and round instead.
    for (int round = 1; round <= 2; ++round)
      EXPECT_TRUE(EntryContent(core.get(), folder / std::to_string(round) / "s.mrv", "s.M3D") == first)
          << c.what << ", round " << round;
  }
}
