/*
 * Holds the one argument value that Accept compares against, so a SetType call takes effect from
 * the next element tested.
 */
#pragma once

#include "core/ElementTypeFilter.h"

namespace MRV2 {

class ElementTypeFilterImp final : public ElementBase<ElementTypeFilter> {
public:
  explicit ElementTypeFilterImp(Core* core) : ElementBase(core) {}

  int GetKind() override { return Kind::ElementTypeFilter; }
  int Accept(Element* element) override;
  int GetType() override { return mType; }
  void SetType(int value) override { mType = value; }

private:
  int mType = 0;
};

}  // namespace MRV2
