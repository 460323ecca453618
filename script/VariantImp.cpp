/*
 * Turns script literals and values into integers, floats, vectors and text, and back. The free
 * functions scan and format plain C strings, and VariantImp uses them behind a type letter, an
 * integer, three float cells and one lazily made String. That String is the value itself for type
 * 's' and a cache of the written form for the other types. Number and vector setters therefore
 * drop it, and GetString builds it again when asked. SetLiteral relies on this order: it sets the
 * value first, then stores the text.
 */
#include "script/VariantImp.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "core/Core.h"
#include "core/String.h"
#include "core/TextFunctions.h"

namespace MRV2 {

namespace {

constexpr float kFloatMax = std::numeric_limits<float>::max();

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// The -1 for any other character, the terminating zero included, is what ends the loop in
// ScanHexDigits.
int HexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// Decides the saturated value of a number text whose conversion left the
// float range: its magnitude is the mantissa's times ten to the exponent.
float SaturatedValue(const std::string& mantissa, long exponent, bool negative) {
  // Position of the first nonzero digit relative to the decimal point gives
  // the decimal order of magnitude of the mantissa.
  long order = 0;
  bool seenPoint = false;
  long integerDigits = 0;
  long leadingFractionZeros = 0;
  bool nonzero = false;
  for (char ch : mantissa) {
    if (ch == '.') {
      seenPoint = true;
      continue;
    }
    if (!IsDigit(ch)) continue;
    if (!seenPoint) {
      // Leading zeros do not count but later ones do: "007" has one integer digit, "100" has
      // three.
      if (ch != '0' || integerDigits > 0) ++integerDigits;
      if (ch != '0') nonzero = true;
    } else if (!nonzero) {
      if (ch == '0')
        ++leadingFractionZeros;
      else
        nonzero = true;
    }
  }
  // A zero mantissa stays zero, with its sign, however large the exponent is.
  if (!nonzero) return negative ? -0.0f : 0.0f;
  // "123.4" has three integer digits and order 2; "0.0012" has two leading fraction zeros and
  // order -3.
  order = integerDigits > 0 ? integerDigits - 1 : -(leadingFractionZeros + 1);
  // Only values far outside the float range come here, so the sign of the sum is enough: "1e50"
  // gives 50 and the largest float, "0.001e-50" gives -53 and zero.
  float magnitude = order + exponent >= 0 ? kFloatMax : 0.0f;
  return negative ? -magnitude : magnitude;
}

}  // namespace

float ScanFloatLiteral(const char* text) {
  if (!text) return 0;
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  std::string mantissa;
  int digits = 0;
  while (IsDigit(*p)) {
    mantissa += *p++;
    ++digits;
  }
  if (*p == '.') {
    mantissa += *p++;
    while (IsDigit(*p)) {
      mantissa += *p++;
      ++digits;
    }
  }
  // A sign or a point alone is no number, so "-." reads as 0.
  if (digits == 0) return 0;
  long exponent = 0;
  bool hasExponent = false;
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    bool negativeExponent = false;
    if (*q == '+' || *q == '-') negativeExponent = *q++ == '-';
    // An 'e' without digits after it does not belong to the number: "2e+" reads as 2.
    if (IsDigit(*q)) {
      while (IsDigit(*q)) {
        // Keep the exponent bounded; anything this large saturates anyway.
        if (exponent < 100000) exponent = exponent * 10 + (*q - '0');
        ++q;
      }
      if (negativeExponent) exponent = -exponent;
      hasExponent = true;
    }
  }
  // The number is put together again because std::from_chars accepts neither a leading '+' nor
  // leading blanks, and because the exponent may have been bounded.
  std::string number;
  if (negative) number += '-';
  number += mantissa;
  if (hasExponent) {
    number += 'e';
    number += std::to_string(exponent);
  }
  float value = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  (void)end;
  if (error == std::errc()) {
    if (std::isinf(value)) return negative ? -kFloatMax : kFloatMax;
    return value;
  }
  // On a range error from_chars leaves value untouched and does not tell overflow from underflow,
  // so the digits must decide.
  return SaturatedValue(mantissa, exponent, negative);
}

unsigned ScanHexDigits(const char* text) {
  unsigned value = 0;
  if (!text) return 0;
  for (const char* p = text; HexValue(*p) >= 0; ++p) value = value * 16u + static_cast<unsigned>(HexValue(*p));
  return value;
}

// std::to_chars writes no terminator, so one byte of size is held back for it. A text that does
// not fit leaves an empty string and returns 0.
int FormatGeneralFloat(float value, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  // "inf" and "nan" are no numbers to the script's readers: an infinity is
  // written as the largest float of its sign, which a float literal reads
  // back, and NaN as 0.
  auto [end, error] = std::to_chars(buffer, buffer + size - 1, static_cast<double>(FiniteFloat(value)),
                                    std::chars_format::general, 6);
  if (error != std::errc()) {
    buffer[0] = 0;
    return 0;
  }
  *end = 0;
  return static_cast<int>(end - buffer);
}

VariantImp::VariantImp(Core* core) : mCore(core) {}

VariantImp::~VariantImp() { DropText(); }

void VariantImp::DropText() { ReleaseAndClear(mText); }

int VariantImp::StoreText(const char* text) {
  if (!mText) {
    Core* core = mCore ? mCore : CurrentCore();
    Element* made = core ? core->Create(Kind::String, 0) : nullptr;
    if (!made) return 1;
    // This reference makes the value an owner of the String; DropText gives it back.
    made->AddRef();
    mText = static_cast<String*>(made);
  }
  return mText->Set(text);
}

void VariantImp::SetLiteral(const char* text, LiteralKind kind) {
  if (!text) text = "";
  char decimal[16];
  switch (kind) {
    case LiteralKind::Integer: {
      int value = 0;
      ParseIntText(text, &value);
      // Must come before StoreText, since SetInteger drops the text. "007" then reads as 7 but
      // still prints as "007".
      SetInteger(value);
      StoreText(text);
      break;
    }
    case LiteralKind::Float:
      SetFloat(ScanFloatLiteral(text));
      StoreText(text);
      break;
    case LiteralKind::String: {
      size_t length = std::strlen(text);
      // The first and last characters are cut without being looked at; a text shorter than two
      // characters becomes an empty string.
      std::string inner = length >= 2 ? std::string(text + 1, length - 2) : std::string();
      SetString(inner.c_str());
      break;
    }
    case LiteralKind::Hex:
    case LiteralKind::Colour: {
      const char* digits = text + (kind == LiteralKind::Hex ? (std::strncmp(text, "0x", 2) == 0 ? 2 : 0)
                                                             : (text[0] == '#' ? 1 : 0));
      // Eight digits with the top bit set turn negative: "0xFFFFFFFF" becomes -1 and its text
      // "-1", while "#FF8000" becomes 16744448.
      int value = static_cast<int>(ScanHexDigits(digits));
      SetInteger(value);
      FormatIntText(value, decimal, sizeof(decimal) - 1);
      StoreText(decimal);
      break;
    }
  }
}

int VariantImp::GetInteger(int defaultValue) {
  switch (mType) {
    case 'n':
      return mInteger;
    case 'f': {
      float f = mCells[0];
      // Casting NaN or an out-of-range float to int is undefined in C++, so these cases are
      // settled before the cast.
      if (std::isnan(f)) return 0;
      // The limit is 2^31 because the largest int has no exact float; the next float below,
      // 2147483520, still fits.
      if (f >= 2147483648.0f) return std::numeric_limits<int>::max();
      if (f <= -2147483648.0f) return std::numeric_limits<int>::min();
      return static_cast<int>(f);
    }
    case 's': {
      int value = 0;
      ParseIntText(mText ? mText->GetText() : "", &value);
      return value;
    }
    default:
      return defaultValue;
  }
}

float VariantImp::GetFloat(float defaultValue) {
  switch (mType) {
    case 'f':
      return mCells[0];
    // Integers beyond 2^24 may be rounded: 16777217 becomes 16777216.
    case 'n':
      return static_cast<float>(mInteger);
    case 's': {
      float value = 0;
      const char* text = mText ? mText->GetText() : nullptr;
      if (ParseFloatText(text ? text : "", &value) != 0) return defaultValue;
      return value;
    }
    default:
      return defaultValue;
  }
}

const char* VariantImp::GetString(const char* defaultValue) {
  if (mType == '_') return defaultValue;
  if (mType == 's') {
    const char* text = mText ? mText->GetText() : nullptr;
    return text ? text : defaultValue;
  }
  // Text already present is returned as it is, so a float literal written "1.50" keeps its last
  // zero, while SetFloat(1.5f) gives "1.5".
  if (!mText || !mText->GetText()) {
    // Long enough for three "%g" floats and their separators.
    char buffer[64];
    if (mType == 'n') {
      std::snprintf(buffer, sizeof(buffer), "%d", mInteger);
    } else if (mType == 'f') {
      FormatGeneralFloat(mCells[0], buffer, sizeof(buffer));
    } else {
      // The longest part, such as "-3.40282e+38", takes 12 characters, so three parts and two
      // separators need 40 of the 64 bytes.
      char parts[3][20];
      for (int i = 0; i < 3; ++i) FormatGeneralFloat(mCells[i], parts[i], sizeof(parts[i]));
      std::snprintf(buffer, sizeof(buffer), "%s, %s, %s", parts[0], parts[1], parts[2]);
    }
    if (StoreText(buffer) != 0) return defaultValue;
  }
  return mText->GetText();
}

// The pointer leads into this value's own cells, so a later setter overwrites what the caller
// sees.
const float* VariantImp::GetVector(const float* defaultValue) { return mType == 'v' ? mCells : defaultValue; }

int VariantImp::SetInteger(int value) {
  // Without this, GetString would go on returning the text of the previous value.
  DropText();
  mType = 'n';
  mInteger = value;
  mCells[0] = mCells[1] = mCells[2] = 0;
  return 0;
}

int VariantImp::SetFloat(float value) {
  DropText();
  mType = 'f';
  mInteger = 0;
  // Infinities and NaN are kept here and come back from GetFloat; only the text form replaces
  // them.
  mCells[0] = value;
  mCells[1] = mCells[2] = 0;
  return 0;
}

int VariantImp::SetString(const char* text) {
  // The type changes before the copy is tried, so after a failure the value is a string without
  // text and GetString returns its default.
  mType = 's';
  mInteger = 0;
  mCells[0] = mCells[1] = mCells[2] = 0;
  if (!text) {
    DropText();
    return 0;
  }
  if (StoreText(text) != 0) {
    DropText();
    return 1;
  }
  return 0;
}

int VariantImp::SetVector(float x, float y, float z) {
  DropText();
  mType = 'v';
  mInteger = 0;
  mCells[0] = x;
  mCells[1] = y;
  mCells[2] = z;
  return 0;
}

int VariantImp::Clear() {
  DropText();
  mType = '_';
  mInteger = 0;
  mCells[0] = mCells[1] = mCells[2] = 0;
  return 0;
}

}  // namespace MRV2
