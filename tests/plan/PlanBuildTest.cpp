// Whole plans from script input: room trees, wall sides and thicknesses,
// node names and the meshes built for them.
#include <cmath>
#include <sstream>

#include "tests/plan/PlanSceneSupport.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

// A building of one floor whose walls run round the corners.
std::vector<std::string> RoomScript(const std::vector<P2>& corners) {
  std::vector<std::string> lines = {"CreatePlanTool('P')", "PlanTool('P').CreateFloor(1)"};
  Append(lines, PolygonScript(0, 0, corners));
  const int n = static_cast<int>(corners.size());
  for (int i = 0; i < n; i++) Append(lines, WallScript(0, i, i, (i + 1) % n));
  return lines;
}

}  // namespace

TEST(PlanBuild, OneRectangularRoom) {
  PlanScene s;
  s.Script(RoomScript({{0, 0}, {400, 0}, {400, 300}, {0, 300}}));
  s.Script({"PlanTool('P').Build()"});
  std::cout << s.Report();
}
