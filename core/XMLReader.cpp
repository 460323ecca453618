/*
 * Turns SAX callbacks into a tree of property sets. Parse drives the SAX reader, which calls back
 * into StartElement and EndElement; these keep a stack of open sets, whose innermost one receives
 * new properties and nested sets. TakeResult then hands the finished tree to the caller.
 */
#include "core/XMLReader.h"

#include "core/Core.h"
#include "core/Property.h"
#include "core/PropertySet.h"
#include "core/PropertySetImp.h"
#include "core/SAXXMLReader.h"
#include "core/TextFunctions.h"

namespace MRV2 {

XMLReader::XMLReader(Core* core) : mCore(core) {
  mReader = KindCastAs<SAXXMLReader>(core ? core->Create(Kind::SAXXMLReader, 0) : nullptr);
  if (mReader) {
    mReader->AddRef();
    mReader->SetContentHandler(this);
  }
}

XMLReader::~XMLReader() {
  ReleaseAndClear(mReader);
  ReleaseAndClear(mResult);
}

int XMLReader::Parse(const char* buffer, int length, bool isFinal) {
  return mReader ? mReader->Parse(buffer, length, isFinal) : 1;
}

PropertySet* XMLReader::TakeResult() {
  // The stack only borrows its pointers, so it is emptied before the caller can release the tree.
  mOpen.clear();
  PropertySet* result = mResult;
  mResult = nullptr;
  return result;
}

int XMLReader::StartElement(const char* name, SAXAttributeArray* attributes) {
  if (NamesMatch(name, "propertyset")) {
    // The check runs before the push: 256 sets may be open at once, the 257th fails.
    if (static_cast<int>(mOpen.size()) >= kMaxDepth) return 1;
    Ref<PropertySet> set(KindCastAs<PropertySet>(mCore->Create(Kind::PropertySet, 0)));
    if (!set) return 1;
    const char* setName = attributes->GetValueByName("name");
    if (setName && set->SetName(setName) != 0) return 1;
    PropertySet* opened = set.get();
    if (!mOpen.empty()) {
      if (AppendSet(mOpen.back(), opened) != 0) return 1;
    } else {
      // No set is open here, so no stack entry points into the tree being released.
      ReleaseAndClear(mResult);
      mResult = set.Detach();
    }
    mOpen.push_back(opened);
    return 0;
  }
  if (NamesMatch(name, "property")) {
    const char* propertyName = attributes->GetValueByName("name");
    const char* type = attributes->GetValueByName("type");
    const char* value = attributes->GetValueByName("value");
    // An incomplete property, or one outside a set, is skipped and parsing goes on.
    if (!propertyName || !type || !value || mOpen.empty()) return 0;
    Ref<Property> property(KindCastAs<Property>(mCore->Create(Kind::Property, 0)));
    if (!property || property->SetName(propertyName) != 0) return 1;
    if (NamesMatch(type, "integer")) {
      int number = 0;
      ParseIntText(value, &number);
      property->SetInt(number);
    } else if (NamesMatch(type, "float")) {
      float number = 0;
      // A text the number reader rejects leaves the property untyped.
      if (ParseFloatText(value, &number) == 0) property->SetFloat(number);
    } else if (NamesMatch(type, "string")) {
      if (property->SetString(value) != 0) return 1;
    }
    // A property of unknown type is still appended, with its name but no value.
    return AppendProperty(mOpen.back(), property.get());
  }
  return 0;
}

int XMLReader::EndElement(const char* name) {
  if (NamesMatch(name, "propertyset") && !mOpen.empty()) mOpen.pop_back();
  return 0;
}

}  // namespace MRV2
