// Entry point of every test program: each process works in a private
// folder, so no test touches the real user's files.
#include <gtest/gtest.h>

#include "tests/support/TestEnvironment.h"

int main(int argc, char** argv) {
  MRV2Test::PrivateRoot();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's tracking of dynamic thread-local storage misreads the
// table glibc keeps for libraries loaded with dlopen (the GL driver): the
// leak checker then reads a bogus range and crashes. The engine's own
// thread-local data is static TLS and is still scanned.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif
