#pragma once

#include "core/Element.h"

namespace MRV2 {

class Node;
class SceneGraph;
class String;

/// A remote visitor of a shared world (kind 167): a scene element with a
/// node of its own that the multi-user client moves. Answers Animatable (1,
/// always invisible) and Name (2). Engine thread only.
class Player : public Element {
public:
  static constexpr int kKind = Kind::Player;
  /// Places the node and turns it (radians, as MatrixToEuler gives them). 1
  /// without a node, else 0.
  virtual int MovePlayerTo(float x, float y, float z, float rx, float ry, float rz) = 0;
  /// Makes the player's node ("Player" + name, unique) in its scene; the
  /// node name goes to *nameOut when given. 0, or 1 without a name, scene
  /// service or node.
  virtual int CreateNode(String* nameOut) = 0;
  /// Removes the player's node from the current scene. 0; 1 without a
  /// current scene.
  virtual int DestroyNode() = 0;
  virtual Node* GetNode() = 0;
  virtual int SetNode(Node* node) = 0;
  /// The scene in which CreateNode makes the node (not counted).
  virtual SceneGraph* GetScene() = 0;
  virtual int SetScene(SceneGraph* scene) = 0;
};

}  // namespace MRV2
