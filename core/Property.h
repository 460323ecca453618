#pragma once

#include "core/Element.h"

namespace MRV2 {

class String;

/// One named, typed value (kind 123): an integer, a float or a text. The
/// type is the element's argument. The three value fields are independent:
/// a setter changes the type and its own field only, and only the field of
/// the current type is read. Used by one thread at a time.
class Property : public Element {
public:
  static constexpr int kKind = Kind::Property;
  /// Types (GetArgument / SetArgument).
  enum Type : int { Untyped = 0, Integer = 1, Float = 2, Text = 3 };
  /// Flag bit: the property is not written to XML.
  static constexpr int kHiddenFromXml = 1;

  /// The name, null when none. Owned by the property.
  virtual const char* GetName() = 0;
  /// Copies the name in (null removes it). 0; 1 when no String can be made.
  virtual int SetName(const char* text) = 0;
  /// 0.
  virtual int SetFlags(int flags) = 0;
  virtual int GetFlags() = 0;
  /// The value as text into out: integers as "%d", floats as "%f" (six
  /// decimals, always with '.'; an infinity as the largest float of its
  /// sign, NaN as 0, so that the text reads back as a number), texts as
  /// stored. 0; 1 when out is null, the property is untyped, or a text
  /// property has no text.
  virtual int GetValueText(String* out) = 0;
  /// Parses text as the type: 1 a decimal integer (leading blanks and sign,
  /// digits up to the first other character), 2 a decimal float ('.' as the
  /// decimal point whatever the locale; past the float range, "inf" too, the
  /// largest float of its sign; "nan" 0), 3 the text itself. 0; 1 for any
  /// other type (nothing changes).
  virtual int SetValueText(int type, const char* text) = 0;
  /// 0 and the value when the type is Integer, else 1.
  virtual int GetInt(int* out) = 0;
  /// Type Integer and the value. 0.
  virtual int SetInt(int value) = 0;
  /// 0 and the value when the type is Float, else 1.
  virtual int GetFloat(float* out) = 0;
  /// Type Float and the value. 0.
  virtual int SetFloat(float value) = 0;
  /// 0 and the text (owned by the property) when the type is Text and a
  /// text is set, else 1.
  virtual int GetString(const char** out) = 0;
  /// Type Text and a copy of text (null drops the text). 0; 1 when the
  /// String cannot be made.
  virtual int SetString(const char* text) = 0;
};

}  // namespace MRV2
