#pragma once

#include "core/Element.h"

namespace MRV2 {

class Node;
class SceneGraph;

/// A building plan kept in the scene (kind 67): floors of points, walls,
/// holes and rooms that it turns into scene meshes under its linked node.
/// Answers Name (2), Crunch (6) and IO (13). The operations the scene graph
/// uses; the plan tool declares the rest. Engine thread (and the loading
/// thread while a read scene is decrunched).
class BPlanTool : public Element {
public:
  static constexpr int kKind = Kind::BPlanTool;
  /// Removes the geometry built from the plan (before a save).
  virtual int Unbuild() = 0;
  /// Empties every floor.
  virtual int Empty() = 0;
  /// The scene graph that owns the tool (counted); null lets it go.
  virtual int SetSceneGraph(SceneGraph* scene) = 0;
  /// The node linked by LinkNode, or null.
  virtual Node* GetLinkedNode() = 0;
  /// Links the tool into node's attached elements, replacing the previous
  /// link; null unlinks.
  virtual int LinkNode(Node* node) = 0;
};

}  // namespace MRV2
