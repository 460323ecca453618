// mrvhost: the interactive viewer host. It plays the page and the control
// around one engine host: page parameters come from the command line, the
// engine window is a child of a host window of "width" x "height", and
// standard input carries page commands and host commands.
//
//   mrvhost [--offscreen] [--events=all|none|ID,...] [name=value ...]
//
// name=value pairs become host properties (defaults: videodevice 0,
// realtimeantialias 1, antialiaspasses 2, src "", width 640, height 480,
// baseurl the file URL of the current folder, percent-encoded); "hwnd", "width", "height",
// "videodevice", "realtimeantialias" and "antialiaspasses" are integers;
// a width or height outside 1-8192 is refused with a line saying so (exit
// 2, as for any bad usage).
// --events names the page events enabled before the engine starts (all by
// default).
//
// Input lines: a page command (compiled here, run on the engine thread), or
// a host command:
//   :move X Y   :down|up left|right|middle X Y   :wheel DELTA X Y
//   :key VK down|up   :size W H   :wait MS   :snapshot FILE   :quit
// (":snapshot" never writes over a scene file or under a name that is not
// an image's: "error cannot write FILE"; it writes the whole image or
// leaves the file as it was: "error cannot write FILE: REASON").
// Output lines: "ready" (or "failed TEXT" and exit 1), each page call as it
// comes, "cursor NAME" when the cursor changes, "open URL" per URL request,
// "result TEXT" per page command ("error not ready", "error compile
// failed"), "error cannot read: LINE" for a host command it cannot read,
// and "ended" at the end of input (or when the window is closed, or on
// SIGINT, SIGTERM or SIGHUP, which end the run in order: the engine stops
// and the per-run folder goes; a second one ends the process at once).
// Signals ignored at the start (nohup) stay ignored. Standard output whose
// reader went away ends the run as a stop does, with exit code 1.
// Memory or a thread that cannot be had ends the run with "mrvhost: out of
// memory" or "mrvhost: cannot start: ..." and exit 1; an end that stands
// still for 10 s (a stuck drawing driver) ends the process
// (tools/ProgramEnd.h).

#include <cstdio>
#include <new>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <strings.h>
#include <vector>

#include "control/ChildWindow.h"
#include "control/EngineKinds.h"
#include "core/Core.h"
#include "core/String.h"
#include "interfaces/EngineMessages.h"
#include "interfaces/EventManager.h"
#include "platform/Interrupt.h"
#include "platform/MessageQueue.h"
#include "platform/ProcessMemory.h"
#include "platform/Window.h"
#include "platform/WindowBackend.h"
#include "platform/video/Machine.h"
#include "platform/x11/X11Backend.h"
#include "tools/ProgramEnd.h"
#include "tools/FolderUrl.h"
#include "tools/InputLines.h"
#include "tools/InputQueue.h"
#include "tools/SnapshotTarget.h"
#include "tools/PngFile.h"
#include "tools/StandardOutput.h"

namespace {

using namespace MRV2;

constexpr uint32_t kInputLine = Platform::WM_APP + 300;  // an input line waits
constexpr uint32_t kHostClosed = Platform::WM_APP + 302;
/// True when the host window is shown on an X display.
bool gOnScreen = false;
constexpr int kEventCount = 18;
constexpr uint32_t kHostStyle = Platform::WS_OVERLAPPEDWINDOW | Platform::WS_CLIPCHILDREN | Platform::WS_VISIBLE;

/// Prints one output line; a reader that went away stops the run, as
/// Ctrl-C does.
void PrintLine(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  MrvTools::FlushOutput();
}

int Usage() {
  std::fputs("usage: mrvhost [--offscreen] [--events=all|none|ID,...] [name=value ...]\n", stderr);
  return 2;
}

/// The page side: the host, its window and the cursor last printed.
struct Page {
  ChildWindow host;
  Platform::HWND window = 0;
  uint32_t threadId = 0;
  Platform::HCURSOR cursor = 0;
  bool cursorKnown = false;
};
Page* gPage = nullptr;

void ReportCursor() {
  Platform::HCURSOR cursor = Platform::GetCursor();
  if (gPage->cursorKnown && cursor == gPage->cursor) return;
  // The arrow a fresh input group starts with is not a change.
  if (!gPage->cursorKnown && cursor == 0) return;
  gPage->cursorKnown = true;
  gPage->cursor = cursor;
  PrintLine(std::string("cursor ") + MrvTools::CursorLineName(cursor));
}

/// The host window: page calls and URL requests arrive here; the engine
/// window follows its size.
Platform::LRESULT HostWindowProc(Platform::HWND hwnd, Platform::UINT message, Platform::WPARAM wParam,
                                 Platform::LPARAM lParam) {
  if (message == WM_HOST_REQUEST) {
    gPage->host.BindCore();
    Element* element = reinterpret_cast<Element*>(lParam);
    auto* text = KindCastAs<String>(element);
    const char* value = text && text->GetText() ? text->GetText() : "";
    if (wParam == 0) PrintLine(value);
    if (wParam == 1) PrintLine(std::string("open ") + value);
    if (element) element->Release();
    return 0;
  }
  if (message == Platform::WM_SIZE) {
    if (Platform::HWND engine = gPage->host.EngineHwnd()) {
      Platform::MoveWindow(engine, 0, 0, Platform::LOWORD(static_cast<uintptr_t>(lParam)),
                           Platform::HIWORD(static_cast<uintptr_t>(lParam)), false);
      Platform::InvalidateRect(engine, nullptr, false);
    }
    return 0;
  }
  if (message == Platform::WM_CLOSE) {
    Platform::PostThreadMessage(gPage->threadId, kHostClosed, 0, 0);
    return 0;
  }
  return Platform::DefWindowProc(hwnd, message, wParam, lParam);
}

/// Dispatches the host window's messages for ms milliseconds; input lines
/// wait in the queue meanwhile.
void PumpFor(unsigned ms) {
  const uint32_t start = Platform::TimeGetTime();
  for (;;) {
    Platform::MSG msg;
    while (Platform::PeekMessage(&msg, gPage->window, 0, 0, Platform::PM_REMOVE)) {
      Platform::TranslateMessage(&msg);
      Platform::DispatchMessage(&msg);
    }
    ReportCursor();
    const uint32_t spent = Platform::TimeGetTime() - start;
    if (spent >= ms || Platform::StopRequested()) return;
    const uint32_t left = ms - spent;
    Platform::MsgWaitForMultipleObjects(0, nullptr, false, left < 50 ? left : 50, Platform::QS_ALLEVENTS);
  }
}

/// The engine window's client image as an RGB PNG, whole or not at all:
/// empty when written, else why not ("out of memory" when its pixels or
/// its PNG could not be had; the page goes on).
std::string WriteSnapshot(Platform::HWND engine, const std::string& file) try {
  std::vector<unsigned char> rgb;
  int width = 0, height = 0;
  {
    Platform::ClientImage image(engine);
    if (!image || image.Width() <= 0 || image.Height() <= 0) return "the window shows no image";
    width = image.Width();
    height = image.Height();
    rgb = MrvTools::RgbOf(width, height, [&](int x, int y) { return image.Pixel(x, y); });
  }
  return MrvTools::WriteRgbPng(file, width, height, rgb);
} catch (const std::bad_alloc&) {
  return "out of memory";
}

/// A whole number within [low, high], or false.
bool ParseNumber(const std::string& text, long low, long high, int* out) {
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || value < low || value > high) return false;
  *out = static_cast<int>(value);
  return true;
}

/// Resizes the host window so that its client area is width x height.
bool SizeHostWindow(int width, int height) {
  Platform::RECT rect{0, 0, width, height};
  Platform::AdjustWindowRectEx(&rect, kHostStyle, false, 0);
  return Platform::SetWindowPos(gPage->window, 0, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                                Platform::SWP_NOMOVE | Platform::SWP_NOZORDER | Platform::SWP_NOACTIVATE);
}

/// One host command (the text after ':'); false for ":quit".
bool HostCommand(const std::string& line) {
  const std::string text = line.substr(1);
  std::istringstream in(text);
  std::string verb, arg1, arg2, rest;
  in >> verb;
  int a = 0, b = 0;
  if (verb == "quit") return false;
  if (verb == "wait") {
    if (!(in >> arg1) || (in >> rest) || !ParseNumber(arg1, 0, 600000, &a)) {
      PrintLine("error cannot read: " + line);
    } else {
      PumpFor(static_cast<unsigned>(a));
    }
    return true;
  }
  if (verb == "size") {
    if (!(in >> arg1 >> arg2) || (in >> rest) || !ParseNumber(arg1, 1, 8192, &a) || !ParseNumber(arg2, 1, 8192, &b) ||
        !SizeHostWindow(a, b))
      PrintLine("error cannot read: " + line);
    return true;
  }
  const Platform::HWND engine = gPage->host.EngineHwnd();
  if (verb == "snapshot") {
    std::string file = text.substr(text.find("snapshot") + 8);
    file.erase(0, file.find_first_not_of(' '));
    if (file.empty()) {
      PrintLine("error cannot read: " + line);
    } else if (MrvTools::CheckPngSnapshotTarget(file) != MrvTools::SnapshotTarget::kAllowed) {
      // Never over a scene file (the one shown among them), and only under
      // a PNG name.
      PrintLine("error cannot write " + file);
    } else if (!engine) {
      PrintLine("error not ready");
    } else if (const std::string why = WriteSnapshot(engine, file); !why.empty()) {
      PrintLine("error cannot write " + file + ": " + why);
    }
    return true;
  }
  MrvTools::InputLine done = MrvTools::InjectInputLine(engine, text);
  if (done == MrvTools::InputLine::NotInput || done == MrvTools::InputLine::Bad)
    PrintLine(engine || done == MrvTools::InputLine::NotInput ? "error cannot read: " + line : "error not ready");
  return true;
}

/// One page command.
void PageCommand(const std::string& line) {
  ChildWindow& host = gPage->host;
  host.BindCore();
  if (!host.IsReady()) {
    PrintLine("error not ready");
    return;
  }
  Ref<String> result(KindCastAs<String>(host.GetCore()->Create(Kind::String, 0)));
  const bool ran = result && host.RunCommand(line.c_str(), result.get());
  // What the command made the engine (or the compile errors) hand to the
  // page comes first.
  PumpFor(0);
  if (!ran) {
    PrintLine(host.IsReady() ? "error compile failed" : "error not ready");
    return;
  }
  const char* value = result->GetText();
  PrintLine(std::string("result ") + (value ? value : ""));
}

/// The page thread's loop until the end of input, ":quit", a closed window
/// or a stop request. Empty, or why the run failed: no thread to read the
/// input with, or an input line that could not be kept for want of memory.
std::string RunPage() {
  // At most one kInputLine message waits for the page thread at a time, so
  // a long input never fills its queue.
  const uint32_t pageThread = gPage->threadId;
  if (!MrvTools::StartReadingInput([pageThread] { return Platform::PostThreadMessage(pageThread, kInputLine, 0, 0); }))
    return "cannot start: no thread to read the input";
  for (;;) {
    if (Platform::StopRequested()) return {};
    Platform::MSG msg;
    if (!Platform::PeekMessage(&msg, 0, 0, 0, Platform::PM_REMOVE)) {
      ReportCursor();
      Platform::MsgWaitForMultipleObjects(0, nullptr, false, 50, Platform::QS_ALLEVENTS);
      continue;
    }
    if (msg.message == Platform::WM_QUIT) return {};
    if (msg.hwnd == 0 && msg.message == kHostClosed) return {};
    if (msg.hwnd == 0 && msg.message == kInputLine) {
      std::string line;
      const MrvTools::TakenLine taken = MrvTools::TakeInputLine(&line);
      // On screen the window stays until it is closed; offscreen the end
      // of input ends the run.
      if (taken == MrvTools::TakenLine::End) {
        if (MrvTools::InputOutOfMemory()) return "out of memory";
        if (!gOnScreen) return {};
        continue;
      }
      if (taken == MrvTools::TakenLine::Nothing) continue;
      bool goOn = true;
      if (!line.empty() && line[0] == ':') {
        goOn = HostCommand(line);
      } else if (!line.empty()) {
        PageCommand(line);
      }
      ReportCursor();
      if (!goOn) return {};
      continue;
    }
    Platform::TranslateMessage(&msg);
    Platform::DispatchMessage(&msg);
  }
}

bool ParseEvents(const std::string& text, std::vector<int>* out) {
  if (text == "all") {
    for (int id = 0; id < kEventCount; ++id) out->push_back(id);
    return true;
  }
  if (text == "none") return true;
  std::stringstream list(text);
  std::string item;
  while (std::getline(list, item, ',')) {
    int id = 0;
    if (!ParseNumber(item, 0, kEventCount - 1, &id)) return false;
    out->push_back(id);
  }
  return true;
}

bool IsIntegerProperty(const std::string& name) {
  static const char* const kNames[] = {"hwnd", "width", "height", "videodevice", "realtimeantialias",
                                       "antialiaspasses"};
  for (const char* known : kNames)
    if (strcasecmp(name.c_str(), known) == 0) return true;
  return false;
}

/// The file URL of the current folder, ending in '/'.
std::string CurrentFolderUrl() {
  std::error_code ec;
  return MrvTools::FolderFileUrl(std::filesystem::current_path(ec).string());
}

struct Options {
  bool offscreen = false;
  std::vector<int> events;
  std::vector<std::pair<std::string, std::string>> properties;
};

/// Reads the command line into *o. False for bad usage, with *refusal set
/// when one value is what is wrong (the line to print).
bool ParseOptions(int argc, char** argv, Options* o, std::string* refusal) {
  bool eventsGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--offscreen") {
      o->offscreen = true;
    } else if (arg.rfind("--events=", 0) == 0) {
      o->events.clear();
      if (!ParseEvents(arg.substr(9), &o->events)) return false;
      eventsGiven = true;
    } else if (!arg.empty() && arg[0] != '-' && arg.find('=') != std::string::npos && arg[0] != '=') {
      std::string name = arg.substr(0, arg.find('='));
      std::string value = arg.substr(arg.find('=') + 1);
      int number = 0;
      if (IsIntegerProperty(name) && !ParseNumber(value, -2147483647L - 1, 2147483647L, &number)) return false;
      for (const char* side : {"width", "height"})
        if (strcasecmp(name.c_str(), side) == 0 && (number < 1 || number > 8192)) {
          *refusal = std::string("mrvhost: ") + side + " must be from 1 to 8192";
          return false;
        }
      o->properties.emplace_back(std::move(name), std::move(value));
    } else {
      return false;
    }
  }
  if (!eventsGiven) ParseEvents("all", &o->events);
  return true;
}

/// Chooses the window backend before the first window is made.
bool SelectWindowBackend(bool offscreen) {
  const char* display = std::getenv("DISPLAY");
  if (offscreen || !display || !*display) return false;  // the offscreen backend, the default
  const char* error = nullptr;
  if (Platform::InstallX11Backend({}, &error)) return true;
  std::fprintf(stderr, "mrvhost: %s; running offscreen\n", error ? error : "no X display");
  return false;
}

int Failed(const std::string& text) {
  PrintLine("failed " + text);
  return 1;
}

int Run(const Options& options) {
  Page page;
  // A failure thrown from here on ends the run with the engine thread's end
  // under the deadline.
  MrvTools::EndUnderDeadlineOnThrow endGuard;
  gPage = &page;
  ChildWindow& host = page.host;
  if (!host.Start(nullptr)) {
    host.ReleaseCore();
    return Failed("the engine core could not start");
  }
  page.threadId = Platform::GetCurrentThreadId();
  // The control's defaults, then the page's parameters.
  host.SetIntProperty("videoDevice", 0);
  host.SetIntProperty("realtimeantialias", 1);
  host.SetIntProperty("antialiaspasses", 2);
  host.SetStringProperty("src", "");
  host.SetIntProperty("width", 640);
  host.SetIntProperty("height", 480);
  host.SetStringProperty("baseurl", CurrentFolderUrl().c_str());
  for (const auto& [name, value] : options.properties) {
    if (IsIntegerProperty(name))
      host.SetIntProperty(name.c_str(), std::atoi(value.c_str()));
    else
      host.SetStringProperty(name.c_str(), value.c_str());
  }
  // The events a page enables before the engine starts; the reference keeps
  // the manager (and its settings) until the end.
  auto* events = AcquireInstanceAs<EventManager>(host.GetCore());
  if (events)
    for (int id : options.events) events->SetEventEnabled(id, 1);

  gOnScreen = SelectWindowBackend(options.offscreen);

  int width = 640, height = 480;
  host.GetIntProperty("width", &width);
  host.GetIntProperty("height", &height);
  Platform::WNDCLASSEX windowClass;
  windowClass.lpfnWndProc = &HostWindowProc;
  windowClass.lpszClassName = "MrvHostWindow";
  Platform::RegisterClassEx(&windowClass);
  Platform::RECT rect{0, 0, width > 0 ? width : 640, height > 0 ? height : 480};
  Platform::AdjustWindowRectEx(&rect, kHostStyle, false, 0);
  page.window = Platform::CreateWindowEx(0, "MrvHostWindow", "mrvhost", kHostStyle, 0, 0, rect.right - rect.left,
                                         rect.bottom - rect.top, 0, 0, nullptr, nullptr);
  int result = 0;
  if (!page.window) {
    result = Failed("the host window could not be made");
  } else {
    host.SetIntProperty("hwnd", static_cast<int>(page.window));
    if (!host.StartEngineThread(page.window)) {
      result = Failed("the engine thread could not start");
    } else if (!host.IsReady()) {
      result = Failed(host.ErrorText() ? host.ErrorText() : "the engine ended at its start");
      // A drawing driver refused for want of room (its threads, its first
      // context) is named.
      if (const std::string refusal = Platform::Video::SoftwareDisplayRefusal(); !refusal.empty())
        std::fprintf(stderr, "mrvhost: cannot start: %s\n", refusal.c_str());
    } else {
      PrintLine("ready");
      if (const std::string why = RunPage(); !why.empty()) {
        std::fprintf(stderr, "mrvhost: %s\n", why.c_str());
        result = 1;
      }
    }
    // However the run ended, an engine stuck in its end (a drawing driver
    // that waits for threads it could not start) does not hold the process.
    MrvTools::EndUnderDeadline(result != 0);
    host.BindCore();
    host.StopEngineThread();
    // Requests the engine posted before it ended still hold their texts.
    PumpFor(0);
    if (result == 0) PrintLine("ended");
    Platform::DestroyWindow(page.window);
  }
  if (events) events->Release();
  host.ReleaseCore();
  gPage = nullptr;
  return result;
}

}  // namespace

int main(int argc, char** argv) try {
  // Memory or a thread that cannot be had ends the run with a line and
  // exit 1, on whichever thread it is found.
  MrvTools::EndOnResourceFailure("mrvhost");
  Options options;
  std::string refusal;
  if (!ParseOptions(argc, argv, &options, &refusal)) {
    if (refusal.empty()) return Usage();
    std::fprintf(stderr, "%s\n", refusal.c_str());
    return 2;
  }
  Platform::CatchStopRequests();
  // A drawing driver that is stuck never holds a stop.
  if (!MrvTools::WatchStopDeadline()) return 1;
  RegisterEngineKinds(DefaultCreators());
  Platform::InitProgramMemory();
  return MrvTools::EndOutput("mrvhost", Run(options));
} catch (...) {
  return MrvTools::EndForResourceFailure("mrvhost");
}
