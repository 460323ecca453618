// What one plan may hold and where its points may lie: the readers check
// these while reading a plan and the setters keep them, so that no file or
// command can make the plan's building work (corner joining is cubic in the
// walls that meet at a point) or its memory grow without bound.
#pragma once

#include <cstdint>
#include <optional>

#include "core/LoadBudget.h"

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

/// The cell size of a quad built past its build's budget of grid vertices:
/// one cell, four vertices, whatever the quad's size.
constexpr float kCoarsestCell = 3.0e38f;

/// A build pass of the calling thread: what it builds is charged to one
/// budget (LoadLimits states its caps), the thread's current one
/// (LoadBudget::Current). Within a load that is the load's budget, so that
/// the plans of one load, however many tools and floors they have, build no
/// more than the load's caps; a pass outside any budget (a page command, a
/// tool's own build) makes a budget of its own and makes it current while
/// it lives, so that the passes nested in it (a floor built by its tool, a
/// wall or a corner by its floor) share it. Quads past the grid vertices
/// are built as one cell (kCoarsestCell); past the other caps, or when
/// memory runs out, the budget is refused and the build stops (Stopped).
class PlanBuildPass {
public:
  PlanBuildPass() : PlanBuildPass(-1) {}
  /// gridVertices: for a pass that makes a budget of its own, the grid
  /// vertices it may take instead of LoadLimits::kPlanGridVertices
  /// (negative: that cap); ignored otherwise.
  explicit PlanBuildPass(int64_t gridVertices);
  PlanBuildPass(const PlanBuildPass&) = delete;
  PlanBuildPass& operator=(const PlanBuildPass&) = delete;

  /// Takes count grid vertices from the thread's current budget: true when
  /// they fit; false, taking nothing (and refusing nothing), when they do
  /// not, there is no budget or the build stopped.
  static bool TakeGridVertices(int64_t count);
  /// Takes count of another item (coarse quads, nodes, room vertices) from
  /// the thread's current budget: true when it fits or there is no budget;
  /// false when the build stopped or the count does not fit, and the budget
  /// is then refused.
  static bool Take(LoadBudget::Item item, int64_t count);
  /// Refuses the thread's current budget: memory for the build could not be
  /// had.
  static void NoteOutOfMemory() { LoadBudget::NoteOutOfMemory(); }
  /// True once the thread's current budget was refused: the build makes
  /// nothing more, and the load it belongs to fails.
  static bool Stopped();

private:
  std::optional<LoadBudget> mOwn;
  std::optional<LoadBudget::Scope> mScope;
};

/// True for a coordinate a plan point may take along x or y.
inline bool PlanCoordinateInRange(double value) {
  return value > -kPlanCoordinateLimit && value < kPlanCoordinateLimit;
}

}  // namespace MRV2
