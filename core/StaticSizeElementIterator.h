#pragma once

#include "core/Element.h"
#include "core/Iterator.h"

namespace MRV2 {

class StaticElementArray;

/// The fast cursor over a StaticElementArray (kind 4). Its Iterator is
/// GetInterface(8). It indexes the array's block directly and always sees
/// the array's current content. Append, Insert and RemoveCurrent answer 1;
/// Resize and RemoveAll answer 1 while it is read-only.
class StaticSizeElementIterator : public Element {
public:
  static constexpr int kKind = Kind::StaticSizeElementIterator;

  /// The array walked, or null.
  virtual StaticElementArray* GetArray() = 0;
  /// Walks array from now on: AddRefs it, Releases the old one and goes to
  /// the first element (off the ends when it is empty). 0; null detaches
  /// and answers 1.
  virtual int SetArray(StaticElementArray* array) = 0;
  /// Stores the owning container's entry mode. 0.
  virtual int SetEntryMode(int mode) = 0;
  virtual int GetEntryMode() = 0;
  /// Nonzero after Resize or RemoveAll changed the array.
  virtual int IsModified() = 0;
  virtual void SetModified(int modified) = 0;
  /// Nonzero: Resize and RemoveAll are refused (initially 0, writable).
  virtual int IsReadOnly() = 0;
  virtual void SetReadOnly(int readOnly) = 0;
};

}  // namespace MRV2
