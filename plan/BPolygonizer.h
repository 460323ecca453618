#pragma once

#include "core/Element.h"

namespace MRV2 {

class BRoom;
class ElementContainer;
class FaceArray;
class Iterator;
class PositionArray;

/// Turns a plan outline with holes into triangles (kind 75): positions
/// appended to a PositionArray and 0-based indices, three per triangle,
/// appended to a FaceArray. The outer contour runs anticlockwise, holes
/// clockwise, as taken. Every operation answers 0; refused input (200 or
/// more points, a coordinate not finite or of 2^30 or more in magnitude, a
/// triangulation that does not cover the region) produces nothing and a line
/// on the error stream. An outline of fewer than 3 points gives its first
/// point and no triangle; so does one without area, with a line on the
/// error stream. Used by one thread at a time.
class BPolygonizer : public Element {
public:
  static constexpr int kKind = Kind::BPolygonizer;
  /// Most points of all contours a run takes.
  static constexpr int kMaxPoints = 199;

  /// Editable iterators over the own lists of position arrays (outlines and
  /// holes) that TriangulateArrays reads; given back with the Release
  /// operations.
  virtual Iterator* GetOutlines() = 0;
  virtual int ReleaseOutlines(Iterator** iterator) = 0;
  virtual Iterator* GetHoles() = 0;
  virtual int ReleaseHoles(Iterator** iterator) = 0;
  /// A room's floor (its child rooms as holes, z 0) or ceiling (no holes,
  /// the points' z, triangles reversed).
  virtual int TriangulateRoom(BRoom* room, PositionArray* positions, FaceArray* faces, bool ceiling) = 0;
  /// Contours from a container of point lists: the first the outline, the
  /// others holes (taken last to first) only when option is -1. flip keeps
  /// the points' z (else 0) and reverses the triangles.
  virtual int TriangulateOutlines(ElementContainer* outlines, PositionArray* positions, FaceArray* faces,
                                  bool flip, int option) = 0;
  /// Contours from the own lists: every outline array, then every hole
  /// array, each in stored order. flip keeps the arrays' z (else 0) and
  /// reverses the triangles.
  virtual int TriangulateArrays(PositionArray* positions, FaceArray* faces, bool flip) = 0;
};

}  // namespace MRV2
