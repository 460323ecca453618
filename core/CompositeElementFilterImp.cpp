/*
 * Runs an element past a chain of filters kept in one container. Init makes the container and
 * holds a reference until the destructor; AddFilter appends to it, and Accept walks it from the
 * front, stopping at the first non-zero answer.
 */
#include "core/CompositeElementFilterImp.h"

#include "core/Core.h"
#include "core/ElementContainer.h"

namespace MRV2 {

CompositeElementFilterImp::~CompositeElementFilterImp() { ReleaseAndClear(mFilters); }

int CompositeElementFilterImp::Init() {
  if (!mCore) return 1;
  mFilters = static_cast<ElementContainer*>(mCore->Create(Kind::ElementContainer, 0));
  if (!mFilters) return 1;
  mFilters->AddRef();
  return 0;
}

int CompositeElementFilterImp::AddFilter(ElementFilter* filter) {
  if (!filter || filter == this || !mFilters) return 1;
  ScopedIterator iterator(mFilters, IteratorType::Edit);
  if (!iterator) return 1;
  return iterator->Append(static_cast<Element*>(filter));
}

int CompositeElementFilterImp::Accept(Element* element) {
  if (!mFilters) return 0;
  ScopedIterator iterator(mFilters, IteratorType::Read);
  // Without an iterator no filter can be asked, so the element is rejected.
  if (!iterator) return -1;
  for (iterator->First(); !iterator->IsEnd(); iterator->Next()) {
    auto* filter = static_cast<ElementFilter*>(static_cast<Element*>(iterator->GetCurrent()));
    if (filter && filter->Accept(element) != 0) return -1;
  }
  return 0;
}

}  // namespace MRV2
