#include "script/ScriptScanner.h"

namespace MRV2 {

namespace {

// The lexical rules in the order that breaks ties between matches of equal
// length. Each rule is a small automaton; the scanner runs all of them side
// by side, which is the same as running their combined automaton.
enum Rule : int {
  kBlanks,
  kRParen,
  kLParen,
  kComma,
  kDot,
  kSemicolon,
  kIdent,
  kInteger,
  kFloat,
  kHex,
  kColour,
  kString,
  kInvalid,
  kRuleCount
};

constexpr int kTokenOfRule[kRuleCount] = {
    -1,         Token::RParen,  Token::LParen, Token::Comma, Token::Dot,    Token::Semicolon, Token::Ident,
    Token::Integer, Token::Float, Token::Hex,  Token::Colour, Token::String, Token::Invalid,
};

constexpr int kDead = -1;

bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\n'; }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsHexDigit(int c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Characters numbers are made of: digits, both signs and the lower-case e.
bool IsNumberCharacter(int c) { return IsDigit(c) || c == '+' || c == '-' || c == 'e'; }

int SingleCharacter(int state, int c, int wanted) { return state == 0 && c == wanted ? 1 : kDead; }

// The state the rule's automaton reaches from state on character c.
int Step(int rule, int state, int c) {
  switch (rule) {
    case kBlanks:
      return IsBlank(c) ? 1 : kDead;
    case kRParen:
      return SingleCharacter(state, c, ')');
    case kLParen:
      return SingleCharacter(state, c, '(');
    case kComma:
      return SingleCharacter(state, c, ',');
    case kDot:
      return SingleCharacter(state, c, '.');
    case kSemicolon:
      return SingleCharacter(state, c, ';');
    case kIdent:
      if (state == 0) return IsLetter(c) ? 1 : kDead;
      return IsLetter(c) || IsDigit(c) ? 1 : kDead;
    case kInteger:
      return IsNumberCharacter(c) ? 1 : kDead;
    case kFloat:
      // 0 start, 1 digits before the point, 2 after the point, 3 fraction.
      if (state <= 1) return IsNumberCharacter(c) ? 1 : c == '.' ? 2 : kDead;
      return IsNumberCharacter(c) ? 3 : kDead;
    case kHex:
      // 0 start, 1 after "0", 2 after "0x", 3 digits.
      if (state == 0) return c == '0' ? 1 : kDead;
      if (state == 1) return c == 'x' ? 2 : kDead;
      return IsHexDigit(c) ? 3 : kDead;
    case kColour:
      if (state == 0) return c == '#' ? 1 : kDead;
      return IsHexDigit(c) ? 2 : kDead;
    case kString:
      // 1 inside single quotes, 3 inside double quotes, 2 and 4 closed.
      if (state == 0) return c == '\'' ? 1 : c == '"' ? 3 : kDead;
      if (state == 1) return c == '\'' ? 2 : 1;
      if (state == 3) return c == '"' ? 4 : 3;
      return kDead;
    case kInvalid:
      return state == 0 && c != '\n' ? 1 : kDead;
  }
  return kDead;
}

bool Accepts(int rule, int state) {
  switch (rule) {
    case kFloat:
    case kHex:
      return state == 3;
    case kColour:
      return state == 2;
    case kString:
      return state == 2 || state == 4;
    default:
      return state == 1;
  }
}

// Whether any character leads on from the state. A match that stands in a
// state without exits ends without looking at the next character.
bool HasExits(int rule, int state) {
  switch (rule) {
    case kRParen:
    case kLParen:
    case kComma:
    case kDot:
    case kSemicolon:
    case kInvalid:
      return state == 0;
    case kString:
      return state == 0 || state == 1 || state == 3;
    default:
      return true;
  }
}

}  // namespace

ScriptScanner::ScriptScanner(const char* text) : mText(text ? text : "") {}

int ScriptScanner::ReadCharacter() {
  if (mAtEnd) return -1;
  unsigned char c = static_cast<unsigned char>(mText[mReadCount]);
  if (c == 0) {
    mAtEnd = true;
    return -1;
  }
  ++mReadCount;
  return c;
}

int ScriptScanner::NextToken() {
  for (;;) {
    // Drop what earlier tokens consumed.
    mBuffer.erase(0, mStart);
    mStart = 0;

    int states[kRuleCount] = {};
    size_t length = 0;
    int acceptedRule = kDead;
    size_t acceptedLength = 0;
    for (;;) {
      bool exits = false;
      for (int r = 0; r < kRuleCount && !exits; ++r)
        if (states[r] != kDead && HasExits(r, states[r])) exits = true;
      if (!exits) break;

      int c;
      if (length < mBuffer.size()) {
        c = static_cast<unsigned char>(mBuffer[length]);
      } else {
        c = ReadCharacter();
        if (c < 0) break;
        mBuffer += static_cast<char>(c);
      }
      bool alive = false;
      for (int r = 0; r < kRuleCount; ++r) {
        if (states[r] == kDead) continue;
        states[r] = Step(r, states[r], c);
        if (states[r] != kDead) alive = true;
      }
      if (!alive) break;
      ++length;
      for (int r = 0; r < kRuleCount; ++r) {
        if (states[r] != kDead && Accepts(r, states[r])) {
          acceptedRule = r;
          acceptedLength = length;
          break;
        }
      }
    }

    if (acceptedRule == kDead) {
      // Nothing left: the end of the text.
      mTokenText.clear();
      return Token::End;
    }
    mTokenText.assign(mBuffer, 0, acceptedLength);
    mStart = acceptedLength;
    if (acceptedRule == kBlanks) continue;
    return kTokenOfRule[acceptedRule];
  }
}

}  // namespace MRV2
