#pragma once

#include "core/CompositeElementFilter.h"

namespace MRV2 {

class ElementContainer;

class CompositeElementFilterImp final : public ElementBase<CompositeElementFilter> {
public:
  explicit CompositeElementFilterImp(Core* core) : ElementBase(core) {}

  /// Makes the container of sub-filters; 1 when it cannot be made.
  int Init() override;
  int GetKind() override { return Kind::CompositeElementFilter; }

  int Accept(Element* element) override;
  int AddFilter(ElementFilter* filter) override;

private:
  ~CompositeElementFilterImp() override;

  ElementContainer* mFilters = nullptr;
};

}  // namespace MRV2
