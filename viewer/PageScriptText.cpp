#include "viewer/PageScriptText.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/TextEncoding.h"

namespace MRV2 {

namespace {

bool IsIdentifierStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }
bool IsIdentifierChar(char c) { return IsIdentifierStart(c) || std::isdigit(static_cast<unsigned char>(c)); }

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
  const char* p = text;
  // A name of dotted identifiers.
  for (;;) {
    if (!IsIdentifierStart(*p)) return false;
    while (IsIdentifierChar(*p)) ++p;
    if (*p != '.') break;
    ++p;
  }
  if (*p++ != '(') return false;
  if (*p != ')') {
    for (;;) {
      if (*p == '\'') {
        ++p;
        while (*p && *p != '\'') {
          if (*p == '\\') {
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
      if (*p != ',') break;
      ++p;
    }
  }
  return p[0] == ')' && p[1] == ';' && p[2] == '\0';
}

bool IsEventFunctionName(const char* name) {
  if (!name || !IsIdentifierStart(*name)) return false;
  size_t length = 0;
  for (const char* p = name; *p; ++p, ++length)
    if (!IsIdentifierChar(*p) || length >= kMaxEventNameLength) return false;
  return true;
}

}  // namespace MRV2
