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
/// Most walls ending at one point.
constexpr int kMaxWallsAtPoint = 16;
/// Plan points lie strictly within this of the origin along x and y (2^30).
constexpr double kPlanCoordinateLimit = 1073741824.0;

/// Grid vertices every build pass may add to the meshes of a plan's walls
/// and corners, whatever it builds: as many as one mesh segment holds.
/// Each vertex brings about eight list entries (its position, its normal,
/// six indices); without a budget a few bytes of wall (a long, high wall on
/// a small cell size) would make a hundred thousand vertices, and a plan
/// record of a few kilobytes gigabytes of them.
constexpr int64_t kMaxPlanBuildVertices = 65536;

/// Grid vertices each wall or corner built in a pass adds to its budget:
/// many times what a wall of ordinary size takes on the default cell size,
/// so that the budget follows the size of the plan and a plan of
/// thousands of ordinary walls still builds whole.
constexpr int64_t kPlanBuildVerticesPerElement = 4096;

/// The cell size of a quad built past its pass's budget: one cell, four
/// vertices, whatever the quad's size.
constexpr float kCoarsestCell = 3.0e38f;

/// A build pass of the calling thread. The outermost one alive starts the
/// budget at kMaxPlanBuildVertices; each pass opened for one wall or corner
/// (nested or not) adds kPlanBuildVerticesPerElement to it, and nested
/// passes (a floor built by its tool, a wall by its floor) share it. Quads
/// past the budget are built as one cell (kCoarsestCell).
class PlanBuildPass {
public:
  /// allowance: what this pass adds to the budget (0 for a floor or a
  /// plan tool, kPlanBuildVerticesPerElement for a wall or a corner).
  explicit PlanBuildPass(int64_t allowance = 0) {
    if (sDepth++ == 0) sLeft = kMaxPlanBuildVertices;
    sLeft += allowance;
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
