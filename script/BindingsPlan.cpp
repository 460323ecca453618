// Registration orders 461-495: the building plan's functions and methods.
#include <algorithm>

#include "core/Core.h"
#include "interfaces/BPlanTool.h"
#include "plan/BFloor.h"
#include "plan/BHole.h"
#include "plan/BPoint.h"
#include "plan/BWall.h"
#include "plan/PlanLimits.h"
#include "script/Arguments.h"
#include "script/SceneBindingRows.h"
#include "script/SceneScriptOps.h"
#include "script/ScriptMessage.h"
#include "script/Variant.h"

namespace MRV2 {

namespace {

// Lets scripts build and edit a building plan: a tool holds floors, a floor holds points and
// walls, and a wall holds holes. The functions collect items into a new list for the selection,
// while the methods work on one receiving element. Creating methods open the owner's list, append
// items with their links or start values set, and release the list again. Points and walls must
// belong to a floor before walls can be joined to points, because ends are given as point indexes
// within the wall's floor. Edits to points, walls and holes request no redraw; the tool's changing
// methods and the floor height do.
int Floor(ScriptSelection* selection, Arguments* arguments) {
  int n = ReadInteger(arguments->GetArgument(0), -1);
  // The lambda captures by reference, so it may only run while this call is still active; NewList
  // must not keep it for later.
  return NewList(selection, [&](Iterator* out) { CollectPlanFloors(selection, n, out); });
}

// K selects points or walls, so "Point" and "Wall" share this body. Without a current scene it
// returns before NewList and makes no list. The index falls back to -1, which the collector
// receives unchanged.
template <int K>
int FloorItems(ScriptSelection* selection, Arguments* arguments) {
  if (!CurrentScene()) return 0;
  int n = ReadInteger(arguments->GetArgument(0), -1);
  return NewList(selection, [&](Iterator* out) { CollectFloorItems(selection, n, out, K); });
}

// Works like FloorItems, one level further down: it collects the holes of walls, and has the same
// scene test.
int Hole(ScriptSelection* selection, Arguments* arguments) {
  if (!CurrentScene()) return 0;
  int n = ReadInteger(arguments->GetArgument(0), -1);
  return NewList(selection, [&](Iterator* out) { CollectWallHoles(selection, n, out); });
}

// A null argument reads as 0.0f, so the setters that use this need no test of their own.
float ReadFloatArgument(Arguments* arguments, unsigned index) {
  Variant* value = arguments->GetArgument(index);
  return value ? value->GetFloat(0.0f) : 0.0f;
}

// ---- plan tool ----

int Build(Element* element, Arguments*) {
  // This cast and the similar ones below are unchecked. They hold only because each method's row
  // names the kind it casts to, so a row's kind and its function must change together.
  auto* tool = static_cast<BPlanTool*>(element);
  if (Iterator* floors = tool->GetFloors(IteratorType::Read)) {
    // Each floor is marked for rebuilding before the single Build call below. Entries that are not
    // a BFloor are passed over.
    for (floors->First(); !floors->IsEnd(); floors->Next())
      if (auto* floor = KindCastAs<BFloor>(static_cast<Element*>(floors->GetCurrent()))) {
        floor->SetRebuild(1, 4);
        floor->SetRebuild(2, 1);
      }
    // The read list is given back before Build runs, so this method holds no open iterator while
    // the tool works on its floors.
    tool->ReleaseFloors(&floors);
  }
  // The redraw comes before the result is examined, because a build that stopped early leaves
  // parts that must be shown too.
  const int built = tool->Build();
  RequestSceneRedraw();
  // A build past its budget (what one build may make, or memory) stopped
  // part way: what it built stays.
  if (built != 0) {
    // The reason is set first, then the nonzero return makes the call fail. The same pair of steps
    // is used in SetEndPoint.
    SetCallFailureReason("beyond the build limits");
    return 1;
  }
  return 0;
}

int Unbuild(Element* element, Arguments*) {
  static_cast<BPlanTool*>(element)->Unbuild();
  RequestSceneRedraw();
  return 0;
}

int Empty(Element* element, Arguments*) {
  static_cast<BPlanTool*>(element)->Empty();
  RequestSceneRedraw();
  return 0;
}

int CreateFloor(Element* element, Arguments* arguments) {
  auto* tool = static_cast<BPlanTool*>(element);
  // The fallback 1 means that a call without a count makes one floor. Zero or a negative count
  // leaves the list unopened, yet still leads to a redraw.
  const int count = ReadInteger(arguments->GetArgument(0), 1);
  if (count > 0)
    if (Iterator* floors = tool->GetFloors(IteratorType::Edit)) {
      // The callback links each new floor to its tool while the list is still open for editing.
      AppendCreated(floors, Kind::BFloor, 0, count,
                    [tool](Element* floor) { static_cast<BFloor*>(floor)->SetPlanTool(tool); });
      tool->ReleaseFloors(&floors);
    }
  RequestSceneRedraw();
  return 0;
}

// Writes 0 when the tool gives no floor list, so a script gets a number either way. FloorItemCount
// differs: without a list it writes no result.
int GetFloorCount(Element* element, Arguments*, Variant* result) {
  auto* tool = static_cast<BPlanTool*>(element);
  int count = 0;
  if (Iterator* floors = tool->GetFloors(IteratorType::Read)) {
    count = floors->GetCount();
    tool->ReleaseFloors(&floors);
  }
  result->SetInteger(count);
  return 0;
}

// ---- floor ----

int SetFloorHeight(Element* element, Arguments* arguments) {
  // Value 4 is the height here and in GetFloorHeight; the two must use the same number.
  static_cast<BFloor*>(element)->SetValue(4, ReadFloatArgument(arguments, 0));
  RequestSceneRedraw();
  return 0;
}

int GetFloorHeight(Element* element, Arguments*, Variant* result) {
  float height = 0.0f;
  // GetValue reports success with 0. On another return the result stays unwritten, so the local
  // 0.0f is not passed off as a height.
  if (static_cast<BFloor*>(element)->GetValue(4, &height) == 0) result->SetFloat(height);
  return 0;
}

// Points (72, argument 1) or walls (73, argument 0) given the floor.
template <int K, int Argument>
int CreateFloorItems(Element* element, Arguments* arguments) {
  auto* floor = static_cast<BFloor*>(element);
  Iterator* list = floor->GetElements(K, IteratorType::Edit);
  if (!list) return 0;
  // The floor link matters later: SetEndPoint and GetEndPoint ask the wall for its floor to turn
  // indexes into points and back. This is a plain if, so both branches are compiled for either K
  // and only the matching one runs.
  AppendCreated(list, K, Argument, ReadInteger(arguments->GetArgument(0), 1), [floor](Element* item) {
    if (K == Kind::BPoint)
      static_cast<BPoint*>(item)->SetFloor(floor);
    else
      static_cast<BWall*>(item)->SetFloor(floor);
  });
  floor->ReleaseElements(K, &list);
  return 0;
}

// Reads the count while the list is open and releases it afterwards. K must be the same in both
// calls, so that the list goes back to the kind it came from.
template <int K>
int FloorItemCount(Element* element, Arguments*, Variant* result) {
  auto* floor = static_cast<BFloor*>(element);
  Iterator* list = floor->GetElements(K, IteratorType::Read);
  if (!list) return 0;
  result->SetInteger(list->GetCount());
  floor->ReleaseElements(K, &list);
  return 0;
}

// ---- point ----

template <int (BPoint::*Set)(double)>
int SetCoordinate(Element* element, Arguments* arguments) {
  (static_cast<BPoint*>(element)->*Set)(static_cast<double>(ReadFloatArgument(arguments, 0)));
  return 0;
}

// Points return their coordinates as double but scripts receive float, so large values lose
// digits: 16777217 reads back as 16777216.
template <double (BPoint::*Get)()>
int GetCoordinate(Element* element, Arguments*, Variant* result) {
  result->SetFloat(static_cast<float>((static_cast<BPoint*>(element)->*Get)()));
  return 0;
}

// ---- wall ----

// A point that already holds the most walls a point may refuses the wall:
// the call fails, naming the limit, and the wall keeps its old end.
template <int End>
int SetEndPoint(Element* element, Arguments* arguments) {
  auto* wall = static_cast<BWall*>(element);
  BFloor* floor = wall->GetFloor();
  // The index counts within the points of the wall's own floor, not over the whole plan.
  const int index = ReadInteger(arguments->GetArgument(0), -1);
  auto* point = KindCastAs<BPoint>(GetFloorItem(floor, Kind::BPoint, index));
  // Three cases end quietly with 0: no floor, no point at that index, and a SetPoint that
  // succeeded. Only a refusal by SetPoint reaches the failure below.
  if (!floor || !point || wall->SetPoint(End, point) == 0) return 0;
  SetCallFailureReason("point %d already holds %d walls, the most one point may hold", index, kMaxWallsAtPoint);
  return 1;
}

// The inverse of SetEndPoint: it turns the wall's point back into its index on the floor. After
// setting index 2, a script reads 2 again as long as the floor's points keep their order. A wall
// without a floor gives no result.
template <int End>
int GetEndPoint(Element* element, Arguments*, Variant* result) {
  auto* wall = static_cast<BWall*>(element);
  if (BFloor* floor = wall->GetFloor()) result->SetInteger(GetFloorItemIndex(floor, wall->GetPoint(End)));
  return 0;
}

// Sets the height of one wall; the height of a floor is a separate value with its own methods.
int SetHeight(Element* element, Arguments* arguments) {
  static_cast<BWall*>(element)->SetHeight(ReadFloatArgument(arguments, 0));
  return 0;
}

int GetHeight(Element* element, Arguments*, Variant* result) {
  result->SetFloat(static_cast<BWall*>(element)->GetHeight());
  return 0;
}

int CreateHole(Element* element, Arguments* arguments) {
  auto* wall = static_cast<BWall*>(element);
  // As with floors, a call without a count makes one item.
  const int count = ReadInteger(arguments->GetArgument(0), 1);
  Iterator* holes = wall->GetHoles();
  if (!holes) return 0;
  // Each new hole starts with a full set of dimensions, which a script can then change one by one.
  // The heights 50 and 150 give an opening 100 high, equal to its width of 100.
  AppendCreated(holes, Kind::BHole, 0, count, [](Element* made) {
    auto* hole = static_cast<BHole*>(made);
    hole->SetOffset(0.5f);
    hole->SetStartHeight(50.0f);
    hole->SetStopHeight(150.0f);
    hole->SetWidth(100.0f);
  });
  wall->ReleaseHoles(&holes);
  return 0;
}

// A wall without a hole list counts as having 0 holes, and the result is written in both cases.
int GetHoleCount(Element* element, Arguments*, Variant* result) {
  auto* wall = static_cast<BWall*>(element);
  int count = 0;
  if (Iterator* holes = wall->GetHoles()) {
    count = holes->GetCount();
    wall->ReleaseHoles(&holes);
  }
  result->SetInteger(count);
  return 0;
}

// ---- hole ----

template <int (BHole::*Set)(float)>
int SetHoleValue(Element* element, Arguments* arguments) {
  (static_cast<BHole*>(element)->*Set)(ReadFloatArgument(arguments, 0));
  return 0;
}

// One body for the four hole values: offset, width, start height and stop height. Each row picks
// its getter at compile time.
template <float (BHole::*Get)()>
int GetHoleValue(Element* element, Arguments*, Variant* result) {
  result->SetFloat((static_cast<BHole*>(element)->*Get)());
  return 0;
}

}  // namespace

void RegisterPlanMethods(ScriptEngine* engine) {
  constexpr int T = Kind::BPlanTool, F = Kind::BFloor, P = Kind::BPoint, W = Kind::BWall, H = Kind::BHole;
  // Position decides the registration order, which is why the functions stand between the methods:
  // "Floor" is 466, "Point" 471, "Wall" 474 and "Hole" 487. A row inserted in the middle shifts
  // the number of each row after it.
  RegisterRows(engine, {
                           // 461-465: BPlanTool methods.
                           MethodRow("Build", "", T, &Build),
                           MethodRow("Unbuild", "", T, &Unbuild),
                           MethodRow("Empty", "", T, &Empty),
                           MethodRow("CreateFloor", "?", T, &CreateFloor),
                           ResultRow("GetFloorCount", "", T, &GetFloorCount),
                           FunctionRow("Floor", "?", &Floor),
                           // 467-470: BFloor methods.
                           MethodRow("SetFloorHeight", "f", F, &SetFloorHeight),
                           ResultRow("GetFloorHeight", "", F, &GetFloorHeight),
                           MethodRow("CreatePoint", "n", F, &CreateFloorItems<Kind::BPoint, 1>),
                           ResultRow("GetPointCount", "", F, &FloorItemCount<Kind::BPoint>),
                           FunctionRow("Point", "?", &FloorItems<Kind::BPoint>),
                           // 472-473: BFloor methods.
                           MethodRow("CreateWall", "n", F, &CreateFloorItems<Kind::BWall, 0>),
                           ResultRow("GetWallCount", "", F, &FloorItemCount<Kind::BWall>),
                           FunctionRow("Wall", "?", &FloorItems<Kind::BWall>),
                           // 475-478: BPoint methods.
                           MethodRow("SetPointX", "f", P, &SetCoordinate<&BPoint::SetX>),
                           ResultRow("GetPointX", "", P, &GetCoordinate<&BPoint::GetX>),
                           MethodRow("SetPointY", "f", P, &SetCoordinate<&BPoint::SetY>),
                           ResultRow("GetPointY", "", P, &GetCoordinate<&BPoint::GetY>),
                           // 479-486: BWall methods.
                           MethodRow("SetSrcPoint", "n", W, &SetEndPoint<0>),
                           ResultRow("GetSrcPoint", "", W, &GetEndPoint<0>),
                           MethodRow("SetDesPoint", "n", W, &SetEndPoint<1>),
                           ResultRow("GetDesPoint", "", W, &GetEndPoint<1>),
                           MethodRow("SetHeight", "f", W, &SetHeight),
                           ResultRow("GetHeight", "", W, &GetHeight),
                           MethodRow("CreateHole", "?", W, &CreateHole),
                           ResultRow("GetHoleCount", "", W, &GetHoleCount),
                           FunctionRow("Hole", "?", &Hole),
                           // 488-495: BHole methods.
                           MethodRow("SetOffset", "f", H, &SetHoleValue<&BHole::SetOffset>),
                           ResultRow("GetOffset", "", H, &GetHoleValue<&BHole::GetOffset>),
                           MethodRow("SetWidth", "f", H, &SetHoleValue<&BHole::SetWidth>),
                           ResultRow("GetWidth", "", H, &GetHoleValue<&BHole::GetWidth>),
                           MethodRow("SetStartHeight", "f", H, &SetHoleValue<&BHole::SetStartHeight>),
                           ResultRow("GetStartHeight", "", H, &GetHoleValue<&BHole::GetStartHeight>),
                           MethodRow("SetStopHeight", "f", H, &SetHoleValue<&BHole::SetStopHeight>),
                           ResultRow("GetStopHeight", "", H, &GetHoleValue<&BHole::GetStopHeight>),
                       });
}

}  // namespace MRV2
