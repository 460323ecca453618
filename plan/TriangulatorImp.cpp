// Randomized trapezoidation of a polygon with holes, its split into
// monotone pieces along diagonals and the reflex-chain triangulation of each
// piece.
#include "plan/TriangulatorImp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace MRV2 {

namespace {

constexpr double kEps = 1.0e-7;
constexpr double kOuterLimit = 1073741824.0;  // 2^30
constexpr int kTrapezoidLimit = 800;
constexpr int kNodeLimit = 1600;
constexpr int kShuffleSize = 200;
constexpr int kReflexChainSize = 200;
constexpr int kStartSearchLimit = 800;

enum NodeType { kXNode = 1, kYNode = 2, kSink = 3 };
enum TrapState { kValid = 1, kMerged = 2 };
enum { kFirstEnd = 1, kLastEnd = 2 };
enum { kFromAbove = 1, kFromBelow = 2 };
enum { kLeft = 1, kRight = 2 };
enum Split {
  kSimpleLRUp = 1,
  kSimpleLRDown = 2,
  kTwoUpTwoDown = 3,
  kTwoUpLeft = 4,
  kTwoUpRight = 5,
  kTwoDownLeft = 6,
  kTwoDownRight = 7,
  kNoSplit = -1,
};

bool Near(double a, double b) { return std::fabs(a - b) <= kEps; }

double Cross(const TriPoint& v0, const TriPoint& v1, const TriPoint& v2) {
  return (v1.x - v0.x) * (v2.y - v0.y) - (v1.y - v0.y) * (v2.x - v0.x);
}

// The vertical order of points of either kind (segment ends carry a third
// value, points of the decomposition do not).
template <class A, class B>
bool Above(const A& a, const B& b) {
  if (a.y > b.y + kEps) return true;
  if (a.y < b.y - kEps) return false;
  return a.x > b.x;
}

template <class A, class B>
bool AboveOrAt(const A& a, const B& b) {
  if (a.y > b.y + kEps) return true;
  if (a.y < b.y - kEps) return false;
  return a.x >= b.x;
}

template <class A, class B>
bool Below(const A& a, const B& b) {
  if (a.y < b.y - kEps) return true;
  if (a.y > b.y + kEps) return false;
  return a.x < b.x;
}

template <class A, class B>
bool Same(const A& a, const B& b) {
  return Near(a.y, b.y) && Near(a.x, b.x);
}

// Whether p lies left of the segment's line, taken upwards. Inline: the
// point location runs it at every x-node.
[[gnu::always_inline]] inline bool LeftOfSegment(const TriSegment& s, const TriPoint& p) {
  double area;
  if (Above(s.end, s.start)) {
    if (Near(s.end.y, p.y))
      area = p.x < s.end.x ? 1.0 : -1.0;
    else if (Near(s.start.y, p.y))
      area = p.x < s.start.x ? 1.0 : -1.0;
    else
      area = Cross(s.start, s.end, p);
  } else {
    if (Near(s.end.y, p.y))
      area = p.x < s.end.x ? 1.0 : -1.0;
    else if (Near(s.start.y, p.y))
      area = p.x < s.start.x ? 1.0 : -1.0;
    else
      area = Cross(s.end, s.start, p);
  }
  return area > 0.0;
}

}  // namespace

// ---- checked table access ------------------------------------------------

// The refusals are out of line: the accessors stay a compare and a load in
// the loops that use them.

TriSegment& TriangulatorImp::BadSeg() {
  Spoil();
  mScratchSeg = {};
  return mScratchSeg;
}

TriangulatorImp::Trapezoid& TriangulatorImp::BadTrap() {
  Spoil();
  mScratchTrap = {};
  return mScratchTrap;
}

TriangulatorImp::QueryNode& TriangulatorImp::BadNode() {
  Spoil();
  mScratchNode = {};
  return mScratchNode;
}

TriangulatorImp::ChainEntry& TriangulatorImp::BadChain() {
  Spoil();
  mScratchChain = {};
  return mScratchChain;
}

TriangulatorImp::VertexEntry& TriangulatorImp::BadVert() {
  Spoil();
  mScratchVert = {};
  return mScratchVert;
}

int& TriangulatorImp::BadInt() {
  Spoil();
  mScratchInt = 0;
  return mScratchInt;
}

TriSegment& TriangulatorImp::Seg(int i) {
  if (static_cast<size_t>(i) < mSegs.size()) [[likely]]
    return mSegs[i];
  return BadSeg();
}

TriangulatorImp::Trapezoid& TriangulatorImp::Trap(int i) {
  if (static_cast<unsigned>(i) < static_cast<unsigned>(mNextTrap)) [[likely]]  // never past the table
    return mTraps[i];
  return BadTrap();
}

TriangulatorImp::QueryNode& TriangulatorImp::Node(int i) {
  if (static_cast<unsigned>(i) < static_cast<unsigned>(mNextNode)) [[likely]]  // never past the table
    return mNodes[i];
  return BadNode();
}

TriangulatorImp::ChainEntry& TriangulatorImp::Chain(int i) {
  if (static_cast<size_t>(i) < mChain.size()) [[likely]]
    return mChain[i];
  return BadChain();
}

TriangulatorImp::VertexEntry& TriangulatorImp::Vert(int i) {
  if (static_cast<size_t>(i) < mVerts.size()) [[likely]]
    return mVerts[i];
  return BadVert();
}

int& TriangulatorImp::Mon(int i) {
  if (static_cast<size_t>(i) < mMon.size()) [[likely]]
    return mMon[i];
  return BadInt();
}

int& TriangulatorImp::Visited(int i) {
  if (static_cast<size_t>(i) < mVisited.size()) [[likely]]
    return mVisited[i];
  return BadInt();
}

bool TriangulatorImp::Usable(int n) const { return !mSpoiled && n >= 1 && n <= mSegCount; }

// ---- tables ----------------------------------------------------------------

namespace {

// The run memory of the last triangulator this thread let go: the
// polygonizer makes one triangulator per outline, and the next one takes
// the block over instead of allocating its own. At most one block (of at
// most kMaxSegments segments' tables) waits per thread.
struct SpareBlock {
  std::unique_ptr<unsigned char[]> block;
  size_t bytes = 0;
};
thread_local SpareBlock tSpare;

// Trapezoid records (with record 0) a run of n segments can hand out. The
// first segment makes four; each later one, the i-th, splits at most two at
// its new ends and one for each trapezoid it crosses. Its span crosses at
// most 3i of them: i - 1 segments cut the plane into at most 3(i - 1) + 1,
// and the two end splits add two. Never more than the fixed limit.
size_t TrapezoidsFor(int n) {
  const size_t k = static_cast<size_t>(n);
  const size_t bound = 5 + 2 * (k - 1) + 3 * (k * (k + 1) / 2 - 1);
  return std::min(bound, static_cast<size_t>(kTrapezoidLimit) + 1);
}

// Query nodes (with node 0) for that many trapezoids: seven for the first
// four trapezoids and two for every later one.
size_t NodesFor(size_t traps) { return std::min(2 * traps, static_cast<size_t>(kNodeLimit) + 1); }

}  // namespace

TriangulatorImp::~TriangulatorImp() {
  if (mBlock && mBlockBytes > tSpare.bytes) {
    tSpare.block = std::move(mBlock);
    tSpare.bytes = mBlockBytes;
  }
}

void TriangulatorImp::Allocate(int n) {
  std::unique_ptr<unsigned char[]> previous = std::move(mBlock);
  const size_t previousBytes = mBlockBytes;
  mBlockBytes = 0;
  mSegs = {};
  mTraps = {};
  mNodes = {};
  mVerts = {};
  mChain = {};
  mMon = {};
  mVisited = {};
  mPermute = {};
  mSegCount = 0;
  mNextNode = mNextTrap = 0;  // nothing to hand out without tables
  mChainIndex = mMonIndex = mTriangleCount = 0;
  mChooseIndex = 1;
  mSpoiled = false;
  if (n <= 0 || n > kMaxSegments) return;
  // One block holds every table, the 8-byte aligned records first (each
  // record size is a multiple of 8).
  const size_t c = static_cast<size_t>(n) + 2;
  const size_t traps = TrapezoidsFor(n);
  const size_t nodes = NodesFor(traps);
  const size_t bytes = c * sizeof(TriSegment) + traps * sizeof(Trapezoid) + nodes * sizeof(QueryNode) +
                       c * sizeof(VertexEntry) + 4 * c * sizeof(ChainEntry) + (c + traps + c) * sizeof(int);
  if (previous && previousBytes >= bytes) {
    mBlock = std::move(previous);
    mBlockBytes = previousBytes;
  } else if (tSpare.block && tSpare.bytes >= bytes) {
    mBlock = std::move(tSpare.block);
    mBlockBytes = tSpare.bytes;
    tSpare.bytes = 0;
  } else {
    mBlock.reset(new (std::nothrow) unsigned char[bytes]);
    if (!mBlock) return;
    mBlockBytes = bytes;
  }
  unsigned char* at = mBlock.get();
  auto place = [&at](auto& table, size_t count) {
    using T = std::remove_reference_t<decltype(table[0])>;
    table.ptr = reinterpret_cast<T*>(at);
    table.count = count;
    at += count * sizeof(T);
  };
  place(mSegs, c);
  place(mTraps, traps);
  place(mNodes, nodes);
  place(mVerts, c);
  place(mChain, 4 * c);
  place(mVisited, traps);
  unsigned char* const zeroFrom = at;
  place(mMon, c);
  place(mPermute, c);
  // Trapezoids and query nodes are only read once NewTrapezoid / NewNode
  // has handed them out; vertices, chain entries and visit marks once
  // MonotonateTrapezoids has written them. Record 0 of each stands for
  // "none" and is zero like the segment, piece and shuffle tables.
  std::memset(mSegs.data(), 0, c * sizeof(TriSegment));
  mTraps[0] = Trapezoid{};
  mNodes[0] = QueryNode{};
  mVerts[0] = VertexEntry{};
  mChain[0] = ChainEntry{};
  std::memset(zeroFrom, 0, static_cast<size_t>(at - zeroFrom));
  mNextNode = mNextTrap = 1;
  mSegCount = n;
}

TriSegment* TriangulatorImp::GetSegmentTable(int* n) {
  if (n) *n = mSegCount;
  return mSegs.empty() ? nullptr : mSegs.data();
}

void TriangulatorImp::Initialise(int n) {
  if (!Usable(n)) return;
  for (int i = 1; i <= n; i++) Seg(i).inserted = 0;
  GenerateRandomOrdering(n);
}

int TriangulatorImp::TriangulatePolygon(int contourCount, const int* contourSizes, const double* vertices,
                                        int* triangles) {
  mTriangleCount = 0;
  if (contourCount <= 0 || !contourSizes || !vertices || mSegCount == 0) return 0;
  int i = 1;
  for (int k = 0; k < contourCount; k++) {
    const int m = contourSizes[k];
    if (m <= 0) continue;
    const int first = i;
    const int last = first + m - 1;
    if (last > mSegCount) {
      Spoil();
      return 0;
    }
    for (int j = 0; j < m; j++, i++) {
      TriSegment& s = Seg(i);
      s.start = TriPoint{vertices[2 * i], vertices[2 * i + 1], 0.0};
      s.inserted = 0;
      if (i == first) {
        s.next = m > 1 ? i + 1 : first;
        s.prev = last;
      } else if (i == last) {
        s.next = first;
        s.prev = i - 1;
      } else {
        s.next = i + 1;
        s.prev = i - 1;
      }
    }
    for (int v = first; v <= last; v++) Seg(v).end = Seg(Seg(v).next).start;
  }
  const int n = i - 1;
  if (n < 1) return 0;
  Initialise(n);
  ConstructTrapezoids(n);
  const int pieces = MonotonateTrapezoids(n);
  TriangulateMonotonePolygons(n, pieces, triangles);
  return 0;
}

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
  int work[kShuffleSize];
  for (int i = 0; i <= n; i++) work[i] = i;
  for (int i = 1; i <= n; i++) {
    const int r = n + 1 - i;
    const int c = NextRandom();
    // The same remainder, mostly without a division.
    const int k = c >= 0 && c < r ? c : c >= r && c - r < r ? c - r : c % r;
    if (static_cast<size_t>(i) < mPermute.size()) mPermute[i] = work[i + k];
    if (k != 0) work[i + k] = work[i];
  }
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
  if (mNextNode > kNodeLimit || mNextNode >= static_cast<int>(mNodes.size())) return NewNode();
  return mNextNode++;
}

int TriangulatorImp::ClaimTrapezoid() {
  if (mNextTrap > kTrapezoidLimit || mNextTrap >= static_cast<int>(mTraps.size())) return NewTrapezoid();
  return mNextTrap++;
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
  for (size_t steps = 0, limit = mNodes.size() + 1; steps < limit; steps++) {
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
      if (Same(v, s.start) || Same(v, s.end)) {
        if (Near(v.y, vo.y))
          r = vo.x < v.x ? q.left : q.right;
        else
          r = LeftOfSegment(s, vo) ? q.left : q.right;
      } else {
        r = LeftOfSegment(s, v) ? q.left : q.right;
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
  Trapezoid& low = Trap(tl);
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
  Node(i1) = SinkNode(tu, sk);
  Node(i2) = SinkNode(tl, sk);
  up.sink = i1;
  low.sink = i2;
  *upper = tu;
  *lower = tl;
}

inline void TriangulatorImp::LinkUpperNeighbours(int t, int tn, const TriPoint& lowEnd) {
  Trapezoid& a = Trap(t);
  Trapezoid& b = Trap(tn);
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
    const int up = a.u0;
    const int td0 = Trap(up).d0;
    const int td1 = Trap(up).d1;
    if (td0 > 0 && td1 > 0) {
      if (Trap(td0).rseg > 0 && !IsLeftOf(Trap(td0).rseg, lowEnd)) {
        a.u0 = a.u1 = b.u1 = -1;
        Trap(b.u0).d1 = tn;
      } else {  // the cusp goes leftwards
        b.u0 = b.u1 = a.u1 = -1;
        Trap(a.u0).d0 = t;
      }
    } else {
      Trap(a.u0).d0 = t;
      Trap(a.u0).d1 = tn;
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
  int tfirst = 0, tlast = 0, upper = 0, lower = 0;
  bool triangleTop = false, triangleBottom = false;
  if (!Inserted(segment, swapped ? kLastEnd : kFirstEnd)) {
    SplitAtEndpoint(segment, top, bottom, topRoot, &upper, &lower);
    tfirst = lower;
  } else {
    tfirst = Locate(top, bottom, topRoot);
    triangleTop = true;
  }
  if (!Inserted(segment, swapped ? kFirstEnd : kLastEnd)) {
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
  const size_t walkLimit = mTraps.size();
  for (size_t steps = 0; t > 0 && !mSpoiled && AboveOrAt(Trap(t).lo, Trap(tlast).lo); steps++) {
    if (steps > walkLimit) {
      Spoil();
      return;
    }
    const int sk = Trap(t).sink;
    const int i1 = ClaimNode();  // left sink
    const int i2 = ClaimNode();  // right sink
    const int tn = ClaimTrapezoid();  // a copy of t below
    if (mSpoiled) return;
    QueryNode& split = Node(sk);
    split.type = kXNode;
    split.segment = static_cast<int16_t>(segment);
    split.left = i1;
    split.right = i2;
    Node(i1) = SinkNode(t, sk);
    Node(i2) = SinkNode(tn, sk);
    // The records stay where they are for the whole run: hold them.
    Trapezoid& cur = Trap(t);
    Trapezoid& right = Trap(tn);
    const Pt& lastLo = Trap(tlast).lo;
    if (t == tfirst) tfirstr = tn;
    if (Same(cur.lo, lastLo)) tlastr = tn;
    right = cur;
    right.state = kValid;
    cur.sink = i1;
    right.sink = i2;
    const bool atBottom = Near(cur.lo.y, lastLo.y) && Near(cur.lo.x, lastLo.x) && triangleBottom;

    if (cur.d0 <= 0 && cur.d1 <= 0) {
      std::fputs("add_segment: error\n", stderr);
      break;
    } else if (cur.d0 <= 0 || cur.d1 <= 0) {  // only one trapezoid below
      LinkUpperNeighbours(t, tn, bottom);
      const bool viaD0 = cur.d0 > 0;
      const int d = viaD0 ? cur.d0 : cur.d1;
      if (atBottom) {  // the bottom forms a triangle
        const int neighbour = swapped ? Seg(segment).prev : Seg(segment).next;
        if (neighbour > 0 && IsLeftOf(neighbour, top)) {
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
      LinkUpperNeighbours(t, tn, bottom);
      int next;
      if (atBottom) {
        // Only at the lowest trapezoid, when the lower end was already in.
        Trap(cur.d0).u0 = t;
        Trap(cur.d0).u1 = -1;
        Trap(cur.d1).u0 = tn;
        Trap(cur.d1).u1 = -1;
        right.d0 = cur.d1;
        cur.d1 = right.d1 = -1;
        next = cur.d1;
      } else if (crossesD0) {
        Trap(cur.d0).u0 = t;
        Trap(cur.d0).u1 = tn;
        Trap(cur.d1).u0 = tn;
        Trap(cur.d1).u1 = -1;
        cur.d1 = -1;
        next = cur.d0;
      } else {
        Trap(cur.d0).u0 = t;
        Trap(cur.d0).u1 = -1;
        Trap(cur.d1).u0 = t;
        Trap(cur.d1).u1 = tn;
        right.d0 = cur.d1;
        right.d1 = -1;
        next = cur.d1;
      }
      t = next;
    }
    cur.rseg = right.lseg = segment;
  }

  MergeTrapezoids(segment, tfirst, tlast, kLeft);
  MergeTrapezoids(segment, tfirstr, tlastr, kRight);
  Seg(segment).inserted = 1;
}

void TriangulatorImp::MergeTrapezoids(int segment, int first, int last, int side) {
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
    return (side == kLeft ? traps[k].rseg : traps[k].lseg) == segment;
  };
  if (!valid(last)) {
    BadTrap();
    return;
  }
  const Trapezoid& lastTrap = traps[last];
  int t = first;
  const size_t limit = 2 * mTraps.size();
  for (size_t steps = 0; t > 0 && !mSpoiled; steps++) {
    if (!valid(t)) {
      BadTrap();
      return;
    }
    Trapezoid& cur = traps[t];
    if (!AboveOrAt(cur.lo, lastTrap.lo)) return;
    if (steps > limit) {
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
  s.root0 = Trap(Locate(s.start, s.end, s.root0)).sink;
  s.root1 = Trap(Locate(s.end, s.start, s.root1)).sink;
}

void TriangulatorImp::ConstructTrapezoids(int n) {
  if (!Usable(n)) return;
  const int root = InitQueryStructure(ChooseSegment());
  if (mSpoiled) return;
  for (int i = 1; i <= n; i++) Seg(i).root0 = Seg(i).root1 = root;
  // LogStarN(n) phases (at most 2 for a run's sizes) ending at NthBound(n, h).
  const PhaseSchedule& schedule = ScheduleFor(n);
  const int phases = schedule.phases;
  for (int h = 0; h <= phases && h < 8; h++) mBounds[h] = schedule.bounds[h];
  for (int h = 1; h <= phases && !mSpoiled; h++) {
    for (int i = mBounds[h - 1] + 1; i <= mBounds[h] && !mSpoiled; i++) AddSegment(ChooseSegment());
    for (int i = 1; i <= n && !mSpoiled; i++) FindNewRoots(i);
  }
  for (int i = mBounds[phases] + 1; i <= n && !mSpoiled; i++) AddSegment(ChooseSegment());
}

// ---- monotone pieces -------------------------------------------------------

bool TriangulatorImp::InsidePolygon(int trapezoid) {
  if (trapezoid < 0 || trapezoid >= mNextTrap || trapezoid >= static_cast<int>(mTraps.size())) return false;
  const Trapezoid& t = mTraps[trapezoid];
  if (t.state == kMerged) return false;
  if (t.lseg <= 0 || t.rseg <= 0) return false;
  if ((t.u0 > 0 || t.u1 > 0) && (t.d0 > 0 || t.d1 > 0)) return false;
  const TriSegment& r = Seg(t.rseg);
  return Above(r.end, r.start);
}

bool TriangulatorImp::IsPointInsidePolygon(double x, double y) {
  if (mSpoiled || mNextNode < 2) return false;
  const TriPoint v{x, y, 0.0};
  const int trapezoid = LocateEndpoint(v, v, 1);
  if (mSpoiled) return false;
  const Trapezoid& t = Trap(trapezoid);
  if (t.state == kMerged || t.lseg <= 0 || t.rseg <= 0) return false;
  const TriSegment& r = Seg(t.rseg);
  return AboveOrAt(r.end, r.start);
}

int TriangulatorImp::NewMonotonePolygon() { return ++mMonIndex; }

int TriangulatorImp::NewChainElement() { return ++mChainIndex; }

double TriangulatorImp::GetAngle(const TriPoint& p0, const TriPoint& pNext, const TriPoint& p1) {
  const double ux = pNext.x - p0.x, uy = pNext.y - p0.y;
  const double wx = p1.x - p0.x, wy = p1.y - p0.y;
  const double cosine = (ux * wx + uy * wy) / std::sqrt(ux * ux + uy * uy) / std::sqrt(wx * wx + wy * wy);
  return ux * wy - wx * uy >= 0 ? cosine : -cosine - 2;
}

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
  if (va.nextfree < 0 || va.nextfree >= 4 || vb.nextfree < 0 || vb.nextfree >= 4) Spoil();
  if (mSpoiled) return 0;
  Chain(i).vnum = a;
  Chain(j).vnum = b;
  Chain(i).marked = Chain(j).marked = 0;
  Chain(i).next = Chain(p).next;
  Chain(Chain(p).next).prev = i;
  Chain(i).prev = j;
  Chain(j).next = i;
  Chain(j).prev = Chain(q).prev;
  Chain(Chain(q).prev).next = j;
  Chain(p).next = q;
  Chain(q).prev = p;
  const int fa = va.nextfree;
  const int fb = vb.nextfree;
  va.vnext[ia] = b;
  va.vpos[fa] = i;
  va.vnext[fa] = Chain(Chain(i).next).vnum;
  vb.vpos[fb] = j;
  vb.vnext[fb] = a;
  va.nextfree++;
  vb.nextfree++;
  Mon(current) = p;
  Mon(piece) = i;
  return piece;
}

int TriangulatorImp::TraversePolygon(int mcur, int trnum, int from, int dir) {
  if (mSpoiled || trnum <= 0 || trnum >= mNextTrap || trnum >= static_cast<int>(mTraps.size()) || Visited(trnum))
    return 0;
  Visited(trnum) = 1;
  // The walk changes no trapezoid: read the record in place.
  const Trapezoid& t = mTraps[trnum];
  int result = kNoSplit;
  int mnew = 0;
  // No neighbour (0 or -1) is never walked: leave it out before the call.
  auto walk = [this, trnum](int piece, int next, int direction) {
    if (next > 0) TraversePolygon(piece, next, trnum, direction);
  };

  if (t.u0 <= 0 && t.u1 <= 0) {
    if (t.d0 > 0 && t.d1 > 0) {  // a triangle opening downwards
      const int v0 = Trap(t.d1).lseg;
      const int v1 = t.lseg;
      result = kTwoDownLeft;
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
      if (Same(t.lo, Seg(t.lseg).end)) {
        const int v0 = Trap(t.u0).rseg;
        const int v1 = Seg(t.lseg).next;
        result = kTwoUpLeft;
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
      if (Same(t.hi, Seg(t.lseg).start)) {
        const int v0 = Trap(t.d1).lseg;
        const int v1 = t.lseg;
        result = kTwoDownLeft;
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
  for (int i = 0; i < searchEnd; i++) {
    if (InsidePolygon(i)) {
      start = i;
      break;
    }
  }
  if (start < 0) {
    Spoil();
    return 0;
  }
  for (int i = 1; i <= n; i++) {
    const TriSegment& s = Seg(i);
    ChainEntry& c = Chain(i);
    c = ChainEntry{i, s.next, s.prev, 0};
    Vert(i) = VertexEntry{s.start, {s.next, 0, 0, 0}, {i, 0, 0, 0}, 1};
  }
  mChainIndex = n;
  mMonIndex = 0;
  Mon(0) = 1;
  const Trapezoid& t = Trap(start);
  if (t.u0 > 0)
    TraversePolygon(0, start, t.u0, kFromAbove);
  else if (t.d0 > 0)
    TraversePolygon(0, start, t.d0, kFromBelow);
  const int pieces = NewMonotonePolygon();
  return mSpoiled ? 0 : pieces;
}

// ---- triangles -------------------------------------------------------------

void TriangulatorImp::EmitTriangle(int* out, int a, int b, int c) {
  if (mTriangleCount >= kMaxTriangles) {
    Spoil();
    return;
  }
  out[3 * mTriangleCount] = a;
  out[3 * mTriangleCount + 1] = b;
  out[3 * mTriangleCount + 2] = c;
  mTriangleCount++;
}

void TriangulatorImp::TriangulateSinglePolygon(int n, int top, int side, int* out) {
  if (mSpoiled) return;
  int chain[kReflexChainSize];
  int ri = 0;
  int vpos, v, endv;
  if (side == kRight) {  // the right chain is a single segment
    chain[0] = Chain(top).vnum;
    const int tmp = Chain(top).next;
    chain[1] = Chain(tmp).vnum;
    ri = 1;
    vpos = Chain(tmp).next;
    v = Chain(vpos).vnum;
    endv = Chain(Chain(top).prev).vnum;
    if (endv == 0) endv = n;
  } else {  // the left chain is a single segment
    int tmp = Chain(top).next;
    chain[0] = Chain(tmp).vnum;
    tmp = Chain(tmp).next;
    chain[1] = Chain(tmp).vnum;
    ri = 1;
    vpos = Chain(tmp).next;
    v = Chain(vpos).vnum;
    endv = Chain(top).vnum;
  }
  // Every step cuts a triangle or moves on along the chain: bounded by the
  // chain table.
  const size_t limit = 2 * mChain.size() + 4;
  for (size_t steps = 0; (v != endv || ri > 1) && !mSpoiled; steps++) {
    if (steps > limit) {
      Spoil();
      return;
    }
    if (ri > 0) {
      if (Cross(Vert(v).pt, Vert(chain[ri - 1]).pt, Vert(chain[ri]).pt) > 0) {  // convex: cut it off
        EmitTriangle(out, chain[ri - 1], chain[ri], v);
        ri--;
      } else {
        if (ri + 1 >= kReflexChainSize) {
          Spoil();
          return;
        }
        chain[++ri] = v;
        vpos = Chain(vpos).next;
        v = Chain(vpos).vnum;
      }
    } else {
      chain[++ri] = v;
      vpos = Chain(vpos).next;
      v = Chain(vpos).vnum;
    }
  }
  if (mSpoiled || ri < 1) return;
  EmitTriangle(out, chain[ri - 1], chain[ri], v);
}

int TriangulatorImp::TriangulateMonotonePolygons(int n, int pieces, int* out) {
  mTriangleCount = 0;
  if (!Usable(n) || !out) return 0;
  for (int i = 0; i < pieces && !mSpoiled; i++) {
    const int startPos = Mon(i);
    int vcount = 1;
    bool processed = false;
    const int vfirst = Chain(startPos).vnum;
    TriPoint ymax = Vert(vfirst).pt;
    TriPoint ymin = ymax;
    int posmax = startPos;
    Chain(startPos).marked = 1;
    int p = Chain(startPos).next;
    int v;
    while (!mSpoiled) {
      ChainEntry& c = Chain(p);
      if ((v = c.vnum) == vfirst) break;
      if (c.marked) {
        processed = true;
        break;
      }
      c.marked = 1;
      const TriPoint& pt = Vert(v).pt;
      if (Above(pt, ymax)) {
        ymax = pt;
        posmax = p;
      }
      if (Below(pt, ymin)) ymin = pt;
      p = c.next;
      vcount++;
    }
    if (processed || mSpoiled) continue;
    if (vcount == 3) {
      EmitTriangle(out, Chain(p).vnum, Chain(Chain(p).next).vnum, Chain(Chain(p).prev).vnum);
    } else {
      v = Chain(Chain(posmax).next).vnum;
      TriangulateSinglePolygon(n, posmax, Same(Vert(v).pt, ymin) ? kLeft : kRight, out);
    }
  }
  return mSpoiled ? 0 : mTriangleCount;
}

}  // namespace MRV2
