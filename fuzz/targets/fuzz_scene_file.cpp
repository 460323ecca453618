// libFuzzer target "scene_file": see FuzzSceneFile in fuzz/FuzzEntries.h.
#include "fuzz/FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MRV2Fuzz::FuzzSceneFile(data, size);
  return 0;
}
