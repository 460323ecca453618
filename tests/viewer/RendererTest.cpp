// The renderer against a device that records what it is asked: default
// states, state caching, draw order, antialias accumulation, projection
// ranges and snapshots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/SystemApp.h"
#include "platform/video/D3DTypes.h"
#include "scene/Animatable.h"
#include "scene/Bitmap.h"
#include "scene/Camera.h"
#include "scene/CameraFrame.h"
#include "scene/Material.h"
#include "scene/Matrix.h"
#include "scene/Mesh.h"
#include "scene/MeshFrame.h"
#include "scene/PixelFormat.h"
#include "scene/SceneGraph.h"
#include "scene/SceneKinds.h"
#include "scene/Texture.h"
#include "script/ScriptKinds.h"
#include "tests/scene/DeviceFakes.h"
#include "tests/scene/GeometryTestSupport.h"
#include "tests/viewer/FakeSceneGraphUtil.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer/RendererImp.h"

namespace {

using namespace MRV2;
using namespace Platform::Video;
using MRV2Test::SegmentBuilder;

/// Records states, clears, projections and draws; its render target and
/// surfaces are plain bitmaps.
class RecordingDevice : public MRV2Test::NoTextureDevice {
public:
  // The core creates the bitmaps this device hands out, so it has to outlive the device.
  explicit RecordingDevice(Core* c) : core(c) {}
  // Every call is appended, repeated values included, so a state sent twice shows up as two
  // entries.
  int SetRenderState(int state, int, uint32_t value) override {
    states.emplace_back(state, value);
    return 0;
  }
  int SetPresentMode(int mode) override {
    presentModes.push_back(mode);
    return 0;
  }
  // The count goes up before the callback runs, so a callback already sees the current scene
  // counted.
  int BeginScene() override {
    ++scenes;
    if (onScene) onScene();
    return 0;
  }
  // Keeps the last matrix of kind 1 (world) and of kind 4 (texture) and drops the others.
  int SetTransform(int kind, int, const Matrix4x4* m) override {
    if (kind == 1) world = *m;
    if (kind == 4) textureTransform = *m;
    return 0;
  }
  // The identity is enough because no test looks at projected points. Only the near and far
  // distances the renderer chose are kept.
  Matrix4x4* BuildProjectionMatrix(Matrix4x4* m, float, float, float nearZ, float farZ, float, bool) override {
    lastNear = nearZ;
    lastFar = farZ;
    MatrixIdentity(*m);
    return m;
  }
  // Element 14 is the z offset of the world matrix sent last, which identifies the mesh: one added
  // at distance 10 is recorded as -10. This works only if the world transform arrives before the
  // draw.
  int DrawStridedPrimitive() override {
    draws.push_back(world[14]);
    return 0;
  }
  int SetTextureStageState(int state, int, uint32_t value) override {
    if (state == D3DTSS_TEXTURETRANSFORMFLAGS) transformFlags.push_back(value);
    return 0;
  }
  // Stores the pointer, not the values, so uvs may be read only while the layer's coordinate array
  // still exists and is unchanged.
  int SetStridedComponent(int component, int, const void* pointer, int) override {
    if (component == VideoDevice::kTextureSets) uvs = static_cast<const float*>(pointer);
    return 0;
  }
  // Clearing uvs at the start of each primitive keeps the previous draw's pointer from passing as
  // this one's. Null after a draw means that no coordinates were sent for it.
  int BeginStridedPrimitive(int, uint32_t, int count, int, const uint16_t*) override {
    vertexCount = count;
    uvs = nullptr;
    return 0;
  }
  // Flag 6 is the only one a test can switch, through tiles. Every other flag reads as 0.
  int GetDriverFlag(int id) override { return id == 6 ? tiles : 0; }
  Bitmap* GetRenderTarget() override { return target.get(); }
  // The format and the source bitmap are ignored; only the size counts. The reference kept in made
  // holds the surface alive once the local one is gone, since the caller gets a bare pointer.
  Bitmap* CreateSurface(Bitmap*, int w, int h, const PixelFormatRecord*, int) override {
    Ref<Bitmap> b = NewBitmap(w, h);
    made.push_back(b);
    return b.get();
  }
  Ref<Bitmap> NewBitmap(int w, int h) {
    Ref<Bitmap> b(KindCastAs<Bitmap>(core->Create(Kind::Bitmap, 0)));
    b->SetPixelFormat(PixelFormat::kBGRA);
    b->SetBitmapWidth(w);
    b->SetBitmapHeight(h);
    return b;
  }
  /// How often state was sent with value.
  int Sent(int state, uint32_t value) const {
    // Both comparisons together add 1 or 0, so only entries with this state and this exact value
    // are counted.
    int n = 0;
    for (const auto& s : states) n += s.first == state && s.second == value;
    return n;
  }

  Core* core;
  int tiles = 0;
  Ref<Bitmap> target;
  std::vector<Ref<Bitmap>> made;
  std::vector<std::pair<int, uint32_t>> states;
  std::vector<int> presentModes;
  std::vector<float> draws;  // the world z of each drawn item
  Matrix4x4 world{};
  Matrix4x4 textureTransform{};
  std::vector<uint32_t> transformFlags;
  const float* uvs = nullptr;  // of the last draw
  int vertexCount = -1;        // of the last draw
  int scenes = 0;
  std::function<void()> onScene;  // run at each BeginScene
  float lastNear = 0, lastFar = 0;
};

// Sets up a core with an empty current scene and a renderer without a device. Each test attaches
// the device itself, because many of them first set its size, target or tile flag.
struct RendererTest : ::testing::Test {
  RendererTest() {
    CreatorTable& table = core.Creators();
    RegisterSceneKinds(table);
    RegisterScriptKinds(table);
    // Replaces the creator before the scene and the renderer are made, so that a scene graph
    // utility either of them asks for is the fake.
    table.Set(Kind::SceneGraphUtil, &ViewerTest::FakeSceneGraphUtil::Make);
    scene = KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0));
    core->SetInstance(Kind::SceneGraph, scene);
    renderer = static_cast<RendererImp*>(AcquireInstanceAs<Renderer>(core.get()));
  }
  // The body runs before the members are destroyed, so the renderer lets go of the device while it
  // still exists. The scene stops being the current one before its reference is released.
  ~RendererTest() override {
    renderer->SetDevice(nullptr);
    renderer->Release();
    core->SetInstance(Kind::SceneGraph, nullptr);
    scene->Release();
  }
  /// A camera at the origin looking along -z.
  void AddCamera(float nearZ, float farZ) {
    auto* camera = KindCastAs<Camera>(scene->CreateElement(Kind::Camera, "Camera"));
    // Uses the first frame without adding one, so it relies on a new camera already having a
    // frame.
    auto* frame = KindCastAs<CameraFrame>(static_cast<Element*>(FirstFrame(camera)));
    frame->SetClipPlanes(nearZ, farZ);
    std::vector<float> m = MRV2Test::Identity();
    camera->GetNode()->SetWorldMatrixData(m.data());
  }
  // The iterator has to go back through ReleaseFrames of the object that gave it. The frame
  // pointer is used after that, so it stays valid only as long as the element keeps the frame.
  static void* FirstFrame(Element* e) {
    Animatable* a = InterfaceOf<Animatable>(e);
    Iterator* it = a->GetFrames(IteratorType::Read);
    it->First();
    void* f = it->GetCurrent();
    a->ReleaseFrames(&it);
    return f;
  }
  /// A mesh of one triangle at distance z in front of the camera with the
  /// given opacity, RenderPass and number of texture layers.
  Mesh* AddMesh(float z, float opacity = 1.0f, int pass = 0, int layers = 0, bool flat = false) {
    auto* mesh = KindCastAs<Mesh>(scene->CreateElement(Kind::Mesh, "M"));
    // The camera looks along -z, so a distance of 10 becomes z = -10, and a negative distance puts
    // the mesh behind the camera.
    std::vector<float> m = MRV2Test::Translate(0, 0, -z);
    mesh->GetNode()->SetWorldMatrixData(m.data());
    // Value 1 of a mesh is its RenderPass.
    mesh->SetValue(1, pass);
    mesh->SetMeshIs2D(flat ? 1 : 0);
    SegmentBuilder segment(core.get());
    // A triangle shrunk to the node's origin: its bounding sphere is the
    // point itself, so distances below are exact.
    segment.AddBlock({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, mesh->GetNode());
    segment.SetFaces({0, 1, 2});
    // With no layers the segment is still drawn once; with two it is drawn once for each layer.
    // The 3 gives each layer one coordinate per vertex.
    for (int i = 0; i < layers; ++i) segment.AddLayer(3)->SetTextureFactor(0.5f);
    auto material = MRV2Test::Make<Material>(core.get());
    // Despite the setter's name the value is an opacity: 1 is opaque, 0.5 is transparent, and
    // 0.003 is so faint that the mesh is not drawn.
    material->SetMaterialTransparency(opacity);
    segment->SetMaterial(material.get());
    auto frame = MRV2Test::Make<MeshFrame>(core.get());
    // The segment goes into the frame and the frame into the mesh, each through an Edit iterator
    // that is given back to its owner before the next step.
    Iterator* it = frame->GetFaceSegments(IteratorType::Edit);
    it->Append(static_cast<Element*>(segment.get()));
    frame->ReleaseFaceSegments(&it);
    Animatable* a = InterfaceOf<Animatable>(mesh);
    it = a->GetFrames(IteratorType::Edit);
    it->Append(static_cast<Element*>(frame.get()));
    a->ReleaseFrames(&it);
    return mesh;
  }
  /// Lets the scene count as idle (or busy) on the next frame.
  void SetIdle(bool idle, int timeBeforeIdle = 100) {
    // A redraw request of 0 leaves the scene unchanged and 2 marks it as changed. Option 2 is the
    // time before the scene counts as idle, and -1 there means it never does.
    scene->RequestRedraw(idle ? 0 : 2, 1);
    scene->SetIntegerOption(2, timeBeforeIdle);
    scene->SetIntegerOption(14, 0);
    scene->SetIntegerOption(11, 1000);
  }

  // Members are built in this order and destroyed in reverse. The core must come before the
  // device, which takes a pointer to it and releases its bitmaps first.
  ViewerTest::ViewerCore core;
  SceneGraph* scene = nullptr;
  RendererImp* renderer = nullptr;
  RecordingDevice device{core.get()};
};

TEST_F(RendererTest, SetDeviceSendsEachDefaultStateOnce) {
  renderer->SetDevice(&device);
  std::map<int, int> counts;
  // Counts by state alone, so a state sent first with one value and then with another also fails.
  // The list below then pins down the single value sent.
  for (const auto& s : device.states) ++counts[s.first];
  for (const auto& [state, n] : counts) EXPECT_EQ(n, 1) << "state " << state;
  const std::pair<int, uint32_t> expected[] = {
      {D3DRENDERSTATE_ZFUNC, 4},      {D3DRENDERSTATE_CULLMODE, 2},   {D3DRENDERSTATE_ALPHAFUNC, 7},
      {D3DRENDERSTATE_SRCBLEND, 5},   {D3DRENDERSTATE_DESTBLEND, 6},  {D3DRENDERSTATE_ALPHATESTENABLE, 1},
      {D3DRENDERSTATE_FILLMODE, 3},   {D3DRENDERSTATE_ZWRITEENABLE, 1}, {D3DRENDERSTATE_DIFFUSEMATERIALSOURCE, 1},
  };
  for (const auto& [state, value] : expected) EXPECT_EQ(device.Sent(state, value), 1) << "state " << state;
  EXPECT_EQ(renderer->GetDevice(), &device);
}

TEST_F(RendererTest, CachedStatesAreSentOnlyWhenTheyChange) {
  renderer->SetDevice(&device);
  AddCamera(1, 0);
  AddMesh(5);
  AddMesh(6);
  SetIdle(false);
  // Forgets the defaults sent by SetDevice, so that only what the frame itself sends is counted.
  device.states.clear();
  renderer->Render(scene);
  EXPECT_EQ(device.draws.size(), 2u);
  // Two opaque items: depth writing and testing stay as SetDevice left them.
  EXPECT_EQ(device.Sent(D3DRENDERSTATE_ZWRITEENABLE, 0) + device.Sent(D3DRENDERSTATE_ZWRITEENABLE, 1), 0);
  EXPECT_EQ(device.Sent(D3DRENDERSTATE_ZENABLE, 1), 0);
  // A transparent mesh is drawn without depth writing, so the frame has to switch it off once,
  // after the opaque items.
  AddMesh(7, 0.5f);
  device.states.clear();
  renderer->Render(scene);
  EXPECT_EQ(device.Sent(D3DRENDERSTATE_ZWRITEENABLE, 0), 1);
  // The device is now left with depth writing off from the last frame. The cache must remember
  // that across frames, or the opaque items of the next one would be drawn without depth.
  device.states.clear();
  renderer->Render(scene);
  // The next frame draws opaque items first again: on, then off.
  EXPECT_EQ(device.Sent(D3DRENDERSTATE_ZWRITEENABLE, 1), 1);
  EXPECT_EQ(device.Sent(D3DRENDERSTATE_ZWRITEENABLE, 0), 1);
}

TEST(DrawOrder, SortsByPassTransparencyLayerThenDepthOrBitmap) {
  // Made-up addresses that serve only as sort keys. They must never be dereferenced.
  auto* b1 = reinterpret_cast<Bitmap*>(0x1000);
  auto* b2 = reinterpret_cast<Bitmap*>(0x2000);
  struct Case {
    const char* name;
    std::vector<DrawItem> items;
    std::vector<int> order;  // indices of items in draw order
  };
  // Depth and bitmap default to 0 and null, so a case names only the keys it is about.
  auto item = [](int pass, bool transparent, int layer, float depth = 0, Bitmap* bitmap = nullptr) {
    DrawItem d;
    d.pass = pass;
    d.transparent = transparent;
    d.layer_index = layer;
    d.depth = depth;
    d.bitmap = bitmap;
    return d;
  };
  const Case cases[] = {
      {"pass 1 after pass 0 whatever the distance", {item(1, false, 0), item(0, true, 0, 900)}, {1, 0}},
      {"opaque before transparent", {item(0, true, 0, 1), item(0, false, 0)}, {1, 0}},
      {"transparent farthest first", {item(0, true, 0, 4), item(0, true, 0, 16), item(0, true, 0, 9)}, {1, 2, 0}},
      {"second layer after first", {item(0, false, 1), item(0, false, 0)}, {1, 0}},
      {"opaque grouped by bitmap", {item(0, false, 0, 0, b2), item(0, false, 0, 0, b1), item(0, false, 0, 0, b2)},
       {1, 0, 2}},
      // A segment with six layers: the fifth and sixth stay opaque layers
      // and draw before any transparent segment of the pass.
      {"six layers",
       {item(0, true, 0, 5), item(0, false, 5), item(0, false, 4), item(0, false, 3), item(0, false, 2),
        item(0, false, 1), item(0, false, 0)},
       {6, 5, 4, 3, 2, 1, 0}},
  };
  for (const Case& c : cases) {
    // The unsorted copy stays as it was because the order lists hold indices into it. In the third
    // case the depths 4, 16, 9 come out as 16, 9, 4, which is order 1, 2, 0.
    std::vector<DrawItem> items = c.items;
    std::vector<DrawItem> sorted = items;
    SortDrawItems(sorted.data(), static_cast<int>(sorted.size()));
    ASSERT_EQ(sorted.size(), c.order.size()) << c.name;
    for (size_t i = 0; i < c.order.size(); ++i) {
      // Compares keys and not identities, so items with equal keys, like the two with b2, may come
      // out in either order.
      const DrawItem& want = items[static_cast<size_t>(c.order[i])];
      EXPECT_EQ(sorted[i].pass, want.pass) << c.name << " #" << i;
      EXPECT_EQ(sorted[i].transparent, want.transparent) << c.name << " #" << i;
      EXPECT_EQ(sorted[i].layer_index, want.layer_index) << c.name << " #" << i;
      EXPECT_EQ(sorted[i].depth, want.depth) << c.name << " #" << i;
      // Applies to the bitmap case alone: it is the one with three opaque items that carry
      // bitmaps.
      if (!want.transparent && c.order.size() == 3 && want.bitmap) EXPECT_EQ(sorted[i].bitmap, want.bitmap);
    }
  }
}

TEST_F(RendererTest, DrawsThroughTheSceneInDrawOrder) {
  renderer->SetDevice(&device);
  AddCamera(1, 0);
  // The meshes are added in an order unlike the drawing order, so the expected list cannot come
  // about by insertion order. Five of the six are drawn, one of them twice, which makes six draws.
  AddMesh(10, 0.5f);          // transparent, near
  AddMesh(30, 1.0f, 1);       // RenderPass 1, far
  AddMesh(20, 0.5f);          // transparent, far
  AddMesh(40);                // opaque
  AddMesh(15, 0.003f);        // never drawn
  AddMesh(25, 1.0f, 0, 2);    // two layers: drawn twice
  SetIdle(false);
  renderer->Render(scene);
  // Opaque (40, 25), the second layer of 25, transparent far to near, then pass 1.
  const std::vector<float> want = {-40, -25, -25, -20, -10, -30};
  // A copy, so that the first two entries can be swapped without changing the record. If 25 came
  // first, -25, -40, -25 becomes -40, -25, -25.
  std::vector<float> got = device.draws;
  ASSERT_EQ(got.size(), want.size());
  // The two opaque first layers may come in either order (no bitmaps).
  if (got[0] != want[0]) std::swap(got[0], got[1]);
  EXPECT_EQ(got, want);
}

TEST_F(RendererTest, TwoDimensionalMeshesAreNeverCulled) {
  renderer->SetDevice(&device);
  // The clip range is 1 to 5, so a mesh at distance -50 is outside it whichever end is tested.
  AddCamera(1, 5);
  AddMesh(-50, 1.0f, 0, 0, true);  // behind the camera, but 2D
  AddMesh(-50);                     // behind the camera: culled
  SetIdle(false);
  renderer->Render(scene);
  EXPECT_EQ(device.draws.size(), 1u);
}

TEST_F(RendererTest, AutomaticFarRangeEnclosesTheSegmentsAndMinusOnePadsIt) {
  struct Case {
    float far;
    float wantNear, wantFar;
  } const cases[] = {
      // Segments at 10 and 30 in front: range [10, 30].
      {0, 10, 30},
      // Padded by 1% of 20 on each side.
      {-1, 9.8f, 30.2f},
  };
  for (const Case& c : cases) {
    // Each case needs a scene with only its own two meshes. The new scene becomes the current one
    // before the old one is released, and the fixture's member follows it so that the destructor
    // releases the last one.
    SceneGraph* fresh = KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0));
    core->SetInstance(Kind::SceneGraph, fresh);
    scene->Release();
    scene = fresh;
    renderer->SetDevice(&device);
    // A far distance of 0 or -1 asks for the automatic range, which also overrides the near
    // distance of 1 given here. The padding for -1 is 0.2, from 10 to 9.8 and from 30 to 30.2.
    AddCamera(1, c.far);
    AddMesh(10);
    AddMesh(30);
    SetIdle(false);
    renderer->Render(scene);
    EXPECT_NEAR(device.lastNear, c.wantNear, 1e-3) << c.far;
    EXPECT_NEAR(device.lastFar, c.wantFar, 1e-3) << c.far;
    // The pick distance follows the computed far distance, not the 0 or -1 stored in the camera.
    EXPECT_NEAR(renderer->GetPickDistance(), c.wantFar, 1e-3);
  }
}
TEST_F(RendererTest, IdleScenesAreRefinedLevelByLevelUntilComplete) {
  // Level 1 takes 4 tile frames and level 2 takes 16. Two passes therefore need 20 tile frames,
  // which leaves room in the 30 for the normal frames before them.
  struct Case {
    int passes;
    int timeBeforeIdle;
    int level1Frames, level2Frames;  // tile frames expected at each level
    bool complete;                   // after 30 frames
  } const cases[] = {
      {2, 100, 4, 16, true},
      {1, 100, 4, 0, true},
      {2, -1, 0, 0, false},  // never idle
      {0, 100, 0, 0, true},  // nothing to refine: complete every frame
  };
  for (const Case& c : cases) {
    // A new device for each case starts its scene count at 0. It lives only inside the loop, so
    // the renderer has to drop it at the end of each round.
    RecordingDevice d(core.get());
    d.tiles = 1;
    // Accumulation needs a render target, here one of the same size as the device.
    d.target = d.NewBitmap(d.width, d.height);
    renderer->SetDevice(&d);
    renderer->SetAntialiasPasses(c.passes);
    SetIdle(true, c.timeBeforeIdle);
    int frames[3] = {0, 0, 0};
    for (int i = 0; i < 30; ++i) {
      const int before = d.scenes;
      renderer->Render(scene);
      // Frames that begin no scene are not counted, since a finished image is not drawn again.
      // Index 0 collects the normal frames, and the level never passes 2 because no case asks for
      // more passes.
      if (d.scenes != before) ++frames[renderer->GetAccumulationLevel()];
    }
    EXPECT_EQ(frames[1], c.level1Frames) << c.passes << " " << c.timeBeforeIdle;
    EXPECT_EQ(frames[2], c.level2Frames) << c.passes << " " << c.timeBeforeIdle;
    EXPECT_EQ(renderer->IsAntialiasComplete(), c.complete) << c.passes << " " << c.timeBeforeIdle;
    // With 0 passes every frame is complete, so there is no refinement that a change could start
    // over.
    if (c.complete && c.passes > 0) {
      // A change starts over with normal frames.
      scene->RequestRedraw(2, 1);
      // After the change one Render call draws exactly one normal frame, and the refined image no
      // longer counts as complete.
      const int before = d.scenes;
      renderer->Render(scene);
      EXPECT_EQ(d.scenes, before + 1);
      EXPECT_EQ(renderer->GetAccumulationLevel(), 0);
      EXPECT_FALSE(renderer->IsAntialiasComplete());
    }
    renderer->SetDevice(nullptr);
  }
}

TEST_F(RendererTest, SaveImageSupersamplesTilesAndRefusesBadRequests) {
  auto* app = KindCastAs<SystemApp>(core->GetInstance(Kind::SystemApp));
  ASSERT_NE(app, nullptr);
  ASSERT_NE(app->GetTempFolder(), nullptr);
  const std::string folder = app->GetTempFolder();
  // Adds a slash only if the folder does not already end in one.
  const std::string sep = folder.back() == '/' ? "" : "/";
  device.tiles = 1;
  device.width = 640;
  device.height = 480;
  device.target = device.NewBitmap(640, 480);
  renderer->SetDevice(&device);
  AddCamera(1, 0);
  AddMesh(10);

  const std::string good = folder + sep + "view.png";
  device.scenes = 0;
  ASSERT_EQ(renderer->SaveImage(good.c_str(), 1, 0), 0);
  // Level 1 doubles the view to 1280 x 960 and draws it in 8 x 8 tiles. In general there are 4 *
  // 2^level tiles a side, so level 0 takes 16 scenes.
  EXPECT_EQ(device.scenes, 64);
  // Loads the written file into a new bitmap, which shows that it is a readable image of the right
  // size and not merely that SaveImage returned 0.
  Ref<Bitmap> back(KindCastAs<Bitmap>(core->Create(Kind::Bitmap, 0)));
  back->SetFilePath(good.c_str());
  ASSERT_EQ(back->Load(nullptr), 0);
  EXPECT_EQ(back->GetBitmapWidth(), 1280);
  EXPECT_EQ(back->GetBitmapHeight(), 960);
  // Saving a supersampled image does not change the renderer's own antialias setting.
  EXPECT_EQ(renderer->GetAntialiasPasses(), 0);

  // At 640 x 480, level 4 would be 640 * 16 = 10240 pixels wide, and level 5 would need 128 * 128
  // tiles. Both also break another limit; the views further down separate the two rules.
  struct Case {
    const char* name;
    std::string path;
    int level;
  } const refused[] = {
      {"negative level", folder + sep + "a.png", -1},
      {"over 8192 pixels a side", folder + sep + "b.png", 4},
      {"huge level", folder + sep + "c.png", 1000},
      {"outside the engine's folders", folder + sep + "../d.png", 0},
      {"absolute elsewhere", "/proc/self/e.png", 0},
      {"no name", folder + sep, 0},
      {"an extension the writer does not know", folder + sep + "h.gif", 0},
      {"no extension", folder + sep + "noext", 0},
      {"more than 1,024 tiles", folder + sep + "i.png", 5},
  };
  for (const Case& c : refused) {
    // A refusal has to come before any drawing, so the scene count must still be 0 afterwards.
    device.scenes = 0;
    EXPECT_EQ(renderer->SaveImage(c.path.c_str(), c.level, 0), 1) << c.name;
    EXPECT_EQ(device.scenes, 0) << c.name;
    struct stat st;
    // Tests for a regular file and not just for existence, because the path without a name is the
    // temp folder itself, which does exist.
    EXPECT_NE(stat(c.path.c_str(), &st) == 0 && S_ISREG(st.st_mode), true) << c.name;
  }
  // Views where only one rule refuses: 16,384 tiles for an image of 8192
  // pixels a side; 1,024 tiles for an image of 8704 x 6400.
  struct View {
    // 256 * 32 is exactly 8192, so the size passes and only the tile count refuses. For 1100 x 800
    // at level 3 the 32 * 32 tiles are exactly at the limit, so only the width refuses.
    int width, height, level;
  } const views[] = {{256, 256, 5}, {1100, 800, 3}};
  for (const View& v : views) {
    device.width = v.width;
    device.height = v.height;
    device.scenes = 0;
    EXPECT_EQ(renderer->SaveImage((folder + sep + "j.png").c_str(), v.level, 0), 1) << v.width << " " << v.level;
    EXPECT_EQ(device.scenes, 0) << v.width << " " << v.level;
  }
  // A view smaller than the tile count.
  device.width = device.height = 2;
  // Level 0 still cuts the view into 4 tiles a side, and 2 pixels cannot fill them.
  EXPECT_EQ(renderer->SaveImage((folder + sep + "f.png").c_str(), 0, 0), 1);
  renderer->SetDevice(nullptr);
  // Without a device there is nothing to draw with, and SaveImage reports the same failure code.
  EXPECT_EQ(renderer->SaveImage((folder + sep + "g.png").c_str(), 0, 0), 1);
}

}  // namespace

TEST_F(RendererTest, SnapshotsWriteJpegForBothNamesAndNeverReplaceANameTakenWhileDrawing) {
  namespace fs = std::filesystem;
  auto* app = KindCastAs<SystemApp>(core->GetInstance(Kind::SystemApp));
  ASSERT_TRUE(app && app->GetTempFolder());
  const fs::path folder = fs::path(app->GetTempFolder()) / "snapshots";
  std::error_code ec;
  // Anything left from an earlier run would spoil the entry counts at the end. The error code
  // overloads keep a missing folder from throwing.
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
  device.width = 64;
  device.height = 48;
  device.target = device.NewBitmap(64, 48);
  renderer->SetDevice(&device);
  AddCamera(1, 0);
  AddMesh(10);
  // Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, which
  // fails the comparisons below.
  auto bytesOf = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  // The extension is matched without regard to case, so c.JPEG is written too.
  for (const char* name : {"a.jpg", "b.jpeg", "c.JPEG"}) {
    ASSERT_EQ(renderer->SaveImage((folder / name).string().c_str(), 0, 0.2f), 0) << name;
    // FF D8 FF are the first bytes of a JPEG stream.
    EXPECT_EQ(bytesOf(folder / name).substr(0, 3), "\xFF\xD8\xFF") << name;
  }
  // A file, a folder or a link made at the name while the tiles are drawn
  // stays as it is, and nothing else is left in the folder.
  const std::string kept = "made while drawing";
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  } const cases[] = {
      {"file", [&](const fs::path& at) { std::ofstream(at, std::ios::binary) << kept; }},
      {"folder", [](const fs::path& at) { fs::create_directory(at); }},
      {"dangling link", [](const fs::path& at) { fs::create_symlink("missing.png", at); }},
  };
  for (const Case& c : cases) {
    const fs::path at = folder / (std::string(c.name) + ".png");
    // The name is still free when SaveImage starts and is taken during the first tile, so a check
    // made only at the start would miss it. symlink_status looks at the link itself. Following the
    // dangling link would report it as absent, and the next tile would try to create it again.
    device.onScene = [&] {
      if (!fs::exists(fs::symlink_status(at))) c.make(at);
    };
    EXPECT_EQ(renderer->SaveImage(at.string().c_str(), 0, 0), 1) << c.name;
    // The callback refers to this round's locals and must not outlive them.
    device.onScene = nullptr;
    // Checked first and without following the link, because the dangling link would otherwise fall
    // through to the plain file branch.
    if (fs::is_symlink(fs::symlink_status(at))) {
      EXPECT_EQ(fs::read_symlink(at), "missing.png") << c.name;
      // Writing through the link would have created its target, so that must not exist either.
      EXPECT_FALSE(fs::exists(folder / "missing.png")) << c.name;
    } else if (fs::is_directory(at)) {
      EXPECT_TRUE(fs::is_empty(at)) << c.name;
    } else {
      EXPECT_EQ(bytesOf(at), kept) << c.name;
    }
  }
  // Three JPEG files plus the file, folder and link made while drawing give 6. Names that start
  // with a dot are counted apart, so a temporary file left under such a name is noticed.
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(folder)) entries += entry.path().filename().string()[0] != '.';
  int hidden = 0;
  for (const auto& entry : fs::directory_iterator(folder)) hidden += entry.path().filename().string()[0] == '.';
  EXPECT_EQ(entries, 6);
  EXPECT_EQ(hidden, 0);
  renderer->SetDevice(nullptr);
  fs::remove_all(folder, ec);
}

TEST_F(RendererTest, ALayerMatrixBecomesTheTextureTransform) {
  renderer->SetDevice(&device);
  AddCamera(1, 0);
  auto texture = MRV2Test::Make<Texture>(core.get());
  auto matrix = MRV2Test::Make<Matrix>(core.get());
  // The offsets 0.125 and 0.75 are in the fourth row, as in any 3D matrix. The remaining values
  // all differ, so a swapped row or column shows up.
  const float m[16] = {2, 0.5f, 0, 0, 0.25f, 3, 0, 0, 0, 0, 1, 0, 0.125f, 0.75f, 0, 1};
  matrix->SetData(m);
  SegmentBuilder segment(core.get());
  segment.AddBlock({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  segment.SetFaces({0, 1, 2});
  segment.AddLayer(3, texture.get())->SetUVMatrix(matrix.get());
  auto* mesh = KindCastAs<Mesh>(scene->CreateElement(Kind::Mesh, "M"));
  std::vector<float> place = MRV2Test::Translate(0, 0, -5);
  mesh->GetNode()->SetWorldMatrixData(place.data());
  auto frame = MRV2Test::Make<MeshFrame>(core.get());
  Iterator* it = frame->GetFaceSegments(IteratorType::Edit);
  it->Append(static_cast<Element*>(segment.get()));
  frame->ReleaseFaceSegments(&it);
  it = InterfaceOf<Animatable>(mesh)->GetFrames(IteratorType::Edit);
  it->Append(static_cast<Element*>(frame.get()));
  InterfaceOf<Animatable>(mesh)->ReleaseFrames(&it);
  SetIdle(false);
  renderer->Render(scene);
  ASSERT_EQ(device.draws.size(), 1u);
  // v counts from the other edge: its row and column change sign and the
  // offset becomes 1 - offset.
  const float expected[16] = {2, -0.5f, 0, 0, 0.25f, -3, 0, 0, 0.125f, 0.25f, 1, 0, 0, 0, 0, 1};
  // The offsets move to the third row, elements 8 and 9, because Direct3D extends a two-part
  // coordinate to (u, v, 1). The v offset becomes 1 - 0.75 = 0.25.
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(device.textureTransform[i], expected[i]) << i;
  ASSERT_FALSE(device.transformFlags.empty());
  // 2 is the Direct3D flag for transforming two coordinates.
  EXPECT_EQ(device.transformFlags.back(), 2u);
  // Without the matrix the coordinates are used as they are.
  Iterator* layers = segment->GetTextureFragments(IteratorType::Read);
  layers->First();
  KindCastAs<TextureFragment>(static_cast<Element*>(layers->GetCurrent()))->SetUVMatrix(nullptr);
  segment->ReleaseTextureFragments(&layers);
  // Only the flags of the second frame may count. At least one has to be sent, or the loop below
  // would pass without checking anything.
  device.transformFlags.clear();
  renderer->Render(scene);
  ASSERT_FALSE(device.transformFlags.empty());
  for (uint32_t flags : device.transformFlags) EXPECT_EQ(flags, 0u);
}

TEST_F(RendererTest, TheDeviceReadsNoArrayPastItsEnd) {
  // The device copies vertexCount entries from every stream it is given.
  renderer->SetDevice(&device);
  AddCamera(1, 0);
  auto texture = MRV2Test::Make<Texture>(core.get());
  // Three vertices are handed over each time, also with two blocks that hold six positions. A
  // stream is sent only if it holds at least that many plain float pairs, so two coordinates or
  // packed ones are left out and the mesh is drawn without them.
  struct Case {
    const char* what;
    int blocks;     // vertex blocks of three positions each
    int uvCount;    // coordinates of the layer
    bool packed;    // coordinates held as 16-bit values
    int vertices;   // handed to the device
    bool uvsSent;
  };
  const Case cases[] = {
      {"one block, a coordinate each", 1, 3, false, 3, true},
      {"two blocks draw from the first", 2, 3, false, 3, true},
      {"too few coordinates", 1, 2, false, 3, false},
      {"packed coordinates", 1, 3, true, 3, false},
  };
  for (const Case& c : cases) {
    auto* mesh = KindCastAs<Mesh>(scene->CreateElement(Kind::Mesh, "M"));
    std::vector<float> place = MRV2Test::Translate(0, 0, -5);
    mesh->GetNode()->SetWorldMatrixData(place.data());
    SegmentBuilder segment(core.get());
    for (int b = 0; b < c.blocks; ++b) segment.AddBlock({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    segment.SetFaces({0, 1, 2});
    TextureFragment* layer = segment.AddLayer(c.uvCount, texture.get());
    // Argument 1 switches the array to 16-bit values, which the device would misread as floats.
    if (c.packed) ASSERT_EQ(layer->GetUVArray()->SetArgument(1), 0) << c.what;
    auto frame = MRV2Test::Make<MeshFrame>(core.get());
    Iterator* it = frame->GetFaceSegments(IteratorType::Edit);
    it->Append(static_cast<Element*>(segment.get()));
    frame->ReleaseFaceSegments(&it);
    it = InterfaceOf<Animatable>(mesh)->GetFrames(IteratorType::Edit);
    it->Append(static_cast<Element*>(frame.get()));
    InterfaceOf<Animatable>(mesh)->ReleaseFrames(&it);
    SetIdle(false);
    // Keeps the draws of earlier cases out of the count.
    device.draws.clear();
    renderer->Render(scene);
    ASSERT_EQ(device.draws.size(), 1u) << c.what;
    EXPECT_EQ(device.vertexCount, c.vertices) << c.what;
    EXPECT_EQ(device.uvs != nullptr, c.uvsSent) << c.what;
    // Takes the mesh out again so that the next case draws only its own.
    scene->RemoveMesh(mesh);
  }
}

TEST_F(RendererTest, GeneratedCoordinatesFollowTheViewAndGiveASharedLayerACopy) {
  renderer->SetDevice(&device);
  AddCamera(1, 0);
  auto texture = MRV2Test::Make<Texture>(core.get());
  texture->SetGenerateUV(true);
  auto* mesh = KindCastAs<Mesh>(scene->CreateElement(Kind::Mesh, "M"));
  std::vector<float> place = MRV2Test::Translate(0, 0, -5);
  mesh->GetNode()->SetWorldMatrixData(place.data());
  SegmentBuilder segment(core.get());
  // The node stands at z = -5, so vertex 0 is seen at (3, 4, -5) and vertex 1 at (0, 0, -5).
  // Generation also needs the normals, one for each vertex.
  segment.AddBlock({{3, 4, 0}, {0, 0, 0}, {1, 0, 0}}, nullptr, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
  segment.SetFaces({0, 1, 2});
  // With -1 the layer starts without coordinates, so the renderer has to generate them.
  TextureFragment* shared = segment.AddLayer(-1, texture.get());
  // A second segment, not drawn, holds the same layer.
  SegmentBuilder other(core.get());
  // Puts the same layer object into both segments. Coordinates depend on the view of the mesh
  // drawn, so writing them into the shared layer would change the other segment too.
  Iterator* it = other->GetTextureFragments(IteratorType::Edit);
  it->Append(static_cast<Element*>(shared));
  other->ReleaseTextureFragments(&it);
  auto frame = MRV2Test::Make<MeshFrame>(core.get());
  it = frame->GetFaceSegments(IteratorType::Edit);
  it->Append(static_cast<Element*>(segment.get()));
  frame->ReleaseFaceSegments(&it);
  it = InterfaceOf<Animatable>(mesh)->GetFrames(IteratorType::Edit);
  it->Append(static_cast<Element*>(frame.get()));
  InterfaceOf<Animatable>(mesh)->ReleaseFrames(&it);
  SetIdle(false);
  renderer->Render(scene);
  ASSERT_EQ(device.draws.size(), 1u);

  Iterator* layers = segment->GetTextureFragments(IteratorType::Read);
  ASSERT_EQ(layers->GetCount(), 1);
  layers->First();
  auto* own = KindCastAs<TextureFragment>(static_cast<Element*>(layers->GetCurrent()));
  segment->ReleaseTextureFragments(&layers);
  // The renderer swapped a copy into the drawn segment and kept the texture. The shared layer
  // stays untouched.
  EXPECT_NE(own, shared);
  EXPECT_EQ(shared->GetUVArray(), nullptr) << "the other segment's layer keeps no coordinates";
  ASSERT_NE(own->GetUVArray(), nullptr);
  EXPECT_EQ(own->GetUVArray()->GetCount(), 3);
  EXPECT_EQ(own->GetTexture(), texture.get());
  // Vertex 0 is seen at (3, 4, 5) / sqrt(50) with its normal turned
  // towards the eye, (0, 0, -1): u = x + 0.5, v = 0.5 - y. Vertex 1 lies
  // straight ahead.
  ASSERT_NE(device.uvs, nullptr);
  const float s = 1.0f / std::sqrt(50.0f);
  // s is about 0.1414, so vertex 0 gets u = 0.924 and v = -0.066. Vertex 1, straight ahead, gets
  // the centre (0.5, 0.5).
  EXPECT_NEAR(device.uvs[0], 3 * s + 0.5f, 1e-5f);
  EXPECT_NEAR(device.uvs[1], 0.5f - 4 * s, 1e-5f);
  EXPECT_NEAR(device.uvs[2], 0.5f, 1e-5f);
  EXPECT_NEAR(device.uvs[3], 0.5f, 1e-5f);
  for (uint32_t flags : device.transformFlags) EXPECT_EQ(flags, 0u);

  // The layer's matrix scales the generated coordinates; the next frame
  // makes no new copy.
  auto matrix = MRV2Test::Make<Matrix>(core.get());
  const float m[16] = {2, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  matrix->SetData(m);
  own->SetUVMatrix(matrix.get());
  renderer->Render(scene);
  layers = segment->GetTextureFragments(IteratorType::Read);
  layers->First();
  // The layer now belongs to this segment alone, so its coordinates are rewritten in place.
  // Copying in each frame would also lose track of the matrix set on this object.
  EXPECT_EQ(static_cast<Element*>(layers->GetCurrent()), static_cast<Element*>(own));
  segment->ReleaseTextureFragments(&layers);
  // The scale acts before the 0.5 is added, so it works about the centre: u becomes 2 * 0.424 +
  // 0.5 = 1.349 and v becomes 0.5 - 0.5 * 0.566 = 0.217.
  EXPECT_NEAR(device.uvs[0], 6 * s + 0.5f, 1e-5f);
  EXPECT_NEAR(device.uvs[1], 0.5f - 2 * s, 1e-5f);
}
