#pragma once

#include "core/Element.h"

namespace MRV2 {

class Node;

/// Watches the distance between two nodes (kind 164) and tells the page
/// when they come within a radius of each other ("OnNodeDistanceEventEnter")
/// and when they part again ("OnNodeDistanceEventExit"), with a hysteresis
/// band of threshold below the radius. The per-frame test belongs to the
/// group cache; the element keeps the data and the last result. Answers
/// Crunch (6) and IO (13). Engine thread only.
class NodeDistEvent : public Element {
public:
  static constexpr int kKind = Kind::NodeDistEvent;
  /// Sets watched node 0 or 1 (other indices are ignored): references the
  /// new node, releases the old one. 0.
  virtual int SetNode(int index, Node* node) = 0;
  /// Node 0 or 1; null for other indices.
  virtual Node* GetNode(int index) = 0;
  /// The test runs only while this is nonzero; stored as given. 0.
  virtual int SetNodeDistEventEnabled(int value) = 0;
  virtual int GetNodeDistEventEnabled() = 0;
  /// The distance below which the nodes count as together. 0.
  virtual int SetNodeDistEventRadius(float radius) = 0;
  virtual float GetNodeDistEventRadius() = 0;
  /// The width of the band below the radius that must be crossed before an
  /// approach is reported. 0.
  virtual int SetNodeDistEventThreshold(float threshold) = 0;
  virtual float GetNodeDistEventThreshold() = 0;
  /// The result of the last test: 1 inside, 0 outside (not saved).
  virtual int GetStateFlag() = 0;
  /// Stores flag != 0 and returns it.
  virtual int SetStateFlag(int flag) = 0;
};

}  // namespace MRV2
