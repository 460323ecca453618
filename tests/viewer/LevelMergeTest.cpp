// A level of detail's level arrives: loaded from its file on the engine
// thread, posted to the engine window, merged under the node, named and
// told to the page as "OnLODMerge".
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/LoadLimits.h"
#include "core/ModuleContainer.h"
#include "core/Name.h"
#include "core/PageMemory.h"
#include "core/SystemApp.h"
#include "interfaces/EventManager.h"
#include "interfaces/MessageModule.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "scene/Animatable.h"
#include "scene/Camera.h"
#include "scene/DiscreteLOD.h"
#include "scene/LODRangeInfo.h"
#include "scene/LevelOfDetail.h"
#include "scene/Node.h"
#include "scene/ResourceIO.h"
#include "scene/SceneGraph.h"
#include "scene/SceneGraphImp.h"
#include "scene/SceneKinds.h"
#include "script/ScriptKinds.h"
#include "tests/scene/BigImageScene.h"
#include "tests/viewer/MessagePump.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer/PlugableModule.h"
#include "viewer/Window.h"

using namespace MRV2;
using namespace ViewerTest;

namespace {

int Requested(intptr_t userData, Element*, const char* name) {
  static_cast<std::vector<std::string>*>(reinterpret_cast<void*>(userData))->emplace_back(name);
  return 0;
}

/// An engine window with the message module started in the container,
/// whose host records the page events; event 11 ("OnLODMerge") is on.
class LevelMerge : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterSceneKinds(core.Creators());
    RegisterScriptKinds(core.Creators());
    container = AcquireInstanceAs<ModuleContainer>(core.get());
    container->SetHost(&host);
    events = AcquireInstanceAs<EventManager>(core.get());
    events->SetEventEnabled(11, 1);
    window = AcquireInstanceAs<Window>(core.get());
    ASSERT_TRUE(window->CreateTopLevel(0, 0, 64, 48, "engine"));
    messages = AcquireInstanceAs<MessageModule>(core.get());
    ASSERT_EQ(container->AddModule(messages), 0);
    ASSERT_EQ(InterfaceOf<PlugableModule>(messages)->Start(), 0);
  }
  void TearDown() override {
    if (messages) InterfaceOf<PlugableModule>(messages)->Stop();
    if (window) {
      window->DestroyWindow();
      Pump();
      window->Release();
    }
    if (events) events->Release();
    if (container) container->Release();
  }

  ViewerCore core;
  RecordingHost host;
  ModuleContainer* container = nullptr;
  EventManager* events = nullptr;
  Window* window = nullptr;
  MessageModule* messages = nullptr;
};

}  // namespace

TEST_F(LevelMerge, ALoadedLevelIsMergedUnderItsNodeNamedAndTold) {

  auto* app = KindCastAs<SystemApp>(core->GetInstance(Kind::SystemApp));
  const std::string file = std::string(app->GetTempFolder()) + "near.mrv";
  {
    Ref<SceneGraph> level(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
    level->SetSceneRoot(KindCastAs<Node>(level->CreateElement(Kind::Node, "Level")));
    KindCastAs<Node>(level->CreateElement(Kind::Node, "Part"))->SetParent(level->GetSceneRoot());
    level->SetSaveFileName(file.c_str());
    ASSERT_EQ(level->Save(), 0);
  }
  std::vector<std::string> requests;
  {
    Ref<SceneGraph> scene(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
    core->SetInstance(Kind::SceneGraph, scene.get());
    scene->SetSceneRoot(KindCastAs<Node>(scene->CreateElement(Kind::Node, "root")));
    auto* camera = KindCastAs<Camera>(scene->CreateElement(Kind::Camera, "eye"));
    auto* lod = KindCastAs<DiscreteLOD>(scene->CreateElement(Kind::DiscreteLOD, "tower"));
    Ref<LODRangeInfo> range(KindCastAs<LODRangeInfo>(core->Create(Kind::LODRangeInfo, 0)));
    range->SetURL("http://h/near.mrv");
    range->SetMaxValue(10);
    Iterator* it = lod->GetRanges(IteratorType::Edit);
    it->Append(range.get());
    lod->ReleaseRanges(&it);
    scene->SetBitmapRequestHandler(&Requested, reinterpret_cast<intptr_t>(&requests));
    camera->GetNode()->SetWorldMatrixData(std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}.data());

    EXPECT_EQ(InterfaceOf<LevelOfDetail>(lod)->SelectLevel(camera), 0);
    ASSERT_EQ(requests, std::vector<std::string>{"http://h/near.mrv"});
    EXPECT_TRUE(InterfaceOf<Animatable>(lod->GetNode())->GetLocked());
    // The downloaded file, as the resource handler hands it over.
    auto* resource = InterfaceOf<ResourceIO>(lod);
    resource->SetResourcePath(file.c_str());
    EXPECT_EQ(resource->LoadResource(), 0);
    EXPECT_NE(scene->FindSubScene(file.c_str()), nullptr);
    Pump();
    EXPECT_FALSE(InterfaceOf<Animatable>(lod->GetNode())->GetLocked());
    Node* root = lod->GetLevelRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetParent(), lod->GetNode());
    // Unique names are numbered from 1.
    EXPECT_STREQ(InterfaceOf<Name>(root)->GetName(), "(near)1");
    {
      std::lock_guard<std::mutex> lock(host.mutex);
      ASSERT_EQ(host.calls.size(), 1u);
      EXPECT_EQ(host.calls[0], "OnLODMerge('(near)1'," + std::to_string(scene->GetElementIndex(root)) + ",'near');");
    }
    InterfaceOf<ResourceIO>(lod)->UnloadResource();
    scene->CleanUp();
    core->SetInstance(Kind::SceneGraph, nullptr);
  }
}

// A level is not loaded from the file its node already lies in, however the
// path to it is spelt or linked, nor hung so deep that the tree would pass
// a loaded tree's depth: such a level fails and frees its node.
TEST_F(LevelMerge, ALevelOfTheNodesOwnFileOrTooDeepFails) {

  const std::string temp = KindCastAs<SystemApp>(core->GetInstance(Kind::SystemApp))->GetTempFolder();
  for (const char* name : {"home.mrv", "near.mrv"}) {
    Ref<SceneGraph> file(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
    file->SetSceneRoot(KindCastAs<Node>(file->CreateElement(Kind::Node, "Level")));
    KindCastAs<Node>(file->CreateElement(Kind::Node, "Part"))->SetParent(file->GetSceneRoot());
    file->SetSaveFileName((temp + name).c_str());
    ASSERT_EQ(file->Save(), 0);
  }
  ASSERT_EQ(mkdir((temp + "sub").c_str(), 0700), 0);
  ASSERT_EQ(symlink((temp + "home.mrv").c_str(), (temp + "link.mrv").c_str()), 0);
  {
    Ref<SceneGraph> scene(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
    core->SetInstance(Kind::SceneGraph, scene.get());
    scene->SetFileName((temp + "home.mrv").c_str());
    scene->SetSceneRoot(KindCastAs<Node>(scene->CreateElement(Kind::Node, "root")));
    // A chain from the root down to end: a level of 2 nodes under a child of
    // end's parent just fits, under a child of end it would be one too deep.
    Node* end = scene->GetSceneRoot();
    for (int depth = 2; depth <= LoadLimits::kNodeDepth - 2; ++depth) {
      auto* next = KindCastAs<Node>(scene->CreateElement(Kind::Node, nullptr));
      next->SetParent(end);
      end = next;
    }
    auto lodAt = [&](Node* parent) {
      auto* lod = KindCastAs<DiscreteLOD>(scene->CreateElement(Kind::DiscreteLOD, nullptr));
      lod->GetNode()->SetParent(parent);
      return lod;
    };
    struct Case {
      const char* what;
      Node* parent;  // of the level's node
      std::string file;
      int loads;
    } const cases[] = {
        {"the scene's own file", scene->GetSceneRoot(), temp + "home.mrv", 1},
        {"the scene's file spelt otherwise", scene->GetSceneRoot(), temp + "sub/../home.mrv", 1},
        {"a link to the scene's file", scene->GetSceneRoot(), temp + "link.mrv", 1},
        {"one node past the deepest tree", end, temp + "near.mrv", 1},
        {"another file, as deep as a tree may be", end->GetParent(), temp + "near.mrv", 0},
        {"another file", scene->GetSceneRoot(), temp + "near.mrv", 0},
    };
    for (const Case& c : cases) {
      DiscreteLOD* lod = lodAt(c.parent);
      auto* node = InterfaceOf<Animatable>(lod->GetNode());
      node->SetLocked(1);  // as while its request was on its way
      auto* resource = InterfaceOf<ResourceIO>(lod);
      resource->SetResourcePath(c.file.c_str());
      EXPECT_EQ(resource->LoadResource(), c.loads) << c.what;
      Pump();
      EXPECT_FALSE(node->GetLocked()) << c.what;
      EXPECT_EQ(lod->GetLevelRoot() != nullptr, c.loads == 0) << c.what;
    }
    scene->CleanUp();
    core->SetInstance(Kind::SceneGraph, nullptr);
  }
}

namespace {

/// Writes a level file at path: a root "Level" with a part, a camera and
/// one level of detail per name in levels, whose one range (up to 100 away)
/// names that file.
void SaveLevelFile(Core* core, const std::string& path, const std::vector<std::string>& levels) {
  Ref<SceneGraph> file(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
  file->SetSceneRoot(KindCastAs<Node>(file->CreateElement(Kind::Node, "Level")));
  KindCastAs<Node>(file->CreateElement(Kind::Node, "Part"))->SetParent(file->GetSceneRoot());
  file->CreateElement(Kind::Camera, "eye");
  for (size_t i = 0; i < levels.size(); ++i) {
    auto* lod = KindCastAs<DiscreteLOD>(file->CreateElement(Kind::DiscreteLOD, ("t" + std::to_string(i + 1)).c_str()));
    Ref<LODRangeInfo> range(KindCastAs<LODRangeInfo>(core->Create(Kind::LODRangeInfo, 0)));
    range->SetURL(levels[i].c_str());
    range->SetMaxValue(100);
    Iterator* it = lod->GetRanges(IteratorType::Edit);
    it->Append(range.get());
    lod->ReleaseRanges(&it);
  }
  file->SetSaveFileName(path.c_str());
  ASSERT_EQ(file->Save(), 0) << path;
}

/// The files a page's scene keeps as sub-scenes (their names, in the
/// folder), with what each holds of the page's memory total and what its
/// load took, in all.
struct KeptFiles {
  std::vector<std::string> names;
  int64_t charged = 0;
  int64_t loaded = 0;
};

KeptFiles KeptBy(SceneGraph* scene, const std::string& folder) {
  KeptFiles kept;
  Iterator* it = scene->GetList(Kind::SceneGraph, IteratorType::Read);
  for (it->First(); !it->IsEnd(); it->Next()) {
    SceneGraphImp* level = SceneGraphImpOf(static_cast<Element*>(it->GetCurrent()));
    const std::string file = level->GetFileName() ? level->GetFileName() : "";
    kept.names.push_back(file.rfind(folder, 0) == 0 ? file.substr(folder.size()) : file);
    kept.charged += level->PageCharge();
    kept.loaded += level->GetLoadBudget().Taken(LoadBudget::kLoadBytes);
  }
  scene->ReleaseList(Kind::SceneGraph, &it);
  return kept;
}

/// A page showing a scene loaded from a folder: each frame every level of
/// detail selects its level, and the files asked for are handed to their
/// levels on the engine thread, as the download module does once they
/// arrived.
class LevelPage {
public:
  LevelPage(Core* core, RecordingHost* host, std::string folder)
      : mCore(core), mHost(host), mFolder(std::move(folder)) {}
  ~LevelPage() { End(); }
  LevelPage(const LevelPage&) = delete;
  LevelPage& operator=(const LevelPage&) = delete;

  /// Loads name from the folder and shows it. False when it cannot be
  /// loaded.
  bool Show(const std::string& name) {
    End();
    mScene = Ref<SceneGraph>(KindCastAs<SceneGraph>(mCore->Create(Kind::SceneGraph, 0)));
    mScene->SetFileName((mFolder + name).c_str());
    if (mScene->Load() != 0) return false;
    mCore->SetInstance(Kind::SceneGraph, mScene.get());
    mScene->SetBitmapRequestHandler(&LevelPage::Request, reinterpret_cast<intptr_t>(this));
    return true;
  }

  /// Runs frames until the scene's nodes stop changing (and nothing is on
  /// its way), maxFrames pass or more than maxMerges levels were merged.
  /// The frames run.
  int Run(int maxFrames, int maxMerges) {
    Camera* camera = FirstCamera();
    int64_t nodes = -1;
    int frame = 0;
    while (frame < maxFrames && Merges() <= maxMerges) {
      ++frame;
      std::vector<Ref<Element>> lods;
      if (Iterator* it = mScene->GetList(Kind::DiscreteLOD, IteratorType::Read)) {
        for (it->First(); !it->IsEnd(); it->Next()) lods.emplace_back(static_cast<Element*>(it->GetCurrent()));
        mScene->ReleaseList(Kind::DiscreteLOD, &it);
      }
      for (const Ref<Element>& lod : lods) InterfaceOf<LevelOfDetail>(lod.get())->SelectLevel(camera);
      const bool served = !mRequests.empty();
      std::vector<std::pair<Ref<Element>, std::string>> requests;
      requests.swap(mRequests);
      for (auto& [requester, name] : requests) {
        auto* resource = InterfaceOf<ResourceIO>(requester.get());
        resource->SetResourcePath((mFolder + name).c_str());
        resource->LoadResource();
      }
      Pump();
      const int64_t now = NodeCount();
      if (now == nodes && !served) break;
      nodes = now;
    }
    return frame;
  }

  int Merges() {
    std::lock_guard<std::mutex> lock(mHost->mutex);
    int merges = 0;
    for (const std::string& call : mHost->calls) merges += call.rfind("OnLODMerge(", 0) == 0;
    return merges;
  }
  int64_t NodeCount() {
    Iterator* it = mScene->GetList(Kind::Node, IteratorType::Read);
    const int64_t count = it ? it->GetCount() : 0;
    mScene->ReleaseList(Kind::Node, &it);
    return count;
  }
  SceneGraph* Scene() { return mScene.get(); }

  /// Empties the scene and stops showing it.
  void End() {
    if (!mScene) return;
    mScene->CleanUp();
    mCore->SetInstance(Kind::SceneGraph, nullptr);
    mScene = Ref<SceneGraph>();
    mRequests.clear();
  }

private:
  static int Request(intptr_t userData, Element* requester, const char* name) {
    reinterpret_cast<LevelPage*>(userData)->mRequests.emplace_back(Ref<Element>(requester), name);
    return 0;
  }
  Camera* FirstCamera() {
    Iterator* it = mScene->GetList(Kind::Camera, IteratorType::Read);
    it->First();
    auto* camera = it->IsEnd() ? nullptr : KindCastAs<Camera>(static_cast<Element*>(it->GetCurrent()));
    mScene->ReleaseList(Kind::Camera, &it);
    return camera;
  }

  Core* mCore;
  RecordingHost* mHost;
  std::string mFolder;
  Ref<SceneGraph> mScene;
  std::vector<std::pair<Ref<Element>, std::string>> mRequests;
};

}  // namespace

// Levels that name further levels in other files, each a copy of the same
// content, end once the page's scene holds its total of merged content: the
// node count stops growing within a bounded number of merges. Ordinary
// levels (a chain A -> B -> C, one file used by two siblings) merge as
// always, and the charge of a level goes when the level does.
TEST_F(LevelMerge, LevelsFanningOutSettleUnderThePagesTotal) {
  const std::string temp = KindCastAs<SystemApp>(core->GetInstance(Kind::SystemApp))->GetTempFolder();

  // Seven levels naming seven copies of one scene; sixteen files each naming
  // the next twice; the ordinary cases.
  std::vector<std::string> copies;
  for (int k = 1; k <= 7; ++k) copies.push_back("u" + std::to_string(k) + ".mrv");
  for (const std::string& name : copies) SaveLevelFile(core.get(), temp + name, copies);
  SaveLevelFile(core.get(), temp + "seven.mrv", copies);
  for (int k = 1; k <= 16; ++k) {
    const std::string next = "c" + std::to_string(k + 1) + ".mrv";
    const std::vector<std::string> levels = k < 16 ? std::vector<std::string>{next, next} : std::vector<std::string>{};
    SaveLevelFile(core.get(), temp + "c" + std::to_string(k) + ".mrv", levels);
  }
  SaveLevelFile(core.get(), temp + "a.mrv", {"b.mrv"});
  SaveLevelFile(core.get(), temp + "b.mrv", {"c.mrv"});
  SaveLevelFile(core.get(), temp + "c.mrv", {});
  SaveLevelFile(core.get(), temp + "twins.mrv", {"leaf.mrv", "leaf.mrv"});
  SaveLevelFile(core.get(), temp + "leaf.mrv", {});
  // Pieces a copy of a file brings: its nodes (root, part, camera and one
  // per level of detail), its camera and its levels of detail.
  struct Case {
    const char* what;
    const char* scene;
    int64_t piecesPerMerge;  // fanning out: each merge brings as many
    int merges;              // else: the merges, nodes and pieces of the page
    int64_t nodes;
    int64_t pieces;
    size_t files;  // kept as sub-scenes
  } const cases[] = {
      {"seven levels naming seven copies", "seven.mrv", 3 + 7 + 1 + 7, 0, 0, 0, 0},
      {"a chain of files each naming the next twice", "c1.mrv", 3 + 2 + 1 + 2, 0, 0, 0, 0},
      {"a chain A -> B -> C", "a.mrv", 0, 2, 4 + 4 + 3, 6 + 4, 2},
      {"two siblings of one file", "twins.mrv", 0, 2, 5 + 3 + 3, 4 + 4, 1},
  };
  for (const Case& c : cases) {
    {
      std::lock_guard<std::mutex> lock(host.mutex);
      host.calls.clear();
    }
    LevelPage page(core.get(), &host, temp);
    ASSERT_TRUE(page.Show(c.scene)) << c.what;
    SceneGraphImp* total = SceneGraphImpOf(page.Scene());
    EXPECT_EQ(total->MergedPiecesCap(), LoadLimits::kPageMergedPieces) << c.what;
    if (c.piecesPerMerge > 0) {
      // Without the total the seven copies make 13,699 merges, the chain
      // 65,534; with it, no more than fit. The total is lowered to an
      // eighth of the page's: the levels fill it as they fill the page's,
      // in about a sixty-fourth of the time (each merge still names its
      // root against every node).
      const int64_t cap = LoadLimits::kPageMergedPieces / 8;
      total->SetMergedPiecesCap(cap);
      const int bound = static_cast<int>(cap / c.piecesPerMerge);
      const int frames = page.Run(400, bound + 64);
      const int64_t nodes = page.NodeCount();
      EXPECT_LE(page.Merges(), bound) << c.what;
      EXPECT_GT(page.Merges(), bound / 2) << c.what;
      EXPECT_LE(total->MergedPieces(), cap) << c.what;
      EXPECT_LT(frames, 400) << c.what << ": the nodes never settled";
      // Settled: further frames merge nothing and ask for nothing.
      page.Run(3, bound + 64);
      EXPECT_EQ(page.NodeCount(), nodes) << c.what;
    } else {
      page.Run(50, 1000);
      EXPECT_EQ(page.Merges(), c.merges) << c.what;
      EXPECT_EQ(page.NodeCount(), c.nodes) << c.what;
      EXPECT_EQ(total->MergedPieces(), c.pieces) << c.what;
      // Their files, of some kilobytes each, are charged to the page's
      // memory total.
      const KeptFiles kept = KeptBy(page.Scene(), temp);
      EXPECT_EQ(kept.names.size(), c.files) << c.what;
      EXPECT_GT(kept.charged, 0) << c.what;
      EXPECT_LT(kept.charged, int64_t{1} << 20) << c.what;
      EXPECT_EQ(messages->GetPageMemory()->Taken(), kept.charged) << c.what;
      // Levels dropped give their charge back, with the levels in them.
      std::vector<Ref<Element>> lods;
      if (Iterator* it = page.Scene()->GetList(Kind::DiscreteLOD, IteratorType::Read)) {
        for (it->First(); !it->IsEnd(); it->Next()) lods.emplace_back(static_cast<Element*>(it->GetCurrent()));
        page.Scene()->ReleaseList(Kind::DiscreteLOD, &it);
      }
      for (const Ref<Element>& lod : lods) InterfaceOf<ResourceIO>(lod.get())->UnloadResource();
      EXPECT_EQ(total->MergedPieces(), 0) << c.what;
    }
    // Loading another scene starts from nothing.
    ASSERT_TRUE(page.Show(c.scene)) << c.what;
    EXPECT_EQ(SceneGraphImpOf(page.Scene())->MergedPieces(), 0) << c.what;
    EXPECT_EQ(messages->GetPageMemory()->Taken(), 0) << c.what;
    page.End();
  }

}


// Levels whose files each hold hundreds of MiB of pixels share the page's
// memory total, under one name or many: a file the total cannot hold fails
// as one that cannot be read (its node free again, its range kept, nothing
// told to the page) and is not kept; the files kept stay charged while they
// are, and the charges go back with the page's scene.
TEST_F(LevelMerge, LevelFilesShareThePagesMemoryTotal) {
  const std::string temp = KindCastAs<SystemApp>(core->GetInstance(Kind::SystemApp))->GetTempFolder();
  // Ten bitmaps naming one 4,096 x 4,096 image: 480 MiB of pixels in a
  // file of some ten kilobytes, more than half the total. The page's seven
  // levels name three such files under one name, three under others, and
  // a small one.
  const std::string png = MRV2Test::BlackPng(4096, 4096);
  for (int k = 1; k <= 4; ++k)
    MRV2Test::WriteSharedImageScene(core.get(), temp + "big" + std::to_string(k) + ".mrv", 10, png);
  SaveLevelFile(core.get(), temp + "leaf.mrv", {});
  SaveLevelFile(core.get(), temp + "page.mrv",
                {"big1.mrv", "big2.mrv", "big1.mrv", "big3.mrv", "big1.mrv", "big4.mrv", "leaf.mrv"});
  const std::shared_ptr<PageMemory> memory = messages->GetPageMemory();
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(memory->Total(), LoadLimits::kLoadBytes);

  LevelPage page(core.get(), &host, temp);
  ASSERT_TRUE(page.Show("page.mrv"));
  page.Run(20, 100);
  // The first file and the small one are kept and merged, the first three
  // times; the others fail and nothing is told of them.
  EXPECT_EQ(page.Merges(), 4);
  {
    std::lock_guard<std::mutex> lock(host.mutex);
    EXPECT_EQ(host.calls.size(), 4u);
  }
  const KeptFiles kept = KeptBy(page.Scene(), temp);
  EXPECT_EQ(kept.names, (std::vector<std::string>{"big1.mrv", "leaf.mrv"}));
  // What the kept files' loads took is within the total, and charged to it.
  EXPECT_GT(kept.loaded, int64_t{10} * 4096 * 4096 * 3);
  EXPECT_LE(kept.loaded, LoadLimits::kLoadBytes);
  EXPECT_EQ(kept.charged, kept.loaded);
  EXPECT_EQ(memory->Taken(), kept.charged);
  EXPECT_LE(memory->Peak(), memory->Total());
  // Every node is free again, and a failed level keeps its range: more
  // frames (two settle the page) ask for nothing and merge nothing.
  std::vector<Ref<Element>> lods;
  if (Iterator* it = page.Scene()->GetList(Kind::DiscreteLOD, IteratorType::Read)) {
    for (it->First(); !it->IsEnd(); it->Next()) lods.emplace_back(static_cast<Element*>(it->GetCurrent()));
    page.Scene()->ReleaseList(Kind::DiscreteLOD, &it);
  }
  ASSERT_EQ(lods.size(), 7u);
  for (const Ref<Element>& lod : lods)
    EXPECT_FALSE(InterfaceOf<Animatable>(KindCastAs<DiscreteLOD>(lod.get())->GetNode())->GetLocked());
  EXPECT_EQ(page.Run(5, 100), 2);
  EXPECT_EQ(page.Merges(), 4);
  EXPECT_EQ(KeptBy(page.Scene(), temp).names, kept.names);
  // The files go with the page's scene, and their charges with them.
  page.End();
  EXPECT_EQ(memory->Taken(), 0);
}
