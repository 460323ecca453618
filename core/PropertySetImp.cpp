/*
 * Keeps a named tree of properties and child sets in two element containers, which Init makes and
 * Destroy gives up. Lookups walk a container with a read iterator and match names ignoring ASCII
 * case; additions go through an edit iterator. Clone and Merge walk a snapshot of the source and
 * make new Property elements for the target, so they never put a source's own property into
 * another set. Init has to run before the set can hold anything, and results are 0 for success and
 * 1 for failure.
 */
#include "core/PropertySetImp.h"

#include <vector>

#include "core/Core.h"
#include "core/ElementContainer.h"
#include "core/Property.h"
#include "core/String.h"

namespace MRV2 {

namespace {

char UpperAscii(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; }

// The elements of a container, each referenced, so the caller may change
// containers while it walks them.
template <class T>
std::vector<Ref<T>> Snapshot(ElementContainer* container) {
  std::vector<Ref<T>> out;
  ScopedIterator it(container, IteratorType::Read);
  if (!it) return out;
  for (it->First(); !it->IsEnd(); it->Next()) {
    if (T* element = KindCastAs<T>(static_cast<Element*>(it->GetCurrent()))) out.emplace_back(element);
  }
  return out;
}

int AppendTo(ElementContainer* container, Element* element) {
  if (!element) return 1;
  ScopedIterator it(container, IteratorType::Edit);
  if (!it) return 1;
  return it->Append(element) == 0 ? 0 : 1;
}

// Returns the first match in container order, without adding a reference for the caller. A null
// name finds nothing, so unnamed elements cannot be looked up.
template <class T>
T* FindByName(ElementContainer* container, const char* name) {
  if (!name) return nullptr;
  ScopedIterator it(container, IteratorType::Read);
  if (!it) return nullptr;
  for (it->First(); !it->IsEnd(); it->Next()) {
    T* element = KindCastAs<T>(static_cast<Element*>(it->GetCurrent()));
    if (element && NamesMatch(element->GetName(), name)) return element;
  }
  return nullptr;
}

}  // namespace

bool NamesMatch(const char* a, const char* b) {
  if (!a || !b) return false;
  for (; *a && *b; ++a, ++b) {
    if (UpperAscii(*a) != UpperAscii(*b)) return false;
  }
  // The loop stops at the end of the shorter text, so the names match only if both ended together:
  // "Ab" and "aB" both stand at their zero, while "ab" against "abc" compares 0 with 'c' and
  // fails.
  return *a == *b;
}

int CopyPropertyValue(Property* source, Property* target) {
  if (!source || !target) return 1;
  switch (source->GetArgument()) {
    case Property::Integer: {
      int value = 0;
      // A source that yields no number leaves the target as it was, and the call still counts as
      // success.
      if (source->GetInt(&value) == 0) target->SetInt(value);
      return 0;
    }
    case Property::Float: {
      float value = 0;
      if (source->GetFloat(&value) == 0) target->SetFloat(value);
      return 0;
    }
    case Property::Text: {
      // Stays null unless GetString sets it; that null is then passed on, and SetString's answer
      // decides the result.
      const char* text = nullptr;
      source->GetString(&text);
      return target->SetString(text);
    }
    default:
      return 0;
  }
}

int AppendProperty(PropertySet* set, Property* property) {
  if (!set || !property) return 1;
  Iterator* it = set->GetProperties(IteratorType::Edit);
  if (!it) return 1;
  int result = it->Append(property) == 0 ? 0 : 1;
  // The iterator goes back to the set whether or not the append worked, so the result is saved
  // first.
  set->ReleaseProperties(&it);
  return result;
}

int AppendSet(PropertySet* set, PropertySet* child) {
  if (!set || !child) return 1;
  Iterator* it = set->GetSets(IteratorType::Edit, nullptr);
  if (!it) return 1;
  int result = it->Append(child) == 0 ? 0 : 1;
  set->ReleaseSets(&it);
  return result;
}

int PropertySetImp::Init() {
  if (!mCore) return 0;
  mProperties = static_cast<ElementContainer*>(mCore->Create(Kind::ElementContainer, 0));
  // Create hands the container out unreferenced, so the set takes its own reference here, which
  // Destroy gives up again.
  if (mProperties) mProperties->AddRef();
  mSets = static_cast<ElementContainer*>(mCore->Create(Kind::ElementContainer, 0));
  if (mSets) mSets->AddRef();
  return 0;
}

int PropertySetImp::Destroy() {
  // The Core must not keep pointing at a set that is going away; another set registered in its
  // place is left alone.
  if (mCore && mCore->GetInstance(Kind::PropertySet) == this) mCore->SetInstance(Kind::PropertySet, nullptr);
  ReleaseAndClear(mProperties);
  ReleaseAndClear(mSets);
  ReleaseAndClear(mName);
  return ElementBase::Destroy();
}

const char* PropertySetImp::GetName() { return mName ? mName->GetText() : nullptr; }

int PropertySetImp::SetName(const char* text) { return AssignString(mCore, &mName, text); }

PropertySet* PropertySetImp::Clone() {
  if (!mCore) return nullptr;
  // The copy stays unreferenced, as Create hands it out; a single Release
  // destroys it when a step fails.
  auto* copy = KindCastAs<PropertySet>(mCore->Create(Kind::PropertySet, 0));
  if (!copy) return nullptr;
  bool ok = copy->SetName(GetName()) == 0;
  for (const Ref<Property>& property : Snapshot<Property>(mProperties)) {
    if (!ok) break;
    // The Ref keeps the twin alive during the steps below. Once appended, it lives on through the
    // set's own reference; after a failed step it goes with this Ref.
    Ref<Property> twin(KindCastAs<Property>(mCore->Create(Kind::Property, 0)));
    ok = twin && twin->SetName(property->GetName()) == 0 && CopyPropertyValue(property.get(), twin.get()) == 0 &&
         AppendProperty(copy, twin.get()) == 0;
  }
  if (!ok) {
    copy->Release();
    return nullptr;
  }
  return copy;
}

// Brings other's content into this set: properties with a known name take over the value, the rest
// are added as new elements, and child sets are merged recursively or cloned. A failed step makes
// the result 1 but does not stop the loop, so the set may end up partly merged.
int PropertySetImp::Merge(PropertySet* other) {
  if (!other) return 1;
  if (other == this) return 0;
  auto* source = static_cast<PropertySetImp*>(other);
  int result = 0;
  for (const Ref<Property>& property : Snapshot<Property>(source->mProperties)) {
    // Looked up afresh for each property, so earlier additions count. If the source holds "a" = 1
    // and then "A" = 2 and this set has neither, the first is added and the second overwrites it,
    // leaving one property with 2. Unnamed properties find no partner and are added each time.
    Property* mine = FindProperty(property->GetName());
    if (mine) {
      if (CopyPropertyValue(property.get(), mine) != 0) result = 1;
      continue;
    }
    Ref<Property> added(KindCastAs<Property>(mCore ? mCore->Create(Kind::Property, 0) : nullptr));
    if (!added || added->SetName(property->GetName()) != 0 || CopyPropertyValue(property.get(), added.get()) != 0 ||
        AppendTo(mProperties, added.get()) != 0)
      result = 1;
  }
  for (const Ref<PropertySet>& child : Snapshot<PropertySet>(source->mSets)) {
    PropertySet* mine = FindSet(child->GetName());
    if (mine) {
      if (mine->Merge(child.get()) != 0) result = 1;
      continue;
    }
    // Clone returns an unreferenced set; the Ref takes hold of it, so it is destroyed here if the
    // append fails.
    Ref<PropertySet> copy(child->Clone());
    if (!copy || AppendTo(mSets, copy.get()) != 0) result = 1;
  }
  return result;
}

Property* PropertySetImp::FindProperty(const char* name) { return FindByName<Property>(mProperties, name); }

PropertySet* PropertySetImp::FindSet(const char* name) { return FindByName<PropertySet>(mSets, name); }

Iterator* PropertySetImp::GetProperties(int type) {
  if (!mProperties || (type != IteratorType::Read && type != IteratorType::Edit)) return nullptr;
  return mProperties->GetIterator(type);
}

int PropertySetImp::ReleaseProperties(Iterator** iterator) {
  if (!mProperties || !iterator || !*iterator) return 1;
  return mProperties->ReleaseIterator(iterator);
}

Iterator* PropertySetImp::GetSets(int type, ElementFilter* filter) {
  if (!mSets || (type != IteratorType::Read && type != IteratorType::Edit)) {
    // The filter's reference is given up on refusal too, so the caller must not release it again.
    if (filter) filter->Release();
    return nullptr;
  }
  return mSets->GetIterator(type, filter);
}

int PropertySetImp::ReleaseSets(Iterator** iterator) {
  if (!mSets || !iterator || !*iterator) return 1;
  return mSets->ReleaseIterator(iterator);
}

}  // namespace MRV2
