// Whether this process works in another user's folders: root, judged by
// the folders its user settings come from; anyone else, never.
#include "platform/OtherUsers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

// Another user's number: only root can give them a folder.
constexpr uid_t kOtherUser = 65534;

// A folder made afresh with mode and, when owner is not -1, given to owner.
std::string MakeFolder(const std::string& path, mode_t mode, uid_t owner = static_cast<uid_t>(-1)) {
  fs::create_directories(path);
  EXPECT_EQ(chmod(path.c_str(), mode), 0) << path;
  if (owner != static_cast<uid_t>(-1)) {
    EXPECT_EQ(chown(path.c_str(), owner, owner), 0) << path;
  }
  return path;
}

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

// A process that is not root is never taken to work for another user,
// whoever owns its folders.
TEST(OtherUsersTest, AnyoneButRootWorksInTheirOwnFolders) {
  const std::string theirs = MRV2Test::PrivateRoot() + "/theirs";
  fs::create_directories(theirs);
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) setenv(name, "/", 1);
  setenv("XDG_DATA_HOME", theirs.c_str(), 1);
  if (geteuid() != 0) {
    EXPECT_FALSE(Platform::ActsAsRoot());
    EXPECT_FALSE(Platform::WorksInAnotherUsersFolders());
    return;
  }
  // Root's own folder, to a user root drops to.
  EXPECT_TRUE(Platform::ActsAsRoot());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 || setresuid(kOtherUser, kOtherUser, kOtherUser) != 0)
      _exit(3);
    _exit(Platform::ActsAsRoot() ? 2 : Platform::WorksInAnotherUsersFolders() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: still root; 1: judged to work for another user; 3: could not drop";
}

}  // namespace
