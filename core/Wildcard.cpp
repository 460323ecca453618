/*
 * Drops a star when the last character kept is one, so "a**b" gives "a*b".
 */
#include "core/Wildcard.h"

namespace MRV2 {

std::string SingleStarWildcard(const char* pattern) {
  std::string single;
  if (!pattern) return single;
  for (const char* p = pattern; *p; ++p)
    if (*p != '*' || single.empty() || single.back() != '*') single += *p;
  return single;
}

}  // namespace MRV2
