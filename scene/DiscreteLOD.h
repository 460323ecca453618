#pragma once

#include "core/Element.h"

namespace MRV2 {

class Iterator;
class Node;

/// Hangs one of several separate scene files (its levels) under a node,
/// chosen by the distance between the node and the current camera (kind
/// 160). Its levels are LODRangeInfo elements. Answers LevelOfDetail (37),
/// ResourceIO (36), Animatable (1), Name (2; an unnamed object on a node
/// answers with the node's name), Crunch (6) and IO (13). Engine thread
/// only.
class DiscreteLOD : public Element {
public:
  static constexpr int kKind = Kind::DiscreteLOD;
  /// The carrying node, or null.
  virtual Node* GetNode() = 0;
  /// References node and appends this object to its attached elements,
  /// then takes it out of the old node's attached elements and releases
  /// that node. Null detaches. 0.
  virtual int SetNode(Node* node) = 0;
  /// The root of the level hung under the node now, or null.
  virtual Node* GetLevelRoot() = 0;
  /// References the new root, releases the old one. 0.
  virtual int SetLevelRoot(Node* node) = 0;
  /// An iterator over the LODRangeInfo elements (container iterator types).
  virtual Iterator* GetRanges(int mode) = 0;
  virtual int ReleaseRanges(Iterator** iterator) = 0;
};

}  // namespace MRV2
