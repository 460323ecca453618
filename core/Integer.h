#pragma once

#include "core/Element.h"

namespace MRV2 {

/// A named integer (kind 155). It has no record.
class Integer : public Element {
public:
  static constexpr int kKind = Kind::Integer;
  virtual int GetValue() = 0;
  virtual void SetValue(int value) = 0;
  /// The name, null when unnamed.
  virtual const char* GetName() = 0;
  /// Null removes the name; 1 only when the String cannot be made.
  virtual int SetName(const char* name) = 0;
};

}  // namespace MRV2
