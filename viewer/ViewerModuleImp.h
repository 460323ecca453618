#pragma once

#include "core/OwnerThread.h"
#include "viewer/AppRunner.h"
#include "viewer/Paintable.h"
#include "viewer/PlugableModule.h"
#include "viewer/ViewerModule.h"

namespace MRV2 {

class EventHandler;
class Renderer;
class SceneGraph;
class SceneGraphUtil;
class Screen;
class Selection;
class VideoDevice;
class VideoDriver;

/// The viewer module: sets up the scene, the renderer and the device when
/// started, draws one frame per Paint and runs the application.
class ViewerModuleImp final : public ElementBase<ViewerModule>, public PlugableModule, public Paintable, public AppRunner {
public:
  explicit ViewerModuleImp(Core* core) : ElementBase(core) {}
  /// Takes the Screen; always 0.
  int Init() override;
  int Destroy() override;
  int GetKind() override { return Kind::ViewerModule; }
  void* GetInterface(int id) override;

  int LoadScene(const char* url) override;
  int GetScreenUpdateFrequency() override { return mFrequency; }
  void SetScreenUpdateFrequency(int frequency) override { mFrequency = frequency; }
  unsigned GetFrameInterval() override;
  Element* GetHeldElement() override { return mHeld; }
  int SetHeldElement(Element* element) override;

  void SetOwner(ModuleContainer* owner) override { mOwner = owner; }
  ModuleContainer* GetOwner() override { return mOwner; }
  /// Builds the viewer; 1 at the first piece that cannot be had. The
  /// starting thread becomes the engine thread, the only one that may load,
  /// paint, run and stop.
  int Start() override;
  /// Lets go of what Start took. 0.
  int Stop() override;

  /// One frame: advances the scene, brings the device back when it was
  /// dropped, renders and presents. 0.
  int Paint(int elapsedMs, int flag) override;
  /// Fires "OnInitialize", then runs the message loop; its result.
  int Run() override;

  /// The started module (the receiver of "Viewer"), or null.
  ViewerModuleImp* Self() const { return mSelf; }
  /// Empties the scene and gives it a new root node.
  void SetUpSceneRoot(SceneGraph* scene);
  ModuleContainer* Owner() const { return mOwner; }

private:
  ModuleContainer* mOwner = nullptr;
  EventHandler* mEventHandler = nullptr;
  Selection* mSelection = nullptr;
  Renderer* mRenderer = nullptr;
  VideoDriver* mDriver = nullptr;
  VideoDevice* mDevice = nullptr;
  SceneGraphUtil* mSceneUtil = nullptr;
  Screen* mScreen = nullptr;
  /// Resolves the paths scripts hand to LoadScene and SaveScene.
  Element* mPaths = nullptr;
  Element* mHeld = nullptr;
  int mFrequency = -1;
  ViewerModuleImp* mSelf = nullptr;
  /// Whether Start took its reference on the Core's scene. The reference
  /// is the current scene's: installing a loaded scene (the message module)
  /// passes it on to the new one, so Stop gives back one reference of
  /// whatever scene is current then.
  bool mHoldsScene = false;
  /// The engine thread: the one that made or started the module.
  OwnerThread mThread;
};

}  // namespace MRV2
