// Entry point of every test program: each test works in private folders,
// so no test touches the real user's files.
#include <gtest/gtest.h>

#include "tests/support/TestEnvironment.h"

namespace {

// Each test starts in fresh private folders (one process runs many tests).
class FreshFolders : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo& test) override { MRV2Test::FreshTestState(test.test_suite_name()); }
  void OnTestSuiteEnd(const testing::TestSuite&) override { MRV2Test::EndTestSuite(); }
};

}  // namespace

int main(int argc, char** argv) {
  MRV2Test::PrivateRoot();
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new FreshFolders);
  return RUN_ALL_TESTS();
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's tracking of dynamic thread-local storage misreads the
// table glibc keeps for libraries loaded with dlopen (the GL driver): the
// leak checker then reads a bogus range and crashes. The engine's own
// thread-local data is static TLS and is still scanned.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif
