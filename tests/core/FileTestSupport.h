// Small helpers for the file tests: a fresh folder per test and whole-file
// reads and writes that bypass the engine.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/TestEnvironment.h"

namespace MRV2Test {

/// A new folder below the test's private root, ending without '/'.
inline std::string ScratchFolder(const std::string& name) {
  std::string folder = PrivateRoot() + "/" + name;
  mkdir(folder.c_str(), 0700);
  return folder;
}

inline void WriteFileText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool FileExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace MRV2Test
