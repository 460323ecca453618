// Walls: ends, thicknesses, holes, rooms, footprint, record and the mesh
// builder that extrudes the footprint into the two wall nodes.
#include "plan/BWallImp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/Core.h"
#include "core/Math3D.h"
#include "interfaces/BPlanTool.h"
#include "interfaces/GroupCache.h"
#include "interfaces/SceneGraphUtil.h"
#include "plan/BFloor.h"
#include "plan/BHole.h"
#include "plan/BPlanUtil.h"
#include "plan/BPoint.h"
#include "plan/BRoom.h"
#include "plan/BRoomManager.h"
#include "plan/PlanLimits.h"
#include "plan/PlanRecord.h"
#include "scene/Animatable.h"
#include "scene/Material.h"
#include "scene/Mesh.h"
#include "scene/Node.h"
#include "scene/SceneGraph.h"

namespace MRV2 {

namespace {
// Used when SetHeight compares heights. Neighbouring floats from 2.0 upward lie further apart than
// this, so at usual wall heights a change of even one float step counts.
constexpr float kFlagTolerance = 1.1920929e-7f;
constexpr float kMinThickness = 4.0f;
constexpr float kTopCell = 400.0f;

// Null when the floor, its plan tool or the scene is absent; callers take null as nothing to build
// or remove.
SceneGraph* SceneOf(BFloor* floor) {
  BPlanTool* tool = floor ? floor->GetPlanTool() : nullptr;
  return tool ? tool->GetSceneGraph() : nullptr;
}

struct V3 {
  float x = 0, y = 0, z = 0;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
V3 At(V3 a, float z) { return {a.x, a.y, z}; }
V3 Up(float h) { return {0, 0, h}; }
// Drops the point's height. Footprint maths runs at z = 0, and At or Up puts the height back when
// a quad is made.
V3 Flat(BPoint* p) { return {static_cast<float>(p->GetX()), static_cast<float>(p->GetY()), 0.0f}; }

// The quads of one wall node.
struct QuadSink {
  SceneGraphUtil* util;
  SceneGraph* scene;
  Node* node;
  // Builds the quad p0, p1, p1 + w, p0 + v: v is the offset from the first end of the edge and w
  // from the second. Equal offsets give a parallelogram; offsets that reach the same spot give a
  // triangle. The order of p0 and p1 decides which way the quad faces.
  void operator()(V3 p0, V3 p1, V3 v, V3 w, float cell) const {
    const V3 d = p1 - p0;
    // The cell counts are worked out before anything is appended, so the budget can be charged
    // first. The product below is widened to 64 bits because two large int counts could overflow.
    const GridQuadSize grid = GridQuadCells(Vector3Length(Vector3{d.x, d.y, d.z}), Vector3Length(Vector3{v.x, v.y, v.z}),
                                            Vector3Length(Vector3{w.x, w.y, w.z}), cell);
    // Past the pass's grid vertices the quad is still built, as one cell
    // (four vertices): the wall keeps every face, only coarser. Such quads
    // have a cap of their own; past it the build stops.
    if (!PlanBuildPass::TakeGridVertices(int64_t{grid.columns} * grid.rows)) {
      if (!PlanBuildPass::Take(LoadBudget::kPlanCoarseQuads, 1)) return;
      cell = kCoarsestCell;
    }
    util->AppendGridQuad(scene, node, p0.x, p0.y, p0.z, p1.x, p1.y, p1.z, v.x, v.y, v.z, w.x, w.y, w.z, cell);
  }
};

// True when some wall at point is strictly higher than height.
bool HasHigherWall(BPoint* point, float height) {
  // The point must not be null. The wall being built may be in this list too, but its own height
  // is not strictly greater than itself, so it does not count.
  HeldList<BPoint> walls(point, point->GetWalls(IteratorType::Read), &BPoint::ReleaseWalls);
  if (!walls) return false;
  for (walls->First(); !walls->IsEnd(); walls->Next())
    if (BWall* wall = CurrentAs<BWall>(walls.get()))
      if (wall->GetHeight() > height) return true;
  return false;
}
}  // namespace

int BWallImp::Init() {
  mHoles = static_cast<ElementContainer*>(mCore->Create(Kind::ElementContainer, 0));
  if (!mHoles) return 1;
  mHoles->AddRef();
  return 0;
}

// The order matters. Dissolve leaves the outline segments alone, so they go first, and it still
// needs the points, the holes' owner and the floor, through which it reaches the scene and marks
// the plan dirty. The floor is therefore released last, just before the object deletes itself.
int BWallImp::Destroy() {
  ClearOutlineSegments();
  for (int i = 0; i < 4; i++) SetOutlineCorner(i, nullptr);
  Dissolve();
  for (int end = 0; end < 2; end++) ReleaseAndClear(mPoints[end]);
  for (int side = 0; side < 2; side++) {
    ReleaseAndClear(mRooms[side]);
    ReleaseAndClear(mNodes[side]);
  }
  ReleaseAndClear(mHoles);
  ReleaseAndClear(mFloor);
  delete this;
  return 0;
}

// Each cast picks the matching base subobject. The result travels as void*, so a caller must read
// it back as exactly the interface it asked for; returning plain this could give the wrong
// address. No reference is added.
void* BWallImp::GetInterface(int id) {
  switch (id) {
    case Crunch::kInterfaceId: return static_cast<Crunch*>(this);
    case IO::kInterfaceId: return static_cast<IO*>(this);
    case Geometri::kInterfaceId: return static_cast<Geometri*>(this);
    default: return nullptr;
  }
}

BPoint* BWallImp::GetPoint(int end) { return end == 0 || end == 1 ? mPoints[end] : nullptr; }

// The limit is tested before anything changes, so a refusal leaves the wall as it was. A point
// that is already one of this wall's ends skips the test, since its list does not grow. A null
// point empties the end.
int BWallImp::SetPoint(int end, BPoint* point) {
  if (end != 0 && end != 1) return 0;
  if (point && point != mPoints[0] && point != mPoints[1] && CountWalls(point) >= kMaxWallsAtPoint) return 1;
  // Leaving the old point's list must not drop the last reference here.
  Ref<BWallImp> keep(mRefCount > 0 ? this : nullptr);
  // The old point is held by mPoints until AssignCounted replaces it, so it is still alive while
  // the wall leaves its list.
  BPoint* old = mPoints[end];
  if (old) DetachFromPoint(old);
  if (point) AttachToPoint(point);
  AssignCounted(mPoints[end], point);
  return 0;
}

// The side is masked to 0 or 1, so an odd number means side 1. Values under the minimum are
// raised: -1 is stored as 4. The floor is marked dirty only when the wall uses its own
// thicknesses.
int BWallImp::SetThickness(int side, float value) {
  mThickness[side & 1] = std::max(value, kMinThickness);
  if (mOwnThickness == 1 && mFloor) mFloor->SetDirty(4, 1);
  return 0;
}

int BWallImp::SetOwnThickness(int flag) {
  if (flag != mOwnThickness && mFloor) mFloor->SetDirty(4, 1);
  mOwnThickness = flag;
  return 0;
}

int BWallImp::SetRoom(int side, BRoom* room) {
  if (side == 0 || side == 1) AssignCounted(mRooms[side], room);
  return 0;
}

// The comparison has to come before the new height is stored. Mask 5 is rebuild (1) plus outline
// (4), and the outline bit makes SetFlags mark the floor as well.
int BWallImp::SetHeight(float height) {
  if (std::fabs(height - mHeight) > kFlagTolerance) SetFlags(5, true);
  mHeight = height;
  return 0;
}

Iterator* BWallImp::GetHoles() { return mHoles ? mHoles->GetIterator(IteratorType::Edit) : nullptr; }

int BWallImp::ReleaseHoles(Iterator** iterator) {
  if (mHoles && iterator && *iterator) mHoles->ReleaseIterator(iterator);
  return 0;
}

// Clearing bits does not touch the floor. Setting bit 4 or 16 also marks the floor dirty, while
// bit 1 alone stays on the wall: mask 5 leads to SetDirty(8, 1) and nothing more.
int BWallImp::SetFlags(int mask, bool on) {
  if (!on) {
    mFlags &= ~mask;
    return 0;
  }
  mFlags |= mask;
  if ((mask & 4) && mFloor) mFloor->SetDirty(8, 1);
  if ((mask & 16) && mFloor) mFloor->SetDirty(2, 1);
  return 0;
}

int BWallImp::SetWallNode(Node* node, int side) {
  if (side == 0 || side == 1) AssignCounted(mNodes[side], node);
  return 0;
}

int BWallImp::SetFloor(BFloor* floor) {
  AssignCounted(mFloor, floor);
  return 0;
}

// ---- footprint -----------------------------------------------------------------

BPoint* BWallImp::GetOutlineCorner(int index) { return mCorners[std::clamp(index, 0, 3)]; }

// The new point gains its reference before the old one loses the slot's, so setting the same point
// again cannot free it. The local Ref keeps the old point alive until the wall has left its list.
// An index outside 0 to 3 is clamped, not refused.
void BWallImp::SetOutlineCorner(int index, BPoint* point) {
  index = std::clamp(index, 0, 3);
  Ref<BPoint> old(mCorners[index]);
  if (point) point->AddRef();
  ReleaseAndClear(mCorners[index]);
  if (old) DetachFromPoint(old.get());
  mCorners[index] = point;
  if (point) AttachToPoint(point);
}

// Order is meaning here: BuildWallMesh gives even indices to side 0 and odd ones to side 1, and
// expects the two long faces at 0 and 1. A null end still uses up its slot, which keeps that
// parity. A seventh segment is dropped silently.
void BWallImp::AddOutlineSegment(BPoint* first, BPoint* second) {
  if (mSegmentCount >= 6) return;
  for (BPoint* p : {first, second})
    if (p) {
      p->AddRef();
      AttachToPoint(p);
    }
  mSegmentFirst[mSegmentCount] = first;
  mSegmentSecond[mSegmentCount] = second;
  mSegmentCount++;
}

// Hands out borrowed pointers, null for slots not in use. The index is clamped, so asking for 9
// answers with slot 5.
void BWallImp::GetOutlineSegment(int index, BPoint** first, BPoint** second) {
  index = std::clamp(index, 0, 5);
  if (first) *first = mSegmentFirst[index];
  if (second) *second = mSegmentSecond[index];
}

void BWallImp::ClearOutlineSegments() {
  // Leaving the points' lists may drop references to this wall, so one is held meanwhile. At a
  // count of zero none is taken, because adding and dropping it would bring the count to zero a
  // second time.
  Ref<BWallImp> keep(mRefCount > 0 ? this : nullptr);
  for (int i = 0; i < 6; i++)
    for (BPoint** slot : {&mSegmentFirst[i], &mSegmentSecond[i]})
      if (BPoint* p = *slot) {
        *slot = nullptr;
        // The slot is already null here, so it does not dangle once the point is released. A point
        // shared by two segments is detached at the first; the second detach finds nothing and
        // does nothing.
        DetachFromPoint(p);
        p->Release();
      }
  mSegmentCount = 0;
}

int BWallImp::CountWalls(BPoint* point) {
  HeldList<BPoint> walls(point, point ? point->GetWalls(IteratorType::Read) : nullptr, &BPoint::ReleaseWalls);
  return walls ? walls->GetCount() : 0;
}

// Adds the wall once however many corners or segments share the point. That lets DetachFromPoint
// stop at the first match.
void BWallImp::AttachToPoint(BPoint* point) {
  HeldList<BPoint> walls(point, point ? point->GetWalls(IteratorType::Edit) : nullptr, &BPoint::ReleaseWalls);
  if (!walls) return;
  for (walls->First(); !walls->IsEnd(); walls->Next())
    if (static_cast<Element*>(walls->GetCurrent()) == this) return;
  walls->Append(static_cast<BWall*>(this));
}

void BWallImp::DetachFromPoint(BPoint* point) {
  HeldList<BPoint> walls(point, point ? point->GetWalls(IteratorType::Edit) : nullptr, &BPoint::ReleaseWalls);
  if (!walls) return;
  for (walls->First(); !walls->IsEnd(); walls->Next())
    if (static_cast<Element*>(walls->GetCurrent()) == this) {
      walls->RemoveCurrent();
      return;
    }
}

// ---- saving ------------------------------------------------------------------------

int BWallImp::CrunchPass(SceneGraph*, int) {
  int result = 0;
  for (int end = 0; end < 2; end++) {
    Crunch* crunch = InterfaceOf<Crunch>(mPoints[end]);
    mPointIndex[end] = crunch ? crunch->GetSaveIndex() : -1;
    if (mPointIndex[end] == -1) result = 1;
  }
  return result;
}

// The reverse of CrunchPass: turns the indices from Read into points, so the floor must be set and
// its points loaded in saved order. Returns 1 for an index with no point and 2 when SetPoint
// refuses a full point; if both ends fail, the second end's code stands. With 5 points and indices
// 3 and 7, end 0 is attached and the result is 1.
int BWallImp::Decrunch(SceneGraph*, int) {
  if (!mFloor) return mPointIndex[0] >= 0 || mPointIndex[1] >= 0 ? 1 : 0;
  Iterator* points = mFloor->GetElements(Kind::BPoint, IteratorType::Read);
  int result = 0;
  for (int end = 0; end < 2; end++) {
    const int index = mPointIndex[end];
    // A negative index means the end had no point when saved; it stays empty and is no error.
    if (index < 0) continue;
    BPoint* point = nullptr;
    if (points && index < points->GetCount()) {
      points->Seek(index);
      point = CurrentAs<BPoint>(points);
    }
    if (!point)
      result = 1;
    else if (SetPoint(end, point) != 0)
      result = 2;
  }
  if (points) mFloor->ReleaseElements(Kind::BPoint, &points);
  return result;
}

// Reads fields in the order Write puts them: two point indices, two thicknesses, height, hole
// count, holes. The points themselves are attached later by Decrunch. A failure part-way leaves
// the fields read so far in place.
int BWallImp::Read(Stream* stream, SceneGraph* scene) {
  RecordReader in(stream);
  int32_t source = -1, destination = -1;
  if (!in.I32(&source) || !in.I32(&destination)) return 1;
  mPointIndex[0] = source;
  mPointIndex[1] = destination;
  if (!mHoles) return 0;
  float t0 = -1.0f, t1 = -1.0f, height = 0.0f;
  uint32_t count = 0;
  if (!in.F32(&t0) || !in.F32(&t1) || !in.F32(&height) || !in.U32(&count)) return 1;
  // Tested here because SetThickness would not stop a NaN: std::max returns its first argument
  // when the comparison is false.
  if (!std::isfinite(t0) || !std::isfinite(t1) || !std::isfinite(height)) return 1;
  // The count is checked against the hole limit and the stream's remaining room before the first
  // hole is created, so an absurd count fails early.
  if (!ChargePlanItems(scene, count, kMaxWallHoles) || !in.HasRoomFor(count, kHoleRecordSize)) return 1;
  // The sign of the first thickness carries the flag. Stored -1 and -1 give defaults, with both
  // sides held at 4; stored 12 and 2 give own thicknesses of 12 and 4.
  SetOwnThickness(t0 >= 0.0f ? 1 : 0);
  SetThickness(0, t0);
  SetThickness(1, t1);
  // Stored directly rather than through SetHeight, so loading raises no rebuild or outline flag.
  mHeight = height;
  HeldList<BWallImp> holes(this, GetHoles(), &BWallImp::ReleaseHoles);
  // No hole list for want of memory: the record fails (the load with it).
  if (!holes && count > 0) return 1;
  for (uint32_t i = 0; i < count; i++) {
    Ref<Element> hole(mCore->Create(Kind::BHole, 0));
    IO* io = InterfaceOf<IO>(hole.get());
    if (!io || io->Read(stream, nullptr) != 0) return 1;
    holes->Append(hole.get());
  }
  return 0;
}

// Writes what CrunchPass put in mPointIndex, so that pass must come first. Trouble with the holes
// is reported in the result, while the remaining fields are still written.
int BWallImp::Write(Stream* stream, SceneGraph*) {
  RecordWriter out(stream);
  out.I32(mPointIndex[0]);
  out.I32(mPointIndex[1]);
  out.F32(mOwnThickness ? mThickness[0] : -1.0f);
  out.F32(mOwnThickness ? mThickness[1] : -1.0f);
  out.F32(mHeight);
  HeldList<BWallImp> holes(this, GetHoles(), &BWallImp::ReleaseHoles);
  if (!holes) {
    // A zero count keeps the record complete for Read, although the result reports the failure.
    out.U32(0);
    return 1;
  }
  // Only holes are written, and the count says how many follow.
  uint32_t count = 0;
  // An entry that is not a hole is left out of both the count and the records, so the two agree,
  // but the result becomes 1.
  bool strayEntry = false;
  for (holes->First(); !holes->IsEnd(); holes->Next())
    if (KindCastAs<BHole>(static_cast<Element*>(holes->GetCurrent())))
      count++;
    else
      strayEntry = true;
  out.U32(count);
  bool holesOk = true;
  for (holes->First(); !holes->IsEnd(); holes->Next()) {
    IO* io = InterfaceOf<IO>(CurrentAs<BHole>(holes.get()));
    if (io && io->Write(stream, nullptr) != 0) holesOk = false;
  }
  return out.Ok() && holesOk && !strayEntry ? 0 : 1;
}

// ---- geometry ------------------------------------------------------------------------

int BWallImp::RemoveGeometry() {
  SceneGraph* scene = SceneOf(mFloor);
  if (!scene) return 0;
  for (int side = 0; side < 2; side++)
    if (mNodes[side]) {
      // Holds the node through its removal from the scene until the wall's own slot has been
      // cleared.
      Ref<Node> node(mNodes[side]);
      scene->RemoveNode(node.get());
      SetWallNode(nullptr, side);
    }
  return 0;
}

// Works in two passes over the ends. The wall first leaves both points' lists, then each point is
// checked for remaining walls, so this wall is no longer counted. A point shared with one other
// wall still counts 1 and is left unmarked; one that held this wall alone counts 0 and gets flags
// 12. If a list cannot be had the result is 1, yet both points are still released.
int BWallImp::Dissolve() {
  RemoveGeometry();
  int result = 0;
  for (int end = 0; end < 2 && result == 0; end++) {
    BPoint* point = mPoints[end];
    if (!point) continue;
    Iterator* walls = point->GetWalls(IteratorType::Edit);
    if (!walls) {
      result = 1;
      break;
    }
    for (walls->First(); !walls->IsEnd(); walls->Next())
      if (static_cast<Element*>(walls->GetCurrent()) == static_cast<BWall*>(this)) {
        walls->RemoveCurrent();
        break;
      }
    point->ReleaseWalls(&walls);
  }
  for (int i = 0; i < 4; i++) SetOutlineCorner(i, nullptr);
  for (int end = 0; end < 2; end++) {
    BPoint* point = mPoints[end];
    if (!point) continue;
    Iterator* walls = point->GetWalls(IteratorType::Read);
    const bool alone = !walls || walls->GetCount() == 0;
    if (walls) point->ReleaseWalls(&walls);
    if (alone) point->SetFlags(12, true);
    ReleaseAndClear(mPoints[end]);
  }
  if (mFloor) mFloor->SetDirty(4, 1);
  return result;
}

int BWallImp::BuildGeometry(int mode) {
  if (!mFloor) return 0;
  // Stays in force when the floor does not supply a cell size.
  float cell = 80000.0f;
  mFloor->GetValue(1, &cell);
  BuildWallMesh(cell, mode, mFloor->GetRoomManager(false));
  return 0;
}

// Fills one node per side. Mode 0 adds to the existing quads and takes the floor's material; modes
// 1 and 2 draw the flat plan view; other modes build the upright wall. Missing corners or ends
// leave out the pieces that depend on them.
void BWallImp::BuildWallMesh(float cellSize, int mode, BRoomManager* roomManager) {
  PlanBuildPass pass;
  SceneGraph* scene = SceneOf(mFloor);
  auto* util = KindCastAs<SceneGraphUtil>(mCore->GetInstance(Kind::SceneGraphUtil));
  Ref<Element> nameText(mCore->Create(Kind::String, 0));
  if (!scene || !util || !nameText) return;
  // The plan tool cannot be null here, because the scene was reached through it.
  Node* planNode = mFloor->GetPlanTool()->GetNode();
  float storey = 230.0f, elevation = 0.0f;
  if (mFloor->GetValue(4, &storey) != 0) storey = 230.0f;
  if (mFloor->GetValue(5, &elevation) != 0) elevation = 0.0f;
  const bool planView = mode == 1 || mode == 2;
  const float H = mHeight;

  // The opening: the last hole of the list.
  bool opening = false;
  float o = 0, w = 0, hs = 0, he = 0;
  {
    HeldList<BWallImp> holes(this, GetHoles(), &BWallImp::ReleaseHoles);
    if (holes && holes->GetCount() > 0) {
      holes->Last();
      if (BHole* hole = CurrentAs<BHole>(holes.get())) {
        opening = true;
        o = hole->GetOffset();
        w = hole->GetWidth();
        hs = hole->GetStartHeight();
        he = hole->GetStopHeight();
      }
    }
  }

  BPoint *c0 = nullptr, *c1 = nullptr, *c2 = nullptr, *c3 = nullptr;
  // Segment 0 is the side 0 face from c0 to c2 and segment 1 the side 1 face from c3 to c1. So c0
  // and c1 lie at the source end, c2 and c3 at the destination end, and the two faces run in
  // opposite directions.
  GetOutlineSegment(0, &c0, &c2);
  GetOutlineSegment(1, &c3, &c1);
  const bool haveCorners = mSegmentCount >= 2 && c0 && c1 && c2 && c3;
  const bool haveEnds = mPoints[0] && mPoints[1];

  // Derived values (single precision).
  V3 P0, P1, D, n, ln, Cs, Ce, S0, E0, S1, E1, Ms, Me, As, Ae, C0, C1, C2, C3;
  float s0 = 0, s1 = 1;
  bool raisedStart = false, raisedEnd = false;
  if (haveEnds) {
    P0 = Flat(mPoints[0]);
    P1 = Flat(mPoints[1]);
    D = P1 - P0;
    Vector3 dir{P0.x - P1.x, P0.y - P1.y, 0.0f};
    const float L = std::sqrt(dir.x * dir.x + dir.y * dir.y);
    Vector3Normalize(dir);
    // The unit vector n points from destination back to source, and ln is its perpendicular
    // towards side 0. For a wall from (0, 0) to (100, 0), n is (-1, 0) and ln is (0, 1), left of
    // the wall's direction.
    n = {dir.x, dir.y, 0};
    ln = {n.y, -n.x, 0};
    // The hole's offset is the place of its middle as a fraction of the wall, so the width is
    // turned into a fraction too. Width 100 in a wall of 400 gives 0.25; with offset 0.5 the
    // opening spans 0.375 to 0.625. The clamps below cut an opening that would pass an end, and a
    // wall of no length uses 1 instead of dividing by zero.
    const float f = L > 0 ? w / L : 1.0f;
    s0 = std::max(o - f * 0.5f, 0.0f);
    s1 = std::min(o + f * 0.5f, 1.0f);
    Cs = P0 + D * s0 + n * o;
    Ce = P0 + D * s1 + n * o;
    S0 = Cs + ln * mThickness[0];
    E0 = Ce + ln * mThickness[0];
    S1 = Cs - ln * mThickness[1];
    E1 = Ce - ln * mThickness[1];
    if (haveCorners) {
      C0 = Flat(c0);
      C1 = Flat(c1);
      C2 = Flat(c2);
      C3 = Flat(c3);
      // Ms and Me are the middles of the lines joining the two corners at each end. They replace
      // the end point in the top surface where a higher wall meets it.
      Ms = C0 + (C1 - C0) * 0.5f;
      Me = C3 + (C2 - C3) * 0.5f;
    }
    if (!planView) {
      raisedStart = HasHigherWall(mPoints[0], H);
      raisedEnd = HasHigherWall(mPoints[1], H);
    }
    As = raisedStart ? Ms : P0;
    Ae = raisedEnd ? Me : P1;
  }

  for (int s = 0; s < 2; s++) {
    // 1. The node, named by the room on this side.
    BRoom* room = mRooms[s];
    int number = -1;
    bool outside = !room;
    // A room without a number counts as outside only if it is the root room or there is no manager
    // to ask.
    if (room) {
      number = room->GetArgument();
      if (number == -1 && (!roomManager || room == roomManager->GetRootRoom())) outside = true;
    }
    Node* node = mNodes[s];
    if (!node) {
      // Ends the whole build, so the other side is not tried either. A node that cannot be created
      // below skips just this side.
      if (!PlanBuildPass::Take(LoadBudget::kPlanNodes, 1)) return;
      char name[16];
      if (outside)
        std::snprintf(name, sizeof name, "OutsideWall");
      else
        std::snprintf(name, sizeof name, "Wall%03d", ((number < 0 ? 0 : number) % 1000));
      node = util->CreateNode(scene, name, planNode, 0, 0, 0, 0, 0, 0, 1);
      if (!node) continue;
      SetWallNode(node, s);
      node->SetLinkedElement(static_cast<BWall*>(this));
    }
    // 2. and 3. Elevation, and the old quads go (except in mode 0). The old
    // mesh is emptied and filled again rather than replaced: taking a mesh
    // out of the scene's list costs a walk of the whole list, which for
    // every wall of a floor would grow with the square of the walls.
    node->SetLocalPositionZ(-1, elevation);
    Mesh* reused = nullptr;
    if (mode != 0) {
      if (Iterator* it = node->GetElements(IteratorType::Read)) {
        for (it->First(); !it->IsEnd() && !reused; it->Next()) reused = CurrentAs<Mesh>(it);
        node->ReleaseElements(&it);
      }
      if (Animatable* frames = InterfaceOf<Animatable>(reused)) {
        // Called for its effect of emptying the frames; the mesh itself stays in the scene for the
        // new quads.
        frames->GetFrames(IteratorType::Empty);
        reused->SetMeshOcclusion(0);
      } else if (reused) {
        scene->RemoveMesh(reused);
        reused = nullptr;
      }
    }
    const QuadSink Q{util, scene, node};
    // A reused mesh left without quads goes, as a replaced one would.
    auto dropIfEmpty = [&]() {
      Animatable* frames = InterfaceOf<Animatable>(reused);
      if (!frames) return;
      Iterator* list = frames->GetFrames(IteratorType::Read);
      const bool empty = !list || list->GetCount() == 0;
      if (list) frames->ReleaseFrames(&list);
      if (empty) scene->RemoveMesh(reused);
    };

    // 5a. Faces, end caps and steps of this side's parity.
    if (!planView) {
      // With an opening the two long faces are skipped, since the pieces in 5b take their place.
      // For five segments, side 0 then builds 2 and 4 and side 1 builds 3.
      for (int i = opening ? 2 : 0; i < mSegmentCount; i++) {
        if (i % 2 != s || !mSegmentFirst[i] || !mSegmentSecond[i]) continue;
        Q(Flat(mSegmentFirst[i]), Flat(mSegmentSecond[i]), Up(H), Up(H), cellSize);
      }
    }
    if (!haveEnds) {
      dropIfEmpty();
      continue;
    }

    // 5b. The opening's pieces.
    if (!planView && opening && haveCorners) {
      // An opening that starts at the bottom has neither wall below it nor a sill. With H 230, hs
      // 90 and he 210, the pieces are 90 high below, 20 above and 120 beside the opening.
      const bool below = !IsNearZero(hs);
      const V3 up = Up(he - hs);
      if (s == 0) {
        if (below) Q(At(C0, 0), At(C2, 0), Up(hs), Up(hs), cellSize);
        Q(At(C0, he), At(C2, he), Up(H - he), Up(H - he), cellSize);
        Q(At(C0, hs), At(S0, hs), up, up, cellSize);
        Q(At(E0, hs), At(C2, hs), up, up, cellSize);
        // The opening's inner cheeks are shared: each side builds from its own face to the centre
        // line, and the two halves meet there.
        Q(At(S0, hs), At(Cs, hs), up, up, cellSize);
        Q(At(Ce, hs), At(E0, hs), up, up, cellSize);
        // The sill runs from the face inwards and the head below from the centre line outwards.
        // The opposite offsets make one face up and the other down.
        if (below) Q(At(S0, hs), At(E0, hs), ln * -mThickness[0], ln * -mThickness[0], cellSize);
        Q(At(Cs, he), At(Ce, he), ln * mThickness[0], ln * mThickness[0], cellSize);
      } else {
        if (below) Q(At(C3, 0), At(C1, 0), Up(hs), Up(hs), cellSize);
        Q(At(C3, he), At(C1, he), Up(H - he), Up(H - he), cellSize);
        Q(At(C3, hs), At(E1, hs), up, up, cellSize);
        Q(At(S1, hs), At(C1, hs), up, up, cellSize);
        Q(At(Cs, hs), At(S1, hs), up, up, cellSize);
        Q(At(E1, hs), At(Ce, hs), up, up, cellSize);
        if (below) Q(At(Cs, hs), At(Ce, hs), ln * -mThickness[1], ln * -mThickness[1], cellSize);
        Q(At(S1, he), At(E1, he), ln * mThickness[1], ln * mThickness[1], cellSize);
      }
    }

    // 6. The top, or in the plan view the footprint.
    if (haveCorners) {
      if (!planView) {
        if (s == 0) {
          // Each side covers the top from its face to the middle of the wall. At a raised end the
          // strip stops at the line between the corners.
          if (H > 1.0f) Q(At(C0, H), At(C2, H), As - C0, Ae - C2, kTopCell);
          // Both offsets end at P0, so this quad is the triangle C0, Ms, P0 that the shortened
          // strip leaves uncovered.
          if (raisedStart) Q(At(C0, H), At(Ms, H), P0 - C0, P0 - Ms, kTopCell);
          if (raisedEnd) Q(At(Me, H), At(C2, H), P1 - Me, P1 - C2, kTopCell);
        } else {
          if (H > 1.0f) Q(At(As, H), At(Ae, H), C1 - As, C3 - Ae, kTopCell);
          if (raisedStart) Q(At(Ms, H), At(C1, H), P0 - Ms, P0 - C1, kTopCell);
          if (raisedEnd) Q(At(C3, H), At(Me, H), P1 - C3, P1 - Me, kTopCell);
        }
      } else if (!opening) {
        // The footprint is not split by side: both nodes receive it whole. Mode 1 leaves out walls
        // no higher than 1, mode 2 keeps them.
        if (mode == 2 || H > 1.0f) {
          Q(At(P0, 0.1f), At(P1, 0.1f), C1 - P0, C3 - P1, kTopCell);
          Q(At(C0, 0.1f), At(C2, 0.1f), P0 - C0, P1 - C2, kTopCell);
        }
      } else {
        // Four quads, two from each end of the wall, leave the stretch between cs and ce open.
        const V3 cs = P0 + D * s0, ce = P0 + D * s1;
        Q(At(C0, 0.1f), At(S0, 0.1f), P0 - C0, cs - S0, kTopCell);
        Q(At(P0, 0.1f), At(cs, 0.1f), C1 - P0, S1 - cs, kTopCell);
        Q(At(P1, 0.1f), At(ce, 0.1f), C2 - P1, E0 - ce, kTopCell);
        Q(At(C3, 0.1f), At(E1, 0.1f), P1 - C3, ce - E1, kTopCell);
      }
    }

    dropIfEmpty();

    // 7. The material.
    Mesh* mesh = util->FindMesh(node);
    // With no mesh on the node there is nothing to carry a material.
    if (!mesh) continue;
    if (mode >= 2 && mode <= 4) {
      mesh->SetMeshOcclusion(1);
      if (auto* cache = KindCastAs<GroupCache>(mCore->GetInstance(Kind::GroupCache))) cache->Invalidate(2);
    }
    if (mode == 0) {
      if (auto* planUtil = KindCastAs<BPlanUtil>(mCore->GetInstance(Kind::BPlanUtil)))
        planUtil->ApplyMaterial(mFloor, node, number, 2);
    } else if (planView) {
      // Walls as high as the storey get a different preset from others: with a storey of 230, a
      // wall of 230 takes preset 3 and one of 120 takes preset 9.
      Material* material = util->ApplyMaterialPreset(IsNearZero(H - storey) ? 3 : 9, mesh);
      node->SetKeyedElement(0, material);
    } else if (mode >= 3) {
      node->SetKeyedElement(0, util->ApplyMaterialPreset(0, mesh));
    }
  }
}

}  // namespace MRV2
