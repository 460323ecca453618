#pragma once

#include "core/Element.h"

namespace MRV2 {

class Node;

/// Renderable geometry hung on a node (kind 29). Its geometry frames are a
/// list of MeshFrames (its Animatable frames); the node's current frame
/// picks the one shown. Up to three attachments belong to the walking
/// physics: 1 its Physics, 2 the Collider built for it, 3 the sphere-query
/// result. Answers Animatable (1), Name (2; an unnamed mesh on a node answers
/// with the node's name), Crunch (6) and IO (13). Engine thread only.
///
/// Operations the scene graph uses, in interface order; the mesh element
/// adds the rest of its interface.
class Mesh : public Element {
public:
  static constexpr int kKind = Kind::Mesh;
  /// The carrying node (no reference added), or null.
  virtual Node* GetNode() = 0;
  /// References node and appends the mesh to its attached elements, then
  /// takes the mesh out of the old node's attached elements and releases
  /// that node. Null detaches. 0.
  virtual int SetNode(Node* node) = 0;
  /// Attachment 1, 2 or 3; null for other numbers.
  virtual Element* GetAttachment(int which) = 0;
  /// References the new element for which 1-3, releases the old one; other
  /// numbers change nothing. The result carries no meaning.
  virtual int SetAttachment(int which, Element* element) = 0;
};

}  // namespace MRV2
