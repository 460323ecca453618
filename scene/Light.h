#pragma once

#include "core/Element.h"

namespace MRV2 {

class Node;

/// A light source carried by a node (kind 33); its parameters live in a
/// list of LightFrames (its Animatable frames), one per animation frame.
/// Answers Animatable (1; no flags of its own: visible and enabled are
/// always true), Name (2; an unnamed light on a node answers with the
/// node's name), Crunch (6) and IO (13). Engine thread only.
class Light : public Element {
public:
  static constexpr int kKind = Kind::Light;
  /// The carrying node, or null.
  virtual Node* GetNode() = 0;
  /// References node and appends the light to its attached elements, then
  /// takes it out of the old node's attached elements and releases that
  /// node. Null detaches. 0.
  virtual int SetNode(Node* node) = 0;
  /// Reserved operations without behaviour: false.
  virtual bool Reserved12(int a, int b) = 0;
  virtual bool Reserved13(int a, int b) = 0;
  virtual bool Reserved14(int a, int b) = 0;
  virtual bool Reserved15(int a, int b) = 0;
  virtual bool Reserved16(int a, int b) = 0;
  virtual bool Reserved17(int a, int b) = 0;
  virtual bool Reserved18(int a, int b) = 0;
  virtual bool Reserved19(int a, int b) = 0;
  virtual bool Reserved20() = 0;
  /// Does nothing.
  virtual void Reserved21(int a) = 0;
};

}  // namespace MRV2
