#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/FileBatch.h"
#include "tests/support/TestEnvironment.h"

using namespace Platform;

namespace {

// A fresh folder below the test's private root.
std::string Scratch(const char* name) {
  std::string folder = MRV2Test::PrivateRoot() + "/" + name;
  mkdir(folder.c_str(), 0700);
  return folder;
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(PlatformFile, BackslashesBecomeSlashes) {
  EXPECT_EQ(ToOsPath("a\\b\\c.txt"), "a/b/c.txt");
  EXPECT_EQ(ToOsPath("/x/y"), "/x/y");
  EXPECT_EQ(ToOsPath(nullptr), "");

  // Every call takes either separator.
  std::string dir = Scratch("slashes");
  std::string winDir = dir + "\\sub";
  EXPECT_EQ(MakeFolder(winDir.c_str()), MakeFolderResult::Created);
  File f;
  ASSERT_EQ(f.Open((winDir + "\\a.txt").c_str(), File::ReadWrite, true), File::OpenResult::Ok);
  f.Close();
  EXPECT_TRUE(PathExists((dir + "/sub/a.txt").c_str()));
  EXPECT_TRUE(RenameNoReplace((winDir + "\\a.txt").c_str(), (winDir + "\\b.txt").c_str()));
  EXPECT_TRUE(DeleteFile((winDir + "\\b.txt").c_str()));
  EXPECT_TRUE(RemoveFolder(winDir.c_str()));
}

TEST(PlatformFile, OpenNeverTruncatesAndCreatesOnlyWhenAsked) {
  std::string dir = Scratch("open");
  std::string path = dir + "/data.bin";
  File f;
  EXPECT_EQ(f.Open(path.c_str(), File::ReadOnly, true), File::OpenResult::NotFound);
  EXPECT_EQ(f.Open(path.c_str(), File::ReadWrite, false), File::OpenResult::NotFound);
  EXPECT_FALSE(PathExists(path.c_str()));
  WriteText(path, "0123456789");
  ASSERT_EQ(f.Open(path.c_str(), File::WriteOnly, true), File::OpenResult::Ok);
  EXPECT_EQ(f.Size(), 10);
  EXPECT_EQ(f.Write("ab", 2), 2);
  EXPECT_EQ(f.Tell(), 2);
  f.Close();
  EXPECT_EQ(ReadText(path), "ab23456789");

  ASSERT_EQ(f.Open(path.c_str(), File::ReadOnly, false), File::OpenResult::Ok);
  char buffer[16] = {};
  EXPECT_TRUE(f.Seek(8));
  EXPECT_EQ(f.Read(buffer, 16), 2);  // short only at the end
  EXPECT_EQ(f.Read(buffer, 16), 0);
  EXPECT_EQ(f.Write("x", 1), -1);  // opened for reading
  f.Close();
  EXPECT_EQ(f.Open(dir.c_str(), File::ReadOnly, false), File::OpenResult::Failed);  // a folder
  // A FIFO is refused at once, with no reader or writer at its other end
  // (the alarm ends the test should an open wait for one).
  const std::string pipe = dir + "/pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  alarm(30);
  EXPECT_EQ(f.Open(pipe.c_str(), File::ReadOnly, false), File::OpenResult::Failed);
  EXPECT_EQ(f.Open(pipe.c_str(), File::ReadWrite, false), File::OpenResult::Failed);
  alarm(0);
  EXPECT_FALSE(f.IsOpen());
}

TEST(PlatformFile, OpenRegularNoFollowTakesOnlyTheFileItself) {
  std::string dir = Scratch("nofollow");
  std::string real = dir + "/real.bin";
  WriteText(real, "REAL");
  ASSERT_EQ(symlink(real.c_str(), (dir + "/link.bin").c_str()), 0);
  ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0600), 0);
  File f;
  ASSERT_EQ(f.OpenRegularNoFollow(real.c_str()), File::OpenResult::Ok);
  char buffer[8] = {};
  EXPECT_EQ(f.Read(buffer, 8), 4);
  EXPECT_EQ(f.Write("x", 1), -1);
  struct {
    const char* what;
    std::string path;
    File::OpenResult result;
  } cases[] = {
      {"a link to a file", dir + "/link.bin", File::OpenResult::Failed},
      {"a pipe (the open does not block)", dir + "/pipe", File::OpenResult::Failed},
      {"a folder", dir, File::OpenResult::Failed},
      {"nothing", dir + "/missing", File::OpenResult::NotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(f.OpenRegularNoFollow(c.path.c_str()), c.result);
    EXPECT_FALSE(f.IsOpen());
  }
}

// The lock-file open never follows a link: nothing is made where a dangling
// one leads, and what stands at the name instead of a plain file is named.
TEST(PlatformFile, OpenPlainNoFollowMakesNothingThroughALink) {
  std::string dir = Scratch("plain");
  ASSERT_EQ(symlink((dir + "/nowhere").c_str(), (dir + "/dangling").c_str()), 0);
  WriteText(dir + "/real", "REAL");
  ASSERT_EQ(symlink((dir + "/real").c_str(), (dir + "/link").c_str()), 0);
  ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0700), 0);
  struct {
    const char* name;
    bool create;
    File::OpenResult result;
    const char* found;  // what DescribeNonPlainEntry names then
  } cases[] = {
      {"dangling", true, File::OpenResult::Failed, "a symbolic link"},
      {"link", true, File::OpenResult::Failed, "a symbolic link"},
      {"pipe", true, File::OpenResult::Failed, "a pipe"},
      {"folder", true, File::OpenResult::Failed, "a folder"},
      {"missing", false, File::OpenResult::NotFound, nullptr},
      {"made", true, File::OpenResult::Ok, nullptr},
      {"real", false, File::OpenResult::Ok, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name;
    File f;
    EXPECT_EQ(f.OpenPlainNoFollow(path.c_str(), c.create), c.result);
    EXPECT_EQ(f.IsOpen(), c.result == File::OpenResult::Ok);
    const char* found = DescribeNonPlainEntry(path.c_str());
    EXPECT_EQ(std::string(found ? found : "-"), std::string(c.found ? c.found : "-"));
    if (f.IsOpen()) {
      File other;
      EXPECT_EQ(other.OpenPlainNoFollow(path.c_str(), false), File::OpenResult::SharingConflict);
    }
  }
  EXPECT_FALSE(PathExists((dir + "/nowhere").c_str()));
  std::ifstream real(dir + "/real");
  std::string text;
  std::getline(real, text);
  EXPECT_EQ(text, "REAL");
}

TEST(PlatformFile, ReadersShareWritersDoNot) {
  std::string path = Scratch("share") + "/f.txt";
  WriteText(path, "x");
  struct Case {
    int first;
    int second;
    bool conflict;
  } cases[] = {
      {File::ReadOnly, File::ReadOnly, false},   {File::ReadOnly, File::WriteOnly, true},
      {File::ReadOnly, File::ReadWrite, true},   {File::WriteOnly, File::ReadOnly, true},
      {File::ReadWrite, File::ReadOnly, true},   {File::ReadWrite, File::ReadWrite, true},
      {File::WriteOnly, File::WriteOnly, true},
  };
  for (const Case& c : cases) {
    File a;
    File b;
    ASSERT_EQ(a.Open(path.c_str(), c.first, false), File::OpenResult::Ok);
    EXPECT_EQ(b.Open(path.c_str(), c.second, false),
              c.conflict ? File::OpenResult::SharingConflict : File::OpenResult::Ok)
        << c.first << " then " << c.second;
    a.Close();
    if (c.conflict) {
      EXPECT_EQ(b.Open(path.c_str(), c.second, false), File::OpenResult::Ok);
    }
  }
}

TEST(PlatformFile, RenamesAndFolders) {
  std::string dir = Scratch("rename");
  std::string a = dir + "/a.txt";
  std::string b = dir + "/b.txt";
  WriteText(a, "A");
  WriteText(b, "B");
  EXPECT_FALSE(RenameNoReplace(a.c_str(), b.c_str()));  // never replaces
  EXPECT_EQ(ReadText(a), "A");
  EXPECT_EQ(ReadText(b), "B");
  EXPECT_TRUE(RenameReplace(a.c_str(), b.c_str()));
  EXPECT_FALSE(PathExists(a.c_str()));
  EXPECT_EQ(ReadText(b), "A");

  std::string sub = dir + "/sub";
  EXPECT_EQ(MakeFolder(sub.c_str(), 0700), MakeFolderResult::Created);
  EXPECT_EQ(MakeFolder(sub.c_str(), 0700), MakeFolderResult::AlreadyExists);
  EXPECT_EQ(MakeFolder(b.c_str(), 0700), MakeFolderResult::AlreadyExists);  // a file of that name
  EXPECT_EQ(MakeFolder((dir + "/missing/x").c_str()), MakeFolderResult::Failed);
  struct stat st {};
  ASSERT_EQ(stat(sub.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(IsFolder(sub.c_str()));
  EXPECT_FALSE(IsFolder(b.c_str()));
  EXPECT_FALSE(DeleteFile(sub.c_str()));  // never a folder
  WriteText(sub + "/inner", "x");
  EXPECT_FALSE(RemoveFolder(sub.c_str()));  // not empty
  EXPECT_TRUE(DeleteFile((sub + "/inner").c_str()));
  EXPECT_TRUE(RemoveFolder(sub.c_str()));

  File temp;
  std::string tempPath = CreateSiblingTempFile(b.c_str(), &temp);
  ASSERT_FALSE(tempPath.empty());
  EXPECT_EQ(tempPath.rfind(dir + "/.b.txt.", 0), 0u);
  EXPECT_TRUE(temp.IsOpen());
  File other;
  EXPECT_EQ(other.Open(tempPath.c_str(), File::ReadOnly, false), File::OpenResult::SharingConflict);
  // Renamed and its lock turned shared, it keeps writers out and lets readers in.
  const std::string placed = dir + "/placed";
  EXPECT_TRUE(temp.IsAt(tempPath.c_str()));
  ASSERT_TRUE(RenameNoReplace(tempPath.c_str(), placed.c_str()));
  EXPECT_FALSE(temp.IsAt(tempPath.c_str()));
  EXPECT_TRUE(temp.IsAt(placed.c_str()));
  ASSERT_TRUE(temp.ShareLock());
  EXPECT_EQ(other.Open(placed.c_str(), File::ReadWrite, false), File::OpenResult::SharingConflict);
  EXPECT_EQ(other.Open(placed.c_str(), File::ReadOnly, false), File::OpenResult::Ok);
  EXPECT_FALSE(temp.IsAt(b.c_str()));
}

TEST(PlatformFile, FolderListingTellsKindsApart) {
  std::string dir = Scratch("listing");
  WriteText(dir + "/plain.txt", "x");
  WriteText(dir + "/.hidden", "x");
  mkdir((dir + "/folder").c_str(), 0700);
  ASSERT_EQ(symlink((dir + "/folder").c_str(), (dir + "/link-to-folder").c_str()), 0);
  ASSERT_EQ(symlink((dir + "/plain.txt").c_str(), (dir + "/link-to-file").c_str()), 0);

  FolderReader reader;
  ASSERT_TRUE(reader.Open((dir + "\\").c_str()));
  std::map<std::string, FolderEntry> seen;
  FolderEntry entry;
  while (reader.Next(&entry)) seen[entry.name] = entry;
  ASSERT_EQ(seen.size(), 5u);
  struct Expect {
    const char* name;
    bool folder, link, hidden;
  } expects[] = {{"plain.txt", false, false, false},
                 {".hidden", false, false, true},
                 {"folder", true, false, false},
                 {"link-to-folder", true, true, false},
                 {"link-to-file", false, true, false}};
  for (const Expect& e : expects) {
    const FolderEntry& got = seen[e.name];
    EXPECT_EQ(got.isFolder, e.folder) << e.name;
    EXPECT_EQ(got.isLink, e.link) << e.name;
    EXPECT_EQ(got.isHidden, e.hidden) << e.name;
  }
  EXPECT_FALSE(reader.Open((dir + "/nope").c_str()));
}

// Opening for writing is decided by the mode bits for root as for anyone:
// a file nobody may write is refused, reading it stays possible.
TEST(PlatformFile, WritingFollowsTheModeBits) {
  std::string dir = Scratch("modebits");
  struct Case {
    unsigned mode;
    int access;
    bool opens;
  } cases[] = {
      {0444, File::ReadOnly, true},  {0444, File::WriteOnly, false}, {0444, File::ReadWrite, false},
      {0644, File::ReadWrite, true}, {0200, File::WriteOnly, true},
  };
  for (const Case& c : cases) {
    std::string path = dir + "/f" + std::to_string(c.mode);
    WriteText(path, "x");
    chmod(path.c_str(), c.mode);
    File file;
    EXPECT_EQ(file.Open(path.c_str(), c.access, true) == File::OpenResult::Ok, c.opens) << c.mode << " " << c.access;
  }
}

TEST(PlatformFile, ReplacementWorksBesideTheTargetAndRefusesWhatItMayNotWrite) {
  std::string dir = Scratch("replacement");
  std::string path = dir + "/a.txt";
  WriteText(path, "old");
  chmod(path.c_str(), 0640);
  {
    FileReplacement replacement;
    File work;
    ASSERT_EQ(replacement.Begin(path.c_str(), &work), FileReplacement::Result::Ok);
    struct stat st {};
    ASSERT_EQ(stat(replacement.WorkPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the work file is private until it is in place";
    EXPECT_EQ(work.Write("new", 3), 3);
    work.Close();
    ASSERT_TRUE(replacement.Commit());
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(ReadText(path), "new");
  }
  // Held open elsewhere: in use. Abandoned: nothing stays behind.
  {
    File holder;
    ASSERT_EQ(holder.Open(path.c_str(), File::ReadOnly, false), File::OpenResult::Ok);
    FileReplacement replacement;
    EXPECT_EQ(replacement.Begin(path.c_str()), FileReplacement::Result::InUse);
  }
  {
    FileReplacement replacement;
    ASSERT_EQ(replacement.Begin((dir + "\\new.txt").c_str()), FileReplacement::Result::Ok);
    std::string work = replacement.WorkPath();
    EXPECT_TRUE(PathExists(work.c_str()));
    replacement.Abandon();
    EXPECT_FALSE(PathExists(work.c_str()));
    EXPECT_FALSE(PathExists((dir + "/new.txt").c_str()));
  }
  // A folder, a link out of its folder that leads to nothing and a link
  // loop are refused.
  mkdir((dir + "/folder").c_str(), 0700);
  symlink("../nowhere", (dir + "/dangling").c_str());
  symlink("loop", (dir + "/loop").c_str());
  for (const char* name : {"/folder", "/dangling", "/loop"}) {
    FileReplacement replacement;
    EXPECT_EQ(replacement.Begin((dir + name).c_str()), FileReplacement::Result::Refused) << name;
  }
  EXPECT_FALSE(PathExists((MRV2Test::PrivateRoot() + "/nowhere").c_str()));
}

// A link in its own folder to a name not made yet is written through, as
// one to a file there is: the file is made where it leads and the link
// stays. A checked replacement makes no file through a link.
TEST(PlatformFile, ReplacementMakesTheFileALinkInItsFolderLeadsTo) {
  const std::string dir = Scratch("through");
  ASSERT_EQ(symlink("made.txt", (dir + "/latest.txt").c_str()), 0);
  {
    FileReplacement checked;
    EXPECT_EQ(checked.BeginChecked((dir + "/latest.txt").c_str(), [](File&) { return true; }),
              FileReplacement::Result::Refused);
  }
  EXPECT_FALSE(PathExists((dir + "/made.txt").c_str()));
  FileReplacement replacement;
  File work;
  ASSERT_EQ(replacement.Begin((dir + "/latest.txt").c_str(), &work), FileReplacement::Result::Ok);
  EXPECT_EQ(replacement.TargetPath(), dir + "/made.txt");
  EXPECT_EQ(work.Write("new", 3), 3);
  work.Close();
  ASSERT_TRUE(replacement.Commit());
  EXPECT_EQ(ReadText(dir + "/made.txt"), "new");
  EXPECT_EQ(JudgeEntry((dir + "/latest.txt").c_str()), PathKind::Link);
  EXPECT_EQ(ReadText(dir + "/latest.txt"), "new");
}

// What stands at a path, as a reader (links followed), a replacement (links
// followed only within their folder, write permission judged) and the
// entry itself see it. Judging neither changes the path nor counts as a
// failed write.
TEST(PlatformFile, JudgesWhatStandsAtAPath) {
  const std::string dir = Scratch("judge");
  const std::string other = Scratch("judge-other");
  WriteText(dir + "/file", "x");
  WriteText(dir + "/readonly", "x");
  chmod((dir + "/readonly").c_str(), 0444);
  WriteText(other + "/elsewhere", "x");
  mkdir((dir + "/folder").c_str(), 0700);
  ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0600), 0);
  {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = dir + "/socket";
    ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    close(fd);
  }
  symlink("file", (dir + "/to-file").c_str());
  symlink("readonly", (dir + "/to-readonly").c_str());
  symlink("not-yet", (dir + "/to-missing").c_str());
  symlink("../judge-other/elsewhere", (dir + "/out").c_str());
  symlink((other + "/missing").c_str(), (dir + "/out-missing").c_str());
  symlink("loop", (dir + "/loop").c_str());
  const std::string tooLong = dir + "/" + std::string(256, 'n');
  struct Case {
    std::string path;
    PathKind entry, read, replace;
  } const cases[] = {
      {dir + "/file", PathKind::PlainFile, PathKind::PlainFile, PathKind::PlainFile},
      {dir + "/readonly", PathKind::PlainFile, PathKind::PlainFile, PathKind::ReadOnly},
      {dir + "/missing", PathKind::Missing, PathKind::Missing, PathKind::Missing},
      {dir + "/folder", PathKind::Folder, PathKind::Folder, PathKind::Folder},
      {dir + "/pipe", PathKind::Pipe, PathKind::Pipe, PathKind::Pipe},
      {dir + "/socket", PathKind::Socket, PathKind::Socket, PathKind::Socket},
      {"/dev/null", PathKind::Device, PathKind::Device, PathKind::Device},
      {dir + "/to-file", PathKind::Link, PathKind::PlainFile, PathKind::PlainFile},
      {dir + "/to-readonly", PathKind::Link, PathKind::PlainFile, PathKind::ReadOnly},
      {dir + "/to-missing", PathKind::Link, PathKind::Missing, PathKind::Missing},
      {dir + "/out", PathKind::Link, PathKind::PlainFile, PathKind::LinkOutOfFolder},
      {dir + "/out-missing", PathKind::Link, PathKind::Missing, PathKind::LinkOutOfFolder},
      {dir + "/loop", PathKind::Link, PathKind::LinkLoop, PathKind::LinkLoop},
      {tooLong, PathKind::NameTooLong, PathKind::NameTooLong, PathKind::NameTooLong},
      {dir + "/file/under", PathKind::Unreachable, PathKind::Unreachable, PathKind::Unreachable},
  };
  ClearLastWriteError();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    int error = -1;
    EXPECT_EQ(JudgeEntry(c.path.c_str(), &error), c.entry);
    EXPECT_EQ(error, c.entry == PathKind::Unreachable ? ENOTDIR : 0);
    EXPECT_EQ(JudgeReadPath(c.path.c_str(), &error), c.read);
    EXPECT_EQ(error, c.read == PathKind::Unreachable ? ENOTDIR : 0);
    EXPECT_EQ(JudgeReplaceTarget(c.path.c_str(), &error), c.replace);
    EXPECT_EQ(error, c.replace == PathKind::Unreachable ? ENOTDIR : 0);
  }
  EXPECT_EQ(LastWriteError(), 0);
  EXPECT_EQ(ReadText(dir + "/file"), "x");
  EXPECT_FALSE(PathExists((dir + "/not-yet").c_str()));
  EXPECT_FALSE(PathExists(tooLong.c_str()));
}

TEST(PlatformFile, ResolvePathFollowsLinksAndParentParts) {
  std::string dir = Scratch("resolve");
  std::string real;
  ASSERT_TRUE(ResolvePath(dir.c_str(), &real));
  mkdir((dir + "/a").c_str(), 0700);
  mkdir((dir + "/b").c_str(), 0700);
  symlink("../b", (dir + "/a/up").c_str());
  symlink("/", (dir + "/a/root").c_str());
  WriteText(dir + "/b/file", "x");
  symlink("file", (dir + "/b/link").c_str());
  symlink("self", (dir + "/self").c_str());
  struct Case {
    std::string path;
    bool keepLastLink;
    std::string expected;  // empty: no resolution
  } cases[] = {
      {dir + "/a/../b/file", false, real + "/b/file"},
      {dir + "/a/up/file", false, real + "/b/file"},
      {dir + "\\a\\up\\missing\\..\\new", false, real + "/b/new"},
      {dir + "/a/root/..", false, "/"},
      {dir + "/b/link", false, real + "/b/file"},
      {dir + "/b/link", true, real + "/b/link"},
      {dir + "/self/x", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(ResolvePath(c.path.c_str(), &out, c.keepLastLink), !c.expected.empty()) << c.path;
    if (!c.expected.empty()) EXPECT_EQ(out, c.expected) << c.path;
  }
}

TEST(PlatformFile, WriteNewFileNeverReplacesAndLeavesNoWorkFile) {
  const std::string folder = Scratch("writenew");
  const std::string fresh = folder + "/fresh.bin";
  unlink(fresh.c_str());
  ASSERT_TRUE(WriteNewFile(fresh.c_str(), "abc", 3));
  EXPECT_EQ(ReadText(fresh), "abc");
  struct stat st {};
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  const mode_t mask = umask(022);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  // A name already taken by a file, a folder or a dangling link stays.
  const std::string folderName = folder + "/taken";
  const std::string dangling = folder + "/dangling";
  mkdir(folderName.c_str(), 0700);
  unlink(dangling.c_str());
  ASSERT_EQ(symlink("nowhere", dangling.c_str()), 0);
  for (const std::string& taken : {fresh, folderName, dangling})
    EXPECT_FALSE(WriteNewFile(taken.c_str(), "xyz", 3)) << taken;
  EXPECT_EQ(ReadText(fresh), "abc");
  char target[64] = {};
  EXPECT_EQ(readlink(dangling.c_str(), target, sizeof(target) - 1), 7);
  EXPECT_FALSE(PathExists((folder + "/nowhere").c_str()));
  EXPECT_FALSE(WriteNewFile((folder + "/no/such/folder.bin").c_str(), "xyz", 3));
  // Only the three names remain: no work file was left behind.
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.' || std::string(entry->d_name).size() > 2) names.push_back(entry->d_name);
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"dangling", "fresh.bin", "taken"}));
}

// A failed write leaves its reason for this thread; reads and look-ups
// never do, and clearing forgets it.
TEST(PlatformFile, AFailedWriteLeavesItsReason) {
  const std::string folder = Scratch("write-reason");
  const std::string taken = folder + "/taken.txt";
  WriteText(taken, "kept");
  mkdir((folder + "/sub").c_str(), 0700);
  struct Case {
    const char* what;
    std::function<void()> attempt;
    int reason;
  } cases[] = {
      {"a read of a missing file", [&] { File file; file.Open((folder + "/missing").c_str(), File::ReadOnly, false); }, 0},
      {"a look-up", [&] { PathExists((folder + "/missing").c_str()); }, 0},
      {"a file in a missing folder", [&] { WriteNewFile((folder + "/no/such.txt").c_str(), "x", 1); }, ENOENT},
      {"a new file over a taken name", [&] { WriteNewFile(taken.c_str(), "x", 1); }, EEXIST},
      {"a folder opened for writing", [&] { File file; file.Open((folder + "/sub").c_str(), File::WriteOnly, false); }, EISDIR},
      {"a replacement in a missing folder",
       [&] { FileReplacement replacement; replacement.Begin((folder + "/no/such.txt").c_str()); }, ENOENT},
      {"a write to a file open for reading only", [&] {
         File file;
         file.Open(taken.c_str(), File::ReadOnly, false);
         file.Write("x", 1);
       }, EBADF},
  };
  for (const Case& c : cases) {
    ClearLastWriteError();
    c.attempt();
    EXPECT_EQ(LastWriteError(), c.reason) << c.what;
  }
  EXPECT_EQ(ReadText(taken), "kept");
  ClearLastWriteError();
  EXPECT_EQ(LastWriteError(), 0);
}

// A checked replacement replaces only a file its check accepts, and only
// that very file: whatever took its place, or a free name, meanwhile stays.
TEST(PlatformFile, CheckedReplacementReplacesOnlyTheFileItChecked) {
  const std::string base = Scratch("checked");
  const auto isScene = [](File& existing) {
    char head[5] = {};
    return existing.Read(head, 5) == 5 && std::string(head, 5) == "scene";
  };
  struct Case {
    const char* what;
    const char* before;                           // at the target at Begin; null: missing
    void (*meanwhile)(const std::string& target);  // between Begin and Commit
    FileReplacement::Result begins;
    bool commits;
    const char* after;  // at the target at the end
  } const cases[] = {
      {"a free name", nullptr, nullptr, FileReplacement::Result::Ok, true, "new"},
      {"an accepted file", "scene old", nullptr, FileReplacement::Result::Ok, true, "new"},
      {"a file the check refuses", "notes", nullptr, FileReplacement::Result::Refused, false, "notes"},
      {"a name taken meanwhile", nullptr, [](const std::string& t) { WriteText(t, "notes"); },
       FileReplacement::Result::Ok, false, "notes"},
      {"another file put in its place",
       "scene old",
       [](const std::string& t) {
         WriteText(t + ".other", "scene other");
         rename((t + ".other").c_str(), t.c_str());
       },
       FileReplacement::Result::Ok, false, "scene other"},
      {"the file rewritten in place", "scene old", [](const std::string& t) { WriteText(t, "notes"); },
       FileReplacement::Result::Ok, false, "notes"},
      {"a link put in its place",
       "scene old",
       [](const std::string& t) {
         WriteText(t + ".other", "scene other");
         unlink(t.c_str());
         symlink((t + ".other").c_str(), t.c_str());
       },
       FileReplacement::Result::Ok, false, "scene other"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string folder = base + "/" + std::to_string(n++);
    mkdir(folder.c_str(), 0700);
    const std::string target = folder + "/target";
    if (c.before) WriteText(target, c.before);
    {
      FileReplacement replacement;
      File work;
      ASSERT_EQ(replacement.BeginChecked(target.c_str(), isScene, &work), c.begins) << c.what;
      if (c.begins == FileReplacement::Result::Ok) {
        EXPECT_EQ(work.Write("new", 3), 3) << c.what;
        work.Close();
        if (c.meanwhile) c.meanwhile(target);
        EXPECT_EQ(replacement.Commit(), c.commits) << c.what;
      }
    }
    EXPECT_EQ(ReadText(target), c.after) << c.what;
    // No work file stays behind.
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
      while (dirent* entry = readdir(dir))
        if (entry->d_name[0] == '.' && std::string(entry->d_name).size() > 2) names.push_back(entry->d_name);
      closedir(dir);
    }
    EXPECT_EQ(names, std::vector<std::string>()) << c.what;
  }
}

TEST(PlatformFile, SameFileSeesThroughSpellingsAndLinks) {
  const std::string dir = Scratch("same");
  mkdir((dir + "/sub").c_str(), 0700);
  WriteText(dir + "/a.mrv", "a");
  WriteText(dir + "/b.mrv", "a");
  symlink("a.mrv", (dir + "/link.mrv").c_str());
  link((dir + "/a.mrv").c_str(), (dir + "/hard.mrv").c_str());
  struct Case {
    std::string a, b;
    bool same;
  } const cases[] = {
      {dir + "/a.mrv", dir + "/a.mrv", true},
      {dir + "/a.mrv", dir + "/sub/../a.mrv", true},
      {dir + "/a.mrv", dir + "\\.\\a.mrv", true},
      {dir + "/a.mrv", dir + "/link.mrv", true},
      {dir + "/a.mrv", dir + "/hard.mrv", true},
      {dir + "/a.mrv", dir + "/b.mrv", false},  // the same bytes, another file
      {dir + "/gone.mrv", dir + "/sub/../gone.mrv", true},
      {dir + "/gone.mrv", dir + "/a.mrv", false},
      {"", dir + "/a.mrv", false},
  };
  for (const Case& c : cases) EXPECT_EQ(SameFile(c.a.c_str(), c.b.c_str()), c.same) << c.a << " " << c.b;
}

// Everything inside goes, hidden entries and subfolders too; links are
// removed, never followed; a folder past the depth limit keeps its parents.
TEST(PlatformFile, RemoveFolderTreeTakesAllAndFollowsNothing) {
  const std::string dir = Scratch("tree");
  const std::string outside = dir + "/outside";
  mkdir(outside.c_str(), 0700);
  WriteText(outside + "/keep.txt", "keep");
  const std::string root = dir + "/root";
  mkdir(root.c_str(), 0700);
  mkdir((root + "/sub").c_str(), 0700);
  mkdir((root + "/sub/.deeper").c_str(), 0700);
  for (const char* name : {"/plain", "/.hidden", "/sub/.inner", "/sub/.deeper/x"}) WriteText(root + name, "x");
  symlink(outside.c_str(), (root + "/out").c_str());
  symlink((outside + "/keep.txt").c_str(), (root + "/sub/file-link").c_str());
  symlink("nowhere", (root + "/dangling").c_str());
  mkfifo((root + "/pipe").c_str(), 0600);
  // A path that is a link is not removed through.
  symlink(root.c_str(), (dir + "/root-link").c_str());
  EXPECT_FALSE(RemoveFolderTree((dir + "/root-link").c_str()));
  EXPECT_TRUE(PathExists((root + "/plain").c_str()));

  EXPECT_TRUE(RemoveFolderTree((root + "/").c_str()));
  EXPECT_FALSE(PathExists(root.c_str()));
  EXPECT_EQ(ReadText(outside + "/keep.txt"), "keep");

  for (int depth : {kMaxRemovedFolderDepth, kMaxRemovedFolderDepth + 1}) {
    std::string folder = dir + "/deep";
    mkdir(folder.c_str(), 0700);
    for (int i = 0; i < depth; ++i) {
      folder += "/d";
      mkdir(folder.c_str(), 0700);
    }
    WriteText(folder + "/.last", "x");
    const bool within = depth <= kMaxRemovedFolderDepth;
    EXPECT_EQ(RemoveFolderTree((dir + "/deep").c_str()), within) << depth;
    EXPECT_EQ(PathExists((dir + "/deep").c_str()), !within) << depth;
    EXPECT_EQ(PathExists((folder + "/.last").c_str()), !within) << depth;
  }
}

// The work file's name fits the name limit whatever name the target has,
// a cut name included; a missing folder is told apart from a target that
// refuses (NoWorkFile).
TEST(PlatformFile, ReplacementWorksUnderNamesUpToTheLimit) {
  const std::string dir = Scratch("long-names");
  for (size_t size : {1u, 200u, 237u, 238u, 250u, 254u, 255u}) {
    // Multi-byte characters at the cut: the work file's name stays whole
    // characters.
    std::string name(size % 2 ? size : size - 2, 'n');
    if (size % 2 == 0) name += "\xC3\xA9";
    const std::string path = dir + "/" + name;
    for (bool existed : {false, true}) {
      if (existed) WriteText(path, "old");
      FileReplacement replacement;
      File work;
      ASSERT_EQ(replacement.Begin(path.c_str(), &work), FileReplacement::Result::Ok) << size;
      const std::string workName = replacement.WorkPath().substr(dir.size() + 1);
      EXPECT_LE(workName.size(), 255u) << size;
      EXPECT_EQ(workName[0], '.') << size;
      const size_t lead = workName.find_first_not_of('n', 1);
      ASSERT_NE(lead, std::string::npos);
      EXPECT_TRUE(workName[lead] == '.' || workName.compare(lead, 2, "\xC3\xA9") == 0) << workName;
      EXPECT_EQ(work.Write("new", 3), 3);
      work.Close();
      ASSERT_TRUE(replacement.Commit()) << size;
      EXPECT_EQ(ReadText(path), "new") << size;
    }
    unlink(path.c_str());
  }
  FileReplacement replacement;
  EXPECT_EQ(replacement.Begin((dir + "/no/such/folder.txt").c_str()), FileReplacement::Result::NoWorkFile);
  EXPECT_EQ(LastWriteError(), ENOENT);
}

// A replaced file keeps its owner and group where the writer may set them
// (root may), and stays a file of its own: a hard link keeps the old content.
TEST(PlatformFile, ReplacementKeepsTheOwnerAndGroupItMaySet) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file another owner";
  const std::string dir = Scratch("owners");
  const std::string path = dir + "/shared.png";
  WriteText(path, "old");
  ASSERT_EQ(chown(path.c_str(), 1001, 2000), 0);
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  ASSERT_EQ(link(path.c_str(), (dir + "/linked.png").c_str()), 0);
  FileReplacement replacement;
  File work;
  ASSERT_EQ(replacement.Begin(path.c_str(), &work), FileReplacement::Result::Ok);
  EXPECT_EQ(work.Write("new", 3), 3);
  work.Close();
  ASSERT_TRUE(replacement.Commit());
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1001u);
  EXPECT_EQ(st.st_gid, 2000u);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  EXPECT_EQ(ReadText(path), "new");
  EXPECT_EQ(ReadText(dir + "/linked.png"), "old");
}

namespace {

// The hidden work files in folder (names starting with '.', but not "." and "..").
std::vector<std::string> HiddenNames(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] == '.' && std::string(entry->d_name).size() > 2) names.push_back(entry->d_name);
    closedir(dir);
  }
  return names;
}

// What the owner of a folder that another user writes into may do to the
// work file there once it is written: move it away and put a link to a file
// of that other user in its place.
std::string gVictim;
void SwapForLink(const char* workPath) {
  rename(workPath, (std::string(workPath) + ".moved").c_str());
  symlink(gVictim.c_str(), workPath);
}
void SwapHiddenWorkFile(const std::string& folder) {
  for (const std::string& name : HiddenNames(folder)) SwapForLink((folder + "/" + name).c_str());
}

// A replacement whose work file is swapped once written: before
// CommitSynced, or with sync inside Commit, after its sync; what the commit
// answers (true too when it could not start).
bool CommitSwappedReplacement(const std::string& target, bool sync) {
  FileReplacement replacement;
  File work;
  if (replacement.Begin(target.c_str(), &work) != FileReplacement::Result::Ok) return true;
  work.Write("new", 3);
  work.Close();
  if (!sync) {
    SwapForLink(replacement.WorkPath().c_str());
    return replacement.CommitSynced();
  }
  SetBeforeRenameHook(&SwapForLink);
  const bool committed = replacement.Commit();
  SetBeforeRenameHook(nullptr);
  return committed;
}

// A batch of one file whose work file is swapped between its sync and its
// commit; what the commit answers (true too when it could not start).
bool CommitSwappedBatch(const std::string& folder, const std::string& target) {
  FileBatch batch(folder.c_str());
  File work;
  if (!batch.Add(target.c_str(), &work)) return true;
  work.Write("new", 3);
  work.Close();
  if (!batch.Sync()) return true;
  SwapHiddenWorkFile(folder);
  return batch.Commit();
}

}  // namespace

// The work file's name taken over by a link to a private file just before
// the rename, at each way a work file is put in place: the linked file
// keeps its mode and content, nothing is put in place and the old target
// stays; the link is left as it is.
TEST(PlatformFile, AWorkFileSwappedForALinkIsNeitherChangedNorPutInPlace) {
  const std::string base = Scratch("swapped");
  gVictim = base + "/private.key";
  WriteText(gVictim, "secret");
  ASSERT_EQ(chmod(gVictim.c_str(), 0600), 0);
  struct Case {
    const char* what;
    bool existed;  // the target held "old" before
    std::function<bool(const std::string& folder, const std::string& target)> write;
    bool byHook = false;  // swapped by the rename hook, which only builds with assertions have
  } const cases[] = {
      {"a replacement committed after its sync", true,
       [](const std::string&, const std::string& target) { return CommitSwappedReplacement(target, false); }},
      {"a batch between its sync and its commit", true, &CommitSwappedBatch},
      {"a batch making a new file", false, &CommitSwappedBatch},
      {"a replacement's commit, after its sync", true,
       [](const std::string&, const std::string& target) { return CommitSwappedReplacement(target, true); }, true},
      {"a new file", false,
       [](const std::string&, const std::string& target) {
         SetBeforeRenameHook(&SwapForLink);
         const bool written = WriteNewFile(target.c_str(), "new", 3);
         SetBeforeRenameHook(nullptr);
         return written;
       },
       true},
  };
#ifdef NDEBUG
  constexpr bool kHasHook = false;
#else
  constexpr bool kHasHook = true;
#endif
  int n = 0;
  for (const Case& c : cases) {
    if (c.byHook && !kHasHook) continue;
    const std::string folder = base + "/" + std::to_string(n++);
    mkdir(folder.c_str(), 0777);
    const std::string target = folder + "/out.png";
    if (c.existed) {
      WriteText(target, "old");
      ASSERT_EQ(chmod(target.c_str(), 0666), 0);
    }
    EXPECT_FALSE(c.write(folder, target)) << c.what;
    struct stat st {};
    ASSERT_EQ(lstat(gVictim.c_str(), &st), 0) << c.what;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << c.what;
    EXPECT_EQ(ReadText(gVictim), "secret") << c.what;
    if (c.existed) {
      ASSERT_EQ(lstat(target.c_str(), &st), 0) << c.what;
      EXPECT_TRUE(S_ISREG(st.st_mode)) << c.what;
      EXPECT_EQ(ReadText(target), "old") << c.what;
    } else {
      EXPECT_FALSE(PathExists(target.c_str())) << c.what;
    }
    // The link stays at the work file's name, untouched.
    const std::vector<std::string> hidden = HiddenNames(folder);
    int links = 0;
    for (const std::string& name : hidden) {
      if (lstat((folder + "/" + name).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ++links;
    }
    EXPECT_EQ(links, 1) << c.what;
  }
  if (!kHasHook)
    GTEST_SKIP() << "the swaps inside a commit and a new file's write need the rename hook, which release builds "
                    "leave out; the other cases passed";
}

// What a replacement does on the disk, as the counting probe sees it: one
// work file, one sync and one rename; judging a target makes nothing; a
// batch syncs once for all its files.
TEST(PlatformFile, AReplacementSyncsAndRenamesOnce) {
#ifdef NDEBUG
  GTEST_SKIP() << "release builds count nothing";
#endif
  const std::string folder = Scratch("counted");
  const std::string target = folder + "/a.txt";
  WriteText(target, "old");
  const auto Delta = [](const WorkFileCounts& before) {
    const WorkFileCounts now = CountedWorkFiles();
    return std::vector<long>{now.made - before.made, now.synced - before.synced, now.renamed - before.renamed,
                             now.removed - before.removed};
  };
  WorkFileCounts before = CountedWorkFiles();
  {
    FileReplacement replacement;
    File work;
    ASSERT_EQ(replacement.Begin(target.c_str(), &work), FileReplacement::Result::Ok);
    work.Write("new", 3);
    work.Close();
    ASSERT_TRUE(replacement.Commit());
  }
  EXPECT_EQ(Delta(before), (std::vector<long>{1, 1, 1, 0})) << "made, synced, renamed, removed";
  before = CountedWorkFiles();
  EXPECT_EQ(FileReplacement::Judge(target.c_str()), FileReplacement::Result::Ok);
  EXPECT_EQ(FileReplacement::Judge((folder + "/no/such.txt").c_str()), FileReplacement::Result::NoWorkFile);
  EXPECT_EQ(Delta(before), (std::vector<long>{0, 0, 0, 0}));
  before = CountedWorkFiles();
  ASSERT_TRUE(WriteNewFile((folder + "/b.txt").c_str(), "b", 1));
  EXPECT_EQ(Delta(before), (std::vector<long>{1, 1, 1, 0}));
  before = CountedWorkFiles();
  {
    FileBatch batch(folder.c_str());
    for (const char* name : {"/c.txt", "/d.txt", "/a.txt"}) {
      File work;
      ASSERT_TRUE(batch.Add((folder + name).c_str(), &work));
      work.Write("x", 1);
    }
    ASSERT_TRUE(batch.Commit());
  }
  EXPECT_EQ(Delta(before), (std::vector<long>{3, 1, 3, 0}));
  EXPECT_EQ(ReadText(target), "x");
  EXPECT_EQ(HiddenNames(folder), std::vector<std::string>());
}
