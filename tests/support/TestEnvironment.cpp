#include "tests/support/TestEnvironment.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of the memory its heap took from the system.
extern "C" size_t __sanitizer_get_heap_size();
#endif

namespace MRV2Test {

namespace {

std::string MakePrivateRoot() {
  const char* base = std::getenv("MRV_TEST_TMP");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/mrvtest-XXXXXX";
  std::string root = pattern;
  if (!mkdtemp(root.data())) std::abort();
  for (const char* sub : {"home", "tmp", "config", "data", "cache", "home/Desktop"})
    std::filesystem::create_directories(root + "/" + sub);
  setenv("HOME", (root + "/home").c_str(), 1);
  setenv("TMPDIR", (root + "/tmp").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
  unsetenv("XDG_DESKTOP_DIR");
  unsetenv("DISPLAY");
  return root;
}

struct RootHolder {
  std::string path = MakePrivateRoot();
  ~RootHolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

const std::string& PrivateRoot() {
  static RootHolder holder;
  return holder.path;
}

ScopedCore::ScopedCore() : mCore(MRV2::StartCore(nullptr, nullptr, 0, nullptr)) {}

ScopedCore::~ScopedCore() {
  if (mCore) mCore->Release();
  MRV2::BindCore(nullptr);
}

size_t HeapGrowth::HeapSize() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_heap_size();
#else
  return 0;
#endif
}

}  // namespace MRV2Test
