#pragma once

#include "core/Element.h"

namespace MRV2 {

class FaceSegment;
class Node;

/// Bounds of a face segment's vertices (kind 111, a per-Core singleton made
/// on first use). Engine thread only.
class GeometryUtil : public Element {
public:
  static constexpr int kKind = Kind::GeometryUtil;
  /// Fills box (min x, max x, min y, max y, min z, max z; it starts empty)
  /// from the segment's vertices, in the reference node's space when given
  /// and the segment has several vertex segments. True when the segment has
  /// more than one vertex segment (the box then depends on their nodes and
  /// must not be cached); false otherwise or without a segment.
  virtual bool GetBoundingBox(float* box, FaceSegment* segment, Node* reference) = 0;
  /// Does nothing. 0.
  virtual int Reserved11() = 0;
  /// The largest distance from (x, y, z) to a vertex of the segment; 0
  /// without vertices.
  virtual float GetMaxVertexDistance(float x, float y, float z, FaceSegment* segment, Node* node) = 0;
};

}  // namespace MRV2
