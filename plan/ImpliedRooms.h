// The rooms a floor's walls close, counted while its record is read.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace MRV2 {

/// Counts the rings a floor's walls close as they are read, with a
/// union-find over the floor's points: a wall closes one when its two
/// points were already joined by earlier walls. For walls that meet only at
/// their points that is walls - points + the groups of points joined among
/// themselves, each group a room apart: the rooms the floor builds at the
/// least. A wall from a point to itself closes none, nor does a second wall
/// between the same two points (the caller tells); walls that cross
/// between their points may close fewer rooms than counted.
class ImpliedRooms {
public:
  /// For a floor of points points, none joined yet.
  explicit ImpliedRooms(uint32_t points) : mParent(points), mRank(points, 0) {
    for (uint32_t i = 0; i < points; i++) mParent[i] = i;
  }

  /// Takes a wall between the points of indices a and b (each below the
  /// count given, else the wall joins nothing); repeated when an earlier
  /// wall joins the same two points. True when the wall closes a room.
  bool AddWall(uint32_t a, uint32_t b, bool repeated) {
    if (a >= mParent.size() || b >= mParent.size() || a == b) return false;
    uint32_t ra = Root(a), rb = Root(b);
    if (ra == rb) return !repeated;
    if (mRank[ra] < mRank[rb]) std::swap(ra, rb);
    mParent[rb] = ra;
    if (mRank[ra] == mRank[rb]) mRank[ra]++;
    return false;
  }

private:
  uint32_t Root(uint32_t p) {
    // Halving the path on the way: every later walk is shorter.
    while (mParent[p] != p) {
      mParent[p] = mParent[mParent[p]];
      p = mParent[p];
    }
    return p;
  }

  std::vector<uint32_t> mParent;
  std::vector<uint8_t> mRank;
};

}  // namespace MRV2
