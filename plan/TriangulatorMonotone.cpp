// The split of a trapezoidation into monotone pieces along diagonals.
#include "plan/TriangulatorShared.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace MRV2 {

// ---- monotone pieces -------------------------------------------------------

bool TriangulatorImp::InsidePolygon(int trapezoid) {
  // The index is tested here rather than through Trap, so a number that was never handed out gives
  // false and leaves the run usable instead of spoiling it.
  if (trapezoid < 0 || trapezoid >= mNextTrap || trapezoid >= static_cast<int>(mTraps.size())) return false;
  const Trapezoid& t = mTraps[trapezoid];
  if (t.state == kMerged) return false;
  if (t.lseg <= 0 || t.rseg <= 0) return false;
  // Only a trapezoid closed at its top or its bottom passes, that is, one with neighbours on one
  // side at most. MonotonateTrapezoids needs such a one as its start, so false here does not mean
  // that the trapezoid lies outside.
  if ((t.u0 > 0 || t.u1 > 0) && (t.d0 > 0 || t.d1 > 0)) return false;
  // With the outer contour anticlockwise and the holes clockwise, the interior lies left of every
  // segment. A right edge that borders the interior therefore runs upwards.
  const TriSegment& r = Seg(t.rseg);
  return Above(r.end, r.start);
}

bool TriangulatorImp::IsPointInsidePolygon(double x, double y) {
  // The search below starts at query node 1, so without a node handed out there is nothing to ask.
  if (mSpoiled || mNextNode < 2) return false;
  const TriPoint v{x, y, 0.0};
  // A lone point has no other end to settle ties with, so it is passed as both.
  const int trapezoid = LocateEndpoint(v, v, 1);
  if (mSpoiled) return false;
  const Trapezoid& t = Trap(trapezoid);
  // Unlike InsidePolygon this ignores the neighbours, because a point may lie in any trapezoid,
  // also one with neighbours above and below.
  if (t.state == kMerged || t.lseg <= 0 || t.rseg <= 0) return false;
  const TriSegment& r = Seg(t.rseg);
  return AboveOrAt(r.end, r.start);
}

// Counts up before returning, so the first new piece is 1; number 0 is the undivided polygon. The
// range is checked later, by Mon.
int TriangulatorImp::NewMonotonePolygon() { return ++mMonIndex; }

int TriangulatorImp::NewChainElement() { return ++mChainIndex; }

// Not an angle but a value that falls from 1 towards -3 as the anticlockwise turn from p0-pNext to
// p0-p1 grows from 0 to 360 degrees. A turn of 90 degrees gives 0, 180 gives -1 and 270 gives 0 -
// 2 = -2. This orders turns without an arc cosine. If either point coincides with p0 the result is
// NaN.
double TriangulatorImp::GetAngle(const TriPoint& p0, const TriPoint& pNext, const TriPoint& p1) {
  const double ux = pNext.x - p0.x, uy = pNext.y - p0.y;
  const double wx = p1.x - p0.x, wy = p1.y - p0.y;
  const double cosine = (ux * wx + uy * wy) / std::sqrt(ux * ux + uy * uy) / std::sqrt(wx * wx + wy * wy);
  return ux * wy - wx * uy >= 0 ? cosine : -cosine - 2;
}

// A vertex touched by diagonals occurs in several chains, one slot for each. The slot wanted is
// the one whose outgoing edge has the smallest anticlockwise turn to the other vertex, since the
// diagonal leaves through that corner. The starting value -4 lies below everything GetAngle gives;
// a NaN never wins, which leaves slot 0.
void TriangulatorImp::GetVertexPositions(int a, int b, int* positionA, int* positionB) {
  const VertexEntry& va = Vert(a);
  const VertexEntry& vb = Vert(b);
  double best = -4.0;
  int ia = 0;
  for (int i = 0; i < 4; i++) {
    if (va.vnext[i] <= 0) continue;
    const double angle = GetAngle(va.pt, Vert(va.vnext[i]).pt, vb.pt);
    if (angle > best) {
      best = angle;
      ia = i;
    }
  }
  best = -4.0;
  int ib = 0;
  for (int i = 0; i < 4; i++) {
    if (vb.vnext[i] <= 0) continue;
    const double angle = GetAngle(vb.pt, Vert(vb.vnext[i]).pt, va.pt);
    if (angle > best) {
      best = angle;
      ib = i;
    }
  }
  *positionA = ia;
  *positionB = ib;
}

// Cuts the ring of current along the diagonal a-b. Current keeps a to b and what follows b; the
// new piece gets b to a and what followed a. So the order of a and b decides which side keeps its
// number: current lies left of the direction a to b. If a and b are on separate rings, such as a
// hole and the outer contour, the same relinking joins them into one ring that both piece numbers
// lead into.
int TriangulatorImp::MakeNewMonotonePolygon(int current, int a, int b) {
  if (mSpoiled) return 0;
  const int piece = NewMonotonePolygon();
  int ia = 0, ib = 0;
  GetVertexPositions(a, b, &ia, &ib);
  VertexEntry& va = Vert(a);
  VertexEntry& vb = Vert(b);
  const int p = va.vpos[ia];
  const int q = vb.vpos[ib];
  const int i = NewChainElement();
  const int j = NewChainElement();
  // A vertex has four slots, the first filled at the start, so it can take three diagonals. One
  // more spoils the run before any link is changed.
  if (va.nextfree < 0 || va.nextfree >= 4 || vb.nextfree < 0 || vb.nextfree >= 4) Spoil();
  if (mSpoiled) return 0;
  // The four positions the split relinks, each looked up once.
  ChainEntry& ci = Chain(i);
  ChainEntry& cj = Chain(j);
  ChainEntry& cp = Chain(p);
  ChainEntry& cq = Chain(q);
  // Example: a ring 1, 2, 3, 4 cut with a = 1 and b = 3 gives p = 1, q = 3, i = 5, j = 6. Current
  // becomes 1, 3, 4 and the new piece 5, 2, 6, which are the vertices 1, 2, 3.
  ci.vnum = a;
  cj.vnum = b;
  ci.marked = cj.marked = 0;
  // The old neighbours of p and q must be read and relinked before cp.next and cq.prev are
  // overwritten below, or the new piece would lose its vertices.
  ci.next = cp.next;
  Chain(cp.next).prev = i;
  ci.prev = j;
  cj.next = i;
  cj.prev = cq.prev;
  Chain(cq.prev).next = j;
  cp.next = q;
  cq.prev = p;
  const int fa = va.nextfree;
  const int fb = vb.nextfree;
  // The old slot of a now leads along the diagonal to b, while its new slot takes over the former
  // outgoing edge. At b the old slot keeps its edge and the new one leads to a.
  va.vnext[ia] = b;
  va.vpos[fa] = i;
  va.vnext[fa] = Chain(ci.next).vnum;
  vb.vpos[fb] = j;
  vb.vnext[fb] = a;
  va.nextfree++;
  vb.nextfree++;
  // The entry recorded for current may have moved to the new piece, so both are set to entries
  // known to lie on their rings.
  Mon(current) = p;
  Mon(piece) = i;
  return piece;
}

int TriangulatorImp::TraversePolygon(int mcur, int trnum, int from, int dir) {
  // Returns 0 for a call that does nothing, distinct from the -1 of a trapezoid walked without a
  // split.
  if (mSpoiled || trnum <= 0 || trnum >= mNextTrap || trnum >= static_cast<int>(mTraps.size())) return 0;
  if (Visited(trnum)) return 0;
  return Walk(mcur, trnum, from, dir);
}

int TriangulatorImp::Walk(int mcur, int trnum, int from, int dir) {
  if (mSpoiled) return 0;
  // Marked before the recursion, since neighbours refer back to each other. Each trapezoid is thus
  // walked once, and the depth is bounded by the number handed out.
  mVisited[trnum] = 1;
  // The walk changes no trapezoid: read the record in place.
  const Trapezoid& t = mTraps[trnum];
  int result = kNoSplit;
  // A refused split also returns 0, the number of a real piece, but the run is then spoiled and
  // the walks that follow return at once.
  int mnew = 0;
  // A call that would end at once (no neighbour, 0 or -1, one past those
  // handed out, or one already visited) is left out; the others go on
  // without TraversePolygon's checks, made here.
  auto walk = [this, trnum](int piece, int next, int direction) {
    if (next > 0 && next < mNextTrap && static_cast<size_t>(next) < mVisited.size() && !mVisited[next])
      Walk(piece, next, trnum, direction);
  };

  if (t.u0 <= 0 && t.u1 <= 0) {
    if (t.d0 > 0 && t.d1 > 0) {  // a triangle opening downwards
      // A segment number also names the vertex at its start. Left edges of the interior run
      // downwards, so lseg names the upper end; right edges run upwards, so rseg names the lower
      // end. Here v0 is the point between the two lower neighbours and v1 the top.
      const int v0 = Trap(t.d1).lseg;
      const int v1 = t.lseg;
      result = kTwoDownLeft;
      // The side the walk came from must keep mcur, as its trapezoids already belong to that
      // piece. Coming from d1, the diagonal runs down from v1 to v0 with d1 on its left; otherwise
      // it is reversed and d0 keeps mcur.
      if (from == t.d1) {
        mnew = MakeNewMonotonePolygon(mcur, v1, v0);
        walk(mcur, t.d1, kFromAbove);
        walk(mnew, t.d0, kFromAbove);
      } else {
        mnew = MakeNewMonotonePolygon(mcur, v0, v1);
        walk(mcur, t.d0, kFromAbove);
        walk(mnew, t.d1, kFromAbove);
      }
    } else {
      walk(mcur, t.u0, kFromBelow);
      walk(mcur, t.u1, kFromBelow);
      walk(mcur, t.d0, kFromAbove);
      walk(mcur, t.d1, kFromAbove);
    }
  } else if (t.d0 <= 0 && t.d1 <= 0) {
    if (t.u0 > 0 && t.u1 > 0) {  // a triangle opening upwards
      const int v0 = t.rseg;
      // The right edge of the upper left neighbour starts at the point between the two upper
      // neighbours.
      const int v1 = Trap(t.u0).rseg;
      result = kTwoUpRight;
      if (from == t.u1) {
        mnew = MakeNewMonotonePolygon(mcur, v1, v0);
        walk(mcur, t.u1, kFromBelow);
        walk(mnew, t.u0, kFromBelow);
      } else {
        mnew = MakeNewMonotonePolygon(mcur, v0, v1);
        walk(mcur, t.u0, kFromBelow);
        walk(mnew, t.u1, kFromBelow);
      }
    } else {
      walk(mcur, t.u0, kFromBelow);
      walk(mcur, t.u1, kFromBelow);
      walk(mcur, t.d0, kFromAbove);
      walk(mcur, t.d1, kFromAbove);
    }
  } else if (t.u0 > 0 && t.u1 > 0) {
    if (t.d0 > 0 && t.d1 > 0) {  // cusps below and above
      const int v0 = Trap(t.d1).lseg;
      const int v1 = Trap(t.u0).rseg;
      result = kTwoUpTwoDown;
      // Entered through a right-hand neighbour, from below or above, the right half keeps mcur; in
      // the other cases the left half does.
      if ((dir == kFromBelow && t.d1 == from) || (dir == kFromAbove && t.u1 == from)) {
        mnew = MakeNewMonotonePolygon(mcur, v1, v0);
        walk(mcur, t.u1, kFromBelow);
        walk(mcur, t.d1, kFromAbove);
        walk(mnew, t.u0, kFromBelow);
        walk(mnew, t.d0, kFromAbove);
      } else {
        mnew = MakeNewMonotonePolygon(mcur, v0, v1);
        walk(mcur, t.u0, kFromBelow);
        walk(mcur, t.d0, kFromAbove);
        walk(mnew, t.u1, kFromBelow);
        walk(mnew, t.d1, kFromAbove);
      }
    } else {  // only a cusp below
      // The diagonal runs from the point between the upper neighbours to lo, which lies on the
      // left or the right edge. On the left it is the end of a downward segment, so its vertex is
      // the start of the next one.
      if (Same(t.lo, Seg(t.lseg).end)) {
        const int v0 = Trap(t.u0).rseg;
        const int v1 = Seg(t.lseg).next;
        result = kTwoUpLeft;
        // Only u0 lies left of this diagonal; the lower neighbours go with u1.
        if (dir == kFromAbove && t.u0 == from) {
          mnew = MakeNewMonotonePolygon(mcur, v1, v0);
          walk(mcur, t.u0, kFromBelow);
          walk(mnew, t.d0, kFromAbove);
          walk(mnew, t.u1, kFromBelow);
          walk(mnew, t.d1, kFromAbove);
        } else {
          mnew = MakeNewMonotonePolygon(mcur, v0, v1);
          walk(mcur, t.u1, kFromBelow);
          walk(mcur, t.d0, kFromAbove);
          walk(mcur, t.d1, kFromAbove);
          walk(mnew, t.u0, kFromBelow);
        }
      } else {
        const int v0 = t.rseg;
        const int v1 = Trap(t.u0).rseg;
        result = kTwoUpRight;
        if (dir == kFromAbove && t.u1 == from) {
          mnew = MakeNewMonotonePolygon(mcur, v1, v0);
          walk(mcur, t.u1, kFromBelow);
          walk(mnew, t.d1, kFromAbove);
          walk(mnew, t.d0, kFromAbove);
          walk(mnew, t.u0, kFromBelow);
        } else {
          mnew = MakeNewMonotonePolygon(mcur, v0, v1);
          walk(mcur, t.u0, kFromBelow);
          walk(mcur, t.d0, kFromAbove);
          walk(mcur, t.d1, kFromAbove);
          walk(mnew, t.u1, kFromBelow);
        }
      }
    }
  } else if (t.u0 > 0 || t.u1 > 0) {  // no cusp below
    if (t.d0 > 0 && t.d1 > 0) {        // only a cusp above
      // The mirror case: the diagonal joins the point between the lower neighbours to hi, on the
      // left edge here and on the right edge below.
      if (Same(t.hi, Seg(t.lseg).start)) {
        const int v0 = Trap(t.d1).lseg;
        const int v1 = t.lseg;
        result = kTwoDownLeft;
        // Only d0 is cut off on the left, so every other way in leaves mcur with the rest.
        if (!(dir == kFromBelow && t.d0 == from)) {
          mnew = MakeNewMonotonePolygon(mcur, v1, v0);
          walk(mcur, t.u1, kFromBelow);
          walk(mcur, t.d1, kFromAbove);
          walk(mcur, t.u0, kFromBelow);
          walk(mnew, t.d0, kFromAbove);
        } else {
          mnew = MakeNewMonotonePolygon(mcur, v0, v1);
          walk(mcur, t.d0, kFromAbove);
          walk(mnew, t.u0, kFromBelow);
          walk(mnew, t.u1, kFromBelow);
          walk(mnew, t.d1, kFromAbove);
        }
      } else {
        const int v0 = Trap(t.d1).lseg;
        const int v1 = Seg(t.rseg).next;
        result = kTwoDownRight;
        if (dir == kFromBelow && t.d1 == from) {
          mnew = MakeNewMonotonePolygon(mcur, v1, v0);
          walk(mcur, t.d1, kFromAbove);
          walk(mnew, t.u1, kFromBelow);
          walk(mnew, t.u0, kFromBelow);
          walk(mnew, t.d0, kFromAbove);
        } else {
          mnew = MakeNewMonotonePolygon(mcur, v0, v1);
          walk(mcur, t.u0, kFromBelow);
          walk(mcur, t.d0, kFromAbove);
          walk(mcur, t.u1, kFromBelow);
          walk(mnew, t.d1, kFromAbove);
        }
      }
    } else {  // no cusp
      // The top point on the left and the bottom point on the right: the diagonal crosses the
      // trapezoid and parts the upper neighbours from the lower ones. The side named by dir keeps
      // mcur.
      if (Same(t.hi, Seg(t.lseg).start) && Same(t.lo, Seg(t.rseg).start)) {
        const int v0 = t.rseg;
        const int v1 = t.lseg;
        result = kSimpleLRDown;
        if (dir == kFromAbove) {
          mnew = MakeNewMonotonePolygon(mcur, v1, v0);
          walk(mcur, t.u0, kFromBelow);
          walk(mcur, t.u1, kFromBelow);
          walk(mnew, t.d1, kFromAbove);
          walk(mnew, t.d0, kFromAbove);
        } else {
          mnew = MakeNewMonotonePolygon(mcur, v0, v1);
          walk(mcur, t.d1, kFromAbove);
          walk(mcur, t.d0, kFromAbove);
          walk(mnew, t.u0, kFromBelow);
          walk(mnew, t.u1, kFromBelow);
        }
      } else if (Same(t.hi, Seg(t.rseg).end) && Same(t.lo, Seg(t.lseg).end)) {
        // Here both points are segment ends, hence the vertices are named by the next segments.
        const int v0 = Seg(t.rseg).next;
        const int v1 = Seg(t.lseg).next;
        result = kSimpleLRUp;
        if (dir == kFromAbove) {
          mnew = MakeNewMonotonePolygon(mcur, v1, v0);
          walk(mcur, t.u0, kFromBelow);
          walk(mcur, t.u1, kFromBelow);
          walk(mnew, t.d1, kFromAbove);
          walk(mnew, t.d0, kFromAbove);
        } else {
          mnew = MakeNewMonotonePolygon(mcur, v0, v1);
          walk(mcur, t.d1, kFromAbove);
          walk(mcur, t.d0, kFromAbove);
          walk(mnew, t.u0, kFromBelow);
          walk(mnew, t.u1, kFromBelow);
        }
      } else {
        // No diagonal pair matches, so nothing is cut and the neighbours on both sides stay in
        // mcur.
        walk(mcur, t.u0, kFromBelow);
        walk(mcur, t.d0, kFromAbove);
        walk(mcur, t.u1, kFromBelow);
        walk(mcur, t.d1, kFromAbove);
      }
    }
  }
  return result;
}

int TriangulatorImp::MonotonateTrapezoids(int n) {
  if (!Usable(n)) return 0;
  // Every table but the first records is as Allocate left it: one run per
  // allocation.
  mVerts[0] = VertexEntry{};
  mChain[0] = ChainEntry{};
  mMon[0] = 0;
  // Only the trapezoids handed out are walked.
  std::memset(mVisited.data(), 0, static_cast<size_t>(std::min<int>(mNextTrap, mVisited.size())) * sizeof(int));

  int start = -1;
  // Trapezoids past the last one handed out are empty: the search stops
  // there as well.
  const int searchEnd = std::min({kStartSearchLimit, static_cast<int>(mTraps.size()), mNextTrap});
  // InsidePolygon over records known to be handed out: the record tests
  // first, the segment read only for a trapezoid that passes them.
  const Trapezoid* const traps = mTraps.data();
  // Record 0 is zero and falls out at the lseg test, so the start found is at least 1.
  for (int i = 0; i < searchEnd; i++) {
    const Trapezoid& t = traps[i];
    if (t.state == kMerged || t.lseg <= 0 || t.rseg <= 0) continue;
    if ((t.u0 > 0 || t.u1 > 0) && (t.d0 > 0 || t.d1 > 0)) continue;
    const TriSegment& r = Seg(t.rseg);
    if (Above(r.end, r.start)) {
      start = i;
      break;
    }
  }
  if (start < 0) {
    Spoil();
    return 0;
  }
  // Usable(n) leaves room for entries 1..n in all three tables.
  const TriSegment* const segs = mSegs.data();
  ChainEntry* const chain = mChain.data();
  VertexEntry* const verts = mVerts.data();
  for (int i = 1; i <= n; i++) {
    const TriSegment& s = segs[i];
    // At first entry i, vertex i and segment i share a number, and each contour is a ring of its
    // own. Slot 0 of a vertex holds its contour edge, and the next free slot is 1.
    chain[i] = ChainEntry{i, s.next, s.prev, 0};
    verts[i] = VertexEntry{s.start, {s.next, 0, 0, 0}, {i, 0, 0, 0}, 1};
  }
  // Entries made for diagonals follow the n contour entries, the first being n + 1.
  mChainIndex = n;
  mMonIndex = 0;
  Mon(0) = 1;
  const Trapezoid& t = Trap(start);
  // The start has neighbours on one side only. Naming one of them as the origin lets the first
  // step choose its side as any later step does.
  if (t.u0 > 0)
    TraversePolygon(0, start, t.u0, kFromAbove);
  else if (t.d0 > 0)
    TraversePolygon(0, start, t.d0, kFromBelow);
  // Pieces count from 0, so one more step of the counter gives their number: after two diagonals
  // the last piece is 2 and the result 3.
  const int pieces = NewMonotonePolygon();
  return mSpoiled ? 0 : pieces;
}

}  // namespace MRV2
