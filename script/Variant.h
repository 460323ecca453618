#pragma once

namespace MRV2 {

/// A typed script value: what literals hold, what nested chains produce and
/// what a chain hands back as its result. The type letter is '_' (empty),
/// 'n' (integer), 'f' (float), 's' (string) or 'v' (three floats). Values
/// are owned by the script that made them; never deleted through this
/// interface.
class Variant {
public:
  /// The type letter.
  virtual int GetType() = 0;
  /// True for the empty value ('_').
  virtual bool IsEmpty() = 0;
  /// 'n' the value; 'f' the float truncated toward zero (saturated to the
  /// int range, 0 for NaN); 's' the first run of digits of the text (0 when
  /// it has none); '_' and 'v' defaultValue.
  virtual int GetInteger(int defaultValue) = 0;
  /// 'f' the value; 'n' the integer converted; 's' the text read as a
  /// decimal number, or defaultValue when the text is malformed; '_' and 'v'
  /// defaultValue.
  virtual float GetFloat(float defaultValue) = 0;
  /// 's' the text (defaultValue when it has none); 'n' as "%d", 'f' as
  /// "%g", 'v' as "%g, %g, %g" (always with '.' as decimal point; an
  /// infinity as the largest float of its sign, NaN as 0); '_' defaultValue.
  /// The text stays valid until the value changes.
  virtual const char* GetString(const char* defaultValue) = 0;
  /// The three components of a 'v' value, else defaultValue.
  virtual const float* GetVector(const float* defaultValue) = 0;
  /// Makes the value an integer. Returns 0.
  virtual int SetInteger(int value) = 0;
  /// Makes the value a float. Returns 0.
  virtual int SetFloat(float value) = 0;
  /// Makes the value a string holding a copy of text (a null text holds no
  /// text). 0, or 1 when the copy cannot be made.
  virtual int SetString(const char* text) = 0;
  /// Makes the value a vector of three floats. Returns 0.
  virtual int SetVector(float x, float y, float z) = 0;
  /// Makes the value empty. Returns 0.
  virtual int Clear() = 0;

protected:
  ~Variant() = default;
};

}  // namespace MRV2
