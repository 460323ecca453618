/*
 * Links scene elements with the nodes that carry them, and answers small questions about
 * containers, child lists and save indices. Iterators are borrowed from their owner and handed
 * back before the function returns, so no list stays locked open behind a caller.
 */
#include "scene/ElementHelpers.h"

#include <climits>

#include "core/Crunch.h"
#include "core/ElementContainer.h"
#include "core/ElementContainerImp.h"
#include "core/Iterator.h"
#include "scene/Node.h"

namespace MRV2 {

void MoveToNode(Element* self, Node** slot, Node* node) {
  if (!slot) return;
  if (node) {
    // The new node is joined before the old one is left. When node is already *slot, the fresh
    // entry goes to the end, the earlier one is removed, and the node's reference count ends where
    // it began.
    node->AddRef();
    if (Iterator* it = node->GetElements(IteratorType::Edit)) {
      it->Append(self);
      node->ReleaseElements(&it);
    }
  }
  if (Node* old = *slot) {
    if (Iterator* it = old->GetElements(IteratorType::Edit)) {
      for (it->First(); !it->IsEnd(); it->Next())
        if (it->GetCurrent() == static_cast<void*>(self)) {
          it->RemoveCurrent();
          break;
        }
      old->ReleaseElements(&it);
    }
    old->Release();
  }
  *slot = node;
}

int EntryCount(ElementContainer* container) {
  // The engine's own containers answer without lending an iterator.
  if (ElementContainerImp* imp = ElementContainerImpOf(container)) return imp->Count();
  ScopedIterator it(container, IteratorType::Read);
  return it ? it->GetCount() : 0;
}

bool HasChildNodes(Node* node) {
  if (!node) return false;
  // The list form is the one SetParent edits: counting it builds nothing.
  Iterator* it = node->GetChildNodes(IteratorType::Edit);
  // Without a list to count, the answer errs towards having children.
  if (!it) return true;
  const bool any = it->GetCount() > 0;
  node->ReleaseChildNodes(&it);
  return any;
}

int SaveIndexOf(Element* element) {
  Crunch* crunch = InterfaceOf<Crunch>(element);
  return crunch ? crunch->GetSaveIndex() : -1;
}

int RecordCount(uint32_t count) { return count > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(count); }

}  // namespace MRV2
