// Small test doubles of the plan elements the plan utility and the
// polygonizer work on (points, walls, rooms, floors, a plan tool) and of the
// scene construction service, which records what it is asked to build.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "core/Core.h"
#include "core/ElementContainer.h"
#include "core/Iterator.h"
#include "interfaces/BPlanTool.h"
#include "interfaces/SceneGraphUtil.h"
#include "plan/BFloor.h"
#include "plan/BPoint.h"
#include "plan/BPolygonizer.h"
#include "plan/BRoom.h"
#include "plan/BWall.h"
#include "scene/Material.h"
#include "scene/Mesh.h"
#include "scene/Node.h"
#include "scene/SceneGraph.h"
#include "tests/plan/PlanTestSupport.h"

namespace MRV2Test {

using namespace MRV2;

/// A container held by a Ref.
inline Ref<ElementContainer> NewList(Core* core) {
  return Ref<ElementContainer>(static_cast<ElementContainer*>(core->Create(Kind::ElementContainer, 0)));
}

// Stands in for a point with public coordinates and flags. The point never fills its own wall
// list: FakeWall::SetPoint and FakeWall::Detach keep it in step with the wall ends.
class FakePoint : public ElementBase<BPoint> {
public:
  FakePoint(Core* core, double x, double y, double z)
      : ElementBase<BPoint>(core), x(x), y(y), z(z), walls(NewList(core)) {}
  int GetKind() override { return Kind::BPoint; }
  double GetX() override { return x; }
  int SetX(double v) override { x = v; return 0; }
  double GetY() override { return y; }
  int SetY(double v) override { y = v; return 0; }
  double GetZ() override { return z; }
  int SetZ(double v) override { z = v; return 0; }
  // With noWallList set the caller gets a null iterator, while the container itself stays intact,
  // so walls can still attach and detach through the walls member.
  Iterator* GetWalls(int mode) override { return noWallList ? nullptr : walls->GetIterator(mode); }
  int ReleaseWalls(Iterator** it) override { return walls->ReleaseIterator(it); }
  // True as soon as one bit of the mask is set, not only when all are. A mask of 0 always gives
  // false.
  bool TestFlags(int mask) override { return (flags & mask) != 0; }
  // Changes only the bits in the mask. With flags 5 and mask 4, switching off gives 1, and
  // switching on again gives 5.
  int SetFlags(int mask, bool on) override {
    flags = on ? flags | mask : flags & ~mask;
    return 0;
  }
  int SetCornerNode(Node*) override { return 0; }
  Node* GetCornerNode() override { return nullptr; }
  // Kept as a plain pointer without taking a reference, so the floor has to stay alive for as long
  // as it is read through this point.
  int SetFloor(BFloor* f) override { floor = f; return 0; }
  BFloor* GetFloor() override { return floor; }

  double x, y, z;
  int flags = 0;
  bool noWallList = false;
  Ref<ElementContainer> walls;
  BFloor* floor = nullptr;
};

// Stands in for a wall between two points. The link is held twice, as a pointer in ends and as an
// entry in the point's wall list, so ends should be changed through SetPoint to keep both sides in
// agreement.
class FakeWall : public ElementBase<BWall> {
public:
  explicit FakeWall(Core* core) : ElementBase<BWall>(core) {}
  int GetKind() override { return Kind::BWall; }
  // The explicit check keeps any other index from reading outside the two-element array.
  BPoint* GetPoint(int end) override { return end == 0 || end == 1 ? ends[end] : nullptr; }
  // Moves one end of the wall: the old point drops the wall, the end is overwritten, then the new
  // point lists it. A null point just leaves the end open. Points are cast to FakePoint without a
  // check, so no other BPoint implementation may be passed.
  int SetPoint(int end, BPoint* point) override {
    // A bad index changes nothing, yet returns the same 0 as success, so the result cannot tell
    // the two apart.
    if (end != 0 && end != 1) return 0;
    if (auto* old = static_cast<FakePoint*>(ends[end])) Detach(old);
    ends[end] = point;
    if (auto* p = static_cast<FakePoint*>(point)) {
      bool present = false;
      Iterator* it = p->walls->GetIterator(IteratorType::Edit);
      // Looks for this wall first so that a point lists it once at most. A wall with both ends on
      // the same point is appended for end 0 and found here for end 1.
      for (it->First(); !it->IsEnd(); it->Next()) present = present || it->GetCurrent() == this;
      if (!present) it->Append(this);
      p->walls->ReleaseIterator(&it);
    }
    return 0;
  }
  // Masking with 1 folds any index into the array: 2 reads side 0, 3 reads side 1.
  float GetThickness(int side) override { return thickness[side & 1]; }
  int SetThickness(int side, float v) override { thickness[side & 1] = v; return 0; }
  // Stays 0 even after SetOwnThickness, which discards its argument. The values set with
  // SetThickness are still returned.
  int HasOwnThickness() override { return 0; }
  int SetOwnThickness(int) override { return 0; }
  BRoom* GetRoom(int side) override { return rooms[side & 1]; }
  // Records the room on the wall only. The room's own wall list is not touched, so a test that
  // needs both directions has to fill that list too.
  int SetRoom(int side, BRoom* room) override { rooms[side & 1] = room; return 0; }
  int SetHeight(float h) override { height = h; return 0; }
  float GetHeight() override { return height; }
  Iterator* GetHoles() override { return nullptr; }
  int ReleaseHoles(Iterator**) override { return 0; }
  bool TestFlags(int mask) override { return (flags & mask) != 0; }
  int SetFlags(int mask, bool on) override {
    flags = on ? flags | mask : flags & ~mask;
    return 0;
  }
  int SetWallNode(Node*, int) override { return 0; }
  Node* GetWallNode(int) override { return nullptr; }
  int SetFloor(BFloor* f) override { floor = f; return 0; }
  BFloor* GetFloor() override { return floor; }

  // Removes this wall from the point's list but leaves ends as it is; SetPoint overwrites that
  // entry right afterwards.
  void Detach(FakePoint* p) {
    Iterator* it = p->walls->GetIterator(IteratorType::Edit);
    for (it->First(); !it->IsEnd(); it->Next())
      if (it->GetCurrent() == this) {
        it->RemoveCurrent();
        // One removal is enough because SetPoint never adds a wall twice, and leaving here means
        // the iterator is not advanced after its current entry was removed.
        break;
      }
    p->walls->ReleaseIterator(&it);
  }

  BPoint* ends[2] = {};
  BRoom* rooms[2] = {};
  float thickness[2] = {4, 4};
  // Same default as FakeFloor::storeyHeight, so an untouched wall is exactly as high as an
  // untouched floor.
  float height = 230;
  int flags = 0;
  BFloor* floor = nullptr;
};

// Stands in for a room with five separate lists. Each getter hands out an edit iterator, which
// must go back through the release method of the same list.
class FakeRoom : public ElementBase<BRoom> {
public:
  explicit FakeRoom(Core* core)
      : ElementBase<BRoom>(core), outline(NewList(core)), pending(NewList(core)), walls(NewList(core)),
        children(NewList(core)), spare(NewList(core)) {}
  int GetKind() override { return Kind::BRoom; }
  int IsFinalRoom() override { return final; }
  int SetFinalRoom(int v) override { final = v; return 0; }
  bool IsOutline() override { return outlineFlag; }
  // Only the low byte is kept: 256 is stored as 0 and makes IsOutline false, 257 is stored as 1
  // and makes it true.
  int SetOutline(int v) override { outlineFlag = v & 0xff; return 0; }
  Iterator* GetOutlinePoints() override { return outline->GetIterator(IteratorType::Edit); }
  int ReleaseOutlinePoints(Iterator** it) override { return outline->ReleaseIterator(it); }
  Iterator* GetPendingPoints() override { return pending->GetIterator(IteratorType::Edit); }
  int ReleasePendingPoints(Iterator** it) override { return pending->ReleaseIterator(it); }
  Iterator* GetWalls() override { return walls->GetIterator(IteratorType::Edit); }
  int ReleaseWalls(Iterator** it) override { return walls->ReleaseIterator(it); }
  Iterator* GetChildRooms() override { return children->GetIterator(IteratorType::Edit); }
  int ReleaseChildRooms(Iterator** it) override { return children->ReleaseIterator(it); }
  Iterator* GetSpareList() override { return spare->GetIterator(IteratorType::Edit); }
  int ReleaseSpareList(Iterator** it) override { return spare->ReleaseIterator(it); }
  int SetRoomNode(Node* n) override { node = n; return 0; }
  Node* GetRoomNode() override { return node; }
  int SetFloor(BFloor* f) override { floor = f; return 0; }
  BFloor* GetFloor() override { return floor; }
  int ReservedOne() override { return 0; }
  int CreateLabels() override { return 0; }
  void ReservedTwo() override {}
  // Does nothing, so walls that point to this room through SetRoom keep doing so after the call.
  int DetachFromWalls() override { return 0; }

  // Adds the child to this room's list only; nothing is stored in the child about its parent.
  void AddChild(FakeRoom* child) {
    Iterator* it = children->GetIterator(IteratorType::Edit);
    it->Append(child);
    children->ReleaseIterator(&it);
  }

  Ref<ElementContainer> outline, pending, walls, children, spare;
  int final = 0;
  // A new room counts as an outline until SetOutline clears this.
  int outlineFlag = 1;
  Node* node = nullptr;
  BFloor* floor = nullptr;
};

// Stands in for the plan tool as a holder of a scene and a node, both plain pointers set by the
// test. Building is a no-op and there are no floors to iterate.
class FakePlanTool : public ElementBase<BPlanTool> {
public:
  explicit FakePlanTool(Core* core) : ElementBase<BPlanTool>(core) {}
  int GetKind() override { return Kind::BPlanTool; }
  int Build() override { return 0; }
  int Unbuild() override { return 0; }
  int Empty() override { return 0; }
  SceneGraph* GetSceneGraph() override { return scene; }
  int SetSceneGraph(SceneGraph* s) override { scene = s; return 0; }
  MRV2::Node* GetNode() override { return node; }
  int LinkNode(MRV2::Node* n) override { node = n; return 0; }
  Iterator* GetFloors(int) override { return nullptr; }
  int ReleaseFloors(Iterator**) override { return 0; }

  SceneGraph* scene = nullptr;
  MRV2::Node* node = nullptr;
};

// Stands in for a floor that offers point and wall lists and one numeric value. Its setters for
// dirty state, rebuild state and values store nothing, so tests set the public members directly.
class FakeFloor : public ElementBase<BFloor> {
public:
  explicit FakeFloor(Core* core) : ElementBase<BFloor>(core), points(NewList(core)), walls(NewList(core)) {}
  int GetKind() override { return Kind::BFloor; }
  int SetPlanTool(BPlanTool* t) override { tool = t; return 0; }
  BPlanTool* GetPlanTool() override { return tool; }
  int Build() override { return 0; }
  int Unbuild() override { return 0; }
  int Empty() override { return 0; }
  bool TestDirty(int) override { return false; }
  int SetDirty(int, int) override { return 0; }
  // Returns 1 without writing through the pointer, so the caller's variable keeps whatever it held
  // before.
  int GetRebuild(int, int*) override { return 1; }
  int SetRebuild(int, int) override { return 0; }
  // Index 4 is the only one answered: it writes storeyHeight and returns 0. Any other index
  // returns 1 and leaves the output unwritten.
  int GetValue(int which, float* out) override {
    if (which != 4) return 1;
    *out = storeyHeight;
    return 0;
  }
  int SetValue(int, float) override { return 1; }
  // The filter is ignored, so callers see the complete list, including elements a real filter
  // might leave out.
  Iterator* GetFilteredElements(int kind, int mode, ElementFilter**) override { return GetElements(kind, mode); }
  Iterator* GetElements(int kind, int mode) override {
    // Only points and walls have a list here. Any other kind ends in a null iterator, which the
    // caller has to expect.
    ElementContainer* list = kind == Kind::BPoint ? points.get() : kind == Kind::BWall ? walls.get() : nullptr;
    return list ? list->GetIterator(mode) : nullptr;
  }
  int ReleaseElements(int kind, Iterator** it) override {
    // Both branches are members of the same type, so the conditional picks one of them in place
    // and no temporary Ref is made. Every kind other than BPoint goes to the wall list.
    return (kind == Kind::BPoint ? points : walls)->ReleaseIterator(it);
  }
  int RemoveElement(int, Element*) override { return 1; }
  int Reserved(int, int) override { return 0; }
  BRoomManager* GetRoomManager(bool) override { return nullptr; }

  // FakePlan::Point and FakePlan::Wall do not register what they create here. A test adds elements
  // itself, for instance with FakePlan::Append.
  Ref<ElementContainer> points, walls;
  BPlanTool* tool = nullptr;
  float storeyHeight = 230;
};

/// Owns a set of fake plan elements and breaks their list cycles at the end.
class FakePlan {
public:
  explicit FakePlan(Core* core) : mCore(core) {}
  // Teardown runs in a fixed order: links and lists are cleared while every element is still held,
  // and only then are the references given back. Releasing first could leave the loops working on
  // destroyed elements.
  ~FakePlan() {
    // Clears the pointers directly instead of calling SetPoint, which would search each point's
    // list for the wall; the next loop empties those lists as a whole.
    for (FakeWall* w : mWalls) w->ends[0] = w->ends[1] = nullptr;
    // The Empty mode is requested for its effect on the list, and the returned iterator is not
    // used.
    for (FakePoint* p : mPoints) p->walls->GetIterator(IteratorType::Empty);
    for (FakeRoom* r : mRooms)
      for (ElementContainer* l : {r->outline.get(), r->pending.get(), r->walls.get(), r->children.get()})
        l->GetIterator(IteratorType::Empty);
    // Gives back the single reference that Keep took for each element, in order of creation.
    for (Element* e : mAll) e->Release();
  }
  // The plan keeps the reference; the caller gets a borrowed pointer that is good while the plan
  // lives and must not release it.
  FakePoint* Point(double x, double y, double z = 0) {
    auto* p = Keep(new FakePoint(mCore, x, y, z));
    mPoints.push_back(p);
    return p;
  }
  // Sets the ends through SetPoint, so both points list the new wall at once. Null may be passed
  // for an end that should stay open.
  FakeWall* Wall(BPoint* a, BPoint* b) {
    auto* w = Keep(new FakeWall(mCore));
    mWalls.push_back(w);
    w->SetPoint(0, a);
    w->SetPoint(1, b);
    return w;
  }
  FakeRoom* Room(const std::vector<std::vector<double>>& points = {}) {
    auto* r = Keep(new FakeRoom(mCore));
    mRooms.push_back(r);
    // Each entry needs at least x and y; a third number is z, otherwise 0. {400, 300} becomes a
    // point at (400, 300, 0). Every entry makes a new point, so two rooms with equal corners still
    // share no point objects.
    for (const auto& p : points) Append(r->outline.get(), Point(p[0], p[1], p.size() > 2 ? p[2] : 0));
    return r;
  }
  FakeFloor* Floor() { return Keep(new FakeFloor(mCore)); }
  FakePlanTool* Tool() { return Keep(new FakePlanTool(mCore)); }
  /// A container of point lists, one per contour, points in contour order.
  Ref<ElementContainer> Outlines(const std::vector<Contour>& contours) {
    // The points belong to the plan, but the lists do not: they live through the returned Ref. A
    // contour of four points and one of three give an outer list with two entries, holding four
    // and three points.
    Ref<ElementContainer> lists = NewList(mCore);
    for (const Contour& c : contours) {
      Ref<ElementContainer> list = NewList(mCore);
      for (const P2& p : c) Append(list.get(), Point(p.x, p.y));
      Append(lists.get(), list.get());
    }
    return lists;
  }
  // Opens and releases an edit iterator on each call, so no iterator stays open between calls.
  // Being static, it works on any container without a FakePlan.
  static void Append(ElementContainer* list, Element* e) {
    Iterator* it = list->GetIterator(IteratorType::Edit);
    it->Append(e);
    list->ReleaseIterator(&it);
  }

private:
  // Every factory method passes its new element through here, which pairs one AddRef with the one
  // Release in the destructor. The concrete type is returned so callers need no cast.
  template <class T>
  T* Keep(T* e) {
    e->AddRef();
    mAll.push_back(e);
    return e;
  }
  Core* mCore;
  std::vector<Element*> mAll;
  // This and the next two vectors repeat entries of mAll under their concrete types for the
  // destructor's clean-up loops. They hold no references of their own.
  std::vector<FakePoint*> mPoints;
  std::vector<FakeWall*> mWalls;
  std::vector<FakeRoom*> mRooms;
};

/// The scene construction service as the plan uses it: nodes and meshes
/// made in the real scene, everything else recorded.
class FakeSceneUtil : public ElementBase<SceneGraphUtil> {
public:
  explicit FakeSceneUtil(Core* core) : ElementBase<SceneGraphUtil>(core) {}
  int GetKind() override { return Kind::SceneGraphUtil; }
  int Destroy() override {
    // Clears the core's instance slot only if it still holds this object, so destroying an old
    // fake does not unregister a service installed later. It runs before the base Destroy, after
    // which the members should no longer be used.
    if (mCore->GetInstance(Kind::SceneGraphUtil) == this) mCore->SetInstance(Kind::SceneGraphUtil, nullptr);
    return ElementBase::Destroy();
  }

  struct Quad {
    // Filled by position in AppendGridQuad, so the field order has to match the braces there.
    float p0[3], p1[3], v[3], w[3], cell;
  };
  struct ColorMaterial {
    // Also filled by position, in the parameter order of CreateColorMaterial. Swapping two floats
    // here would compile and silently mix up the recorded values.
    float r, g, b, ambient, diffuse, emissive, specular, power;
  };

  // Creates a real node in the given scene, then sets its parent and local position. The last
  // three floats and the final integer are unnamed and have no effect. A null scene gives null and
  // leaves the remembered scene unchanged.
  MRV2::Node* CreateNode(SceneGraph* s, const char* name, MRV2::Node* parent, float x, float y, float z, float,
                         float, float, int) override {
    if (!s) return nullptr;
    scene = s;
    auto* node = static_cast<MRV2::Node*>(s->CreateElement(Kind::Node, name));
    if (node && parent) node->SetParent(parent);
    if (node) node->SetLocalPosition(-1, x, y, z);
    return node;
  }
  // Searches the scene remembered from the last CreateNode or AppendGridQuad call and returns the
  // first mesh attached to exactly this node. Before any such call the result is null.
  Mesh* FindMesh(MRV2::Node* node) override {
    if (!scene || !node) return nullptr;
    Mesh* found = nullptr;
    Iterator* it = scene->GetList(Kind::Mesh, IteratorType::Read);
    if (it)
      for (it->First(); !it->IsEnd() && !found; it->Next()) {
        auto* mesh = static_cast<Mesh*>(it->GetCurrent());
        if (mesh->GetNode() == node) found = mesh;
      }
    scene->ReleaseList(Kind::Mesh, &it);
    return found;
  }
  void AppendGridQuad(SceneGraph* s, MRV2::Node* node, float p0x, float p0y, float p0z, float p1x, float p1y,
                      float p1z, float vx, float vy, float vz, float wx, float wy, float wz,
                      float cellSize) override {
    quads.push_back({{p0x, p0y, p0z}, {p1x, p1y, p1z}, {vx, vy, vz}, {wx, wy, wz}, cellSize});
    // Must be set before FindMesh, which searches this member and not the parameter s.
    scene = s;
    // Creates one empty mesh per node, so later code can find a mesh there; the quad's geometry
    // goes only into the record. Three quads on one node leave three records and one mesh.
    if (!FindMesh(node))
      if (auto* mesh = static_cast<Mesh*>(s->CreateElement(Kind::Mesh, "quads"))) mesh->SetNode(node);
  }
  Material* CreateColorMaterial(float r, float g, float b, float ambient, float diffuse, float emissive,
                                float specular, float power) override {
    // The colours and factors are only recorded. The material returned is a real one from the
    // core, but none of these values are applied to it, so tests check this vector instead.
    materials.push_back({r, g, b, ambient, diffuse, emissive, specular, power});
    return static_cast<Material*>(mCore->Create(Kind::Material, 0));
  }
  MRV2::Node* CreatePolygonMesh(SceneGraph* s, const char* name, Element* outline, bool flip,
                                int option) override {
    // Counts every request, even one with a null scene for which CreateNode then returns null. The
    // outline, flip and option are ignored, and the node is made at the origin without a parent.
    polygonMeshes++;
    return CreateNode(s, name, nullptr, 0, 0, 0, 0, 0, 0, 1);
  }
  // Reports 0 and leaves the box unwritten, so callers must not read it after this result.
  int GetFrameBoundingBox(Mesh*, float*) override { return 0; }
  int GenerateUVs(Mesh*, const float*, int, int) override { return 0; }
  int SetUVScaleMatrix(Mesh*, const float*, int, int, float, float) override { return 0; }

  // From here to ClearBitmap the methods do nothing: pointer results are null, numbers are 0, the
  // one bool is false, and output arguments such as box, width and height are left unwritten. Code
  // under test that needs one of them requires a real body here.
  int MakeDoubleSided(Mesh* mesh) override { return 0; }
  Element* PickAtScreenPoint(float x, float y, Iterator* meshes) override { return nullptr; }
  Element* PickByRay(float ox, float oy, float oz, float dx, float dy, float dz, const char* nodeNamePattern, Iterator* meshes) override { return nullptr; }
  Viewport* CreateViewport(MRV2::Node* node) override { return nullptr; }
  Viewport* CreateViewportBlueGrey(MRV2::Node* node) override { return nullptr; }
  Viewport* CreateViewportBlue(MRV2::Node* node) override { return nullptr; }
  Camera* CreateCamera(MRV2::Node* node, MRV2::Node* target, float fieldOfView) override { return nullptr; }
  Light* CreateLight(MRV2::Node* node, float attenuation0, float attenuation1, float attenuation2) override { return nullptr; }
  Texture* CreateTexture(TextureFragment* fragment, const char* path) override { return nullptr; }
  void GenerateSphere(MRV2::Node* node, float radius, int rings, unsigned diffuseColour) override {}
  Mesh* GenerateSkySphere(MRV2::Node* node, float radius, int rings, const char* bitmapPath, int mapping) override { return nullptr; }
  Material* GetFaceSegmentMaterial(int index, Mesh* mesh) override { return nullptr; }
  Material* ApplyMaterialPreset(int preset, Mesh* mesh) override { return nullptr; }
  void SetRotation(MRV2::Node* node, float x, float y, float z) override {}
  void ResetMatrices(MRV2::Node* node) override {}
  void LookAt(MRV2::Node* node, float x, float y, float z) override {}
  Texture* CreateTextTexture(TextureFragment* fragment, int* width, int* height, const char* text, int fontHeight, int antialias) override { return nullptr; }
  void SetMeshText(Mesh* mesh, int* width, int* height, const char* text, int fontHeight, int antialias) override {}
  int GetMeshBoundingBox(Mesh* mesh, float* box) override { return 0; }
  void GetNodeBoundingBox(MRV2::Node* node, float* box, bool visibleOnly) override {}
  void GetWorldBoundingBox(MRV2::Node* node, float* box, const float* matrix) override {}
  void RemoveNodeMeshes(MRV2::Node* node) override {}
  Mesh* GenerateBox(MRV2::Node* node, const float* box) override { return nullptr; }
  Mesh* GeneratePyramid(MRV2::Node* node, float angle, float length) override { return nullptr; }
  MeshFrame* GetOrCreateMeshFrame(Mesh* mesh) override { return nullptr; }
  FaceSegment* GetOrCreateFaceSegment(MeshFrame* frame) override { return nullptr; }
  VertexSegment* GetOrCreateVertexSegment(FaceSegment* segment) override { return nullptr; }
  TextureFragment* GetOrCreateTextureFragment(FaceSegment* segment) override { return nullptr; }
  PositionArray* GetOrCreatePositionArray(VertexSegment* segment) override { return nullptr; }
  NormalArray* GetOrCreateNormalArray(VertexSegment* segment) override { return nullptr; }
  ColorArray* GetOrCreateColorArray(FaceSegment* segment) override { return nullptr; }
  UVArray* GetOrCreateUVArray(TextureFragment* fragment) override { return nullptr; }
  Texture* GetOrCreateTexture(TextureFragment* fragment) override { return nullptr; }
  Bitmap* GetOrCreateBitmap(Texture* texture) override { return nullptr; }
  bool GetMeshSize(Mesh* mesh, int* positions, int* indices) override { return false; }
  MRV2::Node* CreateTextBillboard(SceneGraph* scene, const char* name, const char* text, MRV2::Node* parent, int fontHeight, int antialias, unsigned backgroundColour, unsigned textColour, float scale) override { return nullptr; }
  MRV2::Node* CreateNumberBillboard(SceneGraph* scene, int number, float x, float y, float z, float scale, unsigned colour) override { return nullptr; }
  void UpdateSceneBitmaps(SceneGraph* scene, int mode) override {}
  void CollectSceneBitmaps(SceneGraph* scene) override {}
  void BakeVertexColors(Mesh* mesh) override {}
  void MakeUniqueName(String* name) override {}
  void UpdateMipMapFlags(SceneGraph* scene) override {}
  void ResetSceneColors() override {}
  int ClearBitmap(Bitmap* bitmap) override { return 0; }

  // The scene last used, as a borrowed pointer; it has to outlive later FindMesh calls.
  SceneGraph* scene = nullptr;
  // Quads in call order over all nodes. The node is not part of the record, so a test with several
  // nodes has to rely on the order.
  std::vector<Quad> quads;
  std::vector<ColorMaterial> materials;
  int polygonMeshes = 0;
};

/// A polygonizer whose runs throw, for the exception guard of room
/// surfaces.
class ThrowingPolygonizer : public ElementBase<BPolygonizer> {
public:
  explicit ThrowingPolygonizer(Core* core) : ElementBase<BPolygonizer>(core) {}
  int GetKind() override { return Kind::BPolygonizer; }
  // There are no outline or hole lists to fill, so callers that ask for them get null.
  Iterator* GetOutlines() override { return nullptr; }
  int ReleaseOutlines(Iterator**) override { return 0; }
  Iterator* GetHoles() override { return nullptr; }
  int ReleaseHoles(Iterator**) override { return 0; }
  // Throws before touching either array, so whatever the caller had put in them is unchanged when
  // the exception arrives. Only this entry point throws; the other two triangulation methods
  // return 0 normally.
  int TriangulateRoom(BRoom*, PositionArray*, FaceArray*, bool) override { throw std::runtime_error("run"); }
  int TriangulateOutlines(ElementContainer*, PositionArray*, FaceArray*, bool, int) override { return 0; }
  int TriangulateArrays(PositionArray*, FaceArray*, bool) override { return 0; }
};

}  // namespace MRV2Test
