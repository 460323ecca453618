// Wildcard patterns as StringUtil::MatchWildcard reads them ('*' stands for
// any run of characters, other characters match themselves without regard to
// ASCII case), prepared once for matching against many texts.
#pragma once

#include <string>

namespace MRV2 {

/// The pattern with every run of '*' cut to one '*' (the empty text for a
/// null pattern). It matches exactly the texts the pattern matches, and
/// MatchWildcard of it against a text takes time bounded by the text's
/// length, where the pattern as given costs the length of its runs of stars
/// for every text. Callers that match one pattern against a list prepare it
/// once with this.
std::string SingleStarWildcard(const char* pattern);

}  // namespace MRV2
