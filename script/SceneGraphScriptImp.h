#pragma once

#include "script/SceneGraphScript.h"
#include "script/ScriptError.h"

namespace MRV2 {

class ScriptEngine;

/// The scene scripting service: holds a reference to the Core's script
/// engine, the runner and the last error text, and is its own error sink.
class SceneGraphScriptImp final : public ElementBase<SceneGraphScript>, public ScriptError {
public:
  explicit SceneGraphScriptImp(Core* core) : ElementBase(core) {}

  /// Takes the Core's script engine, making and registering one when there
  /// is none; 1 when none can be had.
  int Init() override;
  int Destroy() override;
  int GetKind() override { return Kind::SceneGraphScript; }

  int PrepareScene() override;
  int Execute(const char* text, String* result, int user) override;
  void SetRunner(ScriptRunner runner) override;
  const char* GetLastError() override;

  /// Keeps a copy of text as the last error.
  void ReportError(const char* text) override;

private:
  ScriptEngine* mEngine = nullptr;
  // Whether the scene bindings are on mEngine already: registering them
  // again (hundreds of records) would only replace each with itself.
  bool mBindingsRegistered = false;
  String* mLastError = nullptr;
  ScriptRunner mRunner = &RunScriptToString;
};

}  // namespace MRV2
