#pragma once

#include "core/Element.h"

namespace MRV2 {

class BFloor;
class Iterator;
class Node;

/// A point of a floor's plan (kind 72): argument 1 a corner of the wall
/// graph, argument 2 an outline corner of a wall's footprint. Answers Crunch
/// (6), IO (13) and Geometri (22). Thread of the plan that owns it.
class BPoint : public Element {
public:
  static constexpr int kKind = Kind::BPoint;
  /// Coordinates in plan units. A setter that moves a plan point with walls
  /// by more than 1.1920928955078125e-7 sets its floor's dirty bit 8. The
  /// setters answer 0, or 1 keeping the old value for an x or y of 2^30 or
  /// more in magnitude (kPlanCoordinateLimit) or a z that is not finite.
  virtual double GetX() = 0;
  virtual int SetX(double value) = 0;
  virtual double GetY() = 0;
  virtual int SetY(double value) = 0;
  virtual double GetZ() = 0;
  virtual int SetZ(double value) = 0;
  /// An iterator over the walls that use the point (1 read, 2 editable
  /// list), or null; given back with ReleaseWalls.
  virtual Iterator* GetWalls(int mode) = 0;
  virtual int ReleaseWalls(Iterator** iterator) = 0;
  /// True when any bit of mask is set in the state flags.
  virtual bool TestFlags(int mask) = 0;
  /// Sets (on) or clears the bits; setting bit 8 on a plan point with a
  /// floor sets the floor's dirty bit 1.
  virtual int SetFlags(int mask, bool on) = 0;
  /// The node of the corner mesh (counted). 0.
  virtual int SetCornerNode(Node* node) = 0;
  virtual Node* GetCornerNode() = 0;
  /// The owning floor (counted). 0.
  virtual int SetFloor(BFloor* floor) = 0;
  virtual BFloor* GetFloor() = 0;
};

}  // namespace MRV2
