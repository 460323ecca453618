// "SaveImage" run by scripts on the offscreen device: what it writes to the
// desktop and every path it must refuse without ending the chain.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/String.h"
#include "core/SystemApp.h"
#include "scene/SceneGraph.h"
#include "script/SceneGraphScript.h"
#include "script/ScriptKinds.h"
#include "tests/viewer/video/VideoTestSupport.h"
#include "viewer/Renderer.h"

using namespace MRV2;
using namespace VideoTest;
namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 32, kHeight = 24;

/// A 32 x 24 engine window drawn by the renderer on the offscreen device,
/// with a scene prepared for scripts and an empty desktop folder.
class SnapshotScript : public ::testing::Test, public EngineFixture {
public:
  SnapshotScript() : EngineFixture(kWidth, kHeight) {
    RegisterScriptKinds(Creators());
    scene = Ref<SceneGraph>(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
    if (!scene) return;
    core->SetInstance(Kind::SceneGraph, scene.get());
    renderer = AcquireInstanceAs<Renderer>(core.get());
    device = Driver()->CreateDevice();
    service = Ref<SceneGraphScript>(KindCastAs<SceneGraphScript>(core->Create(Kind::SceneGraphScript, 0)));
    auto* app = KindCastAs<SystemApp>(core->GetInstance(Kind::SystemApp));
    if (!renderer || !device || !service || !app || !app->GetDesktopFolder()) return;
    renderer->SetDevice(device);
    service->PrepareScene();
    std::string folder = app->GetDesktopFolder();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    desktop = folder;
    std::error_code ec;
    fs::remove_all(desktop, ec);
    fs::create_directories(desktop, ec);
    ready = Run("CreateCamera('Eye')") == 0 && Run("CreateViewport('View')") == 0;
    renderer->Render(scene.get());
  }
  ~SnapshotScript() override {
    service.Reset();
    if (renderer) {
      renderer->SetDevice(nullptr);
      renderer->Release();
    }
    core->SetInstance(Kind::SceneGraph, nullptr);
  }

  int Run(const std::string& text) {
    Ref<String> result(KindCastAs<String>(core->Create(Kind::String, 0)));
    return service->Execute(text.c_str(), result.get(), 0);
  }

  /// The width and height a PNG file's header gives; 0 x 0 when it is none.
  static std::pair<uint32_t, uint32_t> PngSize(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
    auto word = [&](size_t at) {
      uint32_t v = 0;
      for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
      return v;
    };
    return {word(16), word(20)};
  }

  Ref<SceneGraph> scene;
  Renderer* renderer = nullptr;
  VideoDevice* device = nullptr;
  Ref<SceneGraphScript> service;
  fs::path desktop;
  bool ready = false;
};

}  // namespace

TEST_F(SnapshotScript, ABareNameWritesAPngOfTheRendererSizeOnTheDesktop) {
  ASSERT_TRUE(ready);
  ASSERT_EQ(Run("Renderer().SaveImage('shot.png',0,0.1)"), 0);
  EXPECT_EQ(PngSize(desktop / "shot.png"), std::make_pair(uint32_t{kWidth}, uint32_t{kHeight}));
  // Level 1 doubles the size where the device draws tiles; otherwise the
  // renderer saves the window's size.
  ASSERT_EQ(Run("Renderer().SaveImage('<DESKTOP>double.PNG',1,0.1)"), 0);
  const bool tiles = device->GetDriverFlag(6) == 1;
  const uint32_t factor = tiles ? 2 : 1;
  EXPECT_EQ(PngSize(desktop / "double.PNG"), std::make_pair(kWidth * factor, kHeight * factor));
}

TEST_F(SnapshotScript, AnExistingFileKeepsEveryByte) {
  ASSERT_TRUE(ready);
  const std::string kept = "not an image, and it stays";
  std::ofstream(desktop / "old.png", std::ios::binary) << kept;
  ASSERT_EQ(Run("Renderer().SaveImage('old.png',0,0.1)"), 0);
  std::ifstream in(desktop / "old.png", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), kept);
}

TEST_F(SnapshotScript, RefusedPathsWriteNothingAndTheChainGoesOn) {
  ASSERT_TRUE(ready);
  const fs::path outside = desktop.parent_path() / "outside";
  std::error_code ec;
  fs::create_directories(outside, ec);
  const std::string cases[] = {
      "'neg.png',-1,0.1",                                    // negative level
      "'<CURRDIR>x.png',0,0.1",                              // the page's folder
      "'" + (outside / "abs.png").string() + "',0,0.1",      // absolute, elsewhere
      "'../x.png',0,0.1",                                    // climbs out of the desktop
      "'<DESKTOP>a/../../x.png',0,0.1",                      // climbs out through a folder
      "'x.exe',0,0.1",                                       // not an image
      "'noext',0,0.1",                                       // no extension
  };
  for (const std::string& arguments : cases) {
    // The chain goes on to its next call after a refusal.
    const std::string text = "Renderer().SaveImage(" + arguments + ").SaveImage('after.png',0,0.1)";
    ASSERT_EQ(Run(text), 0) << text;
    EXPECT_TRUE(fs::exists(desktop / "after.png")) << text;
    fs::remove(desktop / "after.png", ec);
    // Only the call after the refused one wrote a file.
    EXPECT_TRUE(fs::is_empty(desktop)) << text;
    EXPECT_TRUE(fs::is_empty(outside)) << text;
  }
  for (const fs::path& stray : {desktop.parent_path() / "x.png", fs::current_path() / "x.png"})
    EXPECT_FALSE(fs::exists(stray)) << stray;
}
