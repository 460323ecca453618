// libFuzzer target "property_sets": see FuzzPropertySets in fuzz/FuzzEntries.h.
#include "fuzz/FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MRV2Fuzz::FuzzPropertySets(data, size);
  return 0;
}
