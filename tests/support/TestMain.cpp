// Entry point of every test program: each process works in a private
// folder, so no test touches the real user's files.
#include <gtest/gtest.h>

#include "tests/support/TestEnvironment.h"

int main(int argc, char** argv) {
  MRV2Test::PrivateRoot();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
