// The calls the scene utility makes on the polygonizer (kind 75), in the
// polygonizer's slot order. The polygonizer itself lives with the building
// plan; this declaration is all the scene utility needs to reach it by kind.
#pragma once

#include "core/Element.h"

namespace MRV2 {

class BRoom;
class ElementContainer;
class FaceArray;
class Iterator;
class PositionArray;

class BPolygonizer : public Element {
public:
  static constexpr int kKind = Kind::BPolygonizer;
  /// An editable iterator over the outline contours; give it back with
  /// ReleaseOutlines.
  virtual Iterator* GetOutlines() = 0;
  virtual int ReleaseOutlines(Iterator** iterator) = 0;
  /// An editable iterator over the hole contours; give it back with
  /// ReleaseHoles.
  virtual Iterator* GetHoles() = 0;
  virtual int ReleaseHoles(Iterator** iterator) = 0;
  /// Triangulates a room's floor or ceiling into positions and faces. 0.
  virtual int TriangulateRoom(BRoom* room, PositionArray* positions, FaceArray* faces, bool ceiling) = 0;
  /// Triangulates a container of point lists (the first the outer contour,
  /// the others holes when option is -1) into positions and faces, appended
  /// to both; flip reverses the triangles and keeps the points' heights. 0.
  virtual int TriangulateOutlines(ElementContainer* outlines, PositionArray* positions, FaceArray* faces,
                                  bool flip, int option) = 0;
  /// Triangulates the polygonizer's own outline and hole arrays. 0.
  virtual int TriangulateArrays(PositionArray* positions, FaceArray* faces, bool flip) = 0;
};

}  // namespace MRV2
