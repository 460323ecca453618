#pragma once

#include "core/Element.h"

namespace MRV2 {

/// A plain array of element pointers (kind 8), the fast form of a
/// container. The array owns its block of pointers. Unless weak, it holds a
/// reference to every non-null element in the block.
class StaticElementArray : public Element {
public:
  static constexpr int kKind = Kind::StaticElementArray;

  /// Takes ownership of elements, a block of count pointers allocated with
  /// std::malloc or std::calloc (AllocatePointerBlock), or null for none.
  /// Unless weak, AddRefs every non-null new element first and then
  /// Releases every non-null old one, so an element in both blocks stays
  /// alive. The old block is freed. A null block stores count 0. 0.
  virtual int SetArray(Element** elements, unsigned count) = 0;
  /// The stored block (null when empty) and count. No ownership passes. 0.
  virtual int GetArray(Element*** elements, unsigned* count) = 0;
  /// Nonzero: entries are not reference counted (they may be plain values).
  /// Set it while the array is empty. 0.
  virtual int SetWeak(int weak) = 0;
  /// The weak flag (initially 0).
  virtual int GetWeak() = 0;
};

}  // namespace MRV2
