#pragma once

#include "script/ScriptError.h"
#include "viewer/PlugableModule.h"
#include "viewer/ScriptModule.h"

namespace MRV2 {

class ScriptEngine;

class ScriptModuleImp final : public ElementBase<ScriptModule>, public PlugableModule, public ScriptError {
public:
  explicit ScriptModuleImp(Core* core) : ElementBase(core) {}
  /// Takes the core's script engine (made and registered when missing) and
  /// registers the scene bindings on it. 1 without an engine.
  int Init() override;
  int Destroy() override;
  int GetKind() override { return Kind::ScriptModule; }
  void* GetInterface(int id) override;

  int RunScript(const char* text, String* result) override;

  void SetOwner(ModuleContainer* owner) override { mOwner = owner; }
  ModuleContainer* GetOwner() override { return mOwner; }
  /// Hooks WM_RUN_SCRIPT on the engine window: 0 (also without a window),
  /// 1 when the window has no native side.
  int Start() override;
  int Stop() override;

  /// Fires "OnScriptError" with the text when the page enabled it. Any
  /// thread.
  void ReportError(const char* text) override;

private:
  static bool Handle(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result, void* owner);

  ModuleContainer* mOwner = nullptr;
  ScriptEngine* mEngine = nullptr;
};

}  // namespace MRV2
