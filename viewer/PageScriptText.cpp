/*
 * Escapes text for a JavaScript string literal and checks that a piece of script is one plain
 * call. AppendJsStringContent decodes its input character by character and hands each code to
 * AppendCode, while the two checks only read their text and share DottedNameLength for the
 * function name. No state is kept between calls.
 */
#include "viewer/PageScriptText.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/TextEncoding.h"

namespace MRV2 {

namespace {

bool IsIdentifierStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }
bool IsIdentifierChar(char c) { return IsIdentifierStart(c) || std::isdigit(static_cast<unsigned char>(c)); }

/// The length of the dotted name text starts with (identifiers joined by
/// single dots, the longest such prefix), or 0 when it starts with none.
size_t DottedNameLength(const char* text) {
  const char* p = text;
  for (;;) {
    // A dot needs an identifier after it, so "app." and "app..x" give 0, not the 3 of "app".
    if (!IsIdentifierStart(*p)) return 0;
    while (IsIdentifierChar(*p)) ++p;
    if (*p != '.') break;
    ++p;
  }
  return static_cast<size_t>(p - text);
}

void AppendCode(std::string* out, uint32_t code) {
  char escape[8];
  switch (code) {
    case '\\': out->append("\\\\"); return;
    case '\'': out->append("\\'"); return;
    case '"': out->append("\\\""); return;
    case '\r': out->append("\\r"); return;
    case '\n': out->append("\\n"); return;
    case '<': out->append("\\x3C"); return;
    case 0x2028: out->append("\\u2028"); return;
    case 0x2029: out->append("\\u2029"); return;
    default: break;
  }
  // Two hex digits are enough, as the largest code here is 0x9F; a tab becomes \x09.
  if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
    std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(code));
    out->append(escape);
    return;
  }
  AppendUtf8(out, code);
}

}  // namespace

void AppendJsStringContent(std::string* out, const char* text) {
  if (!text) {
    out->append("(null)");
    return;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  size_t left = std::strlen(text);
  while (left > 0) {
    uint32_t code = 0;
    int length = DecodeUtf8(p, left, &code);
    // An undecodable byte is consumed alone, so the loop still advances; a lone 0xE9 becomes
    // U+00E9, two bytes of UTF-8.
    if (length <= 0) {
      code = Windows1252ToUnicode(*p);
      length = 1;
    }
    AppendCode(out, code);
    p += length;
    left -= static_cast<size_t>(length);
  }
}

bool IsPageEventCall(const char* text) {
  if (!text) return false;
  const size_t nameLength = DottedNameLength(text);
  if (nameLength == 0 || nameLength > kMaxEventNameLength) return false;
  const char* p = text + nameLength;
  if (*p++ != '(') return false;
  if (*p != ')') {
    for (;;) {
      if (*p == '\'') {
        ++p;
        while (*p && *p != '\'') {
          if (*p == '\\') {
            // A backslash right before the terminator must fail here, or the two steps below would
            // carry p past the end of the text.
            if (!p[1]) return false;
            ++p;
          }
          ++p;
        }
        if (*p++ != '\'') return false;
      } else {
        if (*p == '-') ++p;
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
        while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
      }
      // A comma demands another argument: "f(1,);" is refused, and so is "f(1, 2);" because a
      // space starts none.
      if (*p != ',') break;
      ++p;
    }
  }
  return p[0] == ')' && p[1] == ';' && p[2] == '\0';
}

bool IsEventFunctionName(const char* name) {
  if (!name) return false;
  const size_t length = DottedNameLength(name);
  return length > 0 && length <= kMaxEventNameLength && name[length] == '\0';
}

}  // namespace MRV2
