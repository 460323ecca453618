// Registration orders 399-405: NodeDistEvent methods, then the function
// "GetNodeDistEventNode".
#include "scene/Node.h"
#include "scene/NodeDistEvent.h"
#include "script/Arguments.h"
#include "script/SceneBindingRows.h"
#include "script/SceneScriptOps.h"
#include "script/Variant.h"

namespace MRV2 {

namespace {

int GetNodeDistEventNode(ScriptSelection* selection, Arguments* arguments) {
  auto* event = KindCastAs<NodeDistEvent>(FirstSelected(selection));
  if (event) SelectElement(selection, true, event->GetNode(ReadInteger(arguments->GetArgument(0), 0)));
  return 0;
}

}  // namespace

void RegisterNodeDistEventMethods(ScriptEngine* engine) {
  RegisterRows(engine, {
                           // 399-404: NodeDistEvent methods.
                           FunctionRow("GetNodeDistEventNode", "n", &GetNodeDistEventNode),
                       });
}

}  // namespace MRV2
