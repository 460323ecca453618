#pragma once

#include "core/Element.h"

namespace MRV2 {

class BFloor;
class Iterator;
class Node;

/// A node of a floor's room tree (kind 70): the root, an outline node or a
/// room, with the closed outline of plan points that bounds it. Every list
/// accessor hands out an editable iterator (mode 2) that its Release
/// operation takes back. Answers Geometri (22). Thread of the plan that owns
/// it.
class BRoom : public Element {
public:
  static constexpr int kKind = Kind::BRoom;
  /// 1 when the node is a room of its own that gets a mesh.
  virtual int IsFinalRoom() = 0;
  virtual int SetFinalRoom(int value) = 0;
  /// True for an outline node; false for the root and for rooms.
  virtual bool IsOutline() = 0;
  virtual int SetOutline(int value) = 0;
  virtual Iterator* GetOutlinePoints() = 0;
  virtual int ReleaseOutlinePoints(Iterator** iterator) = 0;
  virtual Iterator* GetPendingPoints() = 0;
  virtual int ReleasePendingPoints(Iterator** iterator) = 0;
  virtual Iterator* GetWalls() = 0;
  virtual int ReleaseWalls(Iterator** iterator) = 0;
  virtual Iterator* GetChildRooms() = 0;
  virtual int ReleaseChildRooms(Iterator** iterator) = 0;
  virtual Iterator* GetSpareList() = 0;
  virtual int ReleaseSpareList(Iterator** iterator) = 0;
  /// The node of the room's floor or ceiling mesh (counted). 0.
  virtual int SetRoomNode(Node* node) = 0;
  virtual Node* GetRoomNode() = 0;
  /// The owning floor (counted). 0.
  virtual int SetFloor(BFloor* floor) = 0;
  virtual BFloor* GetFloor() = 0;
  /// Reserved. 0.
  virtual int ReservedOne() = 0;
  /// Number labels of the outline points and walls, for inspection.
  virtual int CreateLabels() = 0;
  /// Reserved; does nothing.
  virtual void ReservedTwo() = 0;
  /// Takes the room off every wall of its wall list that names it.
  virtual int DetachFromWalls() = 0;
};

}  // namespace MRV2
