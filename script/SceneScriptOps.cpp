/*
 * Serves scene script callbacks by walking engine lists through borrowed iterators. Scope guards
 * hand these iterators back to the selection, scene or owner that lent them; a floor's item lists,
 * whose release also needs the kind, are handed back explicitly. Small helpers walk the selection,
 * filter it in place, match names or copy entries by index, and the public functions combine them
 * with kind checks. Collectors read the selection and append to a separate output list, while
 * filters edit the selection itself. Seeks to a position are charged to the script run's step
 * budget before the walk starts.
 */
#include "script/SceneScriptOps.h"

#include <cfloat>
#include <iterator>
#include <string>
#include <vector>

#include "core/Core.h"
#include "core/ElementContainer.h"
#include "core/ModuleContainer.h"
#include "core/StringUtil.h"
#include "core/TextFunctions.h"
#include "interfaces/BPlanTool.h"
#include "interfaces/MessageModule.h"
#include "interfaces/SceneGraphUtil.h"
#include "plan/BFloor.h"
#include "plan/BWall.h"
#include "scene/Animatable.h"
#include "scene/Camera.h"
#include "scene/DiscreteLOD.h"
#include "scene/FaceSegment.h"
#include "scene/Light.h"
#include "scene/Material.h"
#include "scene/Mesh.h"
#include "scene/MeshFrame.h"
#include "scene/Node.h"
#include "scene/SceneGraph.h"
#include "scene/Texture.h"
#include "scene/TextureFragment.h"
#include "scene/ViewportFrame.h"
#include "script/Arguments.h"
#include "script/NameMatcher.h"
#include "script/ScriptSelection.h"
#include "script/Variant.h"

namespace MRV2 {

namespace {

/// An iterator handed out by an owner together with the owner's give-back
/// call, returned when the scope ends.
template <class Owner>
class HeldIterator {
public:
  using Giver = int (Owner::*)(Iterator**);
  // The owner is not tested here, so callers check it for null before they ask it for the
  // iterator. The iterator itself may be null, which makes an empty holder.
  HeldIterator(Owner* owner, Iterator* iterator, Giver giver) : mOwner(owner), mIterator(iterator), mGiver(giver) {}
  ~HeldIterator() {
    // The give-back call takes the iterator's address and runs only for an iterator that was
    // obtained. The owner must therefore outlive this object.
    if (mIterator) (mOwner->*mGiver)(&mIterator);
  }
  // A copy would give the same iterator back a second time, so copying is ruled out here and in
  // the two guards below.
  HeldIterator(const HeldIterator&) = delete;
  HeldIterator& operator=(const HeldIterator&) = delete;
  Iterator* operator->() const { return mIterator; }
  Iterator* get() const { return mIterator; }
  explicit operator bool() const { return mIterator != nullptr; }

private:
  Owner* mOwner;
  Iterator* mIterator;
  Giver mGiver;
};

/// An iterator of a selection, given back at the end of the scope.
class SelectionIterator {
public:
  // A null selection yields an empty guard, which is why functions using this class test the guard
  // instead of the selection.
  SelectionIterator(ScriptSelection* selection, int mode)
      : mSelection(selection), mIterator(selection ? selection->GetIterator(mode) : nullptr) {}
  ~SelectionIterator() {
    if (mIterator) mSelection->ReleaseIterator(&mIterator);
  }
  SelectionIterator(const SelectionIterator&) = delete;
  SelectionIterator& operator=(const SelectionIterator&) = delete;
  Iterator* operator->() const { return mIterator; }
  Iterator* get() const { return mIterator; }
  explicit operator bool() const { return mIterator != nullptr; }

private:
  ScriptSelection* mSelection;
  Iterator* mIterator;
};

/// A kind list of the scene, given back at the end of the scope.
class SceneList {
public:
  // The kind is stored because the scene needs it again on release. A null scene gives an empty
  // guard, just like a scene without such a list.
  SceneList(SceneGraph* scene, int kind, int mode)
      : mScene(scene), mKind(kind), mIterator(scene ? scene->GetList(kind, mode) : nullptr) {}
  ~SceneList() {
    if (mIterator) mScene->ReleaseList(mKind, &mIterator);
  }
  SceneList(const SceneList&) = delete;
  SceneList& operator=(const SceneList&) = delete;
  Iterator* operator->() const { return mIterator; }
  Iterator* get() const { return mIterator; }
  explicit operator bool() const { return mIterator != nullptr; }

private:
  SceneGraph* mScene;
  int mKind;
  Iterator* mIterator;
};

Element* CurrentOf(Iterator* it) { return static_cast<Element*>(it->GetCurrent()); }

/// Moves it to position index (Iterator::Seek's result); the walk there is
/// charged to the run's steps.
int SeekCharged(Iterator* it, int index) {
  // Charged before moving, so the cost counts even if the seek fails. Callers check the index
  // against the list's count first, so an index past the end costs nothing.
  ChargeRunSteps(index);
  return it->Seek(index);
}


/// Calls found with every element of the scene's list of kind whose name
/// matches the caseless wildcard pattern, in list order, while it returns
/// true.
template <class Found>
void ForEachNamed(SceneGraph* scene, int kind, const char* pattern, Found found) {
  if (!pattern) return;
  SceneList list(scene, kind, IteratorType::Read);
  if (!list) return;
  NameMatcher names(pattern);
  for (list->First(); !list->IsEnd(); list->Next()) {
    Element* e = CurrentOf(list.get());
    // The scene's list is still open while found runs. A false result from it ends the walk at
    // once, which is how a search for the first match avoids visiting the rest.
    if (names.Matches(e) && !found(e)) return;
  }
}

/// Appends to out every non-null entry of from (index -1) or the one at
/// index; other negative indexes append nothing.
void AppendEntries(Iterator* from, int index, Iterator* out) {
  if (!from || !out) return;
  // Only -1 means everything. With 4 entries, index 3 appends the last one, while 4 and -2 both
  // fail the range check below and append nothing.
  if (index == -1) {
    for (from->First(); !from->IsEnd(); from->Next())
      if (Element* e = CurrentOf(from)) out->Append(e);
    return;
  }
  if (index < 0 || index >= from->GetCount()) return;
  if (SeekCharged(from, index) == 0 && !from->IsEnd())
    if (Element* e = CurrentOf(from)) out->Append(e);
}

/// Calls visit for every non-null selected element.
template <class Visit>
void ForEachSelected(ScriptSelection* selection, Visit visit) {
  SelectionIterator it(selection, IteratorType::Read);
  if (!it) return;
  for (it->First(); !it->IsEnd(); it->Next())
    if (Element* e = CurrentOf(it.get())) visit(e);
}

/// Removes from the selection every element keep turns down.
template <class Keep>
void KeepIf(ScriptSelection* selection, Keep keep) {
  SelectionIterator it(selection, IteratorType::Edit);
  if (!it) return;
  // Needs no step counter: each pass either moves the cursor on or shortens the list, and the
  // count check below ends the loop if a removal had no effect.
  it->First();
  while (!it->IsEnd() && it->GetCount() > 0) {
    if (keep(CurrentOf(it.get()))) {
      it->Next();
    } else {
      int before = it->GetCount();
      // Removal puts the cursor on the following element, so Next must not be called here. With A,
      // B, C and B turned down, the cursor goes from B straight to C; an extra Next would leave C
      // unjudged.
      it->RemoveCurrent();
      // Removing the last element leaves the cursor on the new last one
      // with the end flag set.
      if (it->GetCount() == before) break;
    }
  }
}

void AppendFramesOf(Element* element, int index, Iterator* out) {
  // Elements that do not offer the Animatable interface have no frames to give and are passed over
  // silently.
  Animatable* animatable = InterfaceOf<Animatable>(element);
  if (!animatable) return;
  HeldIterator<Animatable> frames(animatable, animatable->GetFrames(IteratorType::Read), &Animatable::ReleaseFrames);
  AppendEntries(frames.get(), index, out);
}

/// The node a Light, Camera or Mesh is attached to, a Node itself, else
/// null.
Node* NodeOf(Element* element) {
  if (!element) return nullptr;
  switch (element->GetKind()) {
    case Kind::Node:
      return static_cast<Node*>(element);
    case Kind::Light:
      return static_cast<Light*>(element)->GetNode();
    case Kind::Camera:
      return static_cast<Camera*>(element)->GetNode();
    case Kind::Mesh:
      return static_cast<Mesh*>(element)->GetNode();
    default:
      return nullptr;
  }
}

/// Appends the nodes below node to out: each child after what is collected
/// below it, children in list order. depth 0 takes the children only, n > 0
/// n levels more, -1 every level. The walk keeps its own stack, so no depth
/// of tree can exhaust the thread's.
void CollectChildNodesImp(Iterator* out, Node* node, int depth) {
  struct Step {
    Node* node;
    int depth;    // what the node's children are collected with
    bool below;   // whether the nodes below it are collected
    bool append;  // its children are in out: the node itself goes next
  };
  // Each node passes through this stack twice: first to have the nodes below it pushed, then,
  // marked append, to be written out after them.
  std::vector<Step> pending;
  std::vector<Node*> children;
  // Copies the children out and gives the node's list back before the walk goes deeper, so one
  // child list at most is open at a time. The children buffer is shared between calls, hence the
  // clear at the start.
  auto pushChildren = [&](Node* parent, int parentDepth) {
    children.clear();
    HeldIterator<Node> list(parent, parent->GetChildNodes(IteratorType::Read), &Node::ReleaseChildNodes);
    if (!list) return;
    for (list->First(); !list->IsEnd(); list->Next())
      if (auto* child = static_cast<Node*>(CurrentOf(list.get()))) children.push_back(child);
    // Depth 2 gives the children depth 1 and the grandchildren depth 0; the level after those is
    // pushed with below false, which ends the descent. The -1 that childDepth then takes is never
    // used for them. With a starting depth of -1, below stays true on every level.
    const bool below = parentDepth > 0 || parentDepth == -1;
    const int childDepth = parentDepth > 0 ? parentDepth - 1 : -1;
    // Pushed in reverse because the stack hands back the last entry first; this way the first
    // child is handled first and list order is kept.
    for (auto child = children.rbegin(); child != children.rend(); ++child)
      pending.push_back({*child, childDepth, below, false});
  };
  if (!node) return;
  pushChildren(node, depth);
  while (!pending.empty()) {
    // Taken by value, since the pushes that follow may reallocate the vector and would leave a
    // reference dangling.
    const Step step = pending.back();
    pending.pop_back();
    if (step.append) {
      out->Append(step.node);
      continue;
    }
    // The node goes back under its children, so they are popped and appended before it. For a root
    // with children a and b, where a has a1 and a2, depth -1 gives a1, a2, a, b and depth 0 gives
    // a, b.
    pending.push_back({step.node, step.depth, step.below, true});
    if (step.below) pushChildren(step.node, step.depth);
  }
}

}  // namespace



SceneGraph* CurrentScene() {
  Core* core = CurrentCore();
  return core ? KindCastAs<SceneGraph>(core->GetInstance(Kind::SceneGraph)) : nullptr;
}

Element* FirstSelected(ScriptSelection* selection) {
  SelectionIterator it(selection, IteratorType::Read);
  if (!it) return nullptr;
  it->First();
  return it->IsEnd() ? nullptr : CurrentOf(it.get());
}

Element* InstanceMadeWhenMissing(int kind) {
  Core* core = CurrentCore();
  if (!core) return nullptr;
  if (Element* existing = core->GetInstance(kind)) return existing;
  Element* made = core->Create(kind, 0);
  if (!made) return nullptr;
  // This is the reference that the registration keeps; the caller receives a plain pointer and has
  // nothing to release.
  made->AddRef();
  core->SetInstance(kind, made);
  return made;
}

ElementContainer* NewContainer() {
  Core* core = CurrentCore();
  Element* made = core ? core->Create(Kind::ElementContainer, 0) : nullptr;
  if (!made) return nullptr;
  made->AddRef();
  return static_cast<ElementContainer*>(made);
}

StringUtil* GetStringUtil() { return static_cast<StringUtil*>(InstanceMadeWhenMissing(Kind::StringUtil)); }

int ReadInteger(Variant* value, int defaultValue) {
  if (!value) return defaultValue;
  if (value->GetType() == 's') {
    const char* text = value->GetString(nullptr);
    if (!text) return defaultValue;
    // Starts at 0, so text from which no number is stored reads as 0. The default is used only
    // when the value or its text is null, or when a value that is not a string falls back to it.
    int parsed = 0;
    ParseIntText(text, &parsed);
    return parsed;
  }
  return value->GetInteger(defaultValue);
}

int SelectElement(ScriptSelection* selection, bool clear, Element* element) {
  if (!selection) return 0;
  // Asking for an iterator in Empty mode is what clears the selection; the result is not needed.
  if (clear) selection->GetIterator(IteratorType::Empty);
  if (element) {
    SelectionIterator out(selection, IteratorType::Edit);
    if (out) out->Append(element);
  }
  return 0;
}

int SelectByIndex(SceneGraph* scene, ScriptSelection* selection, bool clear, int kind, int index) {
  if (!selection) return 0;
  // Clearing comes before the checks on index and scene, so a request that finds nothing still
  // leaves an empty selection when clear is set.
  if (clear) selection->GetIterator(IteratorType::Empty);
  if (index < -1) return 0;
  SceneList list(scene, kind, IteratorType::Read);
  if (!list) return 0;
  SelectionIterator out(selection, IteratorType::Edit);
  if (!out) return 0;
  AppendEntries(list.get(), index, out.get());
  return 0;
}

int SelectByName(SceneGraph* scene, ScriptSelection* selection, bool clear, int kind, const char* name,
                 bool firstOnly) {
  if (!selection) return 0;
  if (clear) selection->GetIterator(IteratorType::Empty);
  if (!scene) return 0;
  SelectionIterator out(selection, IteratorType::Edit);
  if (!out) return 0;
  // Returning false after the first append stops the search when firstOnly is set. A null name
  // matches nothing, so only the clearing above takes effect.
  ForEachNamed(scene, kind, name, [&](Element* e) {
    out->Append(e);
    return !firstOnly;
  });
  return 0;
}

int SelectByArgument(SceneGraph* scene, ScriptSelection* selection, bool clear, int kind, Variant* value) {
  // The placeholder type for a null value matches neither branch, so it ends in -1. That happens
  // before any clearing, which leaves the selection as it was.
  int type = value ? value->GetType() : '_';
  if (type == 's') return SelectByName(scene, selection, clear, kind, value->GetString(nullptr), false);
  if (type == 'n') return SelectByIndex(scene, selection, clear, kind, value->GetInteger(0));
  return -1;
}

Element* FindByArgument(SceneGraph* scene, int kind, Variant* value) {
  int type = value ? value->GetType() : '_';
  // The fallback of -1 is turned down by ElementAt, so a number that cannot be read finds nothing
  // instead of the element at position 0.
  if (type == 'n') return ElementAt(scene, kind, value->GetInteger(-1));
  if (type == 's') return FindByText(scene, kind, value->GetString(nullptr));
  return nullptr;
}

Element* ElementAt(SceneGraph* scene, int kind, int index) {
  if (index < 0) return nullptr;
  SceneList list(scene, kind, IteratorType::Read);
  if (!list || index >= list->GetCount() || SeekCharged(list.get(), index) != 0 || list->IsEnd()) return nullptr;
  return CurrentOf(list.get());
}

Element* FindByText(SceneGraph* scene, int kind, const char* pattern) {
  Element* first = nullptr;
  ForEachNamed(scene, kind, pattern, [&](Element* e) {
    first = e;
    return false;
  });
  return first;
}

// The arithmetic is done in double and rounded once at the end: 180 degrees gives exactly
// kSinglePi as a float.
float DegreesToRadians(double degrees) { return static_cast<float>(degrees / 180.0 * kSinglePi); }

float RadiansToDegrees(double radians) { return static_cast<float>(radians * 180.0 / kSinglePi); }

int KeepRange(ScriptSelection* selection, int first, int last) {
  SelectionIterator it(selection, IteratorType::Edit);
  if (!it) return 0;
  int count = it->GetCount();
  // Clamps both ends. With 10 elements, 2 to 5 stays as it is and 7 to 50 becomes 7 to 9. An empty
  // selection makes high -1, below low, and takes the RemoveAll branch.
  int low = first > 0 ? first : 0;
  int high = last < count - 1 ? last : count - 1;
  if (low > high) {
    it->RemoveAll();
    return 0;
  }
  // The tail first, then the head from position 0.
  if (high + 1 < count) {
    // For 2 to 5 out of 10, the cursor goes to position 6 and removals stop at 6 elements; two
    // removals at the front then leave the original positions 2 to 5. Trimming the head first
    // would shift the positions that high refers to.
    SeekCharged(it.get(), high + 1);
    while (it->GetCount() > high + 1 && !it->IsEnd()) it->RemoveCurrent();
  }
  it->First();
  for (int i = 0; i < low && it->GetCount() > 0; ++i) it->RemoveCurrent();
  return 0;
}

int KeepByKindName(ScriptSelection* selection, const char* text) {
  if (!text) return 0;
  Core* core = CurrentCore();
  StringUtil* strings = GetStringUtil();
  if (!core || !strings) return 0;
  KeepIf(selection, [&](Element* e) {
    if (!e) return false;
    Element* judged = e;
    if (e->GetKind() == Kind::Node) {
      auto* node = static_cast<Node*>(e);
      HeldIterator<Node> attached(node, node->GetElements(IteratorType::Read), &Node::ReleaseElements);
      // Reset so that a node with nothing attached is dropped instead of being judged by its own
      // kind. With a Mesh attached first and a Light second, only the Mesh's kind name counts.
      judged = nullptr;
      if (attached) {
        attached->First();
        if (!attached->IsEnd()) judged = CurrentOf(attached.get());
      }
      if (!judged) return false;
    }
    return strings->Compare(core->GetKindName(judged->GetKind()), text) == 0;
  });
  return 0;
}

int KeepByName(ScriptSelection* selection, const char* pattern) {
  if (!pattern) return 0;
  NameMatcher names(pattern);
  KeepIf(selection, [&](Element* e) { return names.Matches(e); });
  return 0;
}

int CollectFrames(ScriptSelection* selection, int kind, int index, Iterator* out) {
  ForEachSelected(selection, [&](Element* e) {
    // Kinds are compared for equality here, before the element is asked for its frames.
    if (e->GetKind() == kind) AppendFramesOf(e, index, out);
  });
  return 0;
}

int CollectFaceSegments(ScriptSelection* selection, int index, Iterator* out) {
  ForEachSelected(selection, [&](Element* e) {
    auto* frame = KindCastAs<MeshFrame>(e);
    if (!frame) return;
    HeldIterator<MeshFrame> segments(frame, frame->GetFaceSegments(IteratorType::Read),
                                     &MeshFrame::ReleaseFaceSegments);
    AppendEntries(segments.get(), index, out);
  });
  return 0;
}

int CollectTextureFragments(ScriptSelection* selection, int index, Iterator* out) {
  ForEachSelected(selection, [&](Element* e) {
    auto* segment = KindCastAs<FaceSegment>(e);
    if (!segment) return;
    HeldIterator<FaceSegment> fragments(segment, segment->GetTextureFragments(IteratorType::Read),
                                        &FaceSegment::ReleaseTextureFragments);
    AppendEntries(fragments.get(), index, out);
  });
  return 0;
}

int CollectLODRanges(ScriptSelection* selection, int index, Iterator* out) {
  ForEachSelected(selection, [&](Element* e) {
    auto* lod = KindCastAs<DiscreteLOD>(e);
    if (!lod) return;
    HeldIterator<DiscreteLOD> ranges(lod, lod->GetRanges(IteratorType::Read), &DiscreteLOD::ReleaseRanges);
    AppendEntries(ranges.get(), index, out);
  });
  return 0;
}

int CollectTextureFrames(ScriptSelection* selection, int index, Iterator* out) {
  ForEachSelected(selection, [&](Element* e) {
    // The selected element only leads to a texture; the frames appended are that texture's. One
    // without a texture contributes nothing.
    Element* texture = nullptr;
    if (auto* fragment = KindCastAs<TextureFragment>(e))
      texture = fragment->GetTexture();
    else if (auto* frame = KindCastAs<ViewportFrame>(e))
      texture = frame->GetBackground();
    if (texture) AppendFramesOf(texture, index, out);
  });
  return 0;
}

int CollectPlanFloors(ScriptSelection* selection, int index, Iterator* out) {
  ForEachSelected(selection, [&](Element* e) {
    auto* tool = KindCastAs<BPlanTool>(e);
    if (!tool) return;
    HeldIterator<BPlanTool> floors(tool, tool->GetFloors(IteratorType::Read), &BPlanTool::ReleaseFloors);
    AppendEntries(floors.get(), index, out);
  });
  return 0;
}

int CollectFloorItems(ScriptSelection* selection, int index, Iterator* out, int kind) {
  ForEachSelected(selection, [&](Element* e) {
    auto* floor = KindCastAs<BFloor>(e);
    if (!floor) return;
    Iterator* items = floor->GetElements(kind, IteratorType::Read);
    AppendEntries(items, index, out);
    // ReleaseElements needs the kind as well, which does not fit HeldIterator's give-back
    // signature, so the list is returned by hand. Any early exit added above must do the same.
    if (items) floor->ReleaseElements(kind, &items);
  });
  return 0;
}

int CollectWallHoles(ScriptSelection* selection, int index, Iterator* out) {
  ForEachSelected(selection, [&](Element* e) {
    auto* wall = KindCastAs<BWall>(e);
    if (!wall) return;
    HeldIterator<BWall> holes(wall, wall->GetHoles(), &BWall::ReleaseHoles);
    AppendEntries(holes.get(), index, out);
  });
  return 0;
}

int CollectChildNodes(Iterator* out, Node* node, int depth) {
  if (!out) return 0;
  CollectChildNodesImp(out, node, depth);
  return 0;
}

int CollectSubtrees(ScriptSelection* selection, Iterator* out, int depth) {
  if (!out) return 0;
  out->RemoveAll();
  ForEachSelected(selection, [&](Element* e) {
    auto* node = KindCastAs<Node>(e);
    if (!node) return;
    // Selected nodes are walked independently, so with depth -1 a node lying below two selected
    // ones is handed to Append once for each of them.
    CollectChildNodes(out, node, depth);
    if (depth == -1) out->Append(node);
  });
  return 0;
}

int SelectParentNode(ScriptSelection* selection, Iterator* out, int levels) {
  if (!out || levels < 0) return 0;
  Element* first = nullptr;
  {
    // The inner scope gives the selection's iterator back before anything is appended to out.
    SelectionIterator it(selection, IteratorType::Read);
    if (!it) return 0;
    it->First();
    if (!it->IsEnd()) first = CurrentOf(it.get());
  }
  Node* node = NodeOf(first);
  // Levels 0 keeps the element's own node, and 1 gives its parent. Climbing past the root makes
  // node null, which ends the loop and appends nothing.
  for (int i = 0; node && i < levels; ++i) node = node->GetParent();
  if (node) out->Append(node);
  return 0;
}

int CreateAndSelect(int kind, const char* name, ScriptSelection* selection) {
  if (SceneGraph* scene = CurrentScene())
    if (Element* made = scene->CreateElement(kind, name)) SelectElement(selection, true, made);
  // Requested even when nothing could be created.
  RequestSceneRedraw();
  return 0;
}

int CountFrames(Element* element) {
  Animatable* animatable = InterfaceOf<Animatable>(element);
  if (!animatable) return 0;
  HeldIterator<Animatable> frames(animatable, animatable->GetFrames(IteratorType::Read), &Animatable::ReleaseFrames);
  return frames ? frames->GetCount() : 0;
}

int CountElementsOfKind(SceneGraph* scene, int kind) {
  SceneList list(scene, kind, IteratorType::Read);
  return list ? list->GetCount() : 0;
}

Element* GetFloorItem(BFloor* floor, int kind, int index) {
  if (!floor || index < 0) return nullptr;
  Iterator* items = floor->GetElements(kind, IteratorType::Read);
  if (!items) return nullptr;
  Element* found = nullptr;
  if (index < items->GetCount() && SeekCharged(items, index) == 0 && !items->IsEnd()) found = CurrentOf(items);
  // Reached on every path once the list has been obtained, including an index out of range. The
  // element found is returned without an added reference.
  floor->ReleaseElements(kind, &items);
  return found;
}

int GetFloorItemIndex(BFloor* floor, Element* element) {
  if (!floor || !element) return -1;
  int kind = element->GetKind();
  Iterator* items = floor->GetElements(kind, IteratorType::Read);
  if (!items) return -1;
  int found = -1;
  int position = 0;
  for (items->First(); !items->IsEnd(); items->Next(), ++position) {
    if (CurrentOf(items) == element) {
      found = position;
      break;
    }
  }
  // Charged after the search because its length is not known earlier: a match at position 4 costs
  // 4, and a miss among 10 items costs 10.
  ChargeRunSteps(position);
  floor->ReleaseElements(kind, &items);
  return found;
}

void ReadOptionalVector(Arguments* arguments, int first, float values[3]) {
  if (!arguments || !values) return;
  for (int i = 0; i < 3; ++i) {
    Variant* value = arguments->GetArgument(static_cast<unsigned>(first + i));
    // An empty or absent argument leaves its component alone, so the caller must fill values with
    // its defaults beforehand.
    if (value && !value->IsEmpty()) values[i] = value->GetFloat(0.0f);
  }
}

int AppendFrames(Element* owner, int kind, int count, void (*prepare)(Element*)) {
  Animatable* animatable = InterfaceOf<Animatable>(owner);
  if (!animatable || count < 1) return 0;
  HeldIterator<Animatable> frames(animatable, animatable->GetFrames(IteratorType::Edit), &Animatable::ReleaseFrames);
  if (frames) AppendCreated(frames.get(), kind, 0, count, prepare);
  return 0;
}

int RemoveFrames(Element* owner, int first, int count) {
  Animatable* animatable = InterfaceOf<Animatable>(owner);
  if (!animatable || first < 0 || count < 1) return 0;
  HeldIterator<Animatable> frames(animatable, animatable->GetFrames(IteratorType::Edit), &Animatable::ReleaseFrames);
  if (!frames || first >= frames->GetCount()) return 0;
  if (SeekCharged(frames.get(), first) != 0 || frames->IsEnd()) return 0;
  // The cursor stays at first while later frames move up to it. With 5 frames, first 3 and count
  // 10, two frames go and the loop stops, as 3 is no longer a valid position.
  for (int i = 0; i < count && frames->GetCount() > first && !frames->IsEnd(); ++i) frames->RemoveCurrent();
  return 0;
}

int FrameCountMethod(Element* element, Arguments*, Variant* result) {
  result->SetInteger(CountFrames(element));
  return 0;
}

void AppendFramesFromArguments(Element* owner, int kind, Arguments* arguments) {
  // The default of -1 falls below AppendFrames' minimum of 1, so a count that cannot be read adds
  // nothing.
  AppendFrames(owner, kind, arguments->GetArgument(0)->GetInteger(-1));
}

void RemoveFramesFromArguments(Element* owner, Arguments* arguments) {
  RemoveFrames(owner, arguments->GetArgument(0)->GetInteger(-1), arguments->GetArgument(1)->GetInteger(1));
}

Material* GetOwnMaterial(FaceSegment* segment) {
  if (!segment) return nullptr;
  Material* material = segment->GetMaterial();
  if (!material) {
    Core* core = CurrentCore();
    material = core ? KindCastAs<Material>(core->Create(Kind::Material, 0)) : nullptr;
    if (!material) return nullptr;
    segment->SetMaterial(material);
    return material;
  }
  // More than one reference means something else holds this material too, and writing to it would
  // change that as well. The segment gets its own clone first; if cloning fails, null is returned
  // so the caller cannot write to the shared one.
  if (material->GetRefCount() > 1) {
    Material* copy = material->Clone();
    if (!copy) return nullptr;
    segment->SetMaterial(copy);
    return copy;
  }
  return material;
}

void GetSubtreeBoundingBox(float box[6], Node* node, bool visibleOnly) {
  if (!box) return;
  for (int axis = 0; axis < 3; ++axis) {
    // Starting inverted lets the first point set both ends: an x of 3 is below FLT_MAX and above
    // -FLT_MAX, so min and max both become 3. Without a node or the service the box stays
    // inverted, and min above max tells the caller it is empty.
    box[axis * 2] = FLT_MAX;
    box[axis * 2 + 1] = -FLT_MAX;
  }
  Core* core = CurrentCore();
  auto* util = core ? KindCastAs<SceneGraphUtil>(core->GetInstance(Kind::SceneGraphUtil)) : nullptr;
  if (util && node) util->GetNodeBoundingBox(node, box, visibleOnly);
}

void RequestSceneRedraw() {
  Core* core = CurrentCore();
  if (!core) return;
  // A missing scene skips only this request; the message below is still posted when its module is
  // found.
  if (SceneGraph* scene = CurrentScene()) scene->RequestRedraw(2, 0);
  auto* modules = KindCastAs<ModuleContainer>(core->GetInstance(Kind::ModuleContainer));
  if (!modules) return;
  if (auto* messages = KindCastAs<MessageModule>(modules->FindModule(Kind::MessageModule))) messages->PostCommand(6);
}

}  // namespace MRV2
