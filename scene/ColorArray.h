#pragma once

#include "core/Element.h"
#include "core/Math3D.h"

namespace MRV2 {

/// Per-vertex colours of a FaceSegment (kind 47), one 0xAARRGGBB value per
/// vertex. One storage form; SetArgument is refused. Answers Crunch (6), IO
/// (13) and Array (3). Engine thread only.
///
/// Record: uint32 count, then count x uint32 colour.
class ColorArray : public Element {
public:
  static constexpr int kKind = Kind::ColorArray;
  /// Copies the current colour into out (0 when there is none) and returns
  /// out.
  virtual PackedColor* GetCurrentValue(PackedColor* out) = 0;
  /// Array::Append / Insert with the colour.
  virtual int AppendValue(PackedColor colour) = 0;
  virtual int InsertValue(PackedColor colour) = 0;
  /// Array::GetData: one uint32 per vertex.
  virtual void* GetData() = 0;
  /// Array::GetCount.
  virtual int GetCount() = 0;
};

}  // namespace MRV2
