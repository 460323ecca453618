#pragma once

#include "core/IO.h"
#include "plan/BFloor.h"

namespace MRV2 {

class BPoint;
class BWall;
class BWallImp;
class ElementContainer;
class SceneGraphUtil;
class StringUtil;

/// One storey: values, points, walls, room managers, build state and dirty
/// word, and the update loop that turns dirty bits into rebuilt geometry.
///
/// Record: inner, outer thickness and storey height (f32), the point count
/// (u32) and point records, the wall count (u32) and wall records.
class BFloorImp : public ElementBase<BFloor>, public IO {
public:
  explicit BFloorImp(Core* core) : ElementBase<BFloor>(core) {}
  int Init() override;
  int Destroy() override;
  int GetKind() override { return Kind::BFloor; }
  void* GetInterface(int id) override { return id == IO::kInterfaceId ? static_cast<IO*>(this) : nullptr; }

  int SetPlanTool(BPlanTool* planTool) override {
    mPlanTool = planTool;
    return 0;
  }
  BPlanTool* GetPlanTool() override { return mPlanTool; }
  int Build() override;
  int Unbuild() override;
  int Empty() override;
  bool TestDirty(int mask) override { return (mDirty & static_cast<unsigned>(mask)) != 0; }
  int SetDirty(int mask, int on) override;
  int GetRebuild(int which, int* out) override;
  int SetRebuild(int which, int value) override;
  int GetValue(int which, float* out) override;
  int SetValue(int which, float value) override;
  Iterator* GetFilteredElements(int kind, int mode, ElementFilter** filter) override;
  Iterator* GetElements(int kind, int mode) override;
  int ReleaseElements(int kind, Iterator** iterator) override;
  int RemoveElement(int kind, Element* element) override;
  int Reserved(int, int) override { return 0; }
  BRoomManager* GetRoomManager(bool ceiling) override { return ceiling ? mCeilingManager : mRoomManager; }

  /// 0; 1 for a short record, a value that is not finite, a count beyond
  /// the bytes left, or a point or wall that cannot be made, read or
  /// resolved. Sets the full-reset flag in every case.
  int Read(Stream* stream, SceneGraph* scene) override;
  /// 0, or nonzero when a point or wall record could not be written whole.
  int Write(Stream* stream, SceneGraph* scene) override;

  // The outline corners of the walls (the step of dirty bit 8).
  void RebuildOutlineCorners();
  void ComputeOutlineCorners();
  void JoinWallEnd(BWallImp* wall, int end, BPoint* corners[4], int sides);
  bool SolveCornerJoin(int mode, BWallImp* wall, BWallImp* other, BPoint* j, BPoint* k, BPoint* x, BPoint* o,
                       bool side0, int end, double* best);
  static void WallSideLine(BWall* wall, BPoint* p0, BPoint* p1, bool side0, double out0[2], double out1[2]);
  static bool IsSegmentClearAtPoint(BPoint* j, const double p[2], const double q[2]);
  static void AttachWallToPoint(BPoint* point, BWallImp* wall);
  static void NormalizeVector(double v[3]);
  void GrowBounds(double x, double y, double z);

  /// -1 and 1 for a null element or one without save index; else its save
  /// index and 0.
  static int GetSaveIndexOf(Element* element, int* out);

private:
  ElementContainer* List(int kind, bool create);
  void ReleaseRoomManagers();
  /// Build's steps: the dirty steps in their order, then the walls' and
  /// points' updates; stops where the build's budget ran out.
  void BuildSteps();
  void UpdateWalls(int mask);
  void UpdatePoints(int mask);
  void RoomSteps();
  void ThicknessStep();
  void ResetBounds();
  void ForEachWall(void (*apply)(BWall*, int), int value);

  BPlanTool* mPlanTool = nullptr;
  StringUtil* mText = nullptr;
  ElementContainer* mWalls = nullptr;
  ElementContainer* mPoints = nullptr;
  SceneGraphUtil* mSceneUtil = nullptr;
  BRoomManager* mRoomManager = nullptr;
  BRoomManager* mCeilingManager = nullptr;
  unsigned mDirty = 0;
  int mState = 2;
  bool mFullReset = true;
  int mItem15 = 1;
  int mItem16 = 0;
  float mValues[5] = {40.0f, 4.0f, 13.0f, 230.0f, 0.0f};
  float mMin[3] = {}, mMax[3] = {};
};

}  // namespace MRV2
