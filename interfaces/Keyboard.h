#pragma once

#include <cstdint>

#include "core/Element.h"

namespace MRV2 {

/// The keyboard state (kind 113, a per-Core singleton and module): keys are
/// numbered by the engine's key table (0 = none). Engine thread only.
class Keyboard : public Element {
public:
  static constexpr int kKind = Kind::Keyboard;
  /// Does nothing. 0.
  virtual int Update() = 0;
  /// Whether the engine window has the keyboard focus.
  virtual bool HasFocus() = 0;
  /// For key indices 0-106; false outside.
  virtual bool IsKeyDown(int keyIndex) = 0;
  /// The key's name, null above the table.
  virtual const char* GetKeyName(int keyIndex) = 0;
  /// The first index whose name equals name (caseless); 0 when none.
  virtual int GetKeyIndex(const char* name) = 0;
  /// The virtual key of a key index (window unused); 0 above the table.
  virtual int GetVirtualKey(uint32_t window, int keyIndex) = 0;
  /// The key index of a virtual key (its low byte; window unused).
  virtual int GetKeyIndexFromVirtualKey(uint32_t window, int virtualKey) = 0;
};

}  // namespace MRV2
