// A stand-in for the plug-in library in the installer's tests: the entry
// points a browser looks up (without NP_Shutdown when built with
// FAKE_PLUGIN_INCOMPLETE).
#include <cstdint>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT int16_t NP_GetEntryPoints(void*) { return 0; }
FAKE_EXPORT int16_t NP_Initialize(void*, void*) { return 0; }
#ifndef FAKE_PLUGIN_INCOMPLETE
FAKE_EXPORT int16_t NP_Shutdown() { return 0; }
#endif
FAKE_EXPORT const char* NP_GetMIMEDescription() { return "application/x-mv2011:mrv:Marevo Content File"; }
