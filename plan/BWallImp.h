#pragma once

#include "core/Crunch.h"
#include "core/IO.h"
#include "plan/BWall.h"
#include "plan/Geometri.h"

namespace MRV2 {

class BRoomManager;
class ElementContainer;

/// A wall of a floor with its holes, rooms, footprint (four outline corners
/// and up to six outline segments, computed by the floor) and the two scene
/// nodes its mesh builder fills.
///
/// Record: source and destination point index (i32, -1 for none), the two
/// thicknesses (f32, -1.0 twice without own thickness), the height (f32),
/// the hole count (u32) and the hole records.
class BWallImp : public ElementBase<BWall>, public Crunch, public IO, public Geometri {
public:
  explicit BWallImp(Core* core) : ElementBase<BWall>(core) {}
  int Init() override;
  int Destroy() override;
  int GetKind() override { return Kind::BWall; }
  int GetArgument() override { return mArgument; }
  int SetArgument(int argument) override {
    mArgument = argument;
    return 0;
  }
  void* GetInterface(int id) override;

  BPoint* GetPoint(int end) override;
  int SetPoint(int end, BPoint* point) override;
  float GetThickness(int side) override { return mThickness[side & 1]; }
  int SetThickness(int side, float value) override;
  int HasOwnThickness() override { return mOwnThickness; }
  int SetOwnThickness(int flag) override;
  BRoom* GetRoom(int side) override { return side == 0 || side == 1 ? mRooms[side] : nullptr; }
  int SetRoom(int side, BRoom* room) override;
  int SetHeight(float height) override;
  float GetHeight() override { return mHeight; }
  Iterator* GetHoles() override;
  int ReleaseHoles(Iterator** iterator) override;
  bool TestFlags(int mask) override { return (mFlags & mask) != 0; }
  int SetFlags(int mask, bool on) override;
  int SetWallNode(Node* node, int side) override;
  Node* GetWallNode(int side) override { return side == 0 || side == 1 ? mNodes[side] : nullptr; }
  int SetFloor(BFloor* floor) override;
  BFloor* GetFloor() override { return mFloor; }

  /// Stores the save indices of both end points (-1 for a missing one). 0,
  /// or 1 when an end has no index.
  int CrunchPass(SceneGraph* scene, int pass) override;
  /// Resolves the stored indices against the floor's point list; -1 leaves
  /// the end unset. 1 only for an index of 0 or more that names no point; 2
  /// when an end point already holds the most walls a point may.
  int Decrunch(SceneGraph* scene, int pass) override;
  int GetSaveIndex() override { return mSaveIndex; }
  void SetSaveIndex(int index) override { mSaveIndex = index; }
  int Compare(Element*) override { return -1; }

  /// 0; 1 for a short record, a value that is not finite, a hole count
  /// beyond the bytes left or a hole that cannot be made or read.
  int Read(Stream* stream, SceneGraph* scene) override;
  /// Always writes a whole record whose hole count matches the hole records
  /// that follow; 1 when an entry of the hole list is not a hole, the list
  /// cannot be had or the stream fell short.
  int Write(Stream* stream, SceneGraph* scene) override;

  int BuildGeometry(int mode) override;
  int PlaceGeometry(int) override { return 0; }
  int RemoveGeometry() override;
  int Dissolve() override;

  BPoint* GetOutlineCorner(int index);
  void SetOutlineCorner(int index, BPoint* point);
  void AddOutlineSegment(BPoint* first, BPoint* second);
  void GetOutlineSegment(int index, BPoint** first, BPoint** second);
  int GetOutlineSegmentCount() const { return mSegmentCount; }
  void ClearOutlineSegments();
  void AttachToPoint(BPoint* point);
  void DetachFromPoint(BPoint* point);
  /// The number of walls in the point's wall list.
  static int CountWalls(BPoint* point);
  /// The quads of both wall sides, made in the wall nodes under the plan
  /// node (see the mode rules in the builder).
  void BuildWallMesh(float cellSize, int mode, BRoomManager* roomManager);

private:
  ElementContainer* mHoles = nullptr;
  int mSaveIndex = -1;
  int mPointIndex[2] = {-1, -1};
  BPoint* mPoints[2] = {nullptr, nullptr};
  BPoint* mCorners[4] = {nullptr, nullptr, nullptr, nullptr};
  BPoint* mSegmentFirst[6] = {};
  BPoint* mSegmentSecond[6] = {};
  BRoom* mRooms[2] = {nullptr, nullptr};
  Node* mNodes[2] = {nullptr, nullptr};
  BFloor* mFloor = nullptr;
  int mOwnThickness = 0;
  int mArgument = 0;
  int mSegmentCount = 0;
  int mFlags = 0;
  float mThickness[2] = {4.0f, 4.0f};
  float mHeight = 230.0f;
};

}  // namespace MRV2
