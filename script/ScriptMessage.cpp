#include "script/ScriptMessage.h"

#include <cstdarg>
#include <cstdio>

#include "script/ScriptError.h"

namespace MRV2 {

void ReportScriptError(ScriptError* sink, const char* format, ...) {
  if (!sink) return;
  char buffer[kScriptMessageSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  sink->ReportError(buffer);
}

}  // namespace MRV2
