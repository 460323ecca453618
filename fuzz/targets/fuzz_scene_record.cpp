// libFuzzer target "scene_record": see FuzzSceneRecord in fuzz/FuzzEntries.h.
#include "fuzz/FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MRV2Fuzz::FuzzSceneRecord(data, size);
  return 0;
}
