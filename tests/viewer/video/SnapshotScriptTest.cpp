// "SaveImage" run by scripts on the offscreen device: what it writes to the
// desktop and every path it must refuse without ending the chain.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "core/String.h"
#include "core/SystemApp.h"
#include "interfaces/Renderer.h"
#include "scene/SceneGraph.h"
#include "script/SceneGraphScript.h"
#include "script/ScriptKinds.h"
#include "tests/viewer/video/VideoTestSupport.h"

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
  const std::string kept = "bytes that stay";
  auto bytesOf = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  // Each entry of the desktop: its name, kind and, for a file (through a
  // link too), its bytes.
  auto listing = [&] {
    std::string text;
    for (const auto& entry : fs::directory_iterator(desktop)) {
      const fs::path at = entry.path();
      text += at.filename().string() + (fs::is_symlink(fs::symlink_status(at)) ? " link" : "") +
              (fs::is_directory(at) ? " folder" : "") + (fs::is_regular_file(at) ? " " + bytesOf(at) : "") + "\n";
    }
    return text;
  };
  struct Case {
    std::string arguments;
    std::function<void()> make;  // what the desktop holds before the call
  } const cases[] = {
      {"'neg.png',-1,0.1", nullptr},                                // negative level
      {"'<CURRDIR>x.png',0,0.1", nullptr},                          // the page's folder
      {"'" + (outside / "abs.png").string() + "',0,0.1", nullptr},  // absolute, elsewhere
      {"'../x.png',0,0.1", nullptr},                                // climbs out of the desktop
      {"'<DESKTOP>a/../../x.png',0,0.1", nullptr},                  // climbs out through a folder
      {"'x.exe',0,0.1", nullptr},                                   // not an image
      {"'noext',0,0.1", nullptr},                                   // no extension
      {"'x.gif',0,0.1", nullptr},                                   // an image the writer does not know
      {"'big.png',4,0.1", nullptr},                                 // more tiles than the view has pixels
      {"'huge.png',30,0.1", nullptr},                               // far more than 1,024 tiles
      {"'dangling.png',0,0.1", [&] { fs::create_symlink("missing.png", desktop / "dangling.png"); }},
      {"'tofile.png',0,0.1",
       [&] {
         std::ofstream(desktop / "file.png", std::ios::binary) << kept;
         fs::create_symlink("file.png", desktop / "tofile.png");
       }},
      {"'tofolder.png',0,0.1",
       [&] {
         fs::create_directory(desktop / "folder");
         fs::create_symlink("folder", desktop / "tofolder.png");
       }},
  };
  for (const Case& c : cases) {
    for (const auto& entry : fs::directory_iterator(desktop)) fs::remove_all(entry.path(), ec);
    if (c.make) c.make();
    const std::string before = listing();
    // The chain goes on to its next call after a refusal.
    const std::string text = "Renderer().SaveImage(" + c.arguments + ").SaveImage('after.png',0,0.1)";
    ASSERT_EQ(Run(text), 0) << text;
    EXPECT_TRUE(fs::exists(desktop / "after.png")) << text;
    fs::remove(desktop / "after.png", ec);
    // Only the call after the refused one wrote a file; what was there
    // stays as it was.
    EXPECT_EQ(listing(), before) << text;
    if (c.make) EXPECT_NE(before, "") << text;
    EXPECT_TRUE(fs::is_empty(outside)) << text;
  }
  EXPECT_FALSE(fs::exists(desktop / "missing.png"));
  EXPECT_TRUE(fs::is_empty(desktop / "folder"));
  for (const fs::path& stray : {desktop.parent_path() / "x.png", fs::current_path() / "x.png"})
    EXPECT_FALSE(fs::exists(stray)) << stray;
}

TEST_F(SnapshotScript, JpegNamesWriteJpegFiles) {
  ASSERT_TRUE(ready);
  for (const char* name : {"q.jpeg", "r.JPG"}) {
    ASSERT_EQ(Run(std::string("Renderer().SaveImage('") + name + "',0,0.2)"), 0) << name;
    std::ifstream in(desktop / name, std::ios::binary);
    std::string head(3, '\0');
    in.read(head.data(), 3);
    EXPECT_EQ(head, "\xFF\xD8\xFF") << name;
  }
}
