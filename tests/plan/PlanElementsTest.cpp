// The plan elements one by one: plan tool, floor, outline corners, points,
// walls, holes and rooms, and the script functions on them.
#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>
#include <utility>

#include "core/Crunch.h"
#include "core/IO.h"
#include "core/MemoryStream.h"
#include "core/Name.h"
#include "core/Stream.h"
#include "plan/BFloorImp.h"
#include "plan/BHole.h"
#include "plan/BPlanUtil.h"
#include "plan/BPointImp.h"
#include "plan/BRoom.h"
#include "plan/BRoomManager.h"
#include "plan/BWallImp.h"
#include "plan/Geometri.h"
#include "plan/PlanLimits.h"
#include "scene/FaceArray.h"
#include "scene/FaceSegment.h"
#include "scene/Mesh.h"
#include "scene/MeshFrame.h"
#include "scene/Node.h"
#include "scene/PositionArray.h"
#include "scene/VertexSegment.h"
#include "tests/plan/PlanSceneSupport.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

// A plan of the scene with one floor (built by script), and direct access.
struct FloorScene : PlanScene {
  // Keeps a plain pointer to the first floor, which the tool's list holds, so it is good only as
  // long as that floor stays in the plan.
  FloorScene() {
    Script({"CreatePlanTool('P')", "PlanTool('P').CreateFloor(1)"});
    Iterator* floors = Tool()->GetFloors(IteratorType::Read);
    floors->First();
    floor = KindCastAs<BFloor>(static_cast<Element*>(floors->GetCurrent()));
    Tool()->ReleaseFloors(&floors);
  }
  // With argument 1 the point joins the floor's list and gets the next point number there. Other
  // arguments, such as the 2 used for outline corners, stay out of the list; keep then holds the
  // reference, as the local one ends with this method.
  BPoint* Point(double x, double y, int argument = 1) {
    Ref<BPoint> point = Make<BPoint>(core.get(), argument);
    point->SetFloor(floor);
    point->SetX(x);
    point->SetY(y);
    if (argument == 1) {
      Iterator* points = floor->GetElements(Kind::BPoint, IteratorType::Edit);
      points->Append(point.get());
      floor->ReleaseElements(Kind::BPoint, &points);
    } else {
      keep.emplace_back(point.get());
    }
    return point.get();
  }
  // Both ends are set before the wall joins the floor's list. Walls are numbered in the order of
  // these calls, which the tests that also address them by script rely on.
  BWallImp* Wall(BPoint* a, BPoint* b) {
    Ref<BWall> wall = Make<BWall>(core.get());
    wall->SetFloor(floor);
    wall->SetPoint(0, a);
    wall->SetPoint(1, b);
    Iterator* walls = floor->GetElements(Kind::BWall, IteratorType::Edit);
    walls->Append(wall.get());
    floor->ReleaseElements(Kind::BWall, &walls);
    return dynamic_cast<BWallImp*>(wall.get());
  }
  BFloorImp* Imp() { return dynamic_cast<BFloorImp*>(floor); }
  BFloor* floor = nullptr;
  std::vector<Ref<BPoint>> keep;
};

// A missing point gives NaN, which equals nothing, so a comparison fails instead of reading
// through a null pointer.
std::pair<double, double> At(BPoint* p) { return {p ? p->GetX() : NAN, p ? p->GetY() : NAN}; }

}  // namespace

TEST(PlanTool, ElevationsSumTheStoreyHeightsBelow) {
  FloorScene s;
  s.Script({"PlanTool('P').CreateFloor(2)", "PlanTool('P').Floor(1).SetFloorHeight(300)",
            "PlanTool('P').Floor(2).SetFloorHeight(250)"});
  EXPECT_EQ(s.Eval("PlanTool('P').GetFloorCount()"), "3");
  Iterator* floors = s.Tool()->GetFloors(IteratorType::Read);
  s.Tool()->ReleaseFloors(&floors);
  // A new floor is 230 high. The second floor starts at 230 and the third at 230 + 300 = 530; the
  // third floor's own 250 would only lift a floor above it.
  const float expected[] = {0, 230, 530};
  floors = s.Tool()->GetFloors(IteratorType::Read);
  int i = 0;
  for (floors->First(); !floors->IsEnd(); floors->Next(), i++) {
    float elevation = -1;
    KindCastAs<BFloor>(static_cast<Element*>(floors->GetCurrent()))->GetValue(5, &elevation);
    EXPECT_EQ(elevation, expected[i]) << i;
  }
  s.Tool()->ReleaseFloors(&floors);
}

TEST(PlanTool, InterfacesLinkingAndSceneGraph) {
  FloorScene s;
  BPlanTool* tool = s.Tool();
  // The tool answers three interface ids and must return null for the rest of the range.
  for (int id = 0; id < 30; id++) {
    const bool answered = tool->GetInterface(id) != nullptr;
    EXPECT_EQ(answered, id == 2 || id == 6 || id == 13) << id;
  }
  EXPECT_EQ(tool->GetKind(), 67);
  EXPECT_EQ(tool->SetArgument(3), 1);
  Node* node = tool->GetNode();
  ASSERT_NE(node, nullptr);
  // The tool is already linked to this node, so linking again must not add a second entry.
  tool->LinkNode(node);
  int entries = 0;
  Iterator* list = node->GetElements(IteratorType::Read);
  // The cast to Element gives the address that the list stores; a pointer to another base of the
  // same object could differ.
  for (list->First(); !list->IsEnd(); list->Next()) entries += list->GetCurrent() == static_cast<Element*>(tool);
  node->ReleaseElements(&list);
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(tool->GetSceneGraph(), s.scene.get());
  EXPECT_STREQ(InterfaceOf<Name>(tool)->GetName(), "P");
}

TEST(Floor, ValuesAndTheirLimits) {
  FloorScene s;
  BFloor* floor = s.floor;
  struct Case {
    int which;
    float value;
  };
  // Value 1 is the cell size, 2 and 3 the inner and outer thickness, 4 the height and 5 the
  // elevation.
  for (const Case& c : {Case{1, 40}, Case{2, 4}, Case{3, 13}, Case{4, 230}, Case{5, 0}}) {
    float value = -1;
    EXPECT_EQ(floor->GetValue(c.which, &value), 0);
    EXPECT_EQ(value, c.value) << "new floor, value " << c.which;
  }
  floor->Empty();
  // Emptying a floor does not bring back the values of a new one: the thicknesses become 6 and 17
  // instead of 4 and 13.
  for (const Case& c : {Case{1, 40}, Case{2, 6}, Case{3, 17}, Case{4, 230}, Case{5, 0}}) {
    float value = -1;
    floor->GetValue(c.which, &value);
    EXPECT_EQ(value, c.value) << "emptied floor, value " << c.which;
  }
  // Zero is accepted but stored as 0.01, so the cell size cannot become zero.
  EXPECT_EQ(floor->SetValue(1, 0.0f), 0);
  float value = 0;
  floor->GetValue(1, &value);
  EXPECT_EQ(value, 0.01f);
  // The values from 6 on can be read, as the outline test does for the bounding box, but not set.
  // Indices 0 and 15 lie outside the readable range.
  EXPECT_EQ(floor->SetValue(6, 5.0f), 1);
  EXPECT_EQ(floor->GetValue(15, &value), 1);
  EXPECT_EQ(floor->GetValue(0, &value), 1);
  int item = -1;
  EXPECT_EQ(floor->GetRebuild(2, &item), 1);
  EXPECT_EQ(floor->GetRebuild(15, &item), 0);
  EXPECT_EQ(item, 1);
}

TEST(Floor, StateChangesAreIdempotentAndGetRebuild16AsksForRooms) {
  FloorScene s;
  BFloor* floor = s.floor;
  // The floor has no walls, yet the build has to work off its dirty bits and leave none of these
  // five set.
  s.floor->Build();
  for (int bit : {1, 2, 4, 8, 16}) EXPECT_FALSE(floor->TestDirty(bit)) << "the loop ran out, bit " << bit;
  // The first argument selects the bits and the second is their new value, so this clears them all
  // and later checks see only what follows.
  floor->SetDirty(~0, 0);
  int state = 0;
  floor->GetRebuild(1, &state);
  EXPECT_EQ(state, 2);
  floor->SetRebuild(1, 4);
  floor->GetRebuild(1, &state);
  EXPECT_EQ(state, 4);
  EXPECT_FALSE(floor->TestDirty(~0)) << "2 to 4 changes only the state";
  floor->SetRebuild(1, 4);
  EXPECT_FALSE(floor->TestDirty(~0));
  int item = -1;
  // This read has a side effect: it answers 0 and sets dirty bit 16, the request for a room
  // search.
  floor->GetRebuild(16, &item);
  EXPECT_EQ(item, 0);
  EXPECT_TRUE(floor->TestDirty(16));
  floor->SetRebuild(1, 2);
  floor->SetRebuild(1, 3);
  EXPECT_TRUE(floor->TestDirty(0x800) && floor->TestDirty(0x200)) << "2 to 3";
}

TEST(Floor, BuildWithoutASceneGraphAnswers28) {
  PlanCore core;
  Ref<BFloor> floor = Make<BFloor>(core.get());
  // There is no plan tool at first. A tool is then set, but it was made on a bare Core without a
  // scene, so the answer stays 28.
  EXPECT_EQ(floor->Build(), 28);
  Ref<BPlanTool> tool = Make<BPlanTool>(core.get());
  floor->SetPlanTool(tool.get());
  EXPECT_EQ(floor->Build(), 28);
  // A floor without rooms gives no iterator at all, so callers must test for null before using
  // one.
  EXPECT_EQ(floor->GetElements(Kind::BRoom, IteratorType::Read), nullptr);
  EXPECT_EQ(floor->RemoveElement(Kind::BPoint, nullptr), 1);
}

TEST(OutlineCorners, AFreeStandingWallIsCappedAtBothEnds) {
  FloorScene s;
  BWallImp* wall = s.Wall(s.Point(0, 0), s.Point(100, 0));
  wall->SetOwnThickness(1);
  wall->SetThickness(0, 4);
  wall->SetThickness(1, 6);
  s.Imp()->RebuildOutlineCorners();
  // The wall runs along +x, so side 0, its left, lies at y = 4 and side 1 at y = -6. Corners 0 and
  // 1 belong to the source end, 2 and 3 to the destination.
  const std::pair<double, double> corners[] = {{0, 4}, {0, -6}, {100, 4}, {100, -6}};
  for (int i = 0; i < 4; i++) EXPECT_EQ(At(wall->GetOutlineCorner(i)), corners[i]) << i;
  ASSERT_EQ(wall->GetOutlineSegmentCount(), 4);
  // The segments run c0 to c2, c3 to c1, then the caps c1 to c0 and c2 to c3.
  const int ends[4][2] = {{0, 2}, {3, 1}, {1, 0}, {2, 3}};
  for (int i = 0; i < 4; i++) {
    BPoint *a = nullptr, *b = nullptr;
    wall->GetOutlineSegment(i, &a, &b);
    EXPECT_EQ(a, wall->GetOutlineCorner(ends[i][0])) << i;
    EXPECT_EQ(b, wall->GetOutlineCorner(ends[i][1])) << i;
  }
  // Values 6 to 11 are the outline's box, the three minima before the three maxima. Entries 0, 1,
  // 3 and 4 are the x and y bounds checked below.
  float box[6];
  for (int i = 0; i < 6; i++) s.floor->GetValue(6 + i, &box[i]);
  EXPECT_EQ(box[0], 0.0f);
  EXPECT_EQ(box[1], -6.0f);
  EXPECT_EQ(box[3], 100.0f);
  EXPECT_EQ(box[4], 4.0f);
}

TEST(OutlineCorners, ChainedWallsShareMitredCorners) {
  FloorScene s;
  BPoint* a = s.Point(0, 0);
  BPoint* j = s.Point(100, 0);
  BPoint* b = s.Point(100, 100);
  BWallImp* first = s.Wall(a, j);
  BWallImp* second = s.Wall(j, b);
  // Both walls are 4 thick on each side. The first has its left face on y = 4 and the second on x
  // = 96, so the faces cross at (96, 4); the right faces y = -4 and x = 104 cross at (104, -4).
  s.Imp()->RebuildOutlineCorners();
  // Side 0 (left, inside the turn) meets at (96, 4), side 1 at (104, -4).
  EXPECT_EQ(At(first->GetOutlineCorner(2)), (std::pair<double, double>{96, 4}));
  EXPECT_EQ(At(first->GetOutlineCorner(3)), (std::pair<double, double>{104, -4}));
  // This compares pointers, not coordinates: the two walls must hold the very same point object.
  EXPECT_EQ(first->GetOutlineCorner(2), second->GetOutlineCorner(0)) << "one corner point for both walls";
  EXPECT_EQ(first->GetOutlineCorner(3), second->GetOutlineCorner(1));
}

TEST(OutlineCorners, CollinearWallsOfDifferentThicknessGetAStep) {
  FloorScene s;
  BPoint* a = s.Point(0, 0);
  BPoint* j = s.Point(100, 0);
  BPoint* b = s.Point(200, 0);
  BWallImp* thin = s.Wall(a, j);
  BWallImp* thick = s.Wall(j, b);
  thick->SetOwnThickness(1);
  thick->SetThickness(0, 10);
  thick->SetThickness(1, 10);
  // The faces at y = 4 and y = 10 are parallel and never cross, so there is no mitre point to
  // compute. The thin wall ends square at x = 100, and an added segment bridges the 6 between
  // them.
  s.Imp()->RebuildOutlineCorners();
  EXPECT_EQ(At(thin->GetOutlineCorner(2)), (std::pair<double, double>{100, 4})) << "no mitre";
  EXPECT_GT(thin->GetOutlineSegmentCount(), 2) << "a step segment joins the two outlines";
}

TEST(Point, MovesSetTheDirtyBitOnlyForPlanPointsWithWalls) {
  FloorScene s;
  BPoint* a = s.Point(0, 0);
  BPoint* b = s.Point(100, 0);
  BPoint* corner = s.Point(5, 5, 2);
  // Setting up the points may leave bits behind, so they are cleared before the first move is
  // judged.
  s.floor->SetDirty(~0, 0);
  a->SetX(1e-8);
  EXPECT_FALSE(s.floor->TestDirty(8)) << "within the tolerance, and no walls";
  a->SetX(10);
  EXPECT_FALSE(s.floor->TestDirty(8)) << "no walls";
  s.Wall(a, b);
  // Cleared again, because joining a wall to the points can itself mark the floor.
  s.floor->SetDirty(~0, 0);
  a->SetX(10 + 1e-8);
  // A move this small is still stored in full; only the report to the floor is held back.
  EXPECT_EQ(a->GetX(), 10 + 1e-8);
  EXPECT_FALSE(s.floor->TestDirty(8));
  a->SetY(3);
  EXPECT_TRUE(s.floor->TestDirty(8));
  s.floor->SetDirty(~0, 0);
  corner->SetX(50);
  EXPECT_FALSE(s.floor->TestDirty(8)) << "outline corners never report";
}

TEST(Point, CoordinatesOutOfRangeAreRefusedAndTheOldValueKept) {
  FloorScene s;
  BPoint* a = s.Point(10, 20);
  const double limit = 1073741824.0;  // 2^30
  // The limit itself is already out of range, while limit - 1 is accepted below. NaN needs its own
  // case here because every ordered comparison with it is false, so a plain "too large" test would
  // let it through.
  for (double bad : {limit, -limit, 1.0e37, -1.0e37, double(INFINITY), double(NAN)}) {
    EXPECT_EQ(a->SetX(bad), 1) << bad;
    EXPECT_EQ(a->SetY(bad), 1) << bad;
    EXPECT_EQ(At(a), std::make_pair(10.0, 20.0)) << bad;
  }
  EXPECT_EQ(a->SetZ(NAN), 1);
  EXPECT_EQ(a->GetZ(), 0.0);
  EXPECT_EQ(a->SetX(limit - 1), 0);
  EXPECT_EQ(a->SetY(1 - limit), 0);
  EXPECT_EQ(At(a), std::make_pair(limit - 1, 1 - limit));
  // The script call gives no result text for the refused value, and the coordinate stays at the
  // last accepted one.
  EXPECT_EQ(s.Eval("PlanTool('P').Floor(0).Point(0).SetPointX(1.0e37)"), "");
  EXPECT_EQ(a->GetX(), limit - 1);
}

TEST(Point, DissolvingJoinsTwoWallsAndRemovesThree) {
  FloorScene s;
  BPoint* a = s.Point(0, 0);
  BPoint* p = s.Point(100, 0);
  BPoint* b = s.Point(200, 0);
  BWallImp* ap = s.Wall(a, p);
  BWallImp* pb = s.Wall(p, b);
  // With exactly two walls at the point the first takes over the far end of the second. The second
  // is marked with flag 16 but still exists as an object afterwards.
  InterfaceOf<Geometri>(p)->Dissolve();
  EXPECT_EQ(ap->GetPoint(0), a);
  EXPECT_EQ(ap->GetPoint(1), b) << "the first wall now runs to the far end";
  EXPECT_TRUE(ap->TestFlags(1) && ap->TestFlags(4));
  EXPECT_TRUE(pb->TestFlags(16));

  BPoint* c = s.Point(0, 100);
  BPoint* d = s.Point(100, 100);
  BPoint* e = s.Point(200, 100);
  BPoint* q = s.Point(100, 200);
  // Two of the walls end at q and one starts there, so both directions are covered. Three walls
  // cannot be joined into one, so all are marked and keep their ends.
  BWallImp* walls[] = {s.Wall(c, q), s.Wall(d, q), s.Wall(q, e)};
  InterfaceOf<Geometri>(q)->Dissolve();
  for (BWallImp* wall : walls) {
    EXPECT_TRUE(wall->TestFlags(16) && wall->TestFlags(2));
    EXPECT_TRUE(wall->GetPoint(0) == q || wall->GetPoint(1) == q) << "no end moves";
  }
  BWallImp* loop = s.Wall(c, c);
  // A wall with both ends on the point answers 1, not 0; a point the wall does not touch answers
  // -1.
  EXPECT_EQ(EndIndexOf(loop, c), 1);
  EXPECT_EQ(EndIndexOf(loop, d), -1);
}

TEST(Point, ACornerMeshOnlyWithWallsAndInPlanOrBuildModes) {
  FloorScene s;
  BPoint* lone = s.Point(0, 0);
  Geometri* geometry = InterfaceOf<Geometri>(lone);
  EXPECT_EQ(geometry->BuildGeometry(3), 0);
  EXPECT_EQ(lone->GetCornerNode(), nullptr) << "no wall: nothing to size by, no division";
  BPoint* p = s.Point(0, 0);
  BWallImp* w1 = s.Wall(p, s.Point(100, 0));
  BWallImp* w2 = s.Wall(p, s.Point(0, 100));
  w2->SetThickness(0, 10);
  w2->SetThickness(1, 6);
  // Mode 1 builds no corner mesh even though the point now has walls; mode 2 does.
  InterfaceOf<Geometri>(p)->BuildGeometry(1);
  EXPECT_EQ(p->GetCornerNode(), nullptr);
  InterfaceOf<Geometri>(p)->BuildGeometry(2);
  ASSERT_NE(p->GetCornerNode(), nullptr);
  EXPECT_STREQ(InterfaceOf<Name>(p->GetCornerNode())->GetName(), "WallPoint");
  const std::string report = s.Report(true);
  // Mean thickness (4 + 4 + 10 + 6) / 2 = 12: a square of side 6.
  EXPECT_NE(report.find("v -3 -3 0"), std::string::npos) << report;
  EXPECT_NE(report.find("v 3 3 0"), std::string::npos);
  // Placing is a separate step from building, and the height depends on the mode: the point at z =
  // 0 goes to 2.5 in mode 2, and the point at z = 7 goes to 7 + 1 = 8 in mode 3.
  InterfaceOf<Geometri>(p)->PlaceGeometry(2);
  EXPECT_EQ(p->GetCornerNode()->GetLocalPositionZ(-1), 2.5f);
  p->SetZ(7);
  InterfaceOf<Geometri>(p)->PlaceGeometry(3);
  EXPECT_EQ(p->GetCornerNode()->GetLocalPositionZ(-1), 8.0f);
  (void)w1;
}

TEST(Wall, SettersAndLimits) {
  FloorScene s;
  BWallImp* wall = s.Wall(s.Point(0, 0), s.Point(100, 0));
  // A thickness of 2.5 does not stick: the side reads 4 afterwards.
  wall->SetThickness(0, 2.5f);
  wall->SetThickness(1, 12);
  EXPECT_EQ(wall->GetThickness(0), 4.0f);
  EXPECT_EQ(wall->GetThickness(1), 12.0f);
  s.floor->SetDirty(~0, 0);
  wall->SetFlags(~0, false);
  // Near 230 neighbouring float values are about 1.5e-5 apart, so adding 1e-7 gives 230 again.
  // Setting the height a wall already has must mark neither the wall nor the floor.
  wall->SetHeight(230.0f + 1e-7f);
  EXPECT_FALSE(wall->TestFlags(~0));
  EXPECT_FALSE(s.floor->TestDirty(8));
  wall->SetHeight(200);
  EXPECT_TRUE(wall->TestFlags(1) && wall->TestFlags(4));
  EXPECT_TRUE(s.floor->TestDirty(8));
  BPoint* before = wall->GetPoint(0);
  // A wall has ends 0 and 1. Setting another end changes nothing, and reading one gives null.
  wall->SetPoint(2, s.Point(5, 5));
  EXPECT_EQ(wall->GetPoint(0), before);
  EXPECT_EQ(wall->GetPoint(5), nullptr);
  BPoint* corner = s.Point(1, 1, 2);
  // A wall keeps at most six outline segments, and the seventh is dropped without an error.
  for (int i = 0; i < 7; i++) wall->AddOutlineSegment(corner, corner);
  EXPECT_EQ(wall->GetOutlineSegmentCount(), 6);
  BPoint *first = nullptr, *second = nullptr;
  // Index 9 lies past the stored segments and still yields one of them. As all six are alike, this
  // does not tell which.
  wall->GetOutlineSegment(9, &first, &second);
  EXPECT_EQ(first, corner);
  wall->ClearOutlineSegments();
  EXPECT_EQ(wall->GetOutlineSegmentCount(), 0);
  for (int id : {6, 13, 22}) EXPECT_NE(wall->GetInterface(id), nullptr) << id;
  EXPECT_EQ(wall->GetInterface(2), nullptr);
}

TEST(Wall, AtMost64WallsEndAtOnePoint) {
  FloorScene s;
  BPoint* hub = s.Point(0, 0);
  std::vector<BWallImp*> walls;
  // The hub is point 0 and these walls take the numbers 0 to 63, so the extra wall below is number
  // 64, as the script line expects.
  for (int i = 0; i < kMaxWallsAtPoint; i++) walls.push_back(s.Wall(hub, s.Point(100 * i + 100, 50)));
  BPoint* far = s.Point(-100, -100);
  BWallImp* extra = s.Wall(far, s.Point(-200, -100));
  // A refused setter returns 1 and leaves the old end in place.
  EXPECT_EQ(extra->SetPoint(0, hub), 1) << "a 65th wall at the point";
  EXPECT_EQ(extra->GetPoint(0), far);
  std::string error;
  EXPECT_EQ(s.Run("PlanTool('P').Floor(0).Wall(64).SetDesPoint(0)", &error), 1);
  EXPECT_NE(error.find("64 walls, the most one point may hold"), std::string::npos) << error;
  EXPECT_NE(extra->GetPoint(1), hub) << "the script's setter is refused alike";
  // A wall already at the point may end there with both ends; one that
  // leaves makes room.
  EXPECT_EQ(walls[0]->SetPoint(1, hub), 0);
  // The hub drops to 63 walls here, which is what lets the extra wall in on the next line.
  EXPECT_EQ(walls[1]->SetPoint(0, far), 0);
  EXPECT_EQ(extra->SetPoint(0, hub), 0);
  EXPECT_EQ(extra->GetPoint(0), hub);
}

TEST(Room, NewRoomsAndDetaching) {
  PlanCore core;
  Ref<BRoom> room = Make<BRoom>(core.get());
  // A fresh room counts as an outline but not as final. Detaching it succeeds although it has no
  // walls.
  EXPECT_TRUE(room->IsOutline());
  EXPECT_EQ(room->IsFinalRoom(), 0);
  // The call reports success, yet the argument still reads -1.
  EXPECT_EQ(room->SetArgument(5), 0);
  EXPECT_EQ(room->GetArgument(), -1);
  EXPECT_EQ(room->DetachFromWalls(), 0);
  EXPECT_NE(room->GetInterface(22), nullptr);
  EXPECT_EQ(room->GetInterface(6), nullptr);
}

TEST(RoomFinding, LoneWallsAndSeparateBuildings) {
  FloorScene s;
  std::vector<std::string> lines;
  Append(lines, PolygonScript(0, 0, {{0, 0}, {100, 0}}));
  Append(lines, WallScript(0, 0, 0, 1));
  s.Script(lines);
  s.Script({"PlanTool('P').Build()"});
  std::string report = s.Report();
  // With no closed ring the tree is only the root, which is then final itself and has neither
  // points nor area.
  EXPECT_NE(report.find("room 0.0 root final 1 parent - points - area 0"), std::string::npos) << report;
  EXPECT_EQ(report.find("room 0.1"), std::string::npos) << "a lone wall makes no room";

  // The earlier lines have already run, so they are cleared to keep the first wall from being
  // scripted twice. The new walls start at number 1 and the new points at 2.
  lines.clear();
  Append(lines, PolygonScript(0, 2, {{0, 200}, {100, 200}, {100, 300}, {0, 300}}));
  Append(lines, PolygonScript(0, 6, {{500, 500}, {600, 500}, {600, 600}, {500, 600}}));
  for (int i = 0; i < 4; i++) Append(lines, WallScript(0, 1 + i, 2 + i, 2 + (i + 1) % 4));
  for (int i = 0; i < 4; i++) Append(lines, WallScript(0, 5 + i, 6 + i, 6 + (i + 1) % 4));
  s.Script(lines);
  s.Script({"PlanTool('P').Build()"});
  report = s.Report();
  // The two squares do not touch, so each becomes an outline of its own under the root. The one
  // scripted last comes first in the report.
  EXPECT_NE(report.find("room 0.1 outline final 1 parent 0.0 points 8,9,6,7"), std::string::npos) << report;
  EXPECT_NE(report.find("room 0.2 outline final 1 parent 0.0 points 4,5,2,3"), std::string::npos) << report;
}

TEST(RoomFinding, DeeplyNestedIslandsNeedNoDeepStack) {
  FloorScene s;
  std::vector<std::string> lines;
  const int rings = 24;
  for (int r = 0; r < rings; r++) {
    // Each square lies 20 inside the one before: the first spans 0 to 2000 and the last, with r =
    // 23, spans 460 to 1540.
    const double lo = 20.0 * r, hi = 2000.0 - 20.0 * r;
    Append(lines, PolygonScript(0, 4 * r, {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}}));
    for (int i = 0; i < 4; i++) Append(lines, WallScript(0, 4 * r + i, 4 * r + i, 4 * r + (i + 1) % 4));
  }
  s.Script(lines);
  s.Script({"PlanTool('P').Build()"});
  const std::string report = s.Report();
  int rooms = 0, finals = 0;
  std::istringstream in(report);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("room ", 0) == 0) {
      rooms++;
      finals += line.find(" final 1 ") != std::string::npos;
    }
  // At least one room for each ring and the root, so 25 or more.
  EXPECT_GE(rooms, rings + 1) << report;
  EXPECT_GE(finals, 1);
}

namespace {

// What one room search of a floor found: the rooms (nodes below the
// outlines) with their outline points, the outline nodes, and what the
// search wrote to the error stream while building the room meshes.
struct RoomSearch {
  // Points are kept as addresses and serve as identities. The floor owns them, so they stay valid
  // after the room manager has been cleared.
  std::vector<std::vector<Element*>> rooms;
  int outlines = 0;
  int floorMeshes = 0;
  std::string log;
};

// Runs a room manager of its own on the floor instead of the tool's build, so the room tree can be
// walked before it is cleared.
RoomSearch FindRooms(FloorScene& s) {
  RoomSearch found;
  Ref<BRoomManager> manager = Make<BRoomManager>(s.core.get());
  manager->SetFloor(s.floor);
  // The capture starts before the search and ends after the meshes, so the log holds the messages
  // of both steps. The rooms must be found before their geometry can be built.
  testing::internal::CaptureStderr();
  manager->FindRooms();
  manager->BuildRoomGeometry();
  found.log = testing::internal::GetCapturedStderr();
  // Walks the tree with an explicit stack, so deep nesting uses no call stack. A null entry, from
  // a missing root or a failed cast, is skipped.
  std::vector<BRoom*> work{manager->GetRootRoom()};
  while (!work.empty()) {
    BRoom* room = work.back();
    work.pop_back();
    if (!room) continue;
    // The root is the outside and is not counted, but its children still have to be visited.
    if (room != manager->GetRootRoom()) {
      if (room->IsOutline()) {
        found.outlines++;
      } else {
        std::vector<Element*>& points = found.rooms.emplace_back();
        Iterator* outline = room->GetOutlinePoints();
        for (outline->First(); !outline->IsEnd(); outline->Next())
          points.push_back(static_cast<Element*>(outline->GetCurrent()));
        room->ReleaseOutlinePoints(&outline);
      }
      // Outlines count here too, because an outline without inner rooms is final and gets a floor
      // mesh itself.
      found.floorMeshes += room->GetRoomNode() != nullptr;
    }
    Iterator* children = room->GetChildRooms();
    for (children->First(); !children->IsEnd(); children->Next())
      work.push_back(KindCastAs<BRoom>(static_cast<Element*>(children->GetCurrent())));
    room->ReleaseChildRooms(&children);
  }
  // Clearing comes last: the walk above needs the rooms, and the result holds only counts, text
  // and point addresses.
  manager->Clear();
  return found;
}

// The outlines of rooms that share their points with an earlier room.
int RepeatedRooms(const RoomSearch& found) {
  // The points are sorted first, so a room traced from another starting point or in the other
  // direction still compares equal. The loop sorts copies and leaves found as it was.
  std::set<std::vector<Element*>> seen;
  int repeated = 0;
  for (std::vector<Element*> points : found.rooms) {
    std::sort(points.begin(), points.end());
    repeated += !seen.insert(points).second;
  }
  return repeated;
}

int FloorWalls(BFloor* floor) {
  Iterator* walls = floor->GetElements(Kind::BWall, IteratorType::Read);
  const int count = walls->GetCount();
  floor->ReleaseElements(Kind::BWall, &walls);
  return count;
}

}  // namespace

TEST(RoomFinding, GridsOfEverySizeGetEachRoomOnce) {
  // Outer outlines of 40 to 240 points; a strip's outline is longer than
  // any trace of 200 steps.
  struct Case {
    int columns, rows;
  } const cases[] = {{10, 10}, {48, 48}, {60, 60}, {120, 1}};
  for (const Case& c : cases) {
    FloorScene s;
    std::vector<BPoint*> points;
    for (int j = 0; j <= c.rows; j++)
      for (int i = 0; i <= c.columns; i++) points.push_back(s.Point(300.0 * i, 300.0 * j));
    // Points are numbered row by row, columns + 1 to a row.
    auto at = [&](int i, int j) { return points[static_cast<size_t>(j * (c.columns + 1) + i)]; };
    std::vector<BWallImp*> walls;
    std::vector<bool> inner;
    for (int j = 0; j <= c.rows; j++)
      for (int i = 0; i < c.columns; i++) {
        walls.push_back(s.Wall(at(i, j), at(i + 1, j)));
        inner.push_back(j > 0 && j < c.rows);
      }
    for (int i = 0; i <= c.columns; i++)
      for (int j = 0; j < c.rows; j++) {
        walls.push_back(s.Wall(at(i, j), at(i, j + 1)));
        inner.push_back(i > 0 && i < c.columns);
      }
    const RoomSearch found = FindRooms(s);
    const int cells = c.columns * c.rows;
    // The grids have 100, 2304, 3600 and 120 cells. The single outline runs round the rim, with 2
    // * (60 + 60) = 240 points for the 60 x 60 grid.
    EXPECT_EQ(static_cast<int>(found.rooms.size()), cells) << c.columns << " x " << c.rows;
    EXPECT_EQ(found.outlines, 1) << c.columns << " x " << c.rows;
    EXPECT_EQ(RepeatedRooms(found), 0) << c.columns << " x " << c.rows;
    EXPECT_EQ(found.floorMeshes, cells) << c.columns << " x " << c.rows;
    // Walls meet at every grid point, so a room has just its four corners.
    for (const std::vector<Element*>& room : found.rooms) EXPECT_EQ(room.size(), 4u) << c.columns;
    EXPECT_EQ(found.log.find("polygonizer"), std::string::npos) << found.log.substr(0, 200);
  }
}

TEST(RoomFinding, CrossingWallsGiveEachOutlineOnceAndNoMoreRoomsThanWalls) {
  // Points on a circle, each joined to its next few: the walls cross one
  // another between points, so traces find the same cycles again and again.
  struct Case {
    int points, joins;
  } const cases[] = {{12, 3}, {40, 8}};
  for (const Case& c : cases) {
    FloorScene s;
    std::vector<BPoint*> points;
    for (int i = 0; i < c.points; i++) {
      const double a = 2.0 * M_PI * i / c.points;
      // The radius grows with the number of points, 240 for 12 and 800 for 40, which keeps
      // neighbouring points a similar distance apart.
      points.push_back(s.Point(20.0 * c.points * std::cos(a), 20.0 * c.points * std::sin(a)));
    }
    // The joins stay below half the points, so no pair is joined twice. The cases give 12 * 3 = 36
    // and 40 * 8 = 320 walls, and a point holds at most 16, well under the limit of 64.
    for (int i = 0; i < c.points; i++)
      for (int k = 1; k <= c.joins; k++)
        s.Wall(points[static_cast<size_t>(i)], points[static_cast<size_t>((i + k) % c.points)]);
    const RoomSearch found = FindRooms(s);
    EXPECT_GE(found.rooms.size(), 1u) << c.points;
    EXPECT_EQ(RepeatedRooms(found), 0) << c.points;
    // Traces that run into the same cycle repeatedly must not add to the tree; the number of
    // walls, 36 or 320, is the ceiling for rooms and outlines together.
    EXPECT_LE(static_cast<int>(found.rooms.size()) + found.outlines, FloorWalls(s.floor)) << c.points;
  }
}

TEST(PlanScript, EdgeCasesOfTheFunctions) {
  FloorScene s;
  struct Row {
    const char* line;
    const char* result;
  };
  // The rows run in order on one plan, and later rows rely on earlier ones. The name of a node
  // that does not exist stands in for a missing argument: the create functions then make one item,
  // while SetSrcPoint leaves the wall without a source. A point number past the end, such as 5,
  // leaves it unset as well.
  const Row rows[] = {
      {"PlanTool('P').CreateFloor(0)", ""},
      {"PlanTool('P').CreateFloor(-3)", ""},
      {"PlanTool('P').GetFloorCount()", "1"},
      {"PlanTool('P').Floor(0).CreatePoint(0)", ""},
      {"PlanTool('P').Floor(0).GetPointCount()", "0"},
      {"PlanTool('P').Floor(0).CreatePoint(Node('none').GetName())", ""},
      {"PlanTool('P').Floor(0).GetPointCount()", "1"},
      {"PlanTool('P').Floor(0).Point(0).SetPointX(12.5)", ""},
      {"PlanTool('P').Floor(0).Point(0).GetPointX()", "12.5"},
      {"PlanTool('P').Floor(0).CreateWall(2)", ""},
      {"PlanTool('P').Floor(0).GetWallCount()", "2"},
      {"PlanTool('P').Floor(0).Wall(0).SetSrcPoint(Node('none').GetName())", ""},
      {"PlanTool('P').Floor(0).Wall(0).GetSrcPoint()", "-1"},
      {"PlanTool('P').Floor(0).Wall(0).SetSrcPoint(5)", ""},
      {"PlanTool('P').Floor(0).Wall(0).GetSrcPoint()", "-1"},
      {"PlanTool('P').Floor(0).Wall(0).SetSrcPoint(0)", ""},
      {"PlanTool('P').Floor(0).Wall(0).GetSrcPoint()", "0"},
      {"PlanTool('P').Floor(0).Wall(0).SetHeight(250)", ""},
      {"PlanTool('P').Floor(0).Wall(0).GetHeight()", "250"},
      {"PlanTool('P').Floor(0).Wall(0).CreateHole(0)", ""},
      {"PlanTool('P').Floor(0).Wall(0).GetHoleCount()", "0"},
      {"PlanTool('P').Floor(0).Wall(0).CreateHole(Node('none').GetName())", ""},
      {"PlanTool('P').Floor(0).Wall(0).Hole(0).GetOffset()", "0.5"},
      {"PlanTool('P').Floor(0).Wall(0).Hole(0).GetWidth()", "100"},
      {"PlanTool('P').Floor(0).Wall(0).Hole(0).GetStartHeight()", "50"},
      {"PlanTool('P').Floor(0).Wall(0).Hole(0).GetStopHeight()", "150"},
      {"PlanTool('P').Floor(0).Wall(0).Hole(0).SetWidth(80)", ""},
      {"PlanTool('P').Floor(0).Wall(0).Hole(0).GetWidth()", "80"},
  };
  for (const Row& row : rows) EXPECT_EQ(s.Eval(row.line), row.result) << row.line;
  s.scene->RequestRedraw(0, 1);
  s.Eval("PlanTool('P').CreateFloor(0)");
  EXPECT_EQ(s.scene->GetRedrawCount(), 2) << "a redraw even when nothing is made";
  // A wall whose source is not among its floor's points reads -1.
  BWallImp* wall = nullptr;
  Iterator* walls = s.floor->GetElements(Kind::BWall, IteratorType::Read);
  walls->Seek(1);
  wall = dynamic_cast<BWallImp*>(KindCastAs<BWall>(static_cast<Element*>(walls->GetCurrent())));
  s.floor->ReleaseElements(Kind::BWall, &walls);
  // This point is held only by keep and never joins the floor's list, so the script has no number
  // to give for it.
  s.keep.emplace_back(Make<BPoint>(s.core.get(), 1).get());
  wall->SetPoint(0, s.keep.back().get());
  EXPECT_EQ(s.Eval("PlanTool('P').Floor(0).Wall(1).GetSrcPoint()"), "-1");
  // The members of FloorScene, keep among them, are destroyed before the base scene, so the wall
  // lets go of the point first.
  wall->SetPoint(0, nullptr);
}

TEST(PlanUtility, SnapWallEndJoinsOnlyStrictlyCloserThan50) {
  for (const auto& [distance, snapped] : {std::pair{50.0, false}, std::pair{49.5, true}}) {
    FloorScene s;
    BPoint* a = s.Point(0, 0);
    BPoint* b = s.Point(100, 0);
    s.Wall(a, b);
    // The loose point stays out of the floor's list. It lies at x = 150 or 149.5, which is 50 or
    // 49.5 from b at x = 100.
    Ref<BPoint> loose = Make<BPoint>(s.core.get(), 1);
    loose->SetFloor(s.floor);
    loose->SetX(100 + distance);
    BPoint* c = s.Point(300, 0);
    BWallImp* wall = s.Wall(loose.get(), c);
    Ref<BPlanUtil> util = Make<BPlanUtil>(s.core.get());
    BPoint* end = loose.get();
    // The end is passed by address because a snap changes two things: the wall's end and the
    // caller's pointer, which must then both be b.
    util->SnapWallEnd(s.floor, wall, &end, c);
    EXPECT_EQ(wall->GetPoint(0) == b, snapped) << distance;
    EXPECT_EQ(end == b, snapped) << distance;
  }
}

namespace {

// The first face segment of node's mesh and its positions (null without).
std::pair<FaceSegment*, PositionArray*> FirstSegmentOf(SceneGraphUtil* util, Node* node) {
  // Null comes back for a missing node or mesh. For an existing mesh the util's calls create
  // whatever frame or segment is absent, so an empty mesh reads as zero positions. Only the first
  // segment is looked at.
  Mesh* mesh = node ? util->FindMesh(node) : nullptr;
  if (!mesh) return {nullptr, nullptr};
  FaceSegment* segment = util->GetOrCreateFaceSegment(util->GetOrCreateMeshFrame(mesh));
  VertexSegment* vertices = util->GetOrCreateVertexSegment(segment);
  return {segment, vertices ? vertices->GetPositionArray() : nullptr};
}

// Positions in the first mesh of node (0 without one).
int PositionsOf(SceneGraphUtil* util, Node* node) {
  PositionArray* positions = FirstSegmentOf(util, node).second;
  return positions ? positions->GetCount() : 0;
}

// The area the node's triangles cover.
double AreaOf(SceneGraphUtil* util, Node* node) {
  // Sums half the length of each triangle's cross product in space, so walls facing any way count
  // and the winding does not matter. The face count is a count of indices, three to a triangle,
  // and the indices are 16 bits wide.
  const auto [segment, positions] = FirstSegmentOf(util, node);
  FaceArray* faces = segment ? segment->GetFaceArray() : nullptr;
  if (!positions || !faces) return 0;
  const auto* p = static_cast<const float*>(positions->GetData());
  const auto* index = static_cast<const uint16_t*>(faces->GetData());
  double area = 0;
  for (int i = 0; i + 2 < faces->GetCount(); i += 3) {
    const float* a = p + 3 * index[i];
    const float* b = p + 3 * index[i + 1];
    const float* c = p + 3 * index[i + 2];
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    area += std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) / 2;
  }
  return area;
}

}  // namespace

TEST(WallMesh, ModesReplaceOrAddAndPlanViewsNeedHeight) {
  FloorScene s;
  BWallImp* wall = s.Wall(s.Point(0, 0), s.Point(400, 0));
  wall->SetOwnThickness(1);
  wall->SetThickness(0, 6);
  wall->SetThickness(1, 6);
  // The wall mesh is built from the outline corners, so they have to exist before the first
  // BuildWallMesh. The 40 passed there is a new floor's cell size.
  s.Imp()->RebuildOutlineCorners();
  wall->BuildWallMesh(40, 3, nullptr);
  ASSERT_NE(wall->GetWallNode(0), nullptr);
  EXPECT_STREQ(InterfaceOf<Name>(wall->GetWallNode(0))->GetName(), "OutsideWall");
  const int once = PositionsOf(s.util.get(), wall->GetWallNode(0));
  EXPECT_GT(once, 0);
  wall->BuildWallMesh(40, 3, nullptr);
  EXPECT_EQ(PositionsOf(s.util.get(), wall->GetWallNode(0)), once) << "mode 3 replaces";
  wall->BuildWallMesh(40, 0, nullptr);
  EXPECT_EQ(PositionsOf(s.util.get(), wall->GetWallNode(0)), 2 * once) << "mode 0 adds";

  wall->SetHeight(1.0f);
  wall->BuildWallMesh(40, 1, nullptr);
  EXPECT_EQ(s.util->FindMesh(wall->GetWallNode(0)), nullptr) << "mode 1 builds nothing 1 high";
  // At the same height of 1, mode 2 does build. Both nodes then hold the same number of positions,
  // where the standing wall divides its faces between them.
  wall->BuildWallMesh(40, 2, nullptr);
  EXPECT_EQ(PositionsOf(s.util.get(), wall->GetWallNode(0)), PositionsOf(s.util.get(), wall->GetWallNode(1)))
      << "each node holds the whole footprint";
  EXPECT_GT(PositionsOf(s.util.get(), wall->GetWallNode(0)), 0);
  Element* material = nullptr;
  wall->GetWallNode(0)->GetKeyedElement(0, &material);
  EXPECT_NE(material, nullptr);
}

// Long, high walls on the default cell size ask for the most cells a quad
// may have, over ten thousand vertices a quad: one build makes no more than
// its budget of grid vertices however many walls and corners it builds, and
// quads past it are built as one cell each, so that every wall keeps its
// faces. The build runs inside a pass of a smaller budget, which the
// floor's and the walls' own passes share.
TEST(WallMesh, OneBuildMakesAtMostItsBudgetOfGridVerticesWhateverItsWalls) {
  constexpr int64_t kBudget = 65536;
  for (int walls : {8, 32}) {
    FloorScene s;
    std::vector<BPoint*> points;
    for (int i = 0; i < walls; ++i) {
      const double angle = 2 * M_PI * i / walls;
      // The radius of 1e8 makes very long walls while staying under the coordinate limit of 2^30.
      points.push_back(s.Point(1e8 * std::cos(angle), 1e8 * std::sin(angle)));
    }
    std::vector<BWallImp*> made;
    for (int i = 0; i < walls; ++i) {
      made.push_back(s.Wall(points[i], points[(i + 1) % walls]));
      made.back()->SetHeight(1e6f);
    }
    // A one-cell quad is four vertices, and no wall side or corner has
    // sixty-four quads.
    const int64_t most = kBudget + 3 * int64_t{walls} * 64 * 4;
    for (int round = 0; round < 2; ++round) {
      // Marking the walls and setting the state make the second round build everything again. Its
      // budget has to start afresh, and its meshes must replace the first ones instead of adding
      // to them.
      for (BWallImp* wall : made) wall->SetFlags(1, true);
      s.floor->SetRebuild(1, 3);
      {
        // The outer pass lives only for this block; the passes opened inside the build draw on its
        // budget instead of starting their own.
        PlanBuildPass build(kBudget);
        s.Tool()->Build();
      }
      // The walls are alike: each side covers what the first wall's does.
      int64_t built = 0;
      for (BWallImp* wall : made)
        for (int side = 0; side < 2; ++side) {
          built += PositionsOf(s.util.get(), wall->GetWallNode(side));
          const double first = AreaOf(s.util.get(), made[0]->GetWallNode(side));
          // The tolerance is a thousandth of the first wall's area. A wall built after the budget
          // ran out has coarser cells but must still cover the same surface.
          EXPECT_NEAR(AreaOf(s.util.get(), wall->GetWallNode(side)), first, first * 1e-3)
              << walls << " walls, round " << round << ", side " << side;
        }
      // The ceiling is 65536 + 3 * 8 * 256 = 71680 for 8 walls and 90112 for 32.
      EXPECT_LE(built, most) << walls << " walls, round " << round;
      // The lower bound shows that the grid was really used; a build of one-cell quads alone would
      // also stay under the ceiling.
      EXPECT_GT(built, kBudget / 2) << walls << " walls, round " << round;
    }
  }
}

// A ring of ordinary walls that together take more grid vertices than one
// mesh segment holds is built whole, each wall like the first.
TEST(WallMesh, APlanOfManyOrdinaryWallsIsBuiltWhole) {
  FloorScene s;
  float cell = 0;
  ASSERT_EQ(s.floor->GetValue(1, &cell), 0);
  // Walls two cells long and one high: a grid of a few vertices per quad.
  const double length = 2.5 * cell;
  constexpr int64_t kSegmentVertices = 65536;
  int perWall = 0, walls = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    FloorScene ring;
    // The first attempt measures one wall on a ring of six. The second takes enough walls to pass
    // 65536 vertices: at 100 vertices a wall it would be 655 + 16 = 671 walls with 67100 vertices.
    walls = attempt == 0 ? 6 : static_cast<int>(kSegmentVertices / perWall) + 16;
    // The radius at which neighbouring points lie exactly length apart. With a cell of 40 the
    // length is 100, and six walls give 100 / (2 * 0.5) = 100.
    const double radius = length / (2 * std::sin(M_PI / walls));
    std::vector<BPoint*> points;
    for (int i = 0; i < walls; ++i)
      points.push_back(ring.Point(radius * std::cos(2 * M_PI * i / walls), radius * std::sin(2 * M_PI * i / walls)));
    std::vector<BWallImp*> made;
    for (int i = 0; i < walls; ++i) {
      made.push_back(ring.Wall(points[i], points[(i + 1) % walls]));
      made.back()->SetHeight(static_cast<float>(cell));
    }
    ring.Tool()->Build();
    int64_t built = 0;
    std::vector<int> each;
    for (BWallImp* wall : made) {
      each.push_back(PositionsOf(ring.util.get(), wall->GetWallNode(0)) + PositionsOf(ring.util.get(), wall->GetWallNode(1)));
      built += each.back();
    }
    ASSERT_GT(each[0], 0);
    if (attempt == 0) {
      perWall = each[0];
      continue;
    }
    EXPECT_GT(built, kSegmentVertices);
    // Equal counts show that no wall was left out or built coarser once the total passed one
    // segment's worth.
    EXPECT_EQ(std::count(each.begin(), each.end(), each[0]), walls) << "walls " << walls << ", first " << each[0];
  }
}

// The largest ordinary plans build whole within one build's budget: a
// 60 x 60 grid of 300 x 300 rooms with a door in every inner wall (7,320
// walls, 3,721 corners), and 5,000 walls standing apart. What one such wall
// and one corner take is measured on a cross of four door walls.
TEST(WallMesh, TheBudgetHoldsTheLargestOrdinaryPlansWhole) {
  FloorScene s;
  BPoint* centre = s.Point(0, 0);
  std::vector<BWallImp*> arms;
  for (const auto& [x, y] : {std::pair{300.0, 0.0}, {0.0, 300.0}, {-300.0, 0.0}, {0.0, -300.0}}) {
    // The four arms meet at right angles in the centre, like the walls at an inner grid corner.
    // Each door is 100 wide in the middle of its arm.
    arms.push_back(s.Wall(centre, s.Point(x, y)));
    Iterator* holes = arms.back()->GetHoles();
    Ref<BHole> door = Make<BHole>(s.core.get());
    door->SetOffset(0.5f);
    door->SetWidth(100);
    door->SetStartHeight(50);
    door->SetStopHeight(150);
    holes->Append(door.get());
    arms.back()->ReleaseHoles(&holes);
  }
  s.Tool()->Build();
  // Takes the most expensive of the four arms, both sides together, so the estimates below do not
  // come out too low.
  int64_t wall = 0;
  for (BWallImp* arm : arms)
    wall = std::max<int64_t>(wall, PositionsOf(s.util.get(), arm->GetWallNode(0)) +
                                       PositionsOf(s.util.get(), arm->GetWallNode(1)));
  ASSERT_GT(wall, 0);
  // A corner counts as at least one quad of four vertices, even if its node has no mesh.
  const int64_t corner = std::max(4, PositionsOf(s.util.get(), centre->GetCornerNode()));
  // A 60 x 60 grid has 2 * 60 * 61 = 7320 walls and 61 * 61 = 3721 corners. In the next check each
  // wall stands alone and brings two corners of its own.
  EXPECT_LE(7320 * wall + 3721 * corner, LoadLimits::kPlanGridVertices) << wall << " a wall, " << corner << " a corner";
  EXPECT_LE(5000 * (wall + 2 * corner), LoadLimits::kPlanGridVertices) << wall << " a wall, " << corner << " a corner";
}
