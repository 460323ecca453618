#pragma once

#include "core/Element.h"
#include "core/EntryMode.h"

namespace MRV2 {

/// One link of a List (kind 10): next and previous entry and one content
/// held as an entry mode says (core/EntryMode.h).
///
/// An entry is filled once and cleared with the same mode it was filled
/// with. Its Destroy only deletes the entry: whoever removes an entry from
/// its list clears the content first (list iterators and List::Destroy do).
class ListEntry : public Element {
public:
  static constexpr int kKind = Kind::ListEntry;

  /// The next entry, or null.
  virtual ListEntry* GetNext() = 0;
  /// Stores the next entry (neighbours are not reference counted).
  virtual void SetNext(ListEntry* entry) = 0;
  /// The previous entry, or null.
  virtual ListEntry* GetPrevious() = 0;
  /// Stores the previous entry (not reference counted).
  virtual void SetPrevious(ListEntry* entry) = 0;
  /// The content: an element pointer, a plain value or the address of the
  /// private copy, by the mode it was stored with. No reference added.
  virtual void* GetElement() = 0;
  /// content not null: stores it as mode says (AddRef, as is, or a private
  /// copy of mode bytes), overwriting the previous content without clearing
  /// it. content null: when the entry holds content, empties the entry and
  /// clears the old content as mode says (Release, nothing, or free).
  /// Returns 0, or 1 when a private copy cannot be allocated (the entry is
  /// then empty). In mode 0 content must point at an Element.
  virtual int SetElement(void* content, int mode) = 0;
};

}  // namespace MRV2
