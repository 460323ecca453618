// A page visited again and again, end to end: the whole viewer as the
// viewer factory builds it loads its scene from a web server in the test,
// and each visit shows a new copy in place of the one before. A scene the
// page lets go gives back all it holds, plans, levels and content included,
// with their charges to the page's memory total: every visit costs what
// the first did and shows what the first showed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/PageMemory.h"
#include "core/String.h"
#include "core/SystemApp.h"
#include "interfaces/EventManager.h"
#include "interfaces/MessageModule.h"
#include "plan/PlanKinds.h"
#include "platform/MessageQueue.h"
#include "scene/Bitmap.h"
#include "scene/Node.h"
#include "scene/SceneGraph.h"
#include "script/SceneGraphScript.h"
#include "script/ScriptEngine.h"
#include "script/ScriptKinds.h"
#include "tests/plan/PlanSceneSupport.h"
#include "tests/scene/BigImageScene.h"
#include "tests/support/HttpTestServer.h"
#include "tests/viewer/video/PageHostSupport.h"
#include "tests/viewer/video/VideoTestSupport.h"
#include "viewer/AppFactory.h"
#include "viewer/InetFileImp.h"
#include "viewer/Paintable.h"

using namespace MRV2;
using namespace ViewerTest;
using MRV2Test::GridWithDoors;

namespace {

/// The bytes of a scene file made by script lines as a page makes one (on
/// a scene of its own, the one shown left as it is), saved at path.
std::string ScriptedSceneBytes(Core* core, const std::string& path, const std::vector<std::string>& lines) {
  Ref<SceneGraph> scene(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
  Element* shown = core->GetInstance(Kind::SceneGraph);
  core->SetInstance(Kind::SceneGraph, scene.get());
  {
    Ref<SceneGraphScript> service(KindCastAs<SceneGraphScript>(core->Create(Kind::SceneGraphScript, 0)));
    service->PrepareScene();
    for (const std::string& line : lines) {
      Ref<String> result(KindCastAs<String>(core->Create(Kind::String, 0)));
      EXPECT_EQ(service->Execute(line.c_str(), result.get(), 0), 0) << line;
    }
  }
  core->SetInstance(Kind::SceneGraph, shown);
  scene->SetSaveFileName(path.c_str());
  EXPECT_EQ(scene->Save(), 0);
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

/// The whole viewer fetching its files from a web server in the test; the
/// engine thread (this one) draws a frame now and then, as the host's loop
/// does, so that levels of detail are chosen.
class PageVisits : public ::testing::Test {
protected:
  PageVisits() {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"}) unsetenv(name);
    RegisterSceneKinds(core.Creators());
    RegisterScriptKinds(core.Creators());
    RegisterPlanKinds(core.Creators());
    RegisterVideoKinds(core.Creators());
    core.Creators().Set(Kind::InetFile, &MakeElement<InetFileImp>);
    temp = KindCastAs<SystemApp>(core->GetInstance(Kind::SystemApp))->GetTempFolder();
  }
  ~PageVisits() override {
    StopViewer(container);
  }
  bool Build() { return StartViewer(core.get(), &page, &factory, &container); }
  void Run(const std::string& text) {
    auto* engine = KindCastAs<ScriptEngine>(core->GetInstance(Kind::ScriptEngine));
    Script* script = nullptr;
    ASSERT_EQ(engine->Compile(&script, text.c_str(), nullptr), 0);
    Variant* result = nullptr;
    EXPECT_EQ(script->Run(&result, nullptr), 0) << text;
    script->Release();
  }
  /// Serves the engine window and draws frames until done() or twenty
  /// seconds passed.
  template <class F>
  bool DrawUntil(F done) {
    auto* painter = static_cast<Paintable*>(container->GetInterface(Paintable::kInterfaceId));
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
      Pump();
      if (done()) return true;
      painter->Paint(40, 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  /// Visits the page file name five times over: each visit loads it, waits
  /// for what the page is told once everything arrived (told, as many
  /// times as visits so far) and notes what the page's memory total holds.
  std::vector<int64_t> FiveVisits(const std::string& name, const std::string& told) {
    std::vector<int64_t> taken;
    const std::shared_ptr<PageMemory> memory =
        KindCastAs<MessageModule>(core->GetInstance(Kind::MessageModule))->GetPageMemory();
    for (int visit = 1; visit <= 5; ++visit) {
      Run("Viewer().LoadScene('" + server.Url("/" + name) + "')");
      EXPECT_TRUE(DrawUntil([&] { return page.CountPrefix(told) >= visit; }))
          << "visit " << visit << ": " << page.All();
      taken.push_back(memory->Taken());
    }
    EXPECT_EQ(page.CountPrefix("OnError("), 0) << page.All();
    return taken;
  }

  ViewerCore core;
  std::string temp;
  Page page;
  Ref<Element> factory;
  ModuleContainer* container = nullptr;
  MRV2Test::HttpTestServer server;
};

}  // namespace

// A page whose own scene holds a plan loads it again and again: after the
// first visits the live elements stay where they are.
TEST_F(PageVisits, APlanSceneShownAgainAndAgainLeavesNothingBehind) {
  server.SetFile("/grid.mrv", ScriptedSceneBytes(core.get(), temp + "made-grid.mrv", GridWithDoors(3, "Grid")));
  ASSERT_TRUE(Build());
  long afterSecond = 0;
  for (int visit = 1; visit <= 10; ++visit) {
    Run("Viewer().LoadScene('" + server.Url("/grid.mrv") + "')");
    ASSERT_TRUE(DrawUntil([&] { return page.CountPrefix("OnSceneLoad('grid.mrv');") >= visit; }))
        << "visit " << visit << ": " << page.All();
    if (visit == 2) afterSecond = LiveElementCount();
  }
  EXPECT_EQ(LiveElementCount(), afterSecond) << "the scenes replaced stayed behind";
  EXPECT_EQ(page.CountPrefix("OnError("), 0) << page.All();
}

// The page's level of detail names a file that holds a plan: each visit
// shows the level, and the page's total holds one copy of it.
TEST_F(PageVisits, ALevelHoldingAPlanIsShownOnEveryVisit) {
  const std::string level = server.Url("/near.mrv");
  server.SetFile("/near.mrv", ScriptedSceneBytes(core.get(), temp + "made-near.mrv", GridWithDoors(3, "Grid")));
  server.SetFile("/page.mrv", ScriptedSceneBytes(core.get(), temp + "made-page.mrv",
                                                 {"CreateCamera('eye')", "CreateLOD('tower')",
                                                  "LOD('tower').CreateLODRangeInfo(1)",
                                                  "LOD('tower').LODRangeInfo(0).SetURL('" + level + "')",
                                                  "LOD('tower').LODRangeInfo(0).SetMaxValue(100)"}));
  ASSERT_TRUE(Build());
  const std::vector<int64_t> taken = FiveVisits("page.mrv", "OnLODMerge('(near)");
  ASSERT_EQ(taken.size(), 5u);
  EXPECT_GT(taken[0], 0);
  EXPECT_EQ(taken, std::vector<int64_t>(5, taken[0])) << "each visit costs what the first did";
}

// The same for a node's external content that holds a plan.
TEST_F(PageVisits, ContentHoldingAPlanIsShownOnEveryVisit) {
  const std::string content = server.Url("/content.mrv");
  server.SetFile("/content.mrv", ScriptedSceneBytes(core.get(), temp + "made-content.mrv", GridWithDoors(3, "Grid")));
  server.SetFile("/page.mrv", ScriptedSceneBytes(core.get(), temp + "made-page.mrv",
                                                 {"CreateCamera('eye')", "CreateNode('holder')",
                                                  "Node('holder').SetExternalResourcePath('" + content + "')"}));
  ASSERT_TRUE(Build());
  const std::vector<int64_t> taken = FiveVisits("page.mrv", "OnExternalResourceMerge('(content)");
  ASSERT_EQ(taken.size(), 5u);
  EXPECT_GT(taken[0], 0);
  EXPECT_EQ(taken, std::vector<int64_t>(5, taken[0])) << "each visit costs what the first did";
}

// A page whose scene names two external images that take more than half of
// what its memory total leaves (the rest held as other files of the page
// would hold it) shows it five times, then a different scene of two such
// images, then the first again. From the second visit on the images come
// from the download cache, handed to the engine right after their scene:
// still each is charged only once the scene shown before let go of its
// own, and every visit shows every image.
TEST_F(PageVisits, AScenesExternalImagesAreShownOnEveryVisit) {
  constexpr int kSide = 1024;
  constexpr int64_t kLeft = int64_t{8} << 20;  // two images fit, three do not
  constexpr int64_t kImages = int64_t{2} * kSide * kSide * 3;
  const std::string png = MRV2Test::BlackPng(kSide, kSide);
  // A scene of a mesh textured with the external bitmaps images, served
  // as name, each image served beside it (the page finds the names the
  // scene asks for against the server).
  auto sceneOf = [&](const std::string& name, const std::vector<std::string>& images) {
    // Made in a folder of its own: saving writes the external images
    // beside the scene, which in the engine's folder would be its cache.
    const std::string path = (MRV2Test::NewFolder("page-images") / name).string();
    {
      Ref<SceneGraph> made(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
      made->SetSceneRoot(KindCastAs<Node>(made->CreateElement(Kind::Node, "root")));
      made->CreateElement(Kind::Camera, "eye");
      std::vector<Ref<Bitmap>> bitmaps;
      std::vector<Bitmap*> textures;
      for (const std::string& image : images) {
        server.SetFile("/" + image + ".jpg", png);
        bitmaps.push_back(MRV2Test::PatternBitmap(core.get(), image.c_str(), 2, 2, 6, 2));
        bitmaps.back()->SetBitmapExternal(true);
        textures.push_back(bitmaps.back().get());
      }
      MRV2Test::AddTexturedMesh(core.get(), made.get(), "wall", textures);
      made->SetSaveFileName(path.c_str());
      ASSERT_EQ(made->Save(), 0);
    }
    std::ifstream in(path, std::ios::binary);
    server.SetFile("/" + name, std::string(std::istreambuf_iterator<char>(in), {}));
  };
  sceneOf("heavy.mrv", {"left", "right"});
  sceneOf("other.mrv", {"top", "bottom"});
  page.base = server.Url("/");
  ASSERT_TRUE(Build());
  const std::shared_ptr<PageMemory> memory =
      KindCastAs<MessageModule>(core->GetInstance(Kind::MessageModule))->GetPageMemory();
  PageMemory::Charge others = PageMemory::ReserveLeft(memory);
  others.Settle(memory->Total() - kLeft);

  struct Visit {
    const char* scene;
    std::vector<const char*> images;
  };
  const std::vector<Visit> visits{
      {"heavy.mrv", {"left", "right"}}, {"heavy.mrv", {"left", "right"}}, {"heavy.mrv", {"left", "right"}},
      {"heavy.mrv", {"left", "right"}}, {"heavy.mrv", {"left", "right"}}, {"other.mrv", {"top", "bottom"}},
      {"heavy.mrv", {"left", "right"}},
  };
  std::map<std::string, int> shown;
  for (size_t n = 0; n < visits.size(); ++n) {
    const Visit& visit = visits[n];
    const int times = ++shown[visit.scene];
    Run("Viewer().LoadScene('" + server.Url(std::string("/") + visit.scene) + "')");
    const std::string told = std::string("OnSceneLoad('") + visit.scene + "');";
    std::vector<Bitmap*> bitmaps;
    // Shown, and each image's load ended. The engine thread looks at its
    // queue, draws a frame and then serves what waits, as a loop busy
    // between the two does: the images handed over meanwhile come first.
    auto* painter = static_cast<Paintable*>(container->GetInterface(Paintable::kInterfaceId));
    auto shownWhole = [&] {
      if (page.CountPrefix(told) < times) return false;
      auto* scene = KindCastAs<SceneGraph>(core->GetInstance(Kind::SceneGraph));
      bitmaps.clear();
      for (const char* image : visit.images)
        if (auto* bitmap = scene ? KindCastAs<Bitmap>(scene->FindByName(Kind::Bitmap, image)) : nullptr)
          bitmaps.push_back(bitmap);
      if (bitmaps.size() != visit.images.size()) return false;
      for (Bitmap* bitmap : bitmaps)
        if (bitmap->GetBitmapIOStatus() == BitmapIOStatus::kNone) return false;
      return true;
    };
    bool ended = false;
    for (const auto start = std::chrono::steady_clock::now();
         !ended && std::chrono::steady_clock::now() - start < std::chrono::seconds(20);) {
      Platform::MSG waiting;
      Platform::PeekMessage(&waiting, 0, 0, 0, Platform::PM_NOREMOVE);
      painter->Paint(40, 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      Pump();
      ended = shownWhole();
    }
    ASSERT_TRUE(ended) << "visit " << n + 1 << ": " << page.All();
    // Each image decoded and kept, charged to the total (what the bitmap
    // tells of its width follows the level its drawing picked).
    for (size_t i = 0; i < bitmaps.size(); ++i)
      EXPECT_EQ(bitmaps[i]->GetBitmapIOStatus(), BitmapIOStatus::kDone) << "visit " << n + 1 << ", " << visit.images[i];
    EXPECT_EQ(memory->Taken() - others.Bytes(), kImages) << "visit " << n + 1;
  }
  EXPECT_EQ(page.CountPrefix("OnError("), 0) << page.All();
  EXPECT_LE(memory->Peak(), memory->Total());
}

// Without a per-run temporary folder (none could be made) nothing can be
// copied: the page's own files are read where they lie, so its scene, the
// level of detail and the node's content beside it are shown on every
// visit and nothing is written in the page's folder; a level, content or a
// scene on the web cannot be had, and the page hears "OnError" naming each
// as it named it, never a scene shown without a word.
TEST_F(PageVisits, WithoutATemporaryFolderThePagesOwnFilesAreReadWhereTheyLie) {
  const std::filesystem::path folder = MRV2Test::NewFolder("own-page");
  for (const char* name : {"near", "box"})
    ScriptedSceneBytes(core.get(), (folder / (std::string(name) + ".mrv")).string(), {"CreateNode('Part')"});
  const std::string pageBytes = ScriptedSceneBytes(
      core.get(), (folder / "page.mrv").string(),
      {"CreateCamera('eye')", "CreateLOD('tower')", "LOD('tower').CreateLODRangeInfo(1)",
       "LOD('tower').LODRangeInfo(0).SetURL('near.mrv')", "LOD('tower').LODRangeInfo(0).SetMaxValue(100)",
       "CreateLOD('mast')", "LOD('mast').CreateLODRangeInfo(1)",
       "LOD('mast').LODRangeInfo(0).SetURL('" + server.Url("/far.mrv") + "')",
       "LOD('mast').LODRangeInfo(0).SetMaxValue(100)", "CreateNode('holder')",
       "Node('holder').SetExternalResourcePath('box.mrv')", "CreateNode('sign')",
       "Node('sign').SetExternalResourcePath('" + server.Url("/sign.mrv") + "')"});
  for (const char* name : {"/far.mrv", "/sign.mrv", "/web.mrv"}) server.SetFile(name, pageBytes);
  auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = listing();
  page.base = "file://" + folder.string() + "/";
  KindCastAs<SystemApp>(core->GetInstance(Kind::SystemApp))->SetTempFolder(nullptr);
  ASSERT_TRUE(Build());
  for (int visit = 1; visit <= 3; ++visit) {
    Run("Viewer().LoadScene('page.mrv')");
    EXPECT_TRUE(DrawUntil([&] {
      return page.CountPrefix("OnLODMerge('(near)") >= visit && page.CountPrefix("OnExternalResourceMerge('(box)") >= visit &&
             page.CountPrefix("OnError('far.mrv',-1);") >= visit && page.CountPrefix("OnError('sign.mrv',-1);") >= visit &&
             page.CountPrefix("OnFileDownloadComplete('far.mrv',-1);") >= visit &&
             page.CountPrefix("OnFileDownloadComplete('sign.mrv',-1);") >= visit;
    })) << "visit " << visit << ": " << page.All();
  }
  EXPECT_EQ(page.CountPrefix("OnSceneLoad('page.mrv');"), 3) << page.All();
  EXPECT_EQ(page.CountPrefix("OnError("), 6) << page.All();
  // Each file that cannot be had ends as a failed download; the files read
  // where they lie are there already, as a download's cached file is.
  EXPECT_EQ(page.CountPrefix("OnFileDownloadComplete("), 6) << page.All();
  EXPECT_EQ(page.CountPrefix("OnFileDownloadProgress("), 0) << page.All();
  EXPECT_EQ(listing(), before);
  Run("Viewer().LoadScene('" + server.Url("/web.mrv") + "')");
  EXPECT_TRUE(DrawUntil([&] { return page.Heard("OnError('web.mrv',-1);"); })) << page.All();
  EXPECT_EQ(page.CountPrefix("OnSceneLoad("), 3) << page.All();
}

// Without a temporary folder only a plain file in the page's folder is read
// where it lies. A scene, level or content above that folder, a link in it
// that leads out of it, a FIFO in it (never opened: it would hold the
// download worker until something writes to it) and a scene on the web are
// refused, and the page hears of each as of a download that failed: first
// "OnError" as for a load that failed, then "OnFileDownloadComplete" with
// -1, which a page waits for to end its progress display.
TEST_F(PageVisits, WithoutATemporaryFolderWhatCannotBeReadInPlaceEndsAsAFailedDownload) {
  const std::filesystem::path root = MRV2Test::NewFolder("refused-in-place");
  const std::filesystem::path folder = root / "page";
  std::filesystem::create_directory(folder);
  const std::string outside = ScriptedSceneBytes(core.get(), (root / "outside.mrv").string(), {"CreateNode('Part')"});
  server.SetFile("/web.mrv", outside);
  ScriptedSceneBytes(core.get(), (folder / "level.mrv").string(),
                     {"CreateCamera('eye')", "CreateLOD('tower')", "LOD('tower').CreateLODRangeInfo(1)",
                      "LOD('tower').LODRangeInfo(0).SetURL('../outside.mrv')",
                      "LOD('tower').LODRangeInfo(0).SetMaxValue(100)"});
  ScriptedSceneBytes(core.get(), (folder / "content.mrv").string(),
                     {"CreateCamera('eye')", "CreateNode('holder')",
                      "Node('holder').SetExternalResourcePath('../outside.mrv')"});
  std::filesystem::create_symlink(root / "outside.mrv", folder / "link.mrv");
  const std::string fifo = (folder / "pipe.mrv").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  page.base = "file://" + folder.string() + "/";
  KindCastAs<SystemApp>(core->GetInstance(Kind::SystemApp))->SetTempFolder(nullptr);
  ASSERT_TRUE(Build());

  struct Row {
    const char* what;
    std::string load;  // what the page loads
    std::string told;  // the file the page hears of
    const char* shown;  // the page's own scene shown meanwhile, or null
  };
  const std::vector<Row> rows{
      {"a scene above the page's folder", "../outside.mrv", "outside.mrv", nullptr},
      {"a level above the page's folder", "level.mrv", "outside.mrv", "level.mrv"},
      {"content above the page's folder", "content.mrv", "outside.mrv", "content.mrv"},
      {"a link in the page's folder that leads out of it", "link.mrv", "link.mrv", nullptr},
      {"a FIFO in the page's folder", "pipe.mrv", "pipe.mrv", nullptr},
      {"a scene on the web", server.Url("/web.mrv"), "web.mrv", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    {
      std::lock_guard<std::mutex> lock(page.mutex);
      page.calls.clear();
    }
    const std::string error = "OnError('" + row.told + "',-1);";
    const std::string complete = "OnFileDownloadComplete('" + row.told + "',-1);";
    const std::string shown = row.shown ? std::string("OnSceneLoad('") + row.shown + "');" : "";
    Run("Viewer().LoadScene('" + row.load + "')");
    EXPECT_TRUE(DrawUntil([&] {
      return page.Heard(error) && page.Heard(complete) && (shown.empty() || page.Heard(shown));
    })) << page.All();
    // Nothing still reads the FIFO: a reader held in it is let go, so that a
    // failing row ends.
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    EXPECT_EQ(writer, -1) << "the FIFO was opened";
    if (writer >= 0) close(writer);
    {
      std::lock_guard<std::mutex> lock(page.mutex);
      const auto at = [&](const std::string& call) {
        return std::find(page.calls.begin(), page.calls.end(), call) - page.calls.begin();
      };
      EXPECT_LT(at(error), at(complete)) << "the load's failure is told before the download's end";
    }
    EXPECT_EQ(page.CountPrefix("OnError("), 1) << page.All();
    EXPECT_EQ(page.CountPrefix("OnFileDownloadComplete("), 1) << page.All();
    EXPECT_EQ(page.CountPrefix("OnSceneLoad("), row.shown ? 1 : 0) << page.All();
    EXPECT_EQ(page.CountPrefix("OnLODMerge("), 0) << page.All();
    EXPECT_EQ(page.CountPrefix("OnExternalResourceMerge("), 0) << page.All();
  }
}
