// A library a folder's owner might put where the installer loads from: it
// exports everything the installer looks for, and its constructor, run as
// it is loaded, writes the file MRV_INTRUDER_MARKER names.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

__attribute__((constructor)) static void MarkLoaded() {
  const char* marker = std::getenv("MRV_INTRUDER_MARKER");
  if (!marker || !*marker) return;
  if (std::FILE* file = std::fopen(marker, "w")) {
    std::fputs("the intruder ran\n", file);
    std::fclose(file);
  }
}

FAKE_EXPORT int16_t NP_GetEntryPoints(void*) { return 0; }
FAKE_EXPORT int16_t NP_Initialize(void*, void*) { return 0; }
FAKE_EXPORT int16_t NP_Shutdown() { return 0; }
FAKE_EXPORT int32_t DllRegisterServer() { return 0; }
FAKE_EXPORT int32_t DllUnregisterServer() { return 0; }
FAKE_EXPORT int32_t DllGetClassObject(const void*, const void*, void** out) {
  if (out) *out = nullptr;
  return 0;
}
FAKE_EXPORT int32_t DllCanUnloadNow() { return 0; }
