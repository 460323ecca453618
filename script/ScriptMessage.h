#pragma once

namespace MRV2 {

class ScriptError;

/// Size of the buffer every script error text is formatted into; longer
/// texts are cut.
inline constexpr int kScriptMessageSize = 1000;

/// Formats the message and hands it to the sink; does nothing without one.
void ReportScriptError(ScriptError* sink, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace MRV2
