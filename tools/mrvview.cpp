// mrvview: the headless viewer. It builds one viewer instance the way a
// page does (the whole viewer application of the viewer factory) on the
// offscreen window backend, loads a scene file and installs it as the
// download worker does (an http or https URL is loaded through the
// viewer's LoadScene, downloaded by the download worker), draws a fixed
// number of frames a fixed time step apart, and saves the last frame as an
// image. Every frame after the first, and the image, are drawn once the
// files that the install and the frames before asked for (levels of
// detail, external content and bitmaps, the parts of a web scene) have
// arrived and been handed over, or failed. Every page event is enabled;
// each page call is printed on its own line as it comes.
//
//   mrvview [--size WxH] [--frames N] [--step MS] [--level L] [--out FILE]
//           [--timing] [name=value ...] [--] SCENE
//
// --size is the engine window's client size (640x480), --frames the number
// of frames (30), --step the scene time between them in milliseconds (40),
// --level the image's refinement level (0), --out the image (the scene's
// base name + ".png"), --timing prints "mrvview: first frame T ms after
// start" once the first frame is drawn, T counted from the process's start
// as the kernel notes it. name=value pairs are page parameters
// ("realtimeantialias" and "antialiaspasses" are 0 unless given); "--"
// ends the options, so that the next argument is the scene whatever it
// holds ('=' or a leading '-'). The output is the same on every machine
// for the same scene and arguments.
// Prints "mrvview: wrote FILE (W x H), N frames in T ms"; a failure prints
// one line and exits 1 (a URL whose download or load fails too, once the
// page calls of the failure were printed: "mrvview: URL could not be
// downloaded: REASON" with the download layer's reason, "URL downloaded,
// but is not a scene file or is damaged", "URL: beyond the load limits"
// when its load went past the load limits, or "URL did not finish within
// 90 s"; "SCENE: its files did not finish loading within 90 s" for the
// files the frames wait for; no per-run folder, found before anything is
// drawn or written; a level or window size the snapshot rule refuses,
// found before anything is drawn; an --out that cannot be replaced ("cannot write FILE: it is a
// pipe, not a file"), found before the scene is loaded; SIGINT, SIGTERM or SIGHUP, which end the run in order without an
// image, also between the image's tiles and until it replaces --out; a
// standard output whose reader went away, which ends the run as they do), a
// wrong command line exits 2 (also an output name whose extension the image
// writer does not know, the scene file itself or any other scene file).
// The image replaces --out whole or not at all: it is copied to a hidden
// file beside it first, so a failure ("cannot write FILE: No space left on
// device") or a stop leaves the old file. A second stop signal ends the
// process at once; signals ignored at the start (nohup) stay ignored.
// Memory or a thread that cannot be had ends the run with one line and
// exit 1 ("mrvview: cannot start: ...", "mrvview: out of memory"); an end
// that stands still for 10 s (a stuck drawing driver) ends the process
// (tools/ProgramEnd.h).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "core/Core.h"
#include "core/Host.h"
#include "core/Iterator.h"
#include "core/ModuleContainer.h"
#include "core/String.h"
#include "core/SystemApp.h"
#include "control/ChildWindow.h"
#include "control/EngineKinds.h"
#include "interfaces/EngineMessages.h"
#include "interfaces/EventManager.h"
#include "interfaces/Renderer.h"
#include "platform/Interrupt.h"
#include "platform/MessageQueue.h"
#include "platform/ProcessClock.h"
#include "platform/ProcessMemory.h"
#include "platform/System.h"
#include "platform/Window.h"
#include "platform/text/Text.h"
#include "platform/video/Machine.h"
#include "scene/Bitmap.h"
#include "scene/Camera.h"
#include "scene/ImageFile.h"
#include "scene/SceneGraph.h"
#include "scene/SceneKinds.h"
#include "tools/ProgramEnd.h"
#include "tools/PathCheck.h"
#include "tools/SceneLoadFailure.h"
#include "tools/SnapshotTarget.h"
#include "tools/StandardOutput.h"
#include "tools/WholeFile.h"
#include "scene/Viewport.h"
#include "script/ScriptKinds.h"
#include "viewer/AppFactory.h"
#include "viewer/DownloadModuleImp.h"
#include "viewer/FileDownloadQueue.h"
#include "viewer/FileDownloader.h"
#include "viewer/Paintable.h"
#include "viewer/RendererImp.h"
#include "viewer/SnapshotPlan.h"
#include "viewer/ViewerKinds.h"
#include "viewer/ViewerModule.h"
#include "viewer/Win32Window.h"
#include "viewer/video/VideoKinds.h"
#include "tools/FolderUrl.h"

namespace {

using namespace MRV2;
namespace fs = std::filesystem;

int Fail(const std::string& message) {
  std::fprintf(stderr, "mrvview: %s\n", message.c_str());
  return 1;
}

int Usage() {
  std::fprintf(stderr,
               "usage: mrvview [--size WxH] [--frames N] [--step MS] [--level L] [--out FILE] "
               "[--timing] [name=value ...] [--] SCENE\n");
  return 2;
}

/// The page: its parameters, found without regard to case. It prints every
/// page call and notes a failed scene download or load.
class PageHost final : public Host {
public:
  int RunPageScript(const char* text) override {
    const std::string call = text ? text : "";
    {
      std::lock_guard<std::mutex> lock(mutex);
      std::fputs(call.c_str(), stdout);
      std::fputc('\n', stdout);
      // A reader that went away stops the run, as Ctrl-C does.
      MrvTools::FlushOutput();
    }
    const bool complete = call.rfind("OnFileDownloadComplete(", 0) == 0;
    const bool completeFailed = complete && call.size() > 5 && call.compare(call.size() - 5, 5, ",-1);") == 0;
    if (call.rfind("OnError(", 0) == 0 || completeFailed) failed = true;
    if (completeFailed) downloadFailed = true;
    if (complete) completed = true;
    return 0;
  }
  int OpenUrlInNewWindow(const char*) override { return 1; }
  int OpenUrl(const char*) override { return 1; }
  int PostDataToNewWindow(const char*, const void*, int) override { return 1; }
  /// Relative URLs are resolved against "baseurl", as a page resolves
  /// them; absolute ones are taken as they are.
  int ResolveUrl(const char* url, String* out) override {
    if (!out) return 0;
    out->Set(url);
    std::string base;
    {
      std::lock_guard<std::mutex> lock(valuesLock);
      auto it = values.find("baseurl");
      if (it != values.end()) base = it->second;
    }
    if (!base.empty()) ResolveAgainstBaseUrl(url, base.c_str(), out);
    return 0;
  }
  int SetIntProperty(const char* name, int value) override {
    std::lock_guard<std::mutex> lock(valuesLock);
    values[Key(name)] = std::to_string(value);
    return 0;
  }
  int GetIntProperty(const char* name, int* out) override {
    std::lock_guard<std::mutex> lock(valuesLock);
    auto it = values.find(Key(name));
    if (it != values.end() && out) *out = std::atoi(it->second.c_str());
    return 0;
  }
  int SetStringProperty(const char* name, const char* text) override {
    std::lock_guard<std::mutex> lock(valuesLock);
    values[Key(name)] = text ? text : "";
    return 0;
  }
  int GetStringProperty(const char* name, String* out) override {
    std::lock_guard<std::mutex> lock(valuesLock);
    auto it = values.find(Key(name));
    if (it != values.end() && out && !it->second.empty()) out->Set(it->second.c_str());
    return 0;
  }
  std::map<std::string, std::string> values;  // under valuesLock: engine and download threads read them
  std::mutex valuesLock;
  std::mutex mutex;
  std::atomic<bool> failed{false};
  std::atomic<bool> completed{false};  // an "OnFileDownloadComplete" was handed over
  std::atomic<bool> downloadFailed{false};  // one that told of a failed download

  static std::string Key(const char* name) {
    std::string key = name ? name : "";
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
  }
};

/// A whole number within [low, high], or false.
bool ParseNumber(const char* text, long low, long high, int* out) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (!*text || *end || value < low || value > high) return false;
  *out = static_cast<int>(value);
  return true;
}

struct Options {
  int width = 640, height = 480, frames = 30, step = 40, level = 0;
  bool timing = false;
  std::string out, scene;
  PageHost host;
};

/// Reads the command line; false for a wrong one.
bool ParseOptions(int argc, char** argv, Options* o) {
  o->host.SetStringProperty("realtimeantialias", "0");
  o->host.SetStringProperty("antialiaspasses", "0");
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](int* out, long low, long high) { return i + 1 < argc && ParseNumber(argv[++i], low, high, out); };
    if (optionsEnded) {
      // After "--" the one argument left is the scene, whatever it holds.
      if (!o->scene.empty()) return false;
      o->scene = arg;
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--size") {
      // WxH and nothing more, each side 1-8192.
      if (i + 1 >= argc) return false;
      const std::string size = argv[++i];
      const size_t x = size.find('x');
      if (x == std::string::npos || !ParseNumber(size.substr(0, x).c_str(), 1, 8192, &o->width) ||
          !ParseNumber(size.substr(x + 1).c_str(), 1, 8192, &o->height))
        return false;
    } else if (arg == "--frames") {
      if (!value(&o->frames, 1, 100000)) return false;
    } else if (arg == "--step") {
      if (!value(&o->step, 0, 1000)) return false;
    } else if (arg == "--level") {
      if (!value(&o->level, 0, 13)) return false;
    } else if (arg == "--timing") {
      o->timing = true;
    } else if (arg == "--out") {
      if (i + 1 >= argc) return false;
      o->out = argv[++i];
    } else if (!arg.empty() && arg[0] != '-' && arg.find('=') != std::string::npos) {
      o->host.SetStringProperty(arg.substr(0, arg.find('=')).c_str(), arg.substr(arg.find('=') + 1).c_str());
    } else if (!arg.empty() && arg[0] != '-' && o->scene.empty()) {
      o->scene = arg;
    } else {
      return false;
    }
  }
  if (o->scene.empty()) return false;
  o->host.SetIntProperty("width", o->width);
  o->host.SetIntProperty("height", o->height);
  if (o->out.empty()) o->out = fs::path(o->scene).stem().string() + ".png";
  return true;
}

/// "a" or "an" before a number as it is read out.
const char* ArticleFor(long long number) {
  const long long thousands = number / 1000;
  return std::to_string(number)[0] == '8' || thousands == 11 || thousands == 18 ? "an" : "a";
}

/// Checks the image the command line asks for before anything is drawn:
/// 0 when it can be made; else prints why and gives the exit code (2 for
/// an output name the image writer does not know or that names the scene
/// file itself, 1 for a level or size
/// the snapshot rule refuses). mrvview draws on the offscreen device,
/// which draws supersampled tiles.
int CheckImageRequest(const Options& o) {
  // The image written over the scene file (a scene may have any name) would
  // lose the scene.
  switch (MrvTools::CheckSnapshotTarget(o.out, o.scene)) {
    case MrvTools::SnapshotTarget::kAllowed: break;
    case MrvTools::SnapshotTarget::kNotAnImageName:
    case MrvTools::SnapshotTarget::kNotAPngName:  // only the hosts' check answers it
      std::fprintf(stderr, "mrvview: %s is not an image file name (%s)\n", o.out.c_str(), ImageFileExtensions());
      return 2;
    case MrvTools::SnapshotTarget::kTheScene:
      std::fprintf(stderr, "mrvview: --out %s would write over the scene %s\n", o.out.c_str(), o.scene.c_str());
      return 2;
    case MrvTools::SnapshotTarget::kASceneFile:
      std::fprintf(stderr, "mrvview: --out %s would write over a scene file\n", o.out.c_str());
      return 2;
  }
  const SnapshotPlan plan = PlanSnapshot(o.width, o.height, o.level, true);
  const auto n = static_cast<long long>(plan.tilesPerSide);
  char text[200] = "";
  switch (plan.fault) {
    case SnapshotPlan::Fault::kNone: return 0;
    case SnapshotPlan::Fault::kBadLevel: std::snprintf(text, sizeof(text), "level %d is negative", o.level); break;
    case SnapshotPlan::Fault::kTooManyTiles:
      std::snprintf(text, sizeof(text), "level %d needs %lld tiles; at most %lld", o.level,
                    static_cast<long long>(plan.tileCount), static_cast<long long>(kMaxSnapshotTiles));
      break;
    case SnapshotPlan::Fault::kViewTooSmall:
      std::snprintf(text, sizeof(text), "a %d x %d view is too small for level %d; at least %lld x %lld", o.width,
                    o.height, o.level, n, n);
      break;
    case SnapshotPlan::Fault::kImageTooLarge: {
      const auto w = static_cast<long long>(plan.imageWidth), h = static_cast<long long>(plan.imageHeight);
      std::snprintf(text, sizeof(text), "level %d needs %s %lld x %lld image; at most %lld pixels a side", o.level,
                    ArticleFor(w), w, h, static_cast<long long>(kMaxSnapshotSide));
      break;
    }
  }
  return Fail(text);
}

/// Serves this thread's messages until none waits; the number served.
int Pump() {
  Platform::MSG msg;
  int served = 0;
  while (Platform::PeekMessage(&msg, 0, 0, 0, Platform::PM_REMOVE)) {
    Platform::TranslateMessage(&msg);
    Platform::DispatchMessage(&msg);
    ++served;
  }
  return served;
}

/// Serves this thread's messages as Pump does, in their order, until none
/// waits but a window's paint, which is left waiting; the number served.
int PumpLeavingPaint() {
  Platform::MSG msg;
  int served = 0;
  // A paint is there only once no other message waits.
  while (Platform::PeekMessage(&msg, 0, 0, 0, Platform::PM_NOREMOVE) && msg.message != Platform::WM_PAINT &&
         Platform::PeekMessage(&msg, 0, 0, 0, Platform::PM_REMOVE) && msg.message != Platform::WM_PAINT) {
    Platform::TranslateMessage(&msg);
    Platform::DispatchMessage(&msg);
    ++served;
  }
  return served;
}

template <class T>
T* FirstOf(SceneGraph* scene) {
  Iterator* it = scene->GetList(T::kKind, 1);
  if (!it) return nullptr;
  it->First();
  T* first = it->IsEnd() ? nullptr : KindCastAs<T>(static_cast<Element*>(it->GetCurrent()));
  scene->ReleaseList(T::kKind, &it);
  return first;
}

/// The viewer application as the viewer factory builds it, started, with
/// every page event enabled; null when it cannot be made or started.
ModuleContainer* BuildApplication(Core* core, Host* host) {
  Ref<Element> factory(core->Create(Kind::ViewerFactory, 0));
  auto* app = static_cast<AppFactory*>(factory ? factory->GetInterface(AppFactory::kInterfaceId) : nullptr);
  ModuleContainer* container = nullptr;
  if (!app || app->CreateApplication(host, &container) != 0) {
    if (container) container->Release();
    return nullptr;
  }
  if (container->StartModules() != 0) {
    container->StopModules();
    container->Release();
    app->DestroyApplication();
    return nullptr;
  }
  if (auto* events = KindCastAs<EventManager>(core->GetInstance(Kind::EventManager)))
    for (int id = 0; id < events->GetEventCount(); ++id) events->SetEventEnabled(id, 1);
  app->DestroyApplication();
  return container;
}

bool IsWebUrl(const std::string& text) {
  std::string lower = text.substr(0, 8);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

/// Without a "baseurl" parameter the scene's own folder is the page's, so
/// that the files the scene names beside itself load.
void SetDefaultBaseUrl(Options* o) {
  if (o->host.values.count("baseurl")) return;
  std::string base;
  if (IsWebUrl(o->scene)) {
    PageBaseUrl(o->scene.c_str(), &base);
  } else {
    std::error_code ec;
    const fs::path file = fs::absolute(o->scene, ec);
    if (!ec) base = MrvTools::FolderFileUrl(file.parent_path().string());
  }
  if (!base.empty()) o->host.SetStringProperty("baseurl", base.c_str());
}

/// How long a web scene may take, download and load together, and how long
/// the frames wait for the loads under way: longer than the download
/// layer's own deadlines, so that its reason comes first.
constexpr int kWebLoadSeconds = 90;

/// How loading a web scene ended.
enum class WebLoad {
  Installed,
  NotStarted,      // the viewer did not take the URL
  DownloadFailed,  // the download layer's reason (if any) in *why
  NotAScene,       // downloaded, but the scene cannot be read
  BeyondLimits,    // downloaded, but its load went past the load limits
  Failed,          // a load failure the page heard of without its download's end
  TimedOut,        // neither done nor failed within kWebLoadSeconds
  Stopped,         // a stop request (a signal) came first
};

/// Loads url through the viewer and waits until its scene is installed,
/// its download or load fails, kWebLoadSeconds pass or a stop is
/// requested; after a failure the page calls still queued are handed over
/// before it returns. *why gets the download's reason when it failed.
/// Until the scene is installed the window's paint waits: the first paint
/// after the start goes to the scene, as it does to a scene from disk.
WebLoad LoadFromWeb(Core* core, ModuleContainer* container, PageHost& host, const std::string& url, std::string* why) {
  auto* viewer = KindCastAs<ViewerModule>(container->FindModule(Kind::ViewerModule));
  Element* before = core->GetInstance(Kind::SceneGraph);
  if (!viewer || viewer->LoadScene(url.c_str()) != 0) return WebLoad::NotStarted;
  const auto start = std::chrono::steady_clock::now();
  while (!host.failed) {
    PumpLeavingPaint();
    if (core->GetInstance(Kind::SceneGraph) != before) return WebLoad::Installed;
    if (Platform::StopRequested()) return WebLoad::Stopped;
    if (std::chrono::steady_clock::now() - start >= std::chrono::seconds(kWebLoadSeconds)) return WebLoad::TimedOut;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The end of the download reaches the page after "OnError" (it comes
  // through the engine window): wait for it a little.
  const auto failedAt = std::chrono::steady_clock::now();
  while (host.failed && !host.completed && std::chrono::steady_clock::now() - failedAt < std::chrono::seconds(5)) {
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Pump();
  if (auto* downloader = KindCastAs<FileDownloader>(core->GetInstance(Kind::FileDownloader)))
    *why = downloader->GetLastErrorText();
  if (host.downloadFailed || !why->empty()) return WebLoad::DownloadFailed;
  if (!host.completed) return WebLoad::Failed;
  auto* downloads = dynamic_cast<DownloadModuleImp*>(core->GetInstance(Kind::DownloadModule));
  return downloads && downloads->LastSceneLoadOverLimit() ? WebLoad::BeyondLimits : WebLoad::NotAScene;
}

/// The failure line's text for a web scene that was not installed.
std::string WebLoadFailure(const std::string& url, WebLoad outcome, const std::string& why) {
  switch (outcome) {
    case WebLoad::DownloadFailed:
      return url + " could not be downloaded" + (why.empty() ? std::string() : ": " + why);
    case WebLoad::NotAScene: return url + " downloaded, but is not a scene file or is damaged";
    case WebLoad::BeyondLimits: return url + ": beyond the load limits";
    case WebLoad::TimedOut: return url + " did not finish within " + std::to_string(kWebLoadSeconds) + " s";
    case WebLoad::Stopped: return "stopped before the image was made";
    default: return url + " could not be downloaded or loaded";
  }
}

/// How waiting for the loads under way ended.
enum class Loads { Done, Stopped, TimedOut };

/// Serves the engine window until no load is under way: every file the
/// scene's install or a frame asked for has been downloaded or failed and
/// what it brought was handed over (merged, shown or failed, its page calls
/// printed), also what those loads asked for in turn. Each download ends
/// within the download layer's own deadlines; a stop request ends the wait,
/// and so does kWebLoadSeconds without the loads ending.
Loads FinishLoads(Core* core) {
  auto* queue = KindCastAs<FileDownloadQueue>(core->GetInstance(Kind::FileDownloadQueue));
  auto* app = KindCastAs<SystemApp>(core->GetInstance(Kind::SystemApp));
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    // With no load under way, what the hand-overs posted waits in the
    // queue: once it is served with nothing more to serve, nothing is
    // coming. Serving it may start loads of its own (a level's bitmaps).
    const bool idle = !queue || !queue->IsLoading();
    const int served = Pump();
    if (idle && served == 0) return Loads::Done;
    if (Platform::StopRequested()) return Loads::Stopped;
    if (std::chrono::steady_clock::now() - start >= std::chrono::seconds(kWebLoadSeconds)) return Loads::TimedOut;
    if (served > 0) continue;
    // The worker's hand-over is a message too: it ends this wait at once.
    if (app)
      app->WaitForMessages(5);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

/// Draws the image for a file called name into *bytes, encoded as its
/// extension says, with its size; a stop request gives it up between its
/// tiles. RendererImp::MakeImage's answer (1 without a renderer).
int MakeImage(Renderer* renderer, const std::string& name, int level, std::string* bytes, int* width,
              int* height) {
  auto* imp = dynamic_cast<RendererImp*>(renderer);
  if (!imp) return 1;
  imp->SetStopCheck(&Platform::StopRequested);
  const int made = imp->MakeImage(name.c_str(), level, 0.1f, bytes, width, height);
  imp->SetStopCheck(nullptr);
  return made;
}

int View(Core* core, Options& o) {
  const bool web = IsWebUrl(o.scene);
  if (const std::string why = web ? std::string() : MrvTools::MissingReason(o.scene); !why.empty())
    return Fail(o.scene + " " + why);
  // FILE is checked before the first frame: a target that cannot be
  // replaced is named before any work.
  if (const std::string why = MrvTools::ReplaceRefusal(o.out); !why.empty())
    return Fail("cannot write " + o.out + ": " + why);
  ModuleContainer* container = BuildApplication(core, &o.host);
  if (!container) {
    // A drawing driver refused for want of room (its threads, its first
    // context) is named.
    const std::string refusal = Platform::Video::SoftwareDisplayRefusal();
    return Fail(refusal.empty() ? "the viewer could not start (no drawing device?)" : "cannot start: " + refusal);
  }
  int result = 0;
  Ref<SceneGraph> scene;
  bool loaded = false, installLoads = false;
  WebLoad webLoad = WebLoad::NotStarted;
  std::string why;
  if (web) {
    webLoad = LoadFromWeb(core, container, o.host, o.scene, &why);
    loaded = webLoad == WebLoad::Installed;
    scene = Ref<SceneGraph>(KindCastAs<SceneGraph>(core->GetInstance(Kind::SceneGraph)));
  } else {
    scene = Ref<SceneGraph>(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
    const std::string absolute = MrvTools::AbsolutePath(o.scene);
    loaded = scene && scene->SetFileName(absolute.c_str()) == 0 && scene->Load() == 0;
  }
  if (!loaded) {
    // A stop request ends a local load part way, as it ends a web one.
    const bool stopped = !web && Platform::StopRequested();
    result = Fail(stopped ? WebLoadFailure(o.scene, WebLoad::Stopped, why)
                  : web   ? WebLoadFailure(o.scene, webLoad, why)
                          : MrvTools::SceneLoadFailure(scene.get(), o.scene));
  } else {
    auto* native = InterfaceOf<Win32Window>(core->GetInstance(Kind::Window));
    Platform::HWND hwnd = native ? native->GetHwnd() : 0;
    if (!web) {
      // Installed as the download worker does: the first viewport and
      // camera current, then handed to the engine window.
      if (!scene->GetCurrentViewport()) scene->SetCurrentViewport(FirstOf<Viewport>(scene.get()));
      if (!scene->GetCurrentCamera()) scene->SetCurrentCamera(FirstOf<Camera>(scene.get()));
      scene->AddRef();  // the message's
      Platform::SendMessage(hwnd, WM_SCENE_LOADED, reinterpret_cast<uintptr_t>(static_cast<Element*>(scene.get())), 0);
    }
    // A page's background colour reaches the scene as the page's change
    // notice does.
    if (o.host.values.count("backcolor")) Platform::SendMessage(hwnd, WM_BACKCOLOR_CHANGED, 0, 0);
    // The files the install asked for (its nodes' content) are under way
    // now, before the window's first paint asks for any of its own.
    auto* queue = KindCastAs<FileDownloadQueue>(core->GetInstance(Kind::FileDownloadQueue));
    installLoads = queue && queue->IsLoading();
    // What the install posted, and the window's first paint, before the
    // first frame: a scene from the web is drawn as the same scene from
    // disk.
    Pump();
  }
  if (loaded) {
    auto* viewer = KindCastAs<ViewerModule>(core->GetInstance(Kind::ViewerModule));
    auto* painter = static_cast<Paintable*>(container->GetInterface(Paintable::kInterfaceId));
    auto* renderer = KindCastAs<Renderer>(core->GetInstance(Kind::Renderer));
    if (!viewer || !painter || !renderer || core->GetInstance(Kind::SceneGraph) != scene.get()) {
      result = Fail("the scene could not be installed");
    } else {
      viewer->SetScreenUpdateFrequency(1000);
      const auto start = std::chrono::steady_clock::now();
      bool stopped = false, outOfMemory = false, loadsTimedOut = false;
      // Every frame after the first, and the image, show what the frames
      // before asked for: the files they load arrive before the next one
      // is drawn, however busy the machine is. The first frame shows what
      // the install asked for likewise; a scene that asked for nothing is
      // drawn at once.
      auto finishLoads = [&] {
        const Loads loads = FinishLoads(core);
        stopped = loads == Loads::Stopped;
        loadsTimedOut = loads == Loads::TimedOut;
        return loads == Loads::Done;
      };
      for (int frame = 0; frame < o.frames; ++frame) {
        if ((frame > 0 || installLoads) && !finishLoads()) break;
        // A stop request ends the run in order, without an image.
        if ((stopped = Platform::StopRequested())) break;
        // So does a frame whose memory ran out.
        if ((outOfMemory = painter->Paint(o.step, 1) == Paintable::kPaintOutOfMemory)) break;
        // The frame was presented, its pixels read back from the drawing
        // target: counted before the messages, which may draw again.
        if (frame == 0 && o.timing) {
          std::printf("mrvview: first frame %.0f ms after start\n", Platform::MillisecondsSinceProcessStart());
          std::fflush(stdout);
        }
        Pump();
      }
      if (!stopped && !outOfMemory && !loadsTimedOut) finishLoads();
      const auto ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
      // The image is made in memory, then written whole to --out: a hidden
      // file beside it, synced once, takes its place only once complete. A
      // stop until then leaves --out as it was.
      const char* const kStopped = "stopped before the image was made";
      std::string bytes, why;
      int w = 0, h = 0, made = 0;
      if (stopped) {
        result = Fail(kStopped);
      } else if (outOfMemory) {
        result = Fail(o.scene + ": out of memory");
      } else if (loadsTimedOut) {
        result = Fail(o.scene + ": its files did not finish loading within " + std::to_string(kWebLoadSeconds) + " s");
      } else if ((made = MakeImage(renderer, fs::path(o.out).filename().string(), o.level, &bytes, &w, &h)) != 0) {
        const std::string failed =
            made == Renderer::kImageOutOfMemory ? o.scene + ": out of memory" : "the image could not be made";
        result = Fail(Platform::StopRequested() ? kStopped : failed);
      } else if (!(why = MrvTools::WriteWholeFile(o.out, bytes.data(), bytes.size(), &Platform::StopRequested))
                      .empty()) {
        result = Fail(Platform::StopRequested() ? kStopped : "cannot write " + o.out + ": " + why);
      } else {
        std::printf("mrvview: wrote %s (%d x %d), %d frames in %lld ms\n", o.out.c_str(), w, h, o.frames,
                    static_cast<long long>(ms));
      }
    }
  }
  // However the run ended, a drawing driver stuck in its end does not hold
  // the process.
  MrvTools::EndUnderDeadline(result != 0);
  container->StopModules();
  container->Release();
  Pump();
  return result;
}

/// Work run on a thread of its own from construction, joined when this
/// goes.
class BesideStart {
public:
  template <class Work>
  explicit BesideStart(Work work) : mThread(work) {}
  ~BesideStart() { mThread.join(); }
  BesideStart(const BesideStart&) = delete;
  BesideStart& operator=(const BesideStart&) = delete;

private:
  std::thread mThread;
};

/// Why there is no per-run folder, naming where it was looked for (TMPDIR
/// only when it is set).
std::string NoTempFolderText() {
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string given = tmpdir ? tmpdir : "";
  std::string refused;
  switch (Platform::GetTempSource(&refused)) {
    case Platform::TempSource::Tmpdir:
      return "no temporary folder (TMPDIR " + given + ": the per-run folder cannot be made there)";
    case Platform::TempSource::TmpRelativeTmpdir:
      return "no temporary folder (TMPDIR " + given +
             " is not a full path, and the per-run folder cannot be made in /tmp)";
    case Platform::TempSource::TmpChangeableTmpdir: {
      // Names the folder refused: TMPDIR itself, or one on its way.
      std::string named = given;
      while (named.size() > 1 && named.back() == '/') named.pop_back();
      const std::string what =
          refused.empty() || refused == named ? "TMPDIR " + given : refused + " (on the way to TMPDIR " + given + ")";
      return "no temporary folder (another user may change " + what +
             ", and the per-run folder cannot be made in /tmp)";
    }
    case Platform::TempSource::TmpNoTmpdir:
      break;
  }
  return "no temporary folder (the per-run folder cannot be made in /tmp)";
}

}  // namespace

int main(int argc, char** argv) try {
  // Memory or a thread that cannot be had ends the run with a line and
  // exit 1, on whichever thread it is found.
  MrvTools::EndOnResourceFailure("mrvview");
  Options options;
  if (!ParseOptions(argc, argv, &options)) return Usage();
  if (const int refused = CheckImageRequest(options)) return refused;
  // SIGINT, SIGTERM and SIGHUP end the run through its normal end, which
  // removes the per-run folder.
  Platform::CatchStopRequests();
  // A drawing driver that is stuck never holds a stop.
  if (!MrvTools::WatchStopDeadline()) return 1;
  // The drivers and fontconfig start beside the engine's own start (its
  // folders, registry and the scene file); the first device and the first
  // text wait for what is still under way.
  BesideStart displays(&Platform::Video::DetectDisplays);
  BesideStart fonts([] { Platform::PrepareFonts(); });
  SetDefaultBaseUrl(&options);
  RegisterEngineKinds(DefaultCreators());
  Platform::InitProgramMemory();
  Core* core = StartCore(nullptr, nullptr, 0, nullptr);
  if (!core) return Fail("the engine could not start");
  // The image is made in the per-run folder: without one, nothing is drawn.
  auto* app = KindCastAs<SystemApp>(core->GetInstance(Kind::SystemApp));
  int result = app && app->GetTempFolder() ? View(core, options) : Fail(NoTempFolderText());
  result = MrvTools::EndOutput("mrvview", result);
  MrvTools::EndUnderDeadline(result != 0);
  core->Release();
  BindCore(nullptr);
  return result;
} catch (...) {
  return MrvTools::EndForResourceFailure("mrvview");
}
