// The library loading the installer checks its libraries with (the
// platform layer's LoadLibrary), on the test libraries.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/ModuleLoader.h"

namespace {

TEST(ModuleLoaderTest, LoadsFindsExportsAndFrees) {
  std::string error;
  Platform::HMODULE module = Platform::LoadLibrary(MRV_FAKE_PLUGIN, &error);
  ASSERT_NE(module, nullptr) << error;
  EXPECT_NE(Platform::GetProcAddress(module, "NP_Initialize"), nullptr);
  EXPECT_EQ(Platform::GetProcAddress(module, "DllRegisterServer"), nullptr);
  EXPECT_EQ(Platform::GetProcAddress(module, nullptr), nullptr);
  EXPECT_TRUE(Platform::FreeLibrary(module));
  EXPECT_FALSE(Platform::FreeLibrary(nullptr));
}

TEST(ModuleLoaderTest, BackslashesNameFolders) {
  std::string path = MRV_FAKE_CONTROL;
  for (char& c : path)
    if (c == '/') c = '\\';
  Platform::HMODULE module = Platform::LoadLibrary(path.c_str());
  ASSERT_NE(module, nullptr);
  EXPECT_NE(Platform::GetProcAddress(module, "DllRegisterServer"), nullptr);
  Platform::FreeLibrary(module);
}

TEST(ModuleLoaderTest, RefusalsCarryTheReason) {
  const char* paths[] = {"/no/such/library.so", "no-such-library.so", "", nullptr};
  for (const char* path : paths) {
    std::string error;
    EXPECT_EQ(Platform::LoadLibrary(path, &error), nullptr) << (path ? path : "null");
    EXPECT_FALSE(error.empty()) << (path ? path : "null");
  }
}

// A library pinned through an address of its own stays mapped after its
// last FreeLibrary; one not pinned is unmapped by it. Addresses of no
// library pin nothing.
TEST(ModuleLoaderTest, APinnedLibraryOutlivesItsLastFree) {
  for (bool pin : {false, true}) {
    Platform::HMODULE module = Platform::LoadLibrary(MRV_FAKE_PLUGIN_INCOMPLETE);
    ASSERT_NE(module, nullptr);
    void* entry = Platform::GetProcAddress(module, "NP_Initialize");
    ASSERT_NE(entry, nullptr);
    if (pin) EXPECT_TRUE(Platform::PinLibrary(entry));
    EXPECT_TRUE(Platform::FreeLibrary(module));
    Dl_info info{};
    EXPECT_EQ(dladdr(entry, &info) != 0, pin) << (pin ? "pinned" : "not pinned");
  }
  int local = 0;
  EXPECT_FALSE(Platform::PinLibrary(nullptr));
  EXPECT_FALSE(Platform::PinLibrary(&local));
}

}  // namespace
