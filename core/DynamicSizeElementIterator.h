#pragma once

#include "core/Element.h"
#include "core/Iterator.h"

namespace MRV2 {

class List;

/// The editable cursor over a List (kind 5). Its Iterator is
/// GetInterface(8). Entries it creates are made with Create(10, 0) and
/// filled and cleared with its entry mode. It caches the current element, so
/// GetCurrent costs no call into the entry.
class DynamicSizeElementIterator : public Element {
public:
  static constexpr int kKind = Kind::DynamicSizeElementIterator;

  /// The list walked, or null.
  virtual List* GetList() = 0;
  /// Walks list from now on: AddRefs it, Releases the old one, goes to the
  /// first entry and clears the changed flag. Null detaches (count 0, no
  /// current entry, off the ends). 0. The count is always the list's own.
  virtual int SetList(List* list) = 0;
  /// Nonzero after Append, Insert, RemoveCurrent or RemoveAll changed the
  /// list.
  virtual int IsModified() = 0;
  virtual void SetModified(int modified) = 0;
  /// The mode entries are filled and cleared with (core/EntryMode.h). 0.
  virtual int SetEntryMode(int mode) = 0;
  virtual int GetEntryMode() = 0;
};

}  // namespace MRV2
