#pragma once

#include "core/Element.h"

namespace MRV2 {

class String;

/// Owns the instance's script engine with the scene bindings and runs the
/// compiled scripts other threads send to the engine window as
/// WM_RUN_SCRIPT (kind 152, the last module of the viewer application).
/// Its error sink turns script errors into the page event "OnScriptError".
class ScriptModule : public Element {
public:
  static constexpr int kKind = Kind::ScriptModule;
  /// Compiles and runs text on the calling (engine) thread: 0 when it
  /// compiled and ran, with *result (when given) set to the result as text;
  /// 1 otherwise, the errors reported through the module's sink.
  virtual int RunScript(const char* text, String* result) = 0;
};

}  // namespace MRV2
