#pragma once

#include "core/PropertySet.h"

namespace MRV2 {

class ElementContainer;
class String;

class PropertySetImp final : public ElementBase<PropertySet> {
public:
  explicit PropertySetImp(Core* core) : ElementBase(core) {}

  /// Makes the two containers; never fails (without them the set finds and
  /// takes nothing).
  int Init() override;
  /// Releases properties, child sets and name; unregisters the set when it
  /// is the Core's kind-124 instance.
  int Destroy() override;
  int GetKind() override { return Kind::PropertySet; }

  PropertySet* Clone() override;
  int Merge(PropertySet* other) override;
  const char* GetName() override;
  int SetName(const char* text) override;
  Property* FindProperty(const char* name) override;
  PropertySet* FindSet(const char* name) override;
  Iterator* GetProperties(int type) override;
  int ReleaseProperties(Iterator** iterator) override;
  Iterator* GetSets(int type, ElementFilter* filter) override;
  int ReleaseSets(Iterator** iterator) override;

private:
  ~PropertySetImp() override = default;

  String* mName = nullptr;
  ElementContainer* mProperties = nullptr;
  ElementContainer* mSets = nullptr;
};

/// Helpers for code that fills and walks sets.
/// Appends element (a Property or a PropertySet) to set; the set takes its
/// own reference. 0, or 1.
int AppendProperty(PropertySet* set, Property* property);
int AppendSet(PropertySet* set, PropertySet* child);
/// Copies source's value onto target (the type follows the source's;
/// untyped sources copy nothing). 0, or 1 when a String cannot be made.
int CopyPropertyValue(Property* source, Property* target);
/// True when a and b are both set and equal ignoring ASCII case.
bool NamesMatch(const char* a, const char* b);

}  // namespace MRV2
