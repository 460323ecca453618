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

// Gives scripts the enabled flag, radius and threshold of a distance event, plus a way to select
// one of its nodes. The setters and getters cast the receiving element first and return 0 even
// when the cast fails. A setter then still asks for a redraw, while a getter leaves the result
// unwritten. The node lookup is a function without a receiver, so it works on the first selected
// element.
int SetEnabled(Element* element, Arguments* arguments) {
  if (auto* event = KindCastAs<NodeDistEvent>(element))
    event->SetNodeDistEventEnabled(arguments->GetArgument(0)->GetInteger(0));
  RequestSceneRedraw();
  return 0;
}

int GetEnabled(Element* element, Arguments*, Variant* result) {
  if (auto* event = KindCastAs<NodeDistEvent>(element)) result->SetInteger(event->GetNodeDistEventEnabled());
  return 0;
}

// The setter is a template argument, so radius and threshold share one body and each instantiation
// still has the plain function signature a row takes.
template <int (NodeDistEvent::*Set)(float)>
int SetDistance(Element* element, Arguments* arguments) {
  if (auto* event = KindCastAs<NodeDistEvent>(element)) (event->*Set)(arguments->GetArgument(0)->GetFloat(0.0f));
  RequestSceneRedraw();
  return 0;
}

template <float (NodeDistEvent::*Get)()>
int GetDistance(Element* element, Arguments*, Variant* result) {
  if (auto* event = KindCastAs<NodeDistEvent>(element)) result->SetFloat((event->*Get)());
  return 0;
}

int GetNodeDistEventNode(ScriptSelection* selection, Arguments* arguments) {
  auto* event = KindCastAs<NodeDistEvent>(FirstSelected(selection));
  // The event is taken from the selection before the selection is replaced by the node. With no
  // event first in the selection, the selection stays as it was.
  if (event) SelectElement(selection, true, event->GetNode(ReadInteger(arguments->GetArgument(0), 0)));
  return 0;
}

}  // namespace

void RegisterNodeDistEventMethods(ScriptEngine* engine) {
  using E = NodeDistEvent;
  constexpr int K = Kind::NodeDistEvent;
  // Row order is registration order: the first row is 399 and the last is 405.
  RegisterRows(engine, {
                           MethodRow("SetNodeDistEventEnabled", "n", K, &SetEnabled),
                           ResultRow("GetNodeDistEventEnabled", "", K, &GetEnabled),
                           MethodRow("SetNodeDistEventRadius", "f", K, &SetDistance<&E::SetNodeDistEventRadius>),
                           ResultRow("GetNodeDistEventRadius", "", K, &GetDistance<&E::GetNodeDistEventRadius>),
                           MethodRow("SetNodeDistEventThreshold", "f", K,
                                     &SetDistance<&E::SetNodeDistEventThreshold>),
                           ResultRow("GetNodeDistEventThreshold", "", K,
                                     &GetDistance<&E::GetNodeDistEventThreshold>),
                           FunctionRow("GetNodeDistEventNode", "n", &GetNodeDistEventNode),
                       });
}

}  // namespace MRV2
