#pragma once

#include "core/Element.h"

namespace MRV2 {

class Node;

/// A light source carried by a node (kind 33); its parameters live in a
/// list of LightFrames (its Animatable frames). Answers Animatable (1),
/// Name (2; an unnamed light on a node answers with the node's name), Crunch
/// (6) and IO (13). Engine thread only.
///
/// Operations the scene graph uses; the light element adds the rest of its
/// interface.
class Light : public Element {
public:
  static constexpr int kKind = Kind::Light;
  /// The carrying node, or null.
  virtual Node* GetNode() = 0;
  /// References node and appends the light to its attached elements, then
  /// takes it out of the old node's attached elements and releases that
  /// node. Null detaches. 0.
  virtual int SetNode(Node* node) = 0;
};

}  // namespace MRV2
