// Tests of a suite share a process: each still starts in fresh private
// folders, in the working folder and with the environment the suite's first
// test started with. The second test sees what the first one left behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "(unset)";
}

struct Leftovers {
  std::string root, home, cwd;
};
Leftovers& Left() {
  static Leftovers left;
  return left;
}

TEST(TestEnvironment, FirstTestLeavesFilesVariablesAndAFolderBehind) {
  Left() = {MRV2Test::PrivateRoot(), Env("HOME"), fs::current_path().string()};
  for (const char* name : {"HOME", "TMPDIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
    EXPECT_EQ(Env(name).rfind(MRV2Test::PrivateRoot() + "/", 0), 0u) << name;
  std::ofstream(Env("HOME") + "/left") << "x";
  setenv("MRV_TEST_LEFTOVER", "1", 1);
  setenv("HOME", "/nonexistent", 1);
  fs::current_path(Env("TMPDIR"));
}

TEST(TestEnvironment, SecondTestStartsAfresh) {
  ASSERT_FALSE(Left().root.empty()) << "run after the first test of the suite";
  EXPECT_NE(MRV2Test::PrivateRoot(), Left().root);
  EXPECT_NE(Env("HOME"), Left().home);
  EXPECT_EQ(Env("HOME"), MRV2Test::PrivateRoot() + "/home");
  EXPECT_TRUE(fs::is_directory(Env("HOME") + "/Desktop"));
  EXPECT_FALSE(fs::exists(Env("HOME") + "/left"));
  EXPECT_EQ(Env("MRV_TEST_LEFTOVER"), "(unset)");
  EXPECT_EQ(fs::current_path().string(), Left().cwd);
}

}  // namespace
