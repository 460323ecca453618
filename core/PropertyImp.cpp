/*
 * Holds one typed value and converts it to and from text independently of the locale. mType
 * selects which of mInt, mFloat and mText is read; the typed setters write their own field and
 * switch the type. SetValueText sends text through the leading-number parsers into these setters,
 * and GetValueText formats the selected field back. Name and text are String objects replaced
 * through AssignString.
 */
#include "core/PropertyImp.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/Core.h"
#include "core/String.h"
#include "core/TextFunctions.h"

namespace MRV2 {

namespace {

// Tab to carriage return are five adjacent codes; with the space they are the blanks of the C
// locale.
bool IsBlank(char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }

}  // namespace

int ParseLeadingInt(const char* text) {
  if (!text) return 0;
  while (IsBlank(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    // The cap of 2147483648 keeps long digit runs from overflowing and still lets "-2147483648"
    // through; without a minus sign it becomes 2147483647 below.
    if (value > static_cast<int64_t>(INT_MAX) + 1) value = static_cast<int64_t>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(value);
}

double ParseLeadingDouble(const char* text) {
  if (!text) return 0.0;
  while (IsBlank(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  // from_chars takes no sign of its own here and never looks at the locale.
  if (*text == '+' || *text == '-') return 0.0;
  const char* end = text + std::strlen(text);
  double value = 0.0;
  auto [stop, error] = std::from_chars(text, end, value, std::chars_format::general);
  // from_chars leaves value unchanged on a range error, so the result has to be set here.
  if (error == std::errc::result_out_of_range) {
    // Too large or too small for a double: infinity or zero, as atof gives.
    bool tiny = false;
    for (const char* p = text; p < stop; ++p) {
      if ((*p == 'e' || *p == 'E') && p + 1 < stop && p[1] == '-') tiny = true;
    }
    value = tiny ? 0.0 : HUGE_VAL;
  } else if (error != std::errc()) {
    value = 0.0;
  }
  return negative ? -value : value;
}

bool FormatFixed6(double value, char* buffer, int size) {
  if (!buffer || size <= 0) return false;
  // One byte is held back for the terminator, which to_chars does not write.
  auto [end, error] = std::to_chars(buffer, buffer + size - 1, value, std::chars_format::fixed, 6);
  if (error != std::errc()) return false;
  *end = 0;
  return true;
}

PropertyImp::~PropertyImp() {
  ReleaseAndClear(mName);
  ReleaseAndClear(mText);
}

// Changes the type alone: an integer stored earlier can be read again once the type returns to
// Integer.
int PropertyImp::SetArgument(int value) {
  if (value < Untyped || value > Text) return 1;
  mType = value;
  return 0;
}

const char* PropertyImp::GetName() { return mName ? mName->GetText() : nullptr; }

int PropertyImp::SetName(const char* text) { return AssignString(mCore, &mName, text); }

int PropertyImp::GetValueText(String* out) {
  if (!out) return 1;
  // The longest number is the lowest float: sign, 39 digits, point and six decimals, 47
  // characters.
  char buffer[64];
  switch (mType) {
    case Integer: {
      auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer - 1, mInt);
      *end = 0;
      return out->Set(buffer);
    }
    case Float:
      // An infinity would be written as "inf", which the readers take for
      // 0: it is written as the largest float of its sign, NaN as 0.
      if (!FormatFixed6(FiniteFloat(mFloat), buffer, sizeof buffer)) return 1;
      return out->Set(buffer);
    case Text:
      if (!mText || !mText->GetText()) return 1;
      return out->Set(mText->GetText());
    default:
      return 1;
  }
}

int PropertyImp::SetValueText(int type, const char* text) {
  switch (type) {
    case Integer: return SetInt(ParseLeadingInt(text));
    case Float: return SetFloat(FiniteFloat(ParseLeadingDouble(text)));
    case Text: return SetString(text);
    default: return 1;
  }
}

int PropertyImp::GetInt(int* out) {
  if (mType != Integer) return 1;
  if (out) *out = mInt;
  return 0;
}

int PropertyImp::SetInt(int value) {
  mType = Integer;
  mInt = value;
  return 0;
}

int PropertyImp::GetFloat(float* out) {
  if (mType != Float) return 1;
  if (out) *out = mFloat;
  return 0;
}

// Keeps an infinity or NaN as given; the conversions from and to text are what replace them.
int PropertyImp::SetFloat(float value) {
  mType = Float;
  mFloat = value;
  return 0;
}

int PropertyImp::GetString(const char** out) {
  if (mType != Text || !mText || !mText->GetText()) return 1;
  if (out) *out = mText->GetText();
  return 0;
}

int PropertyImp::SetString(const char* text) {
  // The type is switched first, so it is Text even when the copy fails.
  mType = Text;
  return AssignString(mCore, &mText, text);
}

}  // namespace MRV2
