// Case rules for the names the platform layers compare without regard to
// case (window classes, registry keys and values, property names, the
// "True"/"False" texts): ASCII letters only, whatever the locale.
#pragma once

#include <string_view>

namespace Platform {

/// c with an ASCII capital made small; every other byte as it is.
inline char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

/// True when a and b have the same length and the same letters, ASCII
/// capitals and small letters taken as equal.
inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

}  // namespace Platform
