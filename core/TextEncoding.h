// UTF-8 checks and the Windows-1252 fallback used where the engine's 8-bit
// texts meet XML: texts are UTF-8, and bytes that are not valid UTF-8 (old
// content written in the Windows code page) are taken as Windows-1252.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace MRV2 {

/// Decodes the UTF-8 sequence at text. The length (1-4) and *code for a
/// valid sequence (shortest form, no surrogates, at most U+10FFFF); 0 when
/// the bytes are not valid UTF-8; -1 when the available bytes are a valid
/// start of a longer sequence that is cut off.
int DecodeUtf8(const unsigned char* text, size_t available, uint32_t* code);
/// The Unicode character of a Windows-1252 byte (the five bytes the code
/// page leaves unassigned map to the control characters of the same value).
uint32_t Windows1252ToUnicode(unsigned char byte);
/// Appends code (at most U+10FFFF) as UTF-8.
void AppendUtf8(std::string* out, uint32_t code);
/// Appends length bytes of text as valid UTF-8: valid sequences unchanged,
/// every other byte as its Windows-1252 character.
void AppendAsUtf8(std::string* out, const char* text, size_t length);

}  // namespace MRV2
