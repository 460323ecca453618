#pragma once

#include "core/Element.h"

namespace MRV2 {

class Iterator;

/// One geometry frame of a mesh (kind 30): an ordered list of FaceSegments.
/// Answers Crunch (6) and IO (13).
class MeshFrame : public Element {
public:
  static constexpr int kKind = Kind::MeshFrame;
  /// An iterator over the FaceSegments (container iterator types), null
  /// without a list.
  virtual Iterator* GetFaceSegments(int mode) = 0;
  /// Gives it back. 0.
  virtual int ReleaseFaceSegments(Iterator** iterator) = 0;
};

}  // namespace MRV2
