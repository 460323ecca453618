// Registration orders 94-143: Node methods. The methods reach nodes only
// (kind 27); a selected camera, light, mesh, viewport, level of detail or
// plan tool arrives as its node through the casts.
#include <algorithm>
#include <cfloat>
#include <cstddef>
#include <vector>

#include "core/Core.h"
#include "core/Math3D.h"
#include "interfaces/SceneGraphUtil.h"
#include "interfaces/Selection.h"
#include "scene/Animatable.h"
#include "scene/Animation.h"
#include "scene/DiscreteLOD.h"
#include "scene/Mesh.h"
#include "scene/Node.h"
#include "scene/NodeDistEvent.h"
#include "scene/SceneGraph.h"
#include "script/Arguments.h"
#include "script/CallLookupScope.h"
#include "script/SceneBindingRows.h"
#include "script/SceneScriptOps.h"
#include "script/ScriptCreation.h"
#include "script/Variant.h"

namespace MRV2 {

namespace {

// The scene option that tells the scene was changed.
constexpr int kSceneChangedOption = 13;

Variant* Arg(Arguments* arguments, unsigned index) { return arguments->GetArgument(index); }

/// Sets result to 0 or 1.
void SetFlag(Variant* result, bool flag) { result->SetInteger(flag ? 1 : 0); }

// --- Flags. ---

template <bool (Animatable::*Get)()>
int GetAnimatableFlag(Element* element, Arguments*, Variant* result) {
  if (Animatable* animatable = InterfaceOf<Animatable>(element)) SetFlag(result, (animatable->*Get)());
  return 0;
}

/// Stores the flag; visibility and the enabled flag also mark the scene
/// changed.
template <int (Animatable::*Set)(int), bool MarksScene>
int SetAnimatableFlag(Element* element, Arguments* arguments) {
  if (Animatable* animatable = InterfaceOf<Animatable>(element))
    (animatable->*Set)(Arg(arguments, 0)->GetInteger(0) != 0 ? 1 : 0);
  if (MarksScene)
    if (SceneGraph* scene = CurrentScene()) scene->SetIntegerOption(kSceneChangedOption, 1);
  RequestSceneRedraw();
  return 0;
}

// --- Parent and distance events. ---

/// The first node named by the pattern becomes the parent; the node keeps
/// its local matrix. The node itself, and a descendant (which would close a
/// cycle and is refused by the node), change nothing. Reparenting leaves
/// the scene's node list as it is, so the parent is looked up once for the
/// whole selection.
int SetParent(Element* element, Arguments* arguments) {
  auto* node = KindCastAs<Node>(element);
  auto* parent =
      KindCastAs<Node>(FindByTextInCall(CurrentScene(), Kind::Node, Arg(arguments, 0)->GetString(nullptr)));
  if (node && parent && parent != node) node->SetParent(parent);
  RequestSceneRedraw();
  return 0;
}

int LinkToNodeDistEvent(Element* element, Arguments* arguments) {
  auto* node = KindCastAs<Node>(element);
  auto* event =
      KindCastAs<NodeDistEvent>(ElementAt(CurrentScene(), Kind::NodeDistEvent, Arg(arguments, 0)->GetInteger(0)));
  if (node && event) event->SetNode(Arg(arguments, 1)->GetInteger(0), node);
  RequestSceneRedraw();
  return 0;
}

// --- Bounding boxes. ---

/// The scene and the construction service, both only when the Core has
/// them.
bool BoxServices(SceneGraph** scene, SceneGraphUtil** util) {
  Core* core = CurrentCore();
  if (!core) return false;
  *scene = KindCastAs<SceneGraph>(core->GetInstance(Kind::SceneGraph));
  *util = KindCastAs<SceneGraphUtil>(core->GetInstance(Kind::SceneGraphUtil));
  return *scene && *util;
}

/// Takes the node's first mesh (an earlier box) out of the scene.
void RemoveFirstMesh(SceneGraph* scene, SceneGraphUtil* util, Node* node) {
  if (Mesh* mesh = util->FindMesh(node)) scene->RemoveMesh(mesh);
}

void EmptyBox(float box[6]) {
  for (int axis = 0; axis < 3; ++axis) {
    box[axis * 2] = FLT_MAX;
    box[axis * 2 + 1] = -FLT_MAX;
  }
}

/// True when nothing grew the box on some axis: there is nothing to
/// enclose.
bool IsEmptyBox(const float box[6]) { return box[0] > box[1] || box[2] > box[3] || box[4] > box[5]; }

/// Replaces the box by the smallest axis-aligned box enclosing its eight
/// corners moved through m: a turn between the two frames keeps every
/// minimum below its maximum and leaves nothing of the old box outside.
void TransformBoxCorners(float box[6], const Matrix4x4& m) {
  float moved[6];
  EmptyBox(moved);
  for (int corner = 0; corner < 8; ++corner) {
    Vector3 p{box[corner & 1], box[2 + ((corner >> 1) & 1)], box[4 + ((corner >> 2) & 1)]};
    TransformPointInPlace(p, m);
    const float coords[3] = {p.x, p.y, p.z};
    for (int axis = 0; axis < 3; ++axis) {
      moved[axis * 2] = std::min(moved[axis * 2], coords[axis]);
      moved[axis * 2 + 1] = std::max(moved[axis * 2 + 1], coords[axis]);
    }
  }
  std::copy(moved, moved + 6, box);
}

/// The box of the node's subtree measured with the node's own local
/// transform taken out, so the box mesh made under the node turns and
/// scales with it. Each matrix frame gets its own matrix back afterwards.
int CreateBoundingBox(Element* element, Arguments* arguments) {
  auto* node = KindCastAs<Node>(element);
  SceneGraph* scene = nullptr;
  SceneGraphUtil* util = nullptr;
  if (node && BoxServices(&scene, &util)) {
    bool visibleOnly = Arg(arguments, 0)->GetInteger(0) != 0;
    RemoveFirstMesh(scene, util, node);
    int frames = CountFrames(node);
    std::vector<Matrix4x4> saved(static_cast<std::size_t>(frames > 0 ? frames : 1));
    if (frames > 0)
      for (int i = 0; i < frames; ++i) node->GetLocalMatrix(saved[static_cast<std::size_t>(i)].m, i);
    else
      node->GetLocalMatrix(saved[0].m, -1);
    Matrix4x4 identity;
    MatrixIdentity(identity);
    node->SetLocalMatrix(-1, identity.m);
    node->UpdateWorldMatrix();

    float box[6];
    EmptyBox(box);
    util->GetNodeBoundingBox(node, box, visibleOnly);
    if (!IsEmptyBox(box)) {
      Matrix4x4 toNode;
      node->GetWorldMatrix(toNode.m);
      MatrixInvertAffine(toNode);
      TransformBoxCorners(box, toNode);
      util->GenerateBox(node, box);
    }

    if (frames > 0)
      for (int i = 0; i < frames; ++i) node->SetLocalMatrix(i, saved[static_cast<std::size_t>(i)].m);
    else
      node->SetLocalMatrix(-1, saved[0].m);
    node->UpdateWorldMatrix();
  }
  RequestSceneRedraw();
  return 0;
}

/// The box of another node's subtree measured in this node's own frame
/// (its whole world transform undone), so the box mesh made under the node
/// encloses the target wherever the node stands.
int CreateOABB(Element* element, Arguments* arguments) {
  auto* node = KindCastAs<Node>(element);
  const char* name = Arg(arguments, 1)->GetString(nullptr);
  SceneGraph* scene = nullptr;
  SceneGraphUtil* util = nullptr;
  if (node && name && BoxServices(&scene, &util)) {
    RemoveFirstMesh(scene, util, node);
    if (auto* target = KindCastAs<Node>(FindByTextInCall(scene, Kind::Node, name))) {
      Matrix4x4 axes;
      node->GetWorldMatrix(axes.m);
      MatrixInvertAffine(axes);
      float box[6];
      EmptyBox(box);
      util->GetWorldBoundingBox(target, box, axes.m);
      if (!IsEmptyBox(box)) util->GenerateBox(node, box);
    }
  }
  RequestSceneRedraw();
  return 0;
}

// --- The viewer's selection, levels of detail, animation, gliding. ---

Selection* ViewerSelection() {
  Core* core = CurrentCore();
  return core ? KindCastAs<Selection>(core->GetInstance(Kind::Selection)) : nullptr;
}

/// Adding and removing find the node through the selection's index, so a
/// method over a large selection costs the same for each of its elements.
int AddToSelection(Element* element, Arguments*) {
  if (Selection* selection = ViewerSelection()) selection->AddEntry(element);
  RequestSceneRedraw();
  return 0;
}

int RemoveFromSelection(Element* element, Arguments*) {
  if (Selection* selection = ViewerSelection()) selection->RemoveEntry(element);
  RequestSceneRedraw();
  return 0;
}

/// The walk of the level-of-detail list is charged to the run's steps, one
/// step for each object it looks at.
int GetLODIndex(Element* element, Arguments*, Variant* result) {
  SceneGraph* scene = CurrentScene();
  Iterator* lods = scene && element ? scene->GetList(Kind::DiscreteLOD, IteratorType::Read) : nullptr;
  if (!lods) return 0;
  int index = 0;
  for (lods->First(); !lods->IsEnd(); lods->Next(), ++index) {
    auto* lod = KindCastAs<DiscreteLOD>(static_cast<Element*>(lods->GetCurrent()));
    if (lod && lod->GetNode() == element) {
      result->SetInteger(index);
      break;
    }
  }
  ChargeRunSteps(lods->IsEnd() ? index : index + 1);
  scene->ReleaseList(Kind::DiscreteLOD, &lods);
  return 0;
}

/// An animation by position or name pattern; anything else detaches the
/// node from its animation.
int SetAnimation(Element* element, Arguments* arguments) {
  auto* node = KindCastAs<Node>(element);
  SceneGraph* scene = CurrentScene();
  if (node && scene)
    node->SetAnimation(KindCastAs<Animation>(FindByArgument(scene, Kind::Animation, Arg(arguments, 0))));
  return 0;
}

int Match(Element* element, Arguments* arguments) {
  auto* node = KindCastAs<Node>(element);
  SceneGraph* scene = CurrentScene();
  const char* pattern = Arg(arguments, 0)->GetString(nullptr);
  auto* target = scene && pattern ? KindCastAs<Node>(FindByTextInCall(scene, Kind::Node, pattern)) : nullptr;
  if (node && target) node->Match(target, Arg(arguments, 1)->GetInteger(1000));
  RequestSceneRedraw();
  return 0;
}

// --- Content loaded on demand. ---

int GetExternalResourcePath(Element* element, Arguments*, Variant* result) {
  auto* node = KindCastAs<Node>(element);
  const char* path = node ? node->GetExternalResourcePath() : nullptr;
  if (path) result->SetString(path);
  return 0;
}

int SetExternalResourcePath(Element* element, Arguments* arguments) {
  if (auto* node = KindCastAs<Node>(element)) node->SetExternalResourcePath(Arg(arguments, 0)->GetString(nullptr));
  RequestSceneRedraw();
  return 0;
}

template <int (Node::*Get)()>
int GetNodeInteger(Element* element, Arguments*, Variant* result) {
  if (auto* node = KindCastAs<Node>(element)) result->SetInteger((node->*Get)());
  return 0;
}

template <int (Node::*Set)(int)>
int SetNodeInteger(Element* element, Arguments* arguments) {
  if (auto* node = KindCastAs<Node>(element)) (node->*Set)(Arg(arguments, 0)->GetInteger(0));
  return 0;
}

// --- Transform. ---

template <float (Node::*Get)(int)>
int GetLocalValue(Element* element, Arguments*, Variant* result) {
  if (auto* node = KindCastAs<Node>(element)) result->SetFloat((node->*Get)(-1));
  return 0;
}

template <float (Node::*Get)()>
int GetWorldValue(Element* element, Arguments*, Variant* result) {
  if (auto* node = KindCastAs<Node>(element)) result->SetFloat((node->*Get)());
  return 0;
}

enum class Transform { LocalPosition, LocalRotation, LocalScale, WorldPosition, WorldRotation, WorldScale };

/// The node's current triple of that part: rotations in degrees.
Vector3 ReadTransform(Node* node, Transform part) {
  Vector3 v{0, 0, 0};
  Matrix4x4 m;
  switch (part) {
    case Transform::LocalPosition:
      node->GetLocalMatrix(m.m, -1);
      v = {m[12], m[13], m[14]};
      break;
    case Transform::LocalRotation:
      node->GetLocalRotation(&v, -1);
      break;
    case Transform::LocalScale:
      node->GetLocalScale(&v, -1);
      break;
    case Transform::WorldPosition:
      node->GetWorldMatrix(m.m);
      v = {m[12], m[13], m[14]};
      break;
    case Transform::WorldRotation:
      node->GetWorldRotation(&v);
      break;
    case Transform::WorldScale:
      node->GetWorldScale(&v);
      break;
  }
  return v;
}

void WriteTransform(Node* node, Transform part, const float t[3]) {
  switch (part) {
    case Transform::LocalPosition:
      node->SetLocalPosition(-1, t[0], t[1], t[2]);
      break;
    case Transform::LocalRotation:
      node->SetLocalRotation(-1, t[0], t[1], t[2]);
      break;
    case Transform::LocalScale:
      node->SetLocalScale(-1, t[0], t[1], t[2]);
      break;
    case Transform::WorldPosition:
      node->SetWorldPosition(t[0], t[1], t[2]);
      break;
    case Transform::WorldRotation:
      node->SetWorldRotation(t[0], t[1], t[2]);
      break;
    case Transform::WorldScale:
      node->SetWorldScale(t[0], t[1], t[2]);
      break;
  }
}

/// Replaces the given components of one part of the node's transform and
/// keeps the empty ones. Local parts are written into every matrix frame.
/// Afterwards the world matrices below the node are brought up to date
/// before camera tracking and the attached meshes and cameras are told.
template <Transform Part>
int SetTransform(Element* element, Arguments* arguments) {
  if (auto* node = KindCastAs<Node>(element)) {
    Vector3 current = ReadTransform(node, Part);
    float t[3] = {current.x, current.y, current.z};
    ReadOptionalVector(arguments, 0, t);
    if (Part == Transform::LocalRotation || Part == Transform::WorldRotation)
      for (float& angle : t) angle = DegreesToRadians(angle);
    WriteTransform(node, Part, t);
    node->UpdateWorldMatrix();
    node->SetTransformChanged(1);
    node->UpdateAttachedElements();
  }
  RequestSceneRedraw();
  return 0;
}

// --- Primitive meshes. ---

int GenerateBox(Element* element, Arguments* arguments) {
  auto* node = KindCastAs<Node>(element);
  Core* core = CurrentCore();
  if (node && core) {
    float size[3];
    for (unsigned i = 0; i < 3; ++i) size[i] = Arg(arguments, i)->GetFloat(0.0f);
    const float box[6] = {-size[0] / 2, size[0] / 2, -size[1] / 2, size[1] / 2, -size[2] / 2, size[2] / 2};
    if (auto* util = AcquireInstanceAs<SceneGraphUtil>(core)) {
      util->GenerateBox(node, box);
      util->Release();
    }
  }
  RequestSceneRedraw();
  return 0;
}

int GeneratePyramid(Element* element, Arguments* arguments) {
  auto* node = KindCastAs<Node>(element);
  Core* core = CurrentCore();
  if (node && core) {
    if (auto* util = AcquireInstanceAs<SceneGraphUtil>(core)) {
      util->GeneratePyramid(node, Arg(arguments, 0)->GetFloat(0.0f), Arg(arguments, 1)->GetFloat(0.0f));
      util->Release();
    }
  }
  RequestSceneRedraw();
  return 0;
}

}  // namespace

void RegisterNodeMethods(ScriptEngine* engine) {
  constexpr int N = Kind::Node;
  RegisterRows(engine, {
                           ResultRow("GetVisible", "", N, &GetAnimatableFlag<&Animatable::GetVisible>),
                           MethodRow("SetVisible", "n", N, &SetAnimatableFlag<&Animatable::SetVisible, true>),
                           ResultRow("GetEnabled", "", N, &GetAnimatableFlag<&Animatable::GetEnabled>),
                           MethodRow("SetEnabled", "n", N, &SetAnimatableFlag<&Animatable::SetEnabled, true>),
                           ResultRow("GetLocked", "", N, &GetAnimatableFlag<&Animatable::GetLocked>),
                           MethodRow("SetLocked", "n", N, &SetAnimatableFlag<&Animatable::SetLocked, false>),
                           MethodRow("SetParent", "s", N, &SetParent),
                           ResultRow("GetNodeFrameCount", "", N, &FrameCountMethod),
                           MethodRow("AppendNodeFrames", "n", N, &AppendFramesMethod<Kind::Matrix, true>),
                           MethodRow("RemoveNodeFrames", "n?", N, &RemoveFramesMethod<true>),
                           MethodRow("LinkToNodeDistEvent", "nn", N, &LinkToNodeDistEvent),
                           MethodRow("CreateBoundingBox", "?", N, &CreateBoundingBox),
                           MethodRow("CreateOABB", "??", N, &CreateOABB),
                           MethodRow("AddToSelection", "", N, &AddToSelection),
                           MethodRow("RemoveFromSelection", "", N, &RemoveFromSelection),
                           ResultRow("GetLODIndex", "", N, &GetLODIndex),
                           MethodRow("SetAnimation", "?", N, &SetAnimation),
                           MethodRow("Match", "sn", N, &Match),
                           ResultRow("GetExternalResourcePath", "", N, &GetExternalResourcePath),
                           MethodRow("SetExternalResourcePath", "s", N, &SetExternalResourcePath),
                           ResultRow("GetExternalResourceStatus", "", N,
                                     &GetNodeInteger<&Node::GetExternalResourceStatus>),
                           MethodRow("SetExternalResourceStatus", "n", N,
                                     &SetNodeInteger<&Node::SetExternalResourceStatus>),
                           ResultRow("GetExternalResourceInstanceFlags", "", N,
                                     &GetNodeInteger<&Node::GetExternalResourceInstanceFlags>),
                           MethodRow("SetExternalResourceInstanceFlags", "n", N,
                                     &SetNodeInteger<&Node::SetExternalResourceInstanceFlags>),
                           ResultRow("GetLocalPositionX", "", N, &GetLocalValue<&Node::GetLocalPositionX>),
                           ResultRow("GetLocalPositionY", "", N, &GetLocalValue<&Node::GetLocalPositionY>),
                           ResultRow("GetLocalPositionZ", "", N, &GetLocalValue<&Node::GetLocalPositionZ>),
                           MethodRow("SetLocalPosition", "???", N, &SetTransform<Transform::LocalPosition>),
                           ResultRow("GetLocalRotationX", "", N, &GetLocalValue<&Node::GetLocalRotationX>),
                           ResultRow("GetLocalRotationY", "", N, &GetLocalValue<&Node::GetLocalRotationY>),
                           ResultRow("GetLocalRotationZ", "", N, &GetLocalValue<&Node::GetLocalRotationZ>),
                           MethodRow("SetLocalRotation", "???", N, &SetTransform<Transform::LocalRotation>),
                           ResultRow("GetLocalScaleX", "", N, &GetLocalValue<&Node::GetLocalScaleX>),
                           ResultRow("GetLocalScaleY", "", N, &GetLocalValue<&Node::GetLocalScaleY>),
                           ResultRow("GetLocalScaleZ", "", N, &GetLocalValue<&Node::GetLocalScaleZ>),
                           MethodRow("SetLocalScale", "???", N, &SetTransform<Transform::LocalScale>),
                           ResultRow("GetWorldPositionX", "", N, &GetWorldValue<&Node::GetWorldPositionX>),
                           ResultRow("GetWorldPositionY", "", N, &GetWorldValue<&Node::GetWorldPositionY>),
                           ResultRow("GetWorldPositionZ", "", N, &GetWorldValue<&Node::GetWorldPositionZ>),
                           MethodRow("SetWorldPosition", "???", N, &SetTransform<Transform::WorldPosition>),
                           ResultRow("GetWorldRotationX", "", N, &GetWorldValue<&Node::GetWorldRotationX>),
                           ResultRow("GetWorldRotationY", "", N, &GetWorldValue<&Node::GetWorldRotationY>),
                           ResultRow("GetWorldRotationZ", "", N, &GetWorldValue<&Node::GetWorldRotationZ>),
                           MethodRow("SetWorldRotation", "???", N, &SetTransform<Transform::WorldRotation>),
                           ResultRow("GetWorldScaleX", "", N, &GetWorldValue<&Node::GetWorldScaleX>),
                           ResultRow("GetWorldScaleY", "", N, &GetWorldValue<&Node::GetWorldScaleY>),
                           ResultRow("GetWorldScaleZ", "", N, &GetWorldValue<&Node::GetWorldScaleZ>),
                           MethodRow("SetWorldScale", "???", N, &SetTransform<Transform::WorldScale>),
                           MethodRow("GenerateBox", "fff", N, &GenerateBox),
                           MethodRow("GeneratePyramid", "ff", N, &GeneratePyramid),
                       });
}

}  // namespace MRV2
