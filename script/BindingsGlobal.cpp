// Registration orders 25-72: the global functions that start chains and
// select, filter, create and collect the elements later calls work on.
#include "core/Core.h"
#include "core/ElementContainer.h"
#include "core/StringUtil.h"
#include "interfaces/Physics.h"
#include "interfaces/SceneGraphUtil.h"
#include "scene/Animation.h"
#include "scene/Camera.h"
#include "scene/Node.h"
#include "scene/SceneGraph.h"
#include "scene/Viewport.h"
#include "script/Arguments.h"
#include "script/SceneBindingRows.h"
#include "script/SceneScriptOps.h"
#include "script/ScriptEngine.h"
#include "script/ScriptSelection.h"
#include "script/Variant.h"

namespace MRV2 {

namespace {

// Turns calls to the script's global functions into changes of the selection that later calls in a
// chain work on. RegisterGlobalFunctions binds a script name and an argument pattern to a handler;
// the handler reads its arguments through Arg and TextArg, looks up the current scene or core, and
// replaces, narrows or refills the selection. The collecting and creating work goes to shared
// helpers such as NewList, SelectElement and CreateAndSelect. A missing scene or core usually ends
// a handler quietly with 0, while -1 reports a failed call, as for a rejected argument type or a
// Store past its caps.
Variant* Arg(Arguments* arguments, unsigned index) { return arguments->GetArgument(index); }

// The null default lets a caller tell "no text given" from an empty string; Cast, Store and Load
// test for it before they use the name.
const char* TextArg(Arguments* arguments, unsigned index) { return Arg(arguments, index)->GetString(nullptr); }

/// Selection by kind: a name pattern or a list position; -1 for any other
/// argument.
template <int K>
int SelectKind(ScriptSelection* selection, Arguments* arguments) {
  Variant* value = Arg(arguments, 0);
  int type = value->GetType();
  // The pattern "?" in the registration table does not fix the argument's type, so it is checked
  // here. This comes before the scene lookup, so a wrong type fails the call even when there is no
  // scene.
  if (type != 's' && type != 'n') return -1;
  SceneGraph* scene = CurrentScene();
  if (!scene) return 0;
  return SelectByArgument(scene, selection, true, K, value);
}

// Without a scene the selection stays as it was. With one, the scene's answer goes to
// SelectElement unchecked, so a null camera is passed on as null. CurrentViewport and SceneRoot
// follow the same pattern.
int CurrentCamera(ScriptSelection* selection, Arguments*) {
  if (SceneGraph* scene = CurrentScene()) SelectElement(selection, true, scene->GetCurrentCamera());
  return 0;
}

int CurrentViewport(ScriptSelection* selection, Arguments*) {
  if (SceneGraph* scene = CurrentScene()) SelectElement(selection, true, scene->GetCurrentViewport());
  return 0;
}

int CurrentPhysics(ScriptSelection* selection, Arguments*) {
  SceneGraph* scene = CurrentScene();
  if (!scene) return 0;
  Physics* physics = scene->GetCurrentPhysics();
  // What gets selected is the node that belongs to the physics object, not the object itself.
  // Without current physics null is passed, which is a different case from having no scene, where
  // the selection is not touched.
  SelectElement(selection, true, physics ? physics->GetNode() : nullptr);
  return 0;
}

int CameraTarget(ScriptSelection* selection, Arguments*) {
  Element* first = FirstSelected(selection);
  // The element comes out of the selection that is about to be replaced, so this reference keeps
  // it alive until the function returns, even if the selection lets go of it in SelectElement.
  Ref<Element> keep(first);
  auto* camera = KindCastAs<Camera>(first);
  SelectElement(selection, true, camera ? camera->GetCameraTarget() : nullptr);
  return 0;
}

int SceneRoot(ScriptSelection* selection, Arguments*) {
  if (SceneGraph* scene = CurrentScene()) SelectElement(selection, true, scene->GetSceneRoot());
  return 0;
}

// Works in two passes: first the scene drops the selected elements, then the selection itself is
// emptied. Emptying first would leave nothing to walk over.
int Destroy(ScriptSelection* selection, Arguments*) {
  if (SceneGraph* scene = CurrentScene()) {
    {
      // The selection keeps its references until it is emptied, so every
      // element stays alive while the scene lets go of it.
      ScopedIterator it(selection->GetContainer(), IteratorType::Read);
      if (it)
        for (it->First(); !it->IsEnd(); it->Next())
          if (auto* element = static_cast<Element*>(it->GetCurrent())) scene->DestroyElement(element);
    }
    // Called for its effect of emptying the container; the returned iterator is not used. The
    // block above has ended by now, so the read iterator is already closed when the container
    // changes.
    selection->GetIterator(IteratorType::Empty);
  }
  // Requested in every case, even when there was no scene or nothing was selected.
  RequestSceneRedraw();
  return 0;
}

int SelectionElement(ScriptSelection* selection, Arguments*) {
  Core* core = CurrentCore();
  if (core) SelectElement(selection, true, core->GetInstance(Kind::Selection));
  return 0;
}

// Argument 0 is a text handed to the picker, and arguments 1 to 6 are the six floats of the ray.
int SelectByRay(ScriptSelection* selection, Arguments* arguments) {
  // Runs before the lookups, so it takes effect even when the function returns early for lack of a
  // scene or picking utility. The hit is added at the end with the flag set to false.
  SelectElement(selection, true, nullptr);
  Core* core = CurrentCore();
  SceneGraph* scene = CurrentScene();
  auto* util = core ? KindCastAs<SceneGraphUtil>(core->GetInstance(Kind::SceneGraphUtil)) : nullptr;
  if (!util || !scene) return 0;
  float v[6];
  // The offset of 1 skips the text in argument 0: v[0] comes from argument 1 and v[5] from
  // argument 6. A value that cannot be read as a float becomes 0.
  for (unsigned i = 0; i < 6; ++i) v[i] = Arg(arguments, i + 1)->GetFloat(0.0f);
  Iterator* meshes = scene->GetList(Kind::Mesh, IteratorType::Read);
  Element* hit = util->PickByRay(v[0], v[1], v[2], v[3], v[4], v[5], TextArg(arguments, 0), meshes);
  // The mesh list must be given back once picking is done. The list may be null; it is then still
  // passed to PickByRay, but there is nothing to release.
  if (meshes) scene->ReleaseList(Kind::Mesh, &meshes);
  SelectElement(selection, false, hit);
  return 0;
}

// Only the first selected element counts, and it must be a node; for another kind, or an empty
// selection, null is passed to SelectElement. The reference in keep serves the same purpose as in
// CameraTarget.
int SelectAnimation(ScriptSelection* selection, Arguments*) {
  Element* first = FirstSelected(selection);
  Ref<Element> keep(first);
  auto* node = KindCastAs<Node>(first);
  SelectElement(selection, true, node ? node->GetAnimation() : nullptr);
  return 0;
}

int Index(ScriptSelection* selection, Arguments* arguments) {
  int n = ReadInteger(Arg(arguments, 0), 0);
  // A single position is a range with equal ends, so Index(3) becomes KeepRange(selection, 3, 3)
  // and shares its code with Range.
  return KeepRange(selection, n, n);
}

int Range(ScriptSelection* selection, Arguments* arguments) {
  // The ends are passed on in the order given, without a check that the first is the smaller.
  return KeepRange(selection, ReadInteger(Arg(arguments, 0), 0), ReadInteger(Arg(arguments, 1), 0));
}

int NameFilter(ScriptSelection* selection, Arguments* arguments) {
  return KeepByName(selection, TextArg(arguments, 0));
}

int TypeFilter(ScriptSelection* selection, Arguments* arguments) {
  return KeepByKindName(selection, TextArg(arguments, 0));
}

// Replaces the selected nodes by their attached elements whose kind name equals the text. Selected
// elements that are not nodes add nothing. Two nodes with three matching elements each give a list
// of six, in the order of the nodes.
int Cast(ScriptSelection* selection, Arguments* arguments) {
  const char* text = TextArg(arguments, 0);
  Core* core = CurrentCore();
  StringUtil* strings = GetStringUtil();
  // Leaving before NewList means that a call without a usable text keeps the old selection instead
  // of ending with an empty one.
  if (!text || !core || !strings) return 0;
  return NewList(selection, [&](Iterator* out) {
    // The old selection is read while the results go to the separate list out, so appending does
    // not disturb this walk.
    ScopedIterator it(selection->GetContainer(), IteratorType::Read);
    if (!it) return;
    for (it->First(); !it->IsEnd(); it->Next()) {
      auto* node = KindCastAs<Node>(static_cast<Element*>(it->GetCurrent()));
      if (!node) continue;
      // A list obtained here has to be released before the next node is taken. The inner loop
      // therefore has no early exit, and the skip below applies only when there is no list to
      // release.
      Iterator* attached = node->GetElements(IteratorType::Read);
      if (!attached) continue;
      for (attached->First(); !attached->IsEnd(); attached->Next()) {
        auto* element = static_cast<Element*>(attached->GetCurrent());
        if (element && strings->Compare(core->GetKindName(element->GetKind()), text) == 0) out->Append(element);
      }
      node->ReleaseElements(&attached);
    }
  });
}

// One handler per kind is made from this template, so a new creatable kind needs just a table row.
// The answer of CreateAndSelect becomes the answer of the script call.
template <int K>
int CreateNamed(ScriptSelection* selection, Arguments* arguments) {
  return CreateAndSelect(K, TextArg(arguments, 0), selection);
}

int CreateNodeDistEvent(ScriptSelection* selection, Arguments*) {
  // This kind is created without a name, which is why its table row takes no arguments and null
  // stands in for the text.
  return CreateAndSelect(Kind::NodeDistEvent, nullptr, selection);
}

/// The n-th (or every, for -1) frame of each selected element of kind K.
template <int K>
int FramesOfKind(ScriptSelection* selection, Arguments* arguments) {
  // Checked before NewList, so without a scene the selection is kept. Parts, ChildNodes and
  // ParentNode do the same.
  if (!CurrentScene()) return 0;
  int n = ReadInteger(Arg(arguments, 0), -1);
  return NewList(selection, [&](Iterator* out) { CollectFrames(selection, K, n, out); });
}

/// A part list of the selection made by collect.
template <int (*Collect)(ScriptSelection*, int, Iterator*)>
int Parts(ScriptSelection* selection, Arguments* arguments) {
  if (!CurrentScene()) return 0;
  int n = ReadInteger(Arg(arguments, 0), -1);
  return NewList(selection, [&](Iterator* out) { Collect(selection, n, out); });
}

// The stored selections belong to the script engine instance and are reached through its Variables
// interface, so Store and Load work on the same set. Callers must expect null when there is no
// core.
Variables* EngineVariables() {
  Core* core = CurrentCore();
  return core ? InterfaceOf<Variables>(core->GetInstance(Kind::ScriptEngine)) : nullptr;
}

int Store(ScriptSelection* selection, Arguments* arguments) {
  Variables* variables = EngineVariables();
  const char* name = TextArg(arguments, 0);
  // A store past the caps of the stored selections fails the call.
  if (variables && name && variables->Store(name, selection->GetContainer()) != 0) return -1;
  return 0;
}

int Load(ScriptSelection* selection, Arguments* arguments) {
  Variables* variables = EngineVariables();
  const char* name = TextArg(arguments, 0);
  if (!variables || !name) return 0;
  // The loaded container takes the place of the current one; a missing name has already returned
  // above with the selection unchanged.
  selection->SetContainer(variables->Load(name));
  return 0;
}

int ChildNodes(ScriptSelection* selection, Arguments* arguments) {
  if (!CurrentScene()) return 0;
  // The default depth is 0 here, while ParentNode goes up 1 level by default. CollectSubtrees
  // takes the list before the number, so it does not fit the Parts template.
  int depth = ReadInteger(Arg(arguments, 0), 0);
  return NewList(selection, [&](Iterator* out) { CollectSubtrees(selection, out, depth); });
}

int ParentNode(ScriptSelection* selection, Arguments* arguments) {
  if (!CurrentScene()) return 0;
  int levels = ReadInteger(Arg(arguments, 0), 1);
  return NewList(selection, [&](Iterator* out) { SelectParentNode(selection, out, levels); });
}

}  // namespace

// The position of a row is its registration order, counted on from the 25 entries of the kind tree
// and node casts. "Node" is 25, and "CurrentCamera" follows eleven rows later as 36. Inserting or
// moving a row shifts the numbers of those after it, so the group comments have to be kept in
// step.
void RegisterGlobalFunctions(ScriptEngine* engine) {
  RegisterRows(engine, {
                           // 25-35: selection by kind.
                           FunctionRow("Node", "?", &SelectKind<Kind::Node>),
                           FunctionRow("Viewport", "?", &SelectKind<Kind::Viewport>),
                           FunctionRow("Camera", "?", &SelectKind<Kind::Camera>),
                           FunctionRow("Light", "?", &SelectKind<Kind::Light>),
                           FunctionRow("Mesh", "?", &SelectKind<Kind::Mesh>),
                           FunctionRow("LOD", "?", &SelectKind<Kind::DiscreteLOD>),
                           FunctionRow("Bitmap", "?", &SelectKind<Kind::Bitmap>),
                           FunctionRow("NodeDistEvent", "n", &SelectKind<Kind::NodeDistEvent>),
                           FunctionRow("PlanTool", "?", &SelectKind<Kind::BPlanTool>),
                           FunctionRow("Player", "s", &SelectKind<Kind::Player>),
                           FunctionRow("Animation", "?", &SelectKind<Kind::Animation>),
                           // 36-44: current and related elements.
                           FunctionRow("CurrentCamera", "", &CurrentCamera),
                           FunctionRow("CurrentViewport", "", &CurrentViewport),
                           FunctionRow("CurrentPhysics", "", &CurrentPhysics),
                           FunctionRow("CameraTarget", "", &CameraTarget),
                           FunctionRow("SceneRoot", "", &SceneRoot),
                           FunctionRow("Destroy", "", &Destroy),
                           FunctionRow("Selection", "", &SelectionElement),
                           FunctionRow("SelectByRay", "sffffff", &SelectByRay),
                           FunctionRow("SelectAnimation", "", &SelectAnimation),
                           // 45-49: filters.
                           FunctionRow("Index", "n", &Index),
                           FunctionRow("Range", "nn", &Range),
                           FunctionRow("Name", "s", &NameFilter),
                           FunctionRow("Type", "s", &TypeFilter),
                           FunctionRow("Cast", "s", &Cast),
                           // 50-59: creation.
                           FunctionRow("CreateNode", "s", &CreateNamed<Kind::Node>),
                           FunctionRow("CreateViewport", "s", &CreateNamed<Kind::Viewport>),
                           FunctionRow("CreateCamera", "s", &CreateNamed<Kind::Camera>),
                           FunctionRow("CreateLight", "s", &CreateNamed<Kind::Light>),
                           FunctionRow("CreateMesh", "s", &CreateNamed<Kind::Mesh>),
                           FunctionRow("CreateLOD", "s", &CreateNamed<Kind::DiscreteLOD>),
                           FunctionRow("CreatePlanTool", "s", &CreateNamed<Kind::BPlanTool>),
                           FunctionRow("CreatePlayer", "s", &CreateNamed<Kind::Player>),
                           FunctionRow("CreateNodeDistEvent", "", &CreateNodeDistEvent),
                           FunctionRow("CreateAnimation", "s", &CreateNamed<Kind::Animation>),
                           // 60-68: parts of the selected elements.
                           FunctionRow("NodeFrame", "?", &FramesOfKind<Kind::Node>),
                           FunctionRow("ViewportFrame", "?", &FramesOfKind<Kind::Viewport>),
                           FunctionRow("CameraFrame", "?", &FramesOfKind<Kind::Camera>),
                           FunctionRow("LightFrame", "?", &FramesOfKind<Kind::Light>),
                           FunctionRow("MeshFrame", "?", &FramesOfKind<Kind::Mesh>),
                           FunctionRow("FaceSegment", "?", &Parts<&CollectFaceSegments>),
                           FunctionRow("TextureFragment", "?", &Parts<&CollectTextureFragments>),
                           FunctionRow("Texture", "?", &Parts<&CollectTextureFrames>),
                           FunctionRow("LODRangeInfo", "?", &Parts<&CollectLODRanges>),
                           // 69-70: named selections.
                           FunctionRow("Store", "s", &Store),
                           FunctionRow("Load", "s", &Load),
                           // 71-72: hierarchy.
                           FunctionRow("ChildNodes", "?", &ChildNodes),
                           FunctionRow("ParentNode", "?", &ParentNode),
                       });
}

}  // namespace MRV2
