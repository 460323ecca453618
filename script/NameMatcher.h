// Matching the names of a walk over a list against one wildcard pattern,
// with the walk charged to the running script's steps once, when it ends.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#include "core/Element.h"
#include "core/Name.h"
#include "core/StringUtil.h"
#include "core/Wildcard.h"
#include "script/ScriptCreation.h"

namespace MRV2 {

/// Bytes of a name that cost one more run step to match: a caseless match
/// of that many bytes takes about as long as one short name's.
inline constexpr std::size_t kNameBytesPerStep = 32;

/// The steps matching a name costs: one, and one more for every
/// kNameBytesPerStep bytes of it. A short name, the usual kind, is measured
/// without a library call.
inline long long NameMatchSteps(const char* text) {
  if (!text) return 1;
  for (std::size_t i = 0; i < kNameBytesPerStep; ++i)
    if (!text[i]) return 1;
  const std::size_t length = kNameBytesPerStep + std::strlen(text + kNameBytesPerStep);
  return 1 + static_cast<long long>(length / kNameBytesPerStep);
}

/// Matches element names against a caseless wildcard pattern prepared once
/// (its runs of stars cut to one, see SingleStarWildcard). Every name it
/// looks at is charged (NameMatchSteps), all together to the run's steps
/// when the matcher ends, so a walk of a list pays for what it matched
/// without a charge per element. Engine thread.
class NameMatcher {
public:
  /// strings and pattern must not be null.
  NameMatcher(StringUtil* strings, const char* pattern) : mStrings(strings), mPattern(SingleStarWildcard(pattern)) {}
  ~NameMatcher() { ChargeRunSteps(mSteps); }
  NameMatcher(const NameMatcher&) = delete;
  NameMatcher& operator=(const NameMatcher&) = delete;

  /// Whether the element has a name matching the pattern.
  bool Matches(Element* element) {
    Name* name = InterfaceOf<Name>(element);
    const char* text = name ? name->GetName() : nullptr;
    mSteps += NameMatchSteps(text);
    return text && mStrings->MatchWildcard(text, mPattern.c_str()) == 0;
  }

private:
  StringUtil* mStrings;
  std::string mPattern;
  long long mSteps = 0;
};

}  // namespace MRV2
