/*
 * Keeps tests apart from the user's folders and from one another by pointing environment variables
 * into a temporary tree. The first call to Holder creates that tree and records the environment.
 * FreshTestState then moves each test to a numbered folder, and EndTestSuite goes back to the
 * process root and the recorded variables. The tree is removed when the static holder is destroyed
 * at exit.
 */
#include "tests/support/TestEnvironment.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of the memory its heap took from the system.
extern "C" size_t __sanitizer_get_heap_size();
#endif

namespace MRV2Test {

namespace {

// Points HOME, TMPDIR and the XDG folders at fresh folders under root.
void UseFolders(const std::string& root) {
  // Creates missing parents too, so root itself need not exist yet.
  for (const char* sub : {"home", "tmp", "config", "data", "cache", "home/Desktop"})
    std::filesystem::create_directories(root + "/" + sub);
  setenv("HOME", (root + "/home").c_str(), 1);
  setenv("TMPDIR", (root + "/tmp").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
}

std::string MakeProcessRoot() {
  const char* base = std::getenv("MRV_TEST_TMP");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/mrvtest-XXXXXX";
  std::string root = pattern;
  // mkdtemp overwrites the X's in place, which leaves the real path in root.
  if (!mkdtemp(root.data())) std::abort();
  UseFolders(root);
  unsetenv("XDG_DESKTOP_DIR");
  unsetenv("DISPLAY");
  return root;
}

std::map<std::string, std::string> Environment() {
  std::map<std::string, std::string> vars;
  for (char** entry = environ; entry && *entry; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    if (equals) vars.emplace(std::string(*entry, static_cast<size_t>(equals - *entry)), std::string(equals + 1));
  }
  return vars;
}

// Sets and unsets variables until the environment is `vars`.
void Restore(const std::map<std::string, std::string>& vars) {
  // A snapshot, because unsetenv changes environ while the loop runs.
  const std::map<std::string, std::string> now = Environment();
  for (const auto& [name, value] : now)
    if (!vars.count(name)) unsetenv(name.c_str());
  for (const auto& [name, value] : vars) {
    auto found = now.find(name);
    if (found == now.end() || found->second != value) setenv(name.c_str(), value.c_str(), 1);
  }
}

// Members are initialised in the order declared: process must come before processEnvironment, so
// that the recorded variables already point to the private folders.
struct RootHolder {
  std::string process = MakeProcessRoot();
  std::string current = process;
  std::map<std::string, std::string> processEnvironment = Environment();
  int tests = 0;
  std::string suite;
  std::map<std::string, std::string> suiteEnvironment;
  std::filesystem::path folder = std::filesystem::current_path();
  ~RootHolder() {
    std::error_code ec;
    std::filesystem::remove_all(process, ec);
  }
};

RootHolder& Holder() {
  static RootHolder holder;
  return holder;
}

}  // namespace

const std::string& PrivateRoot() { return Holder().current; }

void FreshTestState(const std::string& suite) {
  RootHolder& holder = Holder();
  if (suite != holder.suite) {
    // The environment as the suite's own setup left it.
    holder.suite = suite;
    // A suite's first test records the environment; its later tests return to that record, which
    // undoes what earlier tests set.
    holder.suiteEnvironment = Environment();
  } else {
    Restore(holder.suiteEnvironment);
  }
  std::error_code ec;
  std::filesystem::current_path(holder.folder, ec);
  // The count runs across suites: two tests in one suite and one in the next get test-1, test-2
  // and test-3.
  holder.current = holder.process + "/test-" + std::to_string(++holder.tests);
  // Has to follow Restore, which would put the earlier folders back.
  UseFolders(holder.current);
}

void EndTestSuite() {
  RootHolder& holder = Holder();
  // With the name cleared, the next FreshTestState records a new environment even for a suite of
  // the same name.
  holder.suite.clear();
  Restore(holder.processEnvironment);
  holder.current = holder.process;
  UseFolders(holder.current);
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
  // Without AddressSanitizer there is no figure, so two readings always differ by 0.
  return 0;
#endif
}

}  // namespace MRV2Test
