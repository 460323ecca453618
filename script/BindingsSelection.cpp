// Registration orders 406-428: methods of the viewer's Selection, with the
// function "SelectionEntry" at 427.
#include "core/Core.h"
#include "script/Arguments.h"
#include "script/SceneBindingRows.h"
#include "script/SceneScriptOps.h"
#include "script/Variant.h"
#include "viewer/Selection.h"

namespace MRV2 {

namespace {

int SelectionEntry(ScriptSelection* selection, Arguments* arguments) {
  Core* core = CurrentCore();
  auto* viewerSelection = core ? KindCastAs<Selection>(core->GetInstance(Kind::Selection)) : nullptr;
  if (!viewerSelection) return 0;
  int n = ReadInteger(arguments->GetArgument(0), 0);
  Iterator* entries = viewerSelection->GetEntries(IteratorType::Read);
  if (!entries) return 0;
  Element* entry = nullptr;
  if (n >= 0 && n < entries->GetCount() && entries->Seek(n) == 0 && !entries->IsEnd())
    entry = static_cast<Element*>(entries->GetCurrent());
  Ref<Element> hold(entry);
  viewerSelection->ReleaseEntries(&entries);
  if (entry) SelectElement(selection, true, entry);
  return 0;
}

}  // namespace

void RegisterSelectionMethods(ScriptEngine* engine) {
  RegisterRows(engine, {
                           // 406-426: Selection methods.
                           FunctionRow("SelectionEntry", "n", &SelectionEntry),
                           // 428: Selection method.
                       });
}

}  // namespace MRV2
