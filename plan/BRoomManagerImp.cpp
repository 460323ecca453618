// Room finding: traces the cycles of a floor's wall graph into a tree of
// rooms, tells every wall its rooms and builds the rooms' meshes.
#include "plan/BRoomManagerImp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <new>
#include <unordered_set>
#include <vector>

#include "core/Core.h"
#include "core/ElementContainer.h"
#include "core/StringUtil.h"
#include "interfaces/BPlanTool.h"
#include "interfaces/SceneGraphUtil.h"
#include "plan/AddressSet.h"
#include "plan/BFloor.h"
#include "plan/BPlanUtil.h"
#include "plan/BPoint.h"
#include "plan/BRoom.h"
#include "plan/BWall.h"
#include "plan/PlanLimits.h"
#include "plan/PlanRecord.h"
#include "plan/WallLabel.h"
#include "scene/Node.h"
#include "scene/SceneGraph.h"

namespace MRV2 {

namespace {

SceneGraph* SceneOf(BFloor* floor) {
  BPlanTool* tool = floor ? floor->GetPlanTool() : nullptr;
  return tool ? tool->GetSceneGraph() : nullptr;
}

using RoomList = HeldList<BRoom>;

}  // namespace

int BRoomManagerImp::Init() {
  for (ElementContainer** slot : {&mRooms, &mMadeNodes, &mSpare}) {
    *slot = static_cast<ElementContainer*>(mCore->Create(Kind::ElementContainer, 0));
    if (*slot) (*slot)->AddRef();
  }
  mUtil = static_cast<BPlanUtil*>(mCore->Create(Kind::BPlanUtil, 0));
  if (mUtil) mUtil->AddRef();
  mText = AcquireInstanceAs<StringUtil>(mCore);
  mGeometry = AcquireInstanceAs<SceneGraphUtil>(mCore);
  return !mRooms || !mMadeNodes || !mSpare || !mUtil ? 1 : 0;
}

int BRoomManagerImp::Destroy() {
  Clear();
  ReleaseAndClear(mText);
  ReleaseAndClear(mGeometry);
  ReleaseAndClear(mUtil);
  for (ElementContainer** slot : {&mRooms, &mMadeNodes, &mSpare}) ReleaseAndClear(*slot);
  ReleaseAndClear(mRoot);
  ReleaseAndClear(mFloor);
  delete this;
  return 0;
}

int BRoomManagerImp::SetRootRoom(BRoom* room) {
  AssignCounted(mRoot, room);
  return 0;
}

Iterator* BRoomManagerImp::GetRooms(int) { return mRooms ? mRooms->GetIterator(IteratorType::Edit) : nullptr; }

int BRoomManagerImp::ReleaseRooms(int, Iterator** iterator) {
  if (mRooms && iterator && *iterator) mRooms->ReleaseIterator(iterator);
  return 0;
}

int BRoomManagerImp::SetFloor(BFloor* floor) {
  AssignCounted(mFloor, floor);
  return 0;
}

int BRoomManagerImp::Clear() {
  if (mMadeNodes) {
    SceneGraph* scene = SceneOf(mFloor);
    // Clear runs as the manager goes (Destroy): it must end whatever
    // happens. A node the scene had no memory to take out is tried once
    // more after the others went (their removal gives memory back); one
    // that still cannot be taken out stays in the scene's lists and goes
    // with its clean-up, and the load or save under way fails as out of
    // memory.
    for (int pass = 0, failed = 1; pass < 2 && failed > 0; ++pass) {
      failed = 0;
      try {
        // One removal round for all of them: each kind list is edited once.
        ScopedRemovals round(scene);
        ScopedIterator nodes(mMadeNodes, IteratorType::Read);
        if (nodes && scene)
          for (nodes->First(); !nodes->IsEnd(); nodes->Next())
            if (Node* node = CurrentAs<Node>(nodes.get())) try {
                scene->RemoveNode(node);
              } catch (const std::bad_alloc&) {
                ++failed;
              }
      } catch (const std::bad_alloc&) {
        ++failed;
      }
      if (failed > 0) PlanBuildPass::NoteOutOfMemory();
    }
    mMadeNodes->GetIterator(IteratorType::Empty);
  }
  if (mRooms) mRooms->GetIterator(IteratorType::Empty);
  SetRootRoom(nullptr);
  if (mFloor) {
    Iterator* walls = mFloor->GetElements(Kind::BWall, IteratorType::Read);
    if (walls) {
      for (walls->First(); !walls->IsEnd(); walls->Next())
        if (BWall* wall = CurrentAs<BWall>(walls)) {
          wall->SetRoom(0, nullptr);
          wall->SetRoom(1, nullptr);
        }
      mFloor->ReleaseElements(Kind::BWall, &walls);
    }
  }
  return 0;
}

int BRoomManagerImp::FindRooms() {
  Clear();
  FindRoomTree();
  CreateLabels();
  return 0;
}

void BRoomManagerImp::FindRoomTree() {
  Ref<BRoom> root(static_cast<BRoom*>(mCore->Create(Kind::BRoom, 0)));
  if (!root) return;
  root->SetFloor(mFloor);
  root->SetFinalRoom(0);
  root->SetOutline(0);
  SetRootRoom(root.get());
  {
    RoomList pending(root.get(), root->GetPendingPoints(), &BRoom::ReleasePendingPoints);
    if (mUtil) mUtil->CollectFloorPoints(mFloor, pending.get(), 0);
  }
  SubdivideRoom(root.get());
}

int BRoomManagerImp::CountOfFloor(int kind) {
  if (!mFloor) return 0;
  Iterator* list = mFloor->GetElements(kind, IteratorType::Read);
  if (!list) return 0;
  const int count = list->GetCount();
  mFloor->ReleaseElements(kind, &list);
  return count;
}

std::size_t BRoomManagerImp::OutlineHash::operator()(const std::vector<Element*>& points) const {
  std::size_t hash = points.size();
  for (Element* point : points) hash = hash * 1099511628211u ^ std::hash<Element*>()(point);
  return hash;
}

std::vector<Element*> BRoomManagerImp::CanonicalOutline(const std::vector<Element*>& points) {
  // The cycle read from its least point, in the direction whose second
  // point is the lesser: the same for every start and both directions.
  const size_t n = points.size();
  if (n == 0) return {};
  const std::less<Element*> less;
  size_t first = 0;
  for (size_t i = 1; i < n; i++)
    if (less(points[i], points[first])) first = i;
  const bool forward = !less(points[(first + n - 1) % n], points[(first + 1) % n]);
  std::vector<Element*> canonical;
  canonical.reserve(n);
  for (size_t k = 0; k < n; k++) canonical.push_back(points[forward ? (first + k) % n : (first + n - k) % n]);
  return canonical;
}

void BRoomManagerImp::SubdivideRoom(BRoom* room) {
  Search search;
  search.passLimit = CountOfFloor(Kind::BWall) + CountOfFloor(Kind::BPoint);
  search.roomsLeft = CountOfFloor(Kind::BWall);
  std::vector<Ref<BRoom>> work;
  work.emplace_back(room);
  // A build that stopped (its load stopped or refused) finds no more rooms.
  while (!work.empty() && !PlanBuildPass::Stopped()) {
    Ref<BRoom> current = std::move(work.back());
    work.pop_back();
    SubdivideOne(current.get(), search);
    RoomList children(current.get(), current->GetChildRooms(), &BRoom::ReleaseChildRooms);
    if (!children) continue;
    if (children->GetCount() == 0) current->SetFinalRoom(1);
    // Later children go deeper in the list so that the first is done first.
    const size_t mark = work.size();
    for (children->First(); !children->IsEnd(); children->Next())
      if (BRoom* child = CurrentAs<BRoom>(children.get())) work.emplace_back(child);
    std::reverse(work.begin() + static_cast<std::ptrdiff_t>(mark), work.end());
  }
  if (search.capped)
    std::fputs("room finding: more outlines than the floor has walls; the search ended there\n", stderr);
}

void BRoomManagerImp::SubdivideOne(BRoom* room, Search& search) {
  int turnRight = room->IsOutline() ? 0 : 1;
  const bool isRoot = room == mRoot;
  RoomList children(room, room->GetChildRooms(), &BRoom::ReleaseChildRooms);
  if (!children || !mUtil) return;
  RoomList pending(room, room->GetPendingPoints(), &BRoom::ReleasePendingPoints);
  if (!pending) return;
  // The points of this node's outline and of its children's outlines, for
  // the touching test; and this node's outline in order.
  AddressSet ownPoints, childPoints;
  std::vector<Element*> own;
  {
    RoomList ownList(room, room->GetOutlinePoints(), &BRoom::ReleaseOutlinePoints);
    if (ownList)
      for (ownList->First(); !ownList->IsEnd(); ownList->Next())
        own.push_back(static_cast<Element*>(ownList->GetCurrent()));
    ownPoints.Reset(own.size());
    for (Element* point : own) ownPoints.Insert(point);
  }
  const bool hasOwn = !isRoot && !own.empty();
  childPoints.Reset(0);
  for (children->First(); !children->IsEnd(); children->Next())
    if (BRoom* child = CurrentAs<BRoom>(children.get())) {
      RoomList childOutline(child, child->GetOutlinePoints(), &BRoom::ReleaseOutlinePoints);
      if (childOutline)
        for (childOutline->First(); !childOutline->IsEnd(); childOutline->Next())
          childPoints.Insert(childOutline->GetCurrent());
    }
  std::vector<Element*> points;
  AddressSet onOutline;
  // Each pass traces one outline; the passes end with the build's stop.
  for (int pass = 0; pass < search.passLimit && !PlanBuildPass::Stopped(); pass++) {
    // A pass that traces no cycle changes nothing, so every later pass
    // would trace the same nothing again; one that traces a cycle already
    // found would go on finding it.
    bool traced = false;
    Ref<BRoom> found(static_cast<BRoom*>(mCore->Create(Kind::BRoom, 0)));
    if (found) {
      found->SetFloor(mFloor);
      found->SetOutline(turnRight);
      RoomList outline(found.get(), found->GetOutlinePoints(), &BRoom::ReleaseOutlinePoints);
      RoomList foundPending(found.get(), found->GetPendingPoints(), &BRoom::ReleasePendingPoints);
      if (outline && foundPending) {
        mUtil->TraceRoomOutline(mFloor, pending.get(), outline.get(), turnRight, 0);
        traced = outline->GetCount() >= 3;
        if (traced) {
          points.clear();
          for (outline->First(); !outline->IsEnd(); outline->Next())
            points.push_back(static_cast<Element*>(outline->GetCurrent()));
          onOutline.Reset(points.size());
          for (Element* point : points) onOutline.Insert(point);
          if (!own.empty() && own == points) {
            // The trace went round this node's own outline again.
            turnRight = 1;
            if (!isRoot) mUtil->AssignRoomToWalls(outline.get(), room, 1);
            for (pending->First(); !pending->IsEnd();)
              if (onOutline.Contains(pending->GetCurrent()))
                pending->RemoveCurrent();
              else
                pending->Next();
            outline->RemoveAll();
          } else if (!search.found.insert(CanonicalOutline(points)).second) {
            break;  // a cycle found before: it becomes no second room
          } else if (search.roomsLeft <= 0) {
            search.capped = true;
            break;
          } else {
            search.roomsLeft--;
            bool touching = false;
            if (hasOwn)
              for (Element* point : points)
                if (ownPoints.Contains(point)) {
                  touching = true;
                  break;
                }
            if (!touching)
              for (Element* point : points)
                if (childPoints.Contains(point)) {
                  touching = true;
                  break;
                }
            if (touching) room->SetFinalRoom(0);
            found->SetFinalRoom(1);
            if (turnRight == 1 || (!touching && !isRoot)) mUtil->AssignRoomToWalls(outline.get(), room, 0);
            if (turnRight == 0) mUtil->AssignRoomToWalls(outline.get(), found.get(), 1);
            children->Append(found.get());
            for (Element* point : points) childPoints.Insert(point);
            // The pending points inside the new node move to it. Only
            // points within the outline's band of y can lie inside it.
            double low = 0, high = 0;
            for (size_t i = 0; i < points.size(); i++) {
              auto* p = KindCastAs<BPoint>(points[i]);
              const double y = p ? p->GetY() : 0;
              if (i == 0 || y < low) low = y;
              if (i == 0 || y > high) high = y;
            }
            for (pending->First(); !pending->IsEnd();) {
              auto* x = CurrentAs<BPoint>(pending.get());
              bool remove = false;
              if (onOutline.Contains(x)) {
                if (turnRight == 1) {
                  foundPending->Append(x);
                  remove = true;
                } else if (mUtil->DropSettledPoint(pending.get())) {
                  continue;  // removed; the cursor is on the next point
                }
              } else if (x && x->GetY() >= low && x->GetY() < high && mUtil->IsPointInOutline(outline.get(), x)) {
                if (turnRight == 1 || !mUtil->IsPointSettled(x)) foundPending->Append(x);
                remove = true;
              }
              if (remove)
                pending->RemoveCurrent();
              else
                pending->Next();
            }
          }
        }
      }
    }
    if (!traced || pending->GetCount() < 3) break;
  }
}

int BRoomManagerImp::BuildRoomGeometry() {
  if (!mRoot) return 0;
  std::vector<Ref<BRoom>> work;
  work.emplace_back(mRoot);
  // A build stopped by its budget makes no more rooms.
  while (!work.empty() && !PlanBuildPass::Stopped()) {
    Ref<BRoom> current = std::move(work.back());
    work.pop_back();
    RegisterRoom(current.get());
    RoomList children(current.get(), current->GetChildRooms(), &BRoom::ReleaseChildRooms);
    if (!children) continue;
    const size_t mark = work.size();
    for (children->First(); !children->IsEnd(); children->Next())
      if (BRoom* child = CurrentAs<BRoom>(children.get())) work.emplace_back(child);
    std::reverse(work.begin() + static_cast<std::ptrdiff_t>(mark), work.end());
  }
  return 0;
}

void BRoomManagerImp::RegisterRoom(BRoom* room) {
  if (!room->IsFinalRoom() || !mFloor || !mUtil) return;
  Node* node = nullptr;
  try {
    node = mUtil->CreateRoomSurface(room, mCeiling != 0);
  } catch (const std::bad_alloc&) {
    PlanBuildPass::NoteOutOfMemory();
    return;
  } catch (...) {
    return;
  }
  if (!node) return;
  if (mMadeNodes) {
    ScopedIterator made(mMadeNodes, IteratorType::Edit);
    if (made) made->Append(node);
  }
  room->SetRoomNode(node);
  node->SetLocalPositionZ(-1, mElevation);
  mUtil->ApplyMaterial(mFloor, node, 0, mCeiling ? 1 : 0);
}

void BRoomManagerImp::CreateLabels() {
  if (mLabelMode < 1 || mLabelMode > 3) return;
  SceneGraph* scene = SceneOf(mFloor);
  if (!scene || !mGeometry || !mMadeNodes) return;
  ScopedIterator made(mMadeNodes, IteratorType::Edit);
  if (!made) return;
  auto label = [&](int number, float x, float y, float z, float scale, unsigned colour) {
    if (!PlanBuildPass::Take(LoadBudget::kPlanNodes, 1)) return;
    if (Node* node = mGeometry->CreateNumberBillboard(scene, number, x, y, z, scale, colour)) made->Append(node);
  };
  if (mLabelMode == 1) {
    if (!mRoot) return;
    RoomList children(mRoot, mRoot->GetChildRooms(), &BRoom::ReleaseChildRooms);
    if (!children) return;
    for (children->First(); !children->IsEnd(); children->Next()) {
      BRoom* child = CurrentAs<BRoom>(children.get());
      if (!child) continue;
      RoomList outline(child, child->GetOutlinePoints(), &BRoom::ReleaseOutlinePoints);
      int index = 0;
      if (outline)
        for (outline->First(); !outline->IsEnd(); outline->Next(), index++)
          if (BPoint* p = CurrentAs<BPoint>(outline.get()))
            label(index, static_cast<float>(p->GetX()), static_cast<float>(p->GetY()), 250.0f, 3.0f, 0xff00ff00u);
    }
    return;
  }
  Iterator* walls = mFloor->GetElements(Kind::BWall, IteratorType::Read);
  if (!walls) return;
  int index = 0;
  for (walls->First(); !walls->IsEnd(); walls->Next(), index++) {
    BWall* wall = CurrentAs<BWall>(walls);
    float mx, my, nx, ny;
    if (!WallMiddleAndDirection(wall, &mx, &my, &nx, &ny)) continue;
    for (int side = 0; side < (mLabelMode == 2 ? 2 : 1); side++) {
      const float x = side == 0 ? mx + 35 * ny : mx - 35 * ny;
      const float y = side == 0 ? my - 35 * nx : my + 35 * nx;
      BRoom* room = wall->GetRoom(side);
      const int number = mLabelMode == 3 ? index : (room ? room->GetArgument() : -1);
      label(number, x, y, 135.0f, 3.2f, 0xff000000u);
    }
  }
  mFloor->ReleaseElements(Kind::BWall, &walls);
}

}  // namespace MRV2
