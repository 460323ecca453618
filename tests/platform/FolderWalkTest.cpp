// Reaching a folder part by part: which links are followed and which
// folders count as beyond other users' reach.
#include "platform/FolderWalk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/platform/FolderTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;
using FolderTestSupport::kOtherUser;
using FolderTestSupport::MakeFolder;
using Platform::FolderTrust;

namespace {

// Device and inode number together identify a folder, so the check holds however the path was
// spelled or whichever links led there. stat follows links in path; if either call fails the
// answer is false.
bool SameFolder(int fd, const std::string& path) {
  struct stat opened {};
  struct stat named {};
  return fstat(fd, &opened) == 0 && stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

TEST(FolderWalkTest, FollowsOnlyLinksNoOtherUserMaySwap) {
  const bool root = geteuid() == 0;
  const std::string base = MRV2Test::PrivateRoot() + "/walk";
  const std::string target = MakeFolder(base + "/target", 0700);
  MakeFolder(base + "/own", 0755);
  fs::create_symlink(target, base + "/own/link");
  // A relative link is read from the folder that holds it: "../target" in own leads to
  // base/target.
  fs::create_symlink("../target", base + "/own/relative");
  // This link names itself, so following it never ends. The table expects EMLINK for it, which
  // keeps it apart from the ELOOP of a refused link.
  fs::create_symlink("loop", base + "/own/loop");
  // Others may write here: without the sticky bit anyone may swap a link
  // in it; with it, only its owner.
  MakeFolder(base + "/open", 0777);
  fs::create_symlink(target, base + "/open/link");
  MakeFolder(base + "/sticky", 01777);
  fs::create_symlink(target, base + "/sticky/link");
  // Giving a folder away needs root, so the cases under theirs are marked rootOnly and skipped
  // otherwise. The link made inside stays root's own; only the folder around it belongs to the
  // other user.
  if (root) {
    MakeFolder(base + "/theirs", 0755, kOtherUser);
    fs::create_symlink(target, base + "/theirs/link");
  }
  struct Case {
    const char* what;
    std::string path;
    FolderTrust trust;
    int error;  // 0: opened as target
    // The path up to the part where the walk stopped, not the whole path asked for: base/missing/x
    // reports base/missing. With own/link/../open/link, the link leads to target, ".." goes back
    // to base, and open/link is what gets reported.
    std::string refused;
    bool rootOnly;
  } const cases[] = {
      {"a link in our folder", base + "/own/link", FolderTrust::OwnLinks, 0, "", false},
      {"a relative link in our folder", base + "/own/relative", FolderTrust::Unchangeable, 0, "", false},
      {"a link in a sticky folder, ours", base + "/sticky/link", FolderTrust::Unchangeable, 0, "", false},
      {"a link in a folder others may write", base + "/open/link", FolderTrust::OwnLinks, ELOOP,
       base + "/open/link", false},
      {"a folder others may write, on the way", base + "/open", FolderTrust::Unchangeable, EPERM, base + "/open",
       false},
      {"a link in another user's folder", base + "/theirs/link", FolderTrust::OwnLinks, ELOOP, base + "/theirs/link",
       true},
      {"another user's folder, on the way", base + "/theirs", FolderTrust::Unchangeable, EPERM, base + "/theirs",
       true},
      {"another user's folder, only passed", base + "/theirs", FolderTrust::OwnLinks, 0, "", true},
      {"a part going back", base + "/own/../target", FolderTrust::Unchangeable, 0, "", false},
      {"a part going back from a link's target", base + "/own/link/../open/link", FolderTrust::OwnLinks, ELOOP,
       base + "/open/link", false},
      {"a missing part", base + "/missing/x", FolderTrust::OwnLinks, ENOENT, base + "/missing", false},
      {"a link leading to itself", base + "/own/loop", FolderTrust::OwnLinks, EMLINK, base + "/own/loop", false},
      {"a relative path", "walk/own", FolderTrust::OwnLinks, EINVAL, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.rootOnly && !root) continue;
    // Starting from a non-empty text shows that the call itself empties refused, on success and
    // for the relative path.
    std::string refused = "unset";
    errno = 0;
    const int fd = Platform::OpenFolderTree(c.path.c_str(), c.trust, &refused);
    // Saved at once, since later calls may overwrite errno.
    const int error = errno;
    if (c.error == 0) {
      ASSERT_GE(fd, 0) << std::strerror(error) << " at " << refused;
      // rfind from position 0 is a prefix test. The case under theirs that succeeds opens that
      // folder itself; the other successes must all end at target.
      const bool isTarget = c.path.rfind(base + "/theirs", 0) == 0 ? SameFolder(fd, c.path) : SameFolder(fd, target);
      EXPECT_TRUE(isTarget);
      EXPECT_EQ(refused, "");
      close(fd);
    } else {
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(error, c.error) << std::strerror(error);
      EXPECT_EQ(refused, c.refused);
    }
  }
}

}  // namespace
