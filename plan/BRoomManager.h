#pragma once

#include "core/Element.h"

namespace MRV2 {

class BFloor;
class BRoom;
class Iterator;

/// Finds the rooms of one floor (kind 71), tells every wall the room on
/// each side and builds the floor or ceiling meshes of the final rooms.
/// Thread of the plan that owns it.
class BRoomManager : public Element {
public:
  static constexpr int kKind = Kind::BRoomManager;
  /// 1: the manager builds ceiling meshes, 0: floor meshes.
  virtual int SetCeiling(int flag) = 0;
  virtual int IsCeiling() = 0;
  /// Removes the nodes it made and forgets the room tree.
  virtual int Clear() = 0;
  /// Clear, then traces the room tree of the floor.
  virtual int FindRooms() = 0;
  /// The meshes of every final room, parents before children.
  virtual int BuildRoomGeometry() = 0;
  virtual int SetRootRoom(BRoom* room) = 0;
  /// The root room (the outside), or null. No reference added.
  virtual BRoom* GetRootRoom() = 0;
  /// An editable iterator over the room list (kind ignored), given back
  /// with ReleaseRooms.
  virtual Iterator* GetRooms(int kind) = 0;
  virtual int ReleaseRooms(int kind, Iterator** iterator) = 0;
  virtual int SetFloor(BFloor* floor) = 0;
  virtual BFloor* GetFloor() = 0;
  virtual int SetElevation(float value) = 0;
  virtual float GetElevation() = 0;
  virtual int SetLabelMode(int mode) = 0;
  virtual int GetLabelMode() = 0;
};

}  // namespace MRV2
