#include "viewer/DownloadModuleImp.h"

#include <algorithm>
#include <cstring>

#include "core/Core.h"
#include "core/FileFunc.h"
#include "core/FilePath.h"
#include "core/Host.h"
#include "core/InformationProbe.h"
#include "core/ModuleContainer.h"
#include "core/SafePath.h"
#include "core/String.h"
#include "core/SystemApp.h"
#include "core/SystemTime.h"
#include "interfaces/EngineMessages.h"
#include "interfaces/EventManager.h"
#include "interfaces/MessageModule.h"
#include "platform/MessageQueue.h"
#include "scene/Node.h"
#include "scene/SceneGraph.h"
#include "script/Arguments.h"
#include "script/SceneBindingRows.h"
#include "script/SceneScriptOps.h"
#include "script/ScriptEngine.h"
#include "script/Variant.h"
#include "viewer/DownloadItem.h"
#include "viewer/DownloadItemImp.h"
#include "viewer/FileDownloadQueue.h"
#include "viewer/InetFileImp.h"
#include "viewer/Win32Window.h"
#include "viewer/Window.h"

namespace MRV2 {

namespace {

constexpr const char* kDefaultText = "Downloading Marevo Resource";

template <class T>
T* Instance(Core* core) {
  return KindCastAs<T>(core->GetInstance(T::kKind));
}

/// Hands a progress probe back to the core's queue; *fraction (when given)
/// gets the latest fraction of its download when the queue held it out.
void HandBackProgress(Core* core, Element* probe, float* fraction = nullptr) {
  if (auto* queue = probe ? Instance<FileDownloadQueue>(core) : nullptr) queue->TakeProgress(probe, fraction);
}

DownloadModuleImp* Receiver(Element* element) {
  return element && element->GetKind() == Kind::DownloadModule ? static_cast<DownloadModuleImp*>(element) : nullptr;
}

const char* TextArgument(Arguments* arguments) {
  Variant* value = arguments && arguments->GetCount() > 0 ? arguments->GetArgument(0) : nullptr;
  return value ? value->GetString(nullptr) : nullptr;
}

int ScriptDownloader(ScriptSelection* selection, Arguments*) {
  Core* core = CurrentCore();
  Element* module = core ? core->GetInstance(Kind::DownloadModule) : nullptr;
  if (Receiver(module)) SelectElement(selection, true, module);
  return 0;
}

int ScriptEnqueue(Element* element, Arguments* arguments) {
  DownloadModuleImp* module = Receiver(element);
  const char* text = TextArgument(arguments);
  // A file that cannot be queued (a full queue among the reasons) fails the
  // call.
  if (module && text && !module->EnqueueFile(text)) return -1;
  return 0;
}

int ScriptCancel(Element* element, Arguments*) {
  if (DownloadModuleImp* module = Receiver(element)) module->Cancel();
  return 0;
}

int ScriptShowProgressBar(Element* element, Arguments* arguments) {
  Variant* value = arguments && arguments->GetCount() > 0 ? arguments->GetArgument(0) : nullptr;
  if (DownloadModuleImp* module = Receiver(element)) module->ShowProgressBar(value && value->GetInteger(0) != 0);
  return 0;
}

int ScriptSetDownloadText(Element* element, Arguments* arguments) {
  if (DownloadModuleImp* module = Receiver(element)) module->SetDownloadText(TextArgument(arguments));
  return 0;
}

int ScriptClearCacheForFile(Element* element, Arguments* arguments) {
  DownloadModuleImp* module = Receiver(element);
  const char* text = TextArgument(arguments);
  if (module && text) module->ClearCacheForFile(text);
  return 0;
}

/// The file-name part of path ("" when there is none).
std::string FileNameOf(Core* core, const char* path) {
  Ref<FilePath> file(KindCastAs<FilePath>(core->Create(Kind::FilePath, 0)));
  if (!file) return "";
  file->SetPath(path ? path : "");
  return file->GetFileName() ? file->GetFileName() : "";
}

/// A progress or end message the engine window never read (the window was
/// destroyed first): the probe or item it carries is let go.
void ReleaseDroppedDownload(const Platform::MSG& message) {
  if (auto* carried = reinterpret_cast<Element*>(message.lParam)) carried->Release();
}

/// Registers ReleaseDroppedDownload for the messages that carry a
/// reference, once per process, before the first of them is posted.
void RegisterDroppedDownloadRelease() {
  static const bool registered = Platform::SetDroppedMessageRelease(WM_DOWNLOAD_PROGRESS, &ReleaseDroppedDownload) &&
                                 Platform::SetDroppedMessageRelease(WM_DOWNLOAD_FINISHED, &ReleaseDroppedDownload);
  (void)registered;
}

Platform::HWND EngineHwnd(Core* core) {
  auto* native = InterfaceOf<Win32Window>(core->GetInstance(Kind::Window));
  return native ? native->GetHwnd() : 0;
}

}  // namespace

Platform::RECT DownloadModuleImp::BarRect(int width, int height) {
  Platform::RECT r;
  r.left = kBarMargin;
  r.top = (height - kBarHeight) / 2;
  r.right = r.left + std::max(width - 2 * kBarMargin, kBarHeight);
  r.bottom = r.top + kBarHeight;
  return r;
}

int DownloadModuleImp::Init() {
  Platform::UseTextWindowDCs();
  mProgressWindow = KindCastAs<Window>(mCore->Create(Kind::Window, 0));
  if (mProgressWindow) mProgressWindow->AddRef();
  auto* barNative = InterfaceOf<Win32Window>(mProgressWindow);
  mEngineWindow = mCore->GetInstance(Kind::Window);
  auto* engineNative = InterfaceOf<Win32Window>(mEngineWindow);
  mClock = KindCastAs<SystemTime>(mCore->Create(Kind::SystemTime, 0));
  if (mClock) mClock->AddRef();
  if (!barNative || !engineNative || !mClock) {
    mEngineWindow = nullptr;
    return 1;
  }
  mEngineWindow->AddRef();
  barNative->AddMessageHandler(this, &DownloadModuleImp::BarHandler);
  engineNative->AddMessageHandler(this, &DownloadModuleImp::MainHandler);
  return 0;
}

int DownloadModuleImp::Destroy() {
  if (auto* native = InterfaceOf<Win32Window>(mEngineWindow)) native->RemoveMessageHandler(this);
  if (mBar && mProgressWindow) mProgressWindow->DestroyWindow();
  mBar = 0;
  if (mBarBitmap) Platform::DeleteObject(mBarBitmap);
  mBarBitmap = nullptr;
  if (auto* native = InterfaceOf<Win32Window>(mProgressWindow)) native->RemoveMessageHandler(this);
  if (auto* queue = Instance<FileDownloadQueue>(mCore)) {
    queue->SetListener(nullptr, nullptr);
    queue->SetProgressFolding(false);
  }
  ReleaseAndClear(mProgressWindow);
  ReleaseAndClear(mEngineWindow);
  ReleaseAndClear(mText);
  ReleaseAndClear(mClock);
  {
    std::lock_guard<std::mutex> lock(mWaitingLock);
    ReleaseAndClear(mWaitingProbe);
  }
  if (mCore->GetInstance(Kind::DownloadModule) == this) mCore->SetInstance(Kind::DownloadModule, nullptr);
  return ElementBase::Destroy();
}

void* DownloadModuleImp::GetInterface(int id) {
  return id == PlugableModule::kInterfaceId ? static_cast<PlugableModule*>(this) : nullptr;
}

bool DownloadModuleImp::Enqueue(DownloadItem* item) {
  auto* queue = Instance<FileDownloadQueue>(mCore);
  if (!item || !queue) return false;
  Ref<FileFunc> files(KindCastAs<FileFunc>(mCore->Create(Kind::FileFunc, 0)));
  auto* paths = InterfaceOf<DownloadPaths>(item);
  if (files && paths) {
    const char* local = paths->GetLocalPath();
    item->SetNotCached(!local || files->Exists(local) != 0);
  }
  return queue->Add(item) == 0;
}

int DownloadModuleImp::Cancel() {
  if (auto* queue = Instance<FileDownloadQueue>(mCore)) queue->Cancel();
  return 0;
}

int DownloadModuleImp::ShowProgressBar(int flag) {
  mShowProgressBar = flag != 0;
  return 0;
}

int DownloadModuleImp::SetDownloadText(const char* text) { return AssignString(mCore, &mText, text); }

int DownloadModuleImp::AttachScene(SceneGraph* scene) {
  if (scene) scene->SetBitmapRequestHandler(&DownloadModuleImp::SceneResourceRequest, reinterpret_cast<intptr_t>(this));
  // Folded at the queue: a block's report makes a probe only when none of
  // its download waits here (OnProgress hands the probe back) and none was
  // made a moment ago.
  if (auto* queue = Instance<FileDownloadQueue>(mCore)) {
    queue->SetListener(&DownloadModuleImp::QueueListener, mCore);
    queue->SetProgressFolding(true);
  }
  return 0;
}

DownloadModuleImp::PathsResult DownloadModuleImp::Paths(const char* name, std::string* url, std::string* local,
                                                        bool* inPlace) {
  auto* app = Instance<SystemApp>(mCore);
  const char* temp = app ? app->GetTempFolder() : nullptr;
  if (!name) return PathsResult::Failed;
  *url = name;
  Host* host = mOwner ? mOwner->GetHost() : nullptr;
  if (host) {
    Ref<String> resolved(KindCastAs<String>(mCore->Create(Kind::String, 0)));
    if (!resolved) return PathsResult::Failed;
    host->ResolveUrl(name, resolved.get());
    if (resolved->GetText() && *resolved->GetText()) *url = resolved->GetText();
  }
  if (!temp) {
    // No folder for a copy: a file of the page's may be read where it
    // lies; anything else cannot be had.
    if (!inPlace || !PageLocalFile(mCore, url->c_str(), local)) return PathsResult::NoPlace;
    *inPlace = true;
    return PathsResult::Made;
  }
  *local = temp;
  if (!local->empty() && local->back() != '/' && local->back() != '\\') *local += '/';
  *local += FileNameOf(mCore, name);
  return PathsResult::Made;
}

bool DownloadModuleImp::EnqueueFile(const char* text) {
  std::string url, local;
  // A file fetched for the page's later use goes into the temporary
  // folder: without one it cannot be had.
  if (Paths(text, &url, &local) != PathsResult::Made) return false;
  Ref<DownloadItem> item(KindCastAs<DownloadItem>(mCore->Create(Kind::DownloadItem, 0)));
  auto* paths = InterfaceOf<DownloadPaths>(item.get());
  if (!paths) return false;
  paths->SetUrl(url.c_str());
  paths->SetLocalPath(local.c_str());
  return Enqueue(item.get());
}

int DownloadModuleImp::SceneResourceRequest(intptr_t userData, Element* requester, const char* name) {
  auto* self = reinterpret_cast<DownloadModuleImp*>(userData);
  if (!self) return 1;
  Core* core = self->mCore;
  std::string url, local;
  bool inPlace = false;
  switch (self->Paths(name, &url, &local, &inPlace)) {
    case PathsResult::Made: break;
    case PathsResult::NoPlace:
      // The scene stays without it: the page hears so.
      TellCannotBeHad(core, name, url.c_str());
      return 1;
    default: return 1;
  }
  Ref<DownloadItem> item(KindCastAs<DownloadItem>(core->Create(Kind::DownloadItem, 2)));
  Ref<InformationProbe> probe(KindCastAs<InformationProbe>(core->Create(Kind::InformationProbe, 0)));
  auto* paths = InterfaceOf<DownloadPaths>(item.get());
  if (!paths || !probe) return 1;
  probe->SetElementCount(1);
  probe->SetElement(0, requester);
  item->SetRequester(probe.get());
  item->SetReadInPlace(inPlace);
  paths->SetUrl(url.c_str());
  paths->SetLocalPath(local.c_str());
  // A refused request says so: nothing is coming for the requester.
  return self->Enqueue(item.get()) ? 0 : 1;
}

int DownloadModuleImp::RequestContent(Node* node) {
  const char* path = node ? node->GetExternalResourcePath() : nullptr;
  if (!path) return 1;
  std::string url, local;
  bool inPlace = false;
  switch (Paths(path, &url, &local, &inPlace)) {
    case PathsResult::Made: break;
    case PathsResult::NoPlace:
      TellCannotBeHad(mCore, path, url.c_str());
      return 1;
    default: return 1;
  }
  Ref<DownloadItem> item(KindCastAs<DownloadItem>(mCore->Create(Kind::DownloadItem, 3)));
  Ref<InformationProbe> probe(KindCastAs<InformationProbe>(mCore->Create(Kind::InformationProbe, 0)));
  auto* paths = InterfaceOf<DownloadPaths>(item.get());
  if (!paths || !probe) return 1;
  probe->SetElementCount(2);
  probe->SetElement(0, node);
  // A node that may share content the shown scene already holds from that
  // file takes it as its content: the worker does not load the file again,
  // which the page's memory total might not hold a second time.
  if (node->GetExternalResourceInstanceFlags() == 0)
    if (auto* scene = Instance<SceneGraph>(mCore))
      if (SceneGraph* held = scene->FindSubScene(local.c_str())) probe->SetElement(1, held);
  item->SetRequester(probe.get());
  item->SetReadInPlace(inPlace);
  paths->SetUrl(url.c_str());
  paths->SetLocalPath(local.c_str());
  return Enqueue(item.get()) ? 0 : 1;
}

int DownloadModuleImp::ClearCacheForFile(const char* name) {
  const std::string file = FileNameOf(mCore, name);
  auto* app = Instance<SystemApp>(mCore);
  const char* temp = app ? app->GetTempFolder() : nullptr;
  if (!IsSafeName(file.c_str()) || !temp) return 1;
  std::string path = temp;
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  path += file;
  Ref<FileFunc> files(KindCastAs<FileFunc>(mCore->Create(Kind::FileFunc, 0)));
  return files && files->Delete(path.c_str()) == 0 ? 0 : 1;
}

int DownloadModuleImp::Start() {
  auto* engine = Instance<ScriptEngine>(mCore);
  if (!engine) return 1;
  RegisterRows(engine, {
                           FunctionRow("Downloader", "", &ScriptDownloader),
                           MethodRow("Enqueue", "s", Kind::DownloadModule, &ScriptEnqueue),
                           MethodRow("Cancel", "", Kind::DownloadModule, &ScriptCancel),
                           MethodRow("ShowProgressBar", "n", Kind::DownloadModule, &ScriptShowProgressBar),
                           MethodRow("SetDownloadText", "s", Kind::DownloadModule, &ScriptSetDownloadText),
                           MethodRow("ClearCacheForFile", "s", Kind::DownloadModule, &ScriptClearCacheForFile),
                       });
  AttachScene(Instance<SceneGraph>(mCore));
  return 0;
}

int DownloadModuleImp::Stop() {
  if (auto* scene = Instance<SceneGraph>(mCore)) scene->SetBitmapRequestHandler(nullptr, 0);
  return 0;
}

void DownloadModuleImp::QueueListener(int event, int, int, Element* c, void* userData) {
  RegisterDroppedDownloadRelease();
  auto* core = static_cast<Core*>(userData);
  Platform::HWND hwnd = core ? EngineHwnd(core) : 0;
  const auto lParam = reinterpret_cast<intptr_t>(c);
  bool delivered = false;
  // Without a window nothing is posted (a null window would post to this
  // thread's own queue).
  if (!hwnd) {
    if (event == 2 && core) HandBackProgress(core, c);
    if (c) c->Release();
    return;
  }
  switch (event) {
    case 1: Platform::PostMessage(hwnd, WM_DOWNLOAD_STARTED, 0, 0); return;
    case 6: Platform::PostMessage(hwnd, WM_DOWNLOAD_QUEUE_EMPTY, 0, 0); return;
    case 2:
      // Another kind of download module (a stand-in) posts every report:
      // the probe goes back to the queue at once, so no report is folded.
      if (auto* module = dynamic_cast<DownloadModuleImp*>(core->GetInstance(Kind::DownloadModule))) {
        delivered = module->PostProgress(hwnd, c);
      } else {
        HandBackProgress(core, c);
        delivered = Platform::PostMessage(hwnd, WM_DOWNLOAD_PROGRESS, 0, lParam);
      }
      break;
    case 3:
      // Sent: the worker waits until the page was told and the item let go.
      delivered = hwnd && Platform::IsWindow(hwnd) && Platform::SendMessage(hwnd, WM_DOWNLOAD_FINISHED, 0, lParam) == 1;
      break;
    case 4: delivered = Platform::PostMessage(hwnd, WM_DOWNLOAD_FINISHED, static_cast<uintptr_t>(-1), lParam); break;
    case 5: delivered = Platform::PostMessage(hwnd, WM_DOWNLOAD_FINISHED, 1, lParam); break;
    default: break;
  }
  // What could not be handed over is the receiver's no longer; a progress
  // probe goes back to the queue so that the next report is told.
  if (!delivered && event == 2) HandBackProgress(core, c);
  if (!delivered && c) c->Release();
}

bool DownloadModuleImp::PostProgress(Platform::HWND hwnd, Element* element) {
  auto* probe = KindCastAs<InformationProbe>(element);
  if (!probe) return false;
  bool track = false;
  {
    std::lock_guard<std::mutex> lock(mWaitingLock);
    if (auto* waiting = KindCastAs<InformationProbe>(mWaitingProbe)) {
      const char* url = probe->GetText(0);
      const char* waitingUrl = waiting->GetText(0);
      if (url && waitingUrl && std::strcmp(url, waitingUrl) == 0) {
        // A probe the queue holds out (the waiting one was forgotten
        // there) goes back to it, with the latest fraction.
        float fraction = probe->GetFloat(0);
        HandBackProgress(mCore, probe, &fraction);
        waiting->SetFloat(0, fraction);
        probe->Release();  // taken into the waiting message
        return true;
      }
    }
    // Another download's message may still wait (it is left alone: the
    // engine thread may be handling it); this one then goes untracked.
    // Tracked before it is posted, so the engine thread, which can only
    // see it once posted, always finds it there.
    if (!mWaitingProbe) {
      track = true;
      element->AddRef();
      mWaitingProbe = element;
    }
  }
  // Posted outside the lock: the engine thread woken by it takes the lock
  // at once.
  if (Platform::PostMessage(hwnd, WM_DOWNLOAD_PROGRESS, 0, reinterpret_cast<intptr_t>(element))) return true;
  if (track) {
    std::lock_guard<std::mutex> lock(mWaitingLock);
    if (mWaitingProbe == element) ReleaseAndClear(mWaitingProbe);
  }
  return false;
}

bool DownloadModuleImp::MainHandler(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result, void* owner) {
  auto* self = static_cast<DownloadModuleImp*>(owner);
  if (!self->HandleMain(message, wParam, lParam)) return false;
  if (result) *result = 1;
  return true;
}

int DownloadModuleImp::Clock() {
  mClock->Update();
  auto* day = InterfaceOf<IntegerDayTime>(mClock);
  return day ? day->GetValue() : 0;
}

bool DownloadModuleImp::HandleMain(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case WM_DOWNLOAD_STARTED:
      ShowBar();
      return true;
    case WM_DOWNLOAD_QUEUE_EMPTY:
      HideBar();
      return true;
    case WM_DOWNLOAD_PROGRESS:
      OnProgress(reinterpret_cast<Element*>(lParam));
      return true;
    case WM_DOWNLOAD_FINISHED:
      OnFinished(static_cast<int>(static_cast<intptr_t>(wParam)), reinterpret_cast<Element*>(lParam));
      return true;
    case Platform::WM_SIZE:
      if (mBar) {
        HideBar();
        ShowBar();
      }
      return false;
    default:
      return false;
  }
}

void DownloadModuleImp::OnProgress(Element* element) {
  auto* probe = KindCastAs<InformationProbe>(element);
  if (!probe) return;
  TellProgress(probe);
  probe->Release();
}

void DownloadModuleImp::TellProgress(InformationProbe* probe) {
  float fraction = 0;
  {
    // From here on a newer report posts a message of its own.
    std::lock_guard<std::mutex> lock(mWaitingLock);
    if (mWaitingProbe == probe) ReleaseAndClear(mWaitingProbe);
    fraction = probe->GetFloat(0);
    // Told already, before its download's end was.
    if (fraction < 0) return;
    // The reports the queue folded while this message waited: the latest
    // of them is the one shown.
    HandBackProgress(mCore, probe, &fraction);
    probe->SetFloat(0, -1.0f);
  }
  mProgress = std::clamp(static_cast<int>(fraction * 10000.0f), 0, 10000);
  const int now = Clock();
  // Throttled to one event and one redraw a 100 ms; a clock that went back
  // (midnight) lets the next one through.
  if (!mProgressSeen || now - mLastProgressEvent > kProgressInterval || now < mLastProgressEvent) {
    mProgressSeen = true;
    mLastProgressEvent = now;
    const std::string name = FileNameOf(mCore, probe->GetText(0));
    FirePageEvent(mCore, 12, {name.c_str()}, {mProgress});
    if (mBar) Platform::InvalidateRect(mBar, nullptr, false);
  }
}

void DownloadModuleImp::OnFinished(int code, Element* element) {
  auto* item = KindCastAs<DownloadItem>(element);
  auto* paths = InterfaceOf<DownloadPaths>(item);
  // The end of a download is sent, so it overtakes the progress message
  // posted before it: that one is told first (and then ignored when it
  // comes), so the page never hears of progress after the end.
  if (const char* url = paths ? paths->GetUrl() : nullptr) {
    Ref<InformationProbe> waiting;
    {
      std::lock_guard<std::mutex> lock(mWaitingLock);
      auto* probe = KindCastAs<InformationProbe>(mWaitingProbe);
      if (probe && probe->GetText(0) && std::strcmp(probe->GetText(0), url) == 0) waiting = Ref<InformationProbe>(probe);
    }
    if (waiting) TellProgress(waiting.get());
  }
  HideBar();
  mProgress = 10000;
  if (item) {
    if (item->IsNotCached()) {
      const std::string name = FileNameOf(mCore, paths ? paths->GetUrl() : nullptr);
      FirePageEvent(mCore, 13, {name.c_str()}, {code});
    }
  }
  if (element) element->Release();
  if (mBar) Platform::InvalidateRect(mBar, nullptr, false);
}

void DownloadModuleImp::ShowBar() {
  if (!mShowProgressBar || mBar || !mProgressWindow) return;
  auto* engine = KindCastAs<Window>(mEngineWindow);
  auto* barNative = InterfaceOf<Win32Window>(mProgressWindow);
  Platform::HWND parent = EngineHwnd(mCore);
  if (!engine || !barNative || !parent) return;
  const Platform::RECT r = BarRect(engine->GetClientWidth(), engine->GetClientHeight());
  if (!barNative->CreateChild(r.left, r.top, r.right - r.left, r.bottom - r.top, parent)) return;
  mBar = barNative->GetHwnd();
  if (Platform::HDC dc = Platform::GetDC(mBar)) {
    mBarBitmap = Platform::CreateCompatibleBitmap(dc, r.right - r.left, r.bottom - r.top);
    Platform::ReleaseDC(mBar, dc);
  }
  Platform::InvalidateRect(parent, nullptr, false);
}

void DownloadModuleImp::HideBar() {
  if (mBar) {
    mProgressWindow->DestroyWindow();
    mBar = 0;
  }
  if (mBarBitmap) Platform::DeleteObject(mBarBitmap);
  mBarBitmap = nullptr;
  auto* messages = Instance<MessageModule>(mCore);
  if (messages) messages->PostCommand(WM_REDRAW - WM_ENGINE_APP);
}

bool DownloadModuleImp::BarHandler(uint32_t message, uintptr_t, intptr_t, intptr_t* result, void* owner) {
  auto* self = static_cast<DownloadModuleImp*>(owner);
  if (message == Platform::WM_ERASEBKGND) {
    if (result) *result = 1;
    return true;
  }
  if (message != Platform::WM_PAINT) return false;
  self->PaintBar();
  if (result) *result = 0;
  return true;
}

void DownloadModuleImp::PaintBar() {
  Platform::PAINTSTRUCT paint;
  Platform::HDC target = Platform::BeginPaint(mBar, &paint);
  Platform::RECT client{};
  Platform::GetClientRect(mBar, &client);
  Platform::HDC memory = target && mBarBitmap ? Platform::CreateCompatibleDC(target) : nullptr;
  if (memory) {
    const int width = client.right - client.left, height = client.bottom - client.top;
    Platform::HGDIOBJ oldBitmap = Platform::SelectObject(memory, mBarBitmap);
    Platform::FillRect(memory, &client, Platform::GetStockObject(Platform::BLACK_BRUSH));
    Platform::SelectObject(memory, Platform::GetStockObject(Platform::DEFAULT_GUI_FONT));
    Platform::SetBkMode(memory, Platform::TRANSPARENT);
    Platform::SetTextColor(memory, 0xFFFFFF);
    Platform::SetTextAlign(memory, Platform::TA_BOTTOM);
    const char* text = mText && mText->GetText() ? mText->GetText() : kDefaultText;
    const int length = static_cast<int>(std::strlen(text));
    Platform::SIZE extent;
    Platform::GetTextExtentPoint32A(memory, text, length, &extent);
    Platform::TextOutA(memory, (width - extent.cx) / 2, extent.cy + (height - extent.cy) / 2, text, length);
    Platform::RECT bar{client.left + 2, client.top + 2, client.right - 2, client.bottom - 2};
    bar.right = bar.left + (bar.right - bar.left) * mProgress / 10000;
    Platform::InvertRect(memory, &bar);
    Platform::BitBlt(target, 0, 0, width, height, memory, 0, 0, Platform::SRCCOPY);
    Platform::SelectObject(memory, oldBitmap);
    Platform::DeleteDC(memory);
  }
  Platform::EndPaint(mBar, &paint);
}

}  // namespace MRV2
