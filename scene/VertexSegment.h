#pragma once

#include "core/Element.h"

namespace MRV2 {

class Node;
class NormalArray;
class PositionArray;

/// A block of vertices of a FaceSegment (kind 36): positions, normals and
/// the node whose world matrix places them when the segment bakes world
/// space. Answers Crunch (6) and IO (13).
class VertexSegment : public Element {
public:
  static constexpr int kKind = Kind::VertexSegment;
  virtual Node* GetNode() = 0;
  /// The setters reference the new element and release the old one. 0.
  virtual int SetNode(Node* node) = 0;
  virtual PositionArray* GetPositionArray() = 0;
  virtual int SetPositionArray(PositionArray* array) = 0;
  virtual NormalArray* GetNormalArray() = 0;
  virtual int SetNormalArray(NormalArray* array) = 0;
};

}  // namespace MRV2
