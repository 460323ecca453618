#pragma once

#include "core/Element.h"
#include "core/EntryMode.h"

namespace MRV2 {

class ListEntry;

/// A doubly linked list of ListEntry elements (kind 9). Each linked entry
/// holds one reference from the list. The list's entry mode says how its
/// Destroy clears the entries' content (core/EntryMode.h).
///
/// Used by one thread at a time. Edit a list through one iterator at a
/// time: an iterator standing on an entry another one removes is left on a
/// dead entry.
class List : public Element {
public:
  static constexpr int kKind = Kind::List;

  /// The first entry, or null when empty.
  virtual ListEntry* GetHead() = 0;
  /// The last entry, or null when empty.
  virtual ListEntry* GetTail() = 0;
  /// The number of entries.
  virtual int GetCount() = 0;
  /// Links entry behind the tail and AddRefs it. 0; 1 for a null entry.
  virtual int Append(ListEntry* entry) = 0;
  /// Unlinks *entry (an entry of this list; its neighbours are joined and its
  /// own links cleared), Releases it and sets *entry to null. The content is
  /// not cleared: do that first. 0; 1 when entry or *entry is null.
  virtual int Remove(ListEntry** entry) = 0;
  /// Links entry in front of position (an entry of this list) and AddRefs it;
  /// it becomes the head when position was the head. On an empty list
  /// position must be null and entry becomes head and tail. 0; 1 for a null
  /// entry, or a null position on a list that is not empty.
  virtual int InsertBefore(ListEntry* position, ListEntry* entry) = 0;
  /// The mode Destroy clears the entries with. 0.
  virtual int SetEntryMode(int mode) = 0;
  /// That mode (initially 0).
  virtual int GetEntryMode() = 0;
};

}  // namespace MRV2
