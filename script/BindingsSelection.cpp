// Registration orders 406-428: methods of the viewer's Selection, with the
// function "SelectionEntry" at 427. None of them asks for a redraw.
#include "core/Core.h"
#include "interfaces/Selection.h"
#include "script/Arguments.h"
#include "script/SceneBindingRows.h"
#include "script/SceneScriptOps.h"
#include "script/Variant.h"

namespace MRV2 {

namespace {

/// The button states 0 (none) to 3 (both) that own a drag mode.
bool IsButtonState(int state) { return state >= 0 && state <= 3; }

// Set is a template argument, so each limit gets its own plain function with the signature the row
// table takes, and one body serves all six limits. The value goes to the setter as given: nothing
// here compares a minimum with its maximum, so a script may set them in either order.
template <void (Selection::*Set)(float)>
int SetLimit(Element* element, Arguments* arguments) {
  // An argument that yields no number falls back to 0.0, which is then stored like any other
  // value.
  if (auto* selection = KindCastAs<Selection>(element)) (selection->*Set)(arguments->GetArgument(0)->GetFloat(0.0f));
  return 0;
}

// Counterpart of SetLimit for the six getters. When the cast gives null, result is left as the
// caller prepared it, so no 0.0 is reported that could pass for a real limit.
template <float (Selection::*Get)()>
int GetLimit(Element* element, Arguments*, Variant* result) {
  if (auto* selection = KindCastAs<Selection>(element)) result->SetFloat((selection->*Get)());
  return 0;
}

// Integer version of SetLimit, used for the three move directions. The number is handed on without
// a range check.
template <void (Selection::*Set)(int)>
int SetDirection(Element* element, Arguments* arguments) {
  if (auto* selection = KindCastAs<Selection>(element)) (selection->*Set)(arguments->GetArgument(0)->GetInteger(0));
  return 0;
}

// Integer version of GetLimit; result is again written only when the cast succeeds.
template <int (Selection::*Get)()>
int GetDirection(Element* element, Arguments*, Variant* result) {
  if (auto* selection = KindCastAs<Selection>(element)) result->SetInteger((selection->*Get)());
  return 0;
}

/// Any mode is stored for a state 0-3; other states change nothing.
int SetMouseKeyMode(Element* element, Arguments* arguments) {
  auto* selection = KindCastAs<Selection>(element);
  const int state = arguments->GetArgument(0)->GetInteger(0);
  // The state is checked before the call because it picks the entry to change: 3 is passed on,
  // while -1 and 4 are dropped without a script error.
  if (selection && IsButtonState(state)) selection->SetSelectionMouseKeyMode(state, arguments->GetArgument(1)->GetInteger(0));
  return 0;
}

/// The mode of a state 0-3; 0 for other states.
int GetMouseKeyMode(Element* element, Arguments* arguments, Variant* result) {
  auto* selection = KindCastAs<Selection>(element);
  if (!selection) return 0;
  const int state = arguments->GetArgument(0)->GetInteger(0);
  // A state outside 0-3 still writes a result, unlike the failed cast above, which leaves result
  // untouched.
  result->SetInteger(IsButtonState(state) ? selection->GetSelectionMouseKeyMode(state) : 0);
  return 0;
}

/// The number of selected entries; 0 without an entry list.
int GetSelectionSize(Element* element, Arguments*, Variant* result) {
  auto* selection = KindCastAs<Selection>(element);
  if (!selection) return 0;
  Iterator* entries = selection->GetEntries(IteratorType::Read);
  result->SetInteger(entries ? entries->GetCount() : 0);
  // The count has to be read before this, since the iterator is given back here.
  if (entries) selection->ReleaseEntries(&entries);
  return 0;
}

// The emptying is a side effect of the GetEntries call, so that call must stay even though its
// return value looks unused.
int EmptySelection(Element* element, Arguments*) {
  auto* selection = KindCastAs<Selection>(element);
  if (!selection) return 0;
  // Asking for the emptying iterator empties the list; it hands out none.
  Iterator* none = selection->GetEntries(IteratorType::Empty);
  // Should an iterator come back after all, it is returned like the one in GetSelectionSize.
  if (none) selection->ReleaseEntries(&none);
  return 0;
}

// Makes the n-th entry of the viewer's selection, counted from 0, the script's selected element.
// The two selections are separate: the viewer's is only read, the script's is changed. Every early
// return, and an index without an entry, leaves the script's selection as it was.
int SelectionEntry(ScriptSelection* selection, Arguments* arguments) {
  Core* core = CurrentCore();
  // A function row has no element to work on, so the Selection is fetched from the Core instead of
  // being cast from an argument.
  auto* viewerSelection = core ? KindCastAs<Selection>(core->GetInstance(Kind::Selection)) : nullptr;
  if (!viewerSelection) return 0;
  int n = ReadInteger(arguments->GetArgument(0), 0);
  Iterator* entries = viewerSelection->GetEntries(IteratorType::Read);
  if (!entries) return 0;
  Element* entry = nullptr;
  // With three entries, 0 to 2 are inside; -1 and 3 are not, so they are neither charged nor
  // sought and entry stays null.
  const bool inside = n >= 0 && n < entries->GetCount();
  // The walk to the entry is charged to the run's steps.
  if (inside) ChargeRunSteps(n);
  if (inside && entries->Seek(n) == 0 && !entries->IsEnd())
    entry = static_cast<Element*>(entries->GetCurrent());
  // The reference is taken before the list is released and lasts until the function returns, so
  // the entry stays held while SelectElement works with it.
  Ref<Element> hold(entry);
  viewerSelection->ReleaseEntries(&entries);
  if (entry) SelectElement(selection, true, entry);
  return 0;
}

}  // namespace

// The rows stand in the order of the registration numbers: twelve limits, six directions, two
// mouse key rows and the size come first, which puts SelectionEntry at 406 + 21 = 427. A row
// inserted in between would shift those after it.
void RegisterSelectionMethods(ScriptEngine* engine) {
  using S = Selection;
  constexpr int K = Kind::Selection;
  RegisterRows(engine, {
                           MethodRow("SetSelectionMinX", "f", K, &SetLimit<&S::SetSelectionMinX>),
                           ResultRow("GetSelectionMinX", "", K, &GetLimit<&S::GetSelectionMinX>),
                           MethodRow("SetSelectionMaxX", "f", K, &SetLimit<&S::SetSelectionMaxX>),
                           ResultRow("GetSelectionMaxX", "", K, &GetLimit<&S::GetSelectionMaxX>),
                           MethodRow("SetSelectionMinY", "f", K, &SetLimit<&S::SetSelectionMinY>),
                           ResultRow("GetSelectionMinY", "", K, &GetLimit<&S::GetSelectionMinY>),
                           MethodRow("SetSelectionMaxY", "f", K, &SetLimit<&S::SetSelectionMaxY>),
                           ResultRow("GetSelectionMaxY", "", K, &GetLimit<&S::GetSelectionMaxY>),
                           MethodRow("SetSelectionMinZ", "f", K, &SetLimit<&S::SetSelectionMinZ>),
                           ResultRow("GetSelectionMinZ", "", K, &GetLimit<&S::GetSelectionMinZ>),
                           MethodRow("SetSelectionMaxZ", "f", K, &SetLimit<&S::SetSelectionMaxZ>),
                           ResultRow("GetSelectionMaxZ", "", K, &GetLimit<&S::GetSelectionMaxZ>),
                           MethodRow("SetSelectionMoveDirectionX", "n", K,
                                     &SetDirection<&S::SetSelectionMoveDirectionX>),
                           ResultRow("GetSelectionMoveDirectionX", "", K,
                                     &GetDirection<&S::GetSelectionMoveDirectionX>),
                           MethodRow("SetSelectionMoveDirectionY", "n", K,
                                     &SetDirection<&S::SetSelectionMoveDirectionY>),
                           ResultRow("GetSelectionMoveDirectionY", "", K,
                                     &GetDirection<&S::GetSelectionMoveDirectionY>),
                           MethodRow("SetSelectionMoveDirectionZ", "n", K,
                                     &SetDirection<&S::SetSelectionMoveDirectionZ>),
                           ResultRow("GetSelectionMoveDirectionZ", "", K,
                                     &GetDirection<&S::GetSelectionMoveDirectionZ>),
                           MethodRow("SetSelectionMouseKeyMode", "nn", K, &SetMouseKeyMode),
                           ResultRow("GetSelectionMouseKeyMode", "n", K, &GetMouseKeyMode),
                           ResultRow("GetSelectionSize", "", K, &GetSelectionSize),
                           FunctionRow("SelectionEntry", "n", &SelectionEntry),
                           MethodRow("EmptySelection", "", K, &EmptySelection),
                       });
}

}  // namespace MRV2
