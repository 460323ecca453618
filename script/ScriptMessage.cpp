/*
 * Formats script messages into fixed-size buffers, cutting longer text to fit. Errors go straight
 * to a sink; a call's failure reason waits in a per-thread buffer, with a flag telling whether one
 * is set.
 */
#include "script/ScriptMessage.h"

#include <cstdarg>
#include <cstdio>

#include "script/ScriptError.h"

namespace MRV2 {

namespace {

thread_local char gReason[kScriptMessageSize];

}  // namespace

namespace detail {

constinit thread_local bool gHasCallFailureReason = false;

const char* CallFailureReasonText() { return gReason; }

}  // namespace detail

void ReportScriptError(ScriptError* sink, const char* format, ...) {
  if (!sink) return;
  char buffer[kScriptMessageSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  sink->ReportError(buffer);
}

void SetCallFailureReason(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(gReason, sizeof(gReason), format, args);
  va_end(args);
  // Raised after formatting, so the flag never announces unwritten text.
  detail::gHasCallFailureReason = true;
}

}  // namespace MRV2
