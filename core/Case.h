#pragma once

#include "core/Element.h"

namespace MRV2 {

/// A named text value (kind 173), made only by kind through the Core.
class Case : public Element {
public:
  static constexpr int kKind = Kind::Case;
  virtual const char* GetName() = 0;
  /// Null releases the name; 1 when the String cannot be made.
  virtual int SetName(const char* text) = 0;
  virtual const char* GetValue() = 0;
  /// Null releases the value; 1 when the String cannot be made.
  virtual int SetValue(const char* text) = 0;
};

}  // namespace MRV2
