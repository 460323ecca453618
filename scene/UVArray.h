#pragma once

#include "core/Element.h"

namespace MRV2 {

/// One pair of texture coordinates.
struct UVCoord {
  float u, v;
};

/// Texture coordinates of a texture layer (kind 46), one u, v pair per
/// vertex. The Element argument is the storage format: 0 two floats (8
/// bytes), 1 two 16-bit values quantised inside a bounding box (4 bytes);
/// SetArgument converts between them. Answers Crunch (6), IO (13) and
/// Array (3). Engine thread only.
///
/// Record (format 0): uint32 count, then count x (float u, v); format 1:
/// uint32 count, float origin u, v, float size u, v, then count x (int16 u,
/// v).
class UVArray : public Element {
public:
  static constexpr int kKind = Kind::UVArray;
  /// Copies the current element into out (zeros when there is none; a
  /// quantised element is given de-quantised) and returns out.
  virtual UVCoord* GetCurrentValue(UVCoord* out) = 0;
  /// Array::Append / Insert with the pair.
  virtual int AppendValue(float u, float v) = 0;
  virtual int InsertValue(float u, float v) = 0;
  /// Array::GetData: format 0 gives u, v floats per vertex.
  virtual void* GetData() = 0;
  /// Array::GetCount.
  virtual int GetCount() = 0;
};

}  // namespace MRV2
