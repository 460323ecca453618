/*
 * Runs one plug-in instance on the browser's page thread: it copies the page's parameters, finds
 * or makes a window, starts an engine through PluginHost and takes everything down again. Make and
 * Init build the instance in steps, Shut undoes Init, and the destructor frees the copies and the
 * browser objects. In between, the subclassed window's WindowProc is the meeting point: it sizes
 * the engine's window, paints background or error text, and carries out the page scripts and page
 * loads that arrive as WM_HOST_REQUEST. Work for the engine is posted to it through mHost, which
 * is null before the start and after Shut.
 */
#include "plugin/Plugin.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>
#include <thread>

#include "core/Core.h"
#include "core/String.h"
#include "interfaces/EngineMessages.h"
#include "platform/MessageQueue.h"
#include "platform/WindowBackend.h"
#include "platform/text/Text.h"
#include "platform/x11/X11Backend.h"
#include "plugin/PluginHost.h"
#include "plugin/ScriptablePluginObject.h"
#include "script/ScriptEngine.h"

namespace MRV2::Npapi {

namespace {

/// The fixed pause of Shut before the Core is released.
constexpr auto kShutPause = std::chrono::milliseconds(1500);

constexpr const char* kWindowClass = "MrvPluginWindow";

// Null stands for a null or empty text and also for failed memory, so a caller that must tell them
// apart looks at the source text again, as CopyRecord does. The copy is freed with delete[].
char* CopyText(const char* text) {
  if (!text || !*text) return nullptr;
  const size_t length = std::strlen(text);
  char* copy = new (std::nothrow) char[length + 1];
  if (copy) std::memcpy(copy, text, length + 1);
  return copy;
}

/// Leading blanks, an optional sign and the digits up to the first other
/// character, as the property set reads integer texts; 0 without digits,
/// clamped to the int range.
int ParseDecimal(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = false;
  // A sign is consumed either way, but only a minus is remembered.
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  long long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    // Clamped at each digit so that a long row of digits cannot overflow. The limit is one above
    // INT_MAX because the negative range reaches one further: "-2147483648" comes out exactly,
    // while "99999999999" ends as 2147483647 at the last test.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(value);
}


/// The plug-in of a subclassed window.
Plugin* PluginOfWindow(Platform::HWND window) {
  // Null before Init has stored the pointer and after Shut has cleared it.
  return reinterpret_cast<Plugin*>(Platform::GetWindowLongPtr(window, Platform::GWLP_USERDATA));
}

// Procedure of the window that Init makes itself. It adds nothing, as Init replaces it with
// Plugin::WindowProc and keeps it as the old procedure for messages not handled there.
Platform::LRESULT OwnWindowProc(Platform::HWND hwnd, Platform::UINT message, Platform::WPARAM wParam,
                                Platform::LPARAM lParam) {
  return Platform::DefWindowProc(hwnd, message, wParam, lParam);
}

// Callback for EnumChildWindows. The size is the lParam of WM_SIZE, width in the low word and
// height in the high word: 0x01E00280 gives 640 by 480. Returning true keeps the enumeration
// going.
bool ResizeChild(Platform::HWND child, Platform::LPARAM size) {
  // Only the direct children follow the plug-in window.
  Platform::MoveWindow(child, 0, 0, Platform::LOWORD(static_cast<uintptr_t>(size)),
                       Platform::HIWORD(static_cast<uintptr_t>(size)), true);
  Platform::InvalidateRect(child, nullptr, true);
  return true;
}

}  // namespace

// 1 marks a parameter stored as an integer, 3 one stored as text; a null name counts as text. Case
// does not matter, so "WIDTH" gives 1 and "src" gives 3.
int ParameterType(const char* name) {
  static constexpr const char* kIntegers[] = {"width", "height", "videodevice", "realtimeantialias",
                                              "antialiaspasses"};
  if (name)
    for (const char* integer : kIntegers)
      if (strcasecmp(name, integer) == 0) return 1;
  return 3;
}

// Only takes over the browser's pointers. CopyRecord must run while they are still valid, which
// Make sees to.
Plugin::Plugin(const Record& record)
    : mInstance(record.instance),
      mMimeTypeGiven(record.mimeType),
      mMode(record.mode),
      mArgc(record.argc),
      mArgn(record.argn),
      mArgv(record.argv),
      mSaved(record.saved) {}

// Construction has two steps because copying can run out of memory and the constructor has no way
// to report it. On failure the destructor frees what was copied so far.
Plugin* Plugin::Make(const Record* record) {
  if (!record) return nullptr;
  Plugin* plugin = new (std::nothrow) Plugin(*record);
  if (!plugin) return nullptr;
  if (!plugin->CopyRecord()) {
    delete plugin;
    return nullptr;
  }
  return plugin;
}

bool Plugin::CopyRecord() {
  // The browser's texts are used only through these copies.
  mMimeType = CopyText(mMimeTypeGiven);
  // A missing copy is an error only if there was text to copy.
  if (mMimeTypeGiven && *mMimeTypeGiven && !mMimeType) return false;
  if (mArgc <= 0) {
    // A negative count is set to 0 because later loops, the destructor's among them, run up to
    // mArgc.
    mArgc = 0;
    return true;
  }
  // The trailing parentheses set all entries to null, so the destructor can free the arrays even
  // when the loop below stops halfway.
  mNames = new (std::nothrow) char*[mArgc]();
  mValues = new (std::nothrow) char*[mArgc]();
  if (!mNames || !mValues) return false;
  for (int i = 0; i < mArgc; ++i) {
    // Either array may be missing. Names and values then stay null, and PutPageParameters skips
    // such pairs.
    const char* name = mArgn ? mArgn[i] : nullptr;
    const char* value = mArgv ? mArgv[i] : nullptr;
    mNames[i] = CopyText(name);
    mValues[i] = CopyText(value);
    if ((name && *name && !mNames[i]) || (value && *value && !mValues[i])) return false;
  }
  return true;
}

// Does not stop the engine thread; Shut must have done that if the instance was started.
Plugin::~Plugin() {
  delete mHost;
  mHost = nullptr;
  if (mPageWindowObject) NPN_ReleaseObject(mPageWindowObject);
  if (mScriptableObject) {
    // The page may still hold references to the script object, so it can outlive the plug-in. Its
    // pointer back is cleared before our own reference is given up.
    if (auto* object = ScriptablePluginObject::Of(mScriptableObject)) object->SetPlugin(nullptr);
    NPN_ReleaseObject(mScriptableObject);
  }
  for (int i = 0; i < mArgc; ++i) {
    if (mNames) delete[] mNames[i];
    if (mValues) delete[] mValues[i];
  }
  delete[] mNames;
  delete[] mValues;
  delete[] mMimeType;
}

// The browser's stream is ended at once, so no data is taken from it. The result of
// NPN_DestroyStream is ignored; the browser hears success in either case.
NPError Plugin::NewStream(NPMIMEType, NPStream* stream, NPBool, uint16_t*) {
  NPN_DestroyStream(mInstance, stream, NPRES_DONE);
  return NPERR_NO_ERROR;
}

NPError Plugin::GetValue(NPPVariable variable, void* value) {
  if (variable == NPPVmrvShownImage) return ShownImage(static_cast<NPMrvImage*>(value));
  if (variable == NPPVpluginScriptableNPObject && value) *static_cast<NPObject**>(value) = GetScriptableObject();
  return NPERR_NO_ERROR;
}

NPError Plugin::SetWindow(NPWindow* window) {
  // Only a window made by Init is resized here; one that belongs to the browser is left alone.
  // Sizes outside 1 to 16384 are ignored without an error.
  if (!window || !mWindow || !mOwnWindow) return NPERR_NO_ERROR;
  if (window->width < 1 || window->width > 16384 || window->height < 1 || window->height > 16384)
    return NPERR_NO_ERROR;
  Platform::MoveWindow(mWindow, 0, 0, static_cast<int>(window->width), static_cast<int>(window->height), true);
  return NPERR_NO_ERROR;
}

// Can be called twice: with null pixels and capacity 0 it only reports the size, then with a
// buffer it copies the picture. Capacity counts pixels, not bytes, so 640 by 480 needs 307200.
// When the buffer is too small the call fails but the size stays filled in, so the caller can try
// again.
NPError Plugin::ShownImage(NPMrvImage* image) {
  if (!image || (!image->pixels && image->capacity)) return NPERR_INVALID_PARAM;
  image->width = image->height = 0;
  // The engine's window holds the picture once the engine runs; before that the plug-in's own
  // window does, with its background or error box.
  const Platform::HWND engine = IsRunning() ? mHost->EngineHwnd() : 0;
  const Platform::HWND shown = engine ? engine : mWindow;
  if (!shown) return NPERR_GENERIC_ERROR;
  Platform::ClientImage source(shown);
  if (!source || source.Width() <= 0 || source.Height() <= 0 || !source.Pixels()) return NPERR_GENERIC_ERROR;
  image->width = source.Width();
  image->height = source.Height();
  if (!image->pixels) return NPERR_NO_ERROR;
  const uint64_t needed = static_cast<uint64_t>(source.Width()) * static_cast<uint64_t>(source.Height());
  if (image->capacity < needed) return NPERR_INVALID_PARAM;
  // Copied row by row because the source's rows lie Pitch bytes apart, while the target is packed:
  // at 640 pixels each row is 2560 bytes. The signed offset also allows for a negative pitch.
  for (int y = 0; y < source.Height(); ++y)
    std::memcpy(image->pixels + static_cast<size_t>(y) * source.Width(),
                reinterpret_cast<const char*>(source.Pixels()) + static_cast<ptrdiff_t>(y) * source.Pitch(),
                static_cast<size_t>(source.Width()) * 4);
  return NPERR_NO_ERROR;
}

// The event itself is not looked at. The call is used to work through the messages waiting for the
// plug-in's window, and it reports 1 when there was at least one.
int16_t Plugin::HandleEvent(void*) {
  if (!mWindow) return 0;
  int16_t handled = 0;
  Platform::MSG msg;
  while (Platform::PeekMessage(&msg, mWindow, 0, 0, Platform::PM_REMOVE)) {
    Platform::TranslateMessage(&msg);
    Platform::DispatchMessage(&msg);
    handled = 1;
  }
  return handled;
}

// The object is made once and the plug-in keeps that first reference until its destructor. Each
// call adds one more for the caller, who must release it.
NPObject* Plugin::GetScriptableObject() {
  if (!mScriptableObject) mScriptableObject = NPN_CreateObject(mInstance, ScriptablePluginObject::Class());
  if (!mScriptableObject) return nullptr;
  if (auto* object = ScriptablePluginObject::Of(mScriptableObject)) object->SetPlugin(this);
  NPN_RetainObject(mScriptableObject);
  return mScriptableObject;
}

// Comes first wherever the page thread is about to work with this instance's Core, as in
// WindowProc, RunCommand and Shut. New entry points that do so need it as well.
void Plugin::BindCore() {
  if (mHost) mHost->BindCore();
}

Core* Plugin::GetCore() const { return mHost ? mHost->GetCore() : nullptr; }

// Not the same as being initialized: Init can succeed while the host carries an error text. Paint
// then shows that text.
bool Plugin::IsRunning() const { return mHost && mHost->IsReady(); }

void Plugin::FocusEngineWindow() {
  if (mHost) mHost->FocusEngineWindow();
}

bool Plugin::RunCommand(const char* command, String* result) {
  if (!mHost) return false;
  BindCore();
  return mHost->RunCommand(command, result);
}

void Plugin::PostEngineCommand(int command) {
  // Posted to this instance's engine window: the page thread never walks
  // the engine's modules, which the engine thread may be emptying.
  if (mHost) mHost->PostToEngine(WM_ENGINE_APP + command, 0, 0);
}

int Plugin::SetIntProperty(const char* name, int value) { return mHost ? mHost->SetIntProperty(name, value) : 0; }
int Plugin::GetIntProperty(const char* name, int* out) { return mHost ? mHost->GetIntProperty(name, out) : 0; }
int Plugin::SetStringProperty(const char* name, const char* text) {
  return mHost ? mHost->SetStringProperty(name, text) : 0;
}
int Plugin::GetStringProperty(const char* name, String* out) { return mHost ? mHost->GetStringProperty(name, out) : 0; }

bool Plugin::StartEngineCore() {
  // A second start is refused while a host exists; ReleaseEngineCore has to come first.
  if (mHost) return false;
  mHost = new (std::nothrow) PluginHost(mInstance);
  if (!mHost) return false;
  if (!mHost->Start(PluginModule())) {
    mHost->ReleaseCore();
    delete mHost;
    mHost = nullptr;
    return false;
  }
  // This reference is held for as long as the Core lives and is given back in ReleaseEngineCore.
  mScriptEngine = KindCastAs<ScriptEngine>(AcquireInstance(mHost->GetCore(), Kind::ScriptEngine, 0));
  return true;
}

void Plugin::ReleaseEngineCore() {
  if (!mHost) return;
  BindCore();
  // The script engine's reference goes back while its Core still exists, so this must stay ahead
  // of ReleaseCore. The member is cleared first, so nothing finds the element during its release.
  if (mScriptEngine) {
    Element* engine = mScriptEngine;
    mScriptEngine = nullptr;
    mHost->GetCore()->ReleaseElement(&engine);
  }
  mHost->ReleaseCore();
  delete mHost;
  mHost = nullptr;
}

// Runs after Init has set the defaults, so the page's values come later. A parameter with an empty
// value was copied as null and is skipped, which leaves the default in place. Integer texts may
// have a tail: a width of "640px" is set as 640.
void Plugin::PutPageParameters() {
  for (int i = 0; i < mArgc; ++i) {
    const char* name = mNames ? mNames[i] : nullptr;
    const char* value = mValues ? mValues[i] : nullptr;
    if (!name || !value) continue;
    if (ParameterType(name) == 1)
      SetIntProperty(name, ParseDecimal(value));
    else
      SetStringProperty(name, value);
  }
}

// Fetched on first use and kept; the destructor releases it. A failed query is not remembered, so
// the next call asks again.
NPObject* Plugin::PageWindowObject() {
  if (!mPageWindowObject) {
    NPObject* window = nullptr;
    if (NPN_GetValue(mInstance, NPNVWindowNPObject, &window) == NPERR_NO_ERROR) mPageWindowObject = window;
  }
  return mPageWindowObject;
}

bool Plugin::ReadPageUrl(std::string* out) {
  NPObject* window = PageWindowObject();
  if (!window || !out) return false;
  static const char kScript[] = "document.URL";
  // The length leaves out the terminating zero: 12 characters for this script.
  NPString script{kScript, sizeof kScript - 1};
  NPVariant result{};
  if (!NPN_Evaluate(mInstance, window, &script, &result)) return false;
  bool read = false;
  if (result.type == NPVariantType_String) {
    const NPString& text = result.value.stringValue;
    if (text.UTF8Characters && text.UTF8Length <= kMaxPageText) {
      // An NPString carries its length and need not end in a zero. strnlen keeps to that length
      // but stops earlier at a zero inside the text.
      out->assign(text.UTF8Characters, strnlen(text.UTF8Characters, text.UTF8Length));
      read = true;
    }
  }
  // The text belongs to the browser's result, so it is released only after the copy, and also when
  // the result was no string.
  NPN_ReleaseVariantValue(&result);
  return read;
}

// Evaluates a text in the page only if it is within kMaxPageText and IsPageEventCall accepts it.
// The script's own result is dropped; true only means that the browser evaluated it.
bool Plugin::RunPageScript(const char* text) {
  BindCore();
  if (!text || std::strlen(text) > kMaxPageText || !IsPageEventCall(text)) return false;
  NPObject* window = PageWindowObject();
  if (!window) return false;
  NPString script{text, static_cast<uint32_t>(std::strlen(text))};
  NPVariant result{};
  if (!NPN_Evaluate(mInstance, window, &script, &result)) return false;
  NPN_ReleaseVariantValue(&result);
  return true;
}

// Handles a WM_HOST_REQUEST: wParam 0 runs the text as a page script, 1 loads it as a URL, other
// values do nothing. lParam carries an element together with a reference to it, which this method
// takes over.
void Plugin::OnHostRequest(uintptr_t wParam, intptr_t lParam) {
  BindCore();
  Element* element = reinterpret_cast<Element*>(lParam);
  auto* text = KindCastAs<String>(element);
  const char* chars = text ? text->GetText() : nullptr;
  if (wParam == 0) {
    RunPageScript(chars);
  } else if (wParam == 1 && chars && mHost) {
    // Only web pages are loaded: a "javascript:" or file URL never reaches
    // the browser.
    Ref<String> resolved(KindCastAs<String>(GetCore()->Create(Kind::String, 0)));
    if (resolved) {
      resolved->Set(chars);
      mHost->ResolveUrl(chars, resolved.get());
      // The scheme is tested on what ResolveUrl leaves, not on the text of the request.
      const char* url = resolved->GetText();
      if (url && (strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0))
        NPN_GetURL(mInstance, url, "");
    }
  }
  // Must stay last and be reached for every request: chars points into this element's text.
  if (element) element->Release();
}

// Builds the instance in a fixed order: window, Core, default properties, page parameters, base
// URL, subclassing, engine thread. Failures before the Core starts are undone on the spot, later
// ones through Shut, so on false the caller only has to delete the plug-in.
bool Plugin::Init(NPWindow* window) {
  if (!window || !window->window) return false;
  // What WM_PAINT and WM_ERASEBKGND draw lands in the window's client image.
  Platform::UseTextWindowDCs();
  Platform::HWND hwnd = reinterpret_cast<uintptr_t>(window->window);
  if (!Platform::IsWindow(hwnd)) {
    // A browser that does not share this window layer gives an X window
    // where there is a display, else a handle of its own layer. A layer
    // window of the area's size stands for the browser's window then,
    // inside the X window where there is one.
    const char* display = std::getenv("DISPLAY");
    // An installed backend is used as it is; otherwise one is installed only if DISPLAY names a
    // display. If neither works, the window is made without being embedded.
    const bool foreignX11 =
        Platform::X11BackendInstalled() || (display && *display && Platform::InstallX11Backend());
    // The class is registered once per process and shared by all instances. A failure is
    // remembered too.
    static const bool registered = [] {
      Platform::WNDCLASSEX windowClass;
      windowClass.lpfnWndProc = &OwnWindowProc;
      windowClass.lpszClassName = kWindowClass;
      return Platform::RegisterClassEx(&windowClass) != 0;
    }();
    if (!registered) return false;
    // A size outside 1 to 16384 becomes 1. Embedding replaces it with the foreign window's size
    // anyway.
    const int width = window->width > 0 && window->width <= 16384 ? static_cast<int>(window->width) : 1;
    const int height = window->height > 0 && window->height <= 16384 ? static_cast<int>(window->height) : 1;
    // A popup without a parent, because EmbedInForeignX11Window accepts only top-level windows.
    hwnd = Platform::CreateWindowEx(0, kWindowClass, "", Platform::WS_POPUP | Platform::WS_VISIBLE, 0, 0, width,
                                    height, 0, 0, nullptr, nullptr);
    if (!hwnd) return false;
    if (foreignX11 && !Platform::EmbedInForeignX11Window(hwnd, reinterpret_cast<uintptr_t>(window->window))) {
      Platform::DestroyWindow(hwnd);
      return false;
    }
    // From here on SetWindow resizes this window and Shut destroys it.
    mOwnWindow = true;
  }
  mWindow = hwnd;
  if (!StartEngineCore()) {
    Shut();
    return false;
  }
  // Defaults go in before the page's parameters, so that the page can replace them.
  SetIntProperty("videoDevice", 0);
  SetIntProperty("realtimeantialias", 1);
  SetIntProperty("antialiaspasses", 2);
  SetStringProperty("src", "");
  PutPageParameters();
  std::string pageUrl;
  Ref<String> base(KindCastAs<String>(GetCore()->Create(Kind::String, 0)));
  if (base) {
    std::string folder;
    // If the page's address cannot be read or has no base, the property is set from the String as
    // it was created.
    if (ReadPageUrl(&pageUrl) && PageBaseUrl(pageUrl.c_str(), &folder)) base->Set(folder.c_str());
    SetStringProperty("baseurl", base->GetText());
  }
  // The window is subclassed before the engine starts: the start wait
  // dispatches the window's messages, and the engine's first page events
  // must reach this procedure.
  Platform::SetWindowLongPtr(mWindow, Platform::GWLP_USERDATA, reinterpret_cast<intptr_t>(this));
  // Keeps the plug-in's background painting out of the engine's child window.
  Platform::SetWindowLongPtr(mWindow, Platform::GWL_STYLE,
                             Platform::GetWindowLongPtr(mWindow, Platform::GWL_STYLE) | Platform::WS_CLIPCHILDREN);
  // The pointer to this object was stored first, so WindowProc finds it from its very first
  // message on. The old procedure is kept to pass on other messages and to be put back by Shut.
  mOldWindowProc = reinterpret_cast<Platform::WNDPROC>(
      Platform::SetWindowLongPtr(mWindow, Platform::GWLP_WNDPROC, reinterpret_cast<intptr_t>(&Plugin::WindowProc)));
  mSubclassed = mOldWindowProc != nullptr;
  if (!mHost->StartEngineThread(mWindow)) {
    Shut();
    return false;
  }
  // The start wait may have painted the window before the engine failed:
  // its error box is painted anew, however the two fell out.
  if (mHost->ErrorText()) Platform::InvalidateRect(mWindow, nullptr, true);
  mInitialized = true;
  return true;
}

// Undoes Init, also after it failed halfway. Each step checks whether there is anything to undo,
// except the pause, which blocks the page thread for its 1.5 seconds on every call.
void Plugin::Shut() {
  if (mHost) {
    BindCore();
    // The engine thread ends first, while window, procedure and Core are all still there for it.
    mHost->StopEngineThread();
  }
  // The old procedure returns before the Core is released, so no window message reaches a host
  // that is being taken down.
  if (mSubclassed) {
    Platform::SetWindowLongPtr(mWindow, Platform::GWLP_WNDPROC, reinterpret_cast<intptr_t>(mOldWindowProc));
    Platform::SetWindowLongPtr(mWindow, Platform::GWLP_USERDATA, 0);
    mSubclassed = false;
    mOldWindowProc = nullptr;
  }
  std::this_thread::sleep_for(kShutPause);
  ReleaseEngineCore();
  // A window that came from the browser is not destroyed; only the one Init made is.
  if (mOwnWindow && mWindow) Platform::DestroyWindow(mWindow);
  mOwnWindow = false;
  mWindow = 0;
  mInitialized = false;
}

void Plugin::EraseBackground(Platform::HDC dc, Platform::HWND window) {
  if (!dc || !mHost) return;
  Platform::RECT client;
  Platform::GetClientRect(window, &client);
  const uint32_t colour = mHost->BackgroundColor();
  // The colour is held as 0xRRGGBB and taken apart for RGB: 0xFF8000 becomes 255, 128, 0.
  Platform::HBRUSH brush =
      Platform::CreateSolidBrush(Platform::RGB((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF));
  if (!brush) return;
  Platform::FillRect(dc, &client, brush);
  Platform::DeleteObject(brush);
}

void Plugin::Paint(Platform::HWND window) {
  Platform::PAINTSTRUCT paint;
  // BeginPaint and EndPaint must stay paired on every path, since they mark the area as painted;
  // otherwise WM_PAINT would keep coming.
  Platform::HDC dc = Platform::BeginPaint(window, &paint);
  if (dc) {
    EraseBackground(dc, window);
    const char* error = mHost ? mHost->ErrorText() : nullptr;
    // The error text is drawn only while no engine runs; a running engine draws its own window.
    if (error && !IsRunning()) {
      Platform::RECT client;
      Platform::GetClientRect(window, &client);
      Platform::HGDIOBJ old = Platform::SelectObject(dc, Platform::GetStockObject(Platform::SYSTEM_FONT));
      Platform::SetBkMode(dc, Platform::TRANSPARENT);
      Platform::SetTextColor(dc, Platform::RGB(0, 0, 0));
      std::u16string wide(error, error + std::strlen(error));
      const int count = static_cast<int>(wide.size());
      Platform::SIZE extent{};
      // Centres the text and puts a frame 4 pixels around it. For a 300 by 200 client area and a
      // text of 100 by 20, the text starts at 100, 90, the frame spans 96, 86 to 204, 114, and the
      // inside is one pixel smaller on each side.
      if (Platform::GetTextExtentPoint32W(dc, wide.c_str(), count, &extent)) {
        Platform::RECT text;
        text.left = (client.right - extent.cx) / 2;
        text.top = (client.bottom - extent.cy) / 2;
        text.right = text.left + extent.cx;
        text.bottom = text.top + extent.cy;
        Platform::RECT frame{text.left - 4, text.top - 4, text.right + 4, text.bottom + 4};
        Platform::RECT inside{frame.left + 1, frame.top + 1, frame.right - 1, frame.bottom - 1};
        Platform::HBRUSH black = Platform::CreateSolidBrush(Platform::RGB(0, 0, 0));
        Platform::HBRUSH white = Platform::CreateSolidBrush(Platform::RGB(255, 255, 255));
        // Black goes first and white over its inside, which leaves a one-pixel black border.
        if (black) Platform::FillRect(dc, &frame, black);
        if (white) Platform::FillRect(dc, &inside, white);
        if (black) Platform::DeleteObject(black);
        if (white) Platform::DeleteObject(white);
        Platform::DrawTextW(dc, wide.c_str(), count, &text,
                            Platform::DT_SINGLELINE | Platform::DT_BOTTOM | Platform::DT_NOCLIP | Platform::DT_NOPREFIX);
      } else {
        // Without a measured size there is no box, and DrawTextW centres the text itself.
        Platform::DrawTextW(dc, wide.c_str(), count, &client,
                            Platform::DT_SINGLELINE | Platform::DT_CENTER | Platform::DT_VCENTER |
                                Platform::DT_NOPREFIX);
      }
      // The device context gets its earlier font back before EndPaint takes it away.
      Platform::SelectObject(dc, old);
    }
  }
  Platform::EndPaint(window, &paint);
  // The background has just been painted, so the engine is asked to draw its picture again. The
  // request is posted, so painting does not wait for it.
  if (IsRunning()) mHost->PostToEngine(WM_REDRAW, 0, 0);
}

Platform::LRESULT Plugin::WindowProc(Platform::HWND window, Platform::UINT message, Platform::WPARAM wParam,
                                     Platform::LPARAM lParam) {
  Plugin* plugin = PluginOfWindow(window);
  // Without a stored plug-in there is no old procedure to call either, so the default one answers.
  if (!plugin) return Platform::DefWindowProc(window, message, wParam, lParam);
  plugin->BindCore();
  switch (message) {
    case Platform::WM_SIZE:
      // The children are resized only while the engine is running.
      if (plugin->IsRunning()) Platform::EnumChildWindows(window, &ResizeChild, lParam);
      return 0;
    case Platform::WM_PAINT:
      plugin->Paint(window);
      return 0;
    case Platform::WM_ERASEBKGND:
      // For this message wParam carries the device context. Paint clears the background again
      // itself and does not rely on this call.
      plugin->EraseBackground(reinterpret_cast<Platform::HDC>(wParam), window);
      return 0;
    case WM_HOST_REQUEST:
      plugin->OnHostRequest(wParam, lParam);
      return 0;
    default:
      return Platform::CallWindowProc(plugin->mOldWindowProc, window, message, wParam, lParam);
  }
}

}  // namespace MRV2::Npapi
