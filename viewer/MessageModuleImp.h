#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

#include "core/OwnerThread.h"
#include "interfaces/MessageModule.h"
#include "platform/Window.h"
#include "viewer/PlugableModule.h"

namespace MRV2 {

class InputEvents;
class Keyboard;
class Node;
class Paintable;
class SceneGraph;
class SceneGraphUtil;
class SystemTime;

/// The engine thread's main loop and the engine window's message handling:
/// window input to the input manager, painting and sizing, and the work
/// other threads hand over as engine messages.
class MessageModuleImp final : public ElementBase<MessageModule>, public PlugableModule {
public:
  /// The clock reading wraps at midnight.
  static constexpr int kDayMs = 86'400'000;

  explicit MessageModuleImp(Core* core) : ElementBase(core) {}
  /// Takes the clock (kind 12) and the scene utility (kind 110) and makes
  /// the page's memory total; 1 when any cannot be had.
  int Init() override;
  int Destroy() override;
  int GetKind() override { return Kind::MessageModule; }
  void* GetInterface(int id) override;

  /// Any thread.
  intptr_t SendMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override;
  /// Any thread. A scene posted to be shown (WM_SCENE_LOADED) is counted
  /// until the engine thread installs it: the resources handed over after
  /// it wait for it (HandleMessage).
  intptr_t PostMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override;
  /// Engine thread, as are Start, Stop and the handling of messages.
  int RunMessageLoop() override;
  /// Any thread.
  int PostCommand(int n) override;
  std::shared_ptr<PageMemory> GetPageMemory() override { return mPageMemory; }

  void SetOwner(ModuleContainer* owner) override { mOwner = owner; }
  ModuleContainer* GetOwner() override { return mOwner; }
  /// Takes the keyboard, the input sink and the painter and hooks the
  /// engine window: 0 (also without a window), 1 when the window has no
  /// native side. The starting thread becomes the engine thread.
  int Start() override;
  /// Unhooks the window and lets go of the keyboard and of the resources
  /// still waiting for a scene to be installed. 0, 1 when the window has
  /// no native side.
  int Stop() override;

  /// The window handler's work for one message (tests call it directly):
  /// true when handled, *result the window procedure's answer.
  bool HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result);
  /// One frame tick: the time since the last one (modulo a day; a frame
  /// interval after a pause of more than a second) to the painter.
  void Tick();
  /// Whether the loop should draw another frame now.
  bool ShouldRender();
  bool IsDirty() const { return mDirty > 0; }

private:
  static bool Handler(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result, void* owner);
  int ClockReading();
  SceneGraph* Scene();
  void UpdateCapture();
  void ResetVideoDevice();
  void ApplyBackgroundColor();
  void InstallScene(SceneGraph* scene);
  void NameMerged(Node* root, SceneGraph* loaded, int event);
  void MergeLevel(Element* probe);
  void MergeNodeContent(Element* item);
  void LoadResource(Element* item);
  void LoadResourceWhenShown(Element* item);
  void LoadWaitingResources();
  void DropWaitingResources();
  void UnloadNodeContent(Node* node);
  void RemoveChildTrees(Node* node);

  ModuleContainer* mOwner = nullptr;
  InputEvents* mInput = nullptr;
  Paintable* mPainter = nullptr;
  Keyboard* mKeyboard = nullptr;
  SystemTime* mClock = nullptr;
  SceneGraphUtil* mSceneUtil = nullptr;
  // Set in Init, then only read (also by the download worker).
  std::shared_ptr<PageMemory> mPageMemory;
  Platform::HWND mHwnd = 0;
  // The scenes posted to be shown (the download worker posts them) and how
  // many of those the engine thread installed. A resource's hand-over is
  // sent, so it overtakes the scene posted before it: one handed over while
  // a posted scene waits is kept here, with the count it waits for, until
  // that scene replaced the one shown and its images let their charges go.
  std::atomic<uint64_t> mScenesPosted{0};
  uint64_t mScenesInstalled = 0;
  struct WaitingResource {
    uint64_t scenes;
    Element* item;  // one reference
  };
  std::deque<WaitingResource> mWaitingResources;
  int mLastFrameTime = 0;
  int mDirty = 1;
  unsigned mButtons = 0;
  /// The engine thread: the one that made or started the module.
  OwnerThread mThread;
};

}  // namespace MRV2
