// Shared by the parts of the triangulator: its limits and codes, the
// vertical order of points, and the checked table accessors (inline, so that
// each part's loops keep them a compare and a load).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "plan/TriangulatorImp.h"

namespace MRV2 {

namespace {

constexpr double kEps = 1.0e-7;
constexpr double kOuterLimit = 1073741824.0;  // 2^30
constexpr int kTrapezoidLimit = 800;
constexpr int kNodeLimit = 1600;
constexpr int kShuffleSize = 200;
constexpr int kReflexChainSize = 200;
constexpr int kStartSearchLimit = 800;
// Trapezoid, query node and segment numbers are held in 16 bits in the
// records' narrow fields.
static_assert(kTrapezoidLimit <= INT16_MAX && kNodeLimit <= INT16_MAX && Triangulator::kMaxSegments <= INT16_MAX);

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

inline bool Near(double a, double b) { return std::fabs(a - b) <= kEps; }

inline double Cross(const TriPoint& v0, const TriPoint& v1, const TriPoint& v2) {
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

// LeftOfSegment for a point whose y was already compared with the ends':
// nearEnd and nearStart are Near(p.y, s.end.y) and Near(p.y, s.start.y).
// The two ends are tried in the same order whichever way the segment runs;
// only the cross product needs its direction.
[[gnu::always_inline]] inline bool LeftOfSegmentNear(const TriSegment& s, const TriPoint& p, bool nearEnd,
                                                     bool nearStart) {
  if (nearEnd) return p.x < s.end.x;
  if (nearStart) return p.x < s.start.x;
  return (Above(s.end, s.start) ? Cross(s.start, s.end, p) : Cross(s.end, s.start, p)) > 0.0;
}

}  // namespace

// ---- checked table access ------------------------------------------------

inline TriSegment& TriangulatorImp::Seg(int i) {
  if (static_cast<size_t>(i) < mSegs.size()) [[likely]]
    return mSegs[i];
  return BadSeg();
}

inline TriangulatorImp::Trapezoid& TriangulatorImp::Trap(int i) {
  if (static_cast<unsigned>(i) < static_cast<unsigned>(mNextTrap)) [[likely]]  // never past the table
    return mTraps[i];
  return BadTrap();
}

inline TriangulatorImp::QueryNode& TriangulatorImp::Node(int i) {
  if (static_cast<unsigned>(i) < static_cast<unsigned>(mNextNode)) [[likely]]  // never past the table
    return mNodes[i];
  return BadNode();
}

inline TriangulatorImp::ChainEntry& TriangulatorImp::Chain(int i) {
  if (static_cast<size_t>(i) < mChain.size()) [[likely]]
    return mChain[i];
  return BadChain();
}

inline TriangulatorImp::VertexEntry& TriangulatorImp::Vert(int i) {
  if (static_cast<size_t>(i) < mVerts.size()) [[likely]]
    return mVerts[i];
  return BadVert();
}

inline int& TriangulatorImp::Mon(int i) {
  if (static_cast<size_t>(i) < mMon.size()) [[likely]]
    return mMon[i];
  return BadInt();
}

inline int& TriangulatorImp::Visited(int i) {
  if (static_cast<size_t>(i) < mVisited.size()) [[likely]]
    return mVisited[i];
  return BadInt();
}

}  // namespace MRV2
