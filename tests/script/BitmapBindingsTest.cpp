// The bitmap methods run through the scene scripting service: the command
// table, then the device texture they rebuild (counted on a fake drawing
// device) and loading through the scene's bitmap request handler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/Bitmap.h"
#include "scene/SceneGraph.h"
#include "scene/Texture.h"
#include "scene/Viewport.h"
#include "scene/ViewportFrame.h"
#include "script/ArgumentsImp.h"
#include "script/ScriptEngineImp.h"
#include "script/VariantImp.h"
#include "tests/scene/DeviceFakes.h"
#include "tests/script/BindingsTestSupport.h"

namespace {

using namespace MRV2;
using MRV2Test::ScriptScene;

const std::string kBitmap = "Viewport('View').ViewportFrame(0).Texture(-1)";

/// A device that makes no textures but notes every texture a bitmap asks
/// for: the first format of each request, with the flags it was asked with.
class CountingDevice final : public MRV2Test::NoTextureDevice {
public:
  Bitmap* CreateTexture(Bitmap*, int, int, int, int red, int, int, int flags) override {
    if (red == 8) requests.push_back(flags);
    return nullptr;
  }
  std::vector<int> requests;
};

class CountingDriver final : public ElementBase<VideoDriver> {
public:
  explicit CountingDriver(Core* core) : ElementBase(core) {}
  int GetKind() override { return Kind::VideoDriver; }
  VideoDevice* CreateDevice() override { return nullptr; }
  int ReleaseDevice() override { return 0; }
  VideoDevice* GetDevice() override { return &device; }
  CountingDevice device;
};

class BitmapBindingsTest : public ::testing::Test {
protected:
  void BuildBackground() {
    s.Build({"CreateViewport('View')", "Viewport('View').ViewportFrame(0).CreateBackground()"});
    auto* frame = MRV2Test::FrameAt<ViewportFrame>(s.Find<Viewport>("View"), 0);
    ASSERT_TRUE(frame && frame->GetBackground());
    bitmap = MRV2Test::FrameAt<Bitmap>(frame->GetBackground(), 0);
    ASSERT_TRUE(bitmap);
  }

  /// Runs a line on a scene without pending redraw; true when it asked for
  /// one.
  bool RunRedraws(const std::string& line) {
    s.scene->RequestRedraw(0, 1);
    EXPECT_EQ(s.Run(line).exec, 0) << line;
    return s.scene->GetRedrawCount() != 0;
  }

  ScriptScene s;
  Bitmap* bitmap = nullptr;
};

TEST_F(BitmapBindingsTest, CommandTable) { s.RunTable("bitmap_rows.tsv"); }

TEST_F(BitmapBindingsTest, DeviceTextureRebuilds) {
  // A texture layer's bitmap, made through a mesh's surface chain.
  s.AddConstructionService();
  const std::string fragment = "Mesh('M').MeshFrame(0).FaceSegment(0).TextureFragment(0)";
  s.Build({"CreateMesh('M')", "Mesh('M').GenerateUVBoxCoords(1,1,1)"});
  s.Build({(fragment + ".CreateTexture()").c_str(), (fragment + ".CreateBitmap()").c_str()});
  const std::string kBitmap = fragment + ".Texture(-1)";
  ASSERT_EQ(s.Run(kBitmap + ".GetBitmapMipMap()").result, "0");
  Ref<CountingDriver> driver(new CountingDriver(s.core.get()));
  s.core->SetInstance(Kind::VideoDriver, driver.get());
  std::vector<int>& requests = driver->device.requests;

  EXPECT_TRUE(RunRedraws(kBitmap + ".BitmapUpdate()"));
  EXPECT_EQ(requests.size(), 1u);
  EXPECT_TRUE(RunRedraws(kBitmap + ".UnloadBitmap()"));
  EXPECT_EQ(requests.size(), 1u);

  // The flag already set: no rebuild, no redraw.
  EXPECT_FALSE(RunRedraws(kBitmap + ".SetBitmapMipMap(0)"));
  EXPECT_EQ(requests.size(), 1u);
  // A change rebuilds with the mip chain asked for, then without.
  EXPECT_TRUE(RunRedraws(kBitmap + ".SetBitmapMipMap(1)"));
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1], requests[0]);
  EXPECT_FALSE(RunRedraws(kBitmap + ".SetBitmapMipMap(1)"));
  EXPECT_EQ(requests.size(), 2u);
  EXPECT_TRUE(RunRedraws(kBitmap + ".SetBitmapMipMap(2)"));
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2], requests[0]);
  EXPECT_EQ(s.Run(kBitmap + ".GetBitmapMipMap()").result, "0");
  s.core->SetInstance(Kind::VideoDriver, nullptr);
}

struct HandlerCall {
  intptr_t user = 0;
  Element* requester = nullptr;
  std::string path;
};
std::vector<HandlerCall> gCalls;

int RecordRequest(intptr_t user, Element* requester, const char* path) {
  gCalls.push_back({user, requester, path ? path : "<null>"});
  return 0;
}

TEST_F(BitmapBindingsTest, LoadBitmapHandsTheRequestToTheScenesHandler) {
  BuildBackground();
  gCalls.clear();
  // No handler: only the redraw.
  EXPECT_TRUE(RunRedraws(kBitmap + ".LoadBitmap('a.png')"));
  EXPECT_EQ(bitmap->GetBitmapIOStatus(), 0);

  s.scene->SetBitmapRequestHandler(&RecordRequest, 42);
  EXPECT_TRUE(RunRedraws(kBitmap + ".LoadBitmap('textures/b.jpg')"));
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].user, 42);
  EXPECT_EQ(gCalls[0].requester, bitmap);
  EXPECT_EQ(gCalls[0].path, "textures/b.jpg");
  s.scene->SetBitmapRequestHandler(nullptr, 0);
}

TEST_F(BitmapBindingsTest, LoadBitmapWithoutASceneDoesNothing) {
  BuildBackground();
  s.scene->SetBitmapRequestHandler(&RecordRequest, 7);
  gCalls.clear();
  auto* engine = static_cast<ScriptEngineImp*>(s.core->GetInstance(Kind::ScriptEngine));
  const FunctionRecord* load = engine->FindFunction("loadbitmap");
  ASSERT_TRUE(load && load->method);
  VariantImp path;
  path.SetString("a.png");
  ArgumentsImp arguments;
  arguments.Add(&path);

  s.core->SetInstance(Kind::SceneGraph, nullptr);
  s.scene->RequestRedraw(0, 1);
  EXPECT_EQ(load->method(bitmap, &arguments), 0);
  s.core->SetInstance(Kind::SceneGraph, s.scene.get());
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(s.scene->GetRedrawCount(), 0);
  // With the scene back the same call reaches the handler.
  EXPECT_EQ(load->method(bitmap, &arguments), 0);
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].path, "a.png");
  s.scene->SetBitmapRequestHandler(nullptr, 0);
}

}  // namespace
