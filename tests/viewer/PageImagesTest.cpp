// The images a page has the engine decode after its scene, those it asks
// for with LoadBitmap and the external bitmaps its scene names, share the
// page's memory total with its levels and content: each is charged its
// pixel bytes before it is decoded, for as long as its pixels are kept, and
// one the total cannot hold fails as an image that cannot be read does.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/ModuleContainer.h"
#include "core/PageMemory.h"
#include "core/SystemApp.h"
#include "interfaces/DownloadModule.h"
#include "interfaces/MessageModule.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "scene/Bitmap.h"
#include "scene/FaceSegment.h"
#include "scene/Mesh.h"
#include "scene/Node.h"
#include "scene/ResourceIO.h"
#include "scene/SceneGraph.h"
#include "scene/SceneKinds.h"
#include "scene/Texture.h"
#include "scene/TextureFragment.h"
#include "script/SceneBindings.h"
#include "script/ScriptEngine.h"
#include "script/ScriptKinds.h"
#include "tests/scene/BigImageScene.h"
#include "tests/support/HeapPeak.h"
#include "tests/viewer/FakeInetFile.h"
#include "tests/viewer/MessagePump.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer/DownloadItem.h"
#include "viewer/FileDownloadQueue.h"
#include "viewer/FileDownloader.h"
#include "viewer/PlugableModule.h"
#include "viewer/Window.h"

using namespace MRV2;
using namespace ViewerTest;

namespace {

int64_t PixelBytesOf(Bitmap* bitmap) {
  return int64_t{bitmap->GetBitmapWidth()} * bitmap->GetBitmapHeight() * ((bitmap->GetBitsPerPixel() + 7) / 8);
}

// The bitmaps of the scene's mesh "wall", in texture frame order.
std::vector<Bitmap*> WallBitmaps(SceneGraph* scene) {
  using MRV2Test::FramesOf;
  std::vector<Bitmap*> out;
  auto* mesh = KindCastAs<Mesh>(scene->FindByName(Kind::Mesh, "wall"));
  if (!mesh) return out;
  for (Element* frame : FramesOf(mesh))
    for (Element* segment : MRV2Test::SegmentsOf(frame))
      for (Element* layer : MRV2Test::LayersOf(KindCastAs<FaceSegment>(segment)))
        if (Texture* texture = KindCastAs<TextureFragment>(layer)->GetTexture())
          for (Element* bitmap : FramesOf(texture)) out.push_back(KindCastAs<Bitmap>(bitmap));
  return out;
}

/// An engine window with the message module, the download module, its
/// queue and worker serving the fake server's files, and the script engine
/// with the scene's bindings: what a page's commands reach.
class PageImages : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterSceneKinds(core.Creators());
    RegisterScriptKinds(core.Creators());
    FakeServer::Get().Reset();
    core.Creators().Set(Kind::InetFile, &FakeInetFile::Make);
    container = AcquireInstanceAs<ModuleContainer>(core.get());
    container->SetHost(&host);
    window = AcquireInstanceAs<Window>(core.get());
    ASSERT_TRUE(window->CreateTopLevel(0, 0, 64, 48, "engine"));
    messages = AcquireInstanceAs<MessageModule>(core.get());
    ASSERT_EQ(container->AddModule(messages), 0);
    ASSERT_EQ(InterfaceOf<PlugableModule>(messages)->Start(), 0);
    downloads = AcquireInstanceAs<DownloadModule>(core.get());
    ASSERT_EQ(container->AddModule(downloads), 0);
    AcquireInstanceAs<FileDownloadQueue>(core.get());
    downloader = AcquireInstanceAs<FileDownloader>(core.get());
    ASSERT_EQ(downloader->Start(), 0);
    engine = AcquireInstanceAs<ScriptEngine>(core.get());
    RegisterSceneBindings(engine);
  }
  void TearDown() override {
    if (downloader) downloader->Stop();
    Pump();
    if (engine) engine->Release();
    if (messages) InterfaceOf<PlugableModule>(messages)->Stop();
    container->Release();
    window->DestroyWindow();
    Pump();
    window->Release();
  }

  /// Runs one page command; its answer, -2 when it does not compile.
  int Run(const std::string& text) {
    Script* script = nullptr;
    if (engine->Compile(&script, text.c_str(), nullptr) != 0) return -2;
    Variant* value = nullptr;
    const int ran = script->Run(&value, nullptr);
    script->Release();
    return ran;
  }

  /// Pumps the engine window until every bitmap's load ended (its IO
  /// status is no longer 0).
  static void WaitForLoads(const std::vector<Bitmap*>& bitmaps) {
    const auto start = std::chrono::steady_clock::now();
    auto ended = [&] {
      for (Bitmap* bitmap : bitmaps)
        if (bitmap->GetBitmapIOStatus() == BitmapIOStatus::kNone) return false;
      return true;
    };
    while (!ended() && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Pump();
    ASSERT_TRUE(ended()) << "a load never ended";
  }

  ViewerCore core;
  RecordingHost host;
  ModuleContainer* container = nullptr;
  Window* window = nullptr;
  MessageModule* messages = nullptr;
  DownloadModule* downloads = nullptr;
  FileDownloader* downloader = nullptr;
  ScriptEngine* engine = nullptr;
};

}  // namespace

// The page's total is made small by holding all but 8 MiB of it, as its
// levels would: 1,024 x 1,024 images (3 MiB of pixels each from a PNG of a
// few kilobytes) fit two at a time, and a third fails.
TEST_F(PageImages, ImagesThePageLoadsAreChargedToItsMemoryTotalWhileKept) {
  const std::shared_ptr<PageMemory> memory = messages->GetPageMemory();
  ASSERT_NE(memory, nullptr);
  constexpr int64_t kLeft = int64_t{8} << 20;
  constexpr int64_t kBig = int64_t{1024} * 1024 * 3;
  constexpr int64_t kSlack = int64_t{1} << 20;  // decoding, downloads, the page's commands
  PageMemory::Charge levels = PageMemory::ReserveLeft(memory);
  levels.Settle(memory->Total() - kLeft);
  const int64_t held = levels.Bytes();
  const std::string big = MRV2Test::BlackPng(1024, 1024);
  for (const char* url : {"http://h/big1.png", "http://h/big2.png", "http://h/big3.png", "ext1.jpg", "ext2.jpg",
                          "ext3.jpg"})
    FakeServer::Get().Put(url, {big});
  FakeServer::Get().Put("http://h/small.png", {MRV2Test::BlackPng(64, 64)});
  FakeServer::Get().Put("http://h/broken.png", {std::string("\x89PNG\r\n\x1a\nnot an image", 20)});

  // A scene of one image of its own and three external ones: the scene's
  // own image is the page's own load, outside the total; of the external
  // images two are kept and charged, the third fails.
  const MRV2Test::fs::path folder = MRV2Test::NewFolder("page-images");
  const MRV2Test::fs::path file = folder / "page.mrv";
  constexpr int64_t kInside = int64_t{256} * 256 * 3;
  {
    Ref<SceneGraph> made(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
    made->SetSceneRoot(KindCastAs<Node>(made->CreateElement(Kind::Node, "root")));
    std::vector<Ref<Bitmap>> bitmaps{MRV2Test::PatternBitmap(core.get(), "inside", 256, 256, 6, 1)};
    for (const char* name : {"ext1", "ext2", "ext3"}) {
      bitmaps.push_back(MRV2Test::PatternBitmap(core.get(), name, 2, 2, 6, 2));
      bitmaps.back()->SetBitmapExternal(true);
    }
    std::vector<Bitmap*> shown;
    for (const Ref<Bitmap>& bitmap : bitmaps) shown.push_back(bitmap.get());
    MRV2Test::AddTexturedMesh(core.get(), made.get(), "wall", shown);
    made->SetSaveFileName(file.c_str());
    ASSERT_EQ(made->Save(), 0);
  }
  {
    Ref<SceneGraph> scene(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
    core->SetInstance(Kind::SceneGraph, scene.get());
    downloads->AttachScene(scene.get());
    scene->SetFileName(file.c_str());
    std::vector<Bitmap*> bitmaps;
    const int64_t peak = MRV2Test::PeakHeapGrowth([&] {
      ASSERT_EQ(scene->Load(), 0);
      bitmaps = WallBitmaps(scene.get());
      ASSERT_EQ(bitmaps.size(), 4u);
      WaitForLoads({bitmaps[1], bitmaps[2], bitmaps[3]});
    });
    ASSERT_EQ(bitmaps.size(), 4u);
    EXPECT_EQ(PixelBytesOf(bitmaps[0]), kInside);
    int kept = 0;
    int64_t pixels = 0;
    for (size_t i = 1; i < bitmaps.size(); ++i) {
      const bool loaded = bitmaps[i]->GetBitmapIOStatus() == BitmapIOStatus::kDone;
      kept += loaded ? 1 : 0;
      pixels += PixelBytesOf(bitmaps[i]);
      EXPECT_EQ(PixelBytesOf(bitmaps[i]), loaded ? kBig : 0) << i;
    }
    EXPECT_EQ(kept, 2);
    EXPECT_EQ(memory->Taken() - held, pixels);
    EXPECT_LE(memory->Peak(), memory->Total());
    // What the page held at its peak: its scene and no more than the total
    // leaves.
    EXPECT_LT(peak, kInside + kLeft + kSlack);
    // The scene let go, its images give their charges back.
    scene->SetBitmapRequestHandler(nullptr, 0);
    scene->CleanUp();
    core->SetInstance(Kind::SceneGraph, nullptr);
  }
  EXPECT_EQ(memory->Taken(), held);

  // Images the page loads into its scene's bitmaps by LoadBitmap.
  Ref<SceneGraph> scene(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
  core->SetInstance(Kind::SceneGraph, scene.get());
  scene->SetSceneRoot(KindCastAs<Node>(scene->CreateElement(Kind::Node, "root")));
  downloads->AttachScene(scene.get());
  std::vector<Bitmap*> bitmaps;
  for (const char* name : {"b1", "b2", "b3"}) bitmaps.push_back(KindCastAs<Bitmap>(scene->CreateElement(Kind::Bitmap, name)));
  struct Step {
    const char* what;
    int bitmap;
    const char* command;  // empty: the engine unloads the bitmap
    int status;
    int64_t charged;  // what the images hold of the total afterwards
  } const steps[] = {
      {"a large image", 0, "Bitmap('b1').LoadBitmap('http://h/big1.png')", BitmapIOStatus::kDone, kBig},
      // Replaced by itself again and again: one image's charge.
      {"the image again", 0, "Bitmap('b1').LoadBitmap('http://h/big1.png')", BitmapIOStatus::kDone, kBig},
      {"the image once more", 0, "Bitmap('b1').LoadBitmap('http://h/big1.png')", BitmapIOStatus::kDone, kBig},
      {"a second large image", 1, "Bitmap('b2').LoadBitmap('http://h/big2.png')", BitmapIOStatus::kDone, 2 * kBig},
      {"a third large image", 2, "Bitmap('b3').LoadBitmap('http://h/big3.png')", BitmapIOStatus::kFailed, 2 * kBig},
      {"an unreadable image", 2, "Bitmap('b3').LoadBitmap('http://h/broken.png')", BitmapIOStatus::kFailed, 2 * kBig},
      {"a small image", 2, "Bitmap('b3').LoadBitmap('http://h/small.png')", BitmapIOStatus::kDone,
       2 * kBig + 64 * 64 * 3},
      {"the second unloaded", 1, "", BitmapIOStatus::kNone, kBig + 64 * 64 * 3},
      {"the third large image replacing the small", 2, "Bitmap('b3').LoadBitmap('http://h/big3.png')",
       BitmapIOStatus::kDone, 2 * kBig},
  };
  const int64_t peak = MRV2Test::PeakHeapGrowth([&] {
    for (const Step& step : steps) {
      Bitmap* bitmap = bitmaps[static_cast<size_t>(step.bitmap)];
      if (!*step.command) {
        InterfaceOf<ResourceIO>(bitmap)->UnloadResource();
      } else {
        bitmap->SetBitmapIOStatus(BitmapIOStatus::kNone);
        ASSERT_EQ(Run(step.command), 0) << step.what;
        WaitForLoads({bitmap});
      }
      EXPECT_EQ(bitmap->GetBitmapIOStatus(), step.status) << step.what;
      int64_t pixels = 0;
      for (Bitmap* each : bitmaps) pixels += PixelBytesOf(each);
      EXPECT_EQ(pixels, step.charged) << step.what;
      EXPECT_EQ(memory->Taken() - held, step.charged) << step.what;
    }
  });
  EXPECT_LE(memory->Peak(), memory->Total());
  // The images held at once, with the one being decoded, stayed within what
  // the total leaves.
  EXPECT_LT(peak, kLeft + kSlack);
  downloader->Stop();
  Pump();
  scene->SetBitmapRequestHandler(nullptr, 0);
  scene->CleanUp();
  core->SetInstance(Kind::SceneGraph, nullptr);
  scene.Reset();
  EXPECT_EQ(memory->Taken(), held);
}

// A page shows a scene in place of another again and again: the scene's
// external images, more than half of what the total leaves, are handed
// over by the download worker (from its cache after the first visit) right
// after the scene itself, and reach the engine thread before it installed
// the scene. Each is charged only once the scene it replaces let go of its
// images: every visit shows both.
TEST_F(PageImages, AScenesImagesWaitForItToReplaceTheOneShown) {
  const std::shared_ptr<PageMemory> memory = messages->GetPageMemory();
  ASSERT_NE(memory, nullptr);
  constexpr int64_t kLeft = int64_t{8} << 20;
  constexpr int64_t kBig = int64_t{1024} * 1024 * 3;
  PageMemory::Charge levels = PageMemory::ReserveLeft(memory);
  levels.Settle(memory->Total() - kLeft);
  const int64_t held = levels.Bytes();
  const std::string big = MRV2Test::BlackPng(1024, 1024);
  FakeServer::Get().Put("visit1.jpg", {big});
  FakeServer::Get().Put("visit2.jpg", {big});
  const MRV2Test::fs::path folder = MRV2Test::NewFolder("page-visits");
  const MRV2Test::fs::path file = folder / "visit.mrv";
  {
    Ref<SceneGraph> made(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
    made->SetSceneRoot(KindCastAs<Node>(made->CreateElement(Kind::Node, "root")));
    std::vector<Ref<Bitmap>> bitmaps;
    std::vector<Bitmap*> shown;
    for (const char* name : {"visit1", "visit2"}) {
      bitmaps.push_back(MRV2Test::PatternBitmap(core.get(), name, 2, 2, 6, 2));
      bitmaps.back()->SetBitmapExternal(true);
      shown.push_back(bitmaps.back().get());
    }
    MRV2Test::AddTexturedMesh(core.get(), made.get(), "wall", shown);
    made->SetSaveFileName(file.c_str());
    ASSERT_EQ(made->Save(), 0);
  }
  std::ifstream in(file, std::ios::binary);
  FakeServer::Get().Put("http://h/visit.mrv", {std::string(std::istreambuf_iterator<char>(in), {})});
  const std::string local = std::string(KindCastAs<SystemApp>(core->GetInstance(Kind::SystemApp))->GetTempFolder()) +
                            "visit.mrv";

  Element* before = nullptr;
  for (int visit = 1; visit <= 5; ++visit) {
    Ref<DownloadItem> item(KindCastAs<DownloadItem>(core->Create(Kind::DownloadItem, 1)));
    auto* paths = InterfaceOf<DownloadPaths>(item.get());
    paths->SetUrl("http://h/visit.mrv");
    paths->SetLocalPath(local.c_str());
    ASSERT_TRUE(downloads->Enqueue(item.get())) << "visit " << visit;
    const auto start = std::chrono::steady_clock::now();
    auto shown = [&] { return core->GetInstance(Kind::SceneGraph); };
    // The engine thread looks at its queue and serves what it found there
    // a moment later, as a loop busy between the two does: what was handed
    // over meanwhile comes first.
    while ((!shown() || shown() == before) && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
      Platform::MSG waiting;
      const bool found = Platform::PeekMessage(&waiting, 0, 0, 0, Platform::PM_NOREMOVE);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (found) Pump();
    }
    auto* scene = KindCastAs<SceneGraph>(shown());
    ASSERT_TRUE(scene && scene != before) << "visit " << visit << ": the scene was never shown";
    before = scene;
    const std::vector<Bitmap*> bitmaps = WallBitmaps(scene);
    ASSERT_EQ(bitmaps.size(), 2u);
    WaitForLoads(bitmaps);
    for (Bitmap* bitmap : bitmaps) {
      EXPECT_EQ(bitmap->GetBitmapIOStatus(), BitmapIOStatus::kDone) << "visit " << visit;
      EXPECT_EQ(PixelBytesOf(bitmap), kBig) << "visit " << visit;
    }
    EXPECT_EQ(memory->Taken() - held, 2 * kBig) << "visit " << visit;
  }
  EXPECT_LE(memory->Peak(), memory->Total());
  downloader->Stop();
  Pump();
  if (auto* scene = KindCastAs<SceneGraph>(core->GetInstance(Kind::SceneGraph))) {
    scene->SetBitmapRequestHandler(nullptr, 0);
    scene->CleanUp();
    core->SetInstance(Kind::SceneGraph, nullptr);
    scene->Release();
  }
  EXPECT_EQ(memory->Taken(), held);
}
