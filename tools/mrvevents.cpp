// mrvevents: runs one viewer instance's engine thread with an offscreen
// 640 x 480 engine window, the input, event, cursor, message and script
// modules, and plays the part of the page: it prints every page call the
// engine makes, feeds it mouse and key input and runs script commands read
// from standard input, one line at a time.
//
//   mrvevents [--events=ID,...]
//
// Input lines:
//   move X Y                     pointer to client pixel X, Y
//   down|up left|right|middle X Y
//   wheel DELTA X Y              (120 a notch)
//   key VK down|up               virtual key in hex (0x41, A3)
//   run TEXT                     compiled here, run on the engine thread
// Output lines: each page call, "cursor NAME" when the cursor changes,
// "result TEXT" after a run, "error compile failed" when TEXT does not
// compile, "error ..." for a line it cannot read. Everything a line causes
// is printed before the next line is read.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/Core.h"
#include "core/Host.h"
#include "core/Iterator.h"
#include "core/ModuleContainer.h"
#include "core/String.h"
#include "interfaces/EngineMessages.h"
#include "interfaces/EventManager.h"
#include "interfaces/InputManager.h"
#include "interfaces/Keyboard.h"
#include "interfaces/Mouse.h"
#include "physics/PhysicsKinds.h"
#include "platform/Interrupt.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "scene/SceneKinds.h"
#include "script/ScriptEngine.h"
#include "script/ScriptError.h"
#include "script/ScriptKinds.h"
#include "tools/ProgramEnd.h"
#include "tools/InputLines.h"
#include "tools/StandardOutput.h"
#include "viewer/ViewerKinds.h"
#include "viewer/Win32Window.h"
#include "viewer/Window.h"

namespace {

using namespace MRV2;

std::mutex gOutput;

void PrintLine(const std::string& line) {
  std::lock_guard<std::mutex> lock(gOutput);
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

/// The page: prints what the engine hands it; 640 x 480, no parent window.
class PrintingHost final : public Host {
public:
  int RunPageScript(const char* text) override {
    PrintLine(text ? text : "");
    return 0;
  }
  int OpenUrlInNewWindow(const char*) override { return 1; }
  int OpenUrl(const char*) override { return 1; }
  int PostDataToNewWindow(const char*, const void*, int) override { return 1; }
  int ResolveUrl(const char*, String*) override { return 0; }
  int SetIntProperty(const char*, int) override { return 0; }
  int GetIntProperty(const char* name, int* out) override {
    if (std::strcmp(name, "width") == 0) *out = 640;
    if (std::strcmp(name, "height") == 0) *out = 480;
    return 0;
  }
  int SetStringProperty(const char*, const char*) override { return 0; }
  int GetStringProperty(const char*, String*) override { return 0; }
};

/// The page command's compile errors become "OnScriptError", as the
/// engine's own sink does.
class PageSink final : public ScriptError {
public:
  explicit PageSink(Core* core) : mCore(core) {}
  void ReportError(const char* text) override { FirePageEvent(mCore, 14, {text}); }

private:
  Core* mCore;
};

constexpr uint32_t kFlush = Platform::WM_APP + 200;

/// The engine thread: builds the modules, then gets and dispatches
/// messages until the engine window is gone. A flush message reports a
/// cursor change and wakes the reading thread.
class Engine {
public:
  Engine(Core* core, Host* host, std::vector<int> enabled) : mCore(core), mHost(host), mEnabled(std::move(enabled)) {}

  bool Start() {
    mThread = std::thread([this] { Main(); });
    std::unique_lock<std::mutex> lock(mMutex);
    mCondition.wait(lock, [this] { return mState != 0; });
    return mState == 1;
  }
  /// Waits until the engine thread has handled everything queued so far.
  void Flush() {
    std::unique_lock<std::mutex> lock(mMutex);
    long target = ++mFlushAsked;
    Platform::PostThreadMessage(mThreadId, kFlush, 0, 0);
    mCondition.wait(lock, [&] { return mFlushDone >= target || mState == 3; });
  }
  void Stop() {
    if (mHwnd) Platform::PostMessage(mHwnd, Platform::WM_CLOSE, 0, 0);
    if (mThread.joinable()) mThread.join();
  }
  Platform::HWND Hwnd() const { return mHwnd; }

private:
  void SetState(int state) {
    std::lock_guard<std::mutex> lock(mMutex);
    mState = state;
    mCondition.notify_all();
  }

  Element* Acquire(int kind) { return AcquireInstance(mCore, kind, 0); }

  bool Build() {
    mContainer = KindCastAs<ModuleContainer>(Acquire(Kind::ModuleContainer));
    if (!mContainer) return false;
    mContainer->SetHost(mHost);
    mEvents = KindCastAs<EventManager>(Acquire(Kind::EventManager));
    if (!mEvents) return false;
    for (int id : mEnabled) mEvents->SetEventEnabled(id, 1);
    auto add = [&](Element* module) { return module && mContainer->AddModule(module) == 0; };
    if (!add(Acquire(Kind::MainWindowModule))) return false;
    auto* input = KindCastAs<InputManager>(Acquire(Kind::InputManager));
    if (!add(input)) return false;
    mContainer->RegisterInterface(input, InterfaceId::InputEvents);
    Element* mouse = Acquire(Kind::Mouse);
    Element* keyboard = Acquire(Kind::Keyboard);
    if (!add(mouse) || !add(keyboard)) return false;
    input->SetMouse(KindCastAs<Mouse>(mouse));
    input->SetKeyboard(KindCastAs<Keyboard>(keyboard));
    mCursors = Acquire(Kind::CursorIconHandler);
    if (!mCursors) return false;
    if (Iterator* listeners = input->GetListeners(2)) {
      listeners->Append(mCursors);
      input->ReleaseListeners(&listeners);
    }
    mHandler = Acquire(Kind::EventHandler);
    if (!add(Acquire(Kind::MessageModule)) || !add(Acquire(Kind::ScriptModule))) return false;
    if (mContainer->StartModules() != 0) return false;
    auto* window = KindCastAs<Window>(mCore->GetInstance(Kind::Window));
    auto* native = InterfaceOf<Win32Window>(mCore->GetInstance(Kind::Window));
    if (!window || !native) return false;
    mHwnd = native->GetHwnd();
    window->SetFocus();
    return true;
  }

  void TearDown() {
    if (mContainer) mContainer->StopModules();
    ReleaseAndClear(mHandler);
    ReleaseAndClear(mCursors);
    ReleaseAndClear(mEvents);
    ReleaseAndClear(mContainer);
  }

  void ReportCursor() {
    Platform::HCURSOR cursor = Platform::GetCursor();
    if (cursor == mCursor) return;
    mCursor = cursor;
    PrintLine(std::string("cursor ") + MrvTools::CursorLineName(cursor));
  }

  void Main() {
    BindCore(mCore);
    mThreadId = Platform::GetCurrentThreadId();
    Platform::MSG msg;
    Platform::PeekMessage(&msg, 0, 0, 0, Platform::PM_NOREMOVE);  // makes the queue
    if (!Build()) {
      TearDown();
      SetState(2);
      BindCore(nullptr);
      return;
    }
    SetState(1);
    while (Platform::GetMessage(&msg, 0, 0, 0) > 0) {
      if (msg.hwnd == 0 && msg.message == kFlush) {
        ReportCursor();
        std::lock_guard<std::mutex> lock(mMutex);
        ++mFlushDone;
        mCondition.notify_all();
        continue;
      }
      Platform::TranslateMessage(&msg);
      Platform::DispatchMessage(&msg);
    }
    TearDown();
    SetState(3);
    BindCore(nullptr);
  }

  Core* mCore;
  Host* mHost;
  std::vector<int> mEnabled;
  std::thread mThread;
  uint32_t mThreadId = 0;
  std::mutex mMutex;
  std::condition_variable mCondition;
  int mState = 0;  // 1 running, 2 failed to start, 3 ended
  long mFlushAsked = 0, mFlushDone = 0;
  Platform::HWND mHwnd = 0;
  Platform::HCURSOR mCursor = 0;
  ModuleContainer* mContainer = nullptr;
  EventManager* mEvents = nullptr;
  Element* mCursors = nullptr;
  Element* mHandler = nullptr;
};

int Usage() {
  std::fputs("usage: mrvevents [--events=ID,...]\n", stderr);
  return 2;
}

bool ParseEvents(const char* text, std::vector<int>* out) {
  std::stringstream list(text);
  std::string item;
  while (std::getline(list, item, ',')) {
    char* end = nullptr;
    long id = std::strtol(item.c_str(), &end, 10);
    if (item.empty() || *end || id < 0 || id > 17) return false;
    out->push_back(static_cast<int>(id));
  }
  return true;
}

/// Carries out one input line on the reading (page) thread.
void Command(const std::string& line, Core* core, Engine& engine, PageSink& sink) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  Platform::HWND hwnd = engine.Hwnd();
  if (verb.empty()) return;
  if (verb == "run") {
    std::string text = line.substr(line.find("run") + 3);
    if (!text.empty() && text[0] == ' ') text.erase(0, 1);
    auto* scripts = KindCastAs<ScriptEngine>(core->GetInstance(Kind::ScriptEngine));
    Script* script = nullptr;
    if (!scripts || scripts->Compile(&script, text.c_str(), &sink) != 0 || !script) {
      PrintLine("error compile failed");
      return;
    }
    Ref<String> result(KindCastAs<String>(core->Create(Kind::String, 0)));
    Platform::SendMessage(hwnd, WM_RUN_SCRIPT, reinterpret_cast<uintptr_t>(script),
                          reinterpret_cast<intptr_t>(static_cast<Element*>(result.get())));
    script->Release();
    engine.Flush();
    const char* value = result ? result->GetText() : nullptr;
    PrintLine(std::string("result ") + (value ? value : ""));
    return;
  }
  bool ok = MrvTools::InjectInputLine(hwnd, line) == MrvTools::InputLine::Injected;
  if (!ok) {
    PrintLine("error cannot read: " + line);
    return;
  }
  engine.Flush();
}

}  // namespace

int main(int argc, char** argv) try {
  // Memory or a thread that cannot be had ends the run with a line and
  // exit 1, on whichever thread it is found.
  MrvTools::EndOnResourceFailure("mrvevents");
  std::vector<int> enabled;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--events=", 9) == 0 && ParseEvents(argv[i] + 9, &enabled)) continue;
    return Usage();
  }
  RegisterSceneKinds(DefaultCreators());
  RegisterScriptKinds(DefaultCreators());
  RegisterViewerKinds(DefaultCreators());
  RegisterPhysicsKinds(DefaultCreators());
  // A closed output ends the run in order, its per-run folder removed.
  Platform::IgnoreClosedPipes();
  Core* core = StartCore(nullptr, nullptr, 0, nullptr);
  if (!core) {
    std::fputs("mrvevents: the engine could not start\n", stderr);
    return 1;
  }
  PrintingHost host;
  int result = 0;
  {
    Engine engine(core, &host, enabled);
    if (engine.Start()) {
      PageSink sink(core);
      std::string line;
      // A reader of the page calls that went away ends the run.
      while (MrvTools::OutputWritten() && std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Command(line, core, engine, sink);
      }
    } else {
      std::fputs("mrvevents: the engine thread could not start its modules\n", stderr);
      result = 1;
    }
    engine.Stop();
  }
  result = MrvTools::EndOutput("mrvevents", result);
  core->Release();
  BindCore(nullptr);
  return result;
} catch (...) {
  return MrvTools::EndForResourceFailure("mrvevents");
}
