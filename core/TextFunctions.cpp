/*
 * Converts colours, floats and integers to and from text and compares texts without regard to
 * case. Parsers read zero-terminated text, and formatters write into the caller's buffer. Floats
 * pass through FiniteFloat in both directions, so neither infinity nor NaN comes out. Letters and
 * digits follow ASCII rules whatever the locale, and the comparisons return 0 for a match and 1
 * otherwise.
 */
#include "core/TextFunctions.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace MRV2 {

namespace {

int HexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

bool IsBlank(char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }

}  // namespace

void HexDigit(char* out, int nibble) {
  nibble &= 15;
  *out = static_cast<char>(nibble < 10 ? '0' + nibble : 'A' + nibble - 10);
}

// Each group takes one or two hex digits, with blanks allowed before it: "#FF8000" gives
// 0xFFFF8000 and "# 1 2 3" gives 0xFF010203. "#FFF" fails, because the first two groups use up its
// digits. *colour is written only on success.
int ParseColorText(const char* text, unsigned* colour) {
  if (!text || *text != '#') return 1;
  const char* p = text + 1;
  unsigned groups[3];
  for (unsigned& group : groups) {
    while (IsBlank(*p)) ++p;
    int digits = 0;
    unsigned value = 0;
    while (digits < 2 && HexValue(*p) >= 0) {
      value = value * 16 + static_cast<unsigned>(HexValue(*p));
      ++p;
      ++digits;
    }
    if (digits == 0) return 1;
    group = value;
  }
  *colour = 0xFF000000u | (groups[0] << 16) | (groups[1] << 8) | groups[2];
  return 0;
}

int FormatColorText(unsigned colour, char* buffer, int size) {
  if (!buffer || size < 9) return 1;
  buffer[0] = '#';
  // The shifts run from 20 down to 0 in steps of 4, and HexDigit keeps four bits of each, so alpha
  // is dropped.
  for (int i = 0; i < 6; ++i) HexDigit(buffer + 1 + i, static_cast<int>(colour >> (20 - 4 * i)));
  buffer[7] = 0;
  return 0;
}

bool IsNumberBreak(char ch) {
  return !((ch >= '0' && ch <= '9') || ch == '+' || ch == ',' || ch == '-' || ch == '.');
}

bool DigitValue(char ch, int* value) {
  if (ch < '0' || ch > '9') return false;
  *value = ch - '0';
  return true;
}

// count gives the place of the first digit, and each further digit counts one place less while
// points and commas are skipped: "12.5" is 1 x 10 + 2 x 1 + 5 x 0.1. A second point is skipped
// too, so "1.2.3" reads as 1.23. The result is 1 when a sign ends the number, as in "1-2".
int ParseFloatText(const char* text, float* value) {
  *value = 0;
  if (!text) return 0;
  const char* p = text;
  bool negative = false;
  while (*p == '+' || *p == '-') {
    if (*p == '-') negative = true;
    ++p;
  }
  int count = 0;
  while (p[count] >= '0' && p[count] <= '9') ++count;
  int exponent = count - 1;
  double sum = 0;
  int result = 0;
  for (;; ++p) {
    char ch = *p;
    int digit;
    if (DigitValue(ch, &digit)) {
      // A zero adds nothing; past the double range its place is infinite,
      // and zero times infinity would make the sum NaN.
      if (digit != 0) sum += digit * std::pow(10.0, exponent);
      --exponent;
    } else if (ch == '.' || ch == ',') {
      continue;
    } else {
      if (ch == '+' || ch == '-') result = 1;
      break;
    }
  }
  *value = FiniteFloat(negative ? -sum : sum);
  return result;
}

float FiniteFloat(double value) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (std::isnan(value)) return 0.0f;
  if (value > kMax) return std::numeric_limits<float>::max();
  if (value < -kMax) return -std::numeric_limits<float>::max();
  return static_cast<float>(value);
}

int FormatFloatText(float value, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  constexpr float kEps = 1.1920929e-7f;
  value = FiniteFloat(value);
  int pos = 0;
  if (value < 0) {
    if (size >= 1) buffer[pos++] = '-';
    value = -value;
  }
  // place is 10^power; power, not place, says where the point goes: above
  // 1e10 the float powers of ten are no longer exact, and a point placed by
  // comparing place with 1 would be lost.
  float place = 1.0f;
  int power = 0;
  if (value >= 10.0f) {
    place = 10.0f;
    power = 1;
    for (;;) {
      float next = place * 10.0f;
      if (!(next <= value)) break;
      place = next;
      ++power;
    }
  }
  float remainder = value;
  bool pointWritten = false;
  while (pos < size) {
    // The small addend keeps a digit from coming out one too low when rounding left the remainder
    // just under it.
    double quotient = (static_cast<double>(remainder) + 1.1920928955078125e-7) / place;
    int digit = static_cast<int>(quotient);
    if (digit < 0) digit = 0;
    if (digit > 9) digit = 9;
    buffer[pos++] = static_cast<char>('0' + digit);
    remainder = static_cast<float>(remainder - static_cast<double>(digit) * place);
    if (!pointWritten && power == 0) {
      if (pos < size) buffer[pos++] = '.';
      pointWritten = true;
    }
    place = place / 10.0f;
    --power;
    // After the sixth decimal place is about 1e-7, which is below kEps, so no more are written.
    if (!(place > kEps)) break;
  }
  // A full buffer gives up its last character for the terminator.
  if (pos == size) --pos;
  // Only zeros behind a decimal point that made it into the text are trimmed.
  const char* point = static_cast<const char*>(std::memchr(buffer, '.', static_cast<size_t>(pos)));
  // Trimming stops at the point, so 5 is written as "5.".
  if (point)
    while (pos > 0 && buffer[pos - 1] == '0') --pos;
  buffer[pos] = 0;
  return 0;
}

bool IsIntegerBreak(char ch) { return !((ch >= '0' && ch <= '9') || ch == '+' || ch == '-'); }

int ParseIntText(const char* text, int* value) {
  *value = 0;
  if (!text) return 0;
  const char* p = text;
  bool negative = false;
  // Text before the first digit is skipped, and a minus anywhere in it makes the number negative.
  while (*p && !(*p >= '0' && *p <= '9')) {
    if (*p == '-') negative = true;
    ++p;
  }
  uint64_t accumulated = 0;
  for (; *p >= '0' && *p <= '9'; ++p) accumulated = accumulated * 10 + static_cast<uint64_t>(*p - '0');
  // Only the low 32 bits count: "4294967297" reads as 1.
  uint32_t low = static_cast<uint32_t>(accumulated);
  if (negative) low = 0u - low;
  *value = static_cast<int>(low);
  return 0;
}

int FormatIntText(int value, char* buffer, int size) {
  if (!buffer) return 0;
  char digits[16];
  int count = 0;
  // Negated as unsigned, because the magnitude of the lowest int, 2147483648, does not fit an int.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  int pos = 0;
  if (value < 0 && size > 0) buffer[pos++] = '-';
  while (count > 0 && pos < size) buffer[pos++] = digits[--count];
  buffer[pos < 0 ? 0 : pos] = 0;
  return 0;
}

namespace {
bool AtLooseEnd(const char* p) { return *p == 0 || *p == '\r'; }
void SkipLoose(const char*& p) {
  while (*p == ' ' || *p == '"') ++p;
}
char LooseUpper(char ch) { return static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch); }
}  // namespace

int CompareNoCaseText(const char* a, const char* b) {
  if (!a || !b) return 1;
  for (;; ++a, ++b) {
    char ca = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 32) : *a;
    char cb = *b >= 'a' && *b <= 'z' ? static_cast<char>(*b - 32) : *b;
    if (ca != cb) return 1;
    if (ca == 0) return 0;
  }
}

// Spaces and double quotes are ignored, and a carriage return ends a text as a zero does, so "My
// Name" with its quotes matches myname. Two empty texts do not match, but two that hold only
// spaces do.
int CompareLooseText(const char* a, const char* b) {
  if (!a || !b || AtLooseEnd(a) || AtLooseEnd(b)) return 1;
  for (;;) {
    SkipLoose(a);
    SkipLoose(b);
    if (AtLooseEnd(a) || AtLooseEnd(b)) break;
    if (LooseUpper(*a) != LooseUpper(*b)) return 1;
    ++a;
    ++b;
  }
  SkipLoose(a);
  SkipLoose(b);
  return AtLooseEnd(a) && AtLooseEnd(b) ? 0 : 1;
}

}  // namespace MRV2
