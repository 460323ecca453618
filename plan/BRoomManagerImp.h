#pragma once

#include <cstddef>
#include <unordered_set>
#include <vector>

#include "plan/BRoomManager.h"

namespace MRV2 {

class BPlanUtil;
class ElementContainer;
class SceneGraphUtil;
class StringUtil;

/// Finds the room tree of one floor: the root stands for the outside, its
/// children are building outlines, theirs rooms, and so on. Traces go
/// through the manager's own plan utility.
class BRoomManagerImp : public ElementBase<BRoomManager> {
public:
  explicit BRoomManagerImp(Core* core) : ElementBase<BRoomManager>(core) {}
  int Init() override;
  int Destroy() override;
  int GetKind() override { return Kind::BRoomManager; }

  int SetCeiling(int flag) override {
    mCeiling = static_cast<unsigned char>(flag);
    return 0;
  }
  int IsCeiling() override { return mCeiling; }
  int Clear() override;
  int FindRooms() override;
  int BuildRoomGeometry() override;
  int SetRootRoom(BRoom* room) override;
  BRoom* GetRootRoom() override { return mRoot; }
  Iterator* GetRooms(int kind) override;
  int ReleaseRooms(int kind, Iterator** iterator) override;
  int SetFloor(BFloor* floor) override;
  BFloor* GetFloor() override { return mFloor; }
  int SetElevation(float value) override {
    mElevation = value;
    return 0;
  }
  float GetElevation() override { return mElevation; }
  int SetLabelMode(int mode) override {
    mLabelMode = mode;
    return 0;
  }
  int GetLabelMode() override { return mLabelMode; }

private:
  void FindRoomTree();
  struct OutlineHash {
    std::size_t operator()(const std::vector<Element*>& points) const;
  };
  // What one search of the floor's room tree keeps across its nodes.
  struct Search {
    // Traces per node: the floor's walls plus its points.
    int passLimit = 0;
    // Rooms and outlines the search may still add. A plan whose walls
    // meet only at points has fewer of them than walls; more can only come
    // from walls crossing between points, and the search ends there.
    int roomsLeft = 0;
    bool capped = false;
    // Every outline found so far, as CanonicalOutline gives it: a cycle
    // becomes one node of the tree, however often a trace finds it.
    std::unordered_set<std::vector<Element*>, OutlineHash> found;
  };
  // The cycle of points read from its least point, in the direction of
  // its lesser neighbour: equal for equal cycles whatever their start and
  // direction.
  static std::vector<Element*> CanonicalOutline(const std::vector<Element*>& points);
  // How many elements of kind the floor holds.
  int CountOfFloor(int kind);
  // Subdivides room and then, in the same depth-first order a recursion
  // would take, every node found below it; the work list lives on the heap.
  void SubdivideRoom(BRoom* room);
  // One node's traces; its children come out in the node's child list.
  // A trace that finds nothing, or a cycle found before, ends them.
  void SubdivideOne(BRoom* room, Search& search);
  void RegisterRoom(BRoom* room);
  void CreateLabels();

  ElementContainer* mRooms = nullptr;
  ElementContainer* mMadeNodes = nullptr;
  ElementContainer* mSpare = nullptr;
  BPlanUtil* mUtil = nullptr;
  StringUtil* mText = nullptr;
  SceneGraphUtil* mGeometry = nullptr;
  BRoom* mRoot = nullptr;
  BFloor* mFloor = nullptr;
  int mLabelMode = 0;
  float mElevation = 0.0f;
  unsigned char mCeiling = 0;
};

}  // namespace MRV2
