// mrvview: the headless viewer. It builds one viewer instance the way a
// page does (the modules of the viewer application without the download
// side) on the offscreen window backend, loads a scene file and installs it
// as the download worker does, draws a fixed number of frames a fixed time
// step apart, and saves the last frame as an image.
//
//   mrvview [--size WxH] [--frames N] [--step MS] [--level L] [--out FILE]
//           [name=value ...] SCENE
//
// --size is the engine window's client size (640x480), --frames the number
// of frames (30), --step the scene time between them in milliseconds (40),
// --level the image's refinement level (0), --out the image (the scene's
// base name + ".png"). name=value pairs are page parameters
// ("realtimeantialias" and "antialiaspasses" are 0 unless given). The
// output is the same on every machine for the same scene and arguments.
// Prints "mrvview: wrote FILE (W x H), N frames in T ms"; a failure prints
// one line and exits 1, a wrong command line exits 2.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "core/Core.h"
#include "core/Host.h"
#include "core/Iterator.h"
#include "core/String.h"
#include "core/SystemApp.h"
#include "platform/MessageQueue.h"
#include "platform/ProcessMemory.h"
#include "platform/Window.h"
#include "scene/Bitmap.h"
#include "scene/Camera.h"
#include "scene/SceneGraph.h"
#include "scene/SceneKinds.h"
#include "scene/Viewport.h"
#include "plan/PlanKinds.h"
#include "script/ScriptKinds.h"
#include "viewer/EngineMessages.h"
#include "viewer/InputManager.h"
#include "viewer/Keyboard.h"
#include "viewer/ModuleContainer.h"
#include "viewer/Mouse.h"
#include "viewer/Paintable.h"
#include "viewer/Renderer.h"
#include "viewer/ViewerKinds.h"
#include "viewer/ViewerModule.h"
#include "viewer/Win32Window.h"
#include "viewer/video/VideoKinds.h"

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
               "[name=value ...] SCENE\n");
  return 2;
}

/// The page: its parameters, found without regard to case.
class PageHost final : public Host {
public:
  int RunPageScript(const char*) override { return 0; }
  int OpenUrlInNewWindow(const char*) override { return 1; }
  int OpenUrl(const char*) override { return 1; }
  int PostDataToNewWindow(const char*, const void*, int) override { return 1; }
  int ResolveUrl(const char*, String*) override { return 0; }
  int SetIntProperty(const char* name, int value) override {
    values[Key(name)] = std::to_string(value);
    return 0;
  }
  int GetIntProperty(const char* name, int* out) override {
    auto it = values.find(Key(name));
    if (it != values.end() && out) *out = std::atoi(it->second.c_str());
    return 0;
  }
  int SetStringProperty(const char* name, const char* text) override {
    values[Key(name)] = text ? text : "";
    return 0;
  }
  int GetStringProperty(const char* name, String* out) override {
    auto it = values.find(Key(name));
    if (it != values.end() && out && !it->second.empty()) out->Set(it->second.c_str());
    return 0;
  }
  std::map<std::string, std::string> values;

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
  std::string out, scene;
  PageHost host;
};

/// Reads the command line; false for a wrong one.
bool ParseOptions(int argc, char** argv, Options* o) {
  o->host.SetStringProperty("realtimeantialias", "0");
  o->host.SetStringProperty("antialiaspasses", "0");
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](int* out, long low, long high) { return i + 1 < argc && ParseNumber(argv[++i], low, high, out); };
    if (arg == "--size") {
      if (i + 1 >= argc || std::sscanf(argv[++i], "%dx%d", &o->width, &o->height) != 2) return false;
      if (o->width < 1 || o->height < 1 || o->width > 8192 || o->height > 8192) return false;
    } else if (arg == "--frames") {
      if (!value(&o->frames, 1, 100000)) return false;
    } else if (arg == "--step") {
      if (!value(&o->step, 0, 1000)) return false;
    } else if (arg == "--level") {
      if (!value(&o->level, 0, 13)) return false;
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

void Pump() {
  Platform::MSG msg;
  while (Platform::PeekMessage(&msg, 0, 0, 0, Platform::PM_REMOVE)) {
    Platform::TranslateMessage(&msg);
    Platform::DispatchMessage(&msg);
  }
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

/// The viewer application without the download side; null when a module
/// cannot be made or started.
ModuleContainer* BuildApplication(Core* core, Host* host) {
  auto* container = AcquireInstanceAs<ModuleContainer>(core);
  if (!container) return nullptr;
  container->SetHost(host);
  bool ok = true;
  auto add = [&](Element* module) {
    ok = ok && module && container->AddModule(module) == 0;
    return ok;
  };
  add(AcquireInstance(core, Kind::MainWindowModule, 0));
  auto* input = AcquireInstanceAs<InputManager>(core);
  if (add(input)) container->RegisterInterface(input, InterfaceId::InputEvents);
  Element* mouse = AcquireInstance(core, Kind::Mouse, 0);
  Element* keyboard = AcquireInstance(core, Kind::Keyboard, 0);
  if (add(mouse) && add(keyboard)) {
    input->SetMouse(KindCastAs<Mouse>(mouse));
    input->SetKeyboard(KindCastAs<Keyboard>(keyboard));
  }
  Element* viewer = AcquireInstance(core, Kind::ViewerModule, 0);
  if (add(viewer)) {
    container->RegisterInterface(viewer, InterfaceId::Paintable);
    container->RegisterInterface(viewer, InterfaceId::AppRunner);
  }
  add(AcquireInstance(core, Kind::MessageModule, 0));
  add(AcquireInstance(core, Kind::ScriptModule, 0));
  if (Element* events = AcquireInstance(core, Kind::EventManager, 0)) events->Release();
  if (!ok || container->StartModules() != 0) {
    container->StopModules();
    container->Release();
    return nullptr;
  }
  return container;
}

int View(Core* core, Options& o) {
  if (!fs::exists(o.scene)) return Fail(o.scene + " does not exist");
  ModuleContainer* container = BuildApplication(core, &o.host);
  if (!container) return Fail("the viewer could not start (no drawing device?)");
  int result = 0;
  Ref<SceneGraph> scene(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
  const std::string absolute = fs::absolute(o.scene).string();
  if (!scene || scene->SetFileName(absolute.c_str()) != 0 || scene->Load() != 0) {
    result = Fail(o.scene + " is not a scene file or is damaged");
  } else {
    // Installed as the download worker does: the first viewport and camera
    // current, then handed to the engine window.
    if (!scene->GetCurrentViewport()) scene->SetCurrentViewport(FirstOf<Viewport>(scene.get()));
    if (!scene->GetCurrentCamera()) scene->SetCurrentCamera(FirstOf<Camera>(scene.get()));
    auto* native = InterfaceOf<Win32Window>(core->GetInstance(Kind::Window));
    Platform::HWND hwnd = native ? native->GetHwnd() : 0;
    Platform::SendMessage(hwnd, WM_SCENE_LOADED, reinterpret_cast<uintptr_t>(static_cast<Element*>(scene.get())), 0);
    // A page's background colour reaches the scene as the page's change
    // notice does.
    if (o.host.values.count("backcolor")) Platform::SendMessage(hwnd, WM_BACKCOLOR_CHANGED, 0, 0);
    Pump();
    auto* viewer = KindCastAs<ViewerModule>(core->GetInstance(Kind::ViewerModule));
    auto* painter = static_cast<Paintable*>(container->GetInterface(Paintable::kInterfaceId));
    auto* renderer = KindCastAs<Renderer>(core->GetInstance(Kind::Renderer));
    if (!viewer || !painter || !renderer || core->GetInstance(Kind::SceneGraph) != scene.get()) {
      result = Fail("the scene could not be installed");
    } else {
      viewer->SetScreenUpdateFrequency(1000);
      const auto start = std::chrono::steady_clock::now();
      for (int frame = 0; frame < o.frames; ++frame) {
        painter->Paint(o.step, 1);
        Pump();
      }
      const auto ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
      auto* app = KindCastAs<SystemApp>(core->GetInstance(Kind::SystemApp));
      const std::string image = std::string(app && app->GetTempFolder() ? app->GetTempFolder() : "") +
                                fs::path(o.out).filename().string();
      std::error_code ec;
      if (renderer->SaveImage(image.c_str(), o.level, 0.1f) != 0) {
        result = Fail("the image could not be made");
      } else if (!fs::copy_file(image, o.out, fs::copy_options::overwrite_existing, ec)) {
        result = Fail("cannot write " + o.out + ": " + ec.message());
      } else {
        Ref<Bitmap> saved(KindCastAs<Bitmap>(core->Create(Kind::Bitmap, 0)));
        int w = 0, h = 0;
        if (saved) {
          saved->SetFilePath(image.c_str());
          if (saved->Load(nullptr) == 0) {
            w = saved->GetBitmapWidth();
            h = saved->GetBitmapHeight();
          }
        }
        std::printf("mrvview: wrote %s (%d x %d), %d frames in %lld ms\n", o.out.c_str(), w, h, o.frames,
                    static_cast<long long>(ms));
      }
      fs::remove(image, ec);
    }
  }
  container->StopModules();
  container->Release();
  Pump();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) return Usage();
  RegisterSceneKinds(DefaultCreators());
  RegisterScriptKinds(DefaultCreators());
  RegisterPlanKinds(DefaultCreators());
  RegisterViewerKinds(DefaultCreators());
  RegisterVideoKinds(DefaultCreators());
  Platform::InitProgramMemory();
  Core* core = StartCore(nullptr, nullptr, 0, nullptr);
  if (!core) return Fail("the engine could not start");
  int result = View(core, options);
  std::fflush(stdout);
  core->Release();
  BindCore(nullptr);
  return result;
}
