#pragma once

#include "core/Element.h"

namespace MRV2 {

class ElementFilter;
class Iterator;
class Property;

/// A named set of properties and nested child sets (kind 124), forming a
/// tree; it holds the page parameters of a viewer instance and is read and
/// written as XML and comma-separated tables. Look-ups by name ignore ASCII
/// case and find the first match in insertion order.
///
/// Elements are added by appending them through an editable iterator
/// (GetProperties(2) or GetSets(2, null), Append, then the release
/// operation); the set takes its own reference. Releasing a set releases its
/// properties and child sets. Sets take no lock: the hosts guard the
/// page-parameter set with their own.
class PropertySet : public Element {
public:
  static constexpr int kKind = Kind::PropertySet;

  /// A new set (not yet referenced, like Core::Create) with the same name
  /// and, in order, new properties with the same names and values; flags and
  /// child sets are not copied. Null on failure.
  virtual PropertySet* Clone() = 0;
  /// Copies other's values onto the properties of the same name, appends
  /// the others; merges child sets of the same name recursively and appends
  /// clones of the others (without their own child sets). Nothing is
  /// removed; flags stay. 0; 1 when other is null or an element cannot be
  /// made.
  virtual int Merge(PropertySet* other) = 0;
  /// The name, null when none.
  virtual const char* GetName() = 0;
  /// Copies the name in (null removes it). 0; 1 when no String can be made.
  virtual int SetName(const char* text) = 0;
  /// The first property of that name, or null. No reference added.
  virtual Property* FindProperty(const char* name) = 0;
  /// The first child set of that name, or null. No reference added.
  virtual PropertySet* FindSet(const char* name) = 0;
  /// An iterator over the properties with one reference for the caller:
  /// type 1 read-only, 2 editable (to append). Null for other types and
  /// without a container.
  virtual Iterator* GetProperties(int type) = 0;
  /// Gives an iterator from GetProperties back. 0; 1 for none.
  virtual int ReleaseProperties(Iterator** iterator) = 0;
  /// An iterator over the child sets (see GetProperties), with an optional
  /// element filter whose reference passes with the call.
  virtual Iterator* GetSets(int type, ElementFilter* filter) = 0;
  /// Gives an iterator from GetSets back. 0; 1 for none.
  virtual int ReleaseSets(Iterator** iterator) = 0;
};

}  // namespace MRV2
