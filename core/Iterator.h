// The one cursor interface of the engine (interface id 8): every walk over a
// container, a list or an array goes through it.
//
// Walking forwards:  First(); while (!IsEnd()) { GetCurrent(); ...; Next(); }
// Walking backwards: Last(); while (!IsBeforeFirst()) { GetCurrent(); ...; Previous(); }
//
// A cursor keeps a position (from 0), the count and an off-the-ends flag.
// With the flag clear it stands on the element at the position; with the
// flag set it stands before the first element (position 0 after a step
// backwards) or after the last one (after a step forwards, or on an empty
// sequence). Next from before the first lands on the first element and
// Previous from after the last lands on the last one, without moving the
// position. On a one-element sequence both off-the-ends states look alike:
// Previous from the element and then Next leaves the cursor at the end.
//
// An iterator belongs to one walk on one thread. Iterators obtained from an
// ElementContainer are given back with ElementContainer::ReleaseIterator.
#pragma once

#include "core/Element.h"

namespace MRV2 {

class Iterator {
public:
  static constexpr int kInterfaceId = InterfaceId::Iterator;

  virtual ~Iterator() = default;
  /// Goes to position 0; off the ends when the sequence is empty. 0.
  virtual int First() = 0;
  /// One step forwards (see above); at the last element it sets the flag. 0.
  virtual int Next() = 0;
  /// True when the cursor is after the last element (or the sequence is
  /// empty).
  virtual bool IsEnd() = 0;
  /// Goes to the last element (position count - 1, 0 when empty; off the
  /// ends when empty). 0.
  virtual int Last() = 0;
  /// One step backwards; at position 0 it sets the flag. 0.
  virtual int Previous() = 0;
  /// True at position 0 with the flag set.
  virtual bool IsBeforeFirst() = 0;
  /// The content at the cursor (an element in entry mode 0); null off the
  /// ends and on an empty sequence. No reference added.
  virtual void* GetCurrent() = 0;
  /// Adds content at the end and moves the cursor to it. Lists only:
  /// 0, or 1 when the entry cannot be made; arrays answer 1.
  virtual int Append(void* content) = 0;
  /// Adds content in front of the current element; the new element becomes
  /// current at the same position. At the end it appends. Lists only: 0, or
  /// 1 when the entry cannot be made; arrays answer 1.
  virtual int Insert(void* content) = 0;
  /// Clears and removes the current element; the cursor moves to the
  /// following one, or to the new last one with the flag set. Lists only: 0,
  /// or 1 when the cursor stands on no element; arrays answer 1.
  virtual int RemoveCurrent() = 0;
  /// Clears and removes every element; the cursor is left off the ends. 0;
  /// 1 on a read-only array iterator.
  virtual int RemoveAll() = 0;
  /// The number of elements.
  virtual int GetCount() = 0;
  /// The cursor's position.
  virtual int GetPosition() = 0;
  /// Goes to position n.
  /// Arrays: 0 with the flag clear, or 1 (cursor unchanged) when n is at or
  /// beyond the count. Lists: First and n steps forwards, stopping at the
  /// end; nonzero when steps were left when the end came, else 0. So
  /// Seek(count) answers 0 and leaves the cursor after the last entry:
  /// check GetCurrent.
  virtual int Seek(int n) = 0;
  /// Arrays: the block of pointers (owned by the array) and its count; 0.
  /// Lists answer 1.
  virtual int GetArray(void*** data, int* count) = 0;
  /// Arrays: replaces the content by data, a block of count pointers from
  /// AllocatePointerBlock (or std::malloc) whose ownership passes with a 0
  /// result; the position stays. 1 (the caller keeps data) on a read-only
  /// or detached iterator, a negative count, and on lists.
  virtual int Resize(void** data, int count) = 0;
  /// The iterator's own element.
  virtual Element* GetElement() = 0;
};

/// A zero-filled block of count pointers for Iterator::Resize and
/// StaticElementArray::SetArray; null when count is 0 or out of memory.
/// Free it with std::free unless its ownership passed.
void** AllocatePointerBlock(unsigned count);

}  // namespace MRV2
