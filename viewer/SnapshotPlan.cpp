/*
 * Works out the tile grid and pixel sizes of a snapshot from the view size and the level alone.
 * The first broken rule ends the plan, leaving later fields at 0.
 */
#include "viewer/SnapshotPlan.h"

namespace MRV2 {

SnapshotPlan PlanSnapshot(int width, int height, int level, bool tiles) {
  SnapshotPlan plan;
  if (level < 0) return plan;
  if (!tiles) level = 0;
  plan.level = level;
  // Past 2^30 tiles a side the count is only ever compared with the cap.
  const int total = (tiles ? 2 : 0) + (level < 29 ? level : 29);
  const int64_t n = int64_t{1} << total;
  plan.tilesPerSide = n;
  plan.tileCount = n * n;
  if (plan.tileCount > kMaxSnapshotTiles) {
    plan.fault = SnapshotPlan::Fault::kTooManyTiles;
    return plan;
  }
  if (width < n || height < n) {
    plan.fault = SnapshotPlan::Fault::kViewTooSmall;
    return plan;
  }
  // Division drops the remainder: 1001 x 768 at level 1 with tiles gives n = 8, pieces of 125 x 96
  // and an image of 2000 x 1536.
  plan.pieceWidth = width / n;
  plan.pieceHeight = height / n;
  plan.imageWidth = (int64_t{1} << level) * n * plan.pieceWidth;
  plan.imageHeight = (int64_t{1} << level) * n * plan.pieceHeight;
  plan.fault = plan.imageWidth > kMaxSnapshotSide || plan.imageHeight > kMaxSnapshotSide
                   ? SnapshotPlan::Fault::kImageTooLarge
                   : SnapshotPlan::Fault::kNone;
  return plan;
}

}  // namespace MRV2
