#pragma once

#include <cstdint>

#include "core/Element.h"

namespace MRV2 {

/// A tiny named record with a value and a number (kind 138), kept as a
/// per-Core singleton kind; it clears its instance entry when destroyed.
class MemoryProfile : public Element {
public:
  static constexpr int kKind = Kind::MemoryProfile;

  /// The pointer-sized value (initially 0).
  virtual intptr_t GetValue() = 0;
  virtual void SetValue(intptr_t value) = 0;
  /// The name, null when unnamed.
  virtual const char* GetName() = 0;
  /// Copies name in; null removes it. 0, or 1 when the String cannot be made.
  virtual int SetName(const char* name) = 0;
  /// The number (initially -1).
  virtual int GetNumber() = 0;
  virtual void SetNumber(int number) = 0;
};

}  // namespace MRV2
