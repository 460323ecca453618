// mrvbrowser: the browser stand-in. It loads the plug-in library, hands it
// a browser table, embeds one "application/x-mv2011" instance per attribute
// list and drives the instances' scripting objects from standard input.
//
//   mrvbrowser [--library PATH | --registered] [--offscreen] [--page URL] [--minor N]
//              [--stream] name=value ... [--embed name=value ...]...
//
// The library is npmv2011.so beside the program unless --library names
// one or --registered takes the one the installer registered. Each instance gets an area of its "width" x "height" (640 x 480
// when they are no plain numbers): a top-level X window when DISPLAY is
// set and --offscreen is not given, else an offscreen area. "document.URL" evaluates to the page
// URL (the file URL of the current folder unless --page); other page texts
// are run only when they are calls `name(literal, ...);` of a dotted name
// with quoted strings (with escapes) and integers: the call is printed.
//
// Input lines: a page command (through the instance's "doCommand"), or a
// browser command: ":wait MS" (0-600000, serving the instances meanwhile),
// ":size W H" (1-8192: the browser's window, then NPP_SetWindow),
// ":snapshot FILE" (what the instance shows as an RGB PNG: the X window's
// contents on a display, else the plug-in's image; "error not ready",
// "error cannot write FILE", or "error cannot write FILE: REASON" when
// the file could not be written whole, which leaves it as it was), ":get NAME" ("NAME VALUE" or "error cannot
// get NAME"), ":set NAME VALUE" (a whole number within int32 as a number,
// else text; "error cannot set NAME"), ":focus" (the object's SetFocus),
// ":destroy" (ends the instance) or ":quit"; any other ':' line answers
// "error cannot read: LINE". "@N " in front addresses instance N. Output
// lines: "ready" or "failed TEXT" per instance, "result TEXT" ("error no
// result" for a void result, "error no instance" for an ended one), the
// page calls, "geturl URL TARGET", "post URL TARGET BYTES" and, with
// --stream (the src stream offered), "stream destroyed REASON". Output of
// instance N > 1 carries "@N " in front. "ended" at the end (also on
// SIGINT, SIGTERM or SIGHUP, which end the run in order; a second one ends
// the process at once; ignored at the start, as by nohup, they stay
// ignored). Standard output whose reader went away ends the run as a stop
// does, with exit code 1. ":snapshot" never writes over a scene file or
// under a name that is not an image's. Memory or a thread that cannot be
// had ends the run with "mrvbrowser: out of memory" or "mrvbrowser: cannot
// start: ..." and exit 1; an end that stands still for 10 s (a plug-in
// whose drawing driver is stuck) ends the process (tools/ProgramEnd.h).
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <new>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <strings.h>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/Interrupt.h"
#include "platform/Registry.h"
#include "platform/npapi/NpApi.h"
#include "setup/InstallerNames.h"
#include "tools/ProgramEnd.h"
#include "tools/FolderUrl.h"
#include "tools/InputQueue.h"
#include "tools/PngFile.h"
#include "tools/SnapshotTarget.h"
#include "tools/StandardOutput.h"

namespace {

struct Instance {
  NPP_t npp{};
  NPObject* object = nullptr;
  int number = 0;
  bool alive = false;
  std::vector<std::string> names, values;
  NPWindow area{};  // the browser's window for the instance, as last given
  unsigned long xWindow = 0;  // that window on the display; 0 offscreen
};

struct Browser {
  NPNetscapeFuncs table{};
  NPPluginFuncs plugin{};
  std::string pageUrl;
  std::map<std::string, std::unique_ptr<std::string>> identifiers;
  std::vector<std::unique_ptr<Instance>> instances;
  NPObject pageWindow{};
  NPClass windowClass{};
  // The X display the instances' windows live on; null offscreen.
  Display* display = nullptr;
  std::vector<Window> xWindows;
};
Browser gBrowser;

void PrintLine(NPP npp, const std::string& line) {
  int number = 1;
  for (auto& instance : gBrowser.instances)
    if (&instance->npp == npp) number = instance->number;
  std::string out = number > 1 ? "@" + std::to_string(number) + " " + line : line;
  std::fputs(out.c_str(), stdout);
  std::fputc('\n', stdout);
  // A reader that went away stops the run, as Ctrl-C does.
  MrvTools::FlushOutput();
}

// ---- The page's script: a call of literals, or "document.URL" ----

bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }
bool IsNameChar(char c) { return IsNameStart(c) || std::isdigit(static_cast<unsigned char>(c)); }

/// True when text is `name(literal, ...);` with a dotted name.
bool IsLiteralCall(const std::string& text) {
  size_t p = 0;
  const size_t n = text.size();
  for (;;) {
    if (p >= n || !IsNameStart(text[p])) return false;
    while (p < n && IsNameChar(text[p])) ++p;
    if (p < n && text[p] == '.') {
      ++p;
      continue;
    }
    break;
  }
  if (p >= n || text[p++] != '(') return false;
  auto blanks = [&] {
    while (p < n && text[p] == ' ') ++p;
  };
  blanks();
  if (p < n && text[p] != ')') {
    for (;;) {
      blanks();
      if (p < n && (text[p] == '\'' || text[p] == '"')) {
        const char quote = text[p++];
        while (p < n && text[p] != quote) p += text[p] == '\\' ? 2 : 1;
        if (p >= n) return false;
        ++p;
      } else {
        if (p < n && text[p] == '-') ++p;
        if (p >= n || !std::isdigit(static_cast<unsigned char>(text[p]))) return false;
        while (p < n && std::isdigit(static_cast<unsigned char>(text[p]))) ++p;
      }
      blanks();
      if (p < n && text[p] == ',') {
        ++p;
        continue;
      }
      break;
    }
  }
  if (p >= n || text[p++] != ')') return false;
  blanks();
  return p + 1 == n && text[p] == ';';
}

char* CopyToBrowserMemory(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

bool Evaluate(NPP npp, NPObject*, NPString* script, NPVariant* result) {
  if (!script || !result) return false;
  const std::string text(script->UTF8Characters ? script->UTF8Characters : "", script->UTF8Length);
  result->type = NPVariantType_Void;
  if (text == "document.URL") {
    char* copy = CopyToBrowserMemory(gBrowser.pageUrl);
    if (!copy) return false;
    result->type = NPVariantType_String;
    result->value.stringValue = {copy, static_cast<uint32_t>(gBrowser.pageUrl.size())};
    return true;
  }
  if (!IsLiteralCall(text)) {
    std::fprintf(stderr, "mrvbrowser: not evaluated: %s\n", text.c_str());
    return false;
  }
  PrintLine(npp, text);
  return true;
}

// ---- Browser table ----

NPError GetUrl(NPP npp, const char* url, const char* target) {
  PrintLine(npp, std::string("geturl ") + (url ? url : "") + " " + (target ? target : ""));
  return NPERR_NO_ERROR;
}
NPError PostUrlNotify(NPP npp, const char* url, const char* target, uint32_t length, const char*, NPBool, void*) {
  PrintLine(npp, std::string("post ") + (url ? url : "") + " " + (target ? target : "") + " " +
                     std::to_string(length));
  return NPERR_NO_ERROR;
}
NPError DestroyStream(NPP npp, NPStream*, NPReason reason) {
  PrintLine(npp, "stream destroyed " + std::to_string(reason));
  return NPERR_NO_ERROR;
}
void* MemAlloc(uint32_t size) { return std::malloc(size); }
void MemFree(void* p) { std::free(p); }
NPError GetValue(NPP, NPNVariable variable, void* value) {
  if (variable != NPNVWindowNPObject || !value) return NPERR_GENERIC_ERROR;
  ++gBrowser.pageWindow.referenceCount;
  *static_cast<NPObject**>(value) = &gBrowser.pageWindow;
  return NPERR_NO_ERROR;
}
NPIdentifier GetStringIdentifier(const NPUTF8* name) {
  if (!name) return nullptr;
  auto& slot = gBrowser.identifiers[name];
  if (!slot) slot = std::make_unique<std::string>(name);
  return slot.get();
}
NPObject* CreateObject(NPP npp, NPClass* c) {
  NPObject* object = c && c->allocate ? c->allocate(npp, c) : nullptr;
  if (!object) return nullptr;
  object->_class = c;
  object->referenceCount = 1;
  return object;
}
NPObject* RetainObject(NPObject* object) {
  if (object) ++object->referenceCount;
  return object;
}
void ReleaseObject(NPObject* object) {
  if (!object || object->referenceCount == 0 || --object->referenceCount != 0) return;
  if (object->_class && object->_class->deallocate) object->_class->deallocate(object);
}
void ReleaseVariantValue(NPVariant* v) {
  if (!v) return;
  if (v->type == NPVariantType_String) std::free(const_cast<char*>(v->value.stringValue.UTF8Characters));
  if (v->type == NPVariantType_Object) ReleaseObject(v->value.objectValue);
  v->type = NPVariantType_Void;
}

void FillTable(int minor) {
  NPNetscapeFuncs& t = gBrowser.table;
  t.size = sizeof t;
  t.version = static_cast<uint16_t>(minor);
  t.geturl = &GetUrl;
  t.posturlnotify = &PostUrlNotify;
  t.destroystream = &DestroyStream;
  t.memalloc = &MemAlloc;
  t.memfree = &MemFree;
  t.getvalue = &GetValue;
  t.getstringidentifier = &GetStringIdentifier;
  t.createobject = &CreateObject;
  t.retainobject = &RetainObject;
  t.releaseobject = &ReleaseObject;
  t.evaluate = &Evaluate;
  t.releasevariantvalue = &ReleaseVariantValue;
  gBrowser.pageWindow = NPObject{&gBrowser.windowClass, 1};
}

// ---- Instances ----

/// Lets every live instance handle what waits for it.
void Idle() {
  for (auto& instance : gBrowser.instances)
    if (instance->alive) {
      NPEvent event{};
      gBrowser.plugin.event(&instance->npp, &event);
    }
}

/// Lets the instances handle what waits for them, then again every 10 ms
/// until ms milliseconds have passed or a stop is requested. Pump(0), after
/// each command, handles what waits once and returns at once: the next
/// line is answered as soon as it arrives.
void Pump(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    Idle();
    const auto now = std::chrono::steady_clock::now();
    if (now >= end || Platform::StopRequested()) return;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(10)));
  }
}

std::string Attribute(const Instance& instance, const char* name) {
  for (size_t i = 0; i < instance.names.size(); ++i)
    if (strcasecmp(instance.names[i].c_str(), name) == 0) return instance.values[i];
  return {};
}

uint32_t Size(const Instance& instance, const char* name, uint32_t fallback) {
  const std::string text = Attribute(instance, name);
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0' && value > 0 && value <= 8192 ? static_cast<uint32_t>(value) : fallback;
}

void Embed(Instance& instance, bool offerStream) {
  std::vector<char*> names, values;
  for (size_t i = 0; i < instance.names.size(); ++i) {
    names.push_back(instance.names[i].data());
    values.push_back(instance.values[i].data());
  }
  NPError answer = gBrowser.plugin.newp(const_cast<char*>("application/x-mv2011"), &instance.npp, NP_EMBED,
                                        static_cast<int16_t>(names.size()), names.data(), values.data(), nullptr);
  if (answer != NPERR_NO_ERROR) {
    PrintLine(&instance.npp, "failed NPP_New " + std::to_string(answer));
    return;
  }
  instance.alive = true;
  if (offerStream) {
    NPStream stream{};
    const std::string src = Attribute(instance, "src");
    stream.url = src.c_str();
    uint16_t type = NP_NORMAL;
    gBrowser.plugin.newstream(&instance.npp, const_cast<char*>("application/x-mv2011"), &stream, 0, &type);
  }
  NPWindow area{};
  area.width = Size(instance, "width", 640);
  area.height = Size(instance, "height", 480);
  if (Display* display = gBrowser.display) {
    // The browser's window for the element: a top-level X window.
    const Window xWindow = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, area.width, area.height,
                                               0, 0, WhitePixel(display, DefaultScreen(display)));
    const std::string title = "mrvbrowser " + std::to_string(instance.number);
    XStoreName(display, xWindow, title.c_str());
    XMapWindow(display, xWindow);
    XSync(display, False);
    gBrowser.xWindows.push_back(xWindow);
    instance.xWindow = xWindow;
    area.window = reinterpret_cast<void*>(static_cast<uintptr_t>(xWindow));
  } else {
    // An offscreen area: a handle no window of the plug-in's layer has.
    area.window = reinterpret_cast<void*>(static_cast<uintptr_t>(0x7F000000u + instance.number));
  }
  area.type = NPWindowTypeWindow;
  instance.area = area;
  answer = gBrowser.plugin.setwindow(&instance.npp, &area);
  if (answer != NPERR_NO_ERROR) {
    instance.alive = instance.npp.pdata != nullptr;
    PrintLine(&instance.npp, "failed NPP_SetWindow " + std::to_string(answer));
    return;
  }
  gBrowser.plugin.getvalue(&instance.npp, NPPVpluginScriptableNPObject, &instance.object);
  NPVariant ready{};
  const bool read = instance.object && instance.object->_class->getProperty(
                                           instance.object, GetStringIdentifier("ready"), &ready);
  if (read && ready.type == NPVariantType_Bool && ready.value.boolValue)
    PrintLine(&instance.npp, "ready");
  else
    PrintLine(&instance.npp, "failed not ready");
  Pump(50);
}

void Destroy(Instance& instance) {
  if (!instance.alive) return;
  if (instance.object) ReleaseObject(instance.object);
  instance.object = nullptr;
  gBrowser.plugin.destroy(&instance.npp, nullptr);
  instance.alive = false;
}

void Command(Instance& instance, const std::string& line) {
  if (!instance.alive || !instance.object) {
    PrintLine(&instance.npp, "error no instance");
    return;
  }
  NPVariant argument{};
  argument.type = NPVariantType_String;
  argument.value.stringValue = {line.c_str(), static_cast<uint32_t>(line.size())};
  NPVariant result{};
  const bool called = instance.object->_class->invoke(instance.object, GetStringIdentifier("doCommand"), &argument,
                                                      1, &result);
  Pump(0);
  if (!called) {
    PrintLine(&instance.npp, "error call refused");
  } else if (result.type == NPVariantType_String) {
    PrintLine(&instance.npp, "result " + std::string(result.value.stringValue.UTF8Characters,
                                                     result.value.stringValue.UTF8Length));
  } else {
    PrintLine(&instance.npp, "error no result");
  }
  ReleaseVariantValue(&result);
}

bool ParseNumber(const std::string& text, long low, long high, int* out) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || errno != 0 || value < low || value > high) return false;
  *out = static_cast<int>(value);
  return true;
}

/// What the instance shows, as 0x00RRGGBB pixels: its X window's contents
/// on a display, else the image the plug-in gives for NPPVmrvShownImage.
bool ShownPixels(Instance& instance, std::vector<uint32_t>* pixels, int* width, int* height) {
  if (Display* display = gBrowser.display) {
    XSync(display, False);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, instance.xWindow, &attributes)) return false;
    XImage* image = XGetImage(display, instance.xWindow, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) return false;
    *width = attributes.width;
    *height = attributes.height;
    pixels->resize(static_cast<size_t>(*width) * static_cast<size_t>(*height));
    for (int y = 0; y < *height; ++y)
      for (int x = 0; x < *width; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        const auto part = [&](unsigned long mask) {
          if (!mask) return 0u;
          int shift = 0;
          while (!((mask >> shift) & 1)) ++shift;
          const unsigned long top = mask >> shift;
          return static_cast<uint32_t>(((pixel & mask) >> shift) * 255 / top);
        };
        (*pixels)[static_cast<size_t>(y) * *width + x] =
            part(image->red_mask) << 16 | part(image->green_mask) << 8 | part(image->blue_mask);
      }
    XDestroyImage(image);
    return true;
  }
  NPMrvImage image{nullptr, 0, 0, 0};
  NPError answer = gBrowser.plugin.getvalue(&instance.npp, NPPVmrvShownImage, &image);
  // The size may grow between the calls: the copy then answers
  // NPERR_INVALID_PARAM with the new size, and is asked again.
  for (int attempt = 0; attempt < 3 && (answer == NPERR_NO_ERROR || answer == NPERR_INVALID_PARAM); ++attempt) {
    if (image.width <= 0 || image.height <= 0) return false;
    pixels->resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    image.pixels = pixels->data();
    image.capacity = static_cast<uint32_t>(pixels->size());
    answer = gBrowser.plugin.getvalue(&instance.npp, NPPVmrvShownImage, &image);
    if (answer == NPERR_NO_ERROR && image.pixels) {
      *width = image.width;
      *height = image.height;
      return true;
    }
  }
  return false;
}

/// Writes what the instance shows as an RGB PNG, whole or not at all.
void Snapshot(Instance& instance, const std::string& file) try {
  // Never over a scene file, and only under a PNG name.
  if (MrvTools::CheckPngSnapshotTarget(file) != MrvTools::SnapshotTarget::kAllowed) {
    PrintLine(&instance.npp, "error cannot write " + file);
    return;
  }
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
  if (!ShownPixels(instance, &pixels, &width, &height)) {
    PrintLine(&instance.npp, "error not ready");
    return;
  }
  const std::vector<unsigned char> rgb =
      MrvTools::RgbOf(width, height, [&](int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; });
  if (const std::string why = MrvTools::WriteRgbPng(file, width, height, rgb); !why.empty())
    PrintLine(&instance.npp, "error cannot write " + file + ": " + why);
} catch (const std::bad_alloc&) {
  // Its pixels or its PNG could not be had: refused, and the page goes on.
  PrintLine(&instance.npp, "error cannot write " + file + ": out of memory");
}

/// A property's value as the container prints it: integers in decimal,
/// booleans "True"/"False", strings as they are.
bool VariantText(const NPVariant& v, std::string* out) {
  char number[32];
  switch (v.type) {
    case NPVariantType_Bool: *out = v.value.boolValue ? "True" : "False"; return true;
    case NPVariantType_Int32: *out = std::to_string(v.value.intValue); return true;
    case NPVariantType_Double:
      std::snprintf(number, sizeof number, "%.15g", v.value.doubleValue);
      *out = number;
      return true;
    case NPVariantType_String:
      out->assign(v.value.stringValue.UTF8Characters ? v.value.stringValue.UTF8Characters : "",
                  v.value.stringValue.UTF8Length);
      return true;
    default: return false;
  }
}

/// One browser command (the line starts with ':'); false for ":quit".
bool BrowserCommand(Instance& instance, const std::string& line) {
  std::istringstream in(line.substr(1));
  std::string verb, a, b, rest;
  in >> verb;
  int x = 0, y = 0;
  if (verb == "quit") return false;
  if (verb == "destroy" && !(in >> a)) {
    Destroy(instance);
    return true;
  }
  if (verb == "wait" && (in >> a) && !(in >> b) && ParseNumber(a, 0, 600000, &x)) {
    Pump(x);
    return true;
  }
  const bool known = verb == "size" || verb == "snapshot" || verb == "get" || verb == "set" || verb == "focus";
  if (known && (!instance.alive || !instance.object)) {
    PrintLine(&instance.npp, "error no instance");
    return true;
  }
  if (verb == "size" && (in >> a >> b) && !(in >> rest) && ParseNumber(a, 1, 8192, &x) && ParseNumber(b, 1, 8192, &y)) {
    // The browser's window first, then the plug-in hears of its new size.
    if (gBrowser.display) {
      XResizeWindow(gBrowser.display, instance.xWindow, static_cast<unsigned>(x), static_cast<unsigned>(y));
      XSync(gBrowser.display, False);
    }
    instance.area.width = static_cast<uint32_t>(x);
    instance.area.height = static_cast<uint32_t>(y);
    gBrowser.plugin.setwindow(&instance.npp, &instance.area);
    Pump(0);
    return true;
  }
  if (verb == "snapshot") {
    std::string file = line.substr(line.find("snapshot") + 8);
    file.erase(0, file.find_first_not_of(' '));
    if (file.empty()) {
      PrintLine(&instance.npp, "error cannot read: " + line);
    } else {
      Snapshot(instance, file);
    }
    return true;
  }
  if (verb == "focus" && !(in >> a)) {
    NPVariant result{};
    if (instance.object->_class->invoke(instance.object, GetStringIdentifier("SetFocus"), nullptr, 0, &result))
      ReleaseVariantValue(&result);
    Pump(0);
    return true;
  }
  if (verb == "get" && (in >> a) && !(in >> b)) {
    NPVariant value{};
    std::string text;
    if (!instance.object->_class->getProperty(instance.object, GetStringIdentifier(a.c_str()), &value) ||
        !VariantText(value, &text))
      PrintLine(&instance.npp, "error cannot get " + a);
    else
      PrintLine(&instance.npp, a + " " + text);
    ReleaseVariantValue(&value);
    return true;
  }
  if (verb == "set" && (in >> a)) {
    std::string value;
    std::getline(in, value);
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    // A whole number within int32 goes as a number, anything else as text.
    NPVariant argument{};
    int number = 0;
    if (ParseNumber(value, INT32_MIN, INT32_MAX, &number)) {
      argument.type = NPVariantType_Int32;
      argument.value.intValue = number;
    } else {
      argument.type = NPVariantType_String;
      argument.value.stringValue = {value.c_str(), static_cast<uint32_t>(value.size())};
    }
    if (!instance.object->_class->setProperty(instance.object, GetStringIdentifier(a.c_str()), &argument))
      PrintLine(&instance.npp, "error cannot set " + a);
    Pump(0);
    return true;
  }
  PrintLine(&instance.npp, "error cannot read: " + line);
  return true;
}

int Usage() {
  std::fputs(
      "usage: mrvbrowser [--library PATH | --registered] [--offscreen] [--page URL] [--minor N] [--stream] name=value ... "
      "[--embed name=value ...]...\n",
      stderr);
  return 2;
}

/// The folder of the running program.
std::string ProgramFolder() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : self.parent_path().string();
}

/// The plug-in file the installer registered (the Path value of its
/// plug-in key); false when there is none.
bool RegisteredLibrary(std::string* out) {
  Platform::HKEY key{};
  if (Platform::RegOpenKeyEx(Platform::HKEY_CURRENT_USER, MRV2::Setup::kPluginKey, 0, Platform::KEY_READ, &key) !=
      Platform::ERROR_SUCCESS)
    return false;
  char path[4096];
  uint32_t size = sizeof(path) - 1;
  uint32_t type = 0;
  const long result =
      Platform::RegQueryValueEx(key, "Path", &type, reinterpret_cast<unsigned char*>(path), &size);
  Platform::RegCloseKey(key);
  if (result != Platform::ERROR_SUCCESS || size == 0) return false;
  path[size < sizeof(path) ? size : sizeof(path) - 1] = '\0';
  *out = path;
  return !out->empty();
}

}  // namespace

int main(int argc, char** argv) try {
  // Memory or a thread that cannot be had ends the run with a line and
  // exit 1, on whichever thread it is found.
  MrvTools::EndOnResourceFailure("mrvbrowser");
  Platform::CatchStopRequests();
  // A plug-in whose drawing driver is stuck never holds a stop.
  if (!MrvTools::WatchStopDeadline()) return 1;
  std::string library = ProgramFolder() + "/npmv2011.so";
  std::error_code ec;
  gBrowser.pageUrl = MrvTools::FolderFileUrl(std::filesystem::current_path(ec).string());
  int minor = 22;
  bool offerStream = false;
  bool offscreen = false;
  gBrowser.instances.push_back(std::make_unique<Instance>());
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--library" && i + 1 < argc) {
      // Made absolute: the loader looks a name without a '/' up in the
      // system's library folders, never in the working folder.
      std::error_code error;
      const std::filesystem::path path = std::filesystem::absolute(argv[++i], error);
      library = error ? std::string(argv[i]) : path.string();
    } else if (arg == "--registered") {
      if (!RegisteredLibrary(&library)) {
        std::fprintf(stderr, "mrvbrowser: no registered plug-in (%s)\n", MRV2::Setup::kPluginKey);
        return 1;
      }
    } else if (arg == "--offscreen") {
      offscreen = true;
    } else if (arg == "--page" && i + 1 < argc) {
      gBrowser.pageUrl = argv[++i];
    } else if (arg == "--minor" && i + 1 < argc) {
      char* end = nullptr;
      const long value = std::strtol(argv[++i], &end, 10);
      if (*end || value < 0 || value > 255) return Usage();
      minor = static_cast<int>(value);
    } else if (arg == "--stream") {
      offerStream = true;
    } else if (arg == "--embed") {
      gBrowser.instances.push_back(std::make_unique<Instance>());
    } else if (!arg.empty() && arg[0] != '-' && arg.find('=') != std::string::npos && arg[0] != '=') {
      gBrowser.instances.back()->names.push_back(arg.substr(0, arg.find('=')));
      gBrowser.instances.back()->values.push_back(arg.substr(arg.find('=') + 1));
    } else {
      return Usage();
    }
  }

  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "mrvbrowser: cannot load %s: %s\n", library.c_str(), dlerror());
    return 1;
  }
  auto initialize = reinterpret_cast<NP_InitializeFunc>(dlsym(handle, "NP_Initialize"));
  auto entryPoints = reinterpret_cast<NP_GetEntryPointsFunc>(dlsym(handle, "NP_GetEntryPoints"));
  auto shutdown = reinterpret_cast<NP_ShutdownFunc>(dlsym(handle, "NP_Shutdown"));
  if (!initialize || !entryPoints || !shutdown) {
    std::fprintf(stderr, "mrvbrowser: %s lacks the plug-in entry points\n", library.c_str());
    return 1;
  }
  const char* displayName = std::getenv("DISPLAY");
  if (offscreen || !displayName || !*displayName) {
    // The plug-in makes its windows offscreen too.
    unsetenv("DISPLAY");
  } else {
    XInitThreads();
    gBrowser.display = XOpenDisplay(nullptr);
    if (!gBrowser.display) {
      std::fprintf(stderr, "mrvbrowser: cannot open display %s\n", displayName);
      return 1;
    }
  }
  FillTable(minor);
  NPError answer = initialize(&gBrowser.table);
  if (answer == NPERR_NO_ERROR) {
    gBrowser.plugin.size = sizeof gBrowser.plugin;
    answer = entryPoints(&gBrowser.plugin);
  }
  if (answer != NPERR_NO_ERROR) {
    std::printf("failed NP_Initialize %d\n", answer);
    return 1;
  }
  for (size_t i = 0; i < gBrowser.instances.size(); ++i) {
    gBrowser.instances[i]->number = static_cast<int>(i + 1);
    Embed(*gBrowser.instances[i], offerStream);
  }

  // Lines are read on a thread of their own: each is answered as it
  // arrives, however many arrive together.
  // Without it no line could come: the run ends as at the end of input,
  // with a line that says why.
  std::string failure;
  if (!MrvTools::StartReadingInput()) failure = "cannot start: no thread to read the input";
  std::string line;
  while (failure.empty()) {
    // SIGINT, SIGTERM and SIGHUP end the run as the end of input does.
    if (Platform::StopRequested()) break;
    Idle();
    const MrvTools::TakenLine taken = MrvTools::TakeInputLine(&line, 20);
    if (taken == MrvTools::TakenLine::End) {
      if (MrvTools::InputOutOfMemory()) failure = "out of memory";
      break;
    }
    if (taken == MrvTools::TakenLine::Nothing) continue;
    size_t target = 0;
    if (line.size() > 1 && line[0] == '@') {
      const size_t space = line.find(' ');
      const int number = std::atoi(line.substr(1, space).c_str());
      if (number < 1 || static_cast<size_t>(number) > gBrowser.instances.size()) {
        std::printf("error no instance\n");
        std::fflush(stdout);
        continue;
      }
      target = static_cast<size_t>(number - 1);
      line = space == std::string::npos ? std::string() : line.substr(space + 1);
    }
    Instance& instance = *gBrowser.instances[target];
    if (!line.empty() && line[0] == ':') {
      if (!BrowserCommand(instance, line)) break;
    } else if (!line.empty()) {
      Command(instance, line);
    }
  }
  // However the run ended, a plug-in stuck in its end does not hold the
  // process.
  MrvTools::EndUnderDeadline(false);
  Pump(50);
  for (auto& instance : gBrowser.instances) Destroy(*instance);
  shutdown();
  if (gBrowser.display) {
    for (Window xWindow : gBrowser.xWindows) XDestroyWindow(gBrowser.display, xWindow);
    XCloseDisplay(gBrowser.display);
  }
  std::printf("ended\n");
  if (!failure.empty()) {
    std::fflush(stdout);
    std::fprintf(stderr, "mrvbrowser: %s\n", failure.c_str());
  }
  // The library stays loaded: its threads are gone, its static state not.
  return MrvTools::EndOutput("mrvbrowser", failure.empty() ? 0 : 1);
} catch (...) {
  return MrvTools::EndForResourceFailure("mrvbrowser");
}
