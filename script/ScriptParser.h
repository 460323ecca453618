// The parser of the script language and the driver that compiles one
// statement of a text into a tree.
//
// Grammar (terminals are the scanner's token codes):
//   statement ::= chain | chain SEMICOLON | (nothing)
//   chain     ::= chain DOT call | call
//   call      ::= IDENT LPAREN arguments RPAREN
//   arguments ::= arguments COMMA argument | argument
//   argument  ::= INTEGER | FLOAT | STRING | HEX | COLOUR | chain | (nothing)
// The parser is LALR(1) with default reductions: a state with a single
// reduction reduces on any token, so a statement ends at the first token that
// cannot continue it, and that token is dropped.
#pragma once

namespace MRV2 {

class Core;
class ScriptError;
class ScriptNode;

/// At most this many calls can be open (inside each other's argument lists)
/// at once; one more fails the parse with a syntax error at its '('. It keeps
/// the tree's depth, and with it the recursion of binding, running and
/// deleting, bounded.
inline constexpr int kMaxOpenCalls = 49;

/// A token handed to the parser: its code and, for literals and
/// identifiers, a heap copy of the matched text (null otherwise).
struct ScriptToken {
  int code;
  char* text;
};

/// A token record for code; text is copied only for the codes that carry
/// one. Null when the copy cannot be made.
ScriptToken* MakeToken(int code, const char* text);
void FreeToken(ScriptToken* token);

/// What the parser reports to its driver.
struct ParseState {
  /// Set when the parser gave up (syntax error or too deep a nesting).
  bool error = false;
  /// Set when a statement is complete; the driver owns it from then on.
  ScriptNode* root = nullptr;
  /// The Core whose String elements the tree's texts live in.
  Core* core = nullptr;
};

struct ScriptParser;

/// A parser with its stack allocated once; null when out of memory.
ScriptParser* ParseAlloc();
/// Feeds one token (code 0 for the end of the text); the parser takes over
/// token (which may be null for codes that carry no text).
void Parse(ScriptParser* parser, int tokenCode, ScriptToken* token, ParseState* state);
/// Frees the parser and whatever is still on its stack.
void ParseFree(ScriptParser* parser);

/// Compiles the first statement of text into a tree. 0 and *root set; 1
/// after an invalid token (or when memory ran out), 2 after a syntax error,
/// both with *root null and the message ("Invalid token: (%s) at (%d)",
/// "Syntax error: (%s) at (%d)") handed to the sink when there is one. The
/// tree's texts are made by core (the current Core when null). Any thread.
int ParseScript(const char* text, ScriptNode** root, ScriptError* sink, Core* core = nullptr);

}  // namespace MRV2
