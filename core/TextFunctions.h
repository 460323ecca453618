// Number and colour text conversions behind the StringUtil service, also
// called directly by the script values and the bitmap code. All of them are
// pure and locale-independent: "1.5" is never read or written as "1,5".
#pragma once

namespace MRV2 {

/// 0 when a and b are equal ignoring blanks, double quotes and ASCII case,
/// each text ending at NUL or CR; 1 otherwise (also for null or empty
/// texts). The loose name match of registry values.
int CompareLooseText(const char* a, const char* b);
/// 0 when a and b are equal without regard to ASCII case, else nonzero
/// (also when either is null).
int CompareNoCaseText(const char* a, const char* b);
/// Writes the upper-case hex digit of nibble (0-15) to *out.
void HexDigit(char* out, int nibble);
/// Parses "#RRGGBB" (three groups of at most two hex digits) into
/// 0xFFRRGGBB. 1 (colour untouched) unless exactly three groups are read.
int ParseColorText(const char* text, unsigned* colour);
/// Writes "#RRGGBB" of bits 23-0; 1 when buffer is null or size < 9.
int FormatColorText(unsigned colour, char* buffer, int size);
/// True for every character except '0'-'9', '+', ',', '-', '.'.
bool IsNumberBreak(char ch);
/// True and the value for '0'-'9'.
bool DigitValue(char ch, int* value);
/// Reads a decimal number ('.' and ',' both separate decimals; leading '+'
/// and '-' are skipped, any '-' negates). A number past the float range
/// reads as the largest float of its sign, as FormatFloatText bounds it: the
/// value is never infinite or NaN. 0, or 1 when a sign occurs inside the
/// number. A null text gives 0.
int ParseFloatText(const char* text, float* value);
/// Writes value with at most six decimals, trailing decimal zeros removed;
/// size counts the terminator. Infinities are written as the largest float
/// of their sign and NaN as 0, as FiniteFloat bounds them. Returns 0.
int FormatFloatText(float value, char* buffer, int size);
/// value as a finite float, the bound the number texts here keep so that
/// what they write reads back: NaN as 0, anything past the float range
/// (infinities too) as the largest float of its sign, the rest rounded to
/// the nearest float.
float FiniteFloat(double value);
/// True for every character except '0'-'9', '+', '-'.
bool IsIntegerBreak(char ch);
/// The first run of digits, negative when a '-' stands before it; digits
/// accumulate in 64 bits and wrap to 32. Always 0.
int ParseIntText(const char* text, int* value);
/// The exact decimal text of value, cut to size characters; the terminator
/// follows them (the buffer holds size + 1 bytes). Returns 0.
int FormatIntText(int value, char* buffer, int size);

}  // namespace MRV2
