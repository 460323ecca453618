/*
 * Checks how a variant turns one stored value into a type letter, an integer, a float, a vector
 * and a text, and what it answers when a conversion has no result. Values come in through
 * SetLiteral, as the script reader would pass them, or through the typed setters, and are read
 * back through getters that take a default. One test sends float texts through the scanner and
 * back into a variant to show that writing and reading agree. The last test covers the argument
 * list that hands variants to script functions. Tests that build variants on a core declare it
 * first, so it outlives them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "script/ArgumentsImp.h"
#include "script/ScriptScanner.h"
#include "script/VariantImp.h"
#include "tests/support/TestEnvironment.h"

using namespace MRV2;
using MRV2Test::LiveElements;
using MRV2Test::ScopedCore;

TEST(ScriptVariant, Literals) {
  ScopedCore core;
  constexpr float kMax = std::numeric_limits<float>::max();
  // The kind chooses how the text is read; the type letter is what the variant reports afterwards,
  // so Hex and Colour both end up as 'n'. The default -7 differs from the expected values except
  // for the float of "1.5-", the one case here where the default is returned.
  struct Case {
    const char* text;
    LiteralKind kind;
    int type;
    int integer;       // GetInteger(-7)
    float number;      // GetFloat(-7)
    const char* shown; // GetString("default")
  } cases[] = {
      // Integers keep their text as written; the value is the first digit run.
      {"007", LiteralKind::Integer, 'n', 7, 7.0f, "007"},
      {"1e5", LiteralKind::Integer, 'n', 1, 1.0f, "1e5"},
      {"-12", LiteralKind::Integer, 'n', -12, -12.0f, "-12"},
      {"4294967297", LiteralKind::Integer, 'n', 1, 1.0f, "4294967297"},  // wraps modulo 2^32
      {"+", LiteralKind::Integer, 'n', 0, 0.0f, "+"},
      // Floats as "%f" reads them, text as written.
      {"1.5", LiteralKind::Float, 'f', 1, 1.5f, "1.5"},
      {"-.5", LiteralKind::Float, 'f', 0, -0.5f, "-.5"},
      {"1.5e3", LiteralKind::Float, 'f', 1500, 1500.0f, "1.5e3"},
      {"2.5e", LiteralKind::Float, 'f', 2, 2.5f, "2.5e"},
      {"e.5", LiteralKind::Float, 'f', 0, 0.0f, "e.5"},
      {"1.0e39", LiteralKind::Float, 'f', std::numeric_limits<int>::max(), kMax, "1.0e39"},
      {"-1.0e99999999", LiteralKind::Float, 'f', std::numeric_limits<int>::min(), -kMax, "-1.0e99999999"},
      {"1.0e-50", LiteralKind::Float, 'f', 0, 0.0f, "1.0e-50"},
      // Strings lose their quotes.
      {"'it'", LiteralKind::String, 's', 0, 0.0f, "it"},
      {"\"12abc\"", LiteralKind::String, 's', 12, 12.0f, "12abc"},
      {"'1.5-'", LiteralKind::String, 's', 1, -7.0f, "1.5-"},  // a sign inside: bad number text
      {"'x-3,5'", LiteralKind::String, 's', -3, 0.0f, "x-3,5"},
      {"''", LiteralKind::String, 's', 0, 0.0f, ""},
      // Hexadecimal and colour literals give their value's decimal text;
      // more than eight digits wrap modulo 2^32.
      {"0x1F", LiteralKind::Hex, 'n', 31, 31.0f, "31"},
      {"0xFFFFFFFF", LiteralKind::Hex, 'n', -1, -1.0f, "-1"},
      {"0x123456789", LiteralKind::Hex, 'n', 0x23456789, static_cast<float>(0x23456789), "591751049"},
      {"#FF0000", LiteralKind::Colour, 'n', 16711680, 16711680.0f, "16711680"},
      {"#1FF0000AB", LiteralKind::Colour, 'n', -16777045, -16777045.0f, "-16777045"},
  };
  for (const auto& c : cases) {
    VariantImp v(core.get());
    v.SetLiteral(c.text, c.kind);
    EXPECT_EQ(v.GetType(), c.type) << c.text;
    // Integers are taken from the digits, so "x-3,5" gives -3 although its float is 0. Floats
    // outside the int range stop at its ends: 1.0e39 gives the largest int. Hex digits beyond
    // eight fall off the top: 0x123456789 keeps 0x23456789, and #1FF0000AB keeps 0xFF0000AB, which
    // is -16777045 as a signed int.
    EXPECT_EQ(v.GetInteger(-7), c.integer) << c.text;
    EXPECT_EQ(v.GetFloat(-7), c.number) << c.text;
    EXPECT_STREQ(v.GetString("default"), c.shown) << c.text;
  }
}

TEST(ScriptVariant, TextForms) {
  ScopedCore core;
  VariantImp v(core.get());
  // Floats are written with six significant digits, so 123456.789 becomes "123457". An empty
  // string is a text of its own, whereas a null string and a cleared variant give the caller's
  // default.
  struct Case {
    void (*set)(Variant&);
    const char* text;
  } cases[] = {
      {[](Variant& x) { x.SetInteger(-5); }, "-5"},
      {[](Variant& x) { x.SetInteger(std::numeric_limits<int>::min()); }, "-2147483648"},
      {[](Variant& x) { x.SetFloat(2.5f); }, "2.5"},
      {[](Variant& x) { x.SetFloat(1e7f); }, "1e+07"},
      {[](Variant& x) { x.SetFloat(0.0001f); }, "0.0001"},
      {[](Variant& x) { x.SetFloat(0.1f); }, "0.1"},
      {[](Variant& x) { x.SetFloat(123456.789f); }, "123457"},
      {[](Variant& x) { x.SetFloat(-3.4028235e38f); }, "-3.40282e+38"},
      {[](Variant& x) { x.SetVector(1, 2.5f, -3); }, "1, 2.5, -3"},
      {[](Variant& x) { x.SetVector(-1.17549435e-38f, -1.17549435e-38f, -1.17549435e-38f); },
       "-1.17549e-38, -1.17549e-38, -1.17549e-38"},
      {[](Variant& x) { x.SetString("a b"); }, "a b"},
      {[](Variant& x) { x.SetString(""); }, ""},
      {[](Variant& x) { x.SetString(nullptr); }, "default"},
      {[](Variant& x) { x.Clear(); }, "default"},
  };
  // One variant serves every case, so each setter also has to replace the value and text left by
  // the one before.
  for (const auto& c : cases) {
    c.set(v);
    EXPECT_STREQ(v.GetString("default"), c.text);
  }
  // The cached text follows the value.
  v.SetInteger(5);
  EXPECT_STREQ(v.GetString(nullptr), "5");
  v.SetInteger(6);
  EXPECT_STREQ(v.GetString(nullptr), "6");
  // The argument may point into the text that v is about to replace, so the setter must take it
  // over before letting the old one go.
  v.SetString(v.GetString(nullptr));  // its own text
  EXPECT_STREQ(v.GetString(nullptr), "6");
  EXPECT_EQ(v.GetType(), 's');
}

// A float's text is a number to the script's readers: scanned as a literal
// it reads back as the value written. An infinity is written as the largest
// float of its sign and NaN as 0 ("inf" and "nan" would scan as names, and
// a string reads them as 0); a string's number past the float range reads
// as the largest float of its sign.
TEST(ScriptVariant, FloatTextsReadBackAsNumbers) {
  ScopedCore core;
  constexpr float kMax = std::numeric_limits<float>::max();
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // value and back differ where six digits are too few: the largest float, about 3.4028235e38, is
  // written as 3.40282e+38 and reads back as that slightly smaller number.
  struct Case {
    float value;
    const char* text;
    float back;
  } cases[] = {
      {inf, "3.40282e+38", 3.40282e38f},
      {-inf, "-3.40282e+38", -3.40282e38f},
      {nan, "0", 0.0f},
      {std::copysign(nan, -1.0f), "0", 0.0f},
      {kMax, "3.40282e+38", 3.40282e38f},
      {-kMax, "-3.40282e+38", -3.40282e38f},
      {1.5f, "1.5", 1.5f},
      {-0.25f, "-0.25", -0.25f},
  };
  for (const auto& c : cases) {
    VariantImp v(core.get());
    v.SetFloat(c.value);
    const std::string text = v.GetString("default");
    EXPECT_EQ(text, c.text);
    ScriptScanner scanner(text.c_str());
    const int token = scanner.NextToken();
    // Either token will do, since a whole value such as 0 is written without a point and scans as
    // an integer.
    EXPECT_TRUE(token == Token::Float || token == Token::Integer) << text << " scans as token " << token;
    // The token has to cover the whole text, sign and exponent included; "-0.25" must not split
    // into a minus and a number.
    EXPECT_EQ(scanner.TokenText(), text);
    VariantImp back(core.get());
    back.SetLiteral(text.c_str(), token == Token::Float ? LiteralKind::Float : LiteralKind::Integer);
    EXPECT_EQ(back.GetFloat(-7), c.back) << text;
  }
  VariantImp v(core.get());
  // Each component follows the same rule as a single float.
  v.SetVector(inf, nan, -inf);
  EXPECT_STREQ(v.GetString("default"), "3.40282e+38, 0, -3.40282e+38");

  // It is the value that counts, not the length: 1 followed by 39 zeros is 1e39 and past the float
  // range, while 400 leading zeros before 1.5 change nothing.
  struct Text {
    std::string text;
    float value;
  } texts[] = {
      {"1" + std::string(39, '0'), kMax},
      {"-" + std::string(400, '9'), -kMax},
      {"1" + std::string(400, '0'), kMax},
      {std::string(400, '0') + "1.5", 1.5f},
  };
  for (const Text& t : texts) {
    v.SetString(t.text.c_str());
    EXPECT_EQ(v.GetFloat(-7), t.value) << t.text.size() << " characters";
  }
}

TEST(ScriptVariant, Conversions) {
  ScopedCore core;
  VariantImp v(core.get());
  const float fallback[3] = {9, 9, 9};

  EXPECT_TRUE(v.IsEmpty());
  EXPECT_EQ(v.GetType(), '_');
  EXPECT_EQ(v.GetInteger(4), 4);
  EXPECT_EQ(v.GetFloat(4.5f), 4.5f);
  // Compares addresses: an empty variant hands back the caller's own array.
  EXPECT_EQ(v.GetVector(fallback), fallback);

  v.SetFloat(-2.9f);
  EXPECT_EQ(v.GetInteger(0), -2);  // truncated toward zero
  // 3e10 is beyond 2147483647, so the integer stops at the limit instead of overflowing.
  v.SetFloat(3e10f);
  EXPECT_EQ(v.GetInteger(0), std::numeric_limits<int>::max());
  v.SetFloat(-3e10f);
  EXPECT_EQ(v.GetInteger(0), std::numeric_limits<int>::min());
  v.SetFloat(std::nanf(""));
  // NaN counts as a value and gives 0, not the default 1.
  EXPECT_EQ(v.GetInteger(1), 0);

  v.SetVector(1, 2, 3);
  // A vector has no single number, so the caller's default comes back.
  EXPECT_EQ(v.GetInteger(4), 4);
  EXPECT_EQ(v.GetFloat(4), 4);
  const float* cells = v.GetVector(fallback);
  ASSERT_NE(cells, fallback);
  EXPECT_EQ(cells[0] + cells[1] + cells[2], 6);

  // Strings never fall back to the default when read as integers.
  v.SetString("abc");
  EXPECT_EQ(v.GetInteger(4), 0);
  EXPECT_EQ(v.GetFloat(4), 0);
  // A comma is read as the decimal point.
  v.SetString("-1,5");
  EXPECT_EQ(v.GetFloat(0), -1.5f);
  // After a null string numbers read as 0, although GetString answers its default for the same
  // state; only Clear brings the numeric defaults back.
  v.SetString(nullptr);
  EXPECT_EQ(v.GetInteger(4), 0);
  EXPECT_EQ(v.GetFloat(4), 0);
  EXPECT_EQ(v.Clear(), 0);
  EXPECT_TRUE(v.IsEmpty());
}

TEST(ScriptVariant, TextsAreReleased) {
  ScopedCore core;
  // Started after the core, so the core's own elements are not counted.
  LiveElements live;
  {
    VariantImp v(core.get());
    v.SetString("x");
    v.SetInteger(1);
    v.GetString(nullptr);
    // Setting 1 must let go of the text of "x" before GetString makes one for the number; keeping
    // both would show here as a higher count.
    EXPECT_EQ(live.Delta(), 1);
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(ScriptArguments, CountAndPastTheEnd) {
  ScopedCore core;
  ArgumentsImp arguments;
  VariantImp values[21];
  for (int i = 0; i < 21; ++i) values[i].SetInteger(i);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(arguments.Add(&values[i]), 0);
  EXPECT_EQ(arguments.Add(&values[20]), 1);  // a 21st is dropped
  EXPECT_EQ(arguments.GetCount(), 20);
  EXPECT_EQ(arguments.GetArgument(19)->GetInteger(-1), 19);
  // Covers the first index past the end and the largest unsigned value. Each gives an empty
  // variant, not null, so a function can read a missing argument and get its own default, here 42.
  for (unsigned index : {20u, 1000u, static_cast<unsigned>(-1)}) {
    Variant* past = arguments.GetArgument(index);
    ASSERT_NE(past, nullptr);
    EXPECT_TRUE(past->IsEmpty());
    EXPECT_EQ(past->GetInteger(42), 42);
  }
}
