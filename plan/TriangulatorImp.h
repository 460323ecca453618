#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "plan/Triangulator.h"

namespace MRV2 {

/// The triangulator with its tables held in the element. Every table index
/// goes through a checked accessor: an index outside its table (for
/// trapezoids and query nodes: outside those handed out), a refused
/// trapezoid or query node, or a start search that finds no inside
/// trapezoid spoils the run (no triangles) and never touches memory outside
/// the tables.
class TriangulatorImp final : public ElementBase<Triangulator> {
public:
  explicit TriangulatorImp(Core* core) : ElementBase<Triangulator>(core) {}
  /// Leaves the run memory to the next triangulator of this thread.
  ~TriangulatorImp() override;
  int GetKind() override { return Kind::Triangulator; }

  void Allocate(int n) override;
  void Initialise(int n) override;
  int TriangulatePolygon(int contourCount, const int* contourSizes, const double* vertices,
                         int* triangles) override;
  bool IsPointInsidePolygon(double x, double y) override;
  int MonotonateTrapezoids(int n) override;
  int TriangulateMonotonePolygons(int n, int pieces, int* out) override;
  bool GreaterThan(const TriPoint& a, const TriPoint& b) override;
  bool EqualTo(const TriPoint& a, const TriPoint& b) override;
  bool GreaterThanOrEqual(const TriPoint& a, const TriPoint& b) override;
  bool LessThan(const TriPoint& a, const TriPoint& b) override;
  int LocateEndpoint(const TriPoint& v, const TriPoint& vo, int r) override;
  void ConstructTrapezoids(int n) override;
  void GenerateRandomOrdering(int n) override;
  int ChooseSegment() override;
  int LogStarN(int n) override;
  int NthBound(int n, int h) override;
  bool InsidePolygon(int trapezoid) override;
  int TraversePolygon(int piece, int trapezoid, int from, int direction) override;
  int NewMonotonePolygon() override;
  void TriangulateSinglePolygon(int n, int top, int side, int* out) override;
  bool IsLeftOf(int segment, const TriPoint& p) override;
  int InitQueryStructure(int segment) override;
  void AddSegment(int segment) override;
  void FindNewRoots(int segment) override;
  int MakeNewMonotonePolygon(int current, int a, int b) override;
  int NextRandom() override;
  int NewNode() override;
  void Max(TriPoint* out, const TriPoint& a, const TriPoint& b) override;
  void Min(TriPoint* out, const TriPoint& a, const TriPoint& b) override;
  int NewTrapezoid() override;
  int Inserted(int segment, int end) override;
  void MergeTrapezoids(int segment, int first, int last, int side) override;
  void GetVertexPositions(int a, int b, int* positionA, int* positionB) override;
  int NewChainElement() override;
  double GetAngle(const TriPoint& p0, const TriPoint& pNext, const TriPoint& p1) override;
  TriSegment* GetSegmentTable(int* n) override;

  /// True once the current run was spoiled (tests).
  bool IsSpoiled() const { return mSpoiled; }
  /// Table sizes of the current allocation (tests): trapezoids, query
  /// nodes.
  int TrapezoidCapacity() const { return static_cast<int>(mTraps.size()); }
  int NodeCapacity() const { return static_cast<int>(mNodes.size()); }

private:
  // A point of the decomposition: only x and y are ever read there.
  struct Pt {
    double x, y;
  };
  // 64 bytes: one cache line, and an index scales by a shift. A saved
  // upper neighbour is a trapezoid index (at most 800).
  struct Trapezoid {
    int lseg, rseg;
    Pt hi, lo;
    int u0, u1, d0, d1;
    int sink;
    int16_t usave;
    int8_t uside;
    int8_t state;
  };
  static_assert(sizeof(Trapezoid) == 64);
  // 32 bytes, two to a cache line. Segment, trapezoid and node numbers stay
  // below 2^15 (at most 199, 800 and 1600).
  struct QueryNode {
    int16_t type;
    int16_t segment;
    int16_t trapezoid;
    int16_t parent;
    Pt yval;
    int left, right;
  };
  static_assert(sizeof(QueryNode) == 32);
  // A sink node for a trapezoid under the given parent.
  static QueryNode SinkNode(int trapezoid, int parent);
  struct ChainEntry {
    int vnum, next, prev, marked;
  };
  struct VertexEntry {
    TriPoint pt;
    int vnext[4];
    int vpos[4];
    int nextfree;
  };

  // Checked accessors: outside its table an index yields a zeroed scratch
  // record and spoils the run.
  inline TriSegment& Seg(int i);
  inline Trapezoid& Trap(int i);
  inline QueryNode& Node(int i);
  inline ChainEntry& Chain(int i);
  inline VertexEntry& Vert(int i);
  inline int& Mon(int i);
  inline int& Visited(int i);
  // The refused index: spoils the run and yields the zeroed scratch record.
  [[gnu::cold, gnu::noinline]] TriSegment& BadSeg();
  [[gnu::cold, gnu::noinline]] Trapezoid& BadTrap();
  [[gnu::cold, gnu::noinline]] QueryNode& BadNode();
  [[gnu::cold, gnu::noinline]] ChainEntry& BadChain();
  [[gnu::cold, gnu::noinline]] VertexEntry& BadVert();
  [[gnu::cold, gnu::noinline]] int& BadInt();
  void Spoil() { mSpoiled = true; }
  // LocateEndpoint for the steps of a run, inlined into its callers.
  [[gnu::always_inline]] inline int Locate(const TriPoint& v, const TriPoint& vo, int r);
  // FindNewRoots for a segment not yet inserted, in a run not spoiled.
  [[gnu::always_inline]] inline void FindRoots(TriSegment& s);
  // Whether a step may run for n segments: the run is not spoiled and the
  // tables hold them.
  bool Usable(int n) const { return !mSpoiled && n >= 1 && n <= mSegCount; }
  // The part of AddSegment that splits the trapezoid holding a new end
  // point; the new lower trapezoid (tfirst) or the upper one (tlast).
  // Inlined into AddSegment, as is the next one.
  [[gnu::always_inline]] inline void SplitAtEndpoint(int segment, const TriPoint& v, const TriPoint& vo, int root,
                                                     int* upper, int* lower);
  // The upper-neighbour bookkeeping shared by the three cases of the
  // threading walk, for trapezoid t (record a) and its right part tn
  // (record b).
  [[gnu::always_inline]] inline void LinkUpperNeighbours(int t, int tn, Trapezoid& a, Trapezoid& b,
                                                         const TriPoint& lowEnd);
  // MergeTrapezoids for one side (kLeft or kRight), the side fixed when
  // compiled.
  template <int side>
  [[gnu::always_inline]] inline void MergeSide(int segment, int first, int last);
  // TraversePolygon for a trapezoid handed out and not yet visited (both
  // tested by the caller).
  int Walk(int mcur, int trnum, int from, int dir);
  void EmitTriangle(int* out, int a, int b, int c);
  // A fresh trapezoid the caller overwrites whole before reading it: as
  // NewTrapezoid, without clearing the record.
  int ClaimTrapezoid();
  // A fresh query node the caller overwrites whole: as NewNode, without
  // clearing the record.
  int ClaimNode();
  // The two sinks and the right-hand trapezoid of one split of the segment
  // walk: as ClaimNode, ClaimNode, ClaimTrapezoid in that order, with one
  // room test when all three fit.
  [[gnu::always_inline]] inline void ClaimSplit(int* left, int* right, int* trapezoid);

  // A table inside the element's one block of run memory.
  template <class T>
  struct Table {
    T* ptr = nullptr;
    size_t count = 0;
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    T& operator[](size_t i) { return ptr[i]; }
    T* data() { return ptr; }
    T* begin() { return ptr; }
    T* end() { return ptr + count; }
  };

  std::unique_ptr<unsigned char[]> mBlock;  // every table of the run
  size_t mBlockBytes = 0;
  Table<TriSegment> mSegs;
  Table<Trapezoid> mTraps;
  Table<QueryNode> mNodes;
  Table<VertexEntry> mVerts;
  Table<ChainEntry> mChain;
  Table<int> mMon;
  Table<int> mVisited;
  Table<int> mPermute;
  int mBounds[8] = {};  // NthBound(n, h) for h = 0 .. LogStarN(n)
  TriSegment mScratchSeg{};
  Trapezoid mScratchTrap{};
  QueryNode mScratchNode{};
  ChainEntry mScratchChain{};
  VertexEntry mScratchVert{};
  int mScratchInt = 0;

  int mSegCount = 0;
  int mNextNode = 1;
  int mNextTrap = 1;
  // Where handing out stops: the table size or the fixed limit, whichever
  // comes first.
  int mNodeEnd = 0;
  int mTrapEnd = 0;
  int mChainIndex = 0;
  int mMonIndex = 0;
  int mTriangleCount = 0;
  int mChooseIndex = 1;
  int mRandom = 0;  // never reset: the shuffle of a fresh element is fixed
  bool mSpoiled = false;
};

}  // namespace MRV2
