// A node's external content end to end: the path queues a download, the
// worker loads the content and hands it over, the engine thread merges it
// under the node and tells the page; an empty path removes it again.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "core/ModuleContainer.h"
#include "core/Name.h"
#include "core/PageMemory.h"
#include "core/SystemApp.h"
#include "interfaces/DownloadModule.h"
#include "interfaces/EventManager.h"
#include "interfaces/MessageModule.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "scene/Node.h"
#include "scene/SceneGraph.h"
#include "scene/SceneGraphImp.h"
#include "scene/SceneKinds.h"
#include "script/ScriptKinds.h"
#include "tests/scene/BigImageScene.h"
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

int ChildCount(Node* node) {
  Iterator* it = node->GetChildNodes(IteratorType::Read);
  const int n = it ? it->GetCount() : 0;
  if (it) node->ReleaseChildNodes(&it);
  return n;
}

int SubSceneCount(SceneGraph* scene) {
  Iterator* it = scene->GetList(Kind::SceneGraph, 1);
  const int n = it ? it->GetCount() : 0;
  if (it) scene->ReleaseList(Kind::SceneGraph, &it);
  return n;
}

/// The engine side the tests share: a core with the scene and script
/// kinds, its module container and the engine window with the message
/// module started. The container's end lets go of the modules, the event
/// manager, the downloader and the queue, as it does for the factory's
/// application; then the window goes.
class NodeContent : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterSceneKinds(core.Creators());
    RegisterScriptKinds(core.Creators());
    container = AcquireInstanceAs<ModuleContainer>(core.get());
    window = AcquireInstanceAs<Window>(core.get());
    ASSERT_TRUE(window->CreateTopLevel(0, 0, 64, 48, "engine"));
    messages = AcquireInstanceAs<MessageModule>(core.get());
    ASSERT_EQ(container->AddModule(messages), 0);
    ASSERT_EQ(InterfaceOf<PlugableModule>(messages)->Start(), 0);
  }
  void TearDown() override {
    if (messages) InterfaceOf<PlugableModule>(messages)->Stop();
    container->Release();
    window->DestroyWindow();
    Pump();
    window->Release();
  }

  /// Serves the fake server's files through the download module, its
  /// queue and worker, and hands the page calls to host.
  void StartDownloads(RecordingHost* host) {
    FakeServer::Get().Reset();
    core.Creators().Set(Kind::InetFile, &FakeInetFile::Make);
    container->SetHost(host);
    events = AcquireInstanceAs<EventManager>(core.get());
    downloads = AcquireInstanceAs<DownloadModule>(core.get());
    ASSERT_NE(downloads, nullptr);
    ASSERT_EQ(container->AddModule(downloads), 0);
    AcquireInstanceAs<FileDownloadQueue>(core.get());
    downloader = AcquireInstanceAs<FileDownloader>(core.get());
    ASSERT_EQ(downloader->Start(), 0);
  }

  ViewerCore core;
  ModuleContainer* container = nullptr;
  Window* window = nullptr;
  MessageModule* messages = nullptr;
  EventManager* events = nullptr;
  DownloadModule* downloads = nullptr;
  FileDownloader* downloader = nullptr;
};

}  // namespace

TEST_F(NodeContent, ContentIsDownloadedMergedToldAndRemovedByAnEmptyPath) {
  RecordingHost host;
  ASSERT_NO_FATAL_FAILURE(StartDownloads(&host));
  events->SetEventEnabled(10, 1);

  auto* app = KindCastAs<SystemApp>(core->GetInstance(Kind::SystemApp));
  const std::string made = std::string(app->GetTempFolder()) + "made-content.mrv";
  {
    Ref<SceneGraph> content(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
    content->SetSceneRoot(KindCastAs<Node>(content->CreateElement(Kind::Node, "Room")));
    KindCastAs<Node>(content->CreateElement(Kind::Node, "Chair"))->SetParent(content->GetSceneRoot());
    content->SetSaveFileName(made.c_str());
    ASSERT_EQ(content->Save(), 0);
  }
  std::ifstream in(made, std::ios::binary);
  FakeServer::Get().Put("http://h/rooms/content.mrv", {std::string(std::istreambuf_iterator<char>(in), {})});

  {
    Ref<SceneGraph> scene(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
    core->SetInstance(Kind::SceneGraph, scene.get());
    scene->SetSceneRoot(KindCastAs<Node>(scene->CreateElement(Kind::Node, "root")));
    downloads->AttachScene(scene.get());
    auto* holder = KindCastAs<Node>(scene->CreateElement(Kind::Node, "holder"));
    holder->SetExternalResourcePath("http://h/rooms/content.mrv");
    EXPECT_EQ(holder->GetExternalResourceStatus(), 1);
    const auto start = std::chrono::steady_clock::now();
    while (ChildCount(holder) == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(ChildCount(holder), 1);
    EXPECT_NE(scene->FindByName(Kind::Node, "(content)1"), nullptr);
    EXPECT_NE(scene->FindSubScene("content.mrv"), nullptr);
    {
      std::lock_guard<std::mutex> lock(host.mutex);
      ASSERT_EQ(host.calls.size(), 1u);
      EXPECT_EQ(host.calls[0].rfind("OnExternalResourceMerge('(content)1',", 0), 0u) << host.calls[0];
      EXPECT_NE(host.calls[0].find(",'content');"), std::string::npos) << host.calls[0];
    }
    // A node inside that content naming the same file: the file it lies in
    // is not hung under it again, and the page hears of it as of a file that
    // cannot be loaded.
    events->SetEventEnabled(15, 1);
    auto* chair = KindCastAs<Node>(scene->FindByName(Kind::Node, "Chair"));
    ASSERT_NE(chair, nullptr);
    chair->SetExternalResourcePath("http://h/rooms/content.mrv");
    auto told = [&] {
      std::lock_guard<std::mutex> lock(host.mutex);
      return std::find(host.calls.begin(), host.calls.end(), "OnError('content.mrv',-1);") != host.calls.end();
    };
    const auto asked = std::chrono::steady_clock::now();
    while (!told() && std::chrono::steady_clock::now() - asked < std::chrono::seconds(10)) {
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(told());
    EXPECT_EQ(ChildCount(chair), 0);
    EXPECT_EQ(SubSceneCount(scene.get()), 1);
    {
      std::lock_guard<std::mutex> lock(host.mutex);
      host.calls.resize(1);
    }
    // A second node naming the same file shares the sub-scene.
    auto* second = KindCastAs<Node>(scene->CreateElement(Kind::Node, "second"));
    second->SetExternalResourcePath("http://h/rooms/content.mrv");
    const auto again = std::chrono::steady_clock::now();
    while (ChildCount(second) == 0 && std::chrono::steady_clock::now() - again < std::chrono::seconds(10)) {
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(ChildCount(second), 1);
    EXPECT_EQ(SubSceneCount(scene.get()), 1);
    // Content past the page's total of merged content is told to the page
    // as a file that cannot be loaded, and nothing is hung.
    SceneGraphImp* total = SceneGraphImpOf(scene.get());
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(total->MergedPieces(), 2 * 2) << "two copies of a room with a chair";
    total->SetMergedPiecesCap(2 * 2 + 1);
    auto* third = KindCastAs<Node>(scene->CreateElement(Kind::Node, "third"));
    third->SetExternalResourcePath("http://h/rooms/content.mrv");
    const auto refused = std::chrono::steady_clock::now();
    while (!told() && std::chrono::steady_clock::now() - refused < std::chrono::seconds(10)) {
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(told());
    EXPECT_EQ(ChildCount(third), 0);
    EXPECT_EQ(total->MergedPieces(), 2 * 2);
    {
      std::lock_guard<std::mutex> lock(host.mutex);
      host.calls.resize(1);
    }
    second->SetExternalResourcePath("");
    EXPECT_EQ(total->MergedPieces(), 2) << "the content that went gave its pieces back";
    {
      std::lock_guard<std::mutex> lock(host.mutex);
      host.calls.resize(1);
    }
    holder->SetExternalResourcePath("");
    EXPECT_EQ(ChildCount(holder), 0);
    EXPECT_EQ(holder->GetExternalResourceStatus(), 0);
    EXPECT_EQ(scene->FindByName(Kind::Node, "(content)1"), nullptr);
    downloader->Stop();
    Pump();
    scene->SetBitmapRequestHandler(nullptr, 0);
    scene->CleanUp();
    core->SetInstance(Kind::SceneGraph, nullptr);
  }
}

// A finished item hands itself to the engine window with a reference for the
// handler: served, the handler lets it go; refused (the downloader is being
// stopped), the worker does. Either way the item is let go exactly once.
TEST_F(NodeContent, AnItemHandedToTheEngineWindowIsLetGoOnceServedOrRefused) {
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "served");
    MRV2Test::LiveElements live;
    {
      Ref<DownloadItem> item(KindCastAs<DownloadItem>(core->Create(Kind::DownloadItem, 2)));
      InterfaceOf<DownloadPaths>(item.get())->SetLocalPath("resource.bin");
      std::atomic<bool> done{false};
      std::thread worker([&] {
        if (refused) Platform::CurrentThreadQueue().RefuseSends();
        InterfaceOf<DownloadItemLoad>(item.get())->OnLoaded();
        done = true;
      });
      const auto start = std::chrono::steady_clock::now();
      while (!done && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      worker.join();
    }
    EXPECT_EQ(live.Delta(), 0);
  }
}

// A request the full download queue refuses says so: the node's content is
// marked failed, and the bitmap request answers 1, so that a level of detail
// waiting for it does not stay locked for good.
TEST_F(NodeContent, RequestsTheFullQueueRefusesAreReportedRefused) {
  auto* downloads = AcquireInstanceAs<DownloadModule>(core.get());
  ASSERT_EQ(container->AddModule(downloads), 0);
  auto* queue = AcquireInstanceAs<FileDownloadQueue>(core.get());
  {
    Ref<SceneGraph> scene(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
    core->SetInstance(Kind::SceneGraph, scene.get());
    scene->SetSceneRoot(KindCastAs<Node>(scene->CreateElement(Kind::Node, "root")));
    downloads->AttachScene(scene.get());
    ResourceRequestHandler request = nullptr;
    intptr_t userData = 0;
    ASSERT_EQ(scene->GetBitmapRequestHandler(&request, &userData), 0);
    ASSERT_NE(request, nullptr);
    auto* holder = KindCastAs<Node>(scene->CreateElement(Kind::Node, "holder"));
    for (bool full : {false, true}) {
      SCOPED_TRACE(full ? "full" : "room");
      for (int i = full ? queue->GetItemCount() : FileDownloadQueue::kMaxItems; i < FileDownloadQueue::kMaxItems; ++i) {
        Ref<DownloadItem> item(KindCastAs<DownloadItem>(core->Create(Kind::DownloadItem, 0)));
        InterfaceOf<DownloadPaths>(item.get())->SetUrl("http://h/filler");
        ASSERT_EQ(queue->Add(item.get()), 0);
      }
      holder->SetExternalResourcePath(full ? "http://h/rooms/b.mrv" : "http://h/rooms/a.mrv");
      EXPECT_EQ(holder->GetExternalResourceStatus(), full ? 2 : 1);
      EXPECT_EQ(request(userData, holder, full ? "b.png" : "a.png"), full ? 1 : 0);
    }
    queue->Cancel();
    scene->SetBitmapRequestHandler(nullptr, 0);
    scene->CleanUp();
    core->SetInstance(Kind::SceneGraph, nullptr);
  }
}

// External content files share the page's memory total with its levels:
// content the total cannot hold is told to the page as a file that cannot
// be loaded and hangs nothing, the content kept stays charged, and a node
// naming content the scene holds shares it without loading it again (the
// total would not hold it twice).
TEST_F(NodeContent, ContentFilesShareThePagesMemoryTotal) {
  RecordingHost host;
  ASSERT_NO_FATAL_FAILURE(StartDownloads(&host));
  events->SetEventEnabled(10, 1);
  events->SetEventEnabled(15, 1);

  // Two files of ten bitmaps naming one 4,096 x 4,096 image (480 MiB of
  // pixels each, more than half the total) and a small one.
  const MRV2Test::fs::path folder = MRV2Test::NewFolder("content-memory");
  const std::string png = MRV2Test::BlackPng(4096, 4096);
  for (const char* name : {"big1.mrv", "big2.mrv"}) {
    MRV2Test::WriteSharedImageScene(core.get(), folder / name, 10, png);
    FakeServer::Get().Put(std::string("http://h/rooms/") + name, {MRV2Test::ReadBytes(folder / name)});
  }
  {
    Ref<SceneGraph> small(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
    small->SetSceneRoot(KindCastAs<Node>(small->CreateElement(Kind::Node, "Room")));
    small->SetSaveFileName((folder / "small.mrv").c_str());
    ASSERT_EQ(small->Save(), 0);
    FakeServer::Get().Put("http://h/rooms/small.mrv", {MRV2Test::ReadBytes(folder / "small.mrv")});
  }
  const std::shared_ptr<PageMemory> memory = messages->GetPageMemory();
  ASSERT_NE(memory, nullptr);
  {
    Ref<SceneGraph> scene(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
    core->SetInstance(Kind::SceneGraph, scene.get());
    scene->SetSceneRoot(KindCastAs<Node>(scene->CreateElement(Kind::Node, "root")));
    downloads->AttachScene(scene.get());
    struct Step {
      const char* node;
      const char* url;
      const char* told;  // the page call the request ends with
      int children;
      int subScenes;
    } const steps[] = {
        {"first", "http://h/rooms/big1.mrv", "OnExternalResourceMerge('(big1)1',", 1, 1},
        {"second", "http://h/rooms/big2.mrv", "OnError('big2.mrv',-1);", 0, 1},
        {"third", "http://h/rooms/small.mrv", "OnExternalResourceMerge('(small)1',", 1, 2},
        {"fourth", "http://h/rooms/big1.mrv", "OnExternalResourceMerge('(big1)2',", 1, 2},
    };
    for (const Step& step : steps) {
      {
        std::lock_guard<std::mutex> lock(host.mutex);
        host.calls.clear();
      }
      auto* node = KindCastAs<Node>(scene->CreateElement(Kind::Node, step.node));
      node->SetExternalResourcePath(step.url);
      auto told = [&] {
        std::lock_guard<std::mutex> lock(host.mutex);
        return !host.calls.empty();
      };
      const auto start = std::chrono::steady_clock::now();
      while (!told() && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      Pump();
      {
        std::lock_guard<std::mutex> lock(host.mutex);
        ASSERT_EQ(host.calls.size(), 1u) << step.node;
        EXPECT_EQ(host.calls[0].rfind(step.told, 0), 0u) << step.node << ": " << host.calls[0];
      }
      EXPECT_EQ(ChildCount(node), step.children) << step.node;
      EXPECT_EQ(SubSceneCount(scene.get()), step.subScenes) << step.node;
      // What the kept files hold is all that is charged, within the total.
      int64_t charged = 0;
      Iterator* it = scene->GetList(Kind::SceneGraph, IteratorType::Read);
      for (it->First(); !it->IsEnd(); it->Next())
        charged += SceneGraphImpOf(static_cast<Element*>(it->GetCurrent()))->PageCharge();
      scene->ReleaseList(Kind::SceneGraph, &it);
      EXPECT_GT(charged, int64_t{10} * 4096 * 4096 * 3) << step.node;
      EXPECT_EQ(memory->Taken(), charged) << step.node;
      EXPECT_LE(memory->Peak(), memory->Total()) << step.node;
    }
    downloader->Stop();
    Pump();
    scene->SetBitmapRequestHandler(nullptr, 0);
    scene->CleanUp();
    core->SetInstance(Kind::SceneGraph, nullptr);
  }
  EXPECT_EQ(memory->Taken(), 0) << "the files went with the scene, and their charges";
}
