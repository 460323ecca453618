#include "platform/FileBatch.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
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

// A folder part that is a symbolic link (wherever it leads) or no folder
// is never entered: MakeFolders refuses it and names it, at any depth,
// nothing is made where a link leads, and the folders the batch made are
// gone once it is abandoned. The batch's own folder, named through a link,
// is followed.
TEST(PlatformFileBatch, AFolderPartThatIsALinkOrNoFolderIsNeverEntered) {
  const std::string base = Scratch("batch-parts");
  const std::string folder = base + "/in";
  const std::string outside = base + "/outside";
  mkdir(folder.c_str(), 0700);
  mkdir(outside.c_str(), 0700);
  mkdir((folder + "/real").c_str(), 0700);
  ASSERT_EQ(symlink(outside.c_str(), (folder + "/away").c_str()), 0);
  ASSERT_EQ(symlink("real", (folder + "/near").c_str()), 0);
  ASSERT_EQ(symlink("nothing", (folder + "/dangling").c_str()), 0);
  ASSERT_EQ(symlink(outside.c_str(), (folder + "/real/away").c_str()), 0);
  std::ofstream(folder + "/plain") << "x";
  ASSERT_EQ(mkfifo((folder + "/pipe").c_str(), 0600), 0);
  const std::string before = TreeOf(folder);
  struct Case {
    const char* path;  // below the batch's folder
    const char* refused;
    PathKind kind;
  } const cases[] = {
      {"away/a.txt", "away", PathKind::Link},
      {"near/a.txt", "near", PathKind::Link},
      {"dangling/new/a.txt", "dangling", PathKind::Link},
      {"new/away/a.txt", nullptr, PathKind::Missing},  // made, then "away" is not there
      {"real/away/a.txt", "real/away", PathKind::Link},
      {"made/deeper/../a.txt", nullptr, PathKind::Missing},
      {"plain/a.txt", "plain", PathKind::PlainFile},
      {"pipe/deeper/a.txt", "pipe", PathKind::Pipe},
  };
  for (const Case& c : cases) {
    FileBatch batch(folder.c_str());
    const std::string path = folder + "/" + c.path;
    if (c.refused) {
      EXPECT_FALSE(batch.MakeFolders(path.c_str())) << c.path;
      EXPECT_EQ(batch.RefusedPart(), folder + "/" + c.refused) << c.path;
    } else {
      // Made, or refused for its ".." before anything is made.
      const bool made = batch.MakeFolders(path.c_str());
      EXPECT_EQ(made, std::string(c.path).find("..") == std::string::npos) << c.path;
      EXPECT_EQ(batch.RefusedPart(), "") << c.path;
    }
    EXPECT_EQ(batch.RefusedKind(), c.kind) << c.path;
    File file;
    EXPECT_EQ(batch.Add(path.c_str(), &file), !c.refused && std::string(c.path).find("..") == std::string::npos)
        << c.path;
    batch.Abandon();
    EXPECT_EQ(TreeOf(folder), before) << c.path;
    EXPECT_EQ(TreeOf(outside), "") << c.path;
  }
  // The folder the caller names may itself be reached through a link.
  ASSERT_EQ(symlink(folder.c_str(), (base + "/in-link").c_str()), 0);
  FileBatch batch((base + "/in-link").c_str());
  ASSERT_TRUE(Write(&batch, base + "/in-link/real/b.txt", "b"));
  ASSERT_TRUE(batch.Commit());
  EXPECT_EQ(ReadText(folder + "/real/b.txt"), "b");
}

// A batch may write into more folders than it keeps open (a share of the
// process's descriptor limit): a folder closed meanwhile is entered again
// from the one above it, never through a link, and only while it is the
// very folder entered before.
TEST(PlatformFileBatch, FoldersBeyondTheOpenLimitAreEnteredAgainByDescriptor) {
  const std::string folder = Scratch("batch-many-folders");
  const std::string outside = Scratch("batch-many-outside");
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit low = saved;
  low.rlim_cur = 64;  // 16 folders held open
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  bool committed = false;
  {
    FileBatch batch(folder.c_str());
    bool written = true;
    for (int i = 0; i < 100 && written; ++i) {
      const std::string name = "f" + std::to_string(i);
      written = Write(&batch, folder + "/" + name + "/deep/" + name + ".txt", name);
    }
    committed = written && batch.Commit();
  }
  bool swappedCommitted = true;
  std::string refused;
  PathKind kind = PathKind::Missing;
  {
    FileBatch batch(folder.c_str());
    bool written = true;
    for (int i = 0; i < 40 && written; ++i)
      written = Write(&batch, folder + "/f" + std::to_string(i) + "/deep/again.txt", "again");
    EXPECT_TRUE(written);
    // The first folder, closed by now, is exchanged for a link.
    rename((folder + "/f0").c_str(), (folder + "/f0.moved").c_str());
    symlink(outside.c_str(), (folder + "/f0").c_str());
    swappedCommitted = batch.Commit();
    refused = batch.RefusedPart();
    kind = batch.RefusedKind();
  }
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_TRUE(committed);
  for (int i = 0; i < 100; ++i) {
    const std::string name = "f" + std::to_string(i);
    const std::string at = i == 0 ? folder + "/f0.moved" : folder + "/" + name;
    EXPECT_EQ(ReadText(at + "/deep/" + name + ".txt"), name) << name;
  }
  EXPECT_FALSE(swappedCommitted);
  EXPECT_EQ(refused, folder + "/f0");
  EXPECT_EQ(kind, PathKind::Link);
  EXPECT_EQ(TreeOf(outside), "");
  // Nothing was put in place; the work files the batch still reaches go
  // (the one in the folder moved away is out of its reach).
  EXPECT_FALSE(std::filesystem::exists(folder + "/f0.moved/deep/again.txt"));
  for (int i = 1; i < 40; ++i)
    EXPECT_EQ(TreeOf(folder + "/f" + std::to_string(i)), "deep/ deep/f" + std::to_string(i) + ".txt ") << i;
}

// A link as the last part is written through only to a name in its own
// folder, however its text spells that folder; one leading out of it or in
// a loop is refused, and the links stay.
TEST(PlatformFileBatch, ALinkAsTheLastPartIsWrittenThroughOnlyInItsFolder) {
  const std::string base = Scratch("batch-last-link");
  const std::string folder = base + "/in";
  mkdir(folder.c_str(), 0700);
  mkdir((folder + "/sub").c_str(), 0700);
  mkdir((base + "/outside").c_str(), 0700);
  struct Case {
    const char* link;
    const char* leads;
    const char* written;  // the file made through it, null: refused
  } const cases[] = {
      {"plain", "made.txt", "made.txt"},
      {"dotted", "./dotted.txt", "dotted.txt"},
      {"around", "../sub/around.txt", "around.txt"},
      {"chained", "plain", "made.txt"},
      {"out", "../../outside/x.txt", nullptr},
      {"up", "..", nullptr},
      {"loop", "loop", nullptr},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(symlink(c.leads, (folder + "/sub/" + c.link).c_str()), 0) << c.link;
    FileBatch batch(folder.c_str());
    File file;
    const std::string path = folder + "/sub/" + c.link;
    EXPECT_EQ(batch.Add(path.c_str(), &file), c.written != nullptr) << c.link;
    if (!c.written) continue;
    file.Write(c.link, static_cast<int64_t>(std::string(c.link).size()));
    file.Close();
    ASSERT_TRUE(batch.Commit()) << c.link;
    EXPECT_EQ(ReadText(folder + "/sub/" + c.written), c.link) << c.link;
    struct stat st {};
    EXPECT_TRUE(lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << c.link;
  }
  EXPECT_EQ(TreeOf(base + "/outside"), "");
}
