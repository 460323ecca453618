// libFuzzer target "net_messages": see FuzzNetMessages in fuzz/FuzzEntries.h.
#include "fuzz/FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MRV2Fuzz::FuzzNetMessages(data, size);
  return 0;
}
