#include "platform/RunFolders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A shared temporary folder of this user ("marevo-<uid>") under a private
// folder of the test, removed with it.
class PlatformRunFolders : public ::testing::Test {
protected:
  void SetUp() override {
    mTemp = fs::temp_directory_path() / ("run-folders-" + std::to_string(getpid()));
    mShared = mTemp / ("marevo-" + std::to_string(getuid()));
    fs::create_directories(mShared);
  }
  void TearDown() override {
    for (int handle : mHandles) Platform::LetGoRunFolder(handle);
    fs::remove_all(mTemp);
  }
  // Makes a folder with a file and a subfolder in it, held when asked.
  fs::path Make(const fs::path& path, bool hold) {
    fs::create_directories(path / "downloads");
    std::ofstream(path / "downloads" / "scene.mrv") << "partial";
    if (hold) mHandles.push_back(Platform::HoldRunFolder(path.c_str()));
    return path;
  }

  fs::path mTemp;
  fs::path mShared;
  std::vector<int> mHandles;
};

TEST_F(PlatformRunFolders, RemovesOnlyTheHeldPerRunFolders) {
  struct Case {
    std::string name;  // below the test's folder
    bool hold;
    bool goes;
  };
  const std::string shared = mShared.filename().string();
  const Case cases[] = {
      {shared + "/MRV123", true, true},
      {shared + "/MRV-2147483648", true, true},
      // Not held: another run's folder.
      {shared + "/MRV456", false, false},
      // Held, but not a per-run folder's name or place.
      {shared + "/MRV", true, false},
      {shared + "/MRV12x", true, false},
      {shared + "/cache", true, false},
      {"marevo-x/MRV789", true, false},
      {shared + "/MRV1/MRV2", true, false},
  };
  for (const Case& c : cases) Make(mTemp / c.name, c.hold);
  fs::create_symlink(mTemp, mTemp / cases[0].name / "outside");
  EXPECT_EQ(Platform::RemoveRunFolders(), 2);
  for (const Case& c : cases) EXPECT_EQ(fs::exists(mTemp / c.name), !c.goes) << c.name;
  // A link inside is removed, never followed.
  EXPECT_TRUE(fs::is_directory(mTemp / cases[2].name));
  // Once gone, nothing is left to remove.
  EXPECT_EQ(Platform::RemoveRunFolders(), 0);
}

TEST_F(PlatformRunFolders, AFolderLetGoStays) {
  const fs::path run = Make(mShared / "MRV42", false);
  const int handle = Platform::HoldRunFolder(run.c_str());
  ASSERT_GE(handle, 0);
  Platform::LetGoRunFolder(handle);
  EXPECT_EQ(Platform::RemoveRunFolders(), 0);
  EXPECT_TRUE(fs::is_directory(run));
  // Nothing to hold, nothing to let go.
  EXPECT_EQ(Platform::HoldRunFolder((mShared / "MRV43").c_str()), -1);
  EXPECT_EQ(Platform::HoldRunFolder(""), -1);
  Platform::LetGoRunFolder(-1);
}

TEST_F(PlatformRunFolders, ALinkIsNeverHeld) {
  const fs::path target = Make(mTemp / "elsewhere", false);
  fs::create_directory_symlink(target, mShared / "MRV44");
  EXPECT_EQ(Platform::HoldRunFolder((mShared / "MRV44").c_str()), -1);
  EXPECT_EQ(Platform::RemoveRunFolders(), 0);
  EXPECT_TRUE(fs::exists(target / "downloads" / "scene.mrv"));
}

}  // namespace
