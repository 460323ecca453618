// Text of the calls the engine makes into its page.
#pragma once

#include <string>

namespace MRV2 {

/// Appends text as the inside of a JavaScript string literal (quotes not
/// included): backslash, both quotes, CR and LF escaped, other control
/// characters as \xHH, U+2028 and U+2029 as \u2028 and \u2029, '<' as \x3C
/// (so "</script>" cannot end an inline script). Bytes that are not valid
/// UTF-8 are taken as Windows-1252, so the result is valid UTF-8. A null
/// text appends "(null)".
void AppendJsStringContent(std::string* out, const char* text);

/// True when text is a call the engine's event manager makes: a function
/// name (IsEventFunctionName), '(', arguments that are integers or single-quoted
/// strings with backslash escapes, separated by ',', then ");" and the end.
/// The hosts hand the page no other text.
bool IsPageEventCall(const char* text);

/// The longest name a page function may have.
inline constexpr size_t kMaxEventNameLength = 64;

/// True when name is a page function name of at most kMaxEventNameLength
/// characters: one identifier (a letter, '_' or '$', then letters, digits,
/// '_' or '$') or identifiers joined by single dots ("app.onLoad").
bool IsEventFunctionName(const char* name);

}  // namespace MRV2
