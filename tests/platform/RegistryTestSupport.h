// What the registry tests share: the user root's file, a value's text
// set and read back, and a key held open for a scope.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/Registry.h"

namespace RegistryTestSupport {

using namespace Platform;

inline std::string UserFile() {
  std::string path;
  EXPECT_TRUE(GetRegistryFile(HKEY_CURRENT_USER, &path));
  return path;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline long SetText(HKEY key, const char* name, const std::string& text) {
  return RegSetValueEx(key, name, REG_SZ, reinterpret_cast<const unsigned char*>(text.data()),
                       static_cast<uint32_t>(text.size()));
}

// The REG_SZ value's text, or "<code>" when the query fails.
inline std::string GetText(HKEY key, const char* name) {
  unsigned char data[256];
  uint32_t size = sizeof(data);
  uint32_t type = 0;
  long code = RegQueryValueEx(key, name, &type, data, &size);
  if (code != ERROR_SUCCESS) return "<" + std::to_string(code) + ">";
  if (type != REG_SZ || size == 0 || data[size - 1] != 0) return "<unterminated>";
  return std::string(reinterpret_cast<char*>(data), size - 1);
}

// Keeps the key open for one scope.
struct Key {
  HKEY h{};
  ~Key() {
    if (h != HKEY{}) RegCloseKey(h);
  }
};

}  // namespace RegistryTestSupport
