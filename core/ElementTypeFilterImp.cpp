/*
 * Compares an element's argument with the wanted value; null fails.
 */
#include "core/ElementTypeFilterImp.h"

namespace MRV2 {

int ElementTypeFilterImp::Accept(Element* element) {
  return element && element->GetArgument() == mType ? 0 : -1;
}

}  // namespace MRV2
