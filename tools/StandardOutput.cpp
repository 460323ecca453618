#include "tools/StandardOutput.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "platform/Interrupt.h"

namespace MrvTools {

namespace {

// The errno of the first failed write seen, -1 before one was seen.
std::atomic<int> gOutputError{-1};

}  // namespace

bool OutputWritten() {
  if (!std::ferror(stdout)) return true;
  // Right after the failed write errno still names its reason.
  int none = -1;
  if (gOutputError.compare_exchange_strong(none, errno)) Platform::SetStopRequested(true);
  return false;
}

bool FlushOutput() {
  std::fflush(stdout);
  return OutputWritten();
}

int EndOutput(const char* program, int result) {
  if (FlushOutput() || result != 0) return result;
  const int error = gOutputError.load();
  const std::string why = error > 0 ? std::generic_category().message(error) : "a write failed";
  std::fprintf(stderr, "%s: standard output could not be written: %s\n", program, why.c_str());
  return 1;
}

}  // namespace MrvTools
