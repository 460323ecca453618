/*
 * Names the offending call on stderr, flushes the message so it is not lost, then aborts.
 */
#include "core/OwnerThread.h"

#include <cstdio>
#include <cstdlib>

namespace MRV2 {

void ReportForeignThread(const char* call) {
  std::fprintf(stderr, "MRV2: %s was called on a thread that does not own it (the engine thread does)\n",
               call ? call : "(a call)");
  std::fflush(stderr);
  std::abort();
}

}  // namespace MRV2
