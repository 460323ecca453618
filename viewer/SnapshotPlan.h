// The size rule of snapshots: how many tiles a refinement level draws, the
// image it makes and the part of the view each tile shows.
#pragma once

#include <cstdint>

namespace MRV2 {

/// The most tiles one snapshot draws.
constexpr int64_t kMaxSnapshotTiles = 1024;
/// The largest image side a snapshot writes.
constexpr int64_t kMaxSnapshotSide = 8192;

/// A snapshot of a view at a level. Where the device draws supersampled
/// tiles, n = 2^(2 + level) tiles a side each show a piece of
/// pieceWidth x pieceHeight view pixels (width / n, height / n), drawn n
/// times enlarged and reduced four times: the image is 2^level times the
/// view's n x piece part. Without tiles the view is copied as it is.
struct SnapshotPlan {
  enum class Fault : int {
    kNone = 0,
    kBadLevel,      // a negative level
    kTooManyTiles,  // more than kMaxSnapshotTiles
    kViewTooSmall,  // the view is narrower or lower than n pixels
    kImageTooLarge, // a side over kMaxSnapshotSide
  };
  Fault fault = Fault::kBadLevel;
  int level = 0;
  int64_t tilesPerSide = 0;  // n
  int64_t tileCount = 0;     // n x n
  int64_t pieceWidth = 0, pieceHeight = 0;
  int64_t imageWidth = 0, imageHeight = 0;
};

/// The plan for a width x height view at level; tiles says whether the
/// device draws supersampled tiles (without, the level counts as 0). The
/// fault is the first rule broken in the order of Fault. Any thread.
SnapshotPlan PlanSnapshot(int width, int height, int level, bool tiles);

}  // namespace MRV2
