// Element filters decide which elements a filtered container iterator or a
// scene query lets through. Filters are elements; a caller that hands a
// filter to ElementContainer::GetIterator gives its reference away with it.
#pragma once

#include "core/Element.h"

namespace MRV2 {

class ElementFilter : public Element {
public:
  /// 0 when element passes, -1 when it does not (a null element never
  /// passes the filters of the base library).
  virtual int Accept(Element* element) = 0;
};

}  // namespace MRV2
