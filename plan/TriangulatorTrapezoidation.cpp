// Randomized trapezoidation of a polygon with holes: the point
// comparisons, the shuffle of the segments, their phases, and the query
// structure and trapezoids built segment by segment.
#include "plan/TriangulatorShared.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace MRV2 {

// ---- comparisons -----------------------------------------------------------

bool TriangulatorImp::GreaterThan(const TriPoint& a, const TriPoint& b) { return Above(a, b); }

bool TriangulatorImp::EqualTo(const TriPoint& a, const TriPoint& b) { return Same(a, b); }

bool TriangulatorImp::GreaterThanOrEqual(const TriPoint& a, const TriPoint& b) { return AboveOrAt(a, b); }

bool TriangulatorImp::LessThan(const TriPoint& a, const TriPoint& b) { return Below(a, b); }

void TriangulatorImp::Max(TriPoint* out, const TriPoint& a, const TriPoint& b) {
  if (a.y > b.y + kEps)
    *out = a;
  else if (Near(a.y, b.y))
    *out = a.x > b.x + kEps ? a : b;
  else
    *out = b;
}

void TriangulatorImp::Min(TriPoint* out, const TriPoint& a, const TriPoint& b) {
  if (a.y < b.y - kEps)
    *out = a;
  else if (Near(a.y, b.y))
    *out = a.x < b.x ? a : b;
  else
    *out = b;
}

bool TriangulatorImp::IsLeftOf(int segment, const TriPoint& p) { return LeftOfSegment(Seg(segment), p); }

// ---- shuffle and phase schedule ------------------------------------------

int TriangulatorImp::NextRandom() { return ++mRandom; }

void TriangulatorImp::GenerateRandomOrdering(int n) {
  mChooseIndex = 1;
  if (!Usable(n) || n >= kShuffleSize) return;
  // Usable(n) leaves room for entries 1..n; the counter is NextRandom's,
  // kept in a local while the loop runs.
  int* const permute = mPermute.data();
  int random = mRandom;
  int work[kShuffleSize];
  for (int i = 0; i <= n; i++) work[i] = i;
  for (int i = 1; i <= n; i++) {
    const int r = n + 1 - i;
    const int c = ++random;
    // The same remainder, mostly without a division.
    const int k = c >= 0 && c < r ? c : c >= r && c - r < r ? c - r : c % r;
    permute[i] = work[i + k];
    if (k != 0) work[i + k] = work[i];
  }
  mRandom = random;
}

int TriangulatorImp::ChooseSegment() {
  if (mChooseIndex < 1 || mChooseIndex >= static_cast<int>(mPermute.size()) || mChooseIndex > mSegCount) {
    Spoil();
    return 0;
  }
  return mPermute[mChooseIndex++];
}

namespace {

int LogStar(int n) {
  int i = 0;
  for (double v = static_cast<double>(n); v >= 1; i++) v = std::log(v);
  return i - 1;
}

int Bound(int n, int h) {
  double v = static_cast<double>(n);
  for (int i = 0; i < h; i++) v = std::log(v);
  return static_cast<int>(std::ceil(static_cast<double>(n) / v));
}

// The phases of a run of n segments and the segment count each phase ends
// at, worked out once for every run size.
struct PhaseSchedule {
  int phases;
  int bounds[8];
};

const PhaseSchedule& ScheduleFor(int n) {
  static const auto table = [] {
    std::array<PhaseSchedule, Triangulator::kMaxSegments + 1> all{};
    for (int k = 1; k <= Triangulator::kMaxSegments; k++) {
      all[k].phases = LogStar(k);
      for (int h = 0; h <= all[k].phases && h < 8; h++) all[k].bounds[h] = Bound(k, h);
    }
    return all;
  }();
  return table[static_cast<size_t>(n)];
}

}  // namespace

int TriangulatorImp::LogStarN(int n) { return LogStar(n); }

int TriangulatorImp::NthBound(int n, int h) { return Bound(n, h); }

// ---- decomposition ---------------------------------------------------------

TriangulatorImp::QueryNode TriangulatorImp::SinkNode(int trapezoid, int parent) {
  return QueryNode{kSink, 0, static_cast<int16_t>(trapezoid), static_cast<int16_t>(parent), {0.0, 0.0}, 0, 0};
}

int TriangulatorImp::NewNode() {
  if (mNextNode > kNodeLimit || mNextNode >= static_cast<int>(mNodes.size())) {
    std::fputs("newnode: Query-table overflow\n", stderr);
    Spoil();
    return -1;
  }
  mNodes[mNextNode] = QueryNode{};
  return mNextNode++;
}

int TriangulatorImp::NewTrapezoid() {
  if (mNextTrap > kTrapezoidLimit || mNextTrap >= static_cast<int>(mTraps.size())) {
    std::fputs("newtrap: Trapezoid-table overflow\n", stderr);
    Spoil();
    return -1;
  }
  // Field by field: a whole-record clear becomes a slow string store.
  Trapezoid& t = mTraps[mNextTrap];
  t.lseg = -1;
  t.rseg = -1;
  t.hi = Pt{0.0, 0.0};
  t.lo = Pt{0.0, 0.0};
  t.u0 = t.u1 = t.d0 = t.d1 = 0;
  t.sink = 0;
  t.usave = t.uside = 0;
  t.state = kValid;
  return mNextTrap++;
}

int TriangulatorImp::ClaimNode() {
  if (mNextNode >= mNodeEnd) return NewNode();
  return mNextNode++;
}

int TriangulatorImp::ClaimTrapezoid() {
  if (mNextTrap >= mTrapEnd) return NewTrapezoid();
  return mNextTrap++;
}

inline void TriangulatorImp::ClaimSplit(int* left, int* right, int* trapezoid) {
  if (mNextNode + 2 <= mNodeEnd && mNextTrap < mTrapEnd) [[likely]] {
    *left = mNextNode;
    *right = mNextNode + 1;
    mNextNode += 2;
    *trapezoid = mNextTrap++;
    return;
  }
  *left = ClaimNode();
  *right = ClaimNode();
  *trapezoid = ClaimTrapezoid();
}

int TriangulatorImp::InitQueryStructure(int segment) {
  // Seven query nodes and four trapezoids, always inside the tables (they
  // hold at least 24 nodes and 12 trapezoids).
  if (mSpoiled || mTraps.size() < 5 || mNodes.size() < 8) {
    Spoil();
    return 0;
  }
  const TriSegment& s = Seg(segment);
  if (mSpoiled) return 0;
  TriPoint top, bottom;
  Max(&top, s.start, s.end);
  Min(&bottom, s.start, s.end);
  const Pt hi{top.x, top.y};
  const Pt lo{bottom.x, bottom.y};
  // Nodes 1..7: the upper end's y-node, the sink above, the lower end's
  // y-node, the sink below, the segment's x-node and its left and right
  // sinks. Trapezoids 1..4: middle left, middle right, below, above.
  QueryNode* q = mNodes.data();
  //             type    segment trapezoid parent yval           left right
  q[1] = QueryNode{kYNode, 0, 0, 0, hi, 3, 2};
  q[2] = SinkNode(4, 1);
  q[3] = QueryNode{kYNode, 0, 0, 1, lo, 4, 5};
  q[4] = SinkNode(3, 3);
  q[5] = QueryNode{kXNode, static_cast<int16_t>(segment), 0, 3, {0.0, 0.0}, 6, 7};
  q[6] = SinkNode(1, 5);
  q[7] = SinkNode(2, 5);
  mNextNode = 8;
  Trapezoid* t = mTraps.data();
  const Pt outerHi{kOuterLimit, kOuterLimit};
  const Pt outerLo{-kOuterLimit, -kOuterLimit};
  //             lseg     rseg     hi       lo       u0 u1 d0 d1 sink usave uside state
  t[1] = Trapezoid{-1, segment, hi, lo, 4, 0, 3, 0, 6, 0, 0, kValid};
  t[2] = Trapezoid{segment, -1, hi, lo, 4, 0, 3, 0, 7, 0, 0, kValid};
  t[3] = Trapezoid{-1, -1, lo, outerLo, 1, 2, 0, 0, 4, 0, 0, kValid};
  t[4] = Trapezoid{-1, -1, outerHi, hi, 0, 0, 1, 2, 2, 0, 0, kValid};
  mNextTrap = 5;
  Seg(segment).inserted = 1;
  return 1;
}

int TriangulatorImp::LocateEndpoint(const TriPoint& v, const TriPoint& vo, int r) { return Locate(v, vo, r); }

inline int TriangulatorImp::Locate(const TriPoint& v, const TriPoint& vo, int r) {
  // A walk down the query structure; it cannot be longer than the table.
  // The walk writes nothing: it reads the tables through local pointers.
  // A node not handed out ends it (with a message), as does a segment
  // outside its table; both spoil the run.
  if (mSpoiled) return 0;
  const QueryNode* const nodes = mNodes.data();
  const TriSegment* const segs = mSegs.data();
  const unsigned handed = static_cast<unsigned>(mNextNode);
  const size_t segCount = mSegs.size();
  for (size_t budget = mNodes.size() + 1; budget != 0; budget--) {
    if (static_cast<unsigned>(r) >= handed) [[unlikely]] {
      BadNode();
      std::fputs("Haggu !!!!!\n", stderr);
      return 0;
    }
    const QueryNode& q = nodes[r];
    if (q.type == kYNode) {
      if (Above(v, q.yval))
        r = q.right;
      else if (Same(v, q.yval))
        r = Above(vo, q.yval) ? q.right : q.left;
      else
        r = q.left;
    } else if (q.type == kXNode) {
      if (static_cast<size_t>(q.segment) >= segCount) [[unlikely]] {
        BadSeg();
        return 0;
      }
      const TriSegment& s = segs[q.segment];
      // Each y comparison with an end is made once, for the end test and
      // for the side test.
      const bool nearStart = Near(v.y, s.start.y);
      const bool nearEnd = Near(v.y, s.end.y);
      if ((nearStart && Near(v.x, s.start.x)) || (nearEnd && Near(v.x, s.end.x))) {
        if (Near(v.y, vo.y))
          r = vo.x < v.x ? q.left : q.right;
        else
          r = LeftOfSegment(s, vo) ? q.left : q.right;
      } else {
        r = LeftOfSegmentNear(s, v, nearEnd, nearStart) ? q.left : q.right;
      }
    } else if (q.type == kSink) {
      return q.trapezoid;
    } else {
      std::fputs("Haggu !!!!!\n", stderr);
      return 0;
    }
  }
  Spoil();
  return 0;
}

int TriangulatorImp::Inserted(int segment, int end) {
  const TriSegment& s = Seg(segment);
  return end == kFirstEnd ? Seg(s.prev).inserted : Seg(s.next).inserted;
}

inline void TriangulatorImp::SplitAtEndpoint(int segment, const TriPoint& v, const TriPoint& vo, int root, int* upper,
                                      int* lower) {
  const int tu = Locate(v, vo, root);
  const int tl = ClaimTrapezoid();  // a copy of tu below
  if (mSpoiled) return;
  Trapezoid& up = Trap(tu);
  Trapezoid& low = mTraps[tl];  // just handed out
  low = up;
  low.state = kValid;
  up.lo = low.hi = Pt{v.x, v.y};
  up.d0 = tl;
  up.d1 = 0;
  low.u0 = tu;
  low.u1 = 0;
  for (int d : {low.d0, low.d1}) {
    if (d <= 0) continue;
    Trapezoid& below = Trap(d);
    if (below.u0 == tu) below.u0 = tl;
    if (below.u1 == tu) below.u1 = tl;
  }
  const int i1 = ClaimNode();  // sink of the upper trapezoid
  const int i2 = ClaimNode();  // sink of the lower trapezoid
  if (mSpoiled) return;
  const int sk = up.sink;
  QueryNode& split = Node(sk);
  split.type = kYNode;
  split.yval = Pt{v.x, v.y};
  split.segment = static_cast<int16_t>(segment);
  split.left = i2;
  split.right = i1;
  mNodes[i1] = SinkNode(tu, sk);  // both just handed out
  mNodes[i2] = SinkNode(tl, sk);
  up.sink = i1;
  low.sink = i2;
  *upper = tu;
  *lower = tl;
}

inline void TriangulatorImp::LinkUpperNeighbours(int t, int tn, Trapezoid& a, Trapezoid& b, const TriPoint& lowEnd) {
  if (a.u0 > 0 && a.u1 > 0) {  // continuation of a chain from above
    if (a.usave > 0) {         // three upper neighbours
      if (a.uside == kLeft) {
        b.u0 = a.u1;
        a.u1 = -1;
        b.u1 = a.usave;
        Trap(a.u0).d0 = t;
        Trap(b.u0).d0 = tn;
        Trap(b.u1).d0 = tn;
      } else {
        b.u1 = -1;
        b.u0 = a.u1;
        a.u1 = a.u0;
        a.u0 = a.usave;
        Trap(a.u0).d0 = t;
        Trap(a.u1).d0 = t;
        Trap(b.u0).d0 = tn;
      }
      a.usave = b.usave = 0;
    } else {
      b.u0 = a.u1;
      a.u1 = b.u1 = -1;
      Trap(b.u0).d0 = tn;
    }
  } else {  // a fresh segment or an upward cusp
    // The one trapezoid above (both parts still have it as u0), looked up
    // once.
    Trapezoid& above = Trap(a.u0);
    const int td0 = above.d0;
    const int td1 = above.d1;
    if (td0 > 0 && td1 > 0) {
      const int rightSeg = Trap(td0).rseg;
      if (rightSeg > 0 && !IsLeftOf(rightSeg, lowEnd)) {
        a.u0 = a.u1 = b.u1 = -1;
        above.d1 = tn;
      } else {  // the cusp goes leftwards
        b.u0 = b.u1 = a.u1 = -1;
        above.d0 = t;
      }
    } else {
      above.d0 = t;
      above.d1 = tn;
    }
  }
}

void TriangulatorImp::AddSegment(int segment) {
  if (mSpoiled) return;
  // The segment record does not change here until the end: read it in
  // place, the higher end first.
  const TriSegment& seg = Seg(segment);
  const bool swapped = Above(seg.end, seg.start);
  const TriPoint& top = swapped ? seg.end : seg.start;
  const TriPoint& bottom = swapped ? seg.start : seg.end;
  const int topRoot = swapped ? seg.root1 : seg.root0;
  const int bottomRoot = swapped ? seg.root0 : seg.root1;
  // The contour neighbours sharing the top and the bottom end.
  const int topNeighbour = swapped ? seg.next : seg.prev;
  const int bottomNeighbour = swapped ? seg.prev : seg.next;
  int tfirst = 0, tlast = 0, upper = 0, lower = 0;
  bool triangleTop = false, triangleBottom = false;
  if (!Seg(topNeighbour).inserted) {  // Inserted(segment, the top's end)
    SplitAtEndpoint(segment, top, bottom, topRoot, &upper, &lower);
    tfirst = lower;
  } else {
    tfirst = Locate(top, bottom, topRoot);
    triangleTop = true;
  }
  if (!Seg(bottomNeighbour).inserted) {
    SplitAtEndpoint(segment, bottom, top, bottomRoot, &upper, &lower);
    tlast = upper;
  } else {
    tlast = Locate(bottom, top, bottomRoot);
    triangleBottom = true;
  }
  (void)triangleTop;
  if (mSpoiled) return;

  // Thread the segment from the top trapezoid to the bottom one, splitting
  // each crossed trapezoid into a left one (t) and a right one (tn).
  int tfirstr = 0, tlastr = 0;
  int t = tfirst;
  // At most one step more than the table has trapezoids: the step after
  // that spoils the run.
  size_t budget = mTraps.size() + 2;
  // The walk splits trapezoids and relinks neighbours but moves no lower
  // bound: the last trapezoid's is read once.
  const Pt lastLo = Trap(tlast).lo;
  while (t > 0 && !mSpoiled) {
    // The records stay where they are for the whole run: hold them.
    Trapezoid& cur = Trap(t);
    if (!AboveOrAt(cur.lo, lastLo)) break;
    if (--budget == 0) {
      Spoil();
      return;
    }
    const int sk = cur.sink;
    int i1, i2, tn;  // left sink, right sink, a copy of t below
    ClaimSplit(&i1, &i2, &tn);
    if (mSpoiled) return;
    QueryNode& split = Node(sk);
    split.type = kXNode;
    split.segment = static_cast<int16_t>(segment);
    split.left = i1;
    split.right = i2;
    mNodes[i1] = SinkNode(t, sk);  // both just handed out
    mNodes[i2] = SinkNode(tn, sk);
    Trapezoid& right = mTraps[tn];  // just handed out
    if (t == tfirst) tfirstr = tn;
    const bool atLast = Same(cur.lo, lastLo);
    if (atLast) tlastr = tn;
    right = cur;
    right.state = kValid;
    cur.sink = i1;
    right.sink = i2;
    const bool atBottom = atLast && triangleBottom;

    if (cur.d0 <= 0 && cur.d1 <= 0) {
      std::fputs("add_segment: error\n", stderr);
      break;
    } else if (cur.d0 <= 0 || cur.d1 <= 0) {  // only one trapezoid below
      LinkUpperNeighbours(t, tn, cur, right, bottom);
      const bool viaD0 = cur.d0 > 0;
      const int d = viaD0 ? cur.d0 : cur.d1;
      if (atBottom) {  // the bottom forms a triangle
        if (bottomNeighbour > 0 && IsLeftOf(bottomNeighbour, top)) {
          Trap(d).u0 = t;
          right.d0 = right.d1 = -1;
        } else {
          Trap(d).u1 = tn;
          cur.d0 = cur.d1 = -1;
        }
      } else {
        Trapezoid& below = Trap(d);
        if (below.u0 > 0 && below.u1 > 0) {
          if (below.u0 == t) {
            below.usave = below.u1;
            below.uside = kLeft;
          } else {
            below.usave = below.u0;
            below.uside = kRight;
          }
        }
        below.u0 = t;
        below.u1 = tn;
      }
      t = viaD0 ? cur.d0 : cur.d1;
    } else {  // two trapezoids below: go down the one the segment crosses
      bool crossesD0 = false;
      if (Near(cur.lo.y, top.y)) {
        crossesD0 = cur.lo.x > top.x;
      } else {
        TriPoint p;
        p.y = cur.lo.y;
        const double f = (p.y - top.y) / (bottom.y - top.y);
        p.x = top.x + f * (bottom.x - top.x);
        p.z = 0.0;
        crossesD0 = Below(p, cur.lo);
      }
      LinkUpperNeighbours(t, tn, cur, right, bottom);
      // Only upper links of the two below change from here on: their
      // numbers and records are read once.
      const int d0 = cur.d0, d1 = cur.d1;
      Trapezoid& below0 = Trap(d0);
      Trapezoid& below1 = Trap(d1);
      int next;
      if (atBottom) {
        // Only at the lowest trapezoid, when the lower end was already in.
        below0.u0 = t;
        below0.u1 = -1;
        below1.u0 = tn;
        below1.u1 = -1;
        right.d0 = d1;
        cur.d1 = right.d1 = -1;
        next = -1;
      } else if (crossesD0) {
        below0.u0 = t;
        below0.u1 = tn;
        below1.u0 = tn;
        below1.u1 = -1;
        cur.d1 = -1;
        next = d0;
      } else {
        below0.u0 = t;
        below0.u1 = -1;
        below1.u0 = t;
        below1.u1 = tn;
        right.d0 = d1;
        right.d1 = -1;
        next = d1;
      }
      t = next;
    }
    cur.rseg = right.lseg = segment;
  }

  MergeSide<kLeft>(segment, tfirst, tlast);
  MergeSide<kRight>(segment, tfirstr, tlastr);
  Seg(segment).inserted = 1;
}

void TriangulatorImp::MergeTrapezoids(int segment, int first, int last, int side) {
  if (side == kLeft)
    MergeSide<kLeft>(segment, first, last);
  else
    MergeSide<kRight>(segment, first, last);
}

template <int side>
inline void TriangulatorImp::MergeSide(int segment, int first, int last) {
  if (mSpoiled) return;
  // No record is handed out here: the walk reads the tables through local
  // pointers, and an index outside those handed out spoils the run.
  Trapezoid* const traps = mTraps.data();
  QueryNode* const nodes = mNodes.data();
  const unsigned trapCount = static_cast<unsigned>(mNextTrap);
  const unsigned nodeCount = static_cast<unsigned>(mNextNode);
  auto valid = [trapCount](int i) { return static_cast<unsigned>(i) < trapCount; };
  // Whether trapezoid k (> 0) is bounded by the segment on the merging side.
  auto boundedBy = [&](int k) {
    if (k <= 0) return false;
    if (!valid(k)) {
      BadTrap();
      return false;
    }
    return (side == kLeft ? traps[k].rseg : traps[k].lseg) == segment;  // decided when compiled
  };
  if (!valid(last)) {
    BadTrap();
    return;
  }
  const Trapezoid& lastTrap = traps[last];
  int t = first;
  size_t budget = 2 * mTraps.size() + 2;  // steps before the one that spoils, and it
  while (t > 0 && !mSpoiled) {
    if (!valid(t)) {
      BadTrap();
      return;
    }
    Trapezoid& cur = traps[t];
    if (!AboveOrAt(cur.lo, lastTrap.lo)) return;
    if (--budget == 0) {
      Spoil();
      return;
    }
    int next = cur.d0;
    bool bounded = boundedBy(next);
    if (!bounded) {
      next = cur.d1;
      bounded = boundedBy(next);
    }
    if (!bounded) {
      t = next;
      continue;
    }
    Trapezoid& below = traps[next];
    if (cur.lseg == below.lseg && cur.rseg == below.rseg) {
      // Merge next into t: its parent node now points at t's sink.
      if (static_cast<unsigned>(below.sink) >= nodeCount) {
        BadNode();
        return;
      }
      const int parentIndex = nodes[below.sink].parent;
      if (static_cast<unsigned>(parentIndex) >= nodeCount) {
        BadNode();
        return;
      }
      QueryNode& parent = nodes[parentIndex];
      if (parent.left == below.sink)
        parent.left = cur.sink;
      else
        parent.right = cur.sink;
      for (int* link : {&cur.d0, &cur.d1}) {
        *link = link == &cur.d0 ? below.d0 : below.d1;
        if (*link <= 0) continue;
        if (!valid(*link)) {
          BadTrap();
          return;
        }
        Trapezoid& d = traps[*link];
        if (d.u0 == next)
          d.u0 = t;
        else if (d.u1 == next)
          d.u1 = t;
      }
      cur.lo = below.lo;
      below.state = kMerged;
    } else {
      t = next;
    }
  }
}

void TriangulatorImp::FindNewRoots(int segment) {
  if (mSpoiled) return;
  TriSegment& s = Seg(segment);
  if (s.inserted) return;
  FindRoots(s);
}

inline void TriangulatorImp::FindRoots(TriSegment& s) {
  s.root0 = Trap(Locate(s.start, s.end, s.root0)).sink;
  s.root1 = Trap(Locate(s.end, s.start, s.root1)).sink;
}

void TriangulatorImp::ConstructTrapezoids(int n) {
  if (!Usable(n)) return;
  const int root = InitQueryStructure(ChooseSegment());
  if (mSpoiled) return;
  TriSegment* const segs = mSegs.data();  // Usable(n): entries 1..n exist
  for (int i = 1; i <= n; i++) segs[i].root0 = segs[i].root1 = root;
  // LogStarN(n) phases (at most 2 for a run's sizes) ending at NthBound(n, h).
  const PhaseSchedule& schedule = ScheduleFor(n);
  const int phases = schedule.phases;
  for (int h = 0; h <= phases && h < 8; h++) mBounds[h] = schedule.bounds[h];
  for (int h = 1; h <= phases && !mSpoiled; h++) {
    for (int i = mBounds[h - 1] + 1; i <= mBounds[h] && !mSpoiled; i++) AddSegment(ChooseSegment());
    // FindNewRoots for each segment, inlined: it leaves inserted ones as
    // they are.
    for (int i = 1; i <= n && !mSpoiled; i++)
      if (!segs[i].inserted) FindRoots(segs[i]);
  }
  for (int i = mBounds[phases] + 1; i <= n && !mSpoiled; i++) AddSegment(ChooseSegment());
}

}  // namespace MRV2
