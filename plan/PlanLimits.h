// What one plan may hold and where its points may lie: the readers check
// these while reading a plan and the setters keep them, so that no file or
// command can make the plan's building work (corner joining is cubic in the
// walls that meet at a point) or its memory grow without bound.
#pragma once

#include <cstdint>

namespace MRV2 {

/// Most floors of one plan tool.
constexpr int kMaxPlanFloors = 65536;
/// Most points, and most walls, of one floor.
constexpr int kMaxFloorPoints = 65536;
constexpr int kMaxFloorWalls = 65536;
/// Most holes of one wall.
constexpr int kMaxWallHoles = 65536;
/// Most walls ending at one point. Joining the corners at a point is cubic
/// in its walls; at this many it takes well under a millisecond.
constexpr int kMaxWallsAtPoint = 64;
/// Plan points lie strictly within this of the origin along x and y (2^30).
constexpr double kPlanCoordinateLimit = 1073741824.0;

/// Grid vertices one build may add to the meshes of a plan's walls and
/// corners, whatever it builds and however many walls it holds. Each vertex
/// brings about eight list entries (its position, its normal, six indices);
/// without a budget a few bytes of wall (a long, high wall on a small cell
/// size) would make a hundred thousand vertices, and a plan record of a few
/// kilobytes gigabytes of them. An ordinary wall on the default cell size
/// takes one to two hundred, a corner four: the budget holds the largest
/// ordinary plans whole (a 60 x 60 grid of rooms with a door in every inner
/// wall takes about 1.26 million, 5,000 walls standing apart about half a
/// million), and the meshes of any plan stay under a gigabyte (the meshes
/// hold about 600 bytes a vertex).
constexpr int64_t kPlanBuildVertexBudget = 1310720;

/// The cell size of a quad built past its build's budget: one cell, four
/// vertices, whatever the quad's size.
constexpr float kCoarsestCell = 3.0e38f;

/// A build pass of the calling thread. The outermost one alive starts the
/// budget; nested passes (a floor built by its tool, a wall or a corner by
/// its floor) share it, so one build takes at most its budget of grid
/// vertices whatever the number of walls and corners it builds. Quads past
/// the budget are built as one cell (kCoarsestCell).
class PlanBuildPass {
public:
  /// budget: the grid vertices the build may take when this is the
  /// outermost pass (kPlanBuildVertexBudget unless a caller asks for a
  /// smaller one); ignored for a nested pass.
  explicit PlanBuildPass(int64_t budget = kPlanBuildVertexBudget) {
    if (sDepth++ == 0) sLeft = budget;
  }
  ~PlanBuildPass() { --sDepth; }
  PlanBuildPass(const PlanBuildPass&) = delete;
  PlanBuildPass& operator=(const PlanBuildPass&) = delete;
  /// Takes count grid vertices from the budget of the pass the calling
  /// thread is in: true when they fit, false, taking nothing, when they do
  /// not (or no pass is open).
  static bool Take(int64_t count) {
    if (sDepth == 0 || count > sLeft) return false;
    sLeft -= count;
    return true;
  }

private:
  static inline thread_local int sDepth = 0;
  static inline thread_local int64_t sLeft = 0;
};

/// True for a coordinate a plan point may take along x or y.
inline bool PlanCoordinateInRange(double value) {
  return value > -kPlanCoordinateLimit && value < kPlanCoordinateLimit;
}

}  // namespace MRV2
