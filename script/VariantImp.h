#pragma once

#include "script/Variant.h"

namespace MRV2 {

class Core;
class String;

/// Kinds of literal a script text can hold, in the order the grammar lists
/// them.
enum class LiteralKind : int { Integer = 0, Float = 1, String = 2, Hex = 3, Colour = 4 };

/// The value behind every Variant. Its text lives in a String element of the
/// Core given at construction (the thread's current Core when none is given),
/// made on first need: it holds the value of a string and caches the text
/// form of the other types. Not thread-safe: a value belongs to one script.
class VariantImp final : public Variant {
public:
  explicit VariantImp(Core* core = nullptr);
  ~VariantImp();
  VariantImp(const VariantImp&) = delete;
  VariantImp& operator=(const VariantImp&) = delete;

  /// Sets the value from a literal's text as the scanner matched it:
  /// integers and floats keep their text as written, strings lose their
  /// quotes, hexadecimal and colour literals keep their value's decimal text.
  /// Conversions wrap modulo 2^32; floats beyond the float range saturate.
  void SetLiteral(const char* text, LiteralKind kind);

  int GetType() override { return mType; }
  bool IsEmpty() override { return mType == '_'; }
  int GetInteger(int defaultValue) override;
  float GetFloat(float defaultValue) override;
  const char* GetString(const char* defaultValue) override;
  const float* GetVector(const float* defaultValue) override;
  int SetInteger(int value) override;
  int SetFloat(float value) override;
  int SetString(const char* text) override;
  int SetVector(float x, float y, float z) override;
  int Clear() override;

private:
  int StoreText(const char* text);
  void DropText();

  Core* mCore;
  int mType = '_';
  String* mText = nullptr;
  int mInteger = 0;
  float mCells[3] = {0, 0, 0};
};

/// Reads a float literal the way "%f" reads it: optional sign, digits,
/// optional fraction and exponent, stopping at the first character that does
/// not fit; 0 when nothing converts. Values beyond the float range become
/// the largest float of that sign. Locale-independent.
float ScanFloatLiteral(const char* text);
/// Reads hexadecimal digits from text until the first non-digit, wrapping
/// modulo 2^32 (so only the last eight digits count).
unsigned ScanHexDigits(const char* text);
/// Writes a float as "%g" does in the C locale, an infinity as the largest
/// float of its sign and NaN as 0. Returns the length.
int FormatGeneralFloat(float value, char* buffer, int size);

}  // namespace MRV2
