#include "viewer/DownloadItemImp.h"

#include <string>

#include "core/Core.h"
#include "core/FilePath.h"
#include "core/InformationProbe.h"
#include "core/Iterator.h"
#include "core/String.h"
#include "interfaces/DownloadModule.h"
#include "interfaces/EngineMessages.h"
#include "interfaces/EventManager.h"
#include "interfaces/MessageModule.h"
#include "interfaces/SceneGraphUtil.h"
#include "platform/Window.h"
#include "scene/Camera.h"
#include "scene/Node.h"
#include "scene/SceneGraph.h"
#include "scene/SceneGraphImp.h"
#include "scene/Viewport.h"
#include "viewer/DownloadModuleImp.h"
#include "viewer/FileDownloader.h"
#include "viewer/Win32Window.h"

namespace MRV2 {

namespace {

template <class T>
T* Instance(Core* core) {
  return KindCastAs<T>(core->GetInstance(T::kKind));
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

/// The file-name part of path ("" when there is none).
std::string FileNameOf(Core* core, const char* path) {
  Ref<FilePath> file(KindCastAs<FilePath>(core->Create(Kind::FilePath, 0)));
  if (!file) return "";
  file->SetPath(path ? path : "");
  return file->GetFileName() ? file->GetFileName() : "";
}

/// Sends msg with item (one reference for the handler, which answers 1 when
/// it took it) to the engine window and waits for it; when the send is not
/// served (the window went, or the downloader is being stopped), the
/// reference is given back here. True when it was served.
bool SendItem(Core* core, uint32_t msg, DownloadItem* item) {
  auto* messages = Instance<MessageModule>(core);
  auto* native = InterfaceOf<Win32Window>(core->GetInstance(Kind::Window));
  if (!messages || !native || !Platform::IsWindow(native->GetHwnd())) return false;
  item->AddRef();
  if (messages->SendMessage(msg, reinterpret_cast<uintptr_t>(static_cast<Element*>(item)), 0) == 1) return true;
  item->Release();
  return false;
}

}  // namespace

SceneGraph* LoadDownloadedScene(Core* core, const char* path, const std::shared_ptr<PageMemory>& page) {
  Ref<SceneGraph> scene(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
  if (!scene) return nullptr;
  // Off the engine's input until the engine thread installs or attaches it:
  // the cameras the load makes current leave the input manager alone.
  SceneGraphImp* graph = SceneGraphImpOf(scene.get());
  if (!graph) return nullptr;
  graph->DetachInput();
  // Resources the scene asks for while it loads are queued as it loads.
  auto* downloads = Instance<DownloadModule>(core);
  if (downloads) downloads->AttachScene(scene.get());
  scene->SetFileName(path);
  if (graph->LoadWithinPage(page) != 0) {
    // A load stopped part way (the download worker or the engine thread
    // being stopped) ends as a cancelled one: nobody hears of it.
    if (graph->LoadStopped()) return nullptr;
    // The page hears only that the file failed; a viewer's own program may
    // ask whether it was beyond the load limits.
    if (auto* module = dynamic_cast<DownloadModuleImp*>(downloads)) module->NoteSceneLoadFailure(graph->LoadOverLimit());
    TellLoadFailed(core, scene->GetFileName() ? scene->GetFileName() : path);
    return nullptr;
  }
  scene->SetCurrentViewport(FirstOf<Viewport>(scene.get()));
  if (!scene->GetCurrentCamera()) scene->SetCurrentCamera(FirstOf<Camera>(scene.get()));
  SceneGraph* out = scene.get();
  out->AddRef();
  return out;
}

void TellLoadFailed(Core* core, const char* name) {
  const std::string file = FileNameOf(core, name);
  FirePageEvent(core, 15, {file.c_str()}, {-1});
}

void TellCannotBeHad(Core* core, const char* name, const char* url) {
  // As a download that failed is told: the queue posts its end to the
  // engine thread, which tells it when it serves its queue, while the
  // worker tells the load's failure at once. The page hears the failure
  // first, then the end; here on any thread too.
  TellLoadFailed(core, name);
  Ref<DownloadItem> item(KindCastAs<DownloadItem>(core->Create(Kind::DownloadItem, 0)));
  auto* paths = InterfaceOf<DownloadPaths>(item.get());
  if (!paths || paths->SetUrl(url && *url ? url : name) != 0) return;
  item->AddRef();  // the listener's, as the queue gives it
  DownloadModuleImp::QueueListener(4, 0, 0, item.get(), core);
}

int DownloadItemImp::Destroy() {
  ReleaseAndClear(mUrl);
  ReleaseAndClear(mLocalPath);
  ReleaseAndClear(mRequester);
  return ElementBase::Destroy();
}

int DownloadItemImp::Release() {
  int remaining = 0;
  return mRefs.Drop(&remaining) ? Destroy() : remaining;
}

void* DownloadItemImp::GetInterface(int id) {
  switch (id) {
    case DownloadPaths::kInterfaceId: return static_cast<DownloadPaths*>(this);
    case DownloadItemLoad::kInterfaceId: return static_cast<DownloadItemLoad*>(this);
    default: return nullptr;
  }
}

void DownloadItemImp::SetRequester(InformationProbe* requester) {
  if (requester) requester->AddRef();
  ReleaseAndClear(mRequester);
  mRequester = requester;
}

int DownloadItemImp::SetUrl(const char* url) { return AssignString(mCore, &mUrl, url); }
const char* DownloadItemImp::GetUrl() { return mUrl ? mUrl->GetText() : nullptr; }
int DownloadItemImp::SetLocalPath(const char* path) { return AssignString(mCore, &mLocalPath, path); }
const char* DownloadItemImp::GetLocalPath() { return mLocalPath ? mLocalPath->GetText() : nullptr; }

int DownloadItemImp::OnLoaded() {
  switch (mType) {
    case 1: return LoadSceneForShow();
    case 2: return HandOverResource();
    case 3: return LoadNodeContent();
    default: return 0;
  }
}

int DownloadItemImp::LoadSceneForShow() {
  const char* local = GetLocalPath();
  if (!local) return 0;
  SceneGraph* scene = LoadDownloadedScene(mCore, local);
  if (!scene) return 0;
  auto* downloader = Instance<FileDownloader>(mCore);
  auto* messages = Instance<MessageModule>(mCore);
  // The scene's reference goes with the message; a message that cannot be
  // posted (window gone) gives it back. A scene nobody will show is emptied
  // first (a plan's elements and their scene hold each other); it is off
  // the engine's input, so that touches nothing of the engine thread's.
  const bool dropped = (downloader && downloader->IsCancelled()) || !messages ||
                       messages->PostMessage(WM_SCENE_LOADED, reinterpret_cast<uintptr_t>(static_cast<Element*>(scene)), 0) == 0;
  if (dropped) {
    scene->CleanUp();
    scene->Release();
  }
  return 0;
}

void DownloadItemImp::HandOver(uint32_t msg) {
  if (SendItem(mCore, msg, this)) return;
  // Not served: the requester's elements are the engine thread's, and this
  // (the worker) may hold the item's last reference. The downloader lets
  // them go once its worker was joined.
  auto* downloader = Instance<FileDownloader>(mCore);
  if (!mRequester || !downloader) return;
  downloader->HandBack(mRequester);
  mRequester = nullptr;
}

int DownloadItemImp::HandOverResource() {
  HandOver(WM_RESOURCE_LOADED);
  return 0;
}

int DownloadItemImp::LoadNodeContent() {
  // Nothing of the current scene or of the node is read here: the engine
  // thread may replace or release them meanwhile. It decides when it
  // merges whether a sub-scene of the same file is used instead.
  if (!mRequester) return 0;
  // Content the engine thread found in the scene when it asked is shared,
  // not loaded again.
  if (mRequester->GetElement(1)) {
    HandOver(WM_EXTERNAL_RESOURCE_LOADED);
    return 0;
  }
  const char* local = GetLocalPath();
  // The content is one of the page's files: it loads within what is left
  // of the page's memory total, the one thing of the engine thread's the
  // worker touches (it is thread-safe).
  auto* messages = Instance<MessageModule>(mCore);
  SceneGraph* content = local ? LoadDownloadedScene(mCore, local, messages ? messages->GetPageMemory() : nullptr) : nullptr;
  if (content) {
    // Only the bitmaps' pictures are read here: their textures are made on
    // the engine thread when they are first drawn.
    if (auto* util = Instance<SceneGraphUtil>(mCore)) util->CollectSceneBitmaps(content);
    mRequester->SetElement(1, content);
    content->Release();
  }
  // Handed over without content too: the engine thread lets go of the
  // requester's node, which merges nothing then.
  HandOver(WM_EXTERNAL_RESOURCE_LOADED);
  return 0;
}

}  // namespace MRV2
