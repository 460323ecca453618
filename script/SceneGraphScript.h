// The scene scripting service (kind 135): prepares the Core's scene for
// scripts and runs script texts against it.
#pragma once

#include "core/Element.h"

namespace MRV2 {

class Script;
class ScriptError;
class String;

/// Runs a compiled Script: 0 = success. result may be null; user is the
/// value given to Execute.
using ScriptRunner = int (*)(Script* script, ScriptError* sink, String* result, int user);

/// Engine thread only.
class SceneGraphScript : public Element {
public:
  static constexpr int kKind = Kind::SceneGraphScript;

  /// Registers the scene bindings on the engine, gives the Core's scene a
  /// root node named "SceneRoot" when it has none and resets its integer
  /// option 3 to 0. May be called again. 0.
  virtual int PrepareScene() = 0;
  /// Compiles text and hands the Script to the runner with result and user:
  /// 0 on success; 1 without an engine, on a compile failure and when the
  /// runner fails. The last error reported is kept for GetLastError.
  virtual int Execute(const char* text, String* result, int user) = 0;
  /// Replaces the runner; null restores the default one, which runs the
  /// Script and sets result to the text of its result value (empty when
  /// the chain wrote none).
  virtual void SetRunner(ScriptRunner runner) = 0;
  /// The last error text reported since the last Execute began, or null.
  virtual const char* GetLastError() = 0;
};

/// The default runner of the service.
int RunScriptToString(Script* script, ScriptError* sink, String* result, int user);

}  // namespace MRV2
