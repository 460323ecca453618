/*
 * Holds one counted reference to a container created on first demand, hands out that container's
 * iterators, and copies a container element by element into a new one.
 */
#include "script/ScriptSelectionImp.h"

#include "core/Core.h"
#include "core/ElementContainer.h"

namespace MRV2 {

ScriptSelectionImp::~ScriptSelectionImp() { ReleaseAndClear(mContainer); }

ElementContainer* ScriptSelectionImp::GetContainer() {
  if (!mContainer && mCore) {
    if (Element* made = mCore->Create(Kind::ElementContainer, 0)) {
      made->AddRef();
      mContainer = static_cast<ElementContainer*>(made);
    }
  }
  return mContainer;
}

Iterator* ScriptSelectionImp::GetIterator(int mode) {
  ElementContainer* container = GetContainer();
  return container ? container->GetIterator(mode, nullptr) : nullptr;
}

int ScriptSelectionImp::ReleaseIterator(Iterator** iterator) {
  // Does not go through GetContainer, so giving back an iterator never creates a container;
  // *iterator is then left untouched.
  if (!mContainer) return 1;
  return mContainer->ReleaseIterator(iterator);
}

void ScriptSelectionImp::SetContainer(ElementContainer* container) {
  if (!container) return;
  // Released last, so mContainer already points at the new container. Passing the container
  // already held just drops the surplus reference.
  ElementContainer* old = mContainer;
  mContainer = container;
  if (old) old->Release();
}

ElementContainer* CopySelection(Core* core, ElementContainer* source) {
  if (!source || !core) return nullptr;
  Element* made = core->Create(Kind::ElementContainer, 0);
  if (!made) return nullptr;
  made->AddRef();
  auto* copy = static_cast<ElementContainer*>(made);
  bool complete = false;
  {
    // This scope gives both iterators back before the copy may be released below.
    ScopedIterator from(source, IteratorType::Read);
    ScopedIterator to(copy, IteratorType::Edit);
    if (from && to) {
      complete = true;
      for (from->First(); !from->IsEnd(); from->Next())
        if (to->Append(from->GetCurrent()) != 0) complete = false;
    }
  }
  // One failed Append discards the whole copy, so callers never get a partial selection.
  if (!complete) ReleaseAndClear(copy);
  return copy;
}

}  // namespace MRV2
