// How downloads end with the engine: the elements of the engine thread's
// that a download holds (the level of detail or bitmap that asked for it)
// are let go on the engine thread, never on the download thread, however
// the download ends; and the download thread is stopped and joined before
// the module container lets its modules go. Run under ThreadSanitizer too
// (tests/thread-tests.txt), which reports either fault.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/ModuleContainer.h"
#include "core/SystemApp.h"
#include "interfaces/DownloadModule.h"
#include "interfaces/MessageModule.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "scene/Camera.h"
#include "scene/DiscreteLOD.h"
#include "scene/LODRangeInfo.h"
#include "scene/LevelOfDetail.h"
#include "scene/Node.h"
#include "scene/SceneGraph.h"
#include "scene/SceneKinds.h"
#include "script/ScriptKinds.h"
#include "tests/support/HttpTestServer.h"
#include "tests/viewer/FakeInetFile.h"
#include "tests/viewer/MessagePump.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer/DownloadItem.h"
#include "viewer/DownloadModuleImp.h"
#include "viewer/FileDownloadQueue.h"
#include "viewer/FileDownloader.h"
#include "viewer/PlugableModule.h"
#include "viewer/Window.h"

using namespace MRV2;
using namespace ViewerTest;
using Clock = std::chrono::steady_clock;

namespace {

/// A module that notes, when the container lets it go, whether the
/// download worker was stopped by then.
class WatchModule final : public FakeModule<Element> {
public:
  WatchModule(Core* core, bool* stoppedFirst) : FakeModule(core, Kind::UploadModule), mStoppedFirst(stoppedFirst) {}
  int Destroy() override {
    auto* downloader = KindCastAs<FileDownloader>(mCore->GetInstance(Kind::FileDownloader));
    // A stop cancels the running job; nothing else cancels here.
    *mStoppedFirst = downloader && downloader->IsCancelled();
    return FakeModule::Destroy();
  }

private:
  bool* mStoppedFirst;
};

/// The viewer's download parts in a core of their own, as the factory
/// puts them together: the engine window, the message and download
/// modules in the container, the queue and the started downloader, and a
/// scene with a level of detail whose one level is at levelUrl (loaded
/// when the camera is within 10). The container's end lets go of all of
/// it, as a host's does.
class DownloadEnds : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"}) unsetenv(name);
    RegisterSceneKinds(core.Creators());
    RegisterScriptKinds(core.Creators());
    container = AcquireInstanceAs<ModuleContainer>(core.get());
    window = AcquireInstanceAs<Window>(core.get());
    ASSERT_TRUE(window->CreateTopLevel(0, 0, 64, 48, "engine"));
    ASSERT_EQ(container->AddModule(new WatchModule(core.get(), &stoppedFirst)), 0);
    messages = AcquireInstanceAs<MessageModule>(core.get());
    ASSERT_EQ(container->AddModule(messages), 0);
    ASSERT_EQ(InterfaceOf<PlugableModule>(messages)->Start(), 0);
    downloads = AcquireInstanceAs<DownloadModule>(core.get());
    ASSERT_EQ(container->AddModule(downloads), 0);
    queue = AcquireInstanceAs<FileDownloadQueue>(core.get());
    downloader = AcquireInstanceAs<FileDownloader>(core.get());
    ASSERT_EQ(downloader->Start(), 0);
    auto* app = KindCastAs<SystemApp>(core->GetInstance(Kind::SystemApp));
    temp = app->GetTempFolder();
  }
  void TearDown() override {
    if (scene) {
      scene->SetBitmapRequestHandler(nullptr, 0);
      scene->CleanUp();
      core->SetInstance(Kind::SceneGraph, nullptr);
      scene->Release();
    }
    if (container) {
      if (messages) InterfaceOf<PlugableModule>(messages)->Stop();
      container->Release();
    }
    if (window) {
      window->DestroyWindow();
      Pump();
      window->Release();
    }
  }

  /// A level file of two nodes, saved under the per-run folder as name;
  /// its bytes.
  std::string LevelFile(const std::string& name) {
    const std::string path = temp + name;
    {
      Ref<SceneGraph> level(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
      level->SetSceneRoot(KindCastAs<Node>(level->CreateElement(Kind::Node, "Level")));
      KindCastAs<Node>(level->CreateElement(Kind::Node, "Part"))->SetParent(level->GetSceneRoot());
      level->SetSaveFileName(path.c_str());
      if (level->Save() != 0) return std::string();
    }
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  /// Makes the scene with its level of detail and asks for the level, as
  /// a frame with the camera within range does.
  void AskForLevel(const std::string& levelUrl) {
    scene = KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0));
    scene->AddRef();
    core->SetInstance(Kind::SceneGraph, scene);
    scene->SetSceneRoot(KindCastAs<Node>(scene->CreateElement(Kind::Node, "root")));
    auto* camera = KindCastAs<Camera>(scene->CreateElement(Kind::Camera, "eye"));
    lod = KindCastAs<DiscreteLOD>(scene->CreateElement(Kind::DiscreteLOD, "tower"));
    Ref<LODRangeInfo> range(KindCastAs<LODRangeInfo>(core->Create(Kind::LODRangeInfo, 0)));
    range->SetURL(levelUrl.c_str());
    range->SetMaxValue(10);
    Iterator* it = lod->GetRanges(IteratorType::Edit);
    it->Append(range.get());
    lod->ReleaseRanges(&it);
    downloads->AttachScene(scene);
    const std::vector<float> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    camera->GetNode()->SetWorldMatrixData(identity.data());
    InterfaceOf<LevelOfDetail>(lod)->SelectLevel(camera);
  }

  /// Runs the engine thread for ms: its messages, and the references to
  /// the level of detail that its frames take and drop.
  void RunEngine(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      Pump();
      { Ref<DiscreteLOD> held(lod); }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  ViewerCore core;
  ModuleContainer* container = nullptr;
  Window* window = nullptr;
  MessageModule* messages = nullptr;
  DownloadModule* downloads = nullptr;
  FileDownloadQueue* queue = nullptr;
  FileDownloader* downloader = nullptr;
  SceneGraph* scene = nullptr;
  DiscreteLOD* lod = nullptr;
  std::string temp;
  bool stoppedFirst = false;
};

}  // namespace

// The level arrives, is merged, and the download's item goes: its last
// reference is the download thread's (a second after the job, when the
// worker stops waiting for more), while the engine thread goes on taking
// and dropping references to the level of detail that asked.
TEST_F(DownloadEnds, ALevelOfDetailsRequesterIsLetGoOnTheEngineThread) {
  FakeServer::Get().Reset();
  core.Creators().Set(Kind::InetFile, &FakeInetFile::Make);
  const std::string level = LevelFile("made-near.mrv");
  ASSERT_FALSE(level.empty());
  FakeServer::Get().Put("http://h/near.mrv", {level});
  AskForLevel("http://h/near.mrv");
  const auto start = Clock::now();
  while (!lod->GetLevelRoot() && Clock::now() - start < std::chrono::seconds(20)) RunEngine(5);
  ASSERT_NE(lod->GetLevelRoot(), nullptr);
  // The worker waits a second for another item, then lets go of this one.
  RunEngine(1600);
  EXPECT_EQ(queue->GetItemCount(), 0);
  EXPECT_FALSE(downloader->IsBusy());
  // The engine thread still holds the level of detail's node, as it did
  // before the download: only the level was added under it.
  EXPECT_EQ(lod->GetLevelRoot()->GetParent(), lod->GetNode());
}

// A host ends while a level trickles in: the download thread, reporting
// its progress, is stopped and joined before any module goes, and the
// level of detail it holds for the engine goes on the thread that ends.
TEST_F(DownloadEnds, AStopDuringATrickledLevelDownloadJoinsTheWorkerFirst) {
  MRV2Test::HttpTestServer server;
  const std::string level = LevelFile("made-far.mrv");
  ASSERT_FALSE(level.empty());
  MRV2Test::HttpAnswer answer;
  // 300 pieces a 10 ms apart: three seconds of a download.
  answer.body = level + std::string(300000, ' ');
  answer.pieceDelayMs = 10;
  server.Set("/far.mrv", answer);
  AskForLevel(server.Url("/far.mrv"));
  const auto start = Clock::now();
  while (server.CountRequests("/far.mrv") == 0 && Clock::now() - start < std::chrono::seconds(20)) RunEngine(5);
  ASSERT_EQ(server.CountRequests("/far.mrv"), 1);
  // Some of it came: the worker reports progress to the engine window.
  RunEngine(300);
  EXPECT_TRUE(downloader->IsBusy());
  const auto stop = Clock::now();
  InterfaceOf<PlugableModule>(messages)->Stop();
  container->Release();
  container = nullptr;
  EXPECT_TRUE(stoppedFirst);
  EXPECT_LT(Clock::now() - stop, std::chrono::seconds(5));
  EXPECT_EQ(lod->GetLevelRoot(), nullptr);
}

// A scene downloaded for the page is loaded on the download thread, which
// notes why a load failed (a damaged file here, not one beyond the load
// limits) while the engine thread goes on and reads that note, as mrvview
// does to name the failure.
TEST_F(DownloadEnds, WhyADownloadedSceneFailedIsReadOnTheEngineThread) {
  FakeServer::Get().Reset();
  core.Creators().Set(Kind::InetFile, &FakeInetFile::Make);
  FakeServer::Get().Put("http://h/scene.mrv", {std::string("not a scene file")});
  auto* module = dynamic_cast<DownloadModuleImp*>(downloads);
  ASSERT_NE(module, nullptr);
  module->NoteSceneLoadFailure(true);
  Ref<DownloadItem> item(KindCastAs<DownloadItem>(core->Create(Kind::DownloadItem, 1)));
  auto* paths = InterfaceOf<DownloadPaths>(item.get());
  ASSERT_NE(paths, nullptr);
  paths->SetUrl("http://h/scene.mrv");
  paths->SetLocalPath((temp + "scene.mrv").c_str());
  ASSERT_TRUE(downloads->Enqueue(item.get()));
  item.Reset();
  const auto start = Clock::now();
  bool overLimit = true;
  while (overLimit && Clock::now() - start < std::chrono::seconds(20)) {
    RunEngine(2);
    overLimit = module->LastSceneLoadOverLimit();
  }
  EXPECT_FALSE(overLimit) << "the damaged scene was not noted as such";
}
