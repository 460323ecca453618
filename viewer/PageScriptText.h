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

}  // namespace MRV2
