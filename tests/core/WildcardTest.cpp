/*
 * Tests the two wildcard helpers against StringUtil::MatchWildcard. SingleStarWildcard shortens a
 * pattern, and the shortened form must give the same answer as the original for each text tried.
 * MatchWildcardText must return the same result as the element does, and in addition report how
 * far into the text it got.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/StringUtil.h"
#include "core/Wildcard.h"
#include "tests/support/TestEnvironment.h"

using namespace MRV2;

namespace {

struct SingleStarRow {
  const char* pattern;
  const char* expected;
};

// Every run of stars becomes one star; nothing else changes.
TEST(Wildcard, SingleStarWildcardCutsRunsOfStars) {
  const SingleStarRow rows[] = {
      {"", ""},           {"abc", "abc"},     {"*", "*"},         {"***", "*"},
      {"a**b", "a*b"},    {"**a*b**", "*a*b*"}, {"*?*", "*?*"}, {"a*b*c", "a*b*c"},
  };
  for (const SingleStarRow& row : rows) EXPECT_EQ(SingleStarWildcard(row.pattern), row.expected) << row.pattern;
  EXPECT_EQ(SingleStarWildcard(nullptr), "");
  EXPECT_EQ(SingleStarWildcard(std::string(1 << 20, '*').c_str()), "*");
}

// The prepared pattern matches exactly the texts the pattern matches.
TEST(Wildcard, SingleStarPatternsMatchWhatThePatternMatches) {
  MRV2Test::ScopedCore core;
  // Adopt takes over the reference that AcquireInstanceAs returned, so none is added here.
  Ref<StringUtil> strings = Ref<StringUtil>::Adopt(AcquireInstanceAs<StringUtil>(core.get()));
  ASSERT_TRUE(strings);
  const char* patterns[] = {"", "*", "**", "a**", "**a", "a***b", "*b**c*", "wall**0*", "***x***", "D*o**r"};
  const char* texts[] = {"", "a", "ab", "ba", "abc", "aXb", "WALL_01", "wall", "x", "Door", "door", "dr", "abbc"};
  for (const char* pattern : patterns) {
    // Kept in a named string because c_str() is used throughout the inner loop.
    const std::string single = SingleStarWildcard(pattern);
    for (const char* text : texts)
      EXPECT_EQ(strings->MatchWildcard(text, single.c_str()), strings->MatchWildcard(text, pattern))
          << "text '" << text << "', pattern '" << pattern << "'";
  }
  strings.Reset();
}

struct StopRow {
  const char* text;
  const char* pattern;
  int result;
  std::size_t stop;
};

// The match answers as StringUtil::MatchWildcard does and tells where in the
// text it ended: at the first byte that cannot match, or at the text's end.
TEST(Wildcard, MatchTellsWhereInTheTextItEnded) {
  MRV2Test::ScopedCore core;
  Ref<StringUtil> strings = Ref<StringUtil>::Adopt(AcquireInstanceAs<StringUtil>(core.get()));
  ASSERT_TRUE(strings);
  const std::string longName(4096, 'a');
  // A result of 0 is a match, -1 none, and letter case is ignored. For "node12" and "n9*" the n
  // fits, then o meets 9, so stop is 1. A null text or pattern gives -1 with stop 0.
  const StopRow rows[] = {
      {"node12", "n9*", -1, 1},        {"node12", "NODE*", 0, 6}, {"abc", "abc", 0, 3},  {"abc", "abd", -1, 2},
      {"abc", "x", -1, 0},             {"", "*", 0, 0},           {"", "a", -1, 0},      {"aab", "*ab", -1, 3},
      {longName.c_str(), "*y", -1, 4096}, {longName.c_str(), "b*", -1, 0}, {nullptr, "*", -1, 0}, {"a", nullptr, -1, 0},
  };
  for (const StopRow& row : rows) {
    // No row expects 99, so a call that leaves stop unwritten is noticed, also for the null rows.
    std::size_t stop = 99;
    EXPECT_EQ(MatchWildcardText(row.text, row.pattern, &stop), row.result) << row.pattern;
    EXPECT_EQ(stop, row.stop) << row.pattern;
    EXPECT_EQ(strings->MatchWildcard(row.text, row.pattern), row.result) << row.pattern;
  }
  strings.Reset();
}

}  // namespace
