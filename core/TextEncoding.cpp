/*
 * Turns 8-bit text of mixed origin into valid UTF-8. AppendAsUtf8 walks the text and asks
 * DecodeUtf8 at each position: a valid sequence is copied whole; otherwise one byte is mapped
 * through Windows1252ToUnicode and written by AppendUtf8, and the walk goes on at the next byte.
 * The functions keep no state between calls.
 */
#include "core/TextEncoding.h"

namespace MRV2 {

namespace {

// Characters 0x80-0x9F of Windows-1252; the unassigned ones keep their
// value.
constexpr uint16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

int DecodeUtf8(const unsigned char* text, size_t available, uint32_t* code) {
  if (available == 0) return -1;
  unsigned char lead = text[0];
  if (lead < 0x80) {
    *code = lead;
    return 1;
  }
  int length;
  uint32_t value;
  uint32_t minimum;
  // C0 and C1 could only start overlong forms, and F5 and up only values above U+10FFFF, so they
  // are refused at once, as is a stray continuation byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    minimum = 0x10000;
  } else {
    return 0;
  }
  for (int i = 1; i < length; ++i) {
    if (static_cast<size_t>(i) >= available) {
      // Cut off: a valid start only when what is there could still lead to
      // a valid character.
      if (i == 2) {
        uint32_t partial = value;  // lead and second byte
        // With six more bits to come, partial is the final value divided by 64. ED A0 gives 0x360,
        // the start of the surrogates at 0xD800, and is refused; below 0x20 the value would stay
        // under 0x800.
        if (length == 3 && (partial < 0x20 || (partial >= 0x360 && partial < 0x380))) return 0;
        if (length == 4 && (partial < 0x10 || partial > 0x10F)) return 0;
      }
      return -1;
    }
    if (!IsContinuation(text[i])) return 0;
    value = (value << 6) | (text[i] & 0x3F);
  }
  // The minimum catches overlong forms such as E0 80 80, whose value 0 is below 0x800.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code = value;
  return length;
}

uint32_t Windows1252ToUnicode(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kWindows1252High[byte - 0x80];
  return byte;
}

void AppendUtf8(std::string* out, uint32_t code) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

void AppendAsUtf8(std::string* out, const char* text, size_t length) {
  auto* bytes = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0; i < length;) {
    uint32_t code = 0;
    int n = DecodeUtf8(bytes + i, length - i, &code);
    if (n > 0) {
      out->append(text + i, static_cast<size_t>(n));
      i += static_cast<size_t>(n);
    } else {
      // Also reached for -1: a lone E9 at the end becomes U+00E9, written as C3 A9.
      AppendUtf8(out, Windows1252ToUnicode(bytes[i]));
      ++i;
    }
  }
}

}  // namespace MRV2
