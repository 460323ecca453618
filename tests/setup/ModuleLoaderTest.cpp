// The library loading the installer checks its libraries with (the
// platform layer's LoadLibrary), on the test libraries.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A library loaded from a private copy, or from a file proven to hold the
// expected bytes, is that library, also when the same file was loaded
// before under another descriptor, which stays loaded: the names the loader
// knows a library by never come to name another one.
TEST(ModuleLoaderTest, CopiesAndCheckedFilesLoadWhatTheyHold) {
  const std::string control = Bytes(MRV_FAKE_CONTROL);
  Platform::HMODULE held = Platform::LoadLibrary(MRV_FAKE_CONTROL);
  ASSERT_NE(held, nullptr);
  for (int round = 0; round < 3; ++round) {
    std::string error;
    Platform::HMODULE again = Platform::LoadLibraryIfSame(MRV_FAKE_CONTROL, control.data(), control.size(), &error);
    ASSERT_EQ(again, held) << error;
    EXPECT_TRUE(Platform::FreeLibrary(again));
    const std::string plugin = Bytes(MRV_FAKE_PLUGIN);
    Platform::LibraryCopy copy("plugin");
    ASSERT_TRUE(copy.Append(plugin.data(), plugin.size(), &error)) << error;
    Platform::HMODULE loaded = copy.Load(&error);
    ASSERT_NE(loaded, nullptr) << error;
    EXPECT_NE(Platform::GetProcAddress(loaded, "NP_Initialize"), nullptr) << round;
    EXPECT_EQ(Platform::GetProcAddress(loaded, "DllRegisterServer"), nullptr) << round;
    EXPECT_TRUE(Platform::FreeLibrary(loaded));
  }
  Platform::FreeLibrary(held);

  // A checked file that is not the one expected is never loaded.
  const std::string folder = std::filesystem::temp_directory_path().string() + "/mrv-loader-" + std::to_string(getpid());
  std::filesystem::create_directories(folder);
  const std::string link = folder + "/link.so";
  std::filesystem::create_symlink(MRV_FAKE_CONTROL, link);
  struct Case {
    const char* what;
    std::string path;
    std::string expected;
    const char* reason;
  } const cases[] = {
      {"a link", link, control, "it is a symbolic link"},
      {"other bytes", MRV_FAKE_PLUGIN, control, "it is not the library that was put there"},
      {"missing", folder + "/none.so", control, "No such file or directory"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(Platform::LoadLibraryIfSame(c.path.c_str(), c.expected.data(), c.expected.size(), &error), nullptr)
        << c.what;
    EXPECT_EQ(error, c.reason) << c.what;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
