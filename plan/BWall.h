#pragma once

#include "core/Element.h"

namespace MRV2 {

class BFloor;
class BPoint;
class BRoom;
class Iterator;
class Node;

/// A straight wall of a floor (kind 73) from its source point (end 0) to its
/// destination point (end 1). Side 0 lies left of that direction, side 1
/// right. Answers Crunch (6), IO (13) and Geometri (22). Thread of the plan
/// that owns it.
class BWall : public Element {
public:
  static constexpr int kKind = Kind::BWall;
  /// End 0 the source, 1 the destination, else null. No reference added.
  virtual BPoint* GetPoint(int end) = 0;
  /// Replaces end 0 or 1 (other ends do nothing), moving the wall from the
  /// old point's wall list to the new one's. 0; 1, with nothing changed,
  /// when the new point already holds kMaxWallsAtPoint (64) other walls.
  virtual int SetPoint(int end, BPoint* point) = 0;
  /// Thickness of side 0 or 1.
  virtual float GetThickness(int side) = 0;
  /// Stores at least 4.0. 0.
  virtual int SetThickness(int side, float value) = 0;
  /// 1 when the thicknesses were set for this wall, 0 for defaults.
  virtual int HasOwnThickness() = 0;
  virtual int SetOwnThickness(int flag) = 0;
  /// The room on side 0 or 1, or null. No reference added.
  virtual BRoom* GetRoom(int side) = 0;
  /// Counted replacement of the room on that side. 0.
  virtual int SetRoom(int side, BRoom* room) = 0;
  virtual int SetHeight(float height) = 0;
  virtual float GetHeight() = 0;
  /// An editable iterator over the holes, given back with ReleaseHoles.
  virtual Iterator* GetHoles() = 0;
  virtual int ReleaseHoles(Iterator** iterator) = 0;
  /// True when any bit of mask is set in the state flags (1 rebuild, 2
  /// remove geometry, 4 outline, 16 remove the wall).
  virtual bool TestFlags(int mask) = 0;
  virtual int SetFlags(int mask, bool on) = 0;
  /// Counted replacement of the wall node of a side. 0.
  virtual int SetWallNode(Node* node, int side) = 0;
  virtual Node* GetWallNode(int side) = 0;
  /// The owning floor (counted). 0.
  virtual int SetFloor(BFloor* floor) = 0;
  virtual BFloor* GetFloor() = 0;
};

}  // namespace MRV2
