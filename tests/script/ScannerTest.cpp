#include <gtest/gtest.h>

#include <string>

#include "script/ScriptScanner.h"

using namespace MRV2;

namespace {

const char* TokenName(int code) {
  static const char* const names[] = {"END",   "LPAREN", "RPAREN", "COMMA",   "DOT",    "SEMICOLON", "COLOUR",
                                      "FLOAT", "HEX",    "IDENT",  "INTEGER", "STRING", "INVALID"};
  return code >= 0 && code <= 12 ? names[code] : "?";
}

// Every token of the text as NAME(text), separated by blanks, up to the end.
std::string ScanAll(const char* text) {
  ScriptScanner scanner(text);
  std::string out;
  for (int guard = 0; guard < 100; ++guard) {
    int code = scanner.NextToken();
    if (code == Token::End) break;
    if (!out.empty()) out += ' ';
    out += std::string(TokenName(code)) + "(" + scanner.TokenText() + ")";
  }
  return out;
}

}  // namespace

TEST(ScriptScanner, TokensAndTies) {
  struct Case {
    const char* text;
    const char* tokens;
  } cases[] = {
      // Identifiers made of e and digits stay identifiers...
      {"e", "IDENT(e)"},
      {"e5", "IDENT(e5)"},
      {"ee", "IDENT(ee)"},
      // ...until a sign makes the longer integer match.
      {"e+1", "INTEGER(e+1)"},
      {"e.5", "FLOAT(e.5)"},
      {"1e5", "INTEGER(1e5)"},
      {"1-2", "INTEGER(1-2)"},
      {"+", "INTEGER(+)"},
      {"-", "INTEGER(-)"},
      {".5", "FLOAT(.5)"},
      {"5.", "INTEGER(5) DOT(.)"},
      {"1.5.3", "FLOAT(1.5) FLOAT(.3)"},
      {"1.e", "FLOAT(1.e)"},
      {"0xg", "INTEGER(0) IDENT(xg)"},
      {"0X1", "INTEGER(0) IDENT(X1)"},
      {"1E5", "INTEGER(1) IDENT(E5)"},
      {"0x1F", "HEX(0x1F)"},
      {"0x1fz", "HEX(0x1f) IDENT(z)"},
      {"#fF09", "COLOUR(#fF09)"},
      {"#", "INVALID(#)"},
      {"#g", "INVALID(#) IDENT(g)"},
      {"9x", "INTEGER(9) IDENT(x)"},
      {"_x9", "IDENT(_x9)"},
      // Strings keep their quotes; no escapes, any other byte inside.
      {"'a\"b'", "STRING('a\"b')"},
      {"\"it's\"", "STRING(\"it's\")"},
      {"'a\r\nb'", "STRING('a\r\nb')"},
      {"''", "STRING('')"},
      {"'ab", "INVALID(') IDENT(ab)"},
      // Punctuation and blanks.
      {"( ) , ; .", "LPAREN(() RPAREN()) COMMA(,) SEMICOLON(;) DOT(.)"},
      {" \t\nf \n", "IDENT(f)"},
      {"", ""},
      // Carriage return and bytes outside the language are invalid, one each.
      {"f\r", "IDENT(f) INVALID(\r)"},
      {"a\x80!", "IDENT(a) INVALID(\x80) INVALID(!)"},
      {"a=b", "IDENT(a) INVALID(=) IDENT(b)"},
  };
  for (const auto& c : cases) EXPECT_EQ(ScanAll(c.text), c.tokens) << "text: " << c.text;
}

TEST(ScriptScanner, ReadsOnlyWhatItNeeds) {
  // Read position after each token: tokens that end with a bracket, comma,
  // semicolon, closing quote or invalid character read nothing further; the
  // others read the character after them; at the end of the text it is -1.
  struct Case {
    const char* text;
    std::vector<int> positions;
  } cases[] = {
      {"f()", {2, 2, 3, -1}},
      {"f('a');", {2, 2, 5, 6, 7, -1}},
      {"ab cd", {3, -1, -1}},
      {"0xg)", {3, 4, 4, -1}},   // the failed hexadecimal try read x and g
      {"#)", {2, 2, -1}},        // the # needed the ) to know no digit follows
      {"'ab", {-1, -1, -1}},     // the unterminated string read to the end
      {"1.5.3", {4, -1, -1}},
  };
  for (const auto& c : cases) {
    ScriptScanner scanner(c.text);
    std::vector<int> positions;
    while (scanner.NextToken() != Token::End) positions.push_back(scanner.ReadPosition());
    positions.push_back(scanner.ReadPosition());
    EXPECT_EQ(positions, c.positions) << "text: " << c.text;
  }
}

TEST(ScriptScanner, LongTokensHaveNoLimit) {
  std::string longString = "'" + std::string(100000, 'x') + "'";
  ScriptScanner scanner(longString.c_str());
  EXPECT_EQ(scanner.NextToken(), Token::String);
  EXPECT_EQ(scanner.TokenText().size(), longString.size());
  EXPECT_EQ(scanner.NextToken(), Token::End);
}
