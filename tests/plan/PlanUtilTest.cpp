/*
 * Exercises the plan utility on fake points, walls, rooms and floors, and checks what it builds in
 * a scene or changes in the plan. The fixture registers a recording scene service with the core
 * and links floor, plan tool, scene and plan node, so a room put on that floor leads to the place
 * where its surface is hung. Tests then read the result back from mesh, frame, face segment and
 * vertex segment, or from the lists they passed in. Lists are read through iterators that are
 * handed back to the container they came from. The last test covers the address set by itself,
 * without the fixture.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Name.h"
#include "plan/AddressSet.h"
#include "plan/BPlanUtil.h"
#include "scene/Animatable.h"
#include "scene/Animation.h"
#include "scene/FaceSegment.h"
#include "scene/MeshFrame.h"
#include "scene/NormalArray.h"
#include "scene/VertexSegment.h"
#include "tests/plan/PlanFakes.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

/// A scene with a plan node, a plan tool and floor of fakes, the recording
/// scene service registered as the core's instance, and a plan utility.
class PlanUtilTest : public testing::Test {
protected:
  // The fake service is registered before the utility is made, and the tool gets its scene and
  // node before the floor is tied to it. Surfaces made for a room on this floor end up under
  // planNode.
  PlanUtilTest() : plan(core.get()) {
    sceneUtil = Ref<FakeSceneUtil>(new FakeSceneUtil(core.get()));
    core->SetInstance(Kind::SceneGraphUtil, sceneUtil.get());
    scene = Make<SceneGraph>(core.get());
    sceneUtil->scene = scene.get();
    planNode = static_cast<MRV2::Node*>(scene->CreateElement(Kind::Node, "Plan"));
    tool = plan.Tool();
    tool->scene = scene.get();
    tool->node = planNode;
    floor = plan.Floor();
    floor->tool = tool;
    util = Make<BPlanUtil>(core.get());
  }
  // Unregisters the fake before the members are destroyed. They go in reverse order of
  // declaration, the fake service before the core, so the core must not still name it by then.
  ~PlanUtilTest() override { core->SetInstance(Kind::SceneGraphUtil, nullptr); }

  // Puts the room on the fixture's floor. Without that link CreateRoomSurface has no way to the
  // scene and returns null, as a later test shows.
  FakeRoom* RoomOn(const std::vector<std::vector<double>>& points) {
    FakeRoom* room = plan.Room(points);
    room->floor = floor;
    return room;
  }
  // The list keeps the order of the vector, which matters to tests that pass it on as an outline.
  Ref<ElementContainer> ListOf(const std::vector<Element*>& elements) {
    Ref<ElementContainer> list = NewList(core.get());
    for (Element* e : elements) FakePlan::Append(list.get(), e);
    return list;
  }
  // Counts the scene's nodes, the "Plan" node included, so tests compare it with an earlier count
  // and not with zero. A null iterator counts as no nodes.
  int NodeCount() {
    Iterator* it = scene->GetList(Kind::Node, IteratorType::Read);
    const int n = it ? it->GetCount() : 0;
    scene->ReleaseList(Kind::Node, &it);
    return n;
  }

  // Declared first so that it is built before the members that take core.get() and destroyed after
  // them.
  PlanCore core;
  FakePlan plan;
  Ref<FakeSceneUtil> sceneUtil;
  Ref<SceneGraph> scene;
  MRV2::Node* planNode = nullptr;
  FakePlanTool* tool = nullptr;
  FakeFloor* floor = nullptr;
  Ref<BPlanUtil> util;
};

// Moves the iterator to its start and returns that element, or null for a null iterator or an
// empty list. The cast to T is unchecked, so the caller must name the type the list really holds.
template <class T>
T* First(Iterator* it) {
  if (!it) return nullptr;
  it->First();
  return it->IsEnd() ? nullptr : static_cast<T*>(static_cast<Element*>(it->GetCurrent()));
}

/// The first face segment of the mesh's first frame.
FaceSegment* FirstSegment(Mesh* mesh) {
  // Frames are reached through the mesh's Animatable interface. The mesh must not be null; a mesh
  // without frames, or a frame without face segments, gives null.
  Animatable* frames = InterfaceOf<Animatable>(mesh);
  Iterator* it = frames->GetFrames(IteratorType::Read);
  auto* frame = First<MeshFrame>(it);
  frames->ReleaseFrames(&it);
  // Tested after the frame iterator has been released, so this early return leaves no iterator
  // open.
  if (!frame) return nullptr;
  it = frame->GetFaceSegments(IteratorType::Read);
  auto* segment = First<FaceSegment>(it);
  frame->ReleaseFaceSegments(&it);
  return segment;
}

// Returns null for a segment without vertex segments, but the segment itself must not be null.
VertexSegment* FirstVertices(FaceSegment* segment) {
  Iterator* it = segment->GetVertexSegments(IteratorType::Read);
  auto* vertices = First<VertexSegment>(it);
  segment->ReleaseVertexSegments(&it);
  return vertices;
}

// Gives an empty string both for an element without a Name interface and for a null name. Building
// a std::string from a null pointer is undefined, hence the test before the conversion.
std::string NameOf(Element* e) {
  Name* name = InterfaceOf<Name>(e);
  return name && name->GetName() ? name->GetName() : "";
}

}  // namespace

// Makes both surfaces from one square room whose points lie at height 7. The floor is laid flat at
// height 0 with normals up; the ceiling keeps the 7 and has normals down.
TEST_F(PlanUtilTest, RoomSurfaceFloorAndCeiling) {
  FakeRoom* room = RoomOn({{0, 0, 7}, {4, 0, 7}, {4, 4, 7}, {0, 4, 7}});
  struct Case {
    bool ceiling;
    const char* name;
    float normalZ, positionZ;
  } const cases[] = {{false, "Floor", 1.0f, 0.0f}, {true, "Ceiling", -1.0f, 7.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MRV2::Node* node = util->CreateRoomSurface(room, c.ceiling);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(NameOf(node), c.name);
    EXPECT_EQ(node->GetParent(), planNode);
    // The mesh is looked up through the scene service from the node, then followed down to its
    // segments.
    Mesh* mesh = sceneUtil->FindMesh(node);
    ASSERT_NE(mesh, nullptr);
    FaceSegment* segment = FirstSegment(mesh);
    ASSERT_NE(segment, nullptr);
    // Making a surface leaves its material unset; ApplyMaterial sets it as a separate step.
    EXPECT_EQ(segment->GetMaterial(), nullptr);
    // Four corners give two triangles of three indices each, so 6.
    EXPECT_EQ(segment->GetFaceArray()->GetCount(), 6);
    VertexSegment* vertices = FirstVertices(segment);
    ASSERT_NE(vertices, nullptr);
    EXPECT_EQ(vertices->GetNode(), node);
    ASSERT_EQ(vertices->GetPositionArray()->GetCount(), 4);
    // Positions are stored as x, y, z floats, so index 2 is the height of the first point.
    EXPECT_EQ(static_cast<const float*>(vertices->GetPositionArray()->GetData())[2], c.positionZ);
    NormalArray* normals = vertices->GetNormalArray();
    ASSERT_NE(normals, nullptr);
    ASSERT_EQ(normals->GetCount(), 4);
    const auto* n = static_cast<const float*>(normals->GetData());
    // There is one normal for each of the four positions, three floats apiece: normal 2 starts at
    // float 6.
    for (int i = 0; i < 4; i++) {
      EXPECT_EQ(n[3 * i], 0.0f);
      EXPECT_EQ(n[3 * i + 1], 0.0f);
      EXPECT_EQ(n[3 * i + 2], c.normalZ);
    }
  }
}

// An outline without area is not treated as a failure: the node is still made, with a single
// position left and one normal to match it. Callers cannot take a non-null node as proof that
// there are triangles.
TEST_F(PlanUtilTest, RoomSurfaceWithoutTriangleKeepsOnePosition) {
  FakeRoom* room = RoomOn({{0, 0}, {5, 0}, {10, 0}});  // all on one line
  MRV2::Node* node = util->CreateRoomSurface(room, false);
  ASSERT_NE(node, nullptr);
  VertexSegment* vertices = FirstVertices(FirstSegment(sceneUtil->FindMesh(node)));
  EXPECT_EQ(vertices->GetPositionArray()->GetCount(), 1);
  EXPECT_EQ(vertices->GetNormalArray()->GetCount(), 1);
}

// Each way of failing must return null and leave the node count as it was, so no half-made surface
// node stays in the scene.
TEST_F(PlanUtilTest, RoomSurfaceIsDroppedWhenNothingCanBeMade) {
  const int before = NodeCount();
  EXPECT_EQ(util->CreateRoomSurface(RoomOn({}), false), nullptr);  // no outline
  EXPECT_EQ(NodeCount(), before);
  FakeRoom* room = RoomOn({{0, 0}, {4, 0}, {4, 4}});
  room->floor = nullptr;  // no plan tool, no scene
  EXPECT_EQ(util->CreateRoomSurface(room, false), nullptr);
  // The floor is put back so that the polygonizer is the one remaining cause of failure in the
  // last attempt.
  room->floor = floor;
  // Replaces the creator in this test's own core, so the utility gets the failing polygonizer when
  // it asks for one. The fixture is built anew for each test, so the change does not reach the
  // others.
  core.Creators().Set(Kind::BPolygonizer, &MakeElement<ThrowingPolygonizer>);
  EXPECT_EQ(util->CreateRoomSurface(room, false), nullptr);
  EXPECT_EQ(NodeCount(), before);
}

TEST_F(PlanUtilTest, MaterialDefaultsByType) {
  MRV2::Node* node = util->CreateRoomSurface(RoomOn({{0, 0}, {4, 0}, {4, 4}}), false);
  ASSERT_NE(node, nullptr);
  FaceSegment* segment = FirstSegment(sceneUtil->FindMesh(node));
  // A null floor also returns 0, although no material is recorded and the segment stays bare. The
  // return value therefore does not tell whether a material was applied.
  EXPECT_EQ(util->ApplyMaterial(nullptr, node, 0, 0), 0);
  EXPECT_TRUE(sceneUtil->materials.empty());
  EXPECT_EQ(segment->GetMaterial(), nullptr);
  struct Case {
    int type;
    FakeSceneUtil::ColorMaterial m;
  } const cases[] = {
      {0, {1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 60.0f}},
      {1, {1.0f, 0.985f, 0.95f, 0.0f, 0.0f, 0.9f, 0.0f, 60.0f}},
      {2, {1.0f, 0.985f, 0.95f, 0.15f, 0.35f, 0.6f, 0.0f, 60.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Emptied so that entry 0 belongs to this type. The same node serves all three types, so a
    // material must be recorded even when the segment already has one from the round before.
    sceneUtil->materials.clear();
    EXPECT_EQ(util->ApplyMaterial(floor, node, 0, c.type), 0);
    ASSERT_EQ(sceneUtil->materials.size(), 1u);
    const FakeSceneUtil::ColorMaterial& m = sceneUtil->materials[0];
    // Both arrays list the eight values in the same order, so one loop compares them and a failure
    // prints the index. The comparison is exact because the numbers should arrive unchanged.
    const float got[] = {m.r, m.g, m.b, m.ambient, m.diffuse, m.emissive, m.specular, m.power};
    const float want[] = {c.m.r,       c.m.g,        c.m.b,        c.m.ambient,
                          c.m.diffuse, c.m.emissive, c.m.specular, c.m.power};
    for (int i = 0; i < 8; i++) EXPECT_EQ(got[i], want[i]) << i;
    EXPECT_NE(segment->GetMaterial(), nullptr);
  }
  // Null is a possible result here, so callers have to check the texture before using it.
  EXPECT_EQ(util->LoadPlanTexture(floor, "wood"), nullptr);
}

// The path is closed: one upright quad stands on each side, and the side from the last point back
// to the first comes first. Three points give three quads; a single point gives null and no quad.
TEST_F(PlanUtilTest, CollisionOuterPath) {
  FakePoint* a = plan.Point(0, 0);
  FakePoint* b = plan.Point(10, 0);
  FakePoint* c = plan.Point(10, 5);
  Ref<ElementContainer> one = ListOf({a});
  Iterator* it = one->GetIterator(IteratorType::Read);
  EXPECT_EQ(util->CreateCollisionOuterPath(scene.get(), it), nullptr);
  // Handed back to the list it came from before the variable is used again for the second list.
  one->ReleaseIterator(&it);
  EXPECT_TRUE(sceneUtil->quads.empty());

  Ref<ElementContainer> three = ListOf({a, b, c});
  it = three->GetIterator(IteratorType::Read);
  MRV2::Node* node = util->CreateCollisionOuterPath(scene.get(), it);
  three->ReleaseIterator(&it);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(NameOf(node), "CollisionOuterPath");
  ASSERT_EQ(sceneUtil->quads.size(), 3u);
  const FakeSceneUtil::Quad& first = sceneUtil->quads[0];  // from the last point to the first
  EXPECT_EQ(first.p0[0], 10.0f);
  EXPECT_EQ(first.p0[1], 5.0f);
  EXPECT_EQ(first.p1[0], 0.0f);
  // Both direction vectors have the same height part, 100, so it does not vary between the two
  // ends of the quad.
  EXPECT_EQ(first.v[2], 100.0f);
  EXPECT_EQ(first.w[2], 100.0f);
  EXPECT_EQ(first.cell, 80000.0f);
  Mesh* mesh = sceneUtil->FindMesh(node);
  ASSERT_NE(mesh, nullptr);
  // The mesh takes part in collisions while its node is hidden, so the path blocks without being
  // drawn.
  EXPECT_TRUE(mesh->GetMeshCollision());
  EXPECT_FALSE(InterfaceOf<Animatable>(node)->GetVisible());
}

// The hole point (20, 20) lies outside the 10 by 10 outline. With option -1 the later lists count
// as holes and one such point refuses the whole mesh; with option 0 the same lists are accepted.
TEST_F(PlanUtilTest, OutlineMeshRefusesHolePointsOutside) {
  Ref<ElementContainer> outside = plan.Outlines({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{2, 2}, {20, 20}, {2, 4}}});
  Ref<ElementContainer> inside = plan.Outlines({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{2, 2}, {4, 2}, {2, 4}}});
  EXPECT_EQ(util->CreateOutlineMesh(scene.get(), outside.get(), "Slab", false, -1), nullptr);
  // The refusal comes before the scene service is asked for a mesh. The two accepted calls below
  // bring the count to 2.
  EXPECT_EQ(sceneUtil->polygonMeshes, 0);
  EXPECT_NE(util->CreateOutlineMesh(scene.get(), inside.get(), "Slab", false, -1), nullptr);
  EXPECT_NE(util->CreateOutlineMesh(scene.get(), outside.get(), "Slab", false, 0), nullptr);
  EXPECT_EQ(sceneUtil->polygonMeshes, 2);
}

// A null animation stands for the scene's own one. While the scene has none, the call returns 0
// and changes nothing; once "Spin" exists, the same call sets it on the root, its child and its
// grandchild.
TEST_F(PlanUtilTest, AnimationTree) {
  auto* root = static_cast<MRV2::Node*>(scene->CreateElement(Kind::Node, "Root"));
  auto* child = static_cast<MRV2::Node*>(scene->CreateElement(Kind::Node, "Child"));
  auto* grandchild = static_cast<MRV2::Node*>(scene->CreateElement(Kind::Node, "Grandchild"));
  child->SetParent(root);
  grandchild->SetParent(child);
  EXPECT_EQ(util->SetAnimationTree(scene.get(), root, nullptr), 0);  // the scene has none yet
  EXPECT_EQ(root->GetAnimation(), nullptr);
  auto* spin = static_cast<Animation*>(scene->CreateElement(Kind::Animation, "Spin"));
  util->SetAnimationTree(scene.get(), root, nullptr);
  for (MRV2::Node* n : {root, child, grandchild}) EXPECT_EQ(n->GetAnimation(), spin);
}

// Numbers run from 0 in scene order without padding, and go on past 9999 to 10000 and 10001. The
// "Plan" node has another name and must be left alone.
TEST_F(PlanUtilTest, NumberNodesPastFourDigits) {
  const int count = 10002;
  for (int i = 0; i < count; i++) scene->CreateElement(Kind::Node, "Cell");
  util->NumberNodes(scene.get(), "Cell");
  Iterator* it = scene->GetList(Kind::Node, IteratorType::Read);
  std::vector<std::string> names;
  for (it->First(); !it->IsEnd(); it->Next()) names.push_back(NameOf(static_cast<Element*>(it->GetCurrent())));
  scene->ReleaseList(Kind::Node, &it);
  // The extra one is the fixture's "Plan" node, which comes first, so Cell number k sits at index
  // k + 1. The test stops here on a mismatch because the fixed indices below would run past the
  // end.
  ASSERT_EQ(names.size(), static_cast<size_t>(count + 1));
  EXPECT_EQ(names[0], "Plan");
  EXPECT_EQ(names[1], "Cell0");
  EXPECT_EQ(names[10000], "Cell9999");
  EXPECT_EQ(names[10001], "Cell10000");
  EXPECT_EQ(names[10002], "Cell10001");
}

// The triangle cases put the point level with the vertex (10, 5), where two edges meet. For x = 5
// a count of crossings to the right must take that vertex once: twice or not at all would turn
// inside into outside. For horizontal edges the lower one belongs to the outline and the upper one
// does not, so of two squares stacked on each other just one claims a point on the shared edge.
TEST_F(PlanUtilTest, PointInOutline) {
  struct Case {
    const char* name;
    std::vector<P2> outline;
    double x, y;
    bool inside;
  } const cases[] = {
      {"inside", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 5, 5, true},
      {"outside", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 15, 5, false},
      {"level with a vertex, inside", {{0, 0}, {10, 5}, {0, 10}}, 5, 5, true},
      {"level with a vertex, outside", {{0, 0}, {10, 5}, {0, 10}}, 12, 5, false},
      {"on the lower horizontal edge", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 5, 0, true},
      {"on the upper horizontal edge", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 5, 10, false},
  };
  for (const Case& c : cases) {
    std::vector<Element*> points;
    for (const P2& p : c.outline) points.push_back(plan.Point(p.x, p.y));
    Ref<ElementContainer> list = ListOf(points);
    Iterator* it = list->GetIterator(IteratorType::Read);
    EXPECT_EQ(util->IsPointInOutline(it, plan.Point(c.x, c.y)), c.inside) << c.name;
    list->ReleaseIterator(&it);
  }
}

// The limit is strict. With b at x = 100, a point at 149 is 49 away and takes the wall's end; one
// at 150 is exactly 50 away and does not.
TEST_F(PlanUtilTest, SnapWallEndOnlyBelowFifty) {
  struct Case {
    double distance;
    bool snaps;
  } const cases[] = {{49.0, true}, {50.0, false}};
  for (const Case& c : cases) {
    // A plan and floor of its own for each case, so the points of the first case cannot attract
    // the end in the second.
    FakePlan local(core.get());
    FakeFloor* f = local.Floor();
    FakePoint* near = local.Point(100 + c.distance, 0);
    local.Wall(near, local.Point(200, 200));  // near has a wall
    FakePlan::Append(f->points.get(), near);
    FakePoint* a = local.Point(0, 0);
    FakePoint* b = local.Point(100, 0);
    FakeWall* wall = local.Wall(a, b);
    // SnapWallEnd takes the end by address and replaces it when it snaps, so the caller's pointer
    // and the wall's own point have to agree afterwards.
    BPoint* end = b;
    util->SnapWallEnd(f, wall, &end, nullptr);
    EXPECT_EQ(end == near, c.snaps) << c.distance;
    EXPECT_EQ(wall->GetPoint(1) == near, c.snaps);
    // Flag 1 is the mark that FlagWallRebuild sets too; a snapped wall has changed shape and needs
    // it.
    EXPECT_EQ(wall->TestFlags(1), c.snaps);
    Iterator* it = f->GetElements(Kind::BPoint, IteratorType::Read);
    EXPECT_EQ(it->GetCount(), c.snaps ? 1 : 2);  // an unsnapped end joins the floor's points
    f->ReleaseElements(Kind::BPoint, &it);
  }
}

TEST_F(PlanUtilTest, ListsAndWalls) {
  FakePoint* a = plan.Point(0, 0);
  FakePoint* b = plan.Point(10, 0);
  FakePoint* c = plan.Point(10, 10);
  FakeWall* ab = plan.Wall(a, b);
  FakeWall* cb = plan.Wall(c, b);
  // The direction of a wall does not matter to the search: ab was made from a to b and is found
  // from b to a. Points without a common wall give null.
  EXPECT_EQ(util->FindWallBetween(b, a), ab);
  EXPECT_EQ(util->FindWallBetween(b, c), cb);
  EXPECT_EQ(util->FindWallBetween(a, c), nullptr);
  Ref<ElementContainer> listA = ListOf({a, b});
  Ref<ElementContainer> listB = ListOf({a, b, c});
  Iterator* ia = listA->GetIterator(IteratorType::Edit);
  Iterator* ib = listB->GetIterator(IteratorType::Edit);
  EXPECT_TRUE(util->ListContains(ia, b));
  EXPECT_FALSE(util->ListContains(ia, c));
  // Counts the entries of the second list that the first lacks: c alone is missing from {a, b}.
  // The other way round the result would be 0.
  EXPECT_EQ(util->CountMissing(ia, ib), 1);
  util->RemoveFromList(ib, b);
  EXPECT_EQ(ib->GetCount(), 2);
  EXPECT_FALSE(util->ListContains(ib, b));
  // One end in the pending list is enough to make this false: b is in the list, c is not.
  EXPECT_TRUE(util->WallAvoidsPending(cb, ia) == false);
  listA->ReleaseIterator(&ia);
  listB->ReleaseIterator(&ib);
  EXPECT_FLOAT_EQ(util->PassThrough(2.5f), 2.5f);
}

// Follows a rectangle through the whole chain: collect the floor's points, trace an outline, give
// the room to the walls, then drop a point that has nothing left to trace. Each step works on the
// lists left by the one before.
TEST_F(PlanUtilTest, TraceAndAssignOnARectangle) {
  FakePoint* p00 = plan.Point(0, 0);
  FakePoint* p10 = plan.Point(10, 0);
  FakePoint* p11 = plan.Point(10, 10);
  FakePoint* p01 = plan.Point(0, 10);
  FakeWall* bottom = plan.Wall(p00, p10);
  plan.Wall(p10, p11);
  FakeWall* top = plan.Wall(p11, p01);
  plan.Wall(p01, p00);
  for (FakePoint* p : {p00, p10, p11, p01}) FakePlan::Append(floor->points.get(), p);
  Iterator* walls = floor->GetElements(Kind::BWall, IteratorType::Edit);
  // The two side walls are not in the floor's own list; the trace finds its way along them through
  // the points.
  for (FakeWall* w : {bottom, top}) walls->Append(w);
  floor->ReleaseElements(Kind::BWall, &walls);

  Ref<ElementContainer> pending = NewList(core.get());
  Ref<ElementContainer> outline = NewList(core.get());
  Iterator* ip = pending->GetIterator(IteratorType::Edit);
  Iterator* io = outline->GetIterator(IteratorType::Edit);
  util->CollectFloorPoints(floor, ip, 0);
  EXPECT_EQ(ip->GetCount(), 4);
  util->TraceRoomOutline(floor, ip, io, 1, 0);
  std::vector<Element*> trace;
  for (io->First(); !io->IsEnd(); io->Next()) trace.push_back(static_cast<Element*>(io->GetCurrent()));
  // The outline holds each corner once. The side from p10 back to p11 is implied, not closed by
  // repeating the first point.
  EXPECT_EQ(trace, (std::vector<Element*>{p11, p01, p00, p10}));

  FakeRoom* room = plan.Room();
  util->AssignRoomToWalls(io, room, 1);
  // The trace runs anticlockwise: with inner set the room goes to each
  // wall's side that faces the inside.
  EXPECT_EQ(bottom->GetRoom(1), nullptr);
  // Bottom was made from p00 to p10 and top from p11 to p01, the way the trace passes them, so
  // both get the room on side 0 and side 1 stays empty.
  EXPECT_EQ(bottom->GetRoom(0), room);
  EXPECT_EQ(top->GetRoom(0), room);
  // Not settled yet, because side 1 of the bottom wall has no room.
  EXPECT_FALSE(util->IsPointSettled(p00));
  bottom->rooms[1] = room;
  // The left wall was not kept in a variable, so it is found through its ends. With both sides of
  // the two walls at p00 filled, the point counts as settled.
  for (FakeWall* w : {static_cast<FakeWall*>(util->FindWallBetween(p00, p01))}) w->rooms[0] = w->rooms[1] = room;
  EXPECT_TRUE(util->IsPointSettled(p00));
  // DropSettledPoint looks at the iterator's current point, so the iterator has to be moved to p00
  // first.
  ip->First();
  while (!ip->IsEnd() && ip->GetCurrent() != p00) ip->Next();
  EXPECT_TRUE(util->DropSettledPoint(ip));
  // From 4 to 3: the successful trace had left the four points pending, and just p00 is dropped.
  EXPECT_EQ(ip->GetCount(), 3);
  pending->ReleaseIterator(&ip);
  outline->ReleaseIterator(&io);
}

// A wall with two loose ends encloses nothing, so the outline stays empty. The start point is
// still taken off the pending list, from 2 to 1, so repeating the trace does not begin at it
// again.
TEST_F(PlanUtilTest, TraceOfALoneWallGivesNoOutline) {
  FakePoint* a = plan.Point(0, 0);
  FakePoint* b = plan.Point(10, 0);
  plan.Wall(a, b);
  for (FakePoint* p : {a, b}) FakePlan::Append(floor->points.get(), p);
  Ref<ElementContainer> pending = NewList(core.get());
  Ref<ElementContainer> outline = NewList(core.get());
  Iterator* ip = pending->GetIterator(IteratorType::Edit);
  Iterator* io = outline->GetIterator(IteratorType::Edit);
  util->CollectFloorPoints(floor, ip, 0);
  util->TraceRoomOutline(floor, ip, io, 1, 0);
  EXPECT_EQ(io->GetCount(), 0);
  EXPECT_EQ(ip->GetCount(), 1);  // the start point left the pending list
  pending->ReleaseIterator(&ip);
  outline->ReleaseIterator(&io);
}

// Uses a plain core without the fixture's fake service: the three kinds must be creatable from the
// registration alone, report the kind asked for and return null for the listed interface ids.
TEST(PlanKinds, RegistersTheServicesOfThePlan) {
  PlanCore core;
  struct Case {
    int kind;
  } const cases[] = {{Kind::BPlanUtil}, {Kind::BPolygonizer}, {Kind::Triangulator}};
  for (const Case& c : cases) {
    Ref<Element> e(core->Create(c.kind, 0));
    ASSERT_TRUE(e) << c.kind;
    EXPECT_EQ(e->GetKind(), c.kind);
    for (int id : {1, 2, 6, 13, 22}) EXPECT_EQ(e->GetInterface(id), nullptr) << c.kind << " " << id;
  }
}

// The second argument limits how far the mark spreads along the chain a-b-c-d. With 0 it stays on
// the wall itself; with 2 it goes from ab over b and bc to c, and stops before cd.
TEST_F(PlanUtilTest, FlagRebuildReachesPointsAndTheirWalls) {
  FakePoint* a = plan.Point(0, 0);
  FakePoint* b = plan.Point(10, 0);
  FakePoint* c = plan.Point(10, 10);
  FakePoint* d = plan.Point(20, 10);
  FakeWall* ab = plan.Wall(a, b);
  FakeWall* bc = plan.Wall(b, c);
  FakeWall* cd = plan.Wall(c, d);
  util->FlagWallRebuild(ab, 0);
  EXPECT_TRUE(ab->TestFlags(1));
  EXPECT_FALSE(bc->TestFlags(1));
  EXPECT_FALSE(b->TestFlags(1));
  util->FlagWallRebuild(ab, 2);  // its points, their walls and those walls' points
  EXPECT_TRUE(b->TestFlags(1));
  EXPECT_TRUE(bc->TestFlags(1));
  EXPECT_TRUE(c->TestFlags(1));
  EXPECT_FALSE(cd->TestFlags(1));
  FakePoint* lone = plan.Point(5, 5);
  // A point that has no wall list to give must not break the spreading, which would otherwise go
  // on to its walls.
  lone->noWallList = true;
  EXPECT_EQ(util->FlagPointRebuild(lone, 1), 1);
}

TEST_F(PlanUtilTest, ConnectWallEndAtTheLinesMeetingPoint) {
  // Wall F-E ends short of the line of the wall O-T; joining moves T to
  // where the two lines meet.
  FakePoint* f = plan.Point(0, 0);
  FakePoint* e = plan.Point(8, 0);
  FakePoint* o = plan.Point(10, 10);
  FakePoint* t = plan.Point(10, 2);
  FakeWall* wall = plan.Wall(f, e);
  plan.Wall(o, t);
  // The wall lies on y = 0 and the other on x = 10, so they meet at (10, 0). T moves there from
  // (10, 2) and takes E's place as the wall's second point, and the wall is marked for rebuilding.
  EXPECT_TRUE(util->ConnectWallEnd(wall, e, t, 1, true));
  EXPECT_DOUBLE_EQ(t->GetX(), 10.0);
  EXPECT_DOUBLE_EQ(t->GetY(), 0.0);
  EXPECT_EQ(wall->GetPoint(1), t);
  EXPECT_TRUE(wall->TestFlags(1));
  // Without a wall at the target nothing happens.
  FakePoint* free = plan.Point(50, 50);
  // The end passed is now t, since the first call made it the wall's end.
  EXPECT_FALSE(util->ConnectWallEnd(wall, t, free, 1, true));
  EXPECT_EQ(wall->GetPoint(1), t);
}

TEST(AddressSet, HoldsWhatWasInsertedThroughGrowthAndReset) {
  // Addresses 16 bytes apart, as elements lie, in counts that make the
  // table grow several times from its first size.
  std::vector<char> block(16 * 1000);
  // The addresses serve as keys and are not read through.
  auto at = [&](int i) { return static_cast<const void*>(&block[static_cast<size_t>(16 * i)]); };
  AddressSet set;
  EXPECT_FALSE(set.Contains(at(0)));
  // The expected count is a hint, not a limit: 500 addresses must go in after a Reset to 0 or 10
  // as well.
  for (int expected : {0, 10, 1000}) {
    set.Reset(static_cast<size_t>(expected));
    EXPECT_EQ(set.Count(), 0u);
    // Null is refused on insertion and is never reported as contained, so it needs no check by the
    // caller.
    EXPECT_FALSE(set.Insert(nullptr));
    for (int i = 0; i < 1000; i += 2) EXPECT_TRUE(set.Insert(at(i))) << i;
    // Inserting an address again returns false and leaves the count at 500.
    for (int i = 0; i < 1000; i += 2) EXPECT_FALSE(set.Insert(at(i))) << i;
    EXPECT_EQ(set.Count(), 500u);
    // The odd positions were not inserted. Asking for them shows that neighbours in memory are not
    // mixed up after the table has grown.
    for (int i = 0; i < 1000; i++) EXPECT_EQ(set.Contains(at(i)), i % 2 == 0) << i;
    EXPECT_FALSE(set.Contains(nullptr));
  }
  // Reset also forgets the old contents: at(0) was in the set until here.
  set.Reset(4);
  EXPECT_FALSE(set.Contains(at(0)));
}
