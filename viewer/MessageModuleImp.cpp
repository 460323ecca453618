#include "viewer/MessageModuleImp.h"

#include <memory>
#include <new>
#include <string>

#include "core/Core.h"
#include "core/FilePath.h"
#include "core/Host.h"
#include "core/InformationProbe.h"
#include "core/Iterator.h"
#include "core/ModuleContainer.h"
#include "core/Name.h"
#include "core/PageMemory.h"
#include "core/String.h"
#include "core/SystemTime.h"
#include "core/TextFunctions.h"
#include "interfaces/CursorIconHandler.h"
#include "interfaces/DownloadModule.h"
#include "interfaces/EngineMessages.h"
#include "interfaces/EventManager.h"
#include "interfaces/GroupCache.h"
#include "interfaces/InputEvents.h"
#include "interfaces/Keyboard.h"
#include "interfaces/Renderer.h"
#include "interfaces/SceneGraphUtil.h"
#include "interfaces/VideoDriver.h"
#include "platform/MessageQueue.h"
#include "scene/Animatable.h"
#include "scene/ContentNesting.h"
#include "scene/DiscreteLOD.h"
#include "scene/MergedContent.h"
#include "scene/Node.h"
#include "scene/ResourceIO.h"
#include "scene/SceneGraph.h"
#include "scene/SceneGraphImp.h"
#include "scene/Viewport.h"
#include "scene/ViewportFrame.h"
#include "viewer/DownloadItem.h"
#include "viewer/InputImp.h"
#include "viewer/Paintable.h"
#include "viewer/ViewerModule.h"
#include "viewer/Win32Window.h"

namespace MRV2 {

namespace {

/// The completion callback a level of detail puts into its probe: it
/// attaches the merged root (null when nothing was merged) under its node.
using LevelMergedCallback = int (*)(DiscreteLOD* lod, Node* root);

template <class T>
T* Instance(Core* core) {
  return KindCastAs<T>(core->GetInstance(T::kKind));
}

/// A new FilePath holding path, one reference for the caller; null when it
/// cannot be made.
Ref<FilePath> MakePath(Core* core, const char* path) {
  Ref<FilePath> file(KindCastAs<FilePath>(core->Create(Kind::FilePath, 0)));
  if (file) file->SetPath(path ? path : "");
  return file;
}

/// A loaded scene or level of detail posted to the engine window and never
/// read (the window was destroyed first): the reference it carries is let
/// go, a scene's emptied first, as the viewer's Stop empties the one it
/// shows.
void ReleaseDroppedLoad(const Platform::MSG& message) {
  auto* carried = reinterpret_cast<Element*>(message.wParam);
  if (!carried) return;
  if (message.message == WM_SCENE_LOADED)
    if (auto* scene = KindCastAs<SceneGraph>(carried)) scene->CleanUp();
  carried->Release();
}

}  // namespace

int MessageModuleImp::Init() {
  // Registered once per process, before this module can post either.
  static const bool registered = Platform::SetDroppedMessageRelease(WM_SCENE_LOADED, &ReleaseDroppedLoad) &&
                                 Platform::SetDroppedMessageRelease(WM_LOD_LEVEL_LOADED, &ReleaseDroppedLoad);
  (void)registered;
  mClock = AcquireInstanceAs<SystemTime>(mCore);
  mSceneUtil = AcquireInstanceAs<SceneGraphUtil>(mCore);
  try {
    mPageMemory = std::make_shared<PageMemory>();
  } catch (const std::bad_alloc&) {
    return 1;
  }
  return mClock && mSceneUtil ? 0 : 1;
}

int MessageModuleImp::Destroy() {
  DropWaitingResources();
  ReleaseAndClear(mClock);
  ReleaseAndClear(mSceneUtil);
  ReleaseAndClear(mKeyboard);
  // Files still kept give their charges back to the total they hold.
  mPageMemory.reset();
  if (mCore->GetInstance(Kind::MessageModule) == this) mCore->SetInstance(Kind::MessageModule, nullptr);
  return ElementBase::Destroy();
}

void* MessageModuleImp::GetInterface(int id) {
  return id == PlugableModule::kInterfaceId ? static_cast<PlugableModule*>(this) : nullptr;
}

intptr_t MessageModuleImp::SendMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) {
  return mHwnd ? Platform::SendMessage(mHwnd, msg, wParam, lParam) : 0;
}

intptr_t MessageModuleImp::PostMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) {
  if (!mHwnd) return 0;
  // Counted before the engine thread can read it.
  const bool scene = msg == WM_SCENE_LOADED;
  if (scene) mScenesPosted.fetch_add(1, std::memory_order_acq_rel);
  const intptr_t posted = Platform::PostMessage(mHwnd, msg, wParam, lParam);
  if (scene && !posted) mScenesPosted.fetch_sub(1, std::memory_order_acq_rel);
  return posted;
}

int MessageModuleImp::PostCommand(int n) { return static_cast<int>(PostMessage(WM_ENGINE_APP + n, 0, 0)); }

int MessageModuleImp::Start() {
  mThread.Claim();
  if (!mKeyboard) mKeyboard = AcquireInstanceAs<Keyboard>(mCore);
  mInput = mOwner ? static_cast<InputEvents*>(mOwner->GetInterface(InputEvents::kInterfaceId)) : nullptr;
  mPainter = mOwner ? static_cast<Paintable*>(mOwner->GetInterface(Paintable::kInterfaceId)) : nullptr;
  Element* window = mCore->GetInstance(Kind::Window);
  if (!window) return 0;
  auto* native = InterfaceOf<Win32Window>(window);
  if (!native) return 1;
  mHwnd = native->GetHwnd();
  native->AddMessageHandler(this, &MessageModuleImp::Handler);
  return 0;
}

int MessageModuleImp::Stop() {
  mThread.Check("MessageModule::Stop");
  int result = 0;
  if (Element* window = mCore->GetInstance(Kind::Window)) {
    if (auto* native = InterfaceOf<Win32Window>(window))
      native->RemoveMessageHandler(this);
    else
      result = 1;
  }
  ReleaseAndClear(mKeyboard);
  // Nothing waits for a scene posted before the stop: one read after it
  // is not handled here.
  DropWaitingResources();
  mScenesInstalled = mScenesPosted.load(std::memory_order_acquire);
  return result;
}

int MessageModuleImp::ClockReading() {
  mClock->Update();
  auto* day = InterfaceOf<IntegerDayTime>(mClock);
  return day ? day->GetValue() : 0;
}

SceneGraph* MessageModuleImp::Scene() { return Instance<SceneGraph>(mCore); }

void MessageModuleImp::Tick() {
  auto* viewer = Instance<ViewerModule>(mCore);
  if (!viewer || viewer->GetScreenUpdateFrequency() == 0) return;
  int interval = static_cast<int>(viewer->GetFrameInterval());
  int now = ClockReading();
  // The clock counts milliseconds since midnight: across midnight the step
  // is taken modulo a day.
  int elapsed = static_cast<int>(((static_cast<int64_t>(now) - mLastFrameTime) % kDayMs + kDayMs) % kDayMs);
  if (elapsed > 1000) elapsed = interval;
  mLastFrameTime = now;
  if (mPainter) mPainter->Paint(elapsed, 1);
}

bool MessageModuleImp::ShouldRender() {
  auto* viewer = Instance<ViewerModule>(mCore);
  if (viewer && viewer->GetScreenUpdateFrequency() == 0) return false;
  SceneGraph* scene = Scene();
  if (!scene || scene->GetRedrawCount() != 0) return true;
  auto* renderer = Instance<Renderer>(mCore);
  if (renderer && renderer->IsAntialiasComplete()) return mDirty > 0;
  return true;
}

int MessageModuleImp::RunMessageLoop() {
  mThread.Check("MessageModule::RunMessageLoop");
  mLastFrameTime = ClockReading();
  Tick();
  Platform::MSG msg;
  for (;;) {
    while (ShouldRender()) {
      if (Platform::PeekMessage(&msg, 0, 0, 0, Platform::PM_NOREMOVE)) break;
      Tick();
      mDirty = 0;
    }
    do {
      if (Platform::GetMessage(&msg, 0, 0, 0) <= 0) return 0;
      Platform::TranslateMessage(&msg);
      Platform::DispatchMessage(&msg);
    } while (Platform::PeekMessage(&msg, 0, 0, 0, Platform::PM_NOREMOVE));
  }
}

bool MessageModuleImp::Handler(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result, void* owner) {
  return static_cast<MessageModuleImp*>(owner)->HandleMessage(message, wParam, lParam, result);
}

void MessageModuleImp::UpdateCapture() {
  if (!mHwnd) return;
  if (mButtons != 0) {
    if (Platform::GetCapture() != mHwnd) Platform::SetCapture(mHwnd);
  } else if (Platform::GetCapture() == mHwnd) {
    Platform::ReleaseCapture();
  }
}

bool MessageModuleImp::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
  mThread.Check("MessageModule::HandleMessage");
  using namespace Platform;
  int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
  auto button = [&](unsigned flag, int number, bool down) {
    if (down)
      mButtons |= flag;
    else
      mButtons &= ~flag;
    UpdateCapture();
    return mInput && mInput->OnButton(number, down, x, y) != 0;
  };
  switch (message) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return true;
    case WM_SIZE:
      if (wParam == SIZE_RESTORED || wParam == SIZE_MAXIMIZED) {
        ResetVideoDevice();
        mDirty = 1;
      }
      return true;
    case WM_SETCURSOR:
      if (auto* cursors = Instance<CursorIconHandler>(mCore)) cursors->UpdateCursor(0);
      if (result) *result = 0;
      return true;
    case WM_MOUSEACTIVATE:
      if (mHwnd) Platform::SetFocus(mHwnd);
      if (result) *result = MA_ACTIVATE;
      return true;
    case WM_CONTEXTMENU:
      return true;
    case WM_SCENE_LOADED: {
      // The message carries one reference of its sender's; the installed
      // scene holds a reference of its own.
      auto* scene = KindCastAs<SceneGraph>(reinterpret_cast<Element*>(wParam));
      InstallScene(scene);
      if (scene) scene->Release();
      // Scenes handed in otherwise than posted through this module are
      // not counted.
      if (mScenesInstalled < mScenesPosted.load(std::memory_order_acquire)) ++mScenesInstalled;
      LoadWaitingResources();
      return true;
    }
    case WM_REDRAW:
      mDirty = 1;
      return true;
    case WM_LOD_LEVEL_LOADED:
      MergeLevel(reinterpret_cast<Element*>(wParam));
      return true;
    // Both carry an item's reference, which the handler takes: 1 tells the
    // sender so.
    case WM_EXTERNAL_RESOURCE_LOADED:
      MergeNodeContent(reinterpret_cast<Element*>(wParam));
      if (result) *result = 1;
      return true;
    case WM_RESOURCE_LOADED:
      LoadResourceWhenShown(reinterpret_cast<Element*>(wParam));
      if (result) *result = 1;
      return true;
    case WM_UNLOAD_EXTERNAL_RESOURCE:
      UnloadNodeContent(KindCastAs<Node>(reinterpret_cast<Element*>(wParam)));
      return true;
    case WM_VIDEO_SETTINGS_CHANGED:
      ResetVideoDevice();
      mDirty = 1;
      return true;
    case WM_BACKCOLOR_CHANGED:
      ApplyBackgroundColor();
      return true;
    default:
      break;
  }
  if (mPainter && message == WM_PAINT) {
    PAINTSTRUCT paint;
    BeginPaint(mHwnd, &paint);
    Tick();
    mDirty = 0;
    EndPaint(mHwnd, &paint);
    return true;
  }
  if (mPainter && message == WM_ERASEBKGND) {
    mDirty = 0;
    if (result) *result = 1;
    return true;
  }
  if (!mInput) {
    // Button flags and capture follow the buttons even without a sink.
    switch (message) {
      case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_RBUTTONDOWN:
      case WM_RBUTTONUP: case WM_MBUTTONDOWN: case WM_MBUTTONUP:
        break;
      default:
        return false;
    }
  }
  switch (message) {
    case WM_SETFOCUS:
      return mInput->OnFocus(true) != 0;
    case WM_KILLFOCUS:
      return mInput->OnFocus(false) != 0;
    case WM_KEYDOWN:
      if (!mKeyboard || ((lParam >> 30) & 1)) return false;
      return mInput->OnKey(KeyIndexForMessage(mKeyboard, mHwnd, wParam, lParam), true) != 0;
    case WM_KEYUP:
      if (!mKeyboard) return false;
      return mInput->OnKey(KeyIndexForMessage(mKeyboard, mHwnd, wParam, lParam), false) != 0;
    case WM_MOUSEMOVE:
      return mInput->OnMouseMove(x, y) != 0;
    case WM_LBUTTONDOWN: return button(1, 1, true);
    case WM_LBUTTONUP: return button(1, 1, false);
    case WM_RBUTTONDOWN: return button(2, 2, true);
    case WM_RBUTTONUP: return button(2, 2, false);
    case WM_MBUTTONDOWN: return button(4, 3, true);
    case WM_MBUTTONUP: return button(4, 3, false);
    case WM_LBUTTONDBLCLK: return mInput->OnDoubleClick(1, x, y) != 0;
    case WM_RBUTTONDBLCLK: return mInput->OnDoubleClick(2, x, y) != 0;
    case WM_MBUTTONDBLCLK: return mInput->OnDoubleClick(3, x, y) != 0;
    case WM_MOUSEWHEEL: {
      // The wheel message carries screen coordinates.
      POINT point{x, y};
      if (mHwnd) ScreenToClient(mHwnd, &point);
      return mInput->OnWheel(GET_WHEEL_DELTA_WPARAM(wParam) / 120, point.x, point.y) != 0;
    }
    default:
      return false;
  }
}

void MessageModuleImp::ResetVideoDevice() {
  auto* driver = Instance<VideoDriver>(mCore);
  if (!driver) return;
  if (SceneGraph* scene = Scene(); scene && mSceneUtil) mSceneUtil->UpdateSceneBitmaps(scene, 0);
  if (auto* renderer = Instance<Renderer>(mCore)) renderer->SetDevice(nullptr);
  driver->ReleaseDevice();
}

void MessageModuleImp::ApplyBackgroundColor() {
  Host* host = mOwner ? mOwner->GetHost() : nullptr;
  SceneGraph* scene = Scene();
  if (!host || !scene) return;
  Ref<String> text(KindCastAs<String>(mCore->Create(Kind::String, 0)));
  if (!text) return;
  host->GetStringProperty("backcolor", text.get());
  if (!text->GetText()) return;
  unsigned colour = 0xFFFFFF;
  ParseColorText(text->GetText(), &colour);
  Viewport* viewport = scene->GetCurrentViewport();
  auto* animatable = InterfaceOf<Animatable>(viewport);
  Iterator* frames = animatable ? animatable->GetFrames(1) : nullptr;
  if (!frames) return;
  scene->RequestRedraw(2, 0);
  for (frames->First(); !frames->IsEnd(); frames->Next())
    if (auto* frame = KindCastAs<ViewportFrame>(static_cast<Element*>(frames->GetCurrent()))) frame->SetViewportBackgroundColor(colour);
  animatable->ReleaseFrames(&frames);
}

void MessageModuleImp::InstallScene(SceneGraph* scene) {
  if (!mOwner || !scene) return;
  Element* old = mCore->GetInstance(Kind::SceneGraph);
  if (old != scene) {
    scene->AddRef();
    mCore->SetInstance(Kind::SceneGraph, scene);
    if (old) old->Release();
  }
  // The scene is shown from this thread on; one loaded off the engine
  // thread joins the engine's input here, its current camera listening.
  if (SceneGraphImp* graph = SceneGraphImpOf(scene)) graph->AttachInput();
  scene->RequestRedraw(2, 0);
  if (auto* downloads = Instance<DownloadModule>(mCore)) downloads->AttachScene(scene);
  if (auto* cache = Instance<GroupCache>(mCore)) cache->Invalidate(4);
  auto* events = Instance<EventManager>(mCore);
  if (events && events->GetEventEnabled(1) == 1) {
    if (Ref<FilePath> file = MakePath(mCore, scene->GetFileName())) {
      std::string name = file->GetFileName() ? file->GetFileName() : "";
      FirePageEvent(mCore, 1, {name.c_str()});
    }
  }
  if (Iterator* nodes = scene->GetList(Kind::Node, 1)) {
    std::string path;
    for (nodes->First(); !nodes->IsEnd(); nodes->Next()) {
      auto* node = KindCastAs<Node>(static_cast<Element*>(nodes->GetCurrent()));
      const char* current = node ? node->GetExternalResourcePath() : nullptr;
      if (!current || !*current) continue;
      path = current;  // the node replaces its own copy
      node->SetExternalResourcePath(path.c_str());
    }
    scene->ReleaseList(Kind::Node, &nodes);
  }
  if (mSceneUtil) mSceneUtil->CollectSceneBitmaps(scene);
}

void MessageModuleImp::NameMerged(Node* root, SceneGraph* loaded, int event) {
  SceneGraph* scene = Scene();
  if (!root || !loaded || !scene || !mSceneUtil) return;
  Ref<FilePath> file = MakePath(mCore, loaded->GetFileName());
  Ref<String> name(KindCastAs<String>(mCore->Create(Kind::String, 0)));
  if (!file || !name) return;
  std::string base = file->GetBaseName() ? file->GetBaseName() : "";
  name->Set(("(" + base + ")").c_str());
  mSceneUtil->MakeUniqueName(name.get());
  if (auto* named = InterfaceOf<Name>(root)) named->SetName(name->GetText());
  FirePageEvent(mCore, event, {name->GetText(), base.c_str()}, {scene->GetAppendedElementIndex(root)});
}

void MessageModuleImp::MergeLevel(Element* probeElement) {
  auto* probe = KindCastAs<InformationProbe>(probeElement);
  if (!probe) return;
  auto* level = KindCastAs<SceneGraph>(probe->GetElement(0));
  auto* lod = KindCastAs<DiscreteLOD>(probe->GetElement(1));
  auto callback = reinterpret_cast<LevelMergedCallback>(probe->GetFunction(0));
  SceneGraph* scene = Scene();
  Node* root = nullptr;
  bool refused = false;
  if (level && lod && scene) {
    if (auto* animatable = InterfaceOf<Animatable>(lod->GetNode())) {
      animatable->SetLocked(false);
      if (animatable->GetEnabled())
        refused = MergeContentCopy(scene, level, MergedContentIn(scene, lod->GetLevelRoot()), &root) != 0;
    }
  }
  // A level past the page's total of merged content fails as one that
  // cannot be read: its node is free, its range and the level hung before
  // stay, and the page hears nothing.
  if (callback && !refused) callback(lod, root);
  if (root) NameMerged(root, level, 11);
  probe->Release();
}

void MessageModuleImp::RemoveChildTrees(Node* node) {
  SceneGraph* scene = Scene();
  if (!node || !scene) return;
  // Children leave the list as they are removed: take the first until none
  // is left (bounded by the count seen at the start).
  for (;;) {
    Iterator* children = node->GetChildNodes(1);
    if (!children) return;
    children->First();
    Node* child = children->IsEnd() ? nullptr : KindCastAs<Node>(static_cast<Element*>(children->GetCurrent()));
    node->ReleaseChildNodes(&children);
    if (!child || scene->RemoveNodeTree(child) != 0) return;
  }
}

void MessageModuleImp::MergeNodeContent(Element* itemElement) {
  auto* item = KindCastAs<DownloadItem>(itemElement);
  if (!item) return;
  InformationProbe* probe = item->GetRequester();
  auto* node = probe ? KindCastAs<Node>(probe->GetElement(0)) : nullptr;
  auto* loaded = probe ? KindCastAs<SceneGraph>(probe->GetElement(1)) : nullptr;
  SceneGraph* scene = Scene();
  auto* paths = InterfaceOf<DownloadPaths>(item);
  if (node && loaded) {
    const char* wanted = node->GetExternalResourcePath();
    if (scene && wanted && *wanted) {
      // A node that may share takes the scene's sub-scene of the same file
      // when there is one; else the content loaded for it joins the
      // sub-scenes here, on the engine thread, for later requests to share.
      SceneGraph* content = nullptr;
      if (node->GetExternalResourceInstanceFlags() == 0 && paths && paths->GetLocalPath())
        content = scene->FindSubScene(paths->GetLocalPath());
      SceneGraph* candidate = content ? content : loaded;
      // Content the node already lies in is not hung under it again, nor
      // content past the page's total of merged content (the node's own
      // content, which it replaces, given back): the page hears of it as
      // of a file that cannot be loaded, and the node keeps what it holds.
      if (!MayNestContent(scene, node, candidate->GetFileName(), candidate) ||
          !MergedContentFits(scene, candidate, MergedContentBelow(scene, node))) {
        Ref<FilePath> file = MakePath(mCore, candidate->GetFileName());
        const std::string name = file && file->GetFileName() ? file->GetFileName() : "";
        FirePageEvent(mCore, 15, {name.c_str()}, {-1});
      } else {
        if (!content) {
          content = loaded;
          scene->AddSubScene(loaded);
          // Kept with the page, it joins the engine's input as a scene
          // loaded here would have.
          if (SceneGraphImp* graph = SceneGraphImpOf(loaded)) graph->AttachInput();
        }
        RemoveChildTrees(node);
        Node* root = nullptr;
        MergeContentCopy(scene, content, 0, &root);
        if (root) {
          root->SetParent(node);
          NameMerged(root, content, 10);
        }
      }
    }
    if (scene && mSceneUtil) mSceneUtil->CollectSceneBitmaps(scene);
  }
  // The requester's node and content go here, on the engine thread: the
  // item's last reference may be the worker's.
  item->SetRequester(nullptr);
  item->Release();
}

void MessageModuleImp::LoadResource(Element* itemElement) {
  auto* item = KindCastAs<DownloadItem>(itemElement);
  if (!item) return;
  InformationProbe* probe = item->GetRequester();
  auto* resource = probe ? InterfaceOf<ResourceIO>(probe->GetElement(0)) : nullptr;
  auto* paths = InterfaceOf<DownloadPaths>(item);
  if (resource && paths) {
    resource->SetResourcePath(paths->GetLocalPath());
    resource->LoadResource();
  }
  // The requester (a bitmap or a level of detail) goes here, on the engine
  // thread: the item's last reference may be the worker's.
  item->SetRequester(nullptr);
  item->Release();
}

void MessageModuleImp::LoadResourceWhenShown(Element* item) {
  const uint64_t posted = mScenesPosted.load(std::memory_order_acquire);
  if (!item || mScenesInstalled >= posted) {
    LoadResource(item);
    return;
  }
  // Its scene may be the one posted: decoded now, its images would be
  // charged beside those of the scene it replaces.
  try {
    mWaitingResources.push_back({posted, item});
  } catch (const std::bad_alloc&) {
    LoadResource(item);
  }
}

void MessageModuleImp::LoadWaitingResources() {
  // Taken off the list before each load: a load may serve messages.
  while (!mWaitingResources.empty() && mWaitingResources.front().scenes <= mScenesInstalled) {
    Element* item = mWaitingResources.front().item;
    mWaitingResources.pop_front();
    LoadResource(item);
  }
}

void MessageModuleImp::DropWaitingResources() {
  while (!mWaitingResources.empty()) {
    Element* item = mWaitingResources.front().item;
    mWaitingResources.pop_front();
    // The requester goes here, on the engine thread, as LoadResource lets
    // it go.
    if (auto* download = KindCastAs<DownloadItem>(item)) download->SetRequester(nullptr);
    item->Release();
  }
}

void MessageModuleImp::UnloadNodeContent(Node* node) {
  SceneGraph* scene = Scene();
  if (!node || !scene) return;
  RemoveChildTrees(node);
  node->SetExternalResourceStatus(0);
  scene->RequestRedraw(1, 0);
}

}  // namespace MRV2
