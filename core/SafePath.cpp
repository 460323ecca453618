/*
 * Checks single names byte by byte, and judges paths by comparing their resolved forms.
 */
#include "core/SafePath.h"

#include <cstring>
#include <string>

#include "platform/File.h"

namespace MRV2 {

bool IsSafeName(const char* name) {
  if (!name || !*name) return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  for (const char* p = name; *p; ++p) {
    // With a signed char, bytes from 128 up would be negative and fail the test for values below
    // 32.
    unsigned char ch = static_cast<unsigned char>(*p);
    if (ch < 32 || ch == 127 || ch == '/' || ch == '\\' || ch == ':') return false;
  }
  return true;
}

bool IsPathUnder(const char* path, const char* base) {
  std::string resolvedPath;
  std::string resolvedBase;
  if (!Platform::ResolvePath(path, &resolvedPath, true) || !Platform::ResolvePath(base, &resolvedBase)) return false;
  // The separator test below would look for '/' at index 1 and reject "/etc".
  if (resolvedBase == "/") return true;
  // The separator keeps "/a/bc" from counting as inside "/a/b".
  return resolvedPath == resolvedBase ||
         (resolvedPath.size() > resolvedBase.size() && resolvedPath.compare(0, resolvedBase.size(), resolvedBase) == 0 &&
          resolvedPath[resolvedBase.size()] == '/');
}

}  // namespace MRV2
