// mrvcontainer: the test container and viewer of the control library. It
// loads the library, creates the control, gives it a client site, its page
// parameters and an extent, connects an event sink and activates it in
// place; standard input carries page commands and container commands.
// On an X display (DISPLAY set, no --offscreen) the control is shown in a
// host window of "width" x "height"; else it runs offscreen.
//
//   mrvcontainer [--library PATH | --progid ID] [--register | --unregister]
//                [--offscreen] [--page URL] [name=value ...]
//
// The library comes from the registry ("MV2011.MRVCtrl" by default) or
// from PATH; --register and --unregister take MV2011.so beside the program
// unless --library names another, call its registration and end.
// Output lines: "ready" (or "failed not ready", exit 1), each MRVEvent
// text, "open URL" per URL the control opens, per page command "result
// TEXT" ("error no result" for a null result), "ended" at the end of input.
// Container commands: ":size W H", ":wait MS", ":snapshot FILE" (the
// engine window's image as an RGB PNG; "error not ready", "error cannot
// write FILE", also for a scene file or a name that is not an image's,
// "error cannot write FILE: REASON" when it could not be written whole,
// which leaves the file as it was), ":quit", ":get NAME", ":set NAME VALUE", ":focus" (through
// IDispatch). On a display the end of input leaves the host window open:
// closing it ends the run as ":quit" does, as SIGINT, SIGTERM and SIGHUP
// do anywhere (a second one ends the process at once; ignored at the
// start, as by nohup, they stay ignored). Exit 1 when loading or creating
// fails or standard output's reader went away (which ends the run as a
// stop does), 2 for bad usage. Memory or a thread that cannot be had ends
// the run with "mrvcontainer: out of memory" or "mrvcontainer: cannot
// start: ..." and exit 1; an end that stands still for 10 s (a stuck
// drawing driver) ends the process (tools/ProgramEnd.h).

#include <chrono>
#include <cstdio>
#include <new>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "control/MRVCtrl.h"
#include "platform/Interrupt.h"
#include "platform/Module.h"
#include "platform/Window.h"
#include "platform/com/Com.h"
#include "platform/com/ComObjects.h"
#include "platform/com/Registrar.h"
#include "platform/x11/X11Backend.h"
#include "tools/ProgramEnd.h"
#include "tools/ContainerSite.h"
#include "tools/FolderUrl.h"
#include "tools/InputQueue.h"
#include "tools/PngFile.h"
#include "tools/SnapshotTarget.h"
#include "tools/StandardOutput.h"

namespace {

using namespace Platform;

// The control's published identifiers, as the registry knows them.
constexpr const char* kDefaultProgId = "MV2011.MRVCtrl";
constexpr const char* kLibraryName = "MV2011.so";
constexpr int kHimetricPerInch = 2540;
constexpr int kPixelsPerInch = 96;
constexpr uint32_t kHostStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE;
constexpr const char* kHostClass = "MrvContainerWindow";

/// Prints one output line; a reader that went away stops the run, as
/// Ctrl-C does.
void PrintLine(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  MrvTools::FlushOutput();
}

int Usage() {
  std::fputs(
      "usage: mrvcontainer [--library PATH | --progid ID] [--register | --unregister] [--offscreen] [--page URL] "
      "[name=value ...]\n",
      stderr);
  return 2;
}

struct Options {
  std::string library;
  std::string progId;
  bool registering = false;
  bool unregistering = false;
  bool offscreen = false;
  std::string page;
  std::vector<std::pair<std::string, std::string>> parameters;
};

bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--library" && i + 1 < argc) {
      // Made absolute: the loader looks a name without a '/' up in the
      // system's library folders, never in the working folder.
      std::error_code error;
      const std::filesystem::path path = std::filesystem::absolute(argv[++i], error);
      o->library = error ? std::string(argv[i]) : path.string();
    } else if (arg == "--progid" && i + 1 < argc) {
      o->progId = argv[++i];
    } else if (arg == "--page" && i + 1 < argc) {
      o->page = argv[++i];
    } else if (arg == "--register") {
      o->registering = true;
    } else if (arg == "--unregister") {
      o->unregistering = true;
    } else if (arg == "--offscreen") {
      o->offscreen = true;
    } else if (!arg.empty() && arg[0] != '-' && arg[0] != '=' && arg.find('=') != std::string::npos) {
      o->parameters.emplace_back(arg.substr(0, arg.find('=')), arg.substr(arg.find('=') + 1));
    } else {
      return false;
    }
  }
  if (o->registering && o->unregistering) return false;
  if (!o->library.empty() && !o->progId.empty()) return false;
  return true;
}

std::string ProgramFolder() {
  char path[4096];
  if (GetModuleFileName(nullptr, path, sizeof path) <= 0) return ".";
  return std::filesystem::path(path).parent_path().string();
}

std::string CurrentFolderUrl() {
  std::error_code ec;
  return MrvTools::FolderFileUrl(std::filesystem::current_path(ec).string());
}

bool ParseNumber(const std::string& text, long low, long high, int* out) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || value < low || value > high) return false;
  *out = static_cast<int>(value);
  return true;
}

/// The control as the container holds it, and the host window on an X
/// display (0 offscreen).
struct Page {
  ComPtr<IDispatch> dispatch;
  ComPtr<IMessagePump> pump;
  ComPtr<IOleInPlaceObject> inPlace;
  HWND window = 0;
  bool closed = false;
};
Page* gPage = nullptr;

/// The host window: the control follows its size; closing it ends the run.
LRESULT HostWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SIZE && gPage && gPage->inPlace) {
    RECT rect{0, 0, LOWORD(static_cast<uintptr_t>(lParam)), HIWORD(static_cast<uintptr_t>(lParam))};
    gPage->inPlace->SetObjectRects(&rect, &rect);
    return 0;
  }
  if (message == WM_CLOSE && gPage) {
    gPage->closed = true;
    return 0;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

/// Chooses the window backend before the first window is made: X11 when
/// there is a display and --offscreen is not given.
bool SelectWindowBackend(bool offscreen) {
  const char* display = std::getenv("DISPLAY");
  if (offscreen || !display || !*display) return false;
  const char* error = nullptr;
  if (InstallX11Backend({}, &error)) return true;
  std::fprintf(stderr, "mrvcontainer: %s; running offscreen\n", error ? error : "no X display");
  return false;
}

/// A visible top-level window whose client area is width x height.
HWND MakeHostWindow(int width, int height) {
  WNDCLASSEX windowClass;
  windowClass.lpfnWndProc = &HostWindowProc;
  windowClass.lpszClassName = kHostClass;
  RegisterClassEx(&windowClass);
  RECT rect{0, 0, width, height};
  AdjustWindowRectEx(&rect, kHostStyle, false, 0);
  return CreateWindowEx(0, kHostClass, "mrvcontainer", kHostStyle, 0, 0, rect.right - rect.left,
                        rect.bottom - rect.top, 0, 0, nullptr, nullptr);
}

/// Dispatches what waits for the control's windows (waiting up to ms for
/// the first message), then for the host window: each window layer has its
/// own queue.
void Pump(Page& page, uint32_t ms) {
  if (page.pump) page.pump->PumpMessages(ms);
  if (!page.window) return;
  MSG msg;
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) continue;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

/// Pumps for ms milliseconds.
void PumpFor(Page& page, uint32_t ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    Pump(page, 20);
  } while (std::chrono::steady_clock::now() < end && !Platform::StopRequested());
}

DISPID DispidOf(Page& page, const std::string& name) {
  std::u16string wide = Utf8ToUtf16(name.data(), name.size());
  OLECHAR* names[] = {wide.data()};
  DISPID id = DISPID_UNKNOWN;
  if (FAILED(page.dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) return DISPID_UNKNOWN;
  return id;
}

/// The control's engine window image as an RGB PNG, whole or not at all;
/// "error not ready" while it has none.
void Snapshot(Page& page, const std::string& file) try {
  // Never over a scene file, and only under a PNG name.
  if (MrvTools::CheckPngSnapshotTarget(file) != MrvTools::SnapshotTarget::kAllowed) {
    PrintLine("error cannot write " + file);
    return;
  }
  std::vector<uint32_t> pixels;
  int32_t width = 0, height = 0;
  HRESULT hr = page.pump ? page.pump->EngineImage(nullptr, 0, &width, &height) : E_UNEXPECTED;
  // The size may grow between the calls: the copy then answers
  // E_INVALIDARG with the new size, and is asked again.
  bool copied = false;
  for (int attempt = 0; SUCCEEDED(hr) && !copied && attempt < 3; ++attempt) {
    pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    hr = page.pump->EngineImage(pixels.data(), static_cast<uint32_t>(pixels.size()), &width, &height);
    copied = hr == S_OK;
    if (hr == E_INVALIDARG) hr = S_OK;
  }
  if (!copied || width <= 0 || height <= 0) {
    PrintLine("error not ready");
    return;
  }
  const std::vector<unsigned char> rgb =
      MrvTools::RgbOf(width, height, [&](int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; });
  if (const std::string why = MrvTools::WriteRgbPng(file, width, height, rgb); !why.empty())
    PrintLine("error cannot write " + file + ": " + why);
} catch (const std::bad_alloc&) {
  // Its pixels or its PNG could not be had: refused, and the page goes on.
  PrintLine("error cannot write " + file + ": out of memory");
}

/// Resizes the host window so that its client area is width x height.
bool SizeHostWindow(HWND window, int width, int height) {
  RECT rect{0, 0, width, height};
  AdjustWindowRectEx(&rect, kHostStyle, false, 0);
  return SetWindowPos(window, 0, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void PageCommand(Page& page, const std::string& line) {
  const DISPID id = DispidOf(page, "doCommand");
  ScopedVariant argument;
  argument.vt = VT_BSTR;
  argument.bstrVal = SysAllocStringUtf8(line.c_str());
  DISPPARAMS params{&argument, nullptr, 1, 0};
  ScopedVariant result;
  const HRESULT hr = page.dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result,
                                           nullptr, nullptr);
  // What the command made the engine hand to the page comes first.
  Pump(page, 0);
  if (FAILED(hr) || result.vt != VT_BSTR || !result.bstrVal) {
    PrintLine("error no result");
    return;
  }
  PrintLine("result " + BstrToUtf8(result.bstrVal));
}

/// One container command (after ':'); false for ":quit".
bool ContainerCommand(Page& page, const std::string& line) {
  std::istringstream in(line.substr(1));
  std::string verb, a, b, rest;
  in >> verb;
  int x = 0, y = 0;
  if (verb == "quit") return false;
  if (verb == "wait" && (in >> a) && !(in >> rest) && ParseNumber(a, 0, 600000, &x)) {
    PumpFor(page, static_cast<uint32_t>(x));
    return true;
  }
  if (verb == "size" && (in >> a >> b) && !(in >> rest) && ParseNumber(a, 1, 8192, &x) && ParseNumber(b, 1, 8192, &y)) {
    // The host window first (its size change moves the control too), then
    // the control itself, which also tells whether it is active.
    RECT rect{0, 0, x, y};
    if ((page.window && !SizeHostWindow(page.window, x, y)) || !page.inPlace ||
        FAILED(page.inPlace->SetObjectRects(&rect, &rect)))
      PrintLine("error cannot read: " + line);
    Pump(page, 0);
    return true;
  }
  if (verb == "snapshot") {
    std::string file = line.substr(line.find("snapshot") + 8);
    file.erase(0, file.find_first_not_of(' '));
    if (file.empty()) {
      PrintLine("error cannot read: " + line);
    } else {
      Snapshot(page, file);
    }
    return true;
  }
  if (verb == "focus") {
    DISPPARAMS none{};
    page.dispatch->Invoke(DispidOf(page, "SetFocus"), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr,
                          nullptr, nullptr);
    return true;
  }
  if (verb == "get" && (in >> a)) {
    ScopedVariant result;
    DISPPARAMS none{};
    const DISPID id = DispidOf(page, a);
    const HRESULT hr = id == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME
                                             : page.dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT,
                                                                     DISPATCH_PROPERTYGET, &none, &result, nullptr,
                                                                     nullptr);
    ScopedVariant text;
    if (FAILED(hr) || FAILED(VariantChangeType(&text, &result, 0, VT_BSTR))) {
      PrintLine("error cannot get " + a);
    } else {
      PrintLine(a + " " + BstrToUtf8(text.bstrVal));
    }
    return true;
  }
  if (verb == "set" && (in >> a)) {
    std::string value;
    std::getline(in, value);
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    ScopedVariant argument;
    argument.vt = VT_BSTR;
    argument.bstrVal = SysAllocStringUtf8(value.c_str());
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{&argument, &put, 1, 1};
    const DISPID id = DispidOf(page, a);
    const HRESULT hr = id == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME
                                             : page.dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT,
                                                                     DISPATCH_PROPERTYPUT, &params, nullptr, nullptr,
                                                                     nullptr);
    if (FAILED(hr)) PrintLine("error cannot set " + a);
    return true;
  }
  PrintLine("error cannot read: " + line);
  return true;
}

/// The page's loop until the end of input, ":quit", a closed window or a
/// stop request. Empty, or why the run failed: no thread to read the input
/// with, or an input line that could not be kept for want of memory.
std::string RunPage(Page& page) {
  if (!MrvTools::StartReadingInput()) return "cannot start: no thread to read the input";
  for (;;) {
    // SIGINT, SIGTERM and SIGHUP end the run as a closed window does.
    if (page.closed || Platform::StopRequested()) return {};
    std::string line;
    const MrvTools::TakenLine taken = MrvTools::TakeInputLine(&line);
    if (taken != MrvTools::TakenLine::Line) {
      if (taken == MrvTools::TakenLine::End && MrvTools::InputOutOfMemory()) return "out of memory";
      // On screen the window stays until it is closed; offscreen the end
      // of input ends the run.
      if (taken == MrvTools::TakenLine::End && !page.window) return {};
      Pump(page, 20);
      continue;
    }
    if (line.empty()) continue;
    if (line[0] == ':') {
      if (!ContainerCommand(page, line)) return {};
    } else {
      PageCommand(page, line);
    }
  }
}

int Register(const Options& options) {
  const std::string path = options.library.empty() ? ProgramFolder() + "/" + kLibraryName : options.library;
  ServerLibrary library;
  if (FAILED(library.Load(path.c_str()))) {
    PrintLine("failed cannot load " + path + ": " + library.Error());
    return 1;
  }
  const HRESULT hr = options.registering ? library.Register() : library.Unregister();
  if (FAILED(hr)) {
    PrintLine(std::string("failed ") + (options.registering ? "registering" : "unregistering"));
    return 1;
  }
  PrintLine(options.registering ? "registered" : "unregistered");
  return 0;
}

int Run(const Options& options) {
  ServerLibrary library;
  CLSID clsid{};
  std::string path = options.library;
  if (path.empty()) {
    const std::string progId = options.progId.empty() ? kDefaultProgId : options.progId;
    if (FAILED(CLSIDFromProgID(progId.c_str(), &clsid)) || FAILED(InprocServerPath(clsid, &path))) {
      PrintLine("failed " + progId + " is not registered");
      return 1;
    }
  }
  if (FAILED(library.Load(path.c_str()))) {
    PrintLine("failed cannot load " + path + ": " + library.Error());
    return 1;
  }
  if (!options.library.empty()) {
    // A library named directly is asked for the control's class.
    clsid = MRV2::CLSID_Marevo2011;
  }
  Page page;
  gPage = &page;
  if (FAILED(library.CreateInstance(clsid, IID_IDispatch, page.dispatch.ReceiveVoid())) || !page.dispatch) {
    PrintLine("failed the control could not be created");
    return 1;
  }
  page.dispatch->QueryInterface(IID_IMessagePump, page.pump.ReceiveVoid());
  page.dispatch->QueryInterface(IID_IOleInPlaceObject, page.inPlace.ReceiveVoid());
  ComPtr<IOleObject> ole;
  ComPtr<IPersistPropertyBag> persist;
  page.dispatch->QueryInterface(IID_IOleObject, ole.ReceiveVoid());
  page.dispatch->QueryInterface(IID_IPersistPropertyBag, persist.ReceiveVoid());

  auto* site = new MrvTools::PageSite(options.page.empty() ? CurrentFolderUrl() + "page.html" : options.page);
  site->document->window->onOpen = [](const std::string& url) { PrintLine("open " + url); };
  ComPtr<MrvTools::EventSink> sink;
  ComPtr<IConnectionPoint> point;
  uint32_t cookie = 0;
  int result = 0;
  int width = 640, height = 480;
  for (const auto& [name, value] : options.parameters) {
    if (name == "width") ParseNumber(value, 1, 8192, &width);
    if (name == "height") ParseNumber(value, 1, 8192, &height);
  }
  if (ole) ole->SetClientSite(site);
  if (persist) {
    auto* bag = new PropertyBag();
    for (const auto& [name, value] : options.parameters) bag->SetText(name, value);
    persist->Load(bag, nullptr);
    bag->Release();
  }
  SIZEL extent{width * kHimetricPerInch / kPixelsPerInch, height * kHimetricPerInch / kPixelsPerInch};
  if (ole) ole->SetExtent(DVASPECT_CONTENT, &extent);
  ComPtr<IConnectionPointContainer> points;
  ComPtr<IProvideClassInfo2> classInfo;
  GUID events{};
  if (SUCCEEDED(page.dispatch->QueryInterface(IID_IConnectionPointContainer, points.ReceiveVoid())) &&
      SUCCEEDED(page.dispatch->QueryInterface(IID_IProvideClassInfo2, classInfo.ReceiveVoid())) &&
      SUCCEEDED(classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events)) &&
      SUCCEEDED(points->FindConnectionPoint(events, point.Receive()))) {
    sink = ComPtr<MrvTools::EventSink>(new MrvTools::EventSink(events));
    sink->onEvent = [](const std::string& text) { PrintLine(text); };
    point->Advise(sink.Get(), &cookie);
  }
  // A failure thrown from here on ends the run with the control's end under
  // the deadline.
  MrvTools::EndUnderDeadlineOnThrow endGuard;
  // The control's windows live in the library's own window layer, where
  // ours mean nothing: on a display the library makes a window of its
  // layer inside the host window's X window as the control's parent;
  // offscreen the control gets no parent and makes a top-level window of
  // the extent's size.
  HWND parent = 0;
  if (SelectWindowBackend(options.offscreen)) {
    page.window = MakeHostWindow(width, height);
    if (!page.window) {
      PrintLine("failed the host window could not be made");
      result = 1;
    } else if (!page.pump || FAILED(page.pump->AttachNativeParent(X11WindowOf(page.window), &parent))) {
      std::fputs("mrvcontainer: the control cannot be shown in the host window; it runs offscreen\n", stderr);
      parent = 0;
    }
  }
  RECT rect{0, 0, width, height};
  const bool active =
      result == 0 && ole && SUCCEEDED(ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, 0, parent, &rect));
  ScopedVariant ready;
  DISPPARAMS none{};
  page.dispatch->Invoke(DispidOf(page, "ready"), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &ready,
                        nullptr, nullptr);
  if (result == 0 && (!active || ready.vt != VT_I4 || ready.lVal != 1)) {
    PrintLine("failed not ready");
    result = 1;
  } else if (result == 0) {
    PrintLine("ready");
    Pump(page, 0);
    if (const std::string why = RunPage(page); !why.empty()) {
      std::fprintf(stderr, "mrvcontainer: %s\n", why.c_str());
      result = 1;
    }
  }
  // However the run ended, a control stuck in its end does not hold the
  // process.
  MrvTools::EndUnderDeadline(result != 0);
  if (page.inPlace) page.inPlace->InPlaceDeactivate();
  Pump(page, 0);
  if (result == 0) PrintLine("ended");
  if (point && cookie) point->Unadvise(cookie);
  point.Reset();
  points.Reset();
  classInfo.Reset();
  if (ole) ole->SetClientSite(nullptr);
  ole.Reset();
  persist.Reset();
  page.inPlace.Reset();
  page.pump.Reset();
  page.dispatch.Reset();
  site->Release();
  if (page.window) {
    DestroyWindow(page.window);
    Pump(page, 0);
  }
  gPage = nullptr;
  if (library.CanUnloadNow() != S_OK) {
    PrintLine("error the library is still in use");
    result = 1;
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) try {
  // Memory or a thread that cannot be had ends the run with a line and
  // exit 1, on whichever thread it is found.
  MrvTools::EndOnResourceFailure("mrvcontainer");
  Options options;
  if (!ParseOptions(argc, argv, &options)) return Usage();
  if (options.registering || options.unregistering) return Register(options);
  Platform::CatchStopRequests();
  // A control whose drawing driver is stuck never holds a stop.
  if (!MrvTools::WatchStopDeadline()) return 1;
  return MrvTools::EndOutput("mrvcontainer", Run(options));
} catch (...) {
  return MrvTools::EndForResourceFailure("mrvcontainer");
}
