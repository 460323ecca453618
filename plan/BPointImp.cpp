// Plan points and outline corners: position, wall list, record and the
// corner mesh of a plan point.
#include "plan/BPointImp.h"

#include <cmath>

#include "core/Core.h"
#include "interfaces/BPlanTool.h"
#include "interfaces/GroupCache.h"
#include "interfaces/SceneGraphUtil.h"
#include "plan/BFloor.h"
#include "plan/BWall.h"
#include "plan/PlanLimits.h"
#include "plan/PlanRecord.h"
#include "scene/Material.h"
#include "scene/Mesh.h"
#include "scene/Node.h"
#include "scene/SceneGraph.h"

namespace MRV2 {

namespace {
// Keeps a point's position, flags and wall list, and turns a plan point into a square corner mesh
// sized by its walls. Init must succeed before walls can be listed. Setters compare old and new
// values and mark the floor dirty, while BuildGeometry makes the mesh around the node's origin and
// PlaceGeometry moves that node to the point. Dissolve takes the mesh away and then either joins
// the two walls meeting here or flags the walls, and Destroy runs it before dropping any
// reference.
constexpr double kMoveTolerance = 1.1920928955078125e-7;
constexpr int kPlanPoint = 1;

// Null when the floor, its plan tool or the scene is absent; callers then skip their geometry
// work.
SceneGraph* SceneOf(BFloor* floor) {
  BPlanTool* tool = floor ? floor->GetPlanTool() : nullptr;
  return tool ? tool->GetSceneGraph() : nullptr;
}
}  // namespace

// The last match wins, so a wall with the point at both ends gives 1. A null wall gives -1, which
// lets Dissolve call this before checking its walls.
int EndIndexOf(BWall* wall, BPoint* point) {
  if (!wall) return -1;
  int end = -1;
  for (int i = 0; i < 2; i++)
    if (wall->GetPoint(i) == point) end = i;
  return end;
}

int BPointImp::Init() {
  mWalls = static_cast<ElementContainer*>(mCore->Create(Kind::ElementContainer, 0));
  if (!mWalls) return 1;
  mWalls->AddRef();
  return 0;
}

int BPointImp::Destroy() {
  // Must come first: it still needs the wall list, and the floor to reach the scene.
  Dissolve();
  ReleaseAndClear(mWalls);
  ReleaseAndClear(mCornerNode);
  ReleaseAndClear(mFloor);
  delete this;
  return 0;
}

void* BPointImp::GetInterface(int id) {
  switch (id) {
    // Each cast adjusts the pointer to its own base; a plain this returned as void* would address
    // the wrong one.
    case Crunch::kInterfaceId: return static_cast<Crunch*>(this);
    case IO::kInterfaceId: return static_cast<IO*>(this);
    case Geometri::kInterfaceId: return static_cast<Geometri*>(this);
    default: return nullptr;
  }
}

int BPointImp::SetCoordinate(double* slot, double value) {
  // The test needs the old value, so it precedes the store. Smaller moves are still stored, just
  // without marking the floor.
  if (std::fabs(value - *slot) > kMoveTolerance && mArgument == kPlanPoint) {
    Iterator* walls = GetWalls(IteratorType::Read);
    const bool hasWall = walls && walls->GetCount() > 0;
    if (walls) ReleaseWalls(&walls);
    if (hasWall && mFloor) mFloor->SetDirty(8, 1);
  }
  *slot = value;
  return 0;
}

Iterator* BPointImp::GetWalls(int mode) { return mWalls ? mWalls->GetIterator(mode) : nullptr; }

int BPointImp::ReleaseWalls(Iterator** iterator) {
  if (mWalls && iterator && *iterator) mWalls->ReleaseIterator(iterator);
  return 0;
}

int BPointImp::SetFlags(int mask, bool on) {
  if (!on) {
    mFlags &= ~mask;
    return 0;
  }
  mFlags |= mask;
  // Tests the merged flags, so setting bit 2 on a point that already has bit 8 marks the floor
  // too.
  if (mArgument == kPlanPoint && (mFlags & 8) && mFloor) mFloor->SetDirty(1, 1);
  return 0;
}

int BPointImp::SetCornerNode(Node* node) {
  AssignCounted(mCornerNode, node);
  return 0;
}

int BPointImp::SetFloor(BFloor* floor) {
  AssignCounted(mFloor, floor);
  return 0;
}

int BPointImp::Read(Stream* stream, SceneGraph*) {
  RecordReader in(stream);
  // Locals hold the values until all three pass, so a bad record cannot leave a half-changed
  // position.
  double x = 0, y = 0, z = 0;
  if (!in.F64(&x) || !in.F64(&y) || !in.F64(&z)) return 1;
  if (!PlanCoordinateInRange(x) || !PlanCoordinateInRange(y) || !std::isfinite(z)) return 1;
  mX = x;
  mY = y;
  mZ = z;
  return 0;
}

int BPointImp::Write(Stream* stream, SceneGraph*) {
  RecordWriter out(stream);
  out.F64(mX);
  out.F64(mY);
  out.F64(mZ);
  return out.Ok() ? 0 : 1;
}

int BPointImp::BuildGeometry(int mode) {
  PlanBuildPass pass;
  SceneGraph* scene = SceneOf(mFloor);
  if (!scene) return 0;
  Ref<SceneGraphUtil> util = Ref<SceneGraphUtil>::Adopt(AcquireInstanceAs<SceneGraphUtil>(mCore));
  if (!util) return 0;
  // The mean of both thicknesses over the point's walls; without a wall
  // there is nothing to size the corner by.
  double sum = 0.0;
  int entries = 0, walls = 0;
  {
    HeldList<BPointImp> list(this, GetWalls(IteratorType::Read), &BPointImp::ReleaseWalls);
    if (list)
      for (list->First(); !list->IsEnd(); list->Next()) {
        entries++;
        if (BWall* wall = CurrentAs<BWall>(list.get())) {
          walls++;
          sum += wall->GetThickness(1) + wall->GetThickness(0);
        }
      }
  }
  if (walls == 0 || mode == 0 || mode == 1) return 0;
  const float mean = static_cast<float>(sum / entries);

  Node* node = mCornerNode;
  if (!node) {
    // A node is charged to the budget when created; a rebuild reuses the existing one without this
    // charge.
    if (!PlanBuildPass::Take(LoadBudget::kPlanNodes, 1)) return 0;
    node = util->CreateNode(scene, "WallPoint", mFloor->GetPlanTool()->GetNode(), 0, 0, 0, 0, 0, 0, 1);
    if (!node) return 0;
    SetCornerNode(node);
  }
  {
    Element* first = nullptr;
    if (Iterator* it = node->GetElements(IteratorType::Read)) {
      it->First();
      if (!it->IsEnd()) first = static_cast<Element*>(it->GetCurrent());
      node->ReleaseElements(&it);
    }
    // Drops the mesh of an earlier build so that the new quad replaces it.
    if (auto* mesh = KindCastAs<Mesh>(first)) scene->RemoveMesh(mesh);
  }
  node->SetLinkedElement(this);
  // Half the square's side. Two walls with 10 on each side sum to 40, mean 20, so a is 5 and the
  // square is 10 wide.
  const float a = mean * 0.25f;
  const GridQuadSize grid = GridQuadCells(2 * a, 2 * a, 2 * a, 400.0f);
  // Past the pass's grid vertices the corner is one cell (four vertices),
  // charged as a coarse quad.
  float cell = 400.0f;
  // Widened to 64 bits before multiplying, so a fine grid cannot overflow int.
  if (!PlanBuildPass::TakeGridVertices(int64_t{grid.columns} * grid.rows)) {
    if (!PlanBuildPass::Take(LoadBudget::kPlanCoarseQuads, 1)) return 0;
    cell = kCoarsestCell;
  }
  util->AppendGridQuad(scene, node, -a, -a, 0, -a, a, 0, 2 * a, 0, 0, 2 * a, 0, 0, cell);
  if (Mesh* mesh = util->FindMesh(node)) {
    Material* material = util->ApplyMaterialPreset(5, mesh);
    node->SetKeyedElement(0, material);
    mesh->SetMeshOcclusion(1);
    if (auto* cache = KindCastAs<GroupCache>(mCore->GetInstance(Kind::GroupCache))) cache->Invalidate(2);
  }
  return 0;
}

int BPointImp::PlaceGeometry(int mode) {
  if (!mCornerNode) return 0;
  Ref<SceneGraphUtil> util = Ref<SceneGraphUtil>::Adopt(AcquireInstanceAs<SceneGraphUtil>(mCore));
  if (!util) return 0;
  // Modes up to 2 use a fixed height; above that the corner sits 1 above the point, so z 250 gives
  // 251.
  const float z = mode <= 2 ? 2.5f : static_cast<float>(mZ + 1.0);
  mCornerNode->SetLocalPosition(-1, static_cast<float>(mX), static_cast<float>(mY), z);
  return 0;
}

int BPointImp::RemoveGeometry() {
  if (!mCornerNode) return 0;
  SceneGraph* scene = SceneOf(mFloor);
  if (!scene) return 0;
  // Holds the node through its removal from the scene, whatever references the scene drops.
  Ref<Node> node(mCornerNode);
  scene->RemoveNodeTree(node.get());
  ReleaseAndClear(mCornerNode);
  return 0;
}

int BPointImp::Dissolve() {
  RemoveGeometry();
  // Outline corners stop here; joining and flagging walls concerns plan points.
  if (mArgument != kPlanPoint || !mWalls) return 0;
  HeldList<BPointImp> list(this, GetWalls(IteratorType::Edit), &BPointImp::ReleaseWalls);
  if (!list) return 0;
  BWall* first = nullptr;
  BWall* second = nullptr;
  const int count = list->GetCount();
  // Joining needs exactly two entries; otherwise both walls stay null and the flagging loop at the
  // end runs.
  if (count == 2) {
    list->First();
    first = CurrentAs<BWall>(list.get());
    list->Next();
    second = CurrentAs<BWall>(list.get());
  }
  const int i1 = EndIndexOf(first, this), i2 = EndIndexOf(second, this);
  if (first && second && i1 >= 0 && i2 >= 0) {
    // Keeps both walls alive while list entries and end points change.
    Ref<BWall> w1(first), w2(second);
    // The other end of the second wall. For walls A-P and P-B with P this point, i1 is 1, i2 is 0
    // and far is B, so the first wall ends up as A-B.
    BPoint* far = second->GetPoint(1 - i2);
    if (far) {
      HeldList<BPoint> farWalls(far, far->GetWalls(IteratorType::Read), &BPoint::ReleaseWalls);
      if (farWalls)
        for (farWalls->First(); !farWalls->IsEnd(); farWalls->Next()) {
          BWall* wall = CurrentAs<BWall>(farWalls.get());
          if (!wall || wall == first) continue;
          if (EndIndexOf(first, wall->GetPoint(0)) >= 0 && EndIndexOf(first, wall->GetPoint(1)) >= 0)
            wall->SetFlags(16, true);
        }
    }
    second->SetFlags(16, true);
    for (list->First(); !list->IsEnd(); list->Next())
      if (static_cast<Element*>(list->GetCurrent()) == second) {
        list->RemoveCurrent();
        break;
      }
    first->SetFlags(5, true);
    // Gives the edit iterator back before SetPoint, so this list is not held open while the wall
    // changes its end.
    list.Reset();
    Ref<BPoint> keepFar(far);
    first->SetPoint(i1, far);
    return 0;
  }
  // No join was possible, so each wall here gets bits 16 and 2 and keeps its end points.
  for (list->First(); !list->IsEnd(); list->Next())
    if (BWall* wall = CurrentAs<BWall>(list.get())) wall->SetFlags(18, true);
  return 0;
}

}  // namespace MRV2
