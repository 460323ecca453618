// libFuzzer target "http": see FuzzHttp in fuzz/FuzzEntries.h.
#include "fuzz/FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MRV2Fuzz::FuzzHttp(data, size);
  return 0;
}
