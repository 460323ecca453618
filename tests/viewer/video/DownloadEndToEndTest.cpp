// End to end, offscreen: the whole viewer as the viewer factory builds it
// loads a scene from a URL through the download queue and the worker (with
// a stand-in HTTP stream), tells the page, installs and draws it; a URL
// that cannot be fetched fails with the page events of a failed load.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Name.h"
#include "core/SystemApp.h"
#include "interfaces/EventManager.h"
#include "interfaces/Renderer.h"
#include "interfaces/SceneGraphUtil.h"
#include "platform/MessageQueue.h"
#include "scene/Animatable.h"
#include "scene/Bitmap.h"
#include "scene/Camera.h"
#include "scene/Node.h"
#include "scene/SceneGraph.h"
#include "scene/Viewport.h"
#include "scene/ViewportFrame.h"
#include "script/ScriptEngine.h"
#include "script/ScriptKinds.h"
#include "tests/viewer/FakeInetFile.h"
#include "tests/viewer/video/VideoTestSupport.h"
#include "viewer/AppFactory.h"
#include "viewer/Paintable.h"
#include "viewer/ViewerModule.h"

using namespace MRV2;
using namespace ViewerTest;

namespace {

constexpr uint32_t kBackground = 0xFF2B3A4Cu;  // distinct from the default

/// A page of 160 x 120 that keeps its calls and takes URLs as they are.
class Page final : public Host {
public:
  int RunPageScript(const char* text) override {
    std::lock_guard<std::mutex> lock(mutex);
    calls.emplace_back(text ? text : "");
    return 0;
  }
  int OpenUrlInNewWindow(const char*) override { return 1; }
  int OpenUrl(const char*) override { return 1; }
  int PostDataToNewWindow(const char*, const void*, int) override { return 1; }
  int ResolveUrl(const char* url, String* out) override {
    out->Set(url);
    return 0;
  }
  int SetIntProperty(const char*, int) override { return 0; }
  int GetIntProperty(const char* name, int* out) override {
    if (std::strcmp(name, "width") == 0) *out = 160;
    if (std::strcmp(name, "height") == 0) *out = 120;
    return 0;
  }
  int SetStringProperty(const char*, const char*) override { return 0; }
  int GetStringProperty(const char*, String*) override { return 0; }
  bool Heard(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const std::string& c : calls)
      if (c == call) return true;
    return false;
  }
  int CountPrefix(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(mutex);
    int n = 0;
    for (const std::string& c : calls) n += c.rfind(prefix, 0) == 0;
    return n;
  }
  std::mutex mutex;
  std::vector<std::string> calls;
};

void Pump() {
  Platform::MSG msg;
  while (Platform::PeekMessage(&msg, 0, 0, 0, Platform::PM_REMOVE)) {
    Platform::TranslateMessage(&msg);
    Platform::DispatchMessage(&msg);
  }
}

/// The bytes of a scene file: a camera looking down -Z at a box, in a view
/// with its own background colour.
std::string SceneBytes(Core* core, const std::string& path) {
  Ref<SceneGraph> scene(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
  scene->SetSceneRoot(KindCastAs<Node>(scene->CreateElement(Kind::Node, "Scene")));
  scene->CreateElement(Kind::Camera, "Eye");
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
    if (container) {
      container->StopModules();
      container->Release();
      Pump();
    }
  }
  bool Build() {
    factory = Ref<Element>(core->Create(Kind::ViewerFactory, 0));
    auto* app = static_cast<AppFactory*>(factory->GetInterface(AppFactory::kInterfaceId));
    if (app->CreateApplication(&page, &container) != 0 || container->StartModules() != 0) return false;
    auto* events = KindCastAs<EventManager>(core->GetInstance(Kind::EventManager));
    for (int id = 0; id < events->GetEventCount(); ++id) events->SetEventEnabled(id, 1);
    return true;
  }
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
