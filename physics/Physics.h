#pragma once

#include "core/Element.h"

namespace MRV2 {

class Node;

/// The first-person walking body (kind 50): it moves its node through the
/// scene with gravity, jumping and sliding against collision meshes. A Mesh
/// holds one as attachment 1; the scene graph steps its current physics once
/// per frame. Answers IO (13): the physics record inside the Mesh record.
/// Engine thread only.
///
/// The 25 tuning parameters' getters and setters come first in the
/// interface; they are declared with the walking physics. These are the
/// operations the scene uses.
class Physics : public Element {
public:
  static constexpr int kKind = Kind::Physics;
  /// The node the physics moves (no reference added), or null.
  virtual Node* GetNode() = 0;
  /// References node, releases the old one, and takes the mover's radius
  /// from the bounding spheres of the meshes attached to node.
  virtual int SetNode(Node* node) = 0;
  /// Moves the node for elapsedMs of walking. The result is not used.
  virtual int Step(unsigned elapsedMs) = 0;
  /// Makes the next step re-derive the heading from the node's matrix.
  virtual int SyncFromNode() = 0;
};

}  // namespace MRV2
