// The scanner of the script language: turns a text into tokens by the
// longest match, earlier rules winning ties, reading its input one character
// at a time and only when it needs one.
#pragma once

#include <string>

namespace MRV2 {

/// Token codes; they are also the grammar's terminal symbols. 0 is the end
/// of the text.
namespace Token {
enum : int {
  End = 0,
  LParen = 1,
  RParen = 2,
  Comma = 3,
  Dot = 4,
  Semicolon = 5,
  Colour = 6,
  Float = 7,
  Hex = 8,
  Ident = 9,
  Integer = 10,
  String = 11,
  Invalid = 12,
};
}  // namespace Token

/// Scans one zero-terminated text. Blanks (space, tab, line feed) separate
/// tokens and are dropped; carriage return and every character outside the
/// language is an Invalid token of its own.
class ScriptScanner {
public:
  /// text must stay valid while the scanner is used; null scans as empty.
  explicit ScriptScanner(const char* text);

  /// The next token's code; Token::End at the end of the text.
  int NextToken();
  /// The text the last token matched (empty for Token::End).
  const std::string& TokenText() const { return mTokenText; }
  /// How many characters the scanner has read from the text so far, or -1
  /// once it has tried to read past the end.
  int ReadPosition() const { return mAtEnd ? -1 : mReadCount; }

private:
  // Returns the next character of the text, -1 at the end.
  int ReadCharacter();

  const char* mText;
  int mReadCount = 0;
  bool mAtEnd = false;
  // Characters read but not yet consumed by a token; mStart is where the
  // next token begins.
  std::string mBuffer;
  size_t mStart = 0;
  std::string mTokenText;
};

}  // namespace MRV2
