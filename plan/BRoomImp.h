/*
 * Holds the state of one node in a floor's room tree: two flags, counted links and five lists that
 * the room finder fills from outside. Each list getter opens an edit iterator through Open, and
 * the matching release call hands it back to the same list through Close. Init has to create the
 * lists first, since a getter answers null without its list.
 */
#pragma once

#include "plan/BRoom.h"
#include "plan/Geometri.h"

namespace MRV2 {

class ElementContainer;
class StringUtil;

/// A node of the room tree. Its argument always reads -1; its Geometri
/// operations do nothing.
class BRoomImp : public ElementBase<BRoom>, public Geometri {
public:
  explicit BRoomImp(Core* core) : ElementBase<BRoom>(core) {}
  int Init() override;
  int Destroy() override;
  int GetKind() override { return Kind::BRoom; }
  int GetArgument() override { return -1; }
  int SetArgument(int) override { return 0; }
  // The cast matters: Geometri is the second base, so its part of the object has an address of its
  // own that a plain this would miss.
  void* GetInterface(int id) override {
    return id == Geometri::kInterfaceId ? static_cast<Geometri*>(this) : nullptr;
  }

  int IsFinalRoom() override { return mFinal; }
  int SetFinalRoom(int value) override {
    mFinal = value;
    return 0;
  }
  bool IsOutline() override { return mOutline != 0; }
  int SetOutline(int value) override {
    // Only the low 8 bits are kept, so 256 would read back as false.
    mOutline = static_cast<unsigned char>(value);
    return 0;
  }
  Iterator* GetOutlinePoints() override { return Open(mOutlinePoints); }
  int ReleaseOutlinePoints(Iterator** it) override { return Close(mOutlinePoints, it); }
  Iterator* GetPendingPoints() override { return Open(mPendingPoints); }
  int ReleasePendingPoints(Iterator** it) override { return Close(mPendingPoints, it); }
  Iterator* GetWalls() override { return Open(mWalls); }
  int ReleaseWalls(Iterator** it) override { return Close(mWalls, it); }
  Iterator* GetChildRooms() override { return Open(mChildren); }
  int ReleaseChildRooms(Iterator** it) override { return Close(mChildren, it); }
  Iterator* GetSpareList() override { return Open(mSpare); }
  int ReleaseSpareList(Iterator** it) override { return Close(mSpare, it); }
  int SetRoomNode(Node* node) override;
  Node* GetRoomNode() override { return mRoomNode; }
  int SetFloor(BFloor* floor) override;
  BFloor* GetFloor() override { return mFloor; }
  int ReservedOne() override { return 0; }
  int CreateLabels() override;
  void ReservedTwo() override {}
  int DetachFromWalls() override;

  int BuildGeometry(int) override { return 0; }
  int PlaceGeometry(int) override { return 0; }
  int RemoveGeometry() override { return 0; }
  int Dissolve() override { return 0; }

private:
  static Iterator* Open(ElementContainer* list);
  static int Close(ElementContainer* list, Iterator** it);

  ElementContainer* mOutlinePoints = nullptr;
  // Points still to be traced within this node. The room finder moves points lying inside a new
  // child to that child and stops once fewer than 3 are left.
  ElementContainer* mPendingPoints = nullptr;
  ElementContainer* mWalls = nullptr;
  ElementContainer* mChildren = nullptr;
  ElementContainer* mSpare = nullptr;
  StringUtil* mText = nullptr;
  Node* mRoomNode = nullptr;
  BFloor* mFloor = nullptr;
  // Set for a newly found node and for one without children, cleared when a child's outline
  // touches; meshes are built only where it is nonzero.
  int mFinal = 0;
  // Picks the turn the room finder starts with: 0 for an outline node, 1 otherwise.
  unsigned char mOutline = 1;
};

}  // namespace MRV2
