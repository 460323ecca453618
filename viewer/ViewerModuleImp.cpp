/*
 * Runs the viewer from start to stop: takes the shared scene, renderer and device from the core,
 * draws one frame for each Paint, and gives scripts a "Viewer" object whose calls are routed back
 * into the module. Script functions first resolve their argument and check the receiver, then call
 * the public methods; LoadScene only hands an item to the download module. Start must run before
 * Paint has a scene set up by this module, and Stop gives back what is held for drawing. The
 * methods that touch scene, device or held element check that they run on the thread claimed in
 * Start.
 */
#include "viewer/ViewerModuleImp.h"

#include <cstring>
#include <new>
#include <string>

#include "core/Core.h"
#include "core/FilePathManager.h"
#include "core/Host.h"
#include "core/ModuleContainer.h"
#include "core/String.h"
#include "core/SystemApp.h"
#include "interfaces/DownloadModule.h"
#include "interfaces/EventManager.h"
#include "interfaces/MessageModule.h"
#include "interfaces/Mouse.h"
#include "interfaces/Renderer.h"
#include "interfaces/SceneGraphUtil.h"
#include "interfaces/Selection.h"
#include "interfaces/VideoDriver.h"
#include "scene/Node.h"
#include "scene/SceneGraph.h"
#include "scene/SceneGraphImp.h"
#include "script/Arguments.h"
#include "script/SceneBindingRows.h"
#include "script/SceneScriptOps.h"
#include "script/ScriptEngine.h"
#include "script/Variant.h"
#include "viewer/DownloadItem.h"
#include "viewer/DownloadItemImp.h"
#include "viewer/EngineFolders.h"
#include "viewer/EventHandler.h"
#include "viewer/InetFileImp.h"
#include "viewer/Screen.h"

namespace MRV2 {

namespace {

// The pointer is borrowed. Code that keeps one beyond the call adds its own reference, as Start
// does for the scene.
template <class T>
T* Instance(Core* core) {
  return KindCastAs<T>(core->GetInstance(T::kKind));
}

/// The per-run temporary folder followed by the last part of url; false
/// without a temporary folder.
bool LocalCachePath(Core* core, const char* url, std::string* path) {
  auto* app = Instance<SystemApp>(core);
  const char* temp = app ? app->GetTempFolder() : nullptr;
  if (!temp) return false;
  const size_t length = std::strlen(url);
  // Scans backwards for the last separator, so "dir/b.mrv" stops at i = 4 and leaves "b.mrv".
  // Without a separator start stays 0 and the whole text is the name.
  size_t start = 0;
  for (size_t i = length; i > 1; --i)
    if (url[i - 1] == '/' || url[i - 1] == '\\') {
      start = i;
      break;
    }
  *path = temp;
  // Adds a separator only where the folder lacks one; an empty folder text gets none, which keeps
  // the result relative.
  if (!path->empty() && path->back() != '/' && path->back() != '\\') *path += '/';
  *path += url + start;
  return true;
}

// The kind check is what makes the static_cast valid, since scripts may pass another element or
// null. Callers must handle a null answer.
ViewerModuleImp* Receiver(Element* element) {
  return element && element->GetKind() == Kind::ViewerModule ? static_cast<ViewerModuleImp*>(element) : nullptr;
}

/// The text of argument 0 resolved by the path manager; null when missing
/// or unresolvable. *missing tells a missing argument apart.
const char* ResolvedArgument(Arguments* arguments, bool* missing) {
  Variant* value = arguments && arguments->GetCount() > 0 ? arguments->GetArgument(0) : nullptr;
  const char* text = value ? value->GetString(nullptr) : nullptr;
  *missing = text == nullptr;
  if (!text) return nullptr;
  Core* core = CurrentCore();
  auto* paths = core ? KindCastAs<FilePathManager>(core->GetInstance(Kind::FilePathManager)) : nullptr;
  if (!paths) return nullptr;
  // The path manager is shared, so the default location is set again before each resolve instead
  // of relying on what an earlier caller left.
  paths->SetDefaultLocation(0);
  const char* resolved = paths->ResolvePath(text);
  // An empty result counts as unresolvable, so callers need to test only for null.
  return resolved && *resolved ? resolved : nullptr;
}

// Does nothing when the viewer, its owner or the message module is absent, so script functions can
// call it without checking first.
void PostRedraw(ViewerModuleImp* viewer) {
  ModuleContainer* owner = viewer ? viewer->Owner() : nullptr;
  auto* messages = owner ? KindCastAs<MessageModule>(owner->FindModule(Kind::MessageModule)) : nullptr;
  if (messages) messages->PostCommand(6);
}

int ScriptViewer(ScriptSelection* selection, Arguments*) {
  Core* core = CurrentCore();
  auto* viewer = core ? Receiver(core->GetInstance(Kind::ViewerModule)) : nullptr;
  // Self() is null before Start and after Stop, so a script gets the viewer selected only while it
  // is started.
  if (viewer && viewer->Self()) SelectElement(selection, true, viewer);
  return 0;
}

// Answers -1 only for a missing argument or a refused LoadScene. An unresolvable path or a wrong
// receiver does nothing and still answers 0.
int ScriptLoadScene(Element* element, Arguments* arguments) {
  bool missing = false;
  const char* resolved = ResolvedArgument(arguments, &missing);
  if (missing) return -1;
  if (!resolved) return 0;
  ViewerModuleImp* viewer = Receiver(element);
  if (!viewer) return 0;
  // Copied because the resolved text belongs to the path manager, whose buffer should not be
  // relied on while LoadScene resolves the URL again.
  const std::string text = resolved;
  return viewer->LoadScene(text.c_str()) != 0 ? -1 : 0;
}

int ScriptSaveScene(Element* element, Arguments* arguments) {
  Core* core = CurrentCore();
  bool missing = false;
  const char* resolved = ResolvedArgument(arguments, &missing);
  // Missing and unresolvable arguments both become an empty path here, so unlike in LoadScene both
  // end as -1.
  const std::string path = resolved ? resolved : "";
  SceneGraph* scene = core ? Instance<SceneGraph>(core) : nullptr;
  int result = -1;
  // A script may write only where IsEngineWritablePath agrees. This test comes before the scene's
  // file names are touched, so a refused path leaves them unchanged.
  if (scene && !path.empty() && IsEngineWritablePath(core, path.c_str())) {
    scene->SetFileName(nullptr);
    if (scene->SetSaveFileName(path.c_str()) == 0) {
      if (scene->Save() == 0) result = 0;
      scene->RequestRedraw(2, 1);
    }
  }
  if (scene) scene->RequestRedraw(2, 0);
  PostRedraw(Receiver(element));
  return result;
}

int ScriptClearScene(Element* element, Arguments*) {
  Core* core = CurrentCore();
  ViewerModuleImp* viewer = Receiver(element);
  SceneGraph* scene = core ? Instance<SceneGraph>(core) : nullptr;
  if (viewer && scene) {
    // CleanUp has to come first: SetUpSceneRoot adds a root but does not empty the scene itself.
    scene->CleanUp();
    viewer->SetUpSceneRoot(scene);
  }
  PostRedraw(viewer);
  return 0;
}

int ScriptGetFrequency(Element* element, Arguments*, Variant* result) {
  ViewerModuleImp* viewer = Receiver(element);
  if (viewer && result) result->SetInteger(viewer->GetScreenUpdateFrequency());
  return 0;
}

int ScriptSetFrequency(Element* element, Arguments* arguments) {
  ViewerModuleImp* viewer = Receiver(element);
  Variant* value = arguments && arguments->GetCount() > 0 ? arguments->GetArgument(0) : nullptr;
  // Zero and negative values are stored as they come; GetFrameInterval is where they turn into the
  // display's rate.
  if (viewer) viewer->SetScreenUpdateFrequency(ReadInteger(value, 0));
  return 0;
}

}  // namespace

// A missing Screen is not an error here; GetFrameInterval then has no display rate to fall back
// on.
int ViewerModuleImp::Init() {
  mScreen = AcquireInstanceAs<Screen>(mCore);
  return 0;
}

int ViewerModuleImp::Destroy() {
  SetHeldElement(nullptr);
  Stop();
  ReleaseAndClear(mScreen);
  // Clears the core's slot only when it names this object, so another viewer installed meanwhile
  // stays in place.
  if (mCore->GetInstance(Kind::ViewerModule) == this) mCore->SetInstance(Kind::ViewerModule, nullptr);
  return ElementBase::Destroy();
}

// Each base has its own address inside the object, so the cast to the interface must happen before
// the pointer becomes void*. Returning plain this would give callers a wrong pointer.
void* ViewerModuleImp::GetInterface(int id) {
  switch (id) {
    case PlugableModule::kInterfaceId: return static_cast<PlugableModule*>(this);
    case Paintable::kInterfaceId: return static_cast<Paintable*>(this);
    case AppRunner::kInterfaceId: return static_cast<AppRunner*>(this);
    default: return nullptr;
  }
}

// With 25 stored the answer is 1000 / 25 = 40 ms. With the initial -1 the display decides, and 60
// Hz gives 16 ms because the division drops the fraction.
unsigned ViewerModuleImp::GetFrameInterval() {
  int f = mFrequency;
  if (f < 1) {
    int rate = 0;
    if (!mScreen || mScreen->GetRefreshRate(&rate) != 0) rate = 0;
    if (rate <= 0) return 0;
    f = rate;
  }
  // Without the cap a frequency of 5000 would divide to 0, which callers read as "no rate known";
  // capped, it gives 1 ms.
  if (f > 1000) f = 1000;
  return static_cast<unsigned>(1000 / f);
}

int ViewerModuleImp::SetHeldElement(Element* element) {
  mThread.Check("ViewerModule::SetHeldElement");
  // The new reference is taken before the old one is dropped, so passing the element already held
  // cannot destroy it in between.
  if (element) element->AddRef();
  if (mHeld) mHeld->Release();
  mHeld = element;
  return 0;
}

int ViewerModuleImp::LoadScene(const char* url) {
  mThread.Check("ViewerModule::LoadScene");
  Ref<String> resolved(KindCastAs<String>(mCore->Create(Kind::String, 0)));
  if (!resolved) return 1;
  Host* host = mOwner ? mOwner->GetHost() : nullptr;
  if (host)
    host->ResolveUrl(url, resolved.get());
  else
    resolved->Set(url);
  const char* text = resolved->GetText();
  auto* downloads = mOwner ? KindCastAs<DownloadModule>(mOwner->FindModule(Kind::DownloadModule)) : nullptr;
  if (!text || !*text || !downloads) return 1;
  std::string local;
  bool inPlace = false;
  // The local name comes from the URL as the caller wrote it, while the download uses the resolved
  // text. The null check matters because LocalCachePath measures the string.
  if (!LocalCachePath(mCore, url ? url : "", &local)) {
    // No temporary folder for a copy: a file of the page's is read where
    // it lies; anything else ends as a download that failed.
    if (!PageLocalFile(mCore, text, &local)) {
      TellCannotBeHad(mCore, url, text);
      return 0;
    }
    inPlace = true;
  }
  Ref<DownloadItem> item(KindCastAs<DownloadItem>(mCore->Create(Kind::DownloadItem, 1)));
  if (auto* paths = InterfaceOf<DownloadPaths>(item.get())) {
    // The item is filled in completely before Enqueue, so the download module never receives one
    // without its URL and local path.
    item->SetReadInPlace(inPlace);
    paths->SetUrl(text);
    paths->SetLocalPath(local.c_str());
    downloads->Enqueue(item.get());
  }
  return 0;
}

// Without mSceneUtil, that is before Start has acquired it or after Stop, no root is made, but the
// redraw is still requested.
void ViewerModuleImp::SetUpSceneRoot(SceneGraph* scene) {
  if (mSceneUtil) {
    if (Node* root = mSceneUtil->CreateNode(scene, "SceneRoot", nullptr, 0, 0, 0, 0, 0, 0, 1))
      scene->SetSceneRoot(root);
  }
  scene->RequestRedraw(2, 1);
}

// A failing step returns 1 and keeps what was already taken. The null checks and mHoldsScene let a
// later Start continue without taking second references, and Stop can release a partly built
// viewer.
int ViewerModuleImp::Start() {
  // Claimed first, because the other engine calls check against this thread.
  mThread.Claim();
  mSelf = this;
  auto* scene = Instance<SceneGraph>(mCore);
  if (!scene) {
    scene = KindCastAs<SceneGraph>(mCore->Create(Kind::SceneGraph, 0));
    if (!scene) return 1;
    mCore->SetInstance(Kind::SceneGraph, scene);
  }
  if (!mHoldsScene) {
    scene->AddRef();
    mHoldsScene = true;
  }
  // The scene is shown from this thread on.
  if (SceneGraphImp* graph = SceneGraphImpOf(scene)) graph->AttachInput();
  if (auto* downloads = Instance<DownloadModule>(mCore)) downloads->AttachScene(scene);
  if (!mEventHandler && !(mEventHandler = AcquireInstanceAs<EventHandler>(mCore))) return 1;
  if (!mSelection && !(mSelection = AcquireInstanceAs<Selection>(mCore))) return 1;
  if (!mRenderer && !(mRenderer = AcquireInstanceAs<Renderer>(mCore))) return 1;
  if (!mDriver && !(mDriver = AcquireInstanceAs<VideoDriver>(mCore))) return 1;
  mDevice = mDriver->CreateDevice();
  if (!mDevice) return 1;
  mRenderer->SetDevice(mDevice);
  // Must be acquired before SetUpSceneRoot, which would otherwise leave the scene without a root
  // and report nothing.
  if (!mSceneUtil && !(mSceneUtil = AcquireInstanceAs<SceneGraphUtil>(mCore))) return 1;
  if (!mPaths) mPaths = AcquireInstance(mCore, Kind::FilePathManager, 0);
  SetUpSceneRoot(scene);
  auto* engine = Instance<ScriptEngine>(mCore);
  if (!engine) return 1;
  RegisterRows(engine, {
                           FunctionRow("Viewer", "", &ScriptViewer),
                           MethodRow("LoadScene", "s", Kind::ViewerModule, &ScriptLoadScene),
                           MethodRow("SaveScene", "s", Kind::ViewerModule, &ScriptSaveScene),
                           MethodRow("ClearScene", "", Kind::ViewerModule, &ScriptClearScene),
                           ResultRow("GetScreenUpdateFrequency", "", Kind::ViewerModule, &ScriptGetFrequency),
                           MethodRow("SetScreenUpdateFrequency", "n", Kind::ViewerModule, &ScriptSetFrequency),
                       });
  return 0;
}

// Each release is guarded, so Destroy may call this on a viewer that never started or has already
// stopped.
int ViewerModuleImp::Stop() {
  mThread.Check("ViewerModule::Stop");
  ReleaseAndClear(mSceneUtil);
  ReleaseAndClear(mPaths);
  ReleaseAndClear(mSelection);
  if (mSelf) {
    if (Element* client = mCore->GetInstance(Kind::NetClient)) client->Release();
  }
  if (mHoldsScene) {
    mHoldsScene = false;
    if (auto* scene = Instance<SceneGraph>(mCore)) {
      // The scene is emptied while this module's reference still keeps it alive, and before the
      // renderer and device go.
      scene->CleanUp();
      scene->Release();
    }
  }
  ReleaseAndClear(mRenderer);
  if (mDriver) {
    // The device is released through the driver, so this must precede giving up the driver itself.
    mDriver->ReleaseDevice();
    mDevice = nullptr;
    ReleaseAndClear(mDriver);
  }
  mSelf = nullptr;
  return 0;
}

int ViewerModuleImp::Paint(int elapsedMs, int) {
  mThread.Check("ViewerModule::Paint");
  auto* scene = Instance<SceneGraph>(mCore);
  if (!scene) return 0;
  int result = 0;
  try {
    scene->SetTimeStep(elapsedMs);
    scene->Update();
    // Falls back to the core's renderer when Start has not taken one.
    auto* renderer = mRenderer ? mRenderer : Instance<Renderer>(mCore);
    if (renderer) {
      auto* driver = Instance<VideoDriver>(mCore);
      // If the device cannot be made again, drawing is skipped for this frame although the scene
      // has already advanced; the next Paint tries again.
      if (!renderer->GetDevice() && driver) {
        driver->CreateDevice();
        renderer->SetDevice(driver->GetDevice());
      }
      if (renderer->GetDevice()) {
        renderer->Render(scene);
        renderer->Present();
      }
    }
  } catch (const std::bad_alloc&) {
    // The frame could not have its memory (its meshes' buffers, the
    // shaders it needs): it is given up, the scene stays as it was.
    result = kPaintOutOfMemory;
  }
  // Cleared after the update, so the scene sees the flag during its frame. Being outside the try
  // block, this also runs when the frame ran out of memory.
  if (auto* mouse = Instance<Mouse>(mCore)) mouse->SetButtonEventFlag(false);
  return result;
}

int ViewerModuleImp::Run() {
  mThread.Check("ViewerModule::Run");
  if (!mOwner) return 0;
  // Fired under the event manager's lock, with the text alive throughout:
  // a page thread's event may fire at the same time.
  Host* host = mOwner->GetHost();
  auto* events = Instance<EventManager>(mCore);
  // The id is looked up only when the page has event 0 enabled. The event goes out before the loop
  // starts, because RunMessageLoop holds this call until it ends.
  if (events && events->GetEventEnabled(0) == 1 && host) {
    Ref<String> id(KindCastAs<String>(mCore->Create(Kind::String, 0)));
    if (id) {
      host->GetStringProperty("id", id.get());
      FirePageEvent(mCore, 0, {id->GetText()});
    }
  }
  auto* messages = KindCastAs<MessageModule>(mOwner->FindModule(Kind::MessageModule));
  return messages ? messages->RunMessageLoop() : 0;
}

}  // namespace MRV2
