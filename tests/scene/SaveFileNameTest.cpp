/*
 * Checks what a scene graph answers when it is given a file name to save to, and what that check
 * leaves on disk. Each test makes its own folder below the private root, hands a path in it to
 * SetSaveFileName, then compares the answer, the stored name and the folder's entries. The answers
 * seen here are 0 for a writable path, 25 for one that cannot be written and 1 for null. No test
 * saves a scene.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "scene/SceneGraph.h"
#include "tests/scene/SceneTestSupport.h"

using namespace MRV2;
using namespace MRV2Test;
namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Bare names of files and subfolders, not descending into them. Iteration order is unspecified, so
// the tests compare only folders holding a single entry.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
  return out;
}

/// A fresh folder below the test's private root.
fs::path NewFolder(const char* name) {
  fs::path folder = fs::path(PrivateRoot()) / "saves" / name;
  fs::create_directories(folder);
  return folder;
}

}  // namespace

TEST(SaveFileName, AWritableFolderIsProvedWithoutTouchingTheTarget) {
  SceneCore core;
  auto scene = Make<SceneGraph>(core.get());
  fs::path folder = NewFolder("writable");
  fs::path target = folder / "scene.mrv";
  // A scene archive's start: the only kind of file a page's save replaces.
  const std::string old = std::string("MV11\x02\x00\x00\x00RAW\0", 12) + "the old scene";
  // The temporary stream closes at the end of this statement, so the bytes are on disk before the
  // name is set.
  std::ofstream(target, std::ios::binary) << old;

  EXPECT_EQ(scene->SetSaveFileName(target.c_str()), 0);
  EXPECT_STREQ(scene->GetSaveFileName(), target.c_str());
  EXPECT_EQ(ReadFile(target), old) << "the existing file is left alone";
  EXPECT_EQ(Entries(folder), std::vector<std::string>({"scene.mrv"})) << "no probe file is left";

  fs::path fresh = folder / "new.mrv";
  EXPECT_EQ(scene->SetSaveFileName(fresh.c_str()), 0);
  EXPECT_FALSE(fs::exists(fresh));
  // Paths written with '\' name the same folder.
  std::string backslashed = (folder / "other.mrv").string();
  for (char& c : backslashed)
    if (c == '/') c = '\\';
  EXPECT_EQ(scene->SetSaveFileName(backslashed.c_str()), 0);
  EXPECT_EQ(Entries(folder), std::vector<std::string>({"scene.mrv"}));
}

TEST(SaveFileName, PathsThatCannotBeWrittenAnswer25AndLeaveNothing) {
  SceneCore core;
  auto scene = Make<SceneGraph>(core.get());
  fs::path folder = NewFolder("unwritable");
  fs::create_directories(folder / "taken.mrv");
  struct {
    const char* what;
    std::string path;
  } cases[] = {
      {"a missing folder", (folder / "missing" / "scene.mrv").string()},
      {"a folder standing at the path", (folder / "taken.mrv").string()},
      {"a path naming no file", (folder / "").string()},
      {"a folder where no file can be created", "/proc/mrv-scene-test.mrv"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scene->SetSaveFileName(c.path.c_str()), 25) << c.what;
    EXPECT_STREQ(scene->GetSaveFileName(), c.path.c_str()) << "the name is kept: " << c.what;
  }
  // Only the folder made above remains, so the "missing" folder was not created along the way.
  EXPECT_EQ(Entries(folder), std::vector<std::string>({"taken.mrv"}));
  EXPECT_TRUE(fs::is_empty(folder / "taken.mrv"));
}

TEST(SaveFileName, AReadOnlyFolderAnswers25) {
  SceneCore core;
  auto scene = Make<SceneGraph>(core.get());
  fs::path folder = NewFolder("readonly");
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  // Permission bits do not bind every user, root for example, so a real attempt decides whether
  // the test can run.
  bool writable = static_cast<bool>(std::ofstream(folder / "check"));
  if (writable) {
    fs::remove(folder / "check");
    fs::permissions(folder, fs::perms::owner_all);
    GTEST_SKIP() << "this user may write into read-only folders";
  }
  // EXPECT lets the test go on after a failure, so the permissions below are restored either way.
  EXPECT_EQ(scene->SetSaveFileName((folder / "scene.mrv").c_str()), 25);
  fs::permissions(folder, fs::perms::owner_all);
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST(SaveFileName, NullClearsTheNameAndAnswers1) {
  SceneCore core;
  auto scene = Make<SceneGraph>(core.get());
  fs::path target = NewFolder("cleared") / "scene.mrv";
  // A name must be in place first, or the null check below would pass without anything being
  // cleared.
  ASSERT_EQ(scene->SetSaveFileName(target.c_str()), 0);
  EXPECT_EQ(scene->SetSaveFileName(nullptr), 1);
  EXPECT_EQ(scene->GetSaveFileName(), nullptr);
}
