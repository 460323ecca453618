// The operations the scene script callbacks share: selecting elements of the
// scene, filtering and collecting selections, counting, creating and asking
// for a redraw. They work on the calling thread's current Core (the engine
// thread's while scripts run) and do nothing when what they need is missing.
#pragma once

#include <string>

#include "core/ElementContainer.h"
#include "script/ScriptCreation.h"
#include "script/ScriptSelection.h"

namespace MRV2 {

class Arguments;
class FaceSegment;
class BFloor;
class Iterator;
class Material;
class Node;
class SceneGraph;
class ScriptSelection;
class StringUtil;
class Variant;

/// The current Core's displayed scene (its kind-23 instance), or null.
SceneGraph* CurrentScene();

/// The first selected element, or null.
Element* FirstSelected(ScriptSelection* selection);

/// The Core's instance of kind; when there is none, one is made and
/// registered, the registration holding its reference. Null without a Core
/// or when none can be made.
Element* InstanceMadeWhenMissing(int kind);

/// A new, empty container (kind 3) with one reference for the caller, or
/// null.
ElementContainer* NewContainer();

/// Makes a new container, lets fill append to it through an editable
/// iterator and makes it the selection; the selection stays when no
/// container can be made. 0.
template <class Fill>
int NewList(ScriptSelection* selection, Fill fill) {
  ElementContainer* container = NewContainer();
  if (!container) return 0;
  {
    ScopedIterator out(container, IteratorType::Edit);
    if (out) fill(out.get());
  }
  selection->SetContainer(container);
  return 0;
}

/// The current Core's StringUtil (kind 112); when there is none, one is made,
/// registered as the Core's instance and given the reference that
/// registration holds. Null without a Core or when none can be made.
StringUtil* GetStringUtil();

/// A script argument read as an integer: a string is parsed as decimal
/// text (so '-2' gives -2), other values as Variant::GetInteger does.
int ReadInteger(Variant* value, int defaultValue);

/// When clear, empties the selection; then appends element unless it is
/// null. 0.
int SelectElement(ScriptSelection* selection, bool clear, Element* element);
/// When clear, empties the selection; index -1 appends every element of the
/// scene's list of kind in list order, index 0 or more the one at that
/// position when it exists, other negative indexes nothing. 0.
int SelectByIndex(SceneGraph* scene, ScriptSelection* selection, bool clear, int kind, int index);
/// When clear, empties the selection; appends the first (firstOnly) or
/// every element of kind whose name matches the caseless wildcard pattern.
/// 0.
int SelectByName(SceneGraph* scene, ScriptSelection* selection, bool clear, int kind, const char* name,
                 bool firstOnly);
/// A string value selects by name (every match), an integer by index; -1
/// (and nothing done) for any other type.
int SelectByArgument(SceneGraph* scene, ScriptSelection* selection, bool clear, int kind, Variant* value);
/// One element of kind: the first whose name matches a string value as a
/// wildcard pattern, or the one at an integer value's position; else null.
Element* FindByArgument(SceneGraph* scene, int kind, Variant* value);
/// The element at position index of the scene's list of kind, or null
/// (also for a negative index or without a list).
Element* ElementAt(SceneGraph* scene, int kind, int index);
/// The first element of kind whose name matches the caseless wildcard
/// pattern, or null (also for a null pattern).
Element* FindByText(SceneGraph* scene, int kind, const char* pattern);

/// Pi as the single-precision value 3.1415927, held as a double: the one
/// the script angles are converted with.
inline constexpr double kSinglePi = static_cast<double>(3.1415927f);
/// d / 180 x pi and r x 180 / pi, each rounded to float.
float DegreesToRadians(double degrees);
float RadiansToDegrees(double radians);

/// Keeps the elements at positions max(first, 0) to min(last, count - 1);
/// an empty range empties the selection. 0.
int KeepRange(ScriptSelection* selection, int first, int last);
/// Keeps the elements whose kind name equals text exactly; a Node is judged
/// by its first attached element and goes when it has none. A null text
/// changes nothing. 0.
int KeepByKindName(ScriptSelection* selection, const char* text);
/// Keeps the named elements whose name matches the caseless wildcard
/// pattern; unnamed elements go. A null pattern changes nothing. 0.
int KeepByName(ScriptSelection* selection, const char* pattern);

/// For each selected element of kind, appends to out all its frames (index
/// -1) or the one at index. 0.
int CollectFrames(ScriptSelection* selection, int kind, int index, Iterator* out);
/// The same for the face segments of selected MeshFrames, the texture
/// fragments of selected FaceSegments and the ranges of selected
/// DiscreteLODs; null entries are skipped. 0.
int CollectFaceSegments(ScriptSelection* selection, int index, Iterator* out);
int CollectTextureFragments(ScriptSelection* selection, int index, Iterator* out);
int CollectLODRanges(ScriptSelection* selection, int index, Iterator* out);
/// The Bitmaps of the textures of selected TextureFragments and of the
/// background textures of selected ViewportFrames. 0.
int CollectTextureFrames(ScriptSelection* selection, int index, Iterator* out);
/// The floors of selected plan tools. 0.
int CollectPlanFloors(ScriptSelection* selection, int index, Iterator* out);
/// The points (72) or walls (73) of selected floors. 0.
int CollectFloorItems(ScriptSelection* selection, int index, Iterator* out, int kind);
/// The holes of selected walls. 0.
int CollectWallHoles(ScriptSelection* selection, int index, Iterator* out);
/// Appends node's child nodes in order: with depth above 0 each child after
/// its children collected with depth - 1, with depth -1 after all its
/// descendants; depth 0 (or another negative value) the direct children.
int CollectChildNodes(Iterator* out, Node* node, int depth);
/// Empties out, then collects the child nodes of every selected Node; with
/// depth -1 each selected node follows its descendants. 0.
int CollectSubtrees(ScriptSelection* selection, Iterator* out, int depth);
/// Appends the node levels parents above the first selected element (a
/// Light, Camera or Mesh stands for its node); nothing when the climb
/// passes the root, for another kind or a negative levels. 0.
int SelectParentNode(ScriptSelection* selection, Iterator* out, int levels);
/// Creates an element of kind named name in the current scene and makes it
/// the only selected element; then RequestSceneRedraw. Without a scene or
/// when creation fails the selection stays. 0.
int CreateAndSelect(int kind, const char* name, ScriptSelection* selection);

/// The number of the element's frames (0 without frames).
int CountFrames(Element* element);
/// The number of elements in the scene's list of kind (0 without a list).
int CountElementsOfKind(SceneGraph* scene, int kind);
/// The floor's item of kind (72 or 73) at index, or null.
Element* GetFloorItem(BFloor* floor, int kind, int index);
/// The element's position in the floor's list of its kind; -1 when absent.
int GetFloorItemIndex(BFloor* floor, Element* element);
/// For i = 0, 1, 2 overwrites values[i] with argument first + i read as a
/// float unless that argument is empty.
void ReadOptionalVector(Arguments* arguments, int first, float values[3]);
/// Appends count new elements of kind to owner's frames with AppendCreated:
/// stopping at the first that cannot be made or appended, when the owner
/// holds kMaxScriptCreatedElements frames and when the run's budget is
/// spent; prepare, when given, sets up each new element before it is
/// appended. 0.
int AppendFrames(Element* owner, int kind, int count, void (*prepare)(Element*) = nullptr);
/// Removes count frames from position first on; nothing for a negative
/// first, a count below 1 or a position that does not exist. 0.
int RemoveFrames(Element* owner, int first, int count);

/// Callbacks shared by the frame owners' methods (nodes, cameras, lights):
/// the element's frame count as integer result, 0.
int FrameCountMethod(Element* element, Arguments* arguments, Variant* result);
/// AppendFrames with count = argument 0 (default -1).
void AppendFramesFromArguments(Element* owner, int kind, Arguments* arguments);
/// RemoveFrames with first = argument 0 (default -1) and count = argument 1
/// (default 1).
void RemoveFramesFromArguments(Element* owner, Arguments* arguments);

/// The segment's material for writing: a new one when it has none, a copy
/// when its material is shared; the segment is given it. Null when none can
/// be made.
Material* GetOwnMaterial(FaceSegment* segment);
/// Sets box (min x, max x, min y, max y, min z, max z) empty and grows it
/// over node's subtree through the Core's scene construction service.
void GetSubtreeBoundingBox(float box[6], Node* node, bool visibleOnly);

/// Asks the current scene for two more frames and, when the Core's module
/// container holds the message module, posts it command 6 so an idle engine
/// loop wakes up and draws. Engine thread.
void RequestSceneRedraw();

/// Frame-list methods of the frame owners: count new frames of FrameKind
/// appended, or frames removed, each with a redraw when Redraws.
template <int FrameKind, bool Redraws>
int AppendFramesMethod(Element* owner, Arguments* arguments) {
  AppendFramesFromArguments(owner, FrameKind, arguments);
  if (Redraws) RequestSceneRedraw();
  return 0;
}
template <bool Redraws>
int RemoveFramesMethod(Element* owner, Arguments* arguments) {
  RemoveFramesFromArguments(owner, arguments);
  if (Redraws) RequestSceneRedraw();
  return 0;
}

}  // namespace MRV2
