// What one plan may hold and where its points may lie: the readers check
// these while reading a plan and the setters keep them, so that no file or
// command can make the plan's building work (corner joining is cubic in the
// walls that meet at a point) or its memory grow without bound.
#pragma once

namespace MRV2 {

/// Most floors of one plan tool.
constexpr int kMaxPlanFloors = 65536;
/// Most points, and most walls, of one floor.
constexpr int kMaxFloorPoints = 65536;
constexpr int kMaxFloorWalls = 65536;
/// Most holes of one wall.
constexpr int kMaxWallHoles = 65536;
/// Most walls ending at one point.
constexpr int kMaxWallsAtPoint = 16;
/// Plan points lie strictly within this of the origin along x and y (2^30).
constexpr double kPlanCoordinateLimit = 1073741824.0;

/// True for a coordinate a plan point may take along x or y.
inline bool PlanCoordinateInRange(double value) {
  return value > -kPlanCoordinateLimit && value < kPlanCoordinateLimit;
}

}  // namespace MRV2
