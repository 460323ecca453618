// Matching the names of a walk over a list against one wildcard pattern,
// with the walk charged to the running script's steps once, when it ends.
#pragma once

#include <cstddef>
#include <string>

#include "core/Element.h"
#include "core/Name.h"
#include "core/Wildcard.h"
#include "script/ScriptCreation.h"

namespace MRV2 {

/// Bytes of a name that cost one more run step to match: a caseless match
/// reading that many bytes takes about as long as one short name's.
inline constexpr std::size_t kNameBytesPerStep = 32;

/// Matches element names against a caseless wildcard pattern prepared once
/// (its runs of stars cut to one, see SingleStarWildcard). Every name it
/// looks at is charged one step and one more for every kNameBytesPerStep
/// bytes the match went into it (which bounds the match's time), all
/// together to the run's steps when the matcher ends, so a walk of a list
/// pays for what it matched without a charge per element. Engine thread.
class NameMatcher {
public:
  /// pattern must not be null.
  explicit NameMatcher(const char* pattern) : mPattern(SingleStarWildcard(pattern)) {}
  ~NameMatcher() { ChargeRunSteps(mSteps); }
  NameMatcher(const NameMatcher&) = delete;
  NameMatcher& operator=(const NameMatcher&) = delete;

  /// Whether the element has a name matching the pattern.
  bool Matches(Element* element) {
    Name* name = InterfaceOf<Name>(element);
    const char* text = name ? name->GetName() : nullptr;
    std::size_t stop = 0;
    const bool matched = MatchWildcardText(text, mPattern.c_str(), &stop) == 0;
    mSteps += 1 + static_cast<long long>(stop / kNameBytesPerStep);
    return matched;
  }

private:
  std::string mPattern;
  long long mSteps = 0;
};

}  // namespace MRV2
