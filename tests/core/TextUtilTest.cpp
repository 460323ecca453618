/*
 * Pins down the text helpers with tables of inputs and exact results: the StringUtil service of a
 * Core, the free functions that parse and format colours and numbers, and StringSpliter. The
 * tables lean towards the edges, such as null and empty text, values out of range and buffers too
 * small, and fix the present answer even where another would be thinkable. A result of 0 means
 * success or a match throughout, so many checks look at the code and the output side by side.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "core/StringUtil.h"
#include "core/TextFunctions.h"
#include "tests/support/TestEnvironment.h"

using namespace MRV2;
using MRV2Test::ScopedCore;

namespace {

// Holds a Core and its StringUtil for one test. The Core is declared first because the service is
// fetched from it, and the service is let go before the Core ends.
struct Util {
  ScopedCore core;
  Ref<StringUtil> util = Ref<StringUtil>::Adopt(AcquireInstanceAs<StringUtil>(core.get()));
  ~Util() { util.Reset(); }
  StringUtil* operator->() const { return util.get(); }
};

}  // namespace

TEST(StringUtil, Comparisons) {
  Util u;
  EXPECT_EQ(u->Compare("a", "a"), 0);
  EXPECT_EQ(u->Compare("a", "A"), -1);
  // Two nulls do not count as equal; like any null here they give -1.
  EXPECT_EQ(u->Compare(nullptr, nullptr), -1);
  EXPECT_EQ(u->CompareNoCase("Hello", "hELLO"), 0);
  EXPECT_LT(u->CompareNoCase("abc", "abcd"), 0);
  EXPECT_EQ(u->CompareNoCase("a", nullptr), -1);
  EXPECT_EQ(u->ToUpper('q'), 'Q');
  // Only ASCII letters change case; a byte such as 0xE9 comes back as it was.
  EXPECT_EQ(u->ToUpper(0xE9), static_cast<char>(0xE9));
  EXPECT_EQ(u->ToLower('Q'), 'q');
  EXPECT_EQ(u->Length(nullptr), 0);
}

TEST(StringUtil, MatchWildcard) {
  Util u;
  // Letters match without regard to case. In "aab" against "*ab" the star gives way at the first
  // a, the next a is not b, and the star is not tried again further on; "xab" matches because its
  // first a is the right one.
  struct Case {
    const char* text;
    const char* pattern;
    int result;
  } cases[] = {
      {"", "*", 0},
      {"", "a", -1},
      {"abc", "A*", 0},
      {"ABC", "a*", 0},
      {"xab", "*ab", 0},
      {"aab", "*ab", -1},  // one forward pass: no backtracking
      {"node12", "node*", 0},
      {"abc", "abc", 0},
      {"abc", "abd", -1},
      {"abc", "*", 0},
      {nullptr, "*", -1},
      {"a", nullptr, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(u->MatchWildcard(c.text, c.pattern), c.result)
        << (c.text ? c.text : "null") << " ~ " << (c.pattern ? c.pattern : "null");
}

TEST(StringUtil, CompareLoose) {
  Util u;
  // Case, blanks, quotes and a closing carriage return do not count. The result is only 0 or 1,
  // with no order in it, and two empty texts give 1, so an empty text never matches here.
  struct Case {
    const char* a;
    const char* b;
    int result;
  } cases[] = {
      {"Word", "\"word\"", 0}, {"word", "W o r d", 0}, {"text\r", "text", 0}, {"text", "text\r", 0},
      {"text  \r", "text", 0}, {"text", "textx", 1},  {"", "", 1},           {"\r", "a", 1},
      {nullptr, "a", 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(u->CompareLoose(c.a, c.b), c.result) << (c.a ? c.a : "null") << " / " << c.b;
}

TEST(StringUtil, ConsumePrefixAndPattern) {
  Util u;
  const char* text = "<TEMPDIR>file.txt";
  const char* cursor = text;
  EXPECT_EQ(u->ConsumePrefix(&cursor, "<tempdir>"), 0);
  EXPECT_STREQ(cursor, "file.txt");
  cursor = "ab";
  // The text ends before the prefix does. The cursor moves only on a full match, so it stays at
  // "ab" and the caller can try another prefix.
  EXPECT_EQ(u->ConsumePrefix(&cursor, "abc"), 1);
  EXPECT_STREQ(cursor, "ab");
  EXPECT_EQ(u->ConsumePrefix(&cursor, ""), 0);
  EXPECT_STREQ(cursor, "ab");

  // On a match the cursor stops where the star begins, so rest is the part the star stands for; on
  // a mismatch it does not move.
  struct Case {
    const char* text;
    const char* pattern;
    int result;
    const char* rest;
  } cases[] = {
      {"<TEMPDIR>a\\b.txt", "<TEMPDIR>*", 0, "a\\b.txt"},
      {"<userdir>x", "<USERDIR>*", 0, "x"},
      {"<DESKTOP>", "<DESKTOP>*", 0, ""},
      {"abc", "abc", 0, ""},
      {"<CURRDIR>x", "<TEMPDIR>*", 1, "<CURRDIR>x"},
  };
  for (const auto& c : cases) {
    // A copy, so that the failure messages can still show the whole text.
    const char* cur = c.text;
    EXPECT_EQ(u->ConsumePattern(&cur, c.pattern), c.result) << c.text;
    EXPECT_STREQ(cur, c.rest) << c.text;
  }
}

TEST(StringUtil, ReplaceAll) {
  Util u;
  // "aaa" with "aa" to "b": the first two letters become b, the search goes on behind them, and
  // the single a left over stays, giving "ba". A null replacement deletes what is found, and an
  // empty find changes nothing.
  struct Case {
    const char* text;
    const char* find;
    const char* replacement;
    const char* result;
  } cases[] = {
      {"aab", "ab", "X", "aX"},  // found after a partial match
      {"abab", "ab", "c", "cc"},
      {"xa", "ab", "c", "xa"},   // ends in the first character of find
      {"ab", "ab", "longer", "longer"},
      {"aaa", "aa", "b", "ba"},  // non-overlapping, left to right
      {"a.b.c", ".", nullptr, "abc"},
      {"abc", "", "x", "abc"},
  };
  for (const auto& c : cases) {
    // On the heap because ReplaceAll takes the pointer's address and may put a longer text there,
    // as for "longer"; the test then frees whatever the pointer holds.
    char* text = strdup(c.text);
    EXPECT_EQ(u->ReplaceAll(&text, c.find, c.replacement), 0);
    EXPECT_STREQ(text, c.result) << c.text;
    std::free(text);
  }
  EXPECT_EQ(u->ReplaceAll(nullptr, "a", "b"), 1);
}

TEST(StringUtil, ReadUntilAndFind) {
  Util u;
  char buffer[16];
  const char* cursor = ",abc";
  // The separator is passed over but not stored, so one at the very start gives an empty part.
  u->ReadUntil(&cursor, ',', buffer, sizeof(buffer));
  EXPECT_STREQ(buffer, "");
  EXPECT_STREQ(cursor, "abc");
  cursor = "key=value";
  u->ReadUntil(&cursor, '=', buffer, sizeof(buffer));
  EXPECT_STREQ(buffer, "key");
  EXPECT_STREQ(cursor, "value");
  // Without another '=' the whole rest is taken and the cursor stops at the terminator, not past
  // it.
  u->ReadUntil(&cursor, '=', buffer, sizeof(buffer));
  EXPECT_STREQ(buffer, "value");
  EXPECT_STREQ(cursor, "");

  const char* text = "hello world";
  // The result is the match's start, counted from 0, plus the length of the find text plus 1:
  // "world" starts at 6, so 6 + 5 + 1 = 12.
  EXPECT_EQ(u->Find("world", text, 11, 0), 6 + 5 + 1);
  // The search starts at 5 and so misses the o at 4, but the result still counts from the start of
  // the text.
  EXPECT_EQ(u->Find("o", text, 11, 5), 7 + 1 + 1);
  EXPECT_EQ(u->Find("x", text, 11, 0), -1);
  EXPECT_EQ(u->Find("", text, 11, 0), -1);
}

TEST(TextFunctions, Colors) {
  unsigned colour = 7;
  EXPECT_EQ(ParseColorText("0000FF", &colour), 1);
  // A refused text leaves the colour as it was.
  EXPECT_EQ(colour, 7u);
  EXPECT_EQ(ParseColorText("#0000FF", &colour), 0);
  // The text holds no alpha; the top byte is filled with FF.
  EXPECT_EQ(colour, 0xFF0000FFu);
  EXPECT_EQ(ParseColorText("#12345", &colour), 0);  // groups of at most two digits
  // Split as 12, 34 and 5, and the lone last digit is the value 05.
  EXPECT_EQ(colour, 0xFF123405u);
  EXPECT_EQ(ParseColorText("#12", &colour), 1);
  EXPECT_EQ(ParseColorText(nullptr, &colour), 1);
  char buffer[9];
  EXPECT_EQ(FormatColorText(0x00123456, buffer, 9), 0);
  EXPECT_STREQ(buffer, "#123456");
  // Size 8 is refused and 9 accepted, though the text and its terminator take 8 bytes.
  EXPECT_EQ(FormatColorText(0x00123456, buffer, 8), 1);
}

TEST(TextFunctions, ParseFloat) {
  constexpr float kMax = std::numeric_limits<float>::max();
  // Past the float range, and digits whose places are past the double range.
  const std::string past = "1" + std::string(39, '0');
  // About 2.2e45, past the float range but well inside the double range.
  const std::string negativePast = "-0" + std::string(46, '2') + ".25";
  const std::string zerosPastDouble = "1" + std::string(400, '0');
  // The leading zeros stand at places too large for a double. They must add nothing, since zero
  // times an infinite power of ten would be NaN.
  const std::string leadingZerosPastDouble = std::string(400, '0') + "1.5";
  // Comma and point both work as the decimal sign, whatever the locale. Reading stops at a
  // character it does not know, so "1e5" is 1 and " 1" is 0, both with result 0. "1.5-" gives 1
  // but still delivers its value.
  struct Case {
    const char* text;
    float value;
    int result;
  } cases[] = {
      {"-1,5", -1.5f, 0}, {"-1.5", -1.5f, 0}, {"--1.5", -1.5f, 0}, {"1.5-", 1.5f, 1},
      {"1e5", 1.0f, 0},   {" 1", 0.0f, 0},    {".25", 0.25f, 0},   {"", 0.0f, 0},
      {"12.0625", 12.0625f, 0},               {"+3", 3.0f, 0},
      // Never infinite or NaN: the largest float of the sign instead.
      {past.c_str(), kMax, 0},                {negativePast.c_str(), -kMax, 0},
      {zerosPastDouble.c_str(), kMax, 0},     {leadingZerosPastDouble.c_str(), 1.5f, 0},
      {"340282346638528859811704183484516925440", kMax, 0},
  };
  for (const auto& c : cases) {
    // A value no case expects, so an output left unwritten shows up.
    float value = -99;
    EXPECT_EQ(ParseFloatText(c.text, &value), c.result) << c.text;
    // Bit for bit: EXPECT_FLOAT_EQ would take infinity for the largest float.
    EXPECT_EQ(std::memcmp(&value, &c.value, sizeof value), 0) << c.text << " gave " << value;
  }
}

TEST(TextFunctions, FiniteFloat) {
  constexpr float kMax = std::numeric_limits<float>::max();
  struct Case {
    double value;
    float finite;
  } cases[] = {
      {std::numeric_limits<double>::infinity(), kMax},
      {-std::numeric_limits<double>::infinity(), -kMax},
      {std::numeric_limits<double>::quiet_NaN(), 0.0f},
      {-std::numeric_limits<double>::quiet_NaN(), 0.0f},
      {1e39, kMax},
      {-1e300, -kMax},
      {3.4028235677973366e38, kMax},  // rounds to the largest float
      {kMax, kMax},
      {1e-50, 0.0f},
      {-0.0, -0.0f},
      {0.1, 0.1f},
  };
  for (const auto& c : cases) {
    const float finite = FiniteFloat(c.value);
    // Compares the bytes because == takes -0.0 and 0.0 as equal, while the sign of zero must
    // survive.
    EXPECT_EQ(std::memcmp(&finite, &c.finite, sizeof finite), 0) << c.value << " gave " << finite;
  }
}

TEST(TextFunctions, FormatFloat) {
  // At most six decimals, without trailing zeros, but the point stays: 100 becomes "100.". The
  // size includes the terminator, so 4 leaves three characters of "-2.25", namely "-2.".
  struct Case {
    float value;
    int size;
    const char* text;
  } cases[] = {
      {1.5f, 32, "1.5"},     {100.0f, 32, "100."},   {0.0f, 32, "0."},
      {0.1f, 32, "0.1"},     {-2.25f, 32, "-2.25"},  {12.0625f, 32, "12.0625"},
      {123456.789f, 32, "123456.789062"},            {-2.25f, 4, "-2."},
      {100.0f, 4, "100"},
  };
  for (const auto& c : cases) {
    char buffer[40];
    // Filled with a letter so that a missing terminator cannot go unnoticed.
    std::memset(buffer, 'X', sizeof(buffer));
    EXPECT_EQ(FormatFloatText(c.value, buffer, c.size), 0);
    EXPECT_STREQ(buffer, c.text) << c.value << " size " << c.size;
    EXPECT_LT(std::strlen(buffer), static_cast<size_t>(c.size));
  }
}

TEST(TextFunctions, LargeFloatsKeepTheirPointAndReadBack) {
  // Above 1e10 the float powers of ten are inexact: the point still follows
  // the last integer digit, so the text reads back as the same value.
  struct Case {
    float value;
    // The digits may differ from the exact value: the largest float is 340282346638..., the text
    // says 340282323524..., about one float step lower.
    const char* integerDigits;
  } cases[] = {
      {1e11f, "100000000000"},
      {1e20f, "100000000000000000000"},
      {-1e30f, "-1000000000000000000000000000000"},
      {3.4028235e38f, "340282323524167407884361067194019443196"},
  };
  for (const auto& c : cases) {
    char buffer[64];
    ASSERT_EQ(FormatFloatText(c.value, buffer, sizeof buffer), 0);
    const char* point = std::strchr(buffer, '.');
    ASSERT_NE(point, nullptr) << buffer;
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(point - buffer)), c.integerDigits);
    float back = 0;
    EXPECT_EQ(ParseFloatText(buffer, &back), 0) << buffer;
    // EXPECT_FLOAT_EQ allows four float steps, which covers that difference.
    EXPECT_FLOAT_EQ(back, c.value) << buffer;
  }
}

TEST(TextFunctions, ParseAndFormatInt) {
  // Other characters ahead of the number are skipped and the first one after it ends it: "x-12y"
  // gives -12, "12-3" gives 12.
  struct ParseCase {
    const char* text;
    int value;
  } parses[] = {
      {"x-12y", -12},       {"12-3", 12},     {"", 0},        {"-", 0},          {" 42", 42},
      {"123456789", 123456789},               {"2147483647", 2147483647},
      {"4294967296", 0},    {"4294967297", 1},  // wraps in 32 bits
      {"-2147483648", static_cast<int>(0x80000000u)},
  };
  for (const auto& c : parses) {
    // Starts at 7 so that the zeros expected for "" and "-" must have been written.
    int value = 7;
    EXPECT_EQ(ParseIntText(c.text, &value), 0);
    EXPECT_EQ(value, c.value) << c.text;
  }

  // Unlike in FormatFloatText, size does not count the terminator: 12345 with size 3 gives "123"
  // and a zero as the fourth byte, so the buffer needs one byte more than size.
  struct FormatCase {
    int value;
    int size;
    const char* text;
  } formats[] = {
      {-45, 10, "-45"}, {0, 10, "0"}, {2147483647, 12, "2147483647"}, {-2147483647 - 1, 12, "-2147483648"},
      {1410065408, 12, "1410065408"}, {12345, 3, "123"},
  };
  for (const auto& c : formats) {
    char buffer[16];
    EXPECT_EQ(FormatIntText(c.value, buffer, c.size), 0);
    EXPECT_STREQ(buffer, c.text) << c.value;
  }
}

TEST(StringSpliter, Splits) {
  ScopedCore core;
  MRV2Test::LiveElements live;
  {
    Ref<StringSpliter> s(static_cast<StringSpliter*>(core->Create(Kind::StringSpliter, 0)));
    // A separator closes the part before it, and a last part appears only if text follows. So
    // "a,b," has two parts, "," has one empty part and "" has none.
    struct Case {
      const char* text;
      std::vector<std::string> parts;
    } cases[] = {
        {"a,b", {"a", "b"}}, {"a,,b", {"a", "", "b"}}, {",a", {"", "a"}},
        {"a,b,", {"a", "b"}}, {",", {""}},              {"", {}},
        {"abc", {"abc"}},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(s->Split(c.text, ','), 0);
      ASSERT_EQ(s->GetCount(), static_cast<int>(c.parts.size())) << c.text;
      for (size_t i = 0; i < c.parts.size(); ++i) EXPECT_STREQ(s->GetPart(i), c.parts[i].c_str());
      // The index just past the last part gives null.
      EXPECT_EQ(s->GetPart(c.parts.size()), nullptr);
    }
    // Still the text of the last case, uncut by the splitting.
    EXPECT_STREQ(s->GetText(), "abc");
    // Null is accepted and clears the text kept from the split before.
    EXPECT_EQ(s->Split(nullptr, ','), 0);
    EXPECT_EQ(s->GetText(), nullptr);
  }
  EXPECT_EQ(live.Delta(), 0);
}
