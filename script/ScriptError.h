#pragma once

namespace MRV2 {

/// The sink that receives script error texts: compile errors (invalid
/// tokens, syntax and binding errors) and run-time errors. Implemented by the
/// hosts and the script module; not an element, never deleted through this
/// interface.
class ScriptError {
public:
  /// Receives one complete message. The text is valid only during the call.
  /// Called on the thread that compiles or runs the script.
  virtual void ReportError(const char* text) = 0;

protected:
  ~ScriptError() = default;
};

}  // namespace MRV2
