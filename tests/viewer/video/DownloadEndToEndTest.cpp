// End to end, offscreen: the whole viewer as the viewer factory builds it
// loads a scene from a URL through the download queue and the worker (with
// a stand-in HTTP stream), tells the page, installs and draws it; a URL
// that cannot be fetched fails with the page events of a failed load. With
// a web server in the test, the worker's loads leave the engine thread's
// state alone while the pointer moves, and a host stops while a plan scene
// loads (the stop read by the load while its plan builds); these run under
// ThreadSanitizer too (tests/thread-tests.txt).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/LoadBudget.h"
#include "core/Name.h"
#include "core/String.h"
#include "core/SystemApp.h"
#include "interfaces/EventManager.h"
#include "interfaces/InputManager.h"
#include "interfaces/Renderer.h"
#include "interfaces/SceneGraphUtil.h"
#include "plan/PlanKinds.h"
#include "platform/http/Http.h"
#include "platform/MessageQueue.h"
#include "scene/Animatable.h"
#include "scene/Animation.h"
#include "scene/Bitmap.h"
#include "scene/Camera.h"
#include "scene/Node.h"
#include "scene/SceneGraph.h"
#include "scene/Viewport.h"
#include "scene/ViewportFrame.h"
#include "script/SceneGraphScript.h"
#include "script/ScriptEngine.h"
#include "script/ScriptKinds.h"
#include "tests/support/HttpTestServer.h"
#include "tests/viewer/FakeInetFile.h"
#include "tests/viewer/video/PageHostSupport.h"
#include "tests/viewer/video/VideoTestSupport.h"
#include "viewer/AppFactory.h"
#include "viewer/FileDownloader.h"
#include "viewer/InetFileImp.h"
#include "viewer/Paintable.h"
#include "viewer/ViewerModule.h"

using namespace MRV2;
using namespace ViewerTest;

namespace {

constexpr uint32_t kBackground = 0xFF2B3A4Cu;  // distinct from the default

/// The bytes of a scene file: a camera looking down -Z at a box, in a view
/// with its own background colour; with playing, an animation that plays.
std::string SceneBytes(Core* core, const std::string& path, bool playing = false) {
  Ref<SceneGraph> scene(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
  scene->SetSceneRoot(KindCastAs<Node>(scene->CreateElement(Kind::Node, "Scene")));
  scene->CreateElement(Kind::Camera, "Eye");
  if (playing) KindCastAs<Animation>(scene->CreateElement(Kind::Animation, "Turn"))->Play();
  auto* view = KindCastAs<Viewport>(scene->CreateElement(Kind::Viewport, "View"));
  auto* animatable = InterfaceOf<Animatable>(view);
  Iterator* frames = animatable->GetFrames(IteratorType::Read);
  for (frames->First(); !frames->IsEnd(); frames->Next())
    if (auto* look = KindCastAs<ViewportFrame>(static_cast<Element*>(frames->GetCurrent())))
      look->SetViewportBackgroundColor(kBackground);
  animatable->ReleaseFrames(&frames);
  Ref<SceneGraphUtil> util = Ref<SceneGraphUtil>::Adopt(AcquireInstanceAs<SceneGraphUtil>(core));
  Element* shown = core->GetInstance(Kind::SceneGraph);
  core->SetInstance(Kind::SceneGraph, scene.get());
  const float box[6] = {-1, 1, -1, 1, -1, 1};
  Node* crate = util->CreateNode(scene.get(), "Crate", nullptr, 0, 0, -6, 0, 0, 0, 1);
  util->GenerateBox(crate, box);
  core->SetInstance(Kind::SceneGraph, shown);
  scene->SetSaveFileName(path.c_str());
  EXPECT_EQ(scene->Save(), 0);
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

/// The bytes of a scene whose plan "Grid" has one floor of n x n rooms of
/// 300 x 300, made by script lines as a page makes it; a load of the file
/// builds the rooms.
std::string PlanGridBytes(Core* core, const std::string& path, int n) {
  Ref<SceneGraph> scene(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
  Element* shown = core->GetInstance(Kind::SceneGraph);
  core->SetInstance(Kind::SceneGraph, scene.get());
  {
    Ref<SceneGraphScript> service(KindCastAs<SceneGraphScript>(core->Create(Kind::SceneGraphScript, 0)));
    service->PrepareScene();
    auto run = [&](const std::string& line) {
      Ref<String> result(KindCastAs<String>(core->Create(Kind::String, 0)));
      EXPECT_EQ(service->Execute(line.c_str(), result.get(), 0), 0) << line;
    };
    const std::string floor = "PlanTool('Grid').Floor(0)";
    const int side = n + 1;
    run("CreatePlanTool('Grid')");
    run("PlanTool('Grid').CreateFloor(1)");
    run(floor + ".CreatePoint(" + std::to_string(side * side) + ")");
    for (int i = 0; i < side * side; ++i) {
      const std::string point = floor + ".Point(" + std::to_string(i) + ")";
      run(point + ".SetPointX(" + std::to_string(i % side * 300) + ")");
      run(point + ".SetPointY(" + std::to_string(i / side * 300) + ")");
    }
    std::vector<std::pair<int, int>> walls;
    for (int i = 0; i < side * side; ++i) {
      if (i % side < n) walls.emplace_back(i, i + 1);
      if (i / side < n) walls.emplace_back(i, i + side);
    }
    run(floor + ".CreateWall(" + std::to_string(walls.size()) + ")");
    for (size_t w = 0; w < walls.size(); ++w) {
      const std::string wall = floor + ".Wall(" + std::to_string(w) + ")";
      run(wall + ".SetSrcPoint(" + std::to_string(walls[w].first) + ")");
      run(wall + ".SetDesPoint(" + std::to_string(walls[w].second) + ")");
    }
  }
  core->SetInstance(Kind::SceneGraph, shown);
  scene->SetSaveFileName(path.c_str());
  EXPECT_EQ(scene->Save(), 0);
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct EndToEnd : ::testing::Test {
  EndToEnd() {
    FakeServer::Get().Reset();
    RegisterSceneKinds(core.Creators());
    RegisterScriptKinds(core.Creators());
    RegisterVideoKinds(core.Creators());
    core.Creators().Set(Kind::InetFile, &FakeInetFile::Make);
    auto* app = KindCastAs<SystemApp>(core->GetInstance(Kind::SystemApp));
    temp = app->GetTempFolder();
  }
  ~EndToEnd() override {
    StopViewer(container);
  }
  bool Build() { return StartViewer(core.get(), &page, &factory, &container); }
  void Run(const char* text) {
    auto* engine = KindCastAs<ScriptEngine>(core->GetInstance(Kind::ScriptEngine));
    Script* script = nullptr;
    ASSERT_EQ(engine->Compile(&script, text, nullptr), 0);
    Variant* result = nullptr;
    EXPECT_EQ(script->Run(&result, nullptr), 0) << text;
    script->Release();
  }
  /// Pumps the engine window until done() or ten seconds passed.
  template <class F>
  bool PumpUntil(F done) {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
      Pump();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  ViewerCore core;
  std::string temp;
  Page page;
  Ref<Element> factory;
  ModuleContainer* container = nullptr;
};

}  // namespace

TEST_F(EndToEnd, ASceneFromAUrlIsDownloadedToldLoadedAndDrawn) {
  const std::string bytes = SceneBytes(core.get(), temp + "made.mrv");
  ASSERT_GT(bytes.size(), 100u);
  FakeServer::Get().Put("http://127.0.0.1:1/a.mrv", {bytes});
  ASSERT_TRUE(Build());
  Element* before = core->GetInstance(Kind::SceneGraph);
  Run("Viewer().LoadScene('http://127.0.0.1:1/a.mrv')");
  ASSERT_TRUE(PumpUntil([&] { return page.Heard("OnSceneLoad('a.mrv');"); })) << ::testing::PrintToString(page.calls)
      << ::testing::PrintToString(FakeServer::Get().Opened());
  EXPECT_TRUE(page.Heard("OnFileDownloadComplete('a.mrv',0);"));
  EXPECT_GE(page.CountPrefix("OnFileDownloadProgress('a.mrv',"), 1);
  EXPECT_EQ(page.CountPrefix("OnError("), 0);
  auto* scene = KindCastAs<SceneGraph>(core->GetInstance(Kind::SceneGraph));
  ASSERT_NE(scene, before);
  ASSERT_NE(scene->GetCurrentCamera(), nullptr);

  auto* painter = static_cast<Paintable*>(container->GetInterface(Paintable::kInterfaceId));
  auto* renderer = KindCastAs<Renderer>(core->GetInstance(Kind::Renderer));
  KindCastAs<ViewerModule>(core->GetInstance(Kind::ViewerModule))->SetScreenUpdateFrequency(1000);
  for (int frame = 0; frame < 3; ++frame) {
    painter->Paint(40, 1);
    Pump();
  }
  const std::string image = temp + "drawn.png";
  ASSERT_EQ(renderer->SaveImage(image.c_str(), 0, 0.1f), 0);
  Ref<Bitmap> drawn(KindCastAs<Bitmap>(core->Create(Kind::Bitmap, 0)));
  drawn->SetFilePath(image.c_str());
  ASSERT_EQ(drawn->Load(nullptr), 0);
  EXPECT_EQ(drawn->GetBitmapWidth(), 160);
  EXPECT_EQ(drawn->GetBitmapHeight(), 120);
  ASSERT_EQ(drawn->Lock(nullptr, BitmapLock::kRead), 0);
  const unsigned char* pixels = drawn->GetPixels();
  ASSERT_NE(pixels, nullptr);
  auto rgb = [&](int x, int y) {
    const int bytes = drawn->GetPitch() / drawn->GetBitmapWidth();  // 3 or 4 a pixel
    const unsigned char* p = pixels + static_cast<ptrdiff_t>(y) * drawn->GetPitch() + x * bytes;
    return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
  };
  // The view's background in every corner, the box in the middle.
  const uint32_t background = rgb(2, 2);
  EXPECT_EQ(rgb(157, 2), background);
  EXPECT_EQ(rgb(2, 117), background);
  EXPECT_EQ(rgb(157, 117), background);
  EXPECT_NE(rgb(80, 60), background);
  drawn->Unlock(nullptr);
}

TEST_F(EndToEnd, AUrlThatCannotBeFetchedFailsTheLoad) {
  FakeServer::Get().Put("http://127.0.0.1:1/a.mrv", {"", true});
  ASSERT_TRUE(Build());
  Element* before = core->GetInstance(Kind::SceneGraph);
  Run("Viewer().LoadScene('http://127.0.0.1:1/a.mrv')");
  ASSERT_TRUE(PumpUntil([&] { return page.Heard("OnFileDownloadComplete('a.mrv',-1);") && page.Heard("OnError('a.mrv',-1);"); }));
  EXPECT_EQ(page.CountPrefix("OnSceneLoad("), 0);
  EXPECT_EQ(core->GetInstance(Kind::SceneGraph), before);
  EXPECT_FALSE(std::filesystem::exists(temp + "a.mrv"));
}

namespace {

/// The whole viewer fetching from a web server in the test, with the
/// engine thread (this one) moving the pointer over the engine window as a
/// visitor does while the download worker loads.
class EngineThreads : public EndToEnd {
protected:
  EngineThreads() {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"}) unsetenv(name);
    RegisterPlanKinds(core.Creators());
    core.Creators().Set(Kind::InetFile, &MakeElement<InetFileImp>);
  }
  /// The engine window's messages and pointer input until done() or twenty
  /// seconds passed: moves across the window, now and then a click and a
  /// wheel step, each through the window's own messages.
  template <class F>
  bool MoveUntil(F done) {
    auto* native = InterfaceOf<Win32Window>(core->GetInstance(Kind::Window));
    const Platform::HWND hwnd = native ? native->GetHwnd() : 0;
    const auto start = std::chrono::steady_clock::now();
    for (int step = 0; std::chrono::steady_clock::now() - start < std::chrono::seconds(20); ++step) {
      const Platform::LPARAM at = Platform::MAKELPARAM(step * 7 % 160, step * 3 % 120);
      Platform::SendMessage(hwnd, Platform::WM_MOUSEMOVE, 0, at);
      if (step % 16 == 0) {
        Platform::SendMessage(hwnd, Platform::WM_LBUTTONDOWN, 0, at);
        Platform::SendMessage(hwnd, Platform::WM_LBUTTONUP, 0, at);
        Platform::SendMessage(hwnd, Platform::WM_MOUSEWHEEL, Platform::MAKELPARAM(0, 120), at);
      }
      Pump();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  /// The cameras among the input manager's listeners.
  std::vector<Camera*> ListeningCameras() {
    std::vector<Camera*> cameras;
    auto* input = KindCastAs<InputManager>(core->GetInstance(Kind::InputManager));
    Iterator* it = input ? input->GetListeners(IteratorType::Read) : nullptr;
    if (!it) return cameras;
    for (it->First(); !it->IsEnd(); it->Next())
      if (auto* camera = KindCastAs<Camera>(static_cast<Element*>(it->GetCurrent()))) cameras.push_back(camera);
    input->ReleaseListeners(&it);
    return cameras;
  }

  MRV2Test::HttpTestServer server;
};

}  // namespace

// Content for a node and then three scenes for the page are fetched and
// loaded on the download thread while the pointer moves: the loads leave
// the input manager's listeners and the shown scene alone (the engine
// thread walks the one and reads the other for every move), and each scene
// is put on the input as it is installed, so that only the camera of the
// scene shown last listens.
TEST_F(EngineThreads, ThePointerMovesWhileTheWorkerLoadsScenesByUrl) {
  server.SetFile("/content.mrv", SceneBytes(core.get(), temp + "made-content.mrv", true));
  for (const char* name : {"a", "b", "c"})
    server.SetFile(std::string("/") + name + ".mrv", SceneBytes(core.get(), temp + "made-" + name + ".mrv", true));
  ASSERT_TRUE(Build());
  auto* first = KindCastAs<SceneGraph>(core->GetInstance(Kind::SceneGraph));
  auto* holder = KindCastAs<Node>(first->CreateElement(Kind::Node, "holder"));
  holder->SetExternalResourcePath(server.Url("/content.mrv").c_str());
  ASSERT_TRUE(MoveUntil([&] { return page.CountPrefix("OnExternalResourceMerge('(content)") == 1; }))
      << ::testing::PrintToString(page.calls);
  for (const char* name : {"a", "b", "c"})
    Run(("Viewer().LoadScene('" + server.Url(std::string("/") + name + ".mrv") + "')").c_str());
  ASSERT_TRUE(MoveUntil([&] { return page.Heard("OnSceneLoad('c.mrv');"); })) << ::testing::PrintToString(page.calls);
  EXPECT_TRUE(page.Heard("OnSceneLoad('a.mrv');"));
  EXPECT_TRUE(page.Heard("OnSceneLoad('b.mrv');"));
  EXPECT_EQ(page.CountPrefix("OnError("), 0);
  auto* shown = KindCastAs<SceneGraph>(core->GetInstance(Kind::SceneGraph));
  ASSERT_NE(shown->GetCurrentCamera(), nullptr);
  EXPECT_EQ(ListeningCameras(), std::vector<Camera*>{shown->GetCurrentCamera()});
}

namespace {

/// Holds the download worker's load once its plan has begun to build,
/// until the worker's stop is raised (or twenty seconds passed), and notes
/// what the load built meanwhile and after. The engine thread's own builds
/// pass.
struct HeldLoad {
  static inline std::thread::id engine;
  static inline std::atomic<bool> held{false}, sawStop{false};
  static inline std::atomic<int64_t> nodesAtStop{-1}, nodesAfterStop{-1};

  static void Hook(const LoadBudget& budget) {
    if (std::this_thread::get_id() == engine) return;
    const int64_t nodes = budget.Taken(LoadBudget::kPlanNodes);
    if (nodes == 0) return;
    if (held.exchange(true)) {
      if (sawStop) nodesAfterStop = nodes;
      return;
    }
    const Platform::AbortSignal stop = Platform::ThreadStopSignal();
    const auto start = std::chrono::steady_clock::now();
    while (!(stop && stop->load()) && std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    nodesAtStop = nodes;
    sawStop = stop && stop->load();
  }
};

}  // namespace

// A host stops as the programs stop (StopModules, then the container's
// release) while the download thread loads a plan scene, whose build takes
// the scene construction service the viewer module lets go when it stops:
// the download thread is stopped and joined before any module stops. The
// worker's load is held while its plan builds (the pointer moving
// meanwhile) until the stop is raised: the load reads it there and ends as
// a cancelled one, building nothing more, with no page event and nothing
// installed.
TEST_F(EngineThreads, AHostStopsWhileTheWorkerLoadsAPlanScene) {
#ifdef NDEBUG
  GTEST_SKIP() << "the hook that holds the load is called in builds with assertions only";
#endif
  server.SetFile("/grid.mrv", PlanGridBytes(core.get(), temp + "made-grid.mrv", 6));
  ASSERT_TRUE(Build());
  HeldLoad::engine = std::this_thread::get_id();
  LoadBudget::SetStopReadHook(&HeldLoad::Hook);
  struct Unhook {
    ~Unhook() { LoadBudget::SetStopReadHook(nullptr); }
  } unhook;
  Run(("Viewer().LoadScene('" + server.Url("/grid.mrv") + "')").c_str());
  ASSERT_TRUE(MoveUntil([&] { return HeldLoad::held.load(); })) << ::testing::PrintToString(page.calls);
  EXPECT_TRUE(page.Heard("OnFileDownloadComplete('grid.mrv',0);"));
  auto* downloader = KindCastAs<FileDownloader>(core->GetInstance(Kind::FileDownloader));
  ASSERT_NE(downloader, nullptr);
  const auto stopped = std::chrono::steady_clock::now();
  ASSERT_EQ(container->StopModules(), 0);
  const auto took = std::chrono::steady_clock::now() - stopped;
  EXPECT_TRUE(downloader->IsCancelled()) << "the modules stopped with the download thread running";
  EXPECT_TRUE(HeldLoad::sawStop) << "the stop did not come while the load was held";
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_GT(HeldLoad::nodesAtStop.load(), 0);
  // The reads after the stop saw the nodes of the stop, and no more.
  EXPECT_TRUE(HeldLoad::nodesAfterStop == -1 || HeldLoad::nodesAfterStop == HeldLoad::nodesAtStop)
      << HeldLoad::nodesAfterStop << " nodes after the stop, " << HeldLoad::nodesAtStop << " at it";
  container->Release();
  container = nullptr;
  Pump();
  EXPECT_EQ(page.CountPrefix("OnSceneLoad("), 0);
  EXPECT_EQ(page.CountPrefix("OnError("), 0);
}
