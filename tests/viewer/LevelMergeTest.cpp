// A level of detail's level arrives: loaded from its file on the engine
// thread, posted to the engine window, merged under the node, named and
// told to the page as "OnLODMerge".
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/LoadLimits.h"
#include "core/ModuleContainer.h"
#include "core/Name.h"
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

void Pump() {
  Platform::MSG msg;
  while (Platform::PeekMessage(&msg, 0, 0, 0, Platform::PM_REMOVE)) {
    Platform::TranslateMessage(&msg);
    Platform::DispatchMessage(&msg);
  }
}

}  // namespace

TEST(LevelMerge, ALoadedLevelIsMergedUnderItsNodeNamedAndTold) {
  ViewerCore core;
  RegisterSceneKinds(core.Creators());
  RegisterScriptKinds(core.Creators());
  RecordingHost host;
  auto* container = AcquireInstanceAs<ModuleContainer>(core.get());
  container->SetHost(&host);
  auto* events = AcquireInstanceAs<EventManager>(core.get());
  events->SetEventEnabled(11, 1);
  auto* window = AcquireInstanceAs<Window>(core.get());
  ASSERT_TRUE(window->CreateTopLevel(0, 0, 64, 48, "engine"));
  auto* messages = AcquireInstanceAs<MessageModule>(core.get());
  ASSERT_EQ(container->AddModule(messages), 0);
  ASSERT_EQ(InterfaceOf<PlugableModule>(messages)->Start(), 0);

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
  InterfaceOf<PlugableModule>(messages)->Stop();
  window->DestroyWindow();
  Pump();
  window->Release();
  events->Release();
  container->Release();
}

// A level is not loaded from the file its node already lies in, however the
// path to it is spelt or linked, nor hung so deep that the tree would pass
// a loaded tree's depth: such a level fails and frees its node.
TEST(LevelMerge, ALevelOfTheNodesOwnFileOrTooDeepFails) {
  ViewerCore core;
  RegisterSceneKinds(core.Creators());
  RegisterScriptKinds(core.Creators());
  auto* container = AcquireInstanceAs<ModuleContainer>(core.get());
  auto* window = AcquireInstanceAs<Window>(core.get());
  ASSERT_TRUE(window->CreateTopLevel(0, 0, 64, 48, "engine"));
  auto* messages = AcquireInstanceAs<MessageModule>(core.get());
  ASSERT_EQ(container->AddModule(messages), 0);
  ASSERT_EQ(InterfaceOf<PlugableModule>(messages)->Start(), 0);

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
  InterfaceOf<PlugableModule>(messages)->Stop();
  window->DestroyWindow();
  Pump();
  window->Release();
  container->Release();
}
