/*
 * Runs scripts on two paths: RunScript compiles text and runs it at once, while Handle runs an
 * already compiled script that arrives as a window message. Both pass the module as the error
 * sink, so errors end in ReportError, which fires a page event. RunScript needs the engine that
 * Init acquires; Start and Stop connect and disconnect the message path.
 */
#include "viewer/ScriptModuleImp.h"

#include "core/Core.h"
#include "core/String.h"
#include "interfaces/EngineMessages.h"
#include "interfaces/EventManager.h"
#include "script/SceneBindings.h"
#include "script/ScriptEngine.h"
#include "script/Variant.h"
#include "viewer/Win32Window.h"

namespace MRV2 {

int ScriptModuleImp::Init() {
  mEngine = AcquireInstanceAs<ScriptEngine>(mCore);
  if (!mEngine) return 1;
  RegisterSceneBindings(mEngine);
  return 0;
}

int ScriptModuleImp::Destroy() {
  ReleaseAndClear(mEngine);
  if (mCore->GetInstance(Kind::ScriptModule) == this) mCore->SetInstance(Kind::ScriptModule, nullptr);
  return ElementBase::Destroy();
}

void* ScriptModuleImp::GetInterface(int id) {
  return id == PlugableModule::kInterfaceId ? static_cast<PlugableModule*>(this) : nullptr;
}

namespace {

/// The engine window's native side; *missing set when there is no window
/// at all.
Win32Window* EngineWindowOf(Core* core, bool* missing) {
  Element* window = core->GetInstance(Kind::Window);
  *missing = window == nullptr;
  // A window without a native side gives null with *missing false, which Start and Stop turn into
  // 1; having no window counts as success.
  return InterfaceOf<Win32Window>(window);
}

void SetResultText(Variant* value, String* result) {
  if (!result) return;
  const char* text = value ? value->GetString(nullptr) : nullptr;
  result->Set(text ? text : "");
}

}  // namespace

int ScriptModuleImp::Start() {
  bool missing = false;
  Win32Window* native = EngineWindowOf(mCore, &missing);
  if (missing) return 0;
  if (!native) return 1;
  native->AddMessageHandler(this, &ScriptModuleImp::Handle);
  return 0;
}

int ScriptModuleImp::Stop() {
  bool missing = false;
  Win32Window* native = EngineWindowOf(mCore, &missing);
  if (missing) return 0;
  if (!native) return 1;
  native->RemoveMessageHandler(this);
  return 0;
}

// Returning false leaves other messages unhandled. The reply is 0 whether or not the script
// succeeded, and the text is written only on success. The script is not released here, unlike the
// one RunScript compiles itself.
bool ScriptModuleImp::Handle(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result, void* owner) {
  if (message != WM_RUN_SCRIPT) return false;
  auto* self = static_cast<ScriptModuleImp*>(owner);
  auto* script = reinterpret_cast<Script*>(wParam);
  auto* text = reinterpret_cast<String*>(lParam);
  Variant* value = nullptr;
  if (script && script->Run(&value, self) == 0) SetResultText(value, text);
  if (result) *result = 0;
  return true;
}

int ScriptModuleImp::RunScript(const char* text, String* result) {
  if (!mEngine) return 1;
  Script* script = nullptr;
  if (mEngine->Compile(&script, text, this) != 0 || !script) return 1;
  Variant* value = nullptr;
  int status = script->Run(&value, this);
  // The result is read before the script is released, so nothing depends on value outliving it.
  if (status == 0) SetResultText(value, result);
  script->Release();
  return status == 0 ? 0 : 1;
}

void ScriptModuleImp::ReportError(const char* text) { FirePageEvent(mCore, 14, {text}); }

}  // namespace MRV2
