// libFuzzer target "plan_record": see FuzzPlanRecord in fuzz/FuzzEntries.h.
#include "fuzz/FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MRV2Fuzz::FuzzPlanRecord(data, size);
  return 0;
}
