// The triangulator's tables: one block of run memory per allocation, the
// refusals of the checked accessors and the loading of contours.
#include "plan/TriangulatorShared.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace MRV2 {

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
  mNodeEnd = mTrapEnd = 0;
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
  mNodeEnd = static_cast<int>(std::min(nodes, static_cast<size_t>(kNodeLimit) + 1));
  mTrapEnd = static_cast<int>(std::min(traps, static_cast<size_t>(kTrapezoidLimit) + 1));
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

}  // namespace MRV2
