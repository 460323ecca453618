// Whether this process works in another user's folders: root, judged by
// the folders its user settings come from; anyone else, never.
#include "platform/OtherUsers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/UserNamespace.h"
#include "tests/platform/FolderTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;
using FolderTestSupport::kOtherUser;
using FolderTestSupport::MakeFolder;

namespace {

// Sets the variable to value, or unsets it for null.
void SetOrUnset(const char* name, const char* value) {
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

TEST(OtherUsersTest, RootWorksInAnotherUsersFoldersWhereAnotherUserMayChangeThem) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can be given another user's folders";
  const std::string base = MRV2Test::PrivateRoot() + "/users";
  const std::string own = MakeFolder(base + "/own", 0700);
  const std::string home = MakeFolder(own + "/home", 0700);
  const std::string theirs = MakeFolder(base + "/theirs", 0755, kOtherUser);
  MakeFolder(theirs + "/config", 0755, kOtherUser);
  fs::create_symlink(own, theirs + "/link");
  const std::string sticky = MakeFolder(base + "/sticky", 01777);
  fs::create_symlink(sticky + "/missing", own + "/dangling");
  // A home whose default config folder is a link to the other user's.
  const std::string linkedHome = MakeFolder(own + "/linked-home", 0700);
  fs::create_symlink(theirs + "/config", linkedHome + "/.config");
  const std::string config = own + "/config";  // missing, made by root alone
  const std::string cache = own + "/cache";
  const std::string data = own + "/data";
  struct Case {
    const char* what;
    const char* home;  // null: unset
    const char* config;
    const char* cache;
    const char* data;
    bool theirs;
  } const cases[] = {
      {"every folder root's own, or missing in one", home.c_str(), config.c_str(), cache.c_str(), data.c_str(), false},
      {"the XDG folders by their defaults below root's home", home.c_str(), nullptr, nullptr, nullptr, false},
      {"no HOME", nullptr, config.c_str(), cache.c_str(), data.c_str(), false},
      {"another user's home", theirs.c_str(), config.c_str(), cache.c_str(), data.c_str(), true},
      {"another user's config folder", home.c_str(), (theirs + "/config").c_str(), cache.c_str(), data.c_str(), true},
      {"a missing cache folder in another user's folder", home.c_str(), config.c_str(),
       (theirs + "/config/cache").c_str(), data.c_str(), true},
      {"a data folder through a link in another user's folder", home.c_str(), config.c_str(), cache.c_str(),
       (theirs + "/link").c_str(), true},
      {"a missing folder anyone may make", home.c_str(), config.c_str(), (sticky + "/missing").c_str(), data.c_str(),
       true},
      {"a link to a missing folder anyone may make", home.c_str(), (own + "/dangling").c_str(), cache.c_str(),
       data.c_str(), true},
      {"a folder others may write in, sticky", home.c_str(), config.c_str(), sticky.c_str(), data.c_str(), true},
      {"a relative folder", home.c_str(), "config", cache.c_str(), data.c_str(), true},
      {"an empty folder name", home.c_str(), config.c_str(), "", data.c_str(), true},
      {"a default folder below root's home linked to another user's", linkedHome.c_str(), nullptr, cache.c_str(),
       data.c_str(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetOrUnset("HOME", c.home);
    SetOrUnset("XDG_CONFIG_HOME", c.config);
    SetOrUnset("XDG_CACHE_HOME", c.cache);
    SetOrUnset("XDG_DATA_HOME", c.data);
    EXPECT_EQ(Platform::WorksInAnotherUsersFolders(), c.theirs);
  }
  EXPECT_FALSE(fs::exists(config)) << "judging made a folder";
}

// A test program started with MRV_OTHER_USERS_JUDGE set only judges, as a
// fresh process, and ends: 2 when it acts as root, 1 when it works in
// another user's folders, else 0.
const int gJudgeOnly = [] {
  if (std::getenv("MRV_OTHER_USERS_JUDGE"))
    _exit(Platform::MayChangeOthersFiles() ? 2 : Platform::WorksInAnotherUsersFolders() ? 1 : 0);
  return 0;
}();

// Makes this process the root of a user namespace of its own that maps
// only its user (as unshare -r does): false when the system makes none.
bool EnterOwnUserNamespace() {
  const uid_t user = geteuid();
  if (unshare(CLONE_NEWUSER) != 0) return false;
  const std::string map = "0 " + std::to_string(user) + " 1";
  const int fd = open("/proc/self/uid_map", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = write(fd, map.data(), map.size()) == static_cast<ssize_t>(map.size());
  close(fd);
  return written && geteuid() == 0;
}

// A process without power over other users' files is never taken to work
// for another user, whoever owns its folders: an ordinary user, and root
// of a user namespace an ordinary user made (their own files only are
// mapped). Root of a namespace whose root is the real one (root's
// `unshare -r`) keeps root's power: whose ids are mapped counts, not how
// many.
TEST(OtherUsersTest, PowerOverOthersFilesFollowsWhoseIdsAreMapped) {
  const bool root = geteuid() == 0;
  // A folder of another user's where root can give one, else of root's.
  const std::string theirs =
      MakeFolder(MRV2Test::PrivateRoot() + "/theirs", 0755, root ? kOtherUser : static_cast<uid_t>(-1));
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) setenv(name, "/", 1);
  setenv("XDG_DATA_HOME", theirs.c_str(), 1);
  EXPECT_EQ(Platform::MayChangeOthersFiles(), root);
  if (root) EXPECT_TRUE(Platform::WorksInAnotherUsersFolders()) << "root's own folders are not another user's";
  constexpr int kNoNamespace = 77;
  const struct Case {
    const char* what;
    bool drop;        // to another user first (where the test runs as root)
    bool namespace_;  // then a user namespace of its own
    int judged;       // the judge's exit: 2 acts as root, 1 works for another user, 0 neither
  } cases[] = {
      {"an ordinary user", true, false, 0},
      {"an ordinary user as root of a namespace of their own", true, true, 0},
      {"root as root of a namespace of its own", false, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.drop && !root) continue;  // a test process of a user's runs the rows of a user only
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (c.drop && root &&
          (setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 || setresuid(kOtherUser, kOtherUser, kOtherUser) != 0))
        _exit(3);
      // A process whose users changed may not write its own maps until it
      // is dumpable again.
      if (c.drop && root && prctl(PR_SET_DUMPABLE, 1) != 0) _exit(3);
      if (c.namespace_ && !EnterOwnUserNamespace()) _exit(kNoNamespace);
      // Judged afresh: this process keeps the answers its parent found.
      setenv("MRV_OTHER_USERS_JUDGE", "1", 1);
      execl("/proc/self/exe", "judge", static_cast<char*>(nullptr));
      _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kNoNamespace) {
      std::printf("[  SKIPPED ] %s: the system makes no user namespace here\n", c.what);
      continue;
    }
    EXPECT_EQ(WEXITSTATUS(status), c.judged)
        << "2: taken as root; 1: taken to work for another user; 3: could not drop; 4: could not start";
  }
}

// The three answers of a process that asked before its namespace's map was
// written, asked again once it is: they follow the map, as a fresh
// process's do. A child of root's (made another user where the row says)
// enters a namespace of its own and asks at once; it then writes its own
// map, "0 U 1", U its user, as unshare -r does, and asks again.
TEST(OtherUsersTest, AnswersFollowAMapWrittenAfterTheyWereAsked) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can run the rows as a user of the row's";
  constexpr uid_t kUser = 4321;
  constexpr int kNoNamespace = 77;
  // "power untold base" as the calls answer them: MayChangeOthersFiles,
  // IsUntoldOwner(65534), and the user TempBaseUser names ("-" for none).
  const auto answers = [] {
    uid_t user = 0;
    const bool named = Platform::TempBaseUser(&user);
    return std::to_string(Platform::MayChangeOthersFiles()) + " " + std::to_string(Platform::IsUntoldOwner(65534)) +
           " " + (named ? std::to_string(user) : std::string("-"));
  };
  const struct Case {
    const char* what;
    uid_t user;
    const char* expected;
  } cases[] = {
      {"a user's namespace, root mapped to the user: no power, the base the user's", kUser, "0 1 4321"},
      {"root's namespace, root mapped to root: root's power, root's base", 0, "1 1 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int answer[2];
    ASSERT_EQ(pipe(answer), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(answer[0]);
      // A process whose users changed may not write its own maps until it
      // is dumpable again.
      if (c.user != 0 && (setresgid(c.user, c.user, c.user) != 0 || setresuid(c.user, c.user, c.user) != 0 ||
                          prctl(PR_SET_DUMPABLE, 1) != 0))
        _exit(3);
      if (unshare(CLONE_NEWUSER) != 0) _exit(kNoNamespace);
      const std::string before = answers();
      const std::string map = "0 " + std::to_string(c.user) + " 1";
      const int fd = open("/proc/self/uid_map", O_WRONLY | O_CLOEXEC);
      if (fd < 0 || write(fd, map.data(), map.size()) != static_cast<ssize_t>(map.size())) _exit(kNoNamespace);
      close(fd);
      const std::string report = before + "|" + answers();
      if (write(answer[1], report.data(), report.size()) != static_cast<ssize_t>(report.size())) _exit(4);
      _exit(0);
    }
    close(answer[1]);
    std::string report;
    char buffer[256];
    for (ssize_t n; (n = read(answer[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<size_t>(n));
    close(answer[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kNoNamespace) {
      std::printf("[  SKIPPED ] %s: the system makes no user namespace here\n", c.what);
      continue;
    }
    ASSERT_EQ(WEXITSTATUS(status), 0) << "3: could not drop; 4: could not answer";
    // Before the map every id shows as 65534, the process's own too.
    EXPECT_EQ(report, "0 1 65534|" + std::string(c.expected)) << "power, untold 65534, base: before|after";
  }
}

// What the namespace tells is read once and kept: threads asking at once,
// as the download thread and the engine thread do, each get the answers
// the first call found.
TEST(OtherUsersThreads, NamespaceAnswersAreAlikeOnEveryThread) {
  const bool power = Platform::MayChangeOthersFiles();
  const bool untold = Platform::IsUntoldOwner(65534);
  uid_t user = 0;
  const bool named = Platform::TempBaseUser(&user);
  std::vector<std::thread> threads;
  std::vector<int> differed(8, 0);
  for (size_t t = 0; t < differed.size(); ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        uid_t seen = 0;
        const bool seenNamed = Platform::TempBaseUser(&seen);
        if (Platform::MayChangeOthersFiles() != power || Platform::IsUntoldOwner(65534) != untold ||
            seenNamed != named || seen != user)
          ++differed[t];
      }
    });
  for (std::thread& thread : threads) thread.join();
  for (size_t t = 0; t < differed.size(); ++t) EXPECT_EQ(differed[t], 0) << "thread " << t;
}

}  // namespace
