// Plan operations: materials and room surfaces, room tracing and the
// editing helpers on points and walls.
#include "plan/BPlanUtilImp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/Core.h"
#include "core/ElementContainer.h"
#include "core/HeldKindList.h"
#include "core/Iterator.h"
#include "core/Name.h"
#include "core/Property.h"
#include "core/PropertySet.h"
#include "core/StringUtil.h"
#include "interfaces/BPlanTool.h"
#include "interfaces/SceneGraphUtil.h"
#include "plan/BFloor.h"
#include "plan/BPoint.h"
#include "plan/BPolygonizer.h"
#include "plan/BRoom.h"
#include "plan/BWall.h"
#include "plan/PlanGeometry2D.h"
#include "plan/PlanLimits.h"
#include "scene/Animatable.h"
#include "scene/Animation.h"
#include "scene/FaceArray.h"
#include "scene/FaceSegment.h"
#include "scene/Material.h"
#include "scene/Mesh.h"
#include "scene/MeshFrame.h"
#include "scene/Node.h"
#include "scene/NormalArray.h"
#include "scene/PositionArray.h"
#include "scene/SceneGraph.h"
#include "scene/TextureFragment.h"
#include "scene/VertexSegment.h"

namespace MRV2 {

namespace {

// Compared strictly in SnapWallEnd: an end 49.9 away from a point joins it, one exactly 50 away
// stays a point of its own.
constexpr double kSnapDistance = 50.0;
// The largest float, used as the first "best" distance so that whichever point is met first is
// nearer.
constexpr double kFarAway = 3.4028234663852886e38;
// An absolute tolerance, not scaled to the values compared. It serves two tests: whether a wall
// has the storey height, and whether two pending points lie level when a trace picks its start.
constexpr float kHeightTolerance = 1.1920929e-7f;
constexpr float kTwoPi = 6.2831855f;
// The fewest steps a room trace may take, whatever its floor holds.
constexpr int kTraceSteps = 200;

/// The defaults of the plan materials, by type: 0 room floors, 1 ceilings,
/// 2 walls.
struct MaterialDefaults {
  float red, green, blue;
  float ambient, diffuse, emissive, specular, power;
  // Null means the type has no texture; ApplyMaterial then sets the colour material and leaves the
  // texture coordinates alone.
  const char* texture;
  float uSize, vSize;
};
// Indexed directly by the material type, so a caller must check the range 0 to 2 first, as
// ApplyMaterial does. A new type needs a row here and a wider check there.
constexpr MaterialDefaults kMaterials[3] = {
    {1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 60.0f, "wood", 100.0f, 100.0f},
    {1.0f, 0.985f, 0.95f, 0.0f, 0.0f, 0.9f, 0.0f, 60.0f, nullptr, 100.0f, 100.0f},
    {1.0f, 0.985f, 0.95f, 0.15f, 0.35f, 0.6f, 0.0f, 60.0f, nullptr, 100.0f, 100.0f},
};

// The entry under the cursor, cast by its kind. Callers treat a null result as an entry to skip,
// and they test IsEnd before they ask.
template <class T>
T* Current(Iterator* it) {
  return KindCastAs<T>(static_cast<Element*>(it->GetCurrent()));
}

// The wall's other end than point (its source unless the source is point).
BPoint* OtherEnd(BWall* wall, BPoint* point) {
  // A wall whose two ends are the same point gives that point back, which is why the trace also
  // tests the result against the point it stands on.
  BPoint* source = wall->GetPoint(0);
  return source == point ? wall->GetPoint(1) : source;
}

// A point's wall list held for one scope.
class PointWalls {
public:
  // A null point gives an empty holder, just like a point without a list, so callers need only the
  // one bool test.
  PointWalls(BPoint* point, int mode) : mPoint(point), mIt(point ? point->GetWalls(mode) : nullptr) {}
  ~PointWalls() {
    if (mIt) mPoint->ReleaseWalls(&mIt);
  }
  // A copy would hold the same iterator and release it a second time.
  PointWalls(const PointWalls&) = delete;
  PointWalls& operator=(const PointWalls&) = delete;
  Iterator* operator->() const { return mIt; }
  Iterator* get() const { return mIt; }
  explicit operator bool() const { return mIt != nullptr; }

private:
  BPoint* mPoint;
  Iterator* mIt;
};

// A floor's element list held for one scope.
using FloorList = HeldKindList<BFloor, &BFloor::GetElements, &BFloor::ReleaseElements>;

// A scene kind list held for one scope.
class SceneList {
public:
  // The kind is kept beside the iterator because ReleaseList must be told the kind the list was
  // taken with.
  SceneList(SceneGraph* scene, int kind, int mode)
      : mScene(scene), mKind(kind), mIt(scene ? scene->GetList(kind, mode) : nullptr) {}
  ~SceneList() {
    if (mIt) mScene->ReleaseList(mKind, &mIt);
  }
  SceneList(const SceneList&) = delete;
  SceneList& operator=(const SceneList&) = delete;
  Iterator* operator->() const { return mIt; }
  explicit operator bool() const { return mIt != nullptr; }

private:
  SceneGraph* mScene;
  int mKind;
  Iterator* mIt;
};

// False for a null point and for a point without a wall list, as well as for an empty list.
bool HasWall(BPoint* point) {
  PointWalls walls(point, IteratorType::Read);
  return walls && walls->GetCount() > 0;
}

const char* NameOf(Element* element) {
  Name* name = InterfaceOf<Name>(element);
  return name ? name->GetName() : nullptr;
}

// The first frame of the mesh's frame list, or null.
MeshFrame* FirstFrame(Mesh* mesh, bool* hasList) {
  *hasList = false;
  // hasList separates a mesh without a frame list from one whose list is empty: SetMeshMaterial
  // reports the first as 1 and the second as 0. The frame is returned after the list is released,
  // and no reference is taken for the caller.
  Animatable* animatable = InterfaceOf<Animatable>(mesh);
  Iterator* frames = animatable ? animatable->GetFrames(IteratorType::Read) : nullptr;
  if (!frames) return nullptr;
  *hasList = true;
  frames->First();
  MeshFrame* frame = frames->IsEnd() ? nullptr : Current<MeshFrame>(frames);
  animatable->ReleaseFrames(&frames);
  return frame;
}

struct Vec2f {
  float x, y;
};

// A zero vector stays zero instead of becoming NaN. In the trace, two coincident points then give
// a dot product of 0, an angle of a quarter turn and no side.
Vec2f Normalized(float x, float y) {
  const float length = std::sqrt(x * x + y * y);
  if (length == 0.0f) return {0.0f, 0.0f};
  return {x / length, y / length};
}

}  // namespace

// The Ref takes over the acquired reference and drops it at the end of the caller's scope. It can
// be null, so callers test it before use.
Ref<SceneGraphUtil> BPlanUtilImp::SceneUtil() {
  return Ref<SceneGraphUtil>::Adopt(AcquireInstanceAs<SceneGraphUtil>(mCore));
}

// The fallback stands in for a null set, a missing key and a property that can't be read as a
// float. A nonzero result from GetFloat discards whatever it wrote to value.
float BPlanUtilImp::GetFloatProperty(PropertySet* set, const char* key, float fallback) {
  Property* property = set ? set->FindProperty(key) : nullptr;
  float value = 0.0f;
  return property && property->GetFloat(&value) == 0 ? value : fallback;
}

// The string is handed on as a pointer, not copied, so it must be used while its property or the
// fallback still exists.
const char* BPlanUtilImp::GetStringProperty(PropertySet* set, const char* key, const char* fallback) {
  Property* property = set ? set->FindProperty(key) : nullptr;
  const char* value = nullptr;
  return property && property->GetString(&value) == 0 ? value : fallback;
}

// ---- materials and surfaces -------------------------------------------------

Texture* BPlanUtilImp::LoadPlanTexture(BFloor*, const char*) { return nullptr; }

int BPlanUtilImp::SetMeshMaterial(Node* node, Material* material) {
  Ref<SceneGraphUtil> util = SceneUtil();
  Mesh* mesh = util ? util->FindMesh(node) : nullptr;
  if (!mesh) return 1;
  bool hasList = false;
  MeshFrame* frame = FirstFrame(mesh, &hasList);
  // A missing frame list is an error, but a list without a frame, or a frame without segments,
  // just has nothing to colour and returns 0.
  if (!hasList) return 1;
  if (!frame) return 0;
  Iterator* segments = frame->GetFaceSegments(IteratorType::Read);
  if (!segments) return 0;
  for (segments->First(); !segments->IsEnd(); segments->Next())
    if (auto* segment = Current<FaceSegment>(segments)) segment->SetMaterial(material);
  frame->ReleaseFaceSegments(&segments);
  return 0;
}

int BPlanUtilImp::SetMeshTexture(Node* node, Texture* texture) {
  Ref<SceneGraphUtil> util = SceneUtil();
  Mesh* mesh = util ? util->FindMesh(node) : nullptr;
  bool hasList = false;
  MeshFrame* frame = mesh ? FirstFrame(mesh, &hasList) : nullptr;
  if (!frame) return 0;
  Iterator* segments = frame->GetFaceSegments(IteratorType::Read);
  if (!segments) return 0;
  segments->First();
  FaceSegment* segment = segments->IsEnd() ? nullptr : Current<FaceSegment>(segments);
  frame->ReleaseFaceSegments(&segments);
  if (!segment) return 0;
  // Taken for editing because a fragment may have to be appended below. Only the first face
  // segment is handled, unlike SetMeshMaterial, which walks them all.
  Iterator* fragments = segment->GetTextureFragments(IteratorType::Edit);
  if (!fragments) return 0;
  fragments->First();
  if (auto* fragment = fragments->IsEnd() ? nullptr : Current<TextureFragment>(fragments)) {
    fragment->SetTexture(texture);
  } else if (auto* made = static_cast<TextureFragment*>(mCore->Create(Kind::TextureFragment, 0))) {
    made->SetTexture(texture);
    // A fragment that the list refuses is released here, since nothing else holds it.
    if (fragments->Append(made) != 0) made->Release();
  }
  segment->ReleaseTextureFragments(&fragments);
  return 0;
}

int BPlanUtilImp::SetMeshUVScale(Node* node, float sizeU, float sizeV) {
  Ref<SceneGraphUtil> util = SceneUtil();
  Mesh* mesh = util ? util->FindMesh(node) : nullptr;
  if (!mesh) return 0;
  // The box starts inverted, with each minimum above its maximum, the usual start for a box that
  // is grown vertex by vertex.
  float box[6] = {3.4028235e38f, -3.4028235e38f, 3.4028235e38f, -3.4028235e38f, 3.4028235e38f, -3.4028235e38f};
  util->GetFrameBoundingBox(mesh, box);
  // Axis 2 (y) gives U and axis 1 (x) gives V. Both calls must get the same box and axes, or the
  // scale would not fit the coordinates just made.
  util->GenerateUVs(mesh, box, 2, 1);
  util->SetUVScaleMatrix(mesh, box, 2, 1, sizeU, sizeV);
  return 0;
}

int BPlanUtilImp::ApplyMaterial(BFloor* floor, Node* node, int, int type) {
  // The range check protects the index into kMaterials below. A null floor ends the call before
  // the mesh is looked up.
  if (!floor || type < 0 || type > 2) return 0;
  Ref<SceneGraphUtil> util = SceneUtil();
  if (!util || !util->FindMesh(node)) return 0;
  // The plan keeps no material parameters of its own: every key takes the
  // default of its type.
  PropertySet* const parameters = nullptr;
  const MaterialDefaults& d = kMaterials[type];
  const float red = GetFloatProperty(parameters, "color_red", d.red);
  const float green = GetFloatProperty(parameters, "color_green", d.green);
  const float blue = GetFloatProperty(parameters, "color_blue", d.blue);
  const float ambient = GetFloatProperty(parameters, "ambient_color_factor", d.ambient);
  const float diffuse = GetFloatProperty(parameters, "diffuse_color_factor", d.diffuse);
  const float emissive = GetFloatProperty(parameters, "emissive_color_factor", d.emissive);
  const float specular = GetFloatProperty(parameters, "specular_color_factor", d.specular);
  const float power = GetFloatProperty(parameters, "specular_power", d.power);
  Ref<Material> material(
      util->CreateColorMaterial(red, green, blue, ambient, diffuse, emissive, specular, power));
  if (material) SetMeshMaterial(node, material.get());
  const char* texture = GetStringProperty(parameters, "diffuse_texture", d.texture);
  // Texture and coordinates go together: the mesh gets new coordinates only when a texture was
  // loaded to show on it. An empty name counts as no texture.
  if (texture && *texture) {
    if (Texture* loaded = LoadPlanTexture(floor, texture)) {
      SetMeshTexture(node, loaded);
      SetMeshUVScale(node, GetFloatProperty(parameters, "diffuse_u_size", d.uSize),
                     GetFloatProperty(parameters, "diffuse_v_size", d.vSize));
    }
  }
  return 0;
}

int BPlanUtilImp::ApplyMaterialByName(SceneGraph* scene, const char* pattern, int type) {
  Ref<StringUtil> text = Ref<StringUtil>::Adopt(AcquireInstanceAs<StringUtil>(mCore));
  SceneList meshes(scene, Kind::Mesh, IteratorType::Read);
  if (!text || !meshes || !pattern) return 0;
  for (meshes->First(); !meshes->IsEnd(); meshes->Next()) {
    auto* mesh = Current<Mesh>(meshes.operator->());
    const char* name = NameOf(mesh);
    // ConsumePattern is given the address of the local pointer, so it may move name without
    // touching the mesh's own name. 0 means a match.
    if (!mesh || !name || text->ConsumePattern(&name, pattern) != 0) continue;
    ApplyMaterial(nullptr, mesh->GetNode(), 0, type);
  }
  return 0;
}

int BPlanUtilImp::NumberNodes(SceneGraph* scene, const char* pattern) {
  Ref<StringUtil> text = Ref<StringUtil>::Adopt(AcquireInstanceAs<StringUtil>(mCore));
  SceneList nodes(scene, Kind::Node, IteratorType::Read);
  if (!text || !nodes || !pattern) return 0;
  // Counts matches, not nodes: with names Wall, Door, Wall and a pattern that matches Wall, the
  // result is Wall0, Door, Wall1. A second run appends to the names already numbered if they still
  // match.
  int number = 0;
  for (nodes->First(); !nodes->IsEnd(); nodes->Next()) {
    Name* name = InterfaceOf<Name>(Current<Node>(nodes.operator->()));
    const char* old = name ? name->GetName() : nullptr;
    // A separate cursor, because matching may advance it and the whole old name is needed
    // afterwards.
    const char* cursor = old;
    if (!old || text->ConsumePattern(&cursor, pattern) != 0) continue;
    char digits[16];
    text->FormatInt(number++, digits, sizeof digits);
    // The new name is built in its own string before SetName runs, since old may point into the
    // storage that SetName replaces.
    const std::string renamed = std::string(old) + digits;
    name->SetName(renamed.c_str());
  }
  return 0;
}

void BPlanUtilImp::SetAnimationBelow(Node* node, Animation* animation, int depth) {
  // The node is set before its children are visited, so nodes get the animation from the top down.
  // The child list stays held while the recursion runs below it.
  node->SetAnimation(animation);
  if (depth > 10000) return;  // a node tree is never this deep; a cycle is
  Iterator* children = node->GetChildNodes(IteratorType::Read);
  if (!children) return;
  for (children->First(); !children->IsEnd(); children->Next())
    if (auto* child = Current<Node>(children)) SetAnimationBelow(child, animation, depth + 1);
  node->ReleaseChildNodes(&children);
}

int BPlanUtilImp::SetAnimationTree(SceneGraph* scene, Node* node, Animation* animation) {
  if (!node) return 0;
  // Without an animation the scene's first one is used. If the scene has none, the tree keeps what
  // it has, so null can't be used to clear animations.
  if (!animation) {
    SceneList animations(scene, Kind::Animation, IteratorType::Read);
    if (!animations) return 0;
    animations->First();
    animation = animations->IsEnd() ? nullptr : Current<Animation>(animations.operator->());
    if (!animation) return 0;
  }
  SetAnimationBelow(node, animation, 0);
  return 0;
}

Node* BPlanUtilImp::CreateCollisionOuterPath(SceneGraph* scene, Iterator* points) {
  if (!points || points->GetCount() < 2) return nullptr;
  Ref<SceneGraphUtil> util = SceneUtil();
  if (!util) return nullptr;
  Node* node = util->CreateNode(scene, "CollisionOuterPath", nullptr, 0, 0, 0, 0, 0, 0, 1);
  if (!node) return nullptr;
  points->Last();
  // Starting from the last point makes the closing side come first: points A, B, C give the quads
  // C-A, A-B, B-C. With two points the same side is laid twice, once in each direction.
  BPoint* previous = Current<BPoint>(points);
  for (points->First(); !points->IsEnd(); points->Next()) {
    BPoint* point = Current<BPoint>(points);
    if (previous && point)
      util->AppendGridQuad(scene, node, static_cast<float>(previous->GetX()), static_cast<float>(previous->GetY()),
                           0.0f, static_cast<float>(point->GetX()), static_cast<float>(point->GetY()), 0.0f, 0.0f,
                           0.0f, 100.0f, 0.0f, 0.0f, 100.0f, 80000.0f);
    // Taken over even when null, so an entry that is not a point drops the sides before and after
    // it instead of bridging them.
    previous = point;
  }
  if (Mesh* mesh = util->FindMesh(node)) {
    // Collision is set on the mesh and visibility on its node, so the wall stays out of sight and
    // still takes part in collision. If no quad produced a mesh, the bare node is returned.
    mesh->SetMeshCollision(1);
    if (Animatable* animatable = InterfaceOf<Animatable>(node)) animatable->SetVisible(0);
  }
  return node;
}

Node* BPlanUtilImp::CreateOutlineMesh(SceneGraph* scene, ElementContainer* outlines, const char* name, bool flip,
                                      int option) {
  if (!outlines) return nullptr;
  // The holes are checked before anything is made, so a refused outline leaves no node behind.
  // With another option the lists go to the mesh builder unchecked.
  if (option == -1) {
    ScopedIterator lists(outlines, IteratorType::Read);
    if (!lists) return nullptr;
    lists->First();
    auto* outer = lists->IsEnd() ? nullptr : Current<ElementContainer>(lists.get());
    ScopedIterator outline(outer, IteratorType::Read);
    if (outline)
      for (lists->Next(); !lists->IsEnd(); lists->Next()) {
        ScopedIterator hole(Current<ElementContainer>(lists.get()), IteratorType::Read);
        if (!hole) continue;
        // A single point outside the outline refuses the whole mesh. An entry that is not a point
        // does too, because IsPointInOutline answers false for null.
        for (hole->First(); !hole->IsEnd(); hole->Next())
          if (!IsPointInOutline(outline.get(), Current<BPoint>(hole.get()))) return nullptr;
      }
  }
  Ref<SceneGraphUtil> util = SceneUtil();
  return util ? util->CreatePolygonMesh(scene, name, outlines, flip, option) : nullptr;
}

Node* BPlanUtilImp::CreateRoomSurface(BRoom* room, bool ceiling) {
  if (!room) return nullptr;
  Iterator* outline = room->GetOutlinePoints();
  // Only the number of points is needed here, for the budget. The list is given back at once,
  // before the polygonizer works on the same room.
  const int count = outline ? outline->GetCount() : 0;
  if (outline) room->ReleaseOutlinePoints(&outline);
  if (count == 0) return nullptr;
  BFloor* floor = room->GetFloor();
  BPlanTool* tool = floor ? floor->GetPlanTool() : nullptr;
  SceneGraph* scene = tool ? tool->GetSceneGraph() : nullptr;
  Ref<SceneGraphUtil> util = SceneUtil();
  if (!scene || !util) return nullptr;
  // The node, and a vertex for each outline point, from the build's budget.
  if (!PlanBuildPass::Take(LoadBudget::kPlanNodes, 1) || !PlanBuildPass::Take(LoadBudget::kPlanRoomVertices, count))
    return nullptr;
  // Made after both charges went through, so a room the budget refuses leaves the scene as it was.
  Node* node =
      util->CreateNode(scene, ceiling ? "Ceiling" : "Floor", tool->GetNode(), 0, 0, 0, 0, 0, 0, 1);
  if (!node) return nullptr;

  Ref<Mesh> mesh(static_cast<Mesh*>(mCore->Create(Kind::Mesh, 0)));
  Ref<MeshFrame> frame(static_cast<MeshFrame*>(mCore->Create(Kind::MeshFrame, 0)));
  Ref<FaceSegment> segment(static_cast<FaceSegment*>(mCore->Create(Kind::FaceSegment, 0)));
  Ref<VertexSegment> vertices(static_cast<VertexSegment*>(mCore->Create(Kind::VertexSegment, 0)));
  Ref<FaceArray> faces(static_cast<FaceArray*>(mCore->Create(Kind::FaceArray, 0)));
  Ref<PositionArray> positions(static_cast<PositionArray*>(mCore->Create(Kind::PositionArray, 0)));
  Animatable* meshFrames = InterfaceOf<Animatable>(mesh.get());
  // All parts or none: if one could not be created, nothing is linked and the node is removed at
  // the end.
  bool built = mesh && frame && segment && vertices && faces && positions && meshFrames;
  if (built) {
    // The chain is linked from the outside in, mesh to node, frame to mesh, segment to frame,
    // while its arrays are still empty. The polygonizer then fills positions and faces, and the
    // positions are attached only once that has worked.
    mesh->SetNode(node);
    if (Iterator* list = scene->GetList(Kind::Mesh, IteratorType::Edit)) {
      list->Append(mesh.get());
      scene->ReleaseList(Kind::Mesh, &list);
    }
    if (Iterator* list = meshFrames->GetFrames(IteratorType::Edit)) {
      list->Append(frame.get());
      meshFrames->ReleaseFrames(&list);
    }
    if (Iterator* list = frame->GetFaceSegments(IteratorType::Edit)) {
      list->Append(segment.get());
      frame->ReleaseFaceSegments(&list);
    }
    vertices->SetNode(node);
    if (Iterator* list = segment->GetVertexSegments(IteratorType::Edit)) {
      list->Append(vertices.get());
      segment->ReleaseVertexSegments(&list);
    }
    faces->SetArgument(0);  // a triangle list
    segment->SetFaceArray(faces.get());

    // Exceptions stop here so that the node can still be removed. Running out of memory is also
    // reported to the build pass; other exceptions cost just this room its surface.
    try {
      Ref<BPolygonizer> polygonizer(static_cast<BPolygonizer*>(mCore->Create(Kind::BPolygonizer, 0)));
      if (polygonizer) polygonizer->TriangulateRoom(room, positions.get(), faces.get(), ceiling);
    } catch (const std::bad_alloc&) {
      // The room goes without its mesh, and the build with it.
      PlanBuildPass::NoteOutOfMemory();
      built = false;
    } catch (...) {
      built = false;
    }
  }
  // Doubles as the success flag: it is 0 when a part was missing or the triangulation threw. An
  // outline of 4 points that yields 12 vertices has 8 more to charge below.
  int produced = built ? positions->GetCount() : 0;
  // Vertices past the outline's (its holes') are charged as well.
  if (produced > count && !PlanBuildPass::Take(LoadBudget::kPlanRoomVertices, produced - count)) {
    built = false;
    produced = 0;
  }
  if (built) {
    vertices->SetPositionArray(positions.get());
    if (produced > 0) {
      Ref<NormalArray> normals(static_cast<NormalArray*>(mCore->Create(Kind::NormalArray, 0)));
      if (normals) {
        // One normal for each position, in the same order. Floors face up and ceilings face down,
        // matching the ceiling flag given to the polygonizer.
        for (int i = 0; i < produced; i++) normals->AppendValue(0.0f, 0.0f, ceiling ? -1.0f : 1.0f);
        vertices->SetNormalArray(normals.get());
      }
    }
  }
  // The common exit for failures after the node was made: a missing part, an exception, a refused
  // charge or a triangulation without vertices.
  if (produced == 0) {
    scene->RemoveNode(node);
    return nullptr;
  }
  return node;
}

// ---- editing helpers ----------------------------------------------------------

int BPlanUtilImp::FlagWallRebuild(BWall* wall, int depth) {
  if (!wall) return 0;
  // Works in turn with FlagPointRebuild, each call one level shallower, so the depth is what ends
  // the walk in a closed ring of walls. Depth 3 flags this wall, the walls at its ends and the
  // walls at the far ends of those.
  wall->SetFlags(1, true);
  if (depth > 0) {
    for (int end = 0; end < 2; end++) {
      BPoint* point = wall->GetPoint(end);
      if (!point) continue;
      point->SetFlags(1, true);
      FlagPointRebuild(point, depth - 1);
    }
  }
  return 0;
}

int BPlanUtilImp::FlagPointRebuild(BPoint* point, int depth) {
  PointWalls walls(point, IteratorType::Read);
  if (!walls) return 1;
  for (walls->First(); !walls->IsEnd(); walls->Next()) {
    BWall* wall = Current<BWall>(walls.get());
    if (!wall) continue;
    wall->SetFlags(1, true);
    // At depth 0 this passes -1, which flags the wall again and goes no further. The point's own
    // walls are therefore flagged at whatever depth the call was made.
    FlagWallRebuild(wall, depth - 1);
    for (int end = 0; end < 2; end++)
      if (BPoint* p = wall->GetPoint(end)) p->SetFlags(1, true);
  }
  return 0;
}

BPoint* BPlanUtilImp::FindNearestPoint(BFloor* floor, BWall*, BPoint** ref, BPoint* exclude, double* best) {
  if (!ref || !*ref || !best) return nullptr;
  BPoint* from = *ref;
  FloorList points(floor, Kind::BPoint, IteratorType::Read);
  if (!points) return nullptr;
  BPoint* nearest = nullptr;
  for (points->First(); !points->IsEnd(); points->Next()) {
    BPoint* p = Current<BPoint>(points.get());
    // Points without walls are passed over, so a new end can't join a loose point. The wall test
    // comes last because it has to open a list.
    if (!p || p == from || p == exclude || !HasWall(p)) continue;
    const double dx = p->GetX() - from->GetX(), dy = p->GetY() - from->GetY(), dz = p->GetZ() - from->GetZ();
    // Measured in space, so points straight above each other count as apart.
    const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    // *best is both the limit going in and the distance coming out. Being strict, the test keeps
    // the first of several equally near points.
    if (distance < *best) {
      *best = distance;
      nearest = p;
    }
  }
  return nearest;
}

int BPlanUtilImp::SnapWallEnd(BFloor* floor, BWall* wall, BPoint** end, BPoint* exclude) {
  if (!wall || !end || !*end) return 0;
  double best = kFarAway;
  BPoint* target = FindNearestPoint(floor, wall, end, exclude, &best);
  if (target && best < kSnapDistance) {
    // The ends are compared with *end before it is overwritten; once it holds the target, the
    // wall's old end could no longer be recognised.
    if (wall->GetPoint(0) == *end)
      wall->SetPoint(0, target);
    else if (wall->GetPoint(1) == *end)
      wall->SetPoint(1, target);
    *end = target;
    // Flagged after the wall has its new end, so the flags also reach the walls already standing
    // at the target.
    FlagWallRebuild(wall, 3);
  } else if (floor) {
    // No point was near enough, so the end stays a separate point and has to be listed, or later
    // searches of the floor would not find it.
    FloorList points(floor, Kind::BPoint, IteratorType::Edit);
    if (points) points->Append(*end);
  }
  return 0;
}

bool BPlanUtilImp::ConnectWallEnd(BWall* wall, BPoint* end, BPoint* target, int index, bool intersect) {
  if (!wall || !end || !target) return false;
  BWall* first = nullptr;
  {
    PointWalls walls(target, IteratorType::Read);
    if (!walls) return false;
    walls->First();
    // Only the target's first wall is used; its line is the one the new wall may be cut against.
    // The list is held just for this block, ahead of the changes below.
    first = walls->IsEnd() ? nullptr : Current<BWall>(walls.get());
  }
  if (!first || !first->GetPoint(0) || !first->GetPoint(1)) return false;

  bool joined = false;
  BPoint* far = OtherEnd(wall, end);
  BPoint* other = OtherEnd(first, target);
  if (intersect && far && other) {
    double x = 0, y = 0;
    if (IntersectLines(&x, &y, far->GetX(), far->GetY(), end->GetX(), end->GetY(), other->GetX(), other->GetY(),
                       target->GetX(), target->GetY())) {
      auto distance = [x, y](BPoint* p) { return std::hypot(p->GetX() - x, p->GetY() - y); };
      // The meeting point counts only if it lies nearer to the ends being joined than to the far
      // ends. A wall from (0,0) to (90,0) and a target wall from (100,100) to (100,10) meet at
      // (100,0): 10 against 100 on both, so the target moves there.
      if (distance(end) < distance(far) && distance(target) < distance(other)) {
        // The target itself moves, so other walls that share this point move their corner with it.
        target->SetX(x);
        target->SetY(y);
        FlagWallRebuild(wall, 3);
        joined = true;
      }
    }
  }
  if (!joined) {
    const double dx = target->GetX() - end->GetX(), dy = target->GetY() - end->GetY();
    auto shift = [dx, dy](BPoint* p) {
      if (!p) return;
      p->SetX(p->GetX() + dx);
      p->SetY(p->GetY() + dy);
    };
    if (target == wall->GetPoint(0)) {
      shift(wall->GetPoint(1));
    } else if (end == wall->GetPoint(1)) {
      // The wall takes the target as its end and its other end is shifted by the same amount,
      // which keeps length and direction. With the end at (90,0) and the target at (100,10), the
      // other end moves from (0,0) to (10,10).
      wall->SetPoint(1, target);
      shift(wall->GetPoint(0));
    } else {
      shift(wall->GetPoint(0));
    }
  }
  // index is not checked against end, so the caller must pass the position that end has in the
  // wall.
  wall->SetPoint(index, target);
  return joined;
}

// ---- lists -----------------------------------------------------------------------

bool BPlanUtilImp::ListContains(Iterator* list, Element* element) {
  // The search moves the list's own cursor, so a caller that is walking the same list loses its
  // place.
  if (!list) return false;
  for (list->First(); !list->IsEnd(); list->Next())
    if (static_cast<Element*>(list->GetCurrent()) == element) return true;
  return false;
}

int BPlanUtilImp::CountMissing(Iterator* a, Iterator* b) {
  // A list lacks nothing of itself, and walking it inside its own search would share one cursor. A
  // null a contains nothing, so all of b then counts as missing; duplicates in b count each time.
  if (!b || a == b) return 0;
  int missing = 0;
  for (b->First(); !b->IsEnd(); b->Next())
    if (!ListContains(a, static_cast<Element*>(b->GetCurrent()))) missing++;
  return missing;
}

int BPlanUtilImp::RemoveFromList(Iterator* list, Element* element) {
  if (!list) return 0;
  for (list->First(); !list->IsEnd(); list->Next())
    if (static_cast<Element*>(list->GetCurrent()) == element) {
      // The walk stops right after the removal, so later duplicates stay in the list.
      list->RemoveCurrent();
      break;
    }
  return 0;
}

BWall* BPlanUtilImp::FindWallBetween(BPoint* a, BPoint* b) {
  PointWalls walls(a, IteratorType::Read);
  if (!walls) return nullptr;
  for (walls->First(); !walls->IsEnd(); walls->Next()) {
    BWall* wall = Current<BWall>(walls.get());
    if (!wall) continue;
    BPoint* p0 = wall->GetPoint(0);
    BPoint* p1 = wall->GetPoint(1);
    // A wall may have been drawn from either end, so both directions match. The early return still
    // releases the list, through the holder's destructor.
    if ((p0 == a && p1 == b) || (p0 == b && p1 == a)) return wall;
  }
  return nullptr;
}

// ---- room tracing -----------------------------------------------------------------

bool BPlanUtilImp::IsPointInOutline(Iterator* outline, BPoint* point) {
  if (!outline || !point) return false;
  const double x = point->GetX(), y = point->GetY();
  outline->Last();
  BPoint* p = Current<BPoint>(outline);
  bool inside = false;
  for (outline->First(); !outline->IsEnd(); outline->Next()) {
    BPoint* q = Current<BPoint>(outline);
    if (!q) continue;
    if (p) {
      const double px = p->GetX(), py = p->GetY(), qx = q->GetX(), qy = q->GetY();
      // A ray to the right of the point flips the answer at each side it crosses. The height test
      // includes one end and not the other, so a shared corner counts once and a level side is
      // skipped, which also rules out a division by zero. For (5,5) in a square from 0 to 10, only
      // the side at x = 10 counts: inside.
      if (((qy <= y && y < py) || (py <= y && y < qy)) && qx + (px - qx) * (y - qy) / (py - qy) > x)
        inside = !inside;
    }
    p = q;
  }
  return inside;
}

int BPlanUtilImp::CollectFloorPoints(BFloor* floor, Iterator* pending, int heightOnly) {
  if (!pending) return 0;
  // Cleared first, so a floor without a point list leaves pending empty and not holding the points
  // of an earlier call.
  pending->RemoveAll();
  float storey = 0.0f;
  if (floor) floor->GetValue(4, &storey);
  FloorList points(floor, Kind::BPoint, IteratorType::Read);
  if (!points) return 0;
  for (points->First(); !points->IsEnd(); points->Next()) {
    BPoint* point = Current<BPoint>(points.get());
    PointWalls walls(point, IteratorType::Read);
    if (!walls || walls->GetCount() == 0) continue;
    // Without the height filter the point is taken at once and the loop doesn't run. With it, one
    // wall of storey height is enough, so walls of other heights can still meet at a taken point;
    // the trace tests each wall again.
    bool take = !heightOnly;
    for (walls->First(); !take && !walls->IsEnd(); walls->Next())
      if (BWall* wall = Current<BWall>(walls.get()))
        take = std::fabs(wall->GetHeight() - storey) <= kHeightTolerance;
    if (take) pending->Append(point);
  }
  return 0;
}

int BPlanUtilImp::AssignRoomToWalls(Iterator* outline, BRoom* room, int inner) {
  if (!outline) return 0;
  outline->Last();
  BPoint* p = Current<BPoint>(outline);
  for (outline->First(); !outline->IsEnd(); outline->Next()) {
    BPoint* q = Current<BPoint>(outline);
    if (q && p) {
      PointWalls walls(q, IteratorType::Read);
      if (walls)
        for (walls->First(); !walls->IsEnd(); walls->Next()) {
          BWall* wall = Current<BWall>(walls.get());
          if (!wall) continue;
          BPoint* source = wall->GetPoint(0);
          BPoint* destination = wall->GetPoint(1);
          if (!((source == q && destination == p) || (source == p && destination == q))) continue;
          // A wall running with the outline (source is p) has the room on side 0 when inner is set
          // and on side 1 otherwise. A wall drawn the other way round swaps the two.
          const bool side0 = (source == p && inner) || (source != p && !inner);
          wall->SetRoom(side0 ? 0 : 1, room);
          // One wall for each side of the outline: a second wall between the same two points is
          // left without this room.
          break;
        }
    }
    p = q;
  }
  return 0;
}

bool BPlanUtilImp::IsPointSettled(BPoint* point) {
  PointWalls walls(point, IteratorType::Read);
  // A point without a wall list, or with an empty one, counts as settled: no wall of it still
  // waits for a room.
  if (!walls) return true;
  for (walls->First(); !walls->IsEnd(); walls->Next()) {
    BWall* wall = Current<BWall>(walls.get());
    if (wall && (!wall->GetRoom(0) || !wall->GetRoom(1))) return false;
  }
  return true;
}

bool BPlanUtilImp::DropSettledPoint(Iterator* pending) {
  // Unlike the other list helpers, this one doesn't rewind: it works on the entry where the caller
  // left the cursor.
  if (!pending || pending->IsEnd()) return false;
  BPoint* point = Current<BPoint>(pending);
  if (!point || !IsPointSettled(point)) return false;
  pending->RemoveCurrent();
  return true;
}

bool BPlanUtilImp::WallAvoidsPending(BWall* wall, Iterator* pending) {
  if (!wall) return true;
  // Moves pending's cursor. The trace makes the same test through a set of the pending points,
  // which spares it a walk of the list for each wall.
  return !ListContains(pending, wall->GetPoint(0)) && !ListContains(pending, wall->GetPoint(1));
}

int BPlanUtilImp::TraceRoomOutline(BFloor* floor, Iterator* pending, Iterator* outline, int turnRight,
                                   int heightOnly) {
  if (!pending || !outline) return 0;
  float storey = 0.0f;
  if (floor) floor->GetValue(4, &storey);
  // Accepts all heights unless heightOnly is set. Without a floor the storey height compared
  // against is 0.
  auto wrongHeight = [&](BWall* wall) {
    return heightOnly && std::fabs(wall->GetHeight() - storey) > kHeightTolerance;
  };

  // 2. The start: the highest pending point, the rightmost of level ones.
  // The same pass gathers the pending points for the wall test below.
  mPendingPoints.Reset(static_cast<size_t>(std::max(pending->GetCount(), 0)));
  BPoint* start = nullptr;
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  for (pending->First(); !pending->IsEnd(); pending->Next()) {
    auto* element = static_cast<Element*>(pending->GetCurrent());
    mPendingPoints.Insert(element);
    BPoint* p = KindCastAs<BPoint>(element);
    if (!p) continue;
    const double x = p->GetX(), y = p->GetY();
    if (!start) {
      start = p;
      minX = maxX = x;
      minY = maxY = y;
      continue;
    }
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
    const double dy = y - start->GetY();
    // Heights within the tolerance count as level and the larger x decides. A start at the top
    // edge has no pending point above it, so it lies on the border of the whole group.
    if (std::fabs(dy) <= kHeightTolerance ? x > start->GetX() : dy > 0) start = p;
  }
  if (!start) return 0;
  // The middle of the bounding box, not the average of the points: x from 0 to 400 gives 200
  // however the points are spread. It serves as the direction of the first step, when there is no
  // previous point to come from.
  const float centreX = static_cast<float>(minX + (maxX - minX) * 0.5);
  const float centreY = static_cast<float>(minY + (maxY - minY) * 0.5);

  // 1. Walls no trace may take: those with a room on both sides, those
  // away from the pending points, and those a dead end gave up. The first
  // two are asked of each wall as the trace meets it (neither changes while
  // a trace runs), so a trace costs the walls at the points it passes.
  std::unordered_set<BWall*> givenUp;
  auto isExcluded = [&](BWall* wall) {
    // A wall with a room on just one side stays open, because its other side still borders a room
    // to be traced.
    if (wall->GetRoom(0) && wall->GetRoom(1)) return true;
    if (!mPendingPoints.Contains(wall->GetPoint(0)) && !mPendingPoints.Contains(wall->GetPoint(1))) return true;
    return givenUp.count(wall) != 0;
  };

  // A trace takes at most as many steps as the floor has points and walls
  // (never fewer than a small floor always had), so that an outline of any
  // length closes.
  int stepLimit = 0;
  // For example, 30 points and 35 walls give 65, raised to 200 below, while 300 and 320 give 620.
  for (int kind : {Kind::BPoint, Kind::BWall}) {
    FloorList list(floor, kind, IteratorType::Read);
    if (list) stepLimit += std::max(list->GetCount(), 0);
  }
  stepLimit = std::max(stepLimit, kTraceSteps);

  // The outline as it grows, and each of its points' position in it: a
  // point is in it at most once, since meeting one closes the cycle.
  std::vector<BPoint*> path;
  std::unordered_map<BPoint*, int> position;
  // Keeps three records in step: the path, the index of each point in it and the caller's outline.
  // The index is the path's size before the push. Backing out of a dead end must undo all three.
  auto add = [&](BPoint* point) {
    position.emplace(point, static_cast<int>(path.size()));
    path.push_back(point);
    outline->Append(point);
  };

  // 3. and 4. Walk from point to point, keeping to one side.
  add(start);
  BPoint* q = start;
  BPoint* previous = nullptr;
  BWall* lastWall = nullptr;
  for (int steps = 0; steps < stepLimit; steps++) {
    const bool firstStep = previous == nullptr;
    // From the start the direction points to the centre; afterwards it is the direction of the
    // last step.
    const Vec2f d = firstStep ? Normalized(centreX - static_cast<float>(q->GetX()),
                                           centreY - static_cast<float>(q->GetY()))
                              : Normalized(static_cast<float>(q->GetX() - previous->GetX()),
                                           static_cast<float>(q->GetY() - previous->GetY()));
    BWall* bestWall = nullptr;
    BPoint* next = nullptr;
    float bestAngle = kTwoPi;
    {
      PointWalls walls(q, IteratorType::Read);
      if (walls)
        for (walls->First(); !walls->IsEnd(); walls->Next()) {
          BWall* wall = Current<BWall>(walls.get());
          if (!wall || isExcluded(wall)) continue;
          BPoint* v = OtherEnd(wall, q);
          // The walk may not turn straight back, so a point with no other usable wall leaves next
          // null and is handled as a dead end.
          if (!v || v == previous || v == q || wrongHeight(wall)) continue;
          // Points from the neighbour back to q, so the angle is measured from the way the walk
          // came: going straight on gives half a turn and a tight turn gives a small angle.
          const Vec2f u = Normalized(static_cast<float>(q->GetX() - v->GetX()),
                                     static_cast<float>(q->GetY() - v->GetY()));
          // acos is taken of a cosine kept inside [-1, 1].
          float angle = std::acos(std::clamp(d.x * u.x + d.y * u.y, -1.0f, 1.0f));
          const float cross = d.x * u.y - d.y * u.x;
          // Heading along +x with turnRight, a neighbour on the right gets 90 degrees and one on
          // the left 270, so the smallest angle is the sharpest right turn. Without turnRight the
          // sides swap. The first step is measured as for turnRight: from (10,10) towards (5,5),
          // the neighbour (0,10) gets 135 degrees and (10,0) gets 225, so the walk sets off along
          // the top.
          if ((cross < 0 && (turnRight || firstStep)) || (cross > 0 && !turnRight && !firstStep))
            angle = kTwoPi - angle;
          if (angle < bestAngle) {
            bestAngle = angle;
            bestWall = wall;
            next = v;
          }
        }
    }
    if (next) {
      // A point met again closes the cycle there.
      const auto met = position.find(next);
      if (met != position.end()) {
        outline->First();
        // Drops the lead-in before the cycle: with the path A, B, C, D and B met again, its index
        // is 1, so A goes and B, C, D remain. The closing point is not repeated.
        for (int i = 0; i < met->second; i++) outline->RemoveCurrent();
        break;
      }
      add(next);
      previous = q;
      q = next;
      // The wall the walk arrived by, kept so that it can be given up if q turns out to be a dead
      // end.
      lastWall = bestWall;
      continue;
    }
    // A dead end: back up to the last point that still offers a way on.
    // When that is the dead end itself, or no point is left, every further
    // step would find the same dead end: the trace is over.
    const size_t length = path.size();
    while (!path.empty()) {
      BPoint* o = path.back();
      int open = 0;
      {
        PointWalls walls(o, IteratorType::Read);
        if (walls)
          for (walls->First(); !walls->IsEnd(); walls->Next()) {
            BWall* wall = Current<BWall>(walls.get());
            if (wall && !isExcluded(wall) && !wrongHeight(wall)) open++;
          }
      }
      // One usable wall is the way in, so a way on needs a second. Walls already given up don't
      // count, which is how a branch that led nowhere stops looking open.
      if (open >= 2) {
        BPoint* before = path.size() >= 2 ? path[path.size() - 2] : nullptr;
        // Restores the state the walk had on arriving at this point. The path stores no walls, so
        // the one it came by is looked up again.
        q = o;
        previous = before;
        lastWall = before ? FindWallBetween(o, before) : nullptr;
        break;
      }
      // When several points fall in a row this is the same wall each time; the walls before it are
      // given up only when the walk runs into them again.
      if (lastWall) givenUp.insert(lastWall);
      // Forgotten as well as removed, or reaching this point again would be taken for a closed
      // cycle.
      position.erase(o);
      path.pop_back();
      outline->Last();
      outline->RemoveCurrent();
    }
    if (path.empty() || path.size() == length) break;
  }

  // 5. Fewer than 3 points make no cycle: the start leaves the pending list.
  if (outline->GetCount() < 3) {
    // Without this, another call with the same pending list would choose the same start and fail
    // the same way. The outline is emptied so that the caller can tell from its count that no room
    // was found.
    RemoveFromList(pending, start);
    outline->RemoveAll();
  }
  return 0;
}

}  // namespace MRV2
