// The element store of the five vertex and face arrays (interface id 3):
// positions, normals, texture coordinates, colours and face indices.
//
// An array keeps its elements in one of two forms:
//   edit form    a list with one heap copy per element, so that scripts can
//                append, insert and remove elements one by one; the packed
//                buffer is only a cache that GetData builds from the list
//                (always in format 0) and that every edit drops again;
//   packed form  one contiguous buffer of count elements in the array's
//                storage format (its Element argument), as read from a
//                scene file or left by a format conversion.
// New arrays start in the edit form. Holders of a GetData pointer ask for it
// again after any change to the array: edits, SetData, conversions and
// Clear free the buffer it pointed to.
//
// The cursor is an index, an off-the-ends flag and the current element. With
// the flag set at index 0 it stands before the first element; set at the last
// index it stands past the end (the Iterator conventions of core/Iterator.h).
// Engine thread only.
#pragma once

#include "core/Kinds.h"

namespace MRV2 {

class Array {
public:
  static constexpr int kInterfaceId = InterfaceId::Array;

  virtual ~Array() = default;
  /// True in the edit form.
  virtual bool IsEditing() = 0;
  /// Enters (flag nonzero) or leaves the edit form. Entering converts
  /// elements held in a compact storage format back to format 0 first.
  /// 0; 1 when the array is already in that form, when the list cannot be
  /// made or an allocation fails (the array stays as it was), and when the
  /// elements cannot be converted to format 0.
  virtual int SetEditing(int flag) = 0;
  /// Index 0; off the ends when empty. 0.
  virtual int First() = 0;
  /// One step forwards; from before the first element onto element 0
  /// without moving; at the last element the cursor goes past the end. 0.
  virtual int Next() = 0;
  /// True when index + off-the-ends flag reaches the count.
  virtual bool IsEnd() = 0;
  /// The last element (index count - 1; off the ends when empty). 0.
  virtual int Last() = 0;
  /// One step backwards; from past the end onto the last element without
  /// moving; at index 0 the cursor goes before the first element. 0.
  virtual int Previous() = 0;
  /// True at index 0 with the off-the-ends flag set.
  virtual bool IsBeforeBegin() = 0;
  /// The current element in the array's form and format, or null.
  virtual void* GetCurrent() = 0;
  /// Edit form only: appends a copy of the format-0 value at the end and
  /// makes it current. 0; 1 outside the edit form or when no entry can be
  /// made.
  virtual int Append(const void* value) = 0;
  /// Edit form only: links a copy of the value in front of the current
  /// element (at the end past the end or on an empty array); it becomes
  /// current at the same index. 0; 1 outside the edit form or on failure.
  virtual int Insert(const void* value) = 0;
  /// Edit form only: removes the current element; the next one becomes
  /// current at the same index, or, when none follows, the cursor goes past
  /// the new last element. 0; 1 outside the edit form or without a current
  /// element.
  virtual int RemoveCurrent() = 0;
  /// Frees the packed buffer and every list entry; count 0, cursor off the
  /// ends. 0.
  virtual int Clear() = 0;
  /// Element n made current and returned; null (cursor past the end) when
  /// n is not below the count.
  virtual void* Seek(int n) = 0;
  /// The number of elements: the list's in the edit form, the stored count
  /// in the packed form.
  virtual int GetCount() = 0;
  /// Packed form only: stores the count. 0; 1 in the edit form, for a
  /// negative count and for more elements than a buffer the array allocated
  /// itself holds.
  virtual int SetCount(int count) = 0;
  /// The raw cursor index.
  virtual int GetIndex() = 0;
  /// Stores the raw cursor index and moves nothing else. 0.
  virtual int SetIndex(int index) = 0;
  /// The packed elements: in the packed form the buffer in the storage
  /// format; in the edit form a format-0 copy of the list, built on first
  /// call. Null when empty or when the copy cannot be allocated. Owned by
  /// the array.
  virtual void* GetData() = 0;
  /// Replaces the packed buffer by buffer (from std::malloc; the array owns
  /// it from now on) and frees the old one. In the edit form a buffer is
  /// read back into the list (the list's count of elements) and null only
  /// drops the packed cache, keeping the list; in the packed form null
  /// leaves the array empty. 0; 1 when the list cannot be rebuilt.
  virtual int SetData(void* buffer) = 0;
};

}  // namespace MRV2
