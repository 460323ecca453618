#pragma once

#include "core/Element.h"

namespace MRV2 {

class Node;

/// The part of the engine window a scene is drawn into (kind 25). Its
/// settings live in a list of ViewportFrames (its Animatable frames); the
/// renderer uses the first. Answers Animatable (1; no flags of its own),
/// Name (2), Crunch (6) and IO (13). The node and the name are not saved.
/// Engine thread only.
class Viewport : public Element {
public:
  static constexpr int kKind = Kind::Viewport;
  /// The node the viewport is placed by (the scene root), or null.
  virtual Node* GetNode() = 0;
  /// References the new node, releases the old one (the viewport is not put
  /// into the node's attached elements). 0.
  virtual int SetNode(Node* node) = 0;
  /// Reserved operations without behaviour: false, and nothing.
  virtual bool Reserved12() = 0;
  virtual void Reserved13(int value) = 0;
};

}  // namespace MRV2
