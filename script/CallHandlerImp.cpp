#include "script/CallHandlerImp.h"

#include "core/Element.h"
#include "core/ElementContainer.h"
#include "script/CallLookupScope.h"
#include "script/ScriptContext.h"
#include "script/ScriptCreation.h"

namespace MRV2 {

namespace {

// Bounds every walk up the kind tree, so that a tree registered with a loop
// cannot hang a run.
constexpr int kMaxKindDepth = 256;

}  // namespace

int CallHandlerImp::Visit(Element* element) {
  if (!element) return 0;
  int target = mRecord->receiverKind;
  int kind = element->GetKind();
  if (target == 0 || kind == target) return Call(element);
  // Find the entry on the receiver's path whose parent has the element's
  // kind: its enumerator leads one level down towards the receiver kind.
  const KindEntry* entry = mContext->GetLookup()->FindKind(target);
  for (int depth = 0; entry && depth < kMaxKindDepth; ++depth, entry = entry->parent) {
    if (entry->parent && entry->parent->kind == kind)
      return entry->enumerator ? entry->enumerator(element, this) : 0;
  }
  return -1;
}

bool CallHandlerImp::IsAncestorOfReceiver(int kind) {
  const KindEntry* entry = mContext->GetLookup()->FindKind(mRecord->receiverKind);
  if (!entry) return false;
  entry = entry->parent;
  for (int depth = 0; entry && depth < kMaxKindDepth; ++depth, entry = entry->parent)
    if (entry->kind == kind) return true;
  return false;
}

int CallHandlerImp::Apply(Element* element) {
  int target = mRecord->receiverKind;
  if (target == 0) return Call(element);
  if (!element) return 0;
  int kind = element->GetKind();
  if (kind == target) return Call(element);
  Lookup* lookup = mContext->GetLookup();
  if (ScriptCast cast = lookup->FindCast(kind, target)) {
    Element* converted = cast(element);
    return converted ? Call(converted) : 0;
  }
  if (IsAncestorOfReceiver(kind)) return Visit(element);
  ScriptCast cast = lookup->FindCast(kind, -1);
  Element* converted = cast ? cast(element) : nullptr;
  if (!converted || !IsAncestorOfReceiver(converted->GetKind())) return 0;
  return Visit(converted);
}

int Dispatch(ScriptContext* context, const FunctionRecord* record, Arguments* arguments) {
  if (record->kind == FunctionRecord::kFunction)
    return record->function ? record->function(context, arguments) : 0;

  CallHandlerImp handler(context, record, arguments);
  // The call's lookups by name of the same target are made once for the
  // whole selection; a call run inside this one remembers its own.
  CallLookupScope lookups;
  ScopedIterator selection(context->PeekContainer(), IteratorType::Read);
  if (record->kind == FunctionRecord::kMethodWithResult) {
    Element* first = nullptr;
    if (selection) {
      selection->First();
      if (!selection->IsEnd()) first = static_cast<Element*>(selection->GetCurrent());
    }
    return handler.Apply(first);
  }

  bool empty = !selection || selection->GetCount() == 0;
  if (empty) return record->receiverKind == 0 ? handler.Call(nullptr) : 0;
  // Each selected element is charged one step: the callback it reaches
  // (Call), or its walk when it reaches none.
  for (selection->First(); !selection->IsEnd() && !RunStopped(); selection->Next()) {
    const long long calls = handler.Calls();
    auto* element = static_cast<Element*>(selection->GetCurrent());
    int result = element ? handler.Apply(element) : 0;
    if (handler.Calls() == calls) ChargeRunSteps(1);
    if (result != 0) return result;
  }
  return 0;
}

}  // namespace MRV2
