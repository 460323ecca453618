#pragma once

#include "core/Element.h"

namespace MRV2 {

/// A point of the triangulator: x and y, and a third value carried along
/// with the vertex that no geometric test reads.
struct TriPoint {
  double x;
  double y;
  double z;
};

/// A segment of the polygon: from start to end (the start of its next
/// segment), with its neighbours along its contour.
struct TriSegment {
  TriPoint start;
  TriPoint end;
  int inserted;
  int root0;  // query node of the start's current root
  int root1;  // query node of the end's current root
  int next;
  int prev;
};

/// Cuts a polygon (an anticlockwise outer contour and clockwise holes, x to
/// the right, y up) into anticlockwise triangles by randomized
/// trapezoidation (kind 98). Its tables are sized per run by Allocate; the
/// shuffle is a counter, so equal input to fresh elements gives equal
/// triangles. Output triangles are triples of 1-based vertex numbers. A run
/// takes at most kMaxSegments segments. Used by one thread at a time.
///
/// A run: Allocate(n); fill segments 1..n of GetSegmentTable (or let
/// TriangulatePolygon load contours); GenerateRandomOrdering(n);
/// ConstructTrapezoids(n); pieces = MonotonateTrapezoids(n);
/// count = TriangulateMonotonePolygons(n, pieces, out). Once a table index
/// is refused (NewTrapezoid / NewNode past their limits, no inside
/// trapezoid) the run is spoiled: the later steps do nothing and the
/// result is 0 triangles.
class Triangulator : public Element {
public:
  static constexpr int kKind = Kind::Triangulator;
  /// Most segments a run takes; Allocate of more makes no tables.
  static constexpr int kMaxSegments = 199;
  /// Room the caller gives for the triangles of one run (n + 2h - 2 for n
  /// vertices and h holes stays below it).
  static constexpr int kMaxTriangles = 400;

  /// Frees every table; for 1..kMaxSegments segments allocates tables for
  /// them, the segment table zero-filled.
  virtual void Allocate(int n) = 0;
  /// Clears the inserted flags of segments 1..n and shuffles them.
  virtual void Initialise(int n) = 0;
  /// Loads contours (sizes in contourSizes; vertices as x, y pairs read from
  /// pair 1 on) and runs every step, writing triangles as triples. 0.
  virtual int TriangulatePolygon(int contourCount, const int* contourSizes, const double* vertices,
                                 int* triangles) = 0;
  /// After a run: whether the point lies inside the polygon.
  virtual bool IsPointInsidePolygon(double x, double y) = 0;
  /// Splits the decomposition into monotone pieces; their number.
  virtual int MonotonateTrapezoids(int n) = 0;
  /// Writes at most kMaxTriangles triangles (three ints each) to out; their
  /// number.
  virtual int TriangulateMonotonePolygons(int n, int pieces, int* out) = 0;
  /// The vertical order of points, with tolerance 1.0e-7 on y.
  virtual bool GreaterThan(const TriPoint& a, const TriPoint& b) = 0;
  virtual bool EqualTo(const TriPoint& a, const TriPoint& b) = 0;
  virtual bool GreaterThanOrEqual(const TriPoint& a, const TriPoint& b) = 0;
  virtual bool LessThan(const TriPoint& a, const TriPoint& b) = 0;
  /// The trapezoid holding v (vo: the other end) found from query node r.
  virtual int LocateEndpoint(const TriPoint& v, const TriPoint& vo, int r) = 0;
  virtual void ConstructTrapezoids(int n) = 0;
  virtual void GenerateRandomOrdering(int n) = 0;
  virtual int ChooseSegment() = 0;
  /// How often the natural logarithm applies to n while the value is at
  /// least 1, minus one.
  virtual int LogStarN(int n) = 0;
  /// ceil(n / ln applied h times to n).
  virtual int NthBound(int n, int h) = 0;
  virtual bool InsidePolygon(int trapezoid) = 0;
  /// Walks the decomposition adding diagonals; the split case (1 to 7) or
  /// -1.
  virtual int TraversePolygon(int piece, int trapezoid, int from, int direction) = 0;
  virtual int NewMonotonePolygon() = 0;
  virtual void TriangulateSinglePolygon(int n, int top, int side, int* out) = 0;
  virtual bool IsLeftOf(int segment, const TriPoint& p) = 0;
  /// The first decomposition from one segment; its root node.
  virtual int InitQueryStructure(int segment) = 0;
  virtual void AddSegment(int segment) = 0;
  virtual void FindNewRoots(int segment) = 0;
  virtual int MakeNewMonotonePolygon(int current, int a, int b) = 0;
  virtual int NextRandom() = 0;
  /// A fresh query node, or -1 (with a message on the error stream) past
  /// the limits.
  virtual int NewNode() = 0;
  virtual void Max(TriPoint* out, const TriPoint& a, const TriPoint& b) = 0;
  virtual void Min(TriPoint* out, const TriPoint& a, const TriPoint& b) = 0;
  /// A fresh trapezoid, or -1 (with a message on the error stream) past the
  /// limits.
  virtual int NewTrapezoid() = 0;
  virtual int Inserted(int segment, int end) = 0;
  virtual void MergeTrapezoids(int segment, int first, int last, int side) = 0;
  virtual void GetVertexPositions(int a, int b, int* positionA, int* positionB) = 0;
  virtual int NewChainElement() = 0;
  virtual double GetAngle(const TriPoint& p0, const TriPoint& pNext, const TriPoint& p1) = 0;
  /// The segment table (entries 0..n, entry 0 unused) and its size n; null
  /// without tables. The caller may write segments 1..n before a run.
  virtual TriSegment* GetSegmentTable(int* n) = 0;
};

}  // namespace MRV2
