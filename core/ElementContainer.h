// The container through which collections of elements cross interfaces
// (kind 3): the children of a node, the faces of a mesh, the reference lists
// of the scene file, the results of queries.
//
// A container keeps its content lazily in one or both of two forms and
// converts between them on demand: a List walked and edited by a list
// iterator, and a StaticElementArray walked fast by array iterators. Code
// never touches the forms: it asks for an iterator of the kind it needs and
// gives it back with ReleaseIterator when done (ScopedIterator does both).
//
// Changes made through a list iterator reach the array form when the
// iterator is given back (the array form is rebuilt at the next array walk);
// changes made through a writable array iterator reach the list form the
// same way (it is rebuilt at the next list walk).
//
// The container lends two shared iterators, so ordinary walks allocate
// nothing; nested walks get fresh iterators. Used by one thread at a time.
#pragma once

#include "core/Element.h"
#include "core/ElementFilter.h"
#include "core/EntryMode.h"
#include "core/Iterator.h"

namespace MRV2 {

/// The iterator types of ElementContainer::GetIterator.
namespace IteratorType {
enum : int {
  /// Read-only array iterator (with a filter: over the accepted elements).
  Read = 1,
  /// Editable list iterator.
  Edit = 2,
  /// Writable array iterator whose Resize replaces the content.
  Replace = 3,
  /// Empties the container; no iterator.
  Empty = 5,
};
}  // namespace IteratorType

/// The container answers Crunch (6) and IO (13). Its argument, when
/// nonzero, makes its record store 2-byte values instead of 4-byte ones.
///
/// Record (IO): uint32 count N, then N values of 2 bytes (argument nonzero)
/// or 4 bytes, little-endian. In entry mode 0 a value is the save index of
/// the element's Crunch (-1 for null or an element without Crunch); in
/// other modes the stored plain value. 2-byte values cover -1 (written
/// 0xFFFF) to 65534. Reading replaces the content with plain values in entry
/// mode -4; the owner turns them into elements when it decrunches.
class ElementContainer : public Element {
public:
  static constexpr int kKind = Kind::ElementContainer;

  /// An iterator with one reference for the caller, who gives it back with
  /// ReleaseIterator; null when a form or iterator cannot be made.
  ///   type 1, no filter: read-only array iterator (the shared one while it is
  ///          not lent, else a fresh one)
  ///   type 1, filter:    a private array iterator over the elements the
  ///          filter accepts, in order
  ///   type 2: editable list iterator, on the first entry (shared or fresh)
  ///   type 3: writable array iterator over the current content; null while
  ///          the shared array iterator is lent, and in a positive entry mode
  ///          while a list form exists (the array then points into the list
  ///          entries' copies)
  ///   type 5: empties the container (releasing what it held) and answers null
  ///   other:  null
  /// The call takes over the caller's reference to filter, whatever the type
  /// and the result. Filters are handed each entry's content as an element:
  /// use them on containers of elements only.
  virtual Iterator* GetIterator(int type, ElementFilter* filter = nullptr) = 0;
  /// Gives an iterator back, carries its changes into the container's forms
  /// and sets *iterator to null. 0.
  virtual int ReleaseIterator(Iterator** iterator) = 0;
  /// How entries hold their content (core/EntryMode.h); set it before any
  /// content is added. Passed on to the shared iterators and the list form.
  /// 0.
  virtual int SetEntryMode(int mode) = 0;
  /// The entry mode (initially 0).
  virtual int GetEntryMode() = 0;
};

/// An iterator of a container held for one scope and given back at its end.
///   ScopedIterator it(container, IteratorType::Read);
///   if (it) for (it->First(); !it->IsEnd(); it->Next()) use(it->GetCurrent());
class ScopedIterator {
public:
  /// Asks container (may be null) for an iterator; see GetIterator.
  ScopedIterator(ElementContainer* container, int type, ElementFilter* filter = nullptr)
      : mContainer(container), mIterator(container ? container->GetIterator(type, filter) : nullptr) {
    if (!container && filter) filter->Release();
  }
  ~ScopedIterator() { Reset(); }
  ScopedIterator(const ScopedIterator&) = delete;
  ScopedIterator& operator=(const ScopedIterator&) = delete;

  /// Gives the iterator back now.
  void Reset() {
    if (mIterator) mContainer->ReleaseIterator(&mIterator);
  }
  Iterator* get() const { return mIterator; }
  Iterator* operator->() const { return mIterator; }
  explicit operator bool() const { return mIterator != nullptr; }

private:
  ElementContainer* mContainer;
  Iterator* mIterator;
};

}  // namespace MRV2
