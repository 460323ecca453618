// Memory that runs out at each allocation in turn, through a resave of a
// small plan scene, a page's save, a level's merge and a frame. The
// program's operator new (FailingAllocator) fails allocation N, for every N
// from the first allocation of the operation to its last, in two rounds:
// allocation N alone, which lets the work after the failure go on and
// shows whether what it leaves is whole; then allocation N and every one
// after it, so that the clean-up that follows a failure runs out of memory
// too, which is where a destructor or a clean-up path that lets an
// exception out ends the program. Each run ends whole or with its
// out-of-memory answer, the target file as it was; nothing aborts, nothing
// leaks when allocation N alone fails, and the scene works again once
// memory is back. A program of its own, as it replaces operator new.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <initializer_list>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/ModuleContainer.h"
#include "core/SystemApp.h"
#include "interfaces/VideoDriver.h"
#include "scene/MergedContent.h"
#include "scene/SceneGraphImp.h"
#include "script/ScriptEngine.h"
#include "script/Variant.h"
#include "tests/plan/PlanSceneSupport.h"
#include "tests/scene/DeviceFakes.h"
#include "tests/scene/SceneFileSupport.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "tests/viewer_memory/FailingAllocator.h"
#include "viewer/Paintable.h"
#include "viewer/PlugableModule.h"
#include "viewer/ViewerModule.h"

using namespace MRV2;
using namespace MRV2Test;
namespace fs = std::filesystem;
namespace Allocations = MRV2Test::FailingAllocator;

namespace {

/// Runs attempt(n, persistent) for n = 1, 2, ... until an attempt counts
/// fewer than n allocations (its run was whole), first with allocation n
/// alone failing, for every stride-th n only when a stride is given, then
/// with every one from n on, for every n; attempt arms the allocator with
/// those and returns what it counted. The number of attempts.
template <class Attempt>
long ForEveryAllocation(const Attempt& attempt, std::initializer_list<bool> rounds = {false, true},
                        long stride = 1) {
  long runs = 0;
  for (const bool persistent : rounds)
    for (long n = 1;; n += persistent ? 1 : stride) {
      ++runs;
      if (attempt(n, persistent) < n) break;
    }
  return runs;
}

/// While it lives, with persistent, what is allocated is not reported as
/// leaked: with every allocation failing, the clean-up after a failed save
/// cannot break the references a scene's elements hold to each other, and
/// some of those elements stay. With one allocation failing nothing may
/// stay.
struct LeaksIgnoredWhen {
  explicit LeaksIgnoredWhen(bool persistent) : mIgnored(persistent) {
#if defined(__SANITIZE_ADDRESS__)
    if (mIgnored) __lsan_disable();
#endif
  }
  ~LeaksIgnoredWhen() {
#if defined(__SANITIZE_ADDRESS__)
    if (mIgnored) __lsan_enable();
#endif
  }
  bool mIgnored;
};

/// What is in folder: each entry's name and bytes.
std::vector<std::string> Contents(const fs::path& folder) {
  std::vector<std::string> out;
  for (const std::string& name : FolderEntries(folder)) out.push_back(name + "=" + ReadBytes(folder / name));
  return out;
}

/// A driver whose device is always there.
class AlwaysDriver final : public ElementBase<VideoDriver> {
public:
  explicit AlwaysDriver(Core* core) : ElementBase(core) {}
  int GetKind() override { return Kind::VideoDriver; }
  VideoDevice* CreateDevice() override { return &device; }
  int ReleaseDevice() override { return 0; }
  VideoDevice* GetDevice() override { return &device; }
  NoTextureDevice device;
};

/// A page's viewer: its script engine and its scene, started as a page
/// starts it, drawing onto a device that keeps nothing.
struct Page {
  ViewerTest::ViewerCore core;
  ScriptEngine* engine = nullptr;
  Element* input = nullptr;
  ModuleContainer* container = nullptr;
  ViewerModule* viewer = nullptr;
  bool started = false;

  Page() {
    RegisterSceneKinds(core.Creators());
    RegisterScriptKinds(core.Creators());
    core.Creators().Set(Kind::VideoDriver, &MakeElement<AlwaysDriver>);
    engine = AcquireInstanceAs<ScriptEngine>(core.get());
    input = AcquireInstance(core.get(), Kind::InputManager, 0);
    container = AcquireInstanceAs<ModuleContainer>(core.get());
    viewer = AcquireInstanceAs<ViewerModule>(core.get());
    container->AddModule(viewer);
    started = engine && input && InterfaceOf<PlugableModule>(viewer)->Start() == 0 && Scene();
  }
  ~Page() {
    InterfaceOf<PlugableModule>(viewer)->Stop();
    container->Release();
    if (Element* handler = core->GetInstance(Kind::EventHandler)) handler->Release();
    if (input) input->Release();
    if (engine) engine->Release();
  }
  SceneGraph* Scene() { return KindCastAs<SceneGraph>(core->GetInstance(Kind::SceneGraph)); }
  std::string Desktop() { return KindCastAs<SystemApp>(core->GetInstance(Kind::SystemApp))->GetDesktopFolder(); }
  /// The names of the scene's nodes, in list order.
  std::vector<std::string> Nodes() {
    std::vector<std::string> names;
    Iterator* it = Scene()->GetList(Kind::Node, IteratorType::Read);
    for (it->First(); !it->IsEnd(); it->Next()) names.emplace_back(NameOf(static_cast<Element*>(it->GetCurrent())));
    Scene()->ReleaseList(Kind::Node, &it);
    return names;
  }
};

/// The node names of the scene file at path, loaded into a graph of core.
std::vector<std::string> NodesOfFile(Core* core, const fs::path& path) {
  Ref<SceneGraph> scene(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
  scene->SetFileName(path.c_str());
  std::vector<std::string> names;
  if (scene->Load() != 0) return {"(does not load)"};
  Iterator* it = scene->GetList(Kind::Node, IteratorType::Read);
  for (it->First(); !it->IsEnd(); it->Next()) names.emplace_back(NameOf(static_cast<Element*>(it->GetCurrent())));
  scene->ReleaseList(Kind::Node, &it);
  scene->CleanUp();
  return names;
}

}  // namespace

// mrvscene resave of a 3 x 3 grid of rooms, allocations failing in its
// save: the save fails as out of memory, OUT as it was and nothing left
// beside it; or OUT holds the plan whole.
TEST(AllocationFailures, AResaveOfAPlanEndsWholeOrOutOfMemory) {
  const fs::path folder = NewFolder("resave");
  const fs::path in = folder / "grid.mrv", out = folder / "out.mrv";
  {
    PlanScene s;
    s.Script(GridPlanLines());
    s.scene->SetSaveFileName(in.c_str());
    ASSERT_EQ(s.scene->Save(), 0);
  }
  auto reportOf = [](const fs::path& file) {
    PlanScene s;
    s.scene->SetFileName(file.c_str());
    return s.scene->Load() == 0 ? s.Report(true) : std::string("(does not load)");
  };
  const std::string whole = reportOf(in);
  ASSERT_NE(whole.find("room 0.9 room final 1"), std::string::npos) << whole;
  const std::string users = "the user's own file";
  std::set<std::string> answers;
  PlanScene s;
  const long runs = ForEveryAllocation([&](long failAt, bool persistent) {
    WriteBytes(out, users);
    const std::vector<std::string> before = Contents(folder);
    std::string answer;
    long counted = 0;
    {
      // The load (whose allocations the plan tests fail) as mrvscene resave
      // makes it, into the same scene each time (a save empties it); the
      // save with allocations failing.
      LeaksIgnoredWhen ignored(persistent);
      SceneGraphImp* graph = SceneGraphImpOf(s.scene.get());
      s.scene->SetFileName(in.c_str());
      EXPECT_EQ(s.scene->Load(), 0);
      Allocations::Arm(failAt, persistent);
      if (const int chosen = graph->SetUserSaveFileName(out.c_str()); chosen != 0)
        answer = chosen == 1 ? "out of memory" : "not writable";
      else if (s.scene->Save() != 0)
        answer = graph->SaveRanOutOfMemory() ? "out of memory" : "save failed";
      counted = Allocations::Disarm();
    }
    answers.insert(answer.empty() ? "saved" : answer);
    if (answer.empty()) {
      EXPECT_EQ(reportOf(out), whole) << "allocation " << failAt;
    } else {
      EXPECT_EQ(answer, "out of memory") << "allocation " << failAt;
      EXPECT_EQ(Contents(folder), before) << "allocation " << failAt << ": " << answer;
    }
    return counted;
    // Each attempt loads the plan first: allocation N alone fails for every
    // tenth N, so that the loops stay within a minute or so.
  }, {false, true}, 10);
  EXPECT_GT(runs, 600);
  EXPECT_EQ(answers, (std::set<std::string>{"saved", "out of memory"}));
}

// A page's Viewer().SaveScene: the call fails and the file it would
// replace stays as it was, or the file holds the scene whole.
TEST(AllocationFailures, APageSaveEndsWholeOrFails) {
  Page page;
  ASSERT_TRUE(page.started);
  const fs::path desktop = page.Desktop();
  const fs::path target = desktop / "page.mrv";
  // The target is a scene the page saved before.
  KindCastAs<Node>(page.Scene()->CreateElement(Kind::Node, "Before"));
  ASSERT_EQ(page.Scene()->SetSaveFileName(target.c_str()), 0);
  ASSERT_EQ(page.Scene()->Save(), 0);
  Script* script = nullptr;
  ASSERT_EQ(page.engine->Compile(&script, "Viewer().SaveScene('<DESKTOP>page.mrv')", nullptr), 0);
  std::vector<std::string> whole;
  int saved = 0, failed = 0;
  ForEveryAllocation([&](long failAt, bool persistent) {
    LeaksIgnoredWhen ignored(persistent);
    page.Scene()->CleanUp();
    page.Scene()->SetSceneRoot(KindCastAs<Node>(page.Scene()->CreateElement(Kind::Node, "root")));
    BuildSampleScene(page.core.get(), page.Scene());
    const std::vector<std::string> before = Contents(desktop);
    Variant* value = nullptr;
    Allocations::Arm(failAt, persistent);
    const int ran = script->Run(&value, nullptr);
    const long counted = Allocations::Disarm();
    if (ran == 0) {
      ++saved;
      const std::vector<std::string> nodes = NodesOfFile(page.core.get(), target);
      if (whole.empty()) whole = nodes;
      EXPECT_EQ(nodes, whole) << "allocation " << failAt;
    } else {
      ++failed;
      EXPECT_EQ(Contents(desktop), before) << "allocation " << failAt;
    }
    return counted;
  });
  script->Release();
  EXPECT_GT(failed, 100);
  EXPECT_GT(saved, 0);
  EXPECT_NE(std::find(whole.begin(), whole.end(), "box"), whole.end());
}

// A level of detail's level merged into the page's scene: merged whole, or
// refused with nothing of it left in the scene.
TEST(AllocationFailures, ALevelMergeIsWholeOrRefused) {
  Page page;
  ASSERT_TRUE(page.started);
  const fs::path file = fs::path(page.Desktop()) / "level.mrv";
  {
    Ref<SceneGraph> level(KindCastAs<SceneGraph>(page.core->Create(Kind::SceneGraph, 0)));
    BuildSampleScene(page.core.get(), level.get());
    level->SetSaveFileName(file.c_str());
    ASSERT_EQ(level->Save(), 0);
  }
  Ref<SceneGraph> level(KindCastAs<SceneGraph>(page.core->Create(Kind::SceneGraph, 0)));
  level->SetFileName(file.c_str());
  ASSERT_EQ(level->Load(), 0);
  SceneGraph* scene = page.Scene();
  int merged = 0, refused = 0;
  ForEveryAllocation([&](long failAt, bool persistent) {
    scene->CleanUp();
    scene->SetSceneRoot(KindCastAs<Node>(scene->CreateElement(Kind::Node, "root")));
    const std::vector<std::string> before = page.Nodes();
    Node* root = nullptr;
    Allocations::Arm(failAt, persistent);
    const int answer = MergeContentCopy(scene, level.get(), 0, &root);
    const long counted = Allocations::Disarm();
    if (answer == 0 && root) {
      ++merged;
      EXPECT_EQ(page.Nodes().size(), before.size() + 5) << "allocation " << failAt;
    } else {
      ++refused;
      EXPECT_EQ(answer, 1) << "allocation " << failAt;
      EXPECT_EQ(root, nullptr) << "allocation " << failAt;
      // Nothing of the copy hangs in the scene's tree; with memory back
      // after one failure the copy is gone from its lists too (while every
      // allocation failed it may stay there, apart, until the scene is
      // emptied).
      EXPECT_EQ(ChildrenOf(scene->GetSceneRoot()).size(), 0u) << "allocation " << failAt;
      if (!persistent) EXPECT_EQ(page.Nodes(), before) << "allocation " << failAt;
    }
    return counted;
  });
  EXPECT_GT(refused, 10);
  EXPECT_GT(merged, 0);
  level->CleanUp();
}

// A frame of the page's scene: drawn, or given up as out of memory; the
// next frame draws.
TEST(AllocationFailures, AFrameIsDrawnOrGivenUp) {
  Page page;
  ASSERT_TRUE(page.started);
  BuildSampleScene(page.core.get(), page.Scene());
  auto* paint = InterfaceOf<Paintable>(page.viewer);
  ASSERT_EQ(paint->Paint(40, 1), 0);
  int drawn = 0, givenUp = 0;
  ForEveryAllocation([&](long failAt, bool persistent) {
    Allocations::Arm(failAt, persistent);
    const int answer = paint->Paint(40, 1);
    const long counted = Allocations::Disarm();
    if (answer == 0) {
      ++drawn;
    } else {
      ++givenUp;
      EXPECT_EQ(answer, Paintable::kPaintOutOfMemory) << "allocation " << failAt;
    }
    EXPECT_EQ(paint->Paint(40, 1), 0) << "after allocation " << failAt;
    return counted;
  });
  EXPECT_GT(drawn + givenUp, 1);
}
