#include <gtest/gtest.h>

#include <string>

#include "script/ParseTree.h"
#include "script/ScriptParser.h"
#include "tests/script/ScriptTestSupport.h"
#include "tests/support/TestEnvironment.h"

using namespace MRV2;
using MRV2Test::ChainText;
using MRV2Test::CollectingSink;
using MRV2Test::LiveElements;
using MRV2Test::ScopedCore;

namespace {

struct Parsed {
  int result;
  std::string chain;     // ChainText of the root's chain; "-" without root
  std::string messages;  // everything the sink received
};

Parsed ParseText(Core* core, const std::string& text) {
  CollectingSink sink;
  ScriptNode* root = nullptr;
  int result = ParseScript(text.c_str(), &root, &sink, core);
  Parsed parsed{result, root ? ChainText(root->Chain()) : "-", sink.Joined()};
  delete root;
  return parsed;
}

std::string Nested(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += "f(";
  for (int i = 0; i < levels; ++i) text += ")";
  return text;
}

}  // namespace

TEST(ScriptParser, WhereAStatementEnds) {
  ScopedCore core;
  struct Case {
    const char* text;
    const char* chain;
  } cases[] = {
      // Empty statements: nothing, a semicolon, or a first token that cannot
      // start a chain (it is dropped).
      {"", ""},
      {";", ""},
      {"5", ""},
      {"(x)", ""},
      {".f()", ""},
      {",,", ""},
      {"'s' f()", ""},
      // One statement per compile: a complete chain ends at the first token
      // that cannot continue it.
      {"f()", "f(_)"},
      {"f() g()", "f(_)"},
      {"f(); g()", "f(_)"},
      {"f();", "f(_)"},
      {"f(1)(", "f(n:1)"},
      {"f(1) 'x'", "f(n:1)"},
      // Arguments: literals, empty ones and nested chains.
      {"f(,)", "f(_,_)"},
      {"f(1,)", "f(n:1,_)"},
      {"Set(1e5)", "Set(n:1e5)"},
      {"a(1).b(c(2).d(), 'x', \"y z\")", "a(n:1).b(c(n:2).d(_),s:x,s:y z)"},
      {"f(0x10, #FF0000, 1.50, -.5, 007)", "f(n:16,n:16711680,f:1.50,f:-.5,n:007)"},
      {"f('a\r\nb')", "f(s:a\r\nb)"},
      {" f ( 1 , 2 ) . g ( ) ", "f(n:1,n:2).g(_)"},
  };
  for (const auto& c : cases) {
    Parsed p = ParseText(core.get(), c.text);
    EXPECT_EQ(p.result, 0) << c.text;
    EXPECT_EQ(p.chain, c.chain) << c.text;
    EXPECT_EQ(p.messages, "") << c.text;
  }
}

TEST(ScriptParser, ErrorsWithPositions) {
  ScopedCore core;
  struct Case {
    const char* text;
    int result;
    const char* message;
  } cases[] = {
      {"Node(1)!", 1, "Invalid token: (!) at (8)"},
      {"f(1 2)", 2, "Syntax error: (2) at (6)"},
      {"f(a)", 2, "Syntax error: ()) at (4)"},
      {"f(", 2, "Syntax error: () at (-1)"},
      {"f(1", 2, "Syntax error: () at (-1)"},
      {"Colour(#)", 1, "Invalid token: (#) at (9)"},
      {"f().", 2, "Syntax error: () at (-1)"},
      {"f", 2, "Syntax error: () at (-1)"},
      // The token after a complete statement is still scanned.
      {"f();!", 1, "Invalid token: (!) at (5)"},
      {"f() !", 1, "Invalid token: (!) at (5)"},
      {"f()\r\n", 1, "Invalid token: (\r) at (4)"},
      {"f('it''s')", 2, "Syntax error: ('s') at (9)"},
      {"Set(e5)", 2, "Syntax error: ()) at (7)"},
      {"f('abc", 1, "Invalid token: (') at (-1)"},
      {"f(.)", 2, "Syntax error: (.) at (4)"},
      {"f(1).;", 2, "Syntax error: (;) at (6)"},
      {"f(g() h)", 2, "Syntax error: (h) at (8)"},
      {"!", 1, "Invalid token: (!) at (1)"},
  };
  for (const auto& c : cases) {
    Parsed p = ParseText(core.get(), c.text);
    EXPECT_EQ(p.result, c.result) << c.text;
    EXPECT_EQ(p.chain, "-") << c.text;
    EXPECT_EQ(p.messages, c.message) << c.text;
  }
}

TEST(ScriptParser, NestingLimit) {
  ScopedCore core;
  // 49 calls open at once compile, also with several arguments and chains
  // at every level.
  EXPECT_EQ(ParseText(core.get(), Nested(49)).result, 0);
  std::string wide;
  for (int i = 0; i < 48; ++i) wide += "a(1, 'x', b().";
  wide += "c(2, 3)";
  for (int i = 0; i < 48; ++i) wide += ")";
  Parsed p = ParseText(core.get(), wide);
  EXPECT_EQ(p.result, 0) << p.messages;

  // The 50th fails the compile at its '(' instead of starting over.
  Parsed deep = ParseText(core.get(), Nested(50));
  EXPECT_EQ(deep.result, 2);
  EXPECT_EQ(deep.chain, "-");
  EXPECT_EQ(deep.messages, "Syntax error: (() at (100)");
  EXPECT_EQ(ParseText(core.get(), Nested(200)).result, 2);
}

TEST(ScriptParser, LongChainsAndListsParse) {
  ScopedCore core;
  LiveElements live;
  std::string chain = "f()";
  for (int i = 0; i < 5000; ++i) chain += ".g(1,2)";
  Parsed p = ParseText(core.get(), chain);
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.chain.size(), 4 + 5000 * std::string(".g(n:1,n:2)").size());
  EXPECT_EQ(live.Delta(), 0);
}

// The tree keeps the first 20 arguments of a call (no call takes more), so a
// text of many arguments costs no memory for each one; what follows the
// call, and the arguments' nested chains, parse as before.
TEST(ScriptParser, ACallKeepsTwentyArguments) {
  ScopedCore core;
  LiveElements live;
  auto list = [](int count, const std::string& argument) {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? "," : "") + argument;
    return text;
  };
  EXPECT_EQ(ParseText(core.get(), "f(" + list(20, "1") + ")").chain, "f(" + list(20, "n:1") + ")");
  EXPECT_EQ(ParseText(core.get(), "f(" + list(100000, "") + ").g(2)").chain, "f(" + list(20, "_") + ").g(n:2)");
  EXPECT_EQ(ParseText(core.get(), "f(" + list(25, "a(1)") + ")").chain, "f(" + list(20, "a(n:1)") + ")");
  EXPECT_EQ(live.Delta(), 0);
}

TEST(ScriptParser, FailedParsesLeaveNothing) {
  ScopedCore core;
  LiveElements live;
  for (const char* text : {"a(1, 'x', b(2).c(#FF, 0x1, 1.5) d", "a(b(c(d('x')", "a(1).b('y').c(2)!", "f(g(",
                           "a(b(c(1)).", "x(1).y(2);;"})
    ParseText(core.get(), text);
  ParseText(core.get(), Nested(60));
  EXPECT_EQ(live.Delta(), 0);
}

TEST(ScriptParser, WithoutSinkMessagesAreDropped) {
  ScopedCore core;
  ScriptNode* root = reinterpret_cast<ScriptNode*>(1);
  EXPECT_EQ(ParseScript("f(", &root, nullptr, core.get()), 2);
  EXPECT_EQ(root, nullptr);
  EXPECT_EQ(ParseScript(nullptr, &root, nullptr, core.get()), 0);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->Chain(), nullptr);
  delete root;
}
