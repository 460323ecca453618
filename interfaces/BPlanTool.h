#pragma once

#include "core/Element.h"

namespace MRV2 {

class Iterator;
class Node;
class SceneGraph;

/// A building plan kept in the scene (kind 67): floors of points, walls,
/// holes and rooms that it turns into scene meshes under its plan node.
/// Answers Name (2), Crunch (6) and IO (13). Engine thread (and the loading
/// thread while a read scene is decrunched).
class BPlanTool : public Element {
public:
  static constexpr int kKind = Kind::BPlanTool;
  /// Builds every floor in list order within one budget: the load's when a
  /// load runs on the calling thread, else one of this build's own. 0; 1
  /// when the budget ran out (past a cap, or memory could not be had): the
  /// floors after the one it ran out in stay unbuilt.
  virtual int Build() = 0;
  /// Removes the geometry built from the plan (before a save). 0.
  virtual int Unbuild() = 0;
  /// Empties every floor and clears the floor list; a floor that named this
  /// tool names none afterwards (so does every floor as the tool goes). 0.
  virtual int Empty() = 0;
  /// The owning scene graph, or null. No reference added.
  virtual SceneGraph* GetSceneGraph() = 0;
  /// The scene graph that owns the tool, or null. Not counted: the scene
  /// holds the tool in its list, and sets null as the tool leaves it (its
  /// clean-up, DestroyElement, RemovePlanTool), so a scene and its plan
  /// never keep each other alive. 0.
  virtual int SetSceneGraph(SceneGraph* scene) = 0;
  /// The plan node under which the plan's geometry is built, or null. No
  /// reference added.
  virtual Node* GetNode() = 0;
  /// Links the tool into node's attached elements, replacing the previous
  /// link; null unlinks.
  virtual int LinkNode(Node* node) = 0;
  /// An iterator over the floors (1 read, 2 editable list), lowest first;
  /// given back with ReleaseFloors.
  virtual Iterator* GetFloors(int mode) = 0;
  /// Recomputes every floor's elevation from the storey heights below it,
  /// then gives the iterator back and clears *iterator.
  virtual int ReleaseFloors(Iterator** iterator) = 0;

};

}  // namespace MRV2
