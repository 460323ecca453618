// Registration orders 229-322: Mesh methods, walking-physics parameters included.
// The mesh's render flags and small values, its sphere radius, the extents of
// the geometry below its node, its frame list and box-mapped texture
// coordinates.
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/Core.h"
#include "core/Math3D.h"
#include "interfaces/SceneGraphUtil.h"
#include "scene/Array.h"
#include "scene/Mesh.h"
#include "scene/Node.h"
#include "scene/NormalArray.h"
#include "scene/PositionArray.h"
#include "scene/PrimitiveSphere.h"
#include "scene/SceneGraph.h"
#include "scene/UVArray.h"
#include "script/Arguments.h"
#include "script/SceneBindingRows.h"
#include "script/SceneScriptOps.h"
#include "script/SurfaceScriptOps.h"
#include "script/Variant.h"

namespace MRV2 {

namespace {

Variant* Arg(Arguments* arguments, unsigned index) { return arguments->GetArgument(index); }

// --- Flags and small values. ---

template <int (Mesh::*Set)(int)>
int SetMeshFlag(Element* element, Arguments* arguments) {
  if (auto* mesh = KindCastAs<Mesh>(element)) (mesh->*Set)(Arg(arguments, 0)->GetInteger(0) != 0 ? 1 : 0);
  RequestSceneRedraw();
  return 0;
}

template <bool (Mesh::*Get)()>
int GetMeshFlag(Element* element, Arguments*, Variant* result) {
  if (auto* mesh = KindCastAs<Mesh>(element)) result->SetInteger((mesh->*Get)() ? 1 : 0);
  return 0;
}

/// Value 1 render pass, 2 light mode, 3 the free value.
template <int Which>
int SetMeshValue(Element* element, Arguments* arguments) {
  if (auto* mesh = KindCastAs<Mesh>(element)) mesh->SetValue(Which, Arg(arguments, 0)->GetInteger(0));
  RequestSceneRedraw();
  return 0;
}

/// The value, 0 when the mesh refuses the number.
template <int Which>
int GetMeshValue(Element* element, Arguments*, Variant* result) {
  if (auto* mesh = KindCastAs<Mesh>(element)) {
    int value = 0;
    if (!mesh->GetValue(Which, &value)) value = 0;
    result->SetInteger(value);
  }
  return 0;
}

template <int (Mesh::*Set)(int)>
int SetMeshCount(Element* element, Arguments* arguments) {
  if (auto* mesh = KindCastAs<Mesh>(element)) (mesh->*Set)(Arg(arguments, 0)->GetInteger(0));
  RequestSceneRedraw();
  return 0;
}

template <int (Mesh::*Get)()>
int GetMeshCount(Element* element, Arguments*, Variant* result) {
  if (auto* mesh = KindCastAs<Mesh>(element)) result->SetInteger((mesh->*Get)());
  return 0;
}

int GetMeshSphereRadius(Element* element, Arguments*, Variant* result) {
  auto* mesh = KindCastAs<Mesh>(element);
  auto* sphere = mesh ? KindCastAs<PrimitiveSphere>(mesh->GetBoundingSphere()) : nullptr;
  if (sphere) result->SetFloat(sphere->GetRadius());
  return 0;
}

// --- Geometry extents. ---

/// The box of the node's subtree measured with the node's world matrix
/// replaced by the identity, so it lies in the node's own frame. Every
/// matrix frame of the node gets its own local matrix back afterwards, and
/// the scene's pending redraws are what they were: the node moved there and
/// back, nothing changed.
void MeasureInNodeFrame(float box[6], Node* node, bool visibleOnly) {
  SceneGraph* scene = CurrentScene();
  const int pendingRedraws = scene ? scene->GetRedrawCount() : 0;
  int frames = CountFrames(node);
  std::vector<Matrix4x4> saved(static_cast<size_t>(frames > 0 ? frames : 1));
  if (frames > 0)
    for (int i = 0; i < frames; ++i) node->GetLocalMatrix(saved[static_cast<size_t>(i)].m, i);
  else
    node->GetLocalMatrix(saved[0].m, -1);

  Matrix4x4 identity;
  MatrixIdentity(identity);
  node->SetWorldMatrix(-1, identity.m, 1);
  GetSubtreeBoundingBox(box, node, visibleOnly);

  if (frames > 0)
    for (int i = 0; i < frames; ++i) node->SetLocalMatrix(i, saved[static_cast<size_t>(i)].m);
  else
    node->SetLocalMatrix(-1, saved[0].m);
  node->UpdateWorldMatrix();
  if (scene) scene->RequestRedraw(pendingRedraws, 1);
}

/// One bound (0 min x ... 5 max z) of the box of the meshes below the
/// mesh's node, in world coordinates or in the node's own. A mesh without a
/// node has nothing to measure and gives no result.
template <bool Local, int Bound>
int GetGeometryBound(Element* element, Arguments* arguments, Variant* result) {
  auto* mesh = KindCastAs<Mesh>(element);
  Node* node = mesh ? mesh->GetNode() : nullptr;
  if (!node) return 0;
  bool visibleOnly = Arg(arguments, 0)->GetInteger(0) != 0;
  float box[6];
  if (Local)
    MeasureInNodeFrame(box, node, visibleOnly);
  else
    GetSubtreeBoundingBox(box, node, visibleOnly);
  result->SetFloat(box[Bound]);
  return 0;
}

// --- Frames. ---

int GetMeshFrameCount(Element* element, Arguments*, Variant* result) {
  if (auto* mesh = KindCastAs<Mesh>(element)) result->SetInteger(CountFrames(mesh));
  return 0;
}

int CreateMeshFrame(Element* element, Arguments* arguments) {
  if (auto* mesh = KindCastAs<Mesh>(element)) AppendFrames(mesh, Kind::MeshFrame, ReadCount(Arg(arguments, 0)));
  return 0;
}

// --- Box-mapped texture coordinates. ---

/// The chain from the mesh down to its first segment's three arrays, each
/// made and attached when missing; false when one cannot be had.
bool UVBoxArrays(SceneGraphUtil* util, Mesh* mesh, PositionArray** positions, NormalArray** normals,
                 UVArray** uvs) {
  MeshFrame* frame = util->GetOrCreateMeshFrame(mesh);
  FaceSegment* segment = frame ? util->GetOrCreateFaceSegment(frame) : nullptr;
  VertexSegment* vertices = segment ? util->GetOrCreateVertexSegment(segment) : nullptr;
  TextureFragment* fragment = segment ? util->GetOrCreateTextureFragment(segment) : nullptr;
  if (!vertices || !fragment) return false;
  *positions = util->GetOrCreatePositionArray(vertices);
  *normals = util->GetOrCreateNormalArray(vertices);
  *uvs = util->GetOrCreateUVArray(fragment);
  return *positions && *normals && *uvs;
}

int GenerateUVBoxCoords(Element* element, Arguments* arguments) {
  auto* mesh = KindCastAs<Mesh>(element);
  Core* core = CurrentCore();
  auto* util = core ? KindCastAs<SceneGraphUtil>(core->GetInstance(Kind::SceneGraphUtil)) : nullptr;
  PositionArray* positionArray = nullptr;
  NormalArray* normalArray = nullptr;
  UVArray* uvArray = nullptr;
  if (mesh && util && UVBoxArrays(util, mesh, &positionArray, &normalArray, &uvArray)) {
    const float tiling[3] = {Arg(arguments, 0)->GetFloat(1.0f), Arg(arguments, 1)->GetFloat(1.0f),
                             Arg(arguments, 2)->GetFloat(1.0f)};
    std::vector<float> positionCopy, normalCopy;
    const float* positions = FloatTriples(positionArray, &positionCopy);
    const float* normals = FloatTriples(normalArray, &normalCopy);
    int count = InterfaceOf<Array>(positionArray) ? InterfaceOf<Array>(positionArray)->GetCount() : -1;
    int normalCount = InterfaceOf<Array>(normalArray) ? InterfaceOf<Array>(normalArray)->GetCount() : -1;
    if (count >= 0 && count == normalCount && (count == 0 || (positions && normals)))
      FillUVArray(uvArray, positions, normals, count, tiling);
  }
  RequestSceneRedraw();
  return 0;
}

}  // namespace

void RegisterMeshMethods(ScriptEngine* engine) {
  using M = Mesh;
  constexpr int K = Kind::Mesh;
  RegisterRows(engine, {
                           MethodRow("SetMeshCollision", "n", K, &SetMeshFlag<&M::SetMeshCollision>),
                           ResultRow("GetMeshCollision", "", K, &GetMeshFlag<&M::GetMeshCollision>),
                           MethodRow("SetMeshOcclusion", "n", K, &SetMeshFlag<&M::SetMeshOcclusion>),
                           ResultRow("GetMeshOcclusion", "", K, &GetMeshFlag<&M::GetMeshOcclusion>),
                           MethodRow("SetMeshMouseOverEvent", "n", K, &SetMeshFlag<&M::SetMeshMouseOverEvent>),
                           ResultRow("GetMeshMouseOverEvent", "", K, &GetMeshFlag<&M::GetMeshMouseOverEvent>),
                           MethodRow("SetMeshValue", "n", K, &SetMeshValue<3>),
                           ResultRow("GetMeshValue", "", K, &GetMeshValue<3>),
                           MethodRow("SetMeshLightMode", "n", K, &SetMeshValue<2>),
                           ResultRow("GetMeshLightMode", "", K, &GetMeshValue<2>),
                           MethodRow("SetMeshRenderPass", "n", K, &SetMeshValue<1>),
                           ResultRow("GetMeshRenderPass", "", K, &GetMeshValue<1>),
                           MethodRow("SetMeshFaceSort", "n", K, &SetMeshFlag<&M::SetMeshFaceSort>),
                           ResultRow("GetMeshFaceSort", "", K, &GetMeshFlag<&M::GetMeshFaceSort>),
                           MethodRow("SetMeshLookAtU", "n", K, &SetMeshFlag<&M::SetMeshLookAtU>),
                           ResultRow("GetMeshLookAtU", "", K, &GetMeshFlag<&M::GetMeshLookAtU>),
                           MethodRow("SetMeshLookAtV", "n", K, &SetMeshFlag<&M::SetMeshLookAtV>),
                           ResultRow("GetMeshLookAtV", "", K, &GetMeshFlag<&M::GetMeshLookAtV>),
                           MethodRow("SetMeshUAngleImageCount", "n", K, &SetMeshCount<&M::SetMeshUAngleImageCount>),
                           ResultRow("GetMeshUAngleImageCount", "", K, &GetMeshCount<&M::GetMeshUAngleImageCount>),
                           MethodRow("SetMeshVAngleImageCount", "n", K, &SetMeshCount<&M::SetMeshVAngleImageCount>),
                           ResultRow("GetMeshVAngleImageCount", "", K, &GetMeshCount<&M::GetMeshVAngleImageCount>),
                           MethodRow("SetMeshDepthTesting", "n", K, &SetMeshFlag<&M::SetMeshDepthTesting>),
                           ResultRow("GetMeshDepthTesting", "", K, &GetMeshFlag<&M::GetMeshDepthTesting>),
                           MethodRow("SetMeshIs2D", "n", K, &SetMeshFlag<&M::SetMeshIs2D>),
                           ResultRow("GetMeshIs2D", "", K, &GetMeshFlag<&M::GetMeshIs2D>),
                           ResultRow("GetMeshSphereRadius", "", K, &GetMeshSphereRadius),
                           ResultRow("GetLocalGeometryMinX", "?", K, &GetGeometryBound<true, 0>),
                           ResultRow("GetLocalGeometryMaxX", "?", K, &GetGeometryBound<true, 1>),
                           ResultRow("GetLocalGeometryMinY", "?", K, &GetGeometryBound<true, 2>),
                           ResultRow("GetLocalGeometryMaxY", "?", K, &GetGeometryBound<true, 3>),
                           ResultRow("GetLocalGeometryMinZ", "?", K, &GetGeometryBound<true, 4>),
                           ResultRow("GetLocalGeometryMaxZ", "?", K, &GetGeometryBound<true, 5>),
                           ResultRow("GetWorldGeometryMinX", "?", K, &GetGeometryBound<false, 0>),
                           ResultRow("GetWorldGeometryMaxX", "?", K, &GetGeometryBound<false, 1>),
                           ResultRow("GetWorldGeometryMinY", "?", K, &GetGeometryBound<false, 2>),
                           ResultRow("GetWorldGeometryMaxY", "?", K, &GetGeometryBound<false, 3>),
                           ResultRow("GetWorldGeometryMinZ", "?", K, &GetGeometryBound<false, 4>),
                           ResultRow("GetWorldGeometryMaxZ", "?", K, &GetGeometryBound<false, 5>),
                           ResultRow("GetMeshFrameCount", "", K, &GetMeshFrameCount),
                           MethodRow("CreateMeshFrame", "?", K, &CreateMeshFrame),
                           MethodRow("GenerateUVBoxCoords", "fff", K, &GenerateUVBoxCoords),
                       });
  // Slot of the walking-physics rows (orders 271-322, "SetPhysicsCurrent",
  // "GetPhysicsCurrent" and a getter and setter per parameter): they are
  // registered right after this function (RegisterMeshPhysicsMethods), after
  // "GenerateUVBoxCoords" and before the MeshFrame methods.
}

}  // namespace MRV2
