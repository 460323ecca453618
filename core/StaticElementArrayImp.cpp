/*
 * Swaps the heap block of element pointers an array owns, taking and dropping one reference per
 * non-null element unless the array is weak; Destroy runs the same swap with an empty block.
 */
#include "core/StaticElementArrayImp.h"

#include <cstdlib>

#include "core/Iterator.h"

namespace MRV2 {

void** AllocatePointerBlock(unsigned count) {
  if (count == 0) return nullptr;
  // Comes from calloc because SetArray releases blocks with free.
  return static_cast<void**>(std::calloc(count, sizeof(void*)));
}

int StaticElementArrayImp::Destroy() {
  SetArray(nullptr, 0);
  return ElementBase::Destroy();
}

int StaticElementArrayImp::SetArray(Element** elements, unsigned count) {
  if (!elements) count = 0;
  // New references first, so an element in both blocks stays alive.
  if (!mWeak)
    for (unsigned i = 0; i < count; ++i)
      if (elements[i]) elements[i]->AddRef();
  Element** old = mElements;
  unsigned oldCount = mCount;
  mElements = elements;
  mCount = count;
  if (!mWeak)
    for (unsigned i = 0; i < oldCount; ++i)
      if (old[i]) old[i]->Release();
  // The same block may be handed back with a new count, so it is freed only when another replaces
  // it.
  if (old != elements) std::free(old);
  return 0;
}

int StaticElementArrayImp::GetArray(Element*** elements, unsigned* count) {
  if (elements) *elements = mElements;
  if (count) *count = mCount;
  return 0;
}

}  // namespace MRV2
