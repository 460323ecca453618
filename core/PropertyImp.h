#pragma once

#include "core/Property.h"

namespace MRV2 {

class PropertyImp final : public ElementBase<Property> {
public:
  explicit PropertyImp(Core* core) : ElementBase(core) {}

  int GetKind() override { return Kind::Property; }
  /// The type (0-3).
  int GetArgument() override { return mType; }
  /// Sets the type; 1 (unchanged) for values outside 0-3.
  int SetArgument(int value) override;

  const char* GetName() override;
  int SetName(const char* text) override;
  int SetFlags(int flags) override {
    mFlags = flags;
    return 0;
  }
  int GetFlags() override { return mFlags; }
  int GetValueText(String* out) override;
  int SetValueText(int type, const char* text) override;
  int GetInt(int* out) override;
  int SetInt(int value) override;
  int GetFloat(float* out) override;
  int SetFloat(float value) override;
  int GetString(const char** out) override;
  int SetString(const char* text) override;

private:
  ~PropertyImp() override;

  int mType = Untyped;
  int mFlags = 0;
  String* mName = nullptr;
  String* mText = nullptr;
  float mFloat = 0.0f;
  int mInt = 0;
};

/// The decimal integer at the start of text as the C library's atoi reads
/// it (blanks, sign, digits), clamped to the int range; 0 for null.
int ParseLeadingInt(const char* text);
/// The decimal number at the start of text as the C library's atof reads it
/// in the "C" locale, whatever the process locale; 0 for null.
double ParseLeadingDouble(const char* text);
/// value as printf's "%f" writes it in the "C" locale. size counts the
/// terminator; false when the buffer is too small.
bool FormatFixed6(double value, char* buffer, int size);

}  // namespace MRV2
