// Registration orders 461-495: the building plan's functions and methods.
#include "script/Arguments.h"
#include "script/SceneBindingRows.h"
#include "script/SceneScriptOps.h"
#include "script/Variant.h"

namespace MRV2 {

namespace {

int Floor(ScriptSelection* selection, Arguments* arguments) {
  int n = ReadInteger(arguments->GetArgument(0), -1);
  return NewList(selection, [&](Iterator* out) { CollectPlanFloors(selection, n, out); });
}

template <int K>
int FloorItems(ScriptSelection* selection, Arguments* arguments) {
  if (!CurrentScene()) return 0;
  int n = ReadInteger(arguments->GetArgument(0), -1);
  return NewList(selection, [&](Iterator* out) { CollectFloorItems(selection, n, out, K); });
}

int Hole(ScriptSelection* selection, Arguments* arguments) {
  if (!CurrentScene()) return 0;
  int n = ReadInteger(arguments->GetArgument(0), -1);
  return NewList(selection, [&](Iterator* out) { CollectWallHoles(selection, n, out); });
}

}  // namespace

void RegisterPlanMethods(ScriptEngine* engine) {
  RegisterRows(engine, {
                           // 461-465: BPlanTool methods.
                           FunctionRow("Floor", "?", &Floor),
                           // 467-470: BFloor methods.
                           FunctionRow("Point", "?", &FloorItems<Kind::BPoint>),
                           // 472-473: BFloor methods.
                           FunctionRow("Wall", "?", &FloorItems<Kind::BWall>),
                           // 475-478: BPoint methods; 479-486: BWall methods.
                           FunctionRow("Hole", "?", &Hole),
                           // 488-495: BHole methods.
                       });
}

}  // namespace MRV2
