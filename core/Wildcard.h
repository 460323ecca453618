// Wildcard patterns as StringUtil::MatchWildcard reads them ('*' stands for
// any run of characters, other characters match themselves without regard to
// ASCII case), prepared once for matching against many texts.
#pragma once

#include <cstddef>
#include <string>

namespace MRV2 {

/// The pattern with every run of '*' cut to one '*' (the empty text for a
/// null pattern). It matches exactly the texts the pattern matches, and
/// MatchWildcard of it against a text takes time bounded by the text's
/// length, where the pattern as given costs the length of its runs of stars
/// for every text. Callers that match one pattern against a list prepare it
/// once with this.
std::string SingleStarWildcard(const char* pattern);

/// StringUtil::MatchWildcard's answer for text against pattern: 0 when the
/// pattern matches the whole text, -1 when it does not or either is null.
/// When stop is not null it gets the offset in text of the byte the match
/// ended at: the text's length when it read the whole text, 0 for null.
/// Every step of the match moves a byte further, so for a pattern without
/// runs of stars (SingleStarWildcard) the match's time is bounded by that
/// offset plus one. Any thread.
/// Inline: lookups by name run it for every element of a list.
inline int MatchWildcardText(const char* text, const char* pattern, std::size_t* stop = nullptr) {
  if (stop) *stop = 0;
  if (!text || !pattern) return -1;
  auto upper = [](char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; };
  // Text is walked once: on a mismatch after a star the pattern restarts
  // after that star and the text goes on from where it is.
  const char* star = pattern;
  const char* t = text;
  const char* p = pattern;
  for (;;) {
    while (*p == '*') star = p++;
    if (upper(*t) == upper(*p)) {
      if (*p) ++p;
    } else if (*star == '*') {
      p = star + 1;
    } else {
      if (stop) *stop = static_cast<std::size_t>(t - text);
      return -1;
    }
    if (!*t) break;
    ++t;
    if (!*t) break;
  }
  if (stop) *stop = static_cast<std::size_t>(t - text);
  while (*p == '*') ++p;
  return *p ? -1 : 0;
}

}  // namespace MRV2
