// Whole plans from script input: room trees, wall sides and thicknesses,
// node names and the meshes built for them; save and load give the same
// plan.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "core/ElementContainer.h"
#include "core/Iterator.h"
#include "tests/plan/PlanSceneSupport.h"
#include "tests/scene/CountingContainer.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

// Later script lines reach a floor as PlanTool('P').Floor(f), so the tool's name must stay 'P' and
// f must lie below floors.
std::vector<std::string> PlanStart(int floors) {
  return {"CreatePlanTool('P')", "PlanTool('P').CreateFloor(" + std::to_string(floors) + ")"};
}

// Walls round the corners of floor f, from point first on.
void AddRing(std::vector<std::string>& lines, int f, int firstPoint, int firstWall, const std::vector<P2>& corners) {
  // The points go in before the walls, because a wall takes its ends by point number and a number
  // with no point behind it leaves the end at -1.
  Append(lines, PolygonScript(f, firstPoint, corners));
  const int n = static_cast<int>(corners.size());
  // The modulo closes the ring: four corners from point 0 give the walls 0-1, 1-2, 2-3 and 3-0.
  // Corners listed counter-clockwise put the room on the left of each wall, which is side 0.
  for (int i = 0; i < n; i++)
    Append(lines, WallScript(f, firstWall + i, firstPoint + i, firstPoint + (i + 1) % n));
}

// One node of the report with its geometry. The entries of t number whole vertices of the same
// node, so the coordinates of vertex k start at v[3 * k].
struct NodeMesh {
  std::string name, parent;
  double z = 0;
  std::vector<float> v;  // x y z per vertex
  std::vector<int> t;
};

// The nodes of the geometry report, in report order.
std::vector<NodeMesh> Nodes(const std::string& report) {
  std::vector<NodeMesh> nodes;
  std::istringstream in(report);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string head;
    words >> head;
    // The "v" and "t" lines carry no node name and belong to the last "node" line read. Any that
    // come before the first node are dropped, since back() needs a non-empty vector.
    if (head == "node") {
      NodeMesh node;
      std::string word;
      // The fields alternate with label words, which are read into word and thrown away: name,
      // label, parent, label, z.
      words >> node.name >> word >> node.parent >> word >> node.z;
      nodes.push_back(node);
    } else if (head == "v" && !nodes.empty()) {
      float x, y, z;
      words >> x >> y >> z;
      nodes.back().v.insert(nodes.back().v.end(), {x, y, z});
    } else if (head == "t" && !nodes.empty()) {
      int a, b, c;
      words >> a >> b >> c;
      nodes.back().t.insert(nodes.back().t.end(), {a, b, c});
    }
  }
  return nodes;
}

// Half the cross product in x and y, summed with its sign: (0,0), (400,0), (400,200) gives 0.5 *
// 400 * 200 = 40000, and the same triangle wound clockwise gives -40000. A floor with flipped
// triangles therefore misses the expected area even when it covers the right shape. Heights are
// ignored.
double FlatArea(const NodeMesh& node) {
  double area = 0;
  for (size_t i = 0; i + 2 < node.t.size(); i += 3) {
    const float* a = &node.v[3 * node.t[i]];
    const float* b = &node.v[3 * node.t[i + 1]];
    const float* c = &node.v[3 * node.t[i + 2]];
    area += 0.5 * ((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]));
  }
  return area;
}

// The search is tied to position 0, so a line that mentions the prefix further on is not taken.
// The lines keep their report order, which lets tests use a wall's number as its index.
std::vector<std::string> Lines(const std::string& report, const std::string& prefix) {
  std::vector<std::string> found;
  std::istringstream in(report);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  return found;
}

int Count(const std::vector<NodeMesh>& nodes, const std::string& name) {
  int n = 0;
  for (const NodeMesh& node : nodes) n += node.name == name;
  return n;
}

// Runs as a script of its own once the plan's points and walls are in place.
void BuildAll(PlanScene& s) { s.Script({"PlanTool('P').Build()"}); }

// The ASSERT ends only this helper, not the calling test. The text search is needed besides the
// vertex check: stream extraction does not read the word "nan" as a number, and areas and other
// values outside the vertices appear only in the text.
void ExpectNoNaN(const std::string& report) {
  for (const NodeMesh& node : Nodes(report))
    for (float value : node.v) ASSERT_TRUE(std::isfinite(value)) << node.name;
  EXPECT_EQ(report.find("nan"), std::string::npos);
}

// The process id keeps test processes that run at the same time from sharing a file, and name
// keeps the tests of one process apart. The caller removes the file.
std::string TempPath(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string("mrv-plan-") + std::to_string(::getpid()) + name))
      .string();
}

}  // namespace

TEST(PlanBuild, AnLShapedRoomIsOneOutlineWhoseFloorCoversTheL) {
  PlanScene s;
  std::vector<std::string> lines = PlanStart(1);
  AddRing(lines, 0, 0, 0, {{0, 0}, {400, 0}, {400, 200}, {200, 200}, {200, 400}, {0, 400}});
  s.Script(lines);
  BuildAll(s);
  const std::string report = s.Report(true);
  // The area is the full square less the missing quarter, 400 * 400 - 200 * 200 = 120000. With no
  // inner walls the outline node 0.1 is itself the final room, and the root 0.0 stands for the
  // outside.
  EXPECT_EQ(Lines(report, "room"), (std::vector<std::string>{
                                       "room 0.0 root final 0 parent - points - area 0",
                                       "room 0.1 outline final 1 parent 0.0 points 4,5,0,1,2,3 area 120000",
                                   }));
  // Side 0 faces the room and has the floor's inner thickness 4; side 1 faces the root and has the
  // outer thickness 13.
  for (const std::string& wall : Lines(report, "wall"))
    EXPECT_NE(wall.find("thickness 4 13 own 0 rooms 0.1 0.0"), std::string::npos) << wall;
  const std::vector<NodeMesh> nodes = Nodes(report);
  ASSERT_EQ(Count(nodes, "Floor"), 1);
  for (const NodeMesh& node : nodes)
    if (node.name == "Floor") EXPECT_NEAR(FlatArea(node), 120000.0, 1e-3);
  EXPECT_EQ(Count(nodes, "Wall000"), 6);
  EXPECT_EQ(Count(nodes, "OutsideWall"), 6);
  ExpectNoNaN(report);
}

TEST(PlanBuild, ThreeRoomsInARowWithDoors) {
  PlanScene s;
  std::vector<std::string> lines = PlanStart(1);
  AddRing(lines, 0, 0, 0, {{0, 0}, {300, 0}, {600, 0}, {900, 0}, {900, 300}, {600, 300}, {300, 300}, {0, 300}});
  // The ring uses walls 0 to 7. Walls 8 and 9 cross it at x = 300 and x = 600 and cut it into
  // three squares.
  Append(lines, WallScript(0, 8, 1, 6));
  Append(lines, WallScript(0, 9, 2, 5));
  lines.push_back("PlanTool('P').Floor(0).Wall(8).CreateHole(1)");
  lines.push_back("PlanTool('P').Floor(0).Wall(9).CreateHole(1)");
  s.Script(lines);
  BuildAll(s);
  const std::string report = s.Report(true);
  const std::vector<std::string> rooms = Lines(report, "room");
  // The root, the outline and three rooms. The outline is no longer final because rooms lie inside
  // it, but it keeps the whole area, 900 * 300 = 270000.
  ASSERT_EQ(rooms.size(), 5u) << report;
  EXPECT_EQ(rooms[1], "room 0.1 outline final 0 parent 0.0 points 4,5,6,7,0,1,2,3 area 270000");
  int finalRooms = 0;
  // The order of the three rooms is left open; each must be a final child of the outline with 300
  // * 300 = 90000.
  for (size_t i = 2; i < rooms.size(); i++) {
    EXPECT_NE(rooms[i].find(" room final 1 parent 0.1 "), std::string::npos) << rooms[i];
    EXPECT_NE(rooms[i].find(" area 90000"), std::string::npos) << rooms[i];
    finalRooms++;
  }
  EXPECT_EQ(finalRooms, 3);
  const std::vector<std::string> walls = Lines(report, "wall");
  ASSERT_EQ(walls.size(), 10u);
  // With a room on both sides an inner wall is 4 thick on each, and both its nodes carry the inner
  // wall's name.
  for (int inner : {8, 9}) {
    EXPECT_NE(walls[inner].find("thickness 4 4 own 0"), std::string::npos) << walls[inner];
    EXPECT_EQ(walls[inner].find("rooms 0.0"), std::string::npos) << "an inner wall faces no outside";
    EXPECT_NE(walls[inner].find("holes 1 nodes Wall000 Wall000"), std::string::npos) << walls[inner];
  }
  const std::vector<NodeMesh> nodes = Nodes(report);
  double floorArea = 0;
  for (const NodeMesh& node : nodes)
    if (node.name == "Floor") floorArea += FlatArea(node);
  EXPECT_EQ(Count(nodes, "Floor"), 3);
  EXPECT_NEAR(floorArea, 270000.0, 1e-3);
  ExpectNoNaN(report);
}

TEST(PlanBuild, LargeGridsGetARoomOnEachSideOfEveryInnerWall) {
  // More rooms than one room's trace passes could once find.
  for (int n : {10, 12}) {
    PlanScene s;
    std::vector<std::string> lines = PlanStart(1);
    std::vector<P2> corners;
    for (int j = 0; j <= n; j++)
      for (int i = 0; i <= n; i++) corners.push_back({300.0 * i, 300.0 * j});
    Append(lines, PolygonScript(0, 0, corners));
    // Runs parallel to the wall numbers: its size is the number of the next wall, so each
    // push_back has to follow the script lines of its wall.
    std::vector<bool> inner;
    // Points are numbered row by row with n + 1 to a row; for n = 10, at(2, 3) is 3 * 11 + 2 = 35.
    auto at = [n](int i, int j) { return j * (n + 1) + i; };
    for (int j = 0; j <= n; j++)
      for (int i = 0; i < n; i++) {
        Append(lines, WallScript(0, static_cast<int>(inner.size()), at(i, j), at(i + 1, j)));
        inner.push_back(j > 0 && j < n);
      }
    for (int i = 0; i <= n; i++)
      for (int j = 0; j < n; j++) {
        Append(lines, WallScript(0, static_cast<int>(inner.size()), at(i, j), at(i, j + 1)));
        inner.push_back(i > 0 && i < n);
      }
    s.Script(lines);
    BuildAll(s);
    const std::string report = s.Report();
    const std::vector<NodeMesh> nodes = Nodes(report);
    EXPECT_EQ(Count(nodes, "Floor"), n * n) << n;
    // Each of the four sides has n walls and each of those has one outside node, so a grid of 10
    // gives 40.
    EXPECT_EQ(Count(nodes, "OutsideWall"), 4 * n) << n;
    const std::vector<std::string> walls = Lines(report, "wall");
    ASSERT_EQ(walls.size(), inner.size()) << n;
    for (size_t w = 0; w < walls.size(); w++) {
      // The 7 skips the length of " rooms ", leaving the two room names, with "-" for a side
      // without a room.
      std::istringstream words(walls[w].substr(walls[w].find(" rooms ") + 7));
      std::string a, b;
      words >> a >> b;
      EXPECT_TRUE(a != "-" && b != "-" && a != b) << walls[w];
      // The root is the outside, so an outer wall names it on exactly one side and an inner wall
      // on neither.
      EXPECT_EQ((a == "0.0") + (b == "0.0"), inner[w] ? 0 : 1) << walls[w];
    }
  }
}

TEST(PlanBuild, TwoStoreysOfDifferentHeights) {
  PlanScene s;
  std::vector<std::string> lines = PlanStart(2);
  lines.push_back("PlanTool('P').Floor(0).SetFloorHeight(300)");
  lines.push_back("PlanTool('P').Floor(1).SetFloorHeight(250)");
  for (int f = 0; f < 2; f++) AddRing(lines, f, 0, 0, {{0, 0}, {500, 0}, {500, 400}, {0, 400}});
  s.Script(lines);
  EXPECT_EQ(s.Eval("PlanTool('P').Floor(1).GetFloorHeight()"), "250");
  BuildAll(s);
  const std::string report = s.Report(true);
  const std::vector<std::string> floors = Lines(report, "floor");
  ASSERT_EQ(floors.size(), 2u);
  EXPECT_EQ(floors[0], "floor 0 elevation 0 height 300 inner 4 outer 13 state 4 points 4 walls 4");
  EXPECT_EQ(floors[1], "floor 1 elevation 300 height 250 inner 4 outer 13 state 4 points 4 walls 4");
  std::map<double, int> nodesAtZ;
  // The heights serve as exact map keys, which works because 0 and 300 have exact double values.
  // The upper storey starts at 300, the height of the one below; its own 250 plays no part.
  for (const NodeMesh& node : Nodes(report)) nodesAtZ[node.z]++;
  EXPECT_EQ(nodesAtZ, (std::map<double, int>{{0.0, 9}, {300.0, 9}})) << "a floor and 8 wall nodes per storey";
  ExpectNoNaN(report);
}

TEST(PlanBuild, UnbuildLeavesNoWallOrFloorNode) {
  PlanScene s;
  std::vector<std::string> lines = PlanStart(1);
  AddRing(lines, 0, 0, 0, {{0, 0}, {400, 0}, {400, 300}, {0, 300}});
  s.Script(lines);
  BuildAll(s);
  // One floor node and two nodes for each of the four walls. Unbuild takes these away but leaves
  // the points and walls, so the second build can bring back the same nine.
  EXPECT_EQ(Nodes(s.Report()).size(), 9u);
  s.Script({"PlanTool('P').Unbuild()"});
  EXPECT_TRUE(Nodes(s.Report()).empty()) << s.Report();
  EXPECT_TRUE(Lines(s.Report(), "room").empty()) << "the room tree goes with the floor meshes";
  BuildAll(s);
  EXPECT_EQ(Nodes(s.Report()).size(), 9u) << "building again makes them again";
}

TEST(PlanBuild, UnbuildAndEmptyTakeAllWallNodesOutInOneWalkOfTheNodeList) {
  // The scene gets its containers from this factory, so that walks over the Node list can be
  // counted.
  PlanScene s(&MakeElement<CountingContainer>);
  // 150 walls standing apart, each on two points of its own.
  constexpr int kWalls = 150;
  std::vector<std::string> lines = PlanStart(1);
  lines.push_back("PlanTool('P').Floor(0).CreatePoint(" + std::to_string(2 * kWalls) + ")");
  lines.push_back("PlanTool('P').Floor(0).CreateWall(" + std::to_string(kWalls) + ")");
  for (int i = 0; i < kWalls; i++) {
    const std::string wall = "PlanTool('P').Floor(0).Wall(" + std::to_string(i) + ")";
    for (int end = 0; end < 2; end++) {
      const std::string point = "PlanTool('P').Floor(0).Point(" + std::to_string(2 * i + end) + ")";
      // Wall i runs from (300i, 0) to (300i + 200, 100). Wall 1 ends at x = 500 and wall 2 starts
      // at x = 600, so no two walls touch.
      lines.push_back(point + ".SetPointX(" + std::to_string(300 * i + 200 * end) + ")");
      lines.push_back(point + ".SetPointY(" + std::to_string(100 * end) + ")");
    }
    lines.push_back(wall + ".SetSrcPoint(" + std::to_string(2 * i) + ")");
    lines.push_back(wall + ".SetDesPoint(" + std::to_string(2 * i + 1) + ")");
  }
  s.Script(lines);
  // Unbuild comes first because the plan can still be built after it, which the second round
  // depends on.
  for (const char* takeDown : {"PlanTool('P').Unbuild()", "PlanTool('P').Empty()"}) {
    BuildAll(s);
    // With few nodes to take out, a low count of walks would prove nothing.
    ASSERT_GE(Nodes(s.Report()).size(), static_cast<size_t>(kWalls)) << takeDown;
    // Each wall node leaving alone would read the whole Node list again.
    CountingContainer::sReadWalks = 0;
    s.Script({takeDown});
    // The counter is static and was zeroed after the build and the report, so it holds the walks
    // of this one script. Under 20 leaves room for a fixed number of walks but not for one per
    // wall, which would be 150 or more.
    EXPECT_LT(CountingContainer::sReadWalks, 20) << takeDown;
    EXPECT_TRUE(Nodes(s.Report()).empty()) << takeDown;
  }
}

TEST(PlanBuild, SaveAndLoadReportTheSame) {
  const std::string file = TempPath("-saved.mrv");
  std::string before;
  {
    PlanScene s;
    std::vector<std::string> lines = PlanStart(2);
    AddRing(lines, 0, 0, 0, {{0, 0}, {300, 0}, {600, 0}, {600, 300}, {300, 300}, {0, 300}});
    Append(lines, WallScript(0, 6, 1, 4));
    lines.push_back("PlanTool('P').Floor(0).Wall(6).CreateHole(1)");
    AddRing(lines, 1, 0, 0, {{0, 0}, {600, 0}, {600, 300}, {0, 300}});
    lines.push_back("CreateNode('Other')");
    s.Script(lines);
    BuildAll(s);
    // Taken with geometry before the save. The block then ends, so the first scene is gone before
    // the file is read.
    before = s.Report(true);
    ASSERT_EQ(s.scene->SetSaveFileName(file.c_str()), 0);
    ASSERT_EQ(s.scene->Save(), 0);
  }
  PlanScene loaded;
  loaded.scene->SetFileName(file.c_str());
  ASSERT_EQ(loaded.scene->Load(), 0);
  // No Build call stands between Load and this report, so the meshes must come from the load
  // itself.
  EXPECT_EQ(loaded.Report(true), before);
  std::filesystem::remove(file);
}

TEST(PlanBuild, AFailingPlanWriteFailsTheSaveAndKeepsTheOldFile) {
  const std::string file = TempPath("-kept.mrv");
  std::vector<std::string> lines = PlanStart(1);
  AddRing(lines, 0, 0, 0, {{0, 0}, {400, 0}, {400, 300}, {0, 300}});
  {
    PlanScene first;
    first.Script(lines);
    ASSERT_EQ(first.scene->SetSaveFileName(file.c_str()), 0);
    ASSERT_EQ(first.scene->Save(), 0);
  }
  // Binary mode compares the bytes as they are. The stream is closed before the second scene tries
  // to save under the same name.
  std::ifstream in(file, std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();

  PlanScene s;
  s.Script(lines);
  // One more point makes this plan differ from the saved one, so a save that replaced the file
  // would show in the comparison.
  s.Script({"PlanTool('P').Floor(0).CreatePoint(1)"});
  // A hole list that holds something else cannot be written whole.
  BPlanTool* tool = s.Tool();
  ASSERT_NE(tool, nullptr);
  Iterator* floors = tool->GetFloors(IteratorType::Read);
  floors->First();
  auto* floor = KindCastAs<BFloor>(static_cast<Element*>(floors->GetCurrent()));
  tool->ReleaseFloors(&floors);
  Iterator* walls = floor->GetElements(Kind::BWall, IteratorType::Read);
  walls->First();
  auto* wall = KindCastAs<BWall>(static_cast<Element*>(walls->GetCurrent()));
  floor->ReleaseElements(Kind::BWall, &walls);
  Iterator* holes = wall->GetHoles();
  holes->Append(Make<BPoint>(s.core.get()).get());
  wall->ReleaseHoles(&holes);
  ASSERT_EQ(s.scene->SetSaveFileName(file.c_str()), 0);
  EXPECT_NE(s.scene->Save(), 0);
  std::ifstream again(file, std::ios::binary);
  const std::string kept((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, saved);
  std::filesystem::remove(file);
}

TEST(PlanBuild, ZeroLengthWallsAndLoneCornersGiveNoNaN) {
  PlanScene s;
  std::vector<std::string> lines = PlanStart(1);
  AddRing(lines, 0, 0, 0, {{0, 0}, {400, 0}, {400, 300}, {0, 300}});
  // Points 4 and 5 lie on the same spot, so wall 4 has no length and no direction, and it gets a
  // hole as well. Wall 5 starts and ends at point 0.
  Append(lines, PolygonScript(0, 4, {{200, 150}, {200, 150}}));
  Append(lines, WallScript(0, 4, 4, 5));
  Append(lines, WallScript(0, 5, 0, 0));
  lines.push_back("PlanTool('P').Floor(0).Wall(4).CreateHole(1)");
  s.Script(lines);
  BuildAll(s);
  for (int state : {1, 2, 3}) {
    BPlanTool* tool = s.Tool();
    Iterator* floors = tool->GetFloors(IteratorType::Read);
    floors->First();
    auto* floor = KindCastAs<BFloor>(static_cast<Element*>(floors->GetCurrent()));
    tool->ReleaseFloors(&floors);
    // Value 1 is the floor's state. Setting it and then building the floor directly runs the
    // degenerate walls through the states 1 to 3; the tool's full build follows after the loop.
    floor->SetRebuild(1, state);
    floor->SetRebuild(2, 1);
    floor->Build();
    ExpectNoNaN(s.Report(true));
  }
  BuildAll(s);
  const std::string report = s.Report(true);
  ExpectNoNaN(report);
  // The degenerate walls must not cost the ring its room.
  EXPECT_NE(report.find("room 0.1 outline final 1"), std::string::npos) << report;
}

// A star of 65 spokes from one centre, their outer ends joined in a ring:
// the centre takes 64 walls, the most a point may hold. The 65th spoke's
// "SetSrcPoint" fails with a message naming the limit and leaves the spoke
// without a source, so the 64 spokes cut the disc into 64 rooms.
TEST(PlanBuild, AStarOfMoreSpokesThanAPointMayHoldRefusesTheLastOne) {
  constexpr int kSpokes = 65;
  PlanScene s;
  std::vector<std::string> lines = PlanStart(1);
  std::vector<P2> rim;
  for (int i = 0; i < kSpokes; i++) {
    const double angle = 2 * M_PI * i / kSpokes;
    rim.push_back({3200 * std::cos(angle), 3200 * std::sin(angle)});
  }
  AddRing(lines, 0, 0, 0, rim);
  // The rim uses points 0 to 64 and walls 0 to 64, so the centre is point 65 and the spokes start
  // at wall 65.
  Append(lines, PolygonScript(0, kSpokes, {{0, 0}}));
  for (int i = 0; i + 1 < kSpokes; i++) Append(lines, WallScript(0, kSpokes + i, kSpokes, i));
  s.Script(lines);

  // There are 65 rim walls and 64 spokes, numbered 0 to 128, so the wall created next is number
  // 129.
  const std::string last = "PlanTool('P').Floor(0).Wall(" + std::to_string(2 * kSpokes - 1) + ")";
  s.Script({"PlanTool('P').Floor(0).CreateWall(1)"});
  std::string error;
  EXPECT_EQ(s.Run(last + ".SetSrcPoint(" + std::to_string(kSpokes) + ")", &error), 1);
  EXPECT_EQ(error, "Function returned an error 1 \"SetSrcPoint\": point 65 already holds 64 walls, the most one "
                   "point may hold");
  EXPECT_EQ(s.Eval(last + ".GetSrcPoint()"), "-1");
  s.Script({last + ".SetDesPoint(" + std::to_string(kSpokes - 1) + ")"});
  // Another end, or a point with room left, is taken as before.
  EXPECT_EQ(s.Run("PlanTool('P').Floor(0).Wall(0).SetSrcPoint(0)", &error), 0) << error;
  // Moving an existing wall's end to the full centre is refused too, and the wall keeps its old
  // source.
  EXPECT_EQ(s.Run("PlanTool('P').Floor(0).Wall(0).SetSrcPoint(" + std::to_string(kSpokes) + ")", &error), 1);
  EXPECT_EQ(s.Eval("PlanTool('P').Floor(0).Wall(0).GetSrcPoint()"), "0");

  BuildAll(s);
  const std::string report = s.Report();
  // Rim point 64 has no spoke, so the two sectors beside it form one room: 63 single sectors and a
  // double one make 64.
  EXPECT_EQ(Count(Nodes(report), "Floor"), kSpokes - 1);
  ExpectNoNaN(report);
}
