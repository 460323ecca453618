// Folders for the tests of walks that judge who may change a folder.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace FolderTestSupport {

// Another user's number: only root can give them a folder.
inline constexpr uid_t kOtherUser = 65534;

// A folder made afresh with mode and, when owner is not -1, given to owner.
inline std::string MakeFolder(const std::string& path, mode_t mode, uid_t owner = static_cast<uid_t>(-1)) {
  std::filesystem::create_directories(path);
  EXPECT_EQ(chmod(path.c_str(), mode), 0) << path;
  if (owner != static_cast<uid_t>(-1)) {
    EXPECT_EQ(chown(path.c_str(), owner, owner), 0) << path;
  }
  return path;
}

}  // namespace FolderTestSupport
