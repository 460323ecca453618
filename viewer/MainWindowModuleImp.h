#pragma once

#include "viewer/MainWindowModule.h"
#include "viewer/PlugableModule.h"

namespace MRV2 {

class Window;

class MainWindowModuleImp final : public ElementBase<MainWindowModule>, public PlugableModule {
public:
  explicit MainWindowModuleImp(Core* core) : ElementBase(core) {}

  /// Takes the core's Window instance (made when missing); 1 without one.
  int Init() override;
  int Destroy() override;
  int GetKind() override { return Kind::MainWindowModule; }
  void* GetInterface(int id) override;

  void SetOwner(ModuleContainer* owner) override { mOwner = owner; }
  ModuleContainer* GetOwner() override { return mOwner; }
  /// Creates the engine window from the host's "width", "height" and "hwnd"
  /// (640, 480 and none when missing): a child of hwnd, or a top-level
  /// window "Marevo". 0 without a host (no window is made); 1 when the
  /// window cannot be made.
  int Start() override;
  int Stop() override { return 0; }

private:
  ModuleContainer* mOwner = nullptr;
  Window* mWindow = nullptr;
};

}  // namespace MRV2
