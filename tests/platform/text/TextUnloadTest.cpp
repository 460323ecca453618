// A host that uses fontconfig itself loads a library carrying the text
// layer, draws text through it and unloads it: the host's fontconfig
// configuration must outlive the library.
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

/// Exit codes of the host run in a child process.
enum HostResult { kFine = 0, kNoLibrary = 1, kNothingDrawn = 2, kConfigurationGone = 3, kNoMatch = 4 };

/// The host: its own fontconfig configuration, then the library loaded,
/// used and unloaded, then a font matched with the configuration it held.
HostResult RunHost() {
  if (FcInit() != FcTrue) return kNoMatch;
  FcConfig* config = FcConfigGetCurrent();
  void* library = dlopen(MRV_TEXT_PROBE, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "%s\n", dlerror());
    return kNoLibrary;
  }
  auto draw = reinterpret_cast<int (*)()>(dlsym(library, "MrvTextProbeDraw"));
  const int ink = draw ? draw() : 0;
  dlclose(library);
  if (ink <= 0) return kNothingDrawn;
  // A configuration finalised by the library would be gone (and a new one
  // made on demand): the host's pointer would then dangle.
  if (FcConfigGetCurrent() != config) return kConfigurationGone;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans"));
  if (!pattern) return kNoMatch;
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcChar8* file = nullptr;
  const bool found = match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file;
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return found ? kFine : kNoMatch;
}

// The host runs in a child process that ends without the exit handlers:
// the unloaded library's text state is left for the process's end on
// purpose and is no leak of the host's.
TEST(PlatformTextUnload, TheHostsFontconfigOutlivesAnUnloadedTextLayer) {
  EXPECT_EXIT(std::_Exit(RunHost()), ::testing::ExitedWithCode(kFine), "");
}

}  // namespace
