// SceneGraphImp: registering elements for a save and resolving them after
// a load.
#include "scene/SceneGraphImp.h"

#include "scene/SceneGraphHelpers.h"

namespace MRV2 {

using namespace SceneGraphParts;

// ---- Registering elements for a save, resolving them after a load ------------------

int SceneGraphImp::RegisterElement(int kind, Element** slot, int share) {
  // Both outcomes return 0, so a caller learns of a dropped element from the slot, which is
  // cleared when a container is empty or a shared string has no text.
  if (!slot || !*slot) return 0;
  Element* element = *slot;
  Crunch* crunch = InterfaceOf<Crunch>(element);
  // A save index of -1 marks an element that is not registered yet. Any other value ends the call
  // here, so an element reached through several owners is listed once.
  if (!crunch || crunch->GetSaveIndex() != -1) return 0;
  if (kind == Kind::ElementContainer) {
    ScopedIterator it(static_cast<ElementContainer*>(element), IteratorType::Read);
    if (!it || it->GetCount() == 0) {
      // The iterator has to let go of the container before the slot's reference is released,
      // because that release may destroy it.
      it.Reset();
      ReleaseAndClear(*slot);
      return 0;
    }
  }
  // Each kind has its own list, and a save index is a position in that list, so the same number
  // can occur under several kinds.
  ElementContainer* list = KindList(kind);
  if (!list) return 0;
  if (share) {
    // Strings are checked for text here but not compared with listed ones; a string that has text
    // goes straight on to the append below.
    if (kind == Kind::String) {
      auto* text = KindCastAs<String>(element);
      if (!text || !text->GetText()) {
        ReleaseAndClear(*slot);
        return 0;
      }
    } else if (kind == Kind::ElementContainer) {
      auto* container = static_cast<ElementContainer*>(element);
      // Collapsing comes before the search so that the comparison sees the container in its
      // reduced form.
      CollapseUniformContainer(container);
      Element* equal = FindEqualElement(kind, container);
      if (equal != element) {
        const int index = SaveIndexOf(equal);
        // The duplicate is not appended. It takes the index of its equal, so both containers are
        // written as the same list entry.
        SetIndexOf(element, index);
        auto countOf = [](Element* c) {
          ScopedIterator it(static_cast<ElementContainer*>(c), IteratorType::Read);
          return it ? it->GetCount() : 0;
        };
        if (countOf(container) > countOf(equal)) {
          // The longer container takes the place of the registered one:
          // owners of either read their entries from it.
          ScopedIterator it(list, IteratorType::Edit);
          if (it) {
            // The new container goes in at the old one's position and the old one is then removed,
            // which keeps the list's length and thereby the indexes of later entries.
            it->Seek(index);
            if (!it->IsEnd() && Current(it.get()) == equal) {
              it->Insert(element);
              it->Next();
              it->RemoveCurrent();
            }
          }
        }
        return 0;
      }
    } else if (ShareEqualElement(kind, slot) == 0) {
      return 0;
    }
  }
  ScopedIterator it(list, IteratorType::Edit);
  if (!it) return 0;
  // The index is the count before the append: with five entries at positions 0 to 4, the new
  // element gets 5.
  SetIndexOf(element, it->GetCount());
  it->Append(element);
  return 0;
}

// Answers 0 when the slot now holds a listed element and 1 when the caller still has to append it.
// A dedupe depth of zero or less turns the search off and gives 1.
int SceneGraphImp::ShareEqualElement(int kind, Element** slot) {
  if (!slot || !*slot || mDedupeDepth <= 0) return 1;
  ElementContainer* list = KindList(kind);
  Crunch* crunch = InterfaceOf<Crunch>(*slot);
  if (!list || !crunch) return 1;
  ScopedIterator it(list, IteratorType::Edit);
  if (!it) return 1;
  int walked = 0;
  // The walk runs from the newest entry backwards and stops after mDedupeDepth steps, which bounds
  // the cost per element. Null entries use up steps too.
  for (it->Last(); !it->IsBeforeFirst() && walked < mDedupeDepth; it->Previous(), ++walked) {
    Element* entry = Current(it.get());
    if (!entry) continue;
    if (entry == *slot) {
      // Already listed: its position is its save index.
      SetIndexOf(*slot, it->GetPosition());
      return 0;
    }
    if (crunch->Compare(entry) == 0) {
      // The slot is redirected to the listed entry, which keeps its position. The function returns
      // at once because crunch belongs to the element the slot has just given up.
      AssignCounted(*slot, entry);
      return 0;
    }
  }
  return 1;
}

// Same bounded backward walk as ShareEqualElement, but it changes no slot. It returns the element
// itself when nothing equal is found, so callers compare pointers instead of testing for null.
Element* SceneGraphImp::FindEqualElement(int kind, Element* element) {
  ElementContainer* list = KindList(kind);
  Crunch* crunch = InterfaceOf<Crunch>(element);
  if (!list || !crunch || mDedupeDepth <= 0) return element;
  ScopedIterator it(list, IteratorType::Edit);
  if (!it) return element;
  int walked = 0;
  for (it->Last(); !it->IsBeforeFirst() && walked < mDedupeDepth; it->Previous(), ++walked) {
    Element* entry = Current(it.get());
    if (entry && entry != element && crunch->Compare(entry) == 0) return entry;
  }
  return element;
}

// Reduces a container whose entries are all the same pointer to a single entry: A, A, A becomes A,
// while A, B, A stays as it is. Entries are compared by address, not by content.
void SceneGraphImp::CollapseUniformContainer(ElementContainer* container) {
  if (!container) return;
  {
    ScopedIterator it(container, IteratorType::Read);
    if (!it || it->GetCount() <= 1) return;
    it->First();
    void* first = it->GetCurrent();
    for (it->Next(); !it->IsEnd(); it->Next())
      if (it->GetCurrent() != first) return;
  }
  // The reading iterator above is closed by its own scope before this editing one opens on the
  // same container.
  ScopedIterator it(container, IteratorType::Edit);
  if (!it) return;
  it->First();
  it->Next();
  while (!it->IsEnd() && it->GetCount() > 1) it->RemoveCurrent();
}

int SceneGraphImp::RegisterContainerEntries(ElementContainer* container, int share) {
  if (!container) return 0;
  // The entries are copied first because the loop below edits the container. Null entries are
  // copied too, so an index into this list is also a position in the container.
  ElementRefs entries;
  int kind = -1;
  {
    ScopedIterator it(container, IteratorType::Read);
    if (!it) return 0;
    for (it->First(); !it->IsEnd(); it->Next()) {
      Element* element = Current(it.get());
      // The first entry that is not null decides the kind, and the whole container is registered
      // in that kind's list.
      if (element && kind == -1) kind = element->GetKind();
      entries.emplace_back(element);
    }
  }
  if (kind == -1) return 0;
  ElementContainer* list = KindList(kind);
  if (!list) return 0;
  for (size_t position = 0; position < entries.size(); ++position) {
    Element* element = entries[position].get();
    Crunch* crunch = InterfaceOf<Crunch>(element);
    // An element that occurs twice is appended at its first occurrence and skipped at the second,
    // as it has an index by then.
    if (!crunch || crunch->GetSaveIndex() != -1) continue;
    Element* equal = share ? FindEqualElement(kind, element) : element;
    if (equal != element) {
      ScopedIterator it(container, IteratorType::Edit);
      if (it) {
        it->Seek(static_cast<int>(position));
        if (!it->IsEnd()) {
          // One entry out and one in at the same position leaves the length unchanged, so the
          // positions still to come remain valid.
          it->RemoveCurrent();
          it->Insert(equal);
        }
      }
      continue;
    }
    ScopedIterator it(list, IteratorType::Edit);
    if (!it) return 0;
    SetIndexOf(element, it->GetCount());
    it->Append(element);
  }
  return 0;
}

// Turns a save index back into an element by position. A negative index or one past the end gives
// null, so callers can pass numbers from a file unchecked.
Element* SceneGraphImp::FindBySaveIndex(int kind, int index) {
  if (index < 0) return nullptr;
  ElementContainer* list = KindList(kind);
  if (!list) return nullptr;
  ScopedIterator it(list, IteratorType::Read);
  if (!it || index >= it->GetCount()) return nullptr;
  it->Seek(index);
  return it->IsEnd() ? nullptr : Current(it.get());
}

void SceneGraphImp::ResolveReferenceList(ElementContainer* target, int kind, int containerIndex, int count,
                                         Element* owner) {
  // The list of references is itself stored as a container, and its entries are turned into save
  // indexes before anything is resolved.
  auto* source = KindCastAs<ElementContainer>(FindBySaveIndex(Kind::ElementContainer, containerIndex));
  std::vector<int> indices;
  if (source && count > 0) {
    const bool plain = source->GetEntryMode() != EntryMode::Counted;
    ScopedIterator it(source, IteratorType::Read);
    if (it) {
      // Many owners may name one long list: what each resolves, and the
      // copies made for it, count against the load's budgets.
      const int entries = it->GetCount();
      // The smaller of the two counts wins, with a negative entry count read as 0: 10 entries and
      // a count of 4 give 4, while 3 entries and a count of 4 give 3.
      const uint32_t wanted = static_cast<uint32_t>(entries < count ? (entries > 0 ? entries : 0) : count);
      if (!ChargeLoad(LoadBudget::kReferences, wanted) ||
          (kind == Kind::Matrix && !ChargeLoad(LoadBudget::kElements, wanted)))
        return;
      indices.reserve(wanted);
      for (it->First(); !it->IsEnd() && indices.size() < wanted; it->Next())
        indices.push_back(plain ? PlainValue(it->GetCurrent()) : SaveIndexOf(Current(it.get())));
    }
  }
  // Child nodes are attached through SetParent and the target container is not used. An index that
  // finds no node is skipped.
  if (kind == Kind::Node) {
    auto* parent = KindCastAs<Node>(owner);
    if (!parent) return;
    int ownerDepth = 0;
    for (int index : indices) {
      auto* child = KindCastAs<Node>(FindBySaveIndex(Kind::Node, index));
      if (!child) continue;
      if (HasChildNodes(child)) {
        // Only a child with children makes SetParent walk the owner's
        // ancestors. Those walks count against the reference budget, and an
        // owner deeper than a loaded tree may be fails the load, so a file
        // can make them neither long nor many.
        if (ownerDepth == 0) {
          // Zero means not measured yet, so the climb is made once per call. The owner counts
          // itself, giving a root a depth of 1, and the climb stops one past the limit.
          for (Node* up = parent; up && ownerDepth <= mNodeDepthLimit; up = up->GetParent()) ++ownerDepth;
          if (!ChargeLoad(LoadBudget::kReferences, ownerDepth)) return;
        }
        if (ownerDepth > mNodeDepthLimit) {
          mLoadBudget.Refuse();
          return;
        }
        if (!ChargeLoad(LoadBudget::kReferences, ownerDepth)) return;
      }
      child->SetParent(parent);
    }
    return;
  }
  // Missing elements stay in as null, so the positions in the target match those in the stored
  // list.
  ElementRefs resolved;
  resolved.reserve(indices.size());
  for (int index : indices) {
    Element* element = FindBySaveIndex(kind, index);
    if (kind == Kind::Matrix) {
      // Every owner gets private copies (the identity for a missing one).
      Ref<Matrix> copy(static_cast<Matrix*>(mCore->Create(Kind::Matrix, 0)));
      if (copy)
        if (auto* matrix = KindCastAs<Matrix>(element)) {
          copy->SetData(matrix->ReadData());
          // The copy is written with the rotation the file gave, as long as
          // it keeps it.
          auto* from = dynamic_cast<MatrixImp*>(matrix);
          auto* to = dynamic_cast<MatrixImp*>(copy.get());
          Quat rotation;
          if (from && to && from->KeptRotation(&rotation)) to->KeepRotation(rotation);
        }
      resolved.emplace_back(copy.get());
    } else {
      resolved.emplace_back(element);
    }
  }
  if (!target) return;
  ScopedIterator it(target, IteratorType::Replace);
  if (!it) return;
  // On success Resize takes over the block; otherwise it is freed here. With nothing resolved, a
  // null block of size 0 empties the target.
  void** block = resolved.empty() ? nullptr : AllocatePointerBlock(static_cast<unsigned>(resolved.size()));
  if (!resolved.empty() && !block) return;
  for (size_t i = 0; i < resolved.size(); ++i) block[i] = resolved[i].get();
  if (it->Resize(block, static_cast<int>(resolved.size())) != 0) std::free(block);
}

}  // namespace MRV2
