// Floors: values, point and wall lists, the update loop, the wall outline
// corners and the floor record.
#include "plan/BFloorImp.h"

#include <cmath>
#include <vector>

#include "core/Core.h"
#include "core/Crunch.h"
#include "core/ElementContainer.h"
#include "core/StringUtil.h"
#include "interfaces/BPlanTool.h"
#include "interfaces/SceneGraphUtil.h"
#include "plan/BPoint.h"
#include "plan/BRoom.h"
#include "plan/BRoomManager.h"
#include "plan/BWallImp.h"
#include "plan/Geometri.h"
#include "plan/ImpliedRooms.h"
#include "plan/PlanGeometry2D.h"
#include "plan/PlanLimits.h"
#include "plan/PlanRecord.h"
#include "scene/SceneGraph.h"

namespace MRV2 {

namespace {
// From 2 upward neighbouring floats lie further apart than this, so for thicknesses such as 6 or
// 17 any difference at all counts as a change.
constexpr float kFlagTolerance = 1.1920929e-7f;
constexpr float kFloatMax = 3.4028235e38f;
constexpr double kFarAway = 3.4028234663852886e38;
// Order of the update steps: point removal, wall removal, rooms, thickness, outline corners.
// Thickness depends on the rooms found, and the corners depend on thickness, so reordering these
// would build from stale input.
constexpr unsigned kLoopBits[] = {1, 2, 16, 4, 8};
constexpr int kSourceEnd = 0;

BWallImp* WallImp(Element* element) { return dynamic_cast<BWallImp*>(KindCastAs<BWall>(element)); }

// The floor's list of one kind held for a scope.
class FloorItems {
public:
  FloorItems(BFloor* floor, int kind, int mode) : mFloor(floor), mKind(kind), mIt(floor->GetElements(kind, mode)) {}
  ~FloorItems() {
    if (mIt) mFloor->ReleaseElements(mKind, &mIt);
  }
  // A copy would hand the same iterator back twice, once from each destructor.
  FloorItems(const FloorItems&) = delete;
  FloorItems& operator=(const FloorItems&) = delete;
  Iterator* get() const { return mIt; }
  Iterator* operator->() const { return mIt; }
  explicit operator bool() const { return mIt != nullptr; }

private:
  BFloor* mFloor;
  int mKind;
  Iterator* mIt;
};

// The walls of the floor, referenced, so that steps may edit the list.
std::vector<Ref<BWall>> WallsOf(BFloor* floor) {
  // The iterator is given back when this returns, so callers walk a snapshot and may change the
  // floor's list while doing so.
  std::vector<Ref<BWall>> walls;
  FloorItems list(floor, Kind::BWall, IteratorType::Read);
  if (list)
    for (list->First(); !list->IsEnd(); list->Next())
      if (BWall* wall = CurrentAs<BWall>(list.get())) walls.emplace_back(wall);
  return walls;
}

std::vector<Ref<BPoint>> PointsOf(BFloor* floor) {
  std::vector<Ref<BPoint>> points;
  FloorItems list(floor, Kind::BPoint, IteratorType::Read);
  if (list)
    for (list->First(); !list->IsEnd(); list->Next())
      if (BPoint* point = CurrentAs<BPoint>(list.get())) points.emplace_back(point);
  return points;
}

// Takes a wall just read into the floor's count of rooms: true when it
// closes one. Its points are known by the save indices their read gave
// them; another wall at its first point that ends at its second makes it a
// repeat (a point has few walls).
bool ClosesRoom(ImpliedRooms* rooms, BWall* wall) {
  BPoint* ends[2] = {wall->GetPoint(0), wall->GetPoint(1)};
  Crunch* first = InterfaceOf<Crunch>(ends[0]);
  Crunch* second = InterfaceOf<Crunch>(ends[1]);
  // A wall without two distinct, indexable end points closes nothing, so the caller charges no
  // node for it.
  if (!first || !second || ends[0] == ends[1]) return false;
  bool repeated = false;
  if (Iterator* others = ends[0]->GetWalls(IteratorType::Read)) {
    for (others->First(); !others->IsEnd() && !repeated; others->Next()) {
      BWall* other = CurrentAs<BWall>(others);
      // Both directions count as a repeat: a wall from 3 to 7 repeats one from 7 to 3.
      repeated = other && other != wall && (other->GetPoint(0) == ends[1] || other->GetPoint(1) == ends[1]);
    }
    ends[0]->ReleaseWalls(&others);
  }
  return rooms->AddWall(static_cast<uint32_t>(first->GetSaveIndex()), static_cast<uint32_t>(second->GetSaveIndex()),
                        repeated);
}

}  // namespace

int BFloorImp::Init() {
  mText = AcquireInstanceAs<StringUtil>(mCore);
  mSceneUtil = AcquireInstanceAs<SceneGraphUtil>(mCore);
  ResetBounds();
  mDirty = 0;
  // A failure leaves whichever helper was acquired in its member, and Destroy releases it.
  return !mText || !mSceneUtil ? 1 : 0;
}

int BFloorImp::Destroy() {
  ReleaseAndClear(mText);
  ReleaseAndClear(mSceneUtil);
  ReleaseRoomManagers();
  ReleaseAndClear(mWalls);
  ReleaseAndClear(mPoints);
  delete this;
  return 0;
}

void BFloorImp::ResetBounds() {
  // An inverted box, so that the first corner given to GrowBounds sets both ends. Minimum z starts
  // at 0 instead because GrowBounds leaves it alone.
  mMin[0] = mMin[1] = kFloatMax;
  mMin[2] = 0.0f;
  mMax[0] = mMax[1] = mMax[2] = -kFloatMax;
}

void BFloorImp::ReleaseRoomManagers() {
  ReleaseAndClear(mRoomManager);
  ReleaseAndClear(mCeilingManager);
}

int BFloorImp::SetDirty(int mask, int on) {
  // Only the low byte of on decides: 1 sets the bits, while 0x100 clears them.
  if (on & 0xff)
    mDirty |= static_cast<unsigned>(mask);
  else
    mDirty &= ~static_cast<unsigned>(mask);
  return 0;
}

int BFloorImp::GetRebuild(int which, int* out) {
  int value = 0;
  switch (which) {
    case 1: value = mState; break;
    case 15: value = mItem15; break;
    case 16:
      value = mItem16;
      // Reading this item also requests the room step, so the next Build runs RoomSteps again even
      // if the value is unchanged.
      mDirty |= 16;
      break;
    default: return 1;
  }
  if (out) *out = value;
  return 0;
}

void BFloorImp::ForEachWall(void (*apply)(BWall*, int), int value) {
  for (const Ref<BWall>& wall : WallsOf(this)) apply(wall.get(), value);
}

int BFloorImp::SetRebuild(int which, int value) {
  switch (which) {
    case 1:
      // Compares with the old state before it is overwritten below. Only a change to 0, from 2 to
      // 3 or from 3 to 2 requests work; another change, such as 0 to 2, just stores the number.
      if (value == mState) break;
      if (value == 0) {
        mItem16 = 0;
        SetRebuild(2, 1);
      } else if (mState == 2 && value == 3) {
        mDirty |= 0x800 | 0x200;
        SetRebuild(3, 1);
        SetRebuild(7, 1);
        mDirty |= 16;
      } else if (mState == 3 && value == 2) {
        mDirty |= 0x800 | 0x200;
        SetRebuild(3, 1);
        // RoomSteps builds no room geometry in state 2 while item 16 is 0, so the managers of
        // state 3 are dropped here rather than left with what they built.
        ReleaseRoomManagers();
        SetRebuild(7, 1);
        mDirty |= 16;
      }
      mState = value;
      break;
    case 2:
      ReleaseRoomManagers();
      SetRebuild(3, 1);
      SetRebuild(6, 1);
      // Comes last and sets every bit, so the next loop runs all five steps whatever was pending
      // before.
      mDirty = 0xffffffffu;
      break;
    case 3:
      // 5 is wall flags 1 and 4. Flag 1 is the one that makes UpdateWalls build the geometry
      // again.
      ForEachWall([](BWall* wall, int v) { wall->SetFlags(5, v != 0); }, value);
      break;
    case 6:
    case 7:
      // Request 6 marks point flags 1, 2 and 4, and 4 makes UpdatePoints remove the geometry;
      // request 7 marks flag 1 alone.
      for (const Ref<BPoint>& point : PointsOf(this)) point->SetFlags(which == 6 ? 7 : 1, value != 0);
      break;
    case 13: ReleaseRoomManagers(); break;
    case 15: mItem15 = value; break;
    case 16: mItem16 = value; break;
    default: break;
  }
  return 0;
}

int BFloorImp::GetValue(int which, float* out) {
  float value;
  if (which >= 1 && which <= 5)
    value = mValues[which - 1];
  else if (which >= 6 && which <= 8)
    value = mMin[which - 6];
  else if (which >= 9 && which <= 11)
    value = mMax[which - 9];
  else if (which >= 12 && which <= 14)
    value = mMin[which - 12] + (mMax[which - 12] - mMin[which - 12]) * 0.5f;
  else
    return 1;
  if (out) *out = value;
  return 0;
}

int BFloorImp::SetValue(int which, float value) {
  if (which < 1 || which > 5) return 1;
  // Only value 1 has a lower limit. Storing a value sets no dirty bit, so a caller that wants it
  // applied must request the rebuild itself.
  if (which == 1 && value < 0.01f) value = 0.01f;
  mValues[which - 1] = value;
  return 0;
}

ElementContainer* BFloorImp::List(int kind, bool create) {
  ElementContainer** slot = kind == Kind::BWall ? &mWalls : kind == Kind::BPoint ? &mPoints : nullptr;
  if (!slot) return nullptr;
  // Lists are made on first use. The reference added here is the floor's own, given up in Destroy
  // or Empty; callers that pass create as false must expect null.
  if (!*slot && create) {
    *slot = static_cast<ElementContainer*>(mCore->Create(Kind::ElementContainer, 0));
    if (*slot) (*slot)->AddRef();
  }
  return *slot;
}

Iterator* BFloorImp::GetElements(int kind, int mode) {
  ElementContainer* list = List(kind, true);
  return list ? list->GetIterator(mode) : nullptr;
}

Iterator* BFloorImp::GetFilteredElements(int kind, int mode, ElementFilter** filter) {
  if (!filter || !*filter) return GetElements(kind, mode);
  ElementContainer* list = List(kind, true);
  ElementFilter* given = *filter;
  // The container takes a reference: an unreferenced filter passes to it,
  // a referenced one stays with its holder as well.
  if (given->GetRefCount() == 0)
    *filter = nullptr;
  else
    given->AddRef();
  if (!list) {
    // With no list to take the filter over, it is released here, so the caller must not use a
    // filter whose pointer was cleared above.
    given->Release();
    return nullptr;
  }
  // A filtered walk is read-only whatever mode was asked for; mode matters only on the path
  // without a filter.
  return list->GetIterator(IteratorType::Read, given);
}

int BFloorImp::ReleaseElements(int kind, Iterator** iterator) {
  ElementContainer* list = List(kind, false);
  if (list && iterator && *iterator) list->ReleaseIterator(iterator);
  return 0;
}

int BFloorImp::RemoveElement(int kind, Element* element) {
  ElementContainer* list = List(kind, false);
  if (!element || !list) return 1;
  ScopedIterator it(list, IteratorType::Edit);
  if (!it) return 1;
  for (it->First(); !it->IsEnd(); it->Next())
    if (static_cast<Element*>(it->GetCurrent()) == element) {
      it->RemoveCurrent();
      return 0;
    }
  return 1;
}

// ---- the update loop ---------------------------------------------------------

int BFloorImp::Build() {
  if (!mPlanTool || !mPlanTool->GetSceneGraph()) return 28;
  PlanBuildPass pass;
  // Keeps a referenced floor alive if a step drops the last outside reference. An unreferenced one
  // is not taken, since letting go of that sole reference could destroy it.
  Ref<BFloorImp> keep(mRefCount > 0 ? this : nullptr);
  try {
    BuildSteps();
  } catch (const std::bad_alloc&) {
    // Memory ran out part way: what was built stays, the rest waits for the
    // next build, and the load this build belongs to fails.
    PlanBuildPass::NoteOutOfMemory();
  }
  return PlanBuildPass::Stopped() ? 1 : 0;
}

void BFloorImp::BuildSteps() {
  // Set by Read and Unbuild, this turns the next build into one from scratch.
  if (mFullReset) SetRebuild(2, 1);
  while (!PlanBuildPass::Stopped()) {
    unsigned bit = 0;
    // The search restarts at the front after each step, so a step that sets an earlier bit has
    // that work done before later ones.
    for (unsigned candidate : kLoopBits)
      if (mDirty & candidate) {
        bit = candidate;
        break;
      }
    if (!bit) break;
    // Cleared before the step runs, because a step may request more work: with only bit 4 set,
    // ThicknessStep can set 8, and the loop then rebuilds the corners. Clearing afterwards could
    // lose a bit set meanwhile.
    mDirty &= ~bit;
    switch (bit) {
      // The loop only takes flagged points and walls out of the lists. Building geometry waits
      // until after the loop, when the outline corners are settled.
      case 1: UpdatePoints(8); break;
      case 2: UpdateWalls(16); break;
      case 16: RoomSteps(); break;
      case 4: ThicknessStep(); break;
      case 8: RebuildOutlineCorners(); break;
    }
  }
  // Runs even when the budget has stopped the loop. Walls not built then keep flag 1, and the
  // dirty bits not reached stay set, so the next Build picks both up.
  UpdateWalls(~0);
  UpdatePoints(~0);
  mFullReset = false;
}

void BFloorImp::UpdateWalls(int mask) {
  bool removals = false;
  {
    int position = 0;
    for (const Ref<BWall>& wall : WallsOf(this)) {
      Crunch* crunch = InterfaceOf<Crunch>(wall.get());
      // Renumbers every wall by its place in the list, including those without pending flags,
      // which is why this precedes the test that skips them.
      if (crunch) crunch->SetSaveIndex(position);
      position++;
      Geometri* geometry = InterfaceOf<Geometri>(wall.get());
      if (!geometry || !wall->TestFlags(1 | 2 | 4 | 16)) continue;
      // Removal comes before building, so a wall flagged for both loses its old geometry first and
      // then gets the new one.
      if ((mask & 2) && wall->TestFlags(2)) {
        wall->SetFlags(2, false);
        geometry->RemoveGeometry();
      }
      if ((mask & 4) && wall->TestFlags(4)) wall->SetFlags(4, false);
      // A build stopped by its budget leaves the rest for the next one.
      if ((mask & 1) && wall->TestFlags(1) && !PlanBuildPass::Stopped()) {
        // Cleared before the build, so a flag set again while building survives for a later pass.
        wall->SetFlags(1, false);
        geometry->BuildGeometry(mState);
      }
      if ((mask & 16) && wall->TestFlags(16)) removals = true;
    }
  }
  if (!removals) return;
  std::vector<Ref<BWall>> removed;
  {
    FloorItems list(this, Kind::BWall, IteratorType::Edit);
    if (!list) return;
    int position = 0;
    // Advances only past walls it keeps; after a removal the loop relies on the iterator already
    // standing at the following entry.
    for (list->First(); !list->IsEnd();) {
      BWall* wall = CurrentAs<BWall>(list.get());
      if (Crunch* crunch = InterfaceOf<Crunch>(wall)) crunch->SetSaveIndex(position);
      position++;
      if (wall && wall->TestFlags(16)) {
        removed.emplace_back(wall);
        list->RemoveCurrent();
      } else {
        list->Next();
      }
    }
  }
  // Dissolving waits until the edit iterator is given back. The references in removed keep each
  // wall alive until then, as the list may have held the last other one.
  for (const Ref<BWall>& wall : removed) {
    wall->SetFlags(16, false);
    if (Geometri* geometry = InterfaceOf<Geometri>(wall.get())) geometry->Dissolve();
  }
}

void BFloorImp::UpdatePoints(int mask) {
  bool removals = false;
  for (const Ref<BPoint>& point : PointsOf(this)) {
    Geometri* geometry = InterfaceOf<Geometri>(point.get());
    // Point flags are numbered differently from wall flags: here 4 removes the geometry and 8
    // takes the point off the list, where walls use 2 and 16.
    if (!geometry || !point->TestFlags(1 | 2 | 4 | 8)) continue;
    if ((mask & 4) && point->TestFlags(4)) {
      point->SetFlags(4, false);
      geometry->RemoveGeometry();
    }
    if ((mask & 2) && point->TestFlags(2)) point->SetFlags(2, false);
    if ((mask & 1) && point->TestFlags(1)) point->SetFlags(1, false);
    if ((mask & 8) && point->TestFlags(8)) removals = true;
  }
  if (!removals) return;
  std::vector<Ref<BPoint>> removed;
  {
    FloorItems list(this, Kind::BPoint, IteratorType::Edit);
    if (!list) return;
    for (list->First(); !list->IsEnd();) {
      BPoint* point = CurrentAs<BPoint>(list.get());
      if (point && point->TestFlags(8)) {
        removed.emplace_back(point);
        list->RemoveCurrent();
      } else {
        list->Next();
      }
    }
  }
  // As with walls, the points are dissolved only once the list is closed, while these references
  // still hold them.
  for (const Ref<BPoint>& point : removed) {
    point->SetFlags(8, false);
    if (Geometri* geometry = InterfaceOf<Geometri>(point.get())) geometry->Dissolve();
  }
}

void BFloorImp::RoomSteps() {
  // The ceiling rooms exist only in build state 0.
  if (mState != 0) {
    ReleaseAndClear(mCeilingManager);
  } else {
    if (!mCeilingManager) {
      mCeilingManager = static_cast<BRoomManager*>(mCore->Create(Kind::BRoomManager, 0));
      if (mCeilingManager) mCeilingManager->AddRef();
    }
    if (mCeilingManager) {
      // Floor and ceiling mode are set before the search on each run, because the manager is kept
      // from one build to the next.
      mCeilingManager->SetFloor(this);
      mCeilingManager->SetCeiling(1);
      mCeilingManager->FindRooms();
      mCeilingManager->BuildRoomGeometry();
    }
  }
  if (!mRoomManager) {
    mRoomManager = static_cast<BRoomManager*>(mCore->Create(Kind::BRoomManager, 0));
    if (mRoomManager) mRoomManager->AddRef();
  }
  if (!mRoomManager) return;
  mRoomManager->SetFloor(this);
  mRoomManager->SetCeiling(0);
  mRoomManager->SetLabelMode(mItem16);
  mRoomManager->SetElevation(mValues[4]);
  mRoomManager->FindRooms();
  // In state 2 with item 16 at 0 the rooms are found but get no geometry. The search is still
  // needed, since ThicknessStep asks each wall side for its room.
  if (mState > 2 || mState == 0 || mItem16 != 0) mRoomManager->BuildRoomGeometry();
}

void BFloorImp::ThicknessStep() {
  if (!mRoomManager) return;
  BRoom* root = mRoomManager->GetRootRoom();
  const float inner = mValues[1], outer = mValues[2];
  bool changed = false;
  for (const Ref<BWall>& wall : WallsOf(this)) {
    if (wall->HasOwnThickness()) continue;
    for (int side = 0; side < 2; side++) {
      // A side facing the root room takes the outer thickness, any other side the inner one. With
      // the values Empty sets, a wall with side 0 on the root room and side 1 on another gets 17
      // and 6.
      const float target = wall->GetRoom(side) == root ? outer : inner;
      if (std::fabs(wall->GetThickness(side) - target) > kFlagTolerance) {
        wall->SetThickness(side, target);
        changed = true;
      }
    }
  }
  // New thicknesses move the side lines, so the corners must be solved again. When nothing
  // changed, no bit is set and the loop can end.
  if (changed) {
    SetRebuild(6, 1);
    mDirty |= 8;
  }
}

int BFloorImp::Unbuild() {
  // The wall, point and room nodes all leave the scene in one removal round.
  ScopedRemovals round(mPlanTool ? mPlanTool->GetSceneGraph() : nullptr);
  ReleaseRoomManagers();
  // Flagging everything and then updating with just that mask removes the geometry while other
  // pending flags stay as they are.
  for (const Ref<BWall>& wall : WallsOf(this)) wall->SetFlags(2, true);
  UpdateWalls(2);
  for (const Ref<BPoint>& point : PointsOf(this)) point->SetFlags(4, true);
  UpdatePoints(4);
  mFullReset = true;
  return 0;
}

int BFloorImp::Empty() {
  Ref<BFloorImp> keep(mRefCount > 0 ? this : nullptr);
  ScopedRemovals round(mPlanTool ? mPlanTool->GetSceneGraph() : nullptr);
  ReleaseRoomManagers();
  Unbuild();
  std::vector<Ref<BWall>> walls = WallsOf(this);
  for (const Ref<BWall>& wall : walls)
    if (BWallImp* imp = WallImp(wall.get())) {
      // Neighbouring walls can share corner points, so all walls let go of their corners and
      // segments before the first one is dissolved.
      for (int i = 0; i < 4; i++) imp->SetOutlineCorner(i, nullptr);
      imp->ClearOutlineSegments();
    }
  for (const Ref<BWall>& wall : walls)
    if (Geometri* geometry = InterfaceOf<Geometri>(wall.get())) geometry->Dissolve();
  // These references would otherwise keep the walls alive past the emptying of the list.
  walls.clear();
  if (mWalls) mWalls->GetIterator(IteratorType::Empty);
  if (mPoints) mPoints->GetIterator(IteratorType::Empty);
  ReleaseAndClear(mWalls);
  ReleaseAndClear(mPoints);
  ReleaseRoomManagers();
  // The starting values, in the order of value numbers 1 to 5. The build state and items 15 and 16
  // are not reset here.
  mValues[0] = 40.0f;
  mValues[1] = 6.0f;
  mValues[2] = 17.0f;
  mValues[3] = 230.0f;
  mValues[4] = 0.0f;
  ResetBounds();
  return 0;
}

// ---- outline corners -------------------------------------------------------------

void BFloorImp::NormalizeVector(double v[3]) {
  const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // A zero vector stays zero, so a wall whose ends coincide gets both side lines on its axis
  // instead of a division by zero.
  if (length == 0.0) return;
  for (int i = 0; i < 3; i++) v[i] /= length;
}

void BFloorImp::GrowBounds(double x, double y, double z) {
  const float fx = static_cast<float>(x), fy = static_cast<float>(y), fz = static_cast<float>(z);
  // Minimum z is left out on purpose of the box's shape: it keeps the 0 from ResetBounds, while
  // maximum z follows the corners.
  mMin[0] = std::min(mMin[0], fx);
  mMin[1] = std::min(mMin[1], fy);
  mMax[0] = std::max(mMax[0], fx);
  mMax[1] = std::max(mMax[1], fy);
  mMax[2] = std::max(mMax[2], fz);
}

void BFloorImp::WallSideLine(BWall* wall, BPoint* p0, BPoint* p1, bool side0, double out0[2], double out1[2]) {
  // The offset is perpendicular to the wall and measured from its axis. From (0, 0) to (100, 0)
  // with thickness 6 on both sides, d is (-1, 0), so side 0 runs at y = 6, side 1 at y = -6, and
  // the wall is 12 wide.
  double d[3] = {p0->GetX() - p1->GetX(), p0->GetY() - p1->GetY(), 0.0};
  NormalizeVector(d);
  const double t = wall->GetThickness(side0 ? 0 : 1);
  const double sign = side0 ? 1.0 : -1.0;
  const double nx = d[1] * t * sign, ny = -d[0] * t * sign;
  out0[0] = p0->GetX() + nx;
  out0[1] = p0->GetY() + ny;
  out1[0] = p1->GetX() + nx;
  out1[1] = p1->GetY() + ny;
}

bool BFloorImp::IsSegmentClearAtPoint(BPoint* j, const double p[2], const double q[2]) {
  HeldList<BPoint> walls(j, j->GetWalls(IteratorType::Read), &BPoint::ReleaseWalls);
  // The segment is tested against the axes of the walls meeting at j only; without a wall list
  // there is nothing to cross, so it counts as clear.
  if (!walls) return true;
  for (walls->First(); !walls->IsEnd(); walls->Next()) {
    BWall* wall = CurrentAs<BWall>(walls.get());
    BPoint* a = wall ? wall->GetPoint(0) : nullptr;
    BPoint* b = wall ? wall->GetPoint(1) : nullptr;
    if (!a || !b) continue;
    double x, y;
    if (IntersectSegments(&x, &y, a->GetX(), a->GetY(), b->GetX(), b->GetY(), p[0], p[1], q[0], q[1]))
      return false;
  }
  return true;
}

void BFloorImp::AttachWallToPoint(BPoint* point, BWallImp* wall) {
  if (point && wall) wall->AttachToPoint(point);
}

void BFloorImp::RebuildOutlineCorners() {
  for (const Ref<BWall>& wall : WallsOf(this)) {
    BWallImp* imp = WallImp(wall.get());
    if (!imp) continue;
    // Every wall is cleared before any corner is computed, because ComputeOutlineCorners keeps
    // corners it finds and would otherwise reuse old positions.
    for (int i = 0; i < 4; i++) imp->SetOutlineCorner(i, nullptr);
    imp->ClearOutlineSegments();
    // Marks the wall for the UpdateWalls call that ends BuildSteps, which builds it with the new
    // corners.
    imp->SetFlags(1, true);
  }
  ComputeOutlineCorners();
}

void BFloorImp::ComputeOutlineCorners() {
  std::vector<Ref<BWall>> walls = WallsOf(this);
  for (const Ref<BWall>& wall : walls) {
    BWallImp* imp = WallImp(wall.get());
    BPoint* s = wall->GetPoint(0);
    BPoint* d = wall->GetPoint(1);
    if (!imp || !s || !d) continue;
    // Corners 0 and 1 lie at the wall's first point, 2 and 3 at its second; even numbers are on
    // side 0, odd ones on side 1.
    double line[4][2];
    WallSideLine(wall.get(), s, d, true, line[0], line[2]);
    WallSideLine(wall.get(), s, d, false, line[1], line[3]);
    for (int i = 0; i < 4; i++) {
      if (imp->GetOutlineCorner(i)) continue;
      Ref<BPoint> corner(static_cast<BPoint*>(mCore->Create(Kind::BPoint, 2)));
      if (corner) {
        corner->SetFloor(this);
        corner->SetX(line[i][0]);
        corner->SetY(line[i][1]);
        corner->SetZ((i < 2 ? s : d)->GetZ());
      }
      imp->SetOutlineCorner(i, corner.get());
    }
  }
  // A second pass, since joining a wall reads and replaces the corners of its neighbours, which
  // must all exist by then.
  for (const Ref<BWall>& wall : walls) {
    BWallImp* imp = WallImp(wall.get());
    if (!imp || !wall->GetPoint(0) || !wall->GetPoint(1)) continue;
    // Joins may put other points in these slots, so the references keep the four corners valid
    // until both ends are done.
    Ref<BPoint> held[4];
    BPoint* c[4];
    for (int i = 0; i < 4; i++) {
      c[i] = imp->GetOutlineCorner(i);
      held[i] = Ref<BPoint>(c[i]);
    }
    // The two sides run in opposite directions so that the outline goes round once: 0 to 2, a cap
    // 2 to 3, 3 to 1 and a cap 1 to 0.
    imp->AddOutlineSegment(c[0], c[2]);
    imp->AddOutlineSegment(c[3], c[1]);
    JoinWallEnd(imp, 0, c, 3);
    JoinWallEnd(imp, 1, c, 3);
  }
}

void BFloorImp::JoinWallEnd(BWallImp* wall, int end, BPoint* c[4], int sides) {
  BPoint* j = wall->GetPoint(end);
  BPoint* k = wall->GetPoint(1 - end);
  if (!j || !k) return;
  const int index0 = end == kSourceEnd ? 0 : 2, index1 = index0 + 1;
  const int opposite0 = end == kSourceEnd ? 2 : 0, opposite1 = opposite0 + 1;
  bool resolved[2] = {false, false};
  std::vector<Ref<BWall>> others;
  {
    HeldList<BPoint> walls(j, j->GetWalls(IteratorType::Read), &BPoint::ReleaseWalls);
    if (walls)
      for (walls->First(); !walls->IsEnd(); walls->Next())
        if (BWall* other = CurrentAs<BWall>(walls.get())) others.emplace_back(other);
  }
  if (others.size() == 1 && others[0].get() == wall) {
    // A free end gets a cap across it.
    if (end == kSourceEnd)
      wall->AddOutlineSegment(c[1], c[0]);
    else
      wall->AddOutlineSegment(c[2], c[3]);
    resolved[0] = resolved[1] = true;
  } else {
    for (int side = 0; side < 2; side++) {
      // Bit 0 of sides asks for side 0, bit 1 for side 1; 3 asks for both.
      if (!(sides & (1 << side)) || !c[side == 0 ? index0 : index1]) continue;
      BPoint* x = c[side == 0 ? index0 : index1];
      BPoint* o = c[side == 0 ? opposite0 : opposite1];
      if (!o) continue;
      double best = kFarAway;
      // Three attempts, each used only if the one before failed: meet the neighbour's side line,
      // bridge a step between different thicknesses, or just attach the walls to the corners.
      for (int mode = 0; mode < 3 && !resolved[side]; mode++)
        for (const Ref<BWall>& other : others) {
          BWallImp* otherImp = WallImp(other.get());
          if (!otherImp) continue;
          if (SolveCornerJoin(mode, wall, otherImp, j, k, x, o, side == 0, end, &best)) {
            resolved[side] = true;
            // Mode 0 looks at all neighbours, since a later one may give a nearer meeting point;
            // the other modes settle for the first that succeeds.
            if (mode != 0) break;
          }
        }
    }
  }
  for (int side = 0; side < 2; side++) {
    const int index = side == 0 ? index0 : index1;
    BPoint* corner = c[index];
    // Only resolved corners enter the bounds; a side that found no usable neighbour does not widen
    // them.
    if (!resolved[side] || !corner) continue;
    GrowBounds(corner->GetX(), corner->GetY(), corner->GetZ());
    wall->SetOutlineCorner(index, corner);
  }
}

bool BFloorImp::SolveCornerJoin(int mode, BWallImp* wall, BWallImp* other, BPoint* j, BPoint*, BPoint* x,
                                BPoint* o, bool side0, int end, double* best) {
  if (other == wall) return false;
  BPoint* ws = wall->GetPoint(0);
  BPoint* wd = wall->GetPoint(1);
  BPoint* os = other->GetPoint(0);
  BPoint* od = other->GetPoint(1);
  if (!os || !od) return false;
  // A wall between the same two points, in either direction, offers no corner to join.
  if ((os == ws && od == wd) || (os == wd && od == ws)) return false;
  const bool sameEnd = (j == os && j == ws) || (j == od && j == wd);
  // Two walls that both start, or both end, at j face each other with opposite sides. For walls
  // from (0, 0) to (100, 0) and to (0, 100), side 0 of the first meets side 1 of the second.
  const bool otherSide0 = sameEnd ? !side0 : side0;
  double l0[2], l1[2];
  WallSideLine(other, os, od, otherSide0, l0, l1);
  const float tOther = other->GetThickness(otherSide0 ? 0 : 1);
  const float tOwn = wall->GetThickness(side0 ? 0 : 1);
  const bool jIsOtherSource = j == os;
  // The other wall's corner at j on the matching side, numbered as in ComputeOutlineCorners.
  const int k = jIsOtherSource ? (otherSide0 ? 0 : 1) : (otherSide0 ? 2 : 3);
  const bool differentThickness = std::fabs(tOther - tOwn) > kFlagTolerance;
  const double xp[2] = {x->GetX(), x->GetY()};
  const double op[2] = {o->GetX(), o->GetY()};

  if (mode == 0) {
    if (differentThickness) {
      double a[3] = {l0[0] - l1[0], l0[1] - l1[1], 0.0};
      double b[3] = {xp[0] - op[0], xp[1] - op[1], 0.0};
      NormalizeVector(a);
      NormalizeVector(b);
      // Lines within about 6 degrees of parallel but offset by different thicknesses would meet
      // far from j, so they are left to the step of mode 1.
      if (std::fabs(a[0] * b[0] + a[1] * b[1]) > 0.995) return false;
    }
    double meet[2];
    if (!IntersectLines(&meet[0], &meet[1], l0[0], l0[1], l1[0], l1[1], xp[0], xp[1], op[0], op[1])) return false;
    const double* far = jIsOtherSource ? l1 : l0;
    // The joined sides must not cut through a wall at j, which rules out neighbours that have
    // another wall between them and this one.
    if (!IsSegmentClearAtPoint(j, meet, op) || !IsSegmentClearAtPoint(j, meet, far)) return false;
    const double distance = std::hypot(meet[0] - op[0], meet[1] - op[1]);
    // The meeting point nearest to this side's far corner wins. In the right-angle example with
    // thickness 6 the lines meet at (6, 6), 94 from the far corner (100, 6).
    if (!(distance < *best)) return false;
    *best = distance;
    // Moves the shared point in place. It stays on its own side line, so the next candidate is
    // still solved against the same line.
    x->SetX(meet[0]);
    x->SetY(meet[1]);
    other->SetOutlineCorner(k, x);
    return true;
  }
  BPoint* q = other->GetOutlineCorner(k);
  if (mode == 1) {
    bool stepped = false;
    if (q) {
      // Holds the point while its slot is set again and the walls are attached to it.
      Ref<BPoint> keepQ(q);
      other->SetOutlineCorner(k, q);
      const double qp[2] = {q->GetX(), q->GetY()};
      if (differentThickness && IsSegmentClearAtPoint(j, qp, xp)) {
        // Chooses the direction that continues the outline. At the first point on side 0 the step
        // must run into x, because the side leaves from there towards corner 2.
        const bool forward = (side0 && end == kSourceEnd) || (!side0 && end != kSourceEnd);
        if (forward)
          wall->AddOutlineSegment(q, x);
        else
          wall->AddOutlineSegment(x, q);
        stepped = true;
      }
      AttachWallToPoint(q, wall);
      AttachWallToPoint(q, other);
    }
    AttachWallToPoint(x, wall);
    AttachWallToPoint(x, other);
    // Without a step the walls are attached but the side stays unresolved, so the search goes on
    // to the next neighbour and then to mode 2.
    return stepped;
  }
  if (q) {
    Ref<BPoint> keepQ(q);
    other->SetOutlineCorner(k, q);
    AttachWallToPoint(q, wall);
    AttachWallToPoint(q, other);
  }
  AttachWallToPoint(x, wall);
  AttachWallToPoint(x, other);
  return true;
}

// ---- the floor record -----------------------------------------------------------------

int BFloorImp::GetSaveIndexOf(Element* element, int* out) {
  *out = -1;
  Crunch* crunch = InterfaceOf<Crunch>(element);
  if (!crunch) return 1;
  *out = crunch->GetSaveIndex();
  // An index of -1 means none was given, and is reported as a failure along with elements that
  // cannot carry one.
  return *out == -1 ? 1 : 0;
}

int BFloorImp::Write(Stream* stream, SceneGraph*) {
  RecordWriter out(stream);
  // Only the two thicknesses and the storey height are stored; Read takes them back in this order.
  out.F32(mValues[1]);
  out.F32(mValues[2]);
  out.F32(mValues[3]);
  bool ok = true;
  std::vector<Ref<BPoint>> points = PointsOf(this);
  out.U32(static_cast<uint32_t>(points.size()));
  int position = 0;
  for (const Ref<BPoint>& point : points) {
    // Points are numbered from 0 in file order before any wall is crunched; Read gives each point
    // the same number by its position.
    if (Crunch* crunch = InterfaceOf<Crunch>(point.get())) crunch->SetSaveIndex(position);
    position++;
    IO* io = InterfaceOf<IO>(point.get());
    // A failed point is remembered but writing carries on, and the result turns to 1 at the end.
    if (!io || io->Write(stream, nullptr) != 0) ok = false;
  }
  std::vector<Ref<BWall>> walls = WallsOf(this);
  out.U32(static_cast<uint32_t>(walls.size()));
  for (const Ref<BWall>& wall : walls) {
    if (Crunch* crunch = InterfaceOf<Crunch>(wall.get())) crunch->CrunchPass(nullptr, 0);
    IO* io = InterfaceOf<IO>(wall.get());
    if (!io || io->Write(stream, nullptr) != 0) ok = false;
  }
  return ok && out.Ok() ? 0 : 1;
}

int BFloorImp::Read(Stream* stream, SceneGraph* scene) {
  mFullReset = true;
  RecordReader in(stream);
  // Read into locals first, so a short or non-finite header leaves the floor's own values
  // untouched.
  float values[3];
  for (float& value : values)
    if (!in.F32(&value) || !std::isfinite(value)) return 1;
  uint32_t pointCount = 0;
  if (!in.U32(&pointCount) || !ChargePlanBytes(scene, LoadLimits::kPlanFloorBytes)) return 1;
  // The point records and the wall count must still fit.
  if (!ChargePlanItems(scene, pointCount, kMaxFloorPoints) || !in.HasRoomFor(pointCount, kPointRecordSize) ||
      !in.HasRoomFor(1, static_cast<int64_t>(pointCount) * kPointRecordSize + 4))
    return 1;
  mValues[1] = values[0];
  mValues[2] = values[1];
  mValues[3] = values[2];
  {
    // This scope gives the point list back before the walls are read.
    FloorItems points(this, Kind::BPoint, IteratorType::Edit);
    if (!points) return 1;
    for (uint32_t i = 0; i < pointCount; i++) {
      Ref<BPoint> point(static_cast<BPoint*>(mCore->Create(Kind::BPoint, 1)));
      IO* io = InterfaceOf<IO>(point.get());
      if (!io) return 1;
      point->SetFloor(this);
      // Set ahead of the walls, whose ends are resolved against these numbers and whose rooms are
      // counted by them.
      InterfaceOf<Crunch>(point.get())->SetSaveIndex(static_cast<int>(i));
      if (io->Read(stream, nullptr) != 0) return 1;
      points->Append(point.get());
    }
  }
  uint32_t wallCount = 0;
  // Two nodes are charged for each wall before any is created, so 10 walls cost 20.
  if (!in.U32(&wallCount) || !ChargePlanItems(scene, wallCount, kMaxFloorWalls) ||
      !in.HasRoomFor(wallCount, kWallRecordMin) || !ChargeImpliedNodes(scene, 2 * int64_t{wallCount}))
    return 1;
  FloorItems walls(this, Kind::BWall, IteratorType::Edit);
  if (!walls) return 1;
  // Each room the walls close is one more node, known as the wall that
  // closes it is read: a plan of many rooms apart is refused here too.
  ImpliedRooms rooms(pointCount);
  for (uint32_t i = 0; i < wallCount; i++) {
    Ref<BWall> wall(static_cast<BWall*>(mCore->Create(Kind::BWall, 0)));
    IO* io = InterfaceOf<IO>(wall.get());
    Crunch* crunch = InterfaceOf<Crunch>(wall.get());
    if (!io || !crunch) return 1;
    wall->SetFloor(this);
    if (io->Read(stream, scene) != 0) return 1;
    crunch->SetSaveIndex(static_cast<int>(i));
    // Follows the wall's own read and comes before ClosesRoom, which needs both end points in
    // place.
    const int resolved = crunch->Decrunch(nullptr, 0);
    walls->Append(wall.get());
    // 2: an end point already holds the most walls a point may.
    if (resolved == 2 && scene) scene->SetLoadOverLimit();
    if (resolved != 0) return 1;
    if (ClosesRoom(&rooms, wall.get()) && !ChargeImpliedNodes(scene, 1)) return 1;
  }
  return 0;
}

}  // namespace MRV2
