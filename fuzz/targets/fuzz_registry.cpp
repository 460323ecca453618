// libFuzzer target "registry": see FuzzRegistry in fuzz/FuzzEntries.h.
#include "fuzz/FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MRV2Fuzz::FuzzRegistry(data, size);
  return 0;
}
