#include "control/ChildWindow.h"

#include <Poco/Exception.h>
#include <Poco/URI.h>

#include <new>
#include <string>
#include <system_error>
#include <strings.h>

#include "control/url/UrlCombine.h"
#include "core/Core.h"
#include "core/Iterator.h"
#include "core/ModuleContainer.h"
#include "core/Property.h"
#include "core/PropertySet.h"
#include "core/String.h"
#include "core/StringUtil.h"
#include "interfaces/EngineMessages.h"
#include "interfaces/EventManager.h"
#include "platform/MessageQueue.h"
#include "script/ScriptEngine.h"
#include "viewer/PageScriptText.h"
#include "viewer/AppFactory.h"
#include "viewer/AppRunner.h"
#include "viewer/Win32Window.h"

namespace MRV2 {

namespace {

/// The factory kinds "mrvtype" may name, in search order.
struct FactoryName {
  const char* name;
  int kind;
};
constexpr FactoryName kFactories[] = {{"roomvis", Kind::RoomvisorFactory}, {"viewer", Kind::ViewerFactory}};

constexpr int kOnScriptError = 14;

}  // namespace

void ResolveAgainstBaseUrl(const char* url, const char* baseUrl, String* out) {
  if (!out) return;
  std::string combined;
  if (CombineWithBaseUrl(url, baseUrl, &combined)) out->Set(combined.c_str());
}

bool PageBaseUrl(const char* url, std::string* out) {
  if (!url || !*url || !out) return false;
  std::string base;
  try {
    const Poco::URI uri(url);
    if (uri.getScheme().empty()) return false;
    std::string path = uri.getPath();
    const size_t cut = path.find_last_of("/\\");
    path.erase(cut == std::string::npos ? 0 : cut + 1);
    base = uri.getScheme() + "://" + uri.getHost();
    // getAuthority names the port only when it is not the scheme's own.
    const std::string authority = uri.getAuthority();
    const size_t at = authority.rfind('@');
    const std::string hostPort = at == std::string::npos ? authority : authority.substr(at + 1);
    const size_t colon = hostPort.rfind(':');
    if (!uri.getHost().empty() && colon != std::string::npos && hostPort.find(']', colon) == std::string::npos)
      base += hostPort.substr(colon);
    if (!path.empty() && path[0] != '/') base += '/';
    // The path stays encoded: a folder named with '#', '%' or a space is
    // still one folder when the base is read again.
    Poco::URI::encode(path, "?#", base);
  } catch (const Poco::Exception&) {
    return false;
  } catch (const std::exception&) {
    return false;
  }
  if (base.size() >= kCombinedUrlBufferSize) return false;
  *out = base;
  return true;
}

ChildWindow::ChildWindow() = default;

ChildWindow::~ChildWindow() {
  // A host deleted without the stop still must not leave a running thread
  // that points at it.
  if (mThread.joinable()) StopEngineThread();
}

bool ChildWindow::Start(ModuleHandle module) {
  if (mCore) return false;
  mModule = module;
  mCore = StartCore(module, nullptr, 0, nullptr);
  if (!mCore) return false;
  mProperties = KindCastAs<PropertySet>(mCore->Create(Kind::PropertySet, 0));
  if (!mProperties) return false;
  mProperties->AddRef();
  return true;
}

void ChildWindow::BindCore() { MRV2::BindCore(mCore); }

void ChildWindow::ReleaseCore() {
  if (mCore) {
    Element* set = mProperties;
    mProperties = nullptr;
    mCore->ReleaseElement(&set);
    mCore->Release();
    mCore = nullptr;
  }
  MRV2::BindCore(nullptr);
}

bool ChildWindow::StartEngineThread(Platform::HWND hostWindow) {
  if (!mCore || mThread.joinable()) return false;
  // Without a live host window the start wait could never end.
  if (!Platform::IsWindow(hostWindow)) return false;
  mRunning = true;
  mHostWindow = hostWindow;
  mPageThreadId = Platform::GetCurrentThreadId();
  mErrorText = nullptr;
  mStopSignal = std::make_shared<std::atomic<bool>>(false);
  try {
    mThread = std::thread(&ChildWindow::EngineThreadMain, this);
  } catch (const std::system_error&) {
    mRunning = false;
    return false;
  }
  mStartState = WaitEngineState();
  return true;
}

int ChildWindow::WaitEngineState() {
  const Platform::HWND hostWindow = mHostWindow.load();
  Platform::MSG msg;
  for (;;) {
    if (Platform::GetMessage(&msg, hostWindow, 0, 0) <= 0) return 0;
    if (msg.message == WM_ENGINE_STATE) return static_cast<int>(msg.wParam);
    Platform::TranslateMessage(&msg);
    Platform::DispatchMessage(&msg);
  }
}

void ChildWindow::EngineThreadMain(ChildWindow* host) {
  // What the engine waits for on a peer ends once the page stops it.
  Platform::ThreadStopScope stopScope(host->mStopSignal);
  Core* core = host->mCore;
  if (core) {
    core->AddRef();
    MRV2::BindCore(core);
  }
  // Focus and key state are shared with the page's thread.
  Platform::AttachThreadInput(Platform::GetCurrentThreadId(), host->mPageThreadId, true);
  ModuleContainer* running = nullptr;
  // Memory or a thread the engine's libraries cannot have (they throw)
  // ends the engine here, as a failed start does: the page hears of it
  // through the state message, and the program goes on.
  try {
    int kind = host->FactoryKindOf();
    if (kind == 0) kind = Kind::ViewerFactory;
    if (host->BuildApplication(kind) != 0) {
      host->mErrorText = kFactoryErrorText;
    } else if ((running = host->mContainer)) {
      running->AddRef();
      auto* runner = static_cast<AppRunner*>(running->GetInterface(AppRunner::kInterfaceId));
      // A stop that came before the engine window existed could not close
      // it: the loop is not entered then.
      if (runner && host->mRunning.load()) {
        Platform::PostMessage(host->mHostWindow.load(), WM_ENGINE_STATE, 1, 0);
        runner->Run();
      }
    }
  } catch (const std::bad_alloc&) {
    host->mErrorText = kFactoryErrorText;
  } catch (const std::system_error&) {
    host->mErrorText = kFactoryErrorText;
  }
  if (running) running->Release();
  // The modules are stopped on the thread that owns the engine window,
  // before its end destroys that window; after a failed start too.
  host->TearDownApplication();
  if (core) {
    core->Release();
    MRV2::BindCore(nullptr);
  }
  Platform::PostMessage(host->mHostWindow.load(), WM_ENGINE_STATE, 2, 0);
}

int ChildWindow::FactoryKindOf() {
  if (!mCore) return 0;
  Ref<String> type(KindCastAs<String>(mCore->Create(Kind::String, 0)));
  if (!type) return 0;
  GetStringProperty("mrvtype", type.get());
  const char* text = type->GetText();
  if (!text) return 0;
  for (const FactoryName& entry : kFactories)
    if (strcasecmp(text, entry.name) == 0) return entry.kind;
  return 0;
}

int ChildWindow::BuildApplication(int kind) {
  if (!mCore) return 1;
  mFactory = mCore->Create(kind, 0);
  if (!mFactory) return 1;
  mFactory->AddRef();
  auto* factory = InterfaceOf<AppFactory>(mFactory);
  if (!factory) return 1;
  if (factory->CreateApplication(this, &mContainer) != 0) return 1;
  if (!mContainer || mContainer->StartModules() != 0) return 1;
  mEngineWindow = InterfaceOf<Win32Window>(mCore->GetInstance(Kind::Window));
  if (!mEngineWindow) return 1;
  mEngineHwnd = mEngineWindow->GetHwnd();
  return 0;
}

void ChildWindow::TearDownApplication() {
  mEngineHwnd = 0;
  mEngineWindow = nullptr;
  if (mContainer) {
    mContainer->StopModules();
    ReleaseAndClear(mContainer);
  }
  if (mFactory) {
    if (auto* factory = InterfaceOf<AppFactory>(mFactory)) factory->DestroyApplication();
    ReleaseAndClear(mFactory);
  }
}

void ChildWindow::StopEngineThread() {
  mRunning = false;
  if (mThread.joinable()) {
    mStopSignal->store(true);
    const Platform::HWND engine = mEngineHwnd.load();
    // A post to an engine window that is already gone fails: the engine
    // ended by itself and its state message was seen or dropped already.
    if (engine && Platform::PostMessage(engine, Platform::WM_CLOSE, 0, 0)) WaitEngineState();
    mThread.join();
    // The state message of an engine that ended by itself would otherwise
    // end the next start wait.
    Platform::MSG msg;
    while (Platform::PeekMessage(&msg, mHostWindow.load(), WM_ENGINE_STATE, WM_ENGINE_STATE, Platform::PM_REMOVE)) {
    }
  }
  // What the engine thread left, for instance after a failed start.
  TearDownApplication();
}

bool ChildWindow::IsReady() { return mThread.joinable() && mEngineHwnd.load() != 0 && mRunning.load(); }

bool ChildWindow::ResizeEngineWindow(int width, int height) {
  const Platform::HWND engine = mEngineHwnd.load();
  if (!engine || !Platform::MoveWindow(engine, 0, 0, width, height, false)) return false;
  Platform::InvalidateRect(engine, nullptr, false);
  return true;
}

void ChildWindow::FocusEngineWindow() {
  if (Platform::HWND engine = mEngineHwnd.load()) Platform::SetFocus(engine);
}

bool ChildWindow::RunCommand(const char* command, String* result) {
  // Without a running engine nothing is compiled: there is no one to run it.
  if (!mCore || !command || !IsReady()) return false;
  auto* engine = KindCastAs<ScriptEngine>(mCore->GetInstance(Kind::ScriptEngine));
  if (!engine) return false;
  Script* script = nullptr;
  if (engine->Compile(&script, command, this) != 0 || !script) return false;
  // The engine window's message handlers run the script on the engine
  // thread while this thread waits; a window that is gone answers 0.
  const intptr_t answer =
      Platform::SendMessage(mEngineHwnd.load(), WM_RUN_SCRIPT, reinterpret_cast<uintptr_t>(script),
                            reinterpret_cast<intptr_t>(static_cast<Element*>(result)));
  script->Release();
  return answer == 0;
}

uint32_t ChildWindow::BackgroundColor() {
  constexpr uint32_t kWhite = 0xFFFFFF;
  if (!mCore) return kWhite;
  Ref<String> text(KindCastAs<String>(mCore->Create(Kind::String, 0)));
  if (!text) return kWhite;
  GetStringProperty("backcolor", text.get());
  // A text helper of its own: this runs on the page thread, and the core's
  // shared one may be let go by the engine thread at the same time.
  Ref<StringUtil> util(KindCastAs<StringUtil>(mCore->Create(Kind::StringUtil, 0)));
  unsigned colour = 0;
  const bool parsed = util && text->GetText() && util->ParseColor(text->GetText(), &colour) == 0;
  return parsed ? (colour & 0xFFFFFFu) : kWhite;
}

int ChildWindow::PostHostRequest(uintptr_t type, const char* text) {
  if (!mCore) return 1;
  Element* made = mCore->Create(Kind::String, 0);
  auto* copy = KindCastAs<String>(made);
  if (!copy) {
    if (made) made->Release();
    return 1;
  }
  copy->AddRef();
  if (copy->Set(text) != 0 ||
      !Platform::PostMessage(mHostWindow.load(), WM_HOST_REQUEST, type,
                             reinterpret_cast<intptr_t>(static_cast<Element*>(copy)))) {
    copy->Release();
    return 1;
  }
  return 0;
}

int ChildWindow::RunPageScript(const char* text) {
  // The page gets only the calls the event manager makes.
  if (!IsPageEventCall(text)) return 1;
  return PostHostRequest(0, text);
}

int ChildWindow::OpenUrlInNewWindow(const char*) { return 1; }

int ChildWindow::OpenUrl(const char* url) { return PostHostRequest(1, url); }

int ChildWindow::PostDataToNewWindow(const char*, const void*, int) { return 1; }

int ChildWindow::ResolveUrl(const char* url, String* out) {
  if (!mCore) return 0;
  Ref<String> base(KindCastAs<String>(mCore->Create(Kind::String, 0)));
  if (!base) return 0;
  GetStringProperty("baseurl", base.get());
  ResolveAgainstBaseUrl(url, base->GetText(), out);
  return 0;
}

Property* ChildWindow::FindPropertyLocked(const char* name, bool make) {
  if (!mProperties || !name) return nullptr;
  if (Property* found = mProperties->FindProperty(name)) return found;
  if (!make) return nullptr;
  Element* made = mCore->Create(Kind::Property, 0);
  auto* property = KindCastAs<Property>(made);
  if (!property || property->SetName(name) != 0) {
    if (made) made->Release();
    return nullptr;
  }
  Iterator* list = mProperties->GetProperties(2);
  const bool appended = list && list->Append(property) == 0;
  if (list) mProperties->ReleaseProperties(&list);
  if (!appended) {
    property->Release();
    return nullptr;
  }
  return property;
}

int ChildWindow::SetIntProperty(const char* name, int value) {
  BindCore();
  ScopedLock lock(&mLock);
  if (Property* property = FindPropertyLocked(name, true)) property->SetInt(value);
  return 0;
}

int ChildWindow::GetIntProperty(const char* name, int* out) {
  BindCore();
  ScopedLock lock(&mLock);
  Property* property = FindPropertyLocked(name, false);
  if (!property || !out) return 0;
  int value = 0;
  *out = property->GetInt(&value) == 0 ? value : 0;
  return 0;
}

int ChildWindow::SetStringProperty(const char* name, const char* text) {
  BindCore();
  ScopedLock lock(&mLock);
  if (Property* property = FindPropertyLocked(name, true)) property->SetString(text);
  return 0;
}

int ChildWindow::GetStringProperty(const char* name, String* out) {
  BindCore();
  ScopedLock lock(&mLock);
  Property* property = FindPropertyLocked(name, false);
  const char* text = nullptr;
  if (property && out && property->GetString(&text) == 0 && text) out->Set(text);
  return 0;
}

void ChildWindow::ReportError(const char* text) {
  Core* core = CurrentCore();
  auto* events = core ? KindCastAs<EventManager>(core->GetInstance(Kind::EventManager)) : nullptr;
  if (!events) return;
  // Sets the argument and fires under the manager's lock, so the engine
  // thread's own firings cannot change the slot in between.
  const char* strings[] = {text};
  events->Fire(kOnScriptError, strings, 1, nullptr, 0);
}

}  // namespace MRV2
