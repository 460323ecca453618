// Rooms: the nodes of a floor's room tree.
#include "plan/BRoomImp.h"

#include <cmath>

#include "core/Core.h"
#include "core/ElementContainer.h"
#include "core/StringUtil.h"
#include "interfaces/BPlanTool.h"
#include "interfaces/SceneGraphUtil.h"
#include "plan/BFloor.h"
#include "plan/BPoint.h"
#include "plan/BWall.h"
#include "plan/PlanRecord.h"
#include "plan/WallLabel.h"
#include "scene/Node.h"

namespace MRV2 {

int BRoomImp::Init() {
  for (ElementContainer** slot : {&mOutlinePoints, &mPendingPoints, &mWalls, &mChildren, &mSpare}) {
    *slot = static_cast<ElementContainer*>(mCore->Create(Kind::ElementContainer, 0));
    // The list is taken from Create and then counted here, so each slot owns one reference, which
    // Destroy gives back with ReleaseAndClear.
    if (*slot) (*slot)->AddRef();
  }
  mText = AcquireInstanceAs<StringUtil>(mCore);
  return !mOutlinePoints || !mWalls || !mChildren || !mSpare || !mText ? 1 : 0;
}

// Gives up the counted references first and deletes the object last, so neither the caller nor
// code after the delete may touch the room again.
int BRoomImp::Destroy() {
  ReleaseAndClear(mRoomNode);
  for (ElementContainer** slot : {&mOutlinePoints, &mPendingPoints, &mWalls, &mChildren, &mSpare})
    ReleaseAndClear(*slot);
  ReleaseAndClear(mText);
  ReleaseAndClear(mFloor);
  delete this;
  return 0;
}

Iterator* BRoomImp::Open(ElementContainer* list) { return list ? list->GetIterator(IteratorType::Edit) : nullptr; }

// Takes back an iterator from the list that handed it out. A null list, a null pointer or an
// iterator that is already null is passed over, and the answer is 0 either way.
int BRoomImp::Close(ElementContainer* list, Iterator** it) {
  if (list && it && *it) list->ReleaseIterator(it);
  return 0;
}

int BRoomImp::SetRoomNode(Node* node) {
  AssignCounted(mRoomNode, node);
  return 0;
}

int BRoomImp::SetFloor(BFloor* floor) {
  AssignCounted(mFloor, floor);
  return 0;
}

// The scene is reached through the floor and its plan tool. A room without a floor therefore gets
// no labels, and the result is still 0.
int BRoomImp::CreateLabels() {
  BPlanTool* tool = mFloor ? mFloor->GetPlanTool() : nullptr;
  SceneGraph* scene = tool ? tool->GetSceneGraph() : nullptr;
  auto* util = KindCastAs<SceneGraphUtil>(mCore->GetInstance(Kind::SceneGraphUtil));
  if (!scene || !util) return 0;
  constexpr unsigned kRed = 0xff0000ffu;
  {
    // The block ends the hold on the outline points before the wall list is opened.
    HeldList<BRoomImp> points(this, GetOutlinePoints(), &BRoomImp::ReleaseOutlinePoints);
    int index = 0;
    if (points)
      for (points->First(); !points->IsEnd(); points->Next(), index++)
        if (BPoint* p = CurrentAs<BPoint>(points.get()))
          util->CreateNumberBillboard(scene, index, static_cast<float>(p->GetX()), static_cast<float>(p->GetY()),
                                      240.0f, 1.5f, kRed);
  }
  HeldList<BRoomImp> walls(this, GetWalls(), &BRoomImp::ReleaseWalls);
  // The index is the wall's place in the list: a wall skipped below still uses up its number.
  int index = 0;
  if (walls)
    for (walls->First(); !walls->IsEnd(); walls->Next(), index++) {
      BWall* wall = CurrentAs<BWall>(walls.get());
      float mx, my, nx, ny;
      if (!WallMiddleAndDirection(wall, &mx, &my, &nx, &ny)) continue;
      // The label is moved 35 times (nx, ny) turned a quarter, towards this room's side. With the
      // middle at (100, 0) and direction (1, 0), side 1 puts it at (100, 35) and side 0 at (100,
      // -35).
      const bool right = wall->GetRoom(1) == this;
      const float x = right ? mx - 35 * ny : mx + 35 * ny;
      const float y = right ? my + 35 * nx : my - 35 * nx;
      util->CreateNumberBillboard(scene, index, x, y, 10.0f, 1.5f, kRed);
    }
  return 0;
}

int BRoomImp::DetachFromWalls() {
  HeldList<BRoomImp> walls(this, GetWalls(), &BRoomImp::ReleaseWalls);
  if (!walls) return 0;
  for (walls->First(); !walls->IsEnd(); walls->Next())
    if (BWall* wall = CurrentAs<BWall>(walls.get())) {
      // Both sides are tested on their own because one wall can have this room on each side. A
      // side that names another room stays, and the wall list itself is not changed.
      if (wall->GetRoom(0) == this) wall->SetRoom(0, nullptr);
      if (wall->GetRoom(1) == this) wall->SetRoom(1, nullptr);
    }
  return 0;
}

}  // namespace MRV2
