#include "platform/FileBatch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestEnvironment.h"

using namespace Platform;

namespace {

std::string Scratch(const char* name) {
  std::string folder = MRV2Test::PrivateRoot() + "/" + name;
  std::filesystem::remove_all(folder);
  mkdir(folder.c_str(), 0700);
  return folder;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Write(FileBatch* batch, const std::string& path, const std::string& text) {
  File file;
  if (!batch->MakeFolders(path.c_str()) || !batch->Add(path.c_str(), &file)) return false;
  return file.Write(text.data(), static_cast<int64_t>(text.size())) == static_cast<int64_t>(text.size());
}

// Every entry of a tree, folders with a trailing '/', sorted.
std::string TreeOf(const std::string& folder) {
  std::string out;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    names.push_back(entry.path().string().substr(folder.size() + 1) + (entry.is_directory() ? "/" : ""));
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) out += name + " ";
  return out;
}

}  // namespace

TEST(PlatformFileBatch, LengthLimitsAreThoseOfTheFileSystem) {
  const std::string folder = Scratch("batch-limits");
  FileBatch batch((folder + "/not/yet").c_str());
  const long name = pathconf(folder.c_str(), _PC_NAME_MAX);
  const long path = pathconf(folder.c_str(), _PC_PATH_MAX);
  ASSERT_GT(name, 0);
  ASSERT_GT(path, name);
  // The path limit counts the terminating zero.
  std::string deep = "/";
  while (static_cast<long>(deep.size()) < path) deep += "d/";
  deep.resize(static_cast<size_t>(path));
  struct Case {
    std::string path;
    bool fits;
  } cases[] = {
      {folder + "/" + std::string(static_cast<size_t>(name), 'n'), true},
      {folder + "/" + std::string(static_cast<size_t>(name + 1), 'n'), false},
      {folder + "\\" + std::string(static_cast<size_t>(name), 'n') + "\\x", true},
      {deep.substr(0, deep.size() - 1), true},
      {deep, false},
  };
  for (const Case& c : cases) EXPECT_EQ(batch.WithinLengthLimits(c.path.c_str()), c.fits) << c.path.size();
  EXPECT_EQ(TreeOf(folder), "") << "nothing is made";
}

TEST(PlatformFileBatch, CommitPutsEveryFileInPlaceAndAbandonLeavesTheFolderAsItWas) {
  const std::string folder = Scratch("batch-commit");
  mkdir((folder + "/old").c_str(), 0700);
  std::ofstream(folder + "/old/kept.txt") << "old";
  chmod((folder + "/old/kept.txt").c_str(), 0640);
  const std::string before = TreeOf(folder);
  {
    FileBatch batch(folder.c_str());
    ASSERT_TRUE(Write(&batch, folder + "/new/deeper/a.txt", "a"));
    ASSERT_TRUE(Write(&batch, folder + "/old/kept.txt", "replaced"));
    EXPECT_EQ(ReadText(folder + "/old/kept.txt"), "old") << "nothing is in place before Commit";
    batch.Abandon();
  }
  EXPECT_EQ(TreeOf(folder), before) << "the temporaries and the folders made are gone";
  {
    FileBatch batch(folder.c_str());
    ASSERT_TRUE(Write(&batch, folder + "/new/deeper/a.txt", "a"));
    ASSERT_TRUE(Write(&batch, folder + "/old/kept.txt", "replaced"));
  }
  EXPECT_EQ(TreeOf(folder), before) << "a batch that ends uncommitted is abandoned";
  FileBatch batch(folder.c_str());
  ASSERT_TRUE(Write(&batch, folder + "/new/deeper/a.txt", "a"));
  ASSERT_TRUE(Write(&batch, folder + "/old/kept.txt", "replaced"));
  ASSERT_TRUE(batch.Commit());
  EXPECT_EQ(TreeOf(folder), "new/ new/deeper/ new/deeper/a.txt old/ old/kept.txt ");
  EXPECT_EQ(ReadText(folder + "/new/deeper/a.txt"), "a");
  EXPECT_EQ(ReadText(folder + "/old/kept.txt"), "replaced");
  struct stat st {};
  ASSERT_EQ(stat((folder + "/old/kept.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "a replaced file keeps its mode bits";
}

// Sync changes nothing at a destination, so that a caller can still give
// up after it (a stop just before the files go in place); Commit after it
// only renames, and a file added after a Sync is synced by Commit.
TEST(PlatformFileBatch, SyncLeavesTheFolderAsItWasUntilCommit) {
  const std::string folder = Scratch("batch-sync");
  std::ofstream(folder + "/kept.txt") << "edited";
  const std::string before = TreeOf(folder);
  {
    FileBatch batch(folder.c_str());
    ASSERT_TRUE(Write(&batch, folder + "/new/a.txt", "a"));
    ASSERT_TRUE(Write(&batch, folder + "/kept.txt", "replaced"));
    ASSERT_TRUE(batch.Sync());
    EXPECT_EQ(ReadText(folder + "/kept.txt"), "edited") << "nothing is in place after Sync";
  }
  EXPECT_EQ(TreeOf(folder), before) << "a batch given up after Sync leaves the folder as it was";
  FileBatch batch(folder.c_str());
  ASSERT_TRUE(Write(&batch, folder + "/kept.txt", "replaced"));
  ASSERT_TRUE(batch.Sync());
  ASSERT_TRUE(Write(&batch, folder + "/new/a.txt", "a"));
  ASSERT_TRUE(batch.Commit());
  EXPECT_EQ(TreeOf(folder), "kept.txt new/ new/a.txt ");
  EXPECT_EQ(ReadText(folder + "/kept.txt"), "replaced");
  EXPECT_EQ(ReadText(folder + "/new/a.txt"), "a");
}
