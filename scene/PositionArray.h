#pragma once

#include "core/Element.h"
#include "core/Math3D.h"

namespace MRV2 {

/// Vertex positions of a VertexSegment (kind 42), one x, y, z triple per
/// vertex. The Element argument is the storage format: 0 three floats (12
/// bytes), 1 three 16-bit values quantised inside a bounding box (6 bytes),
/// the compact form a scene file keeps; SetArgument converts between them.
/// Answers Crunch (6), IO (13) and Array (3). Engine thread only.
///
/// Record (format 0): uint32 count, then count x (float x, y, z); format 1:
/// uint32 count, float origin x, y, z, float size x, y, z, then count x
/// (int16 x, y, z). Little-endian.
class PositionArray : public Element {
public:
  static constexpr int kKind = Kind::PositionArray;
  /// Copies the current element into out (zeros when there is none; a
  /// quantised element is given de-quantised) and returns out.
  virtual Vector3* GetCurrentValue(Vector3* out) = 0;
  /// Array::Append / Insert with the triple. 0, or 1 outside the edit form
  /// or on failure.
  virtual int AppendValue(float x, float y, float z) = 0;
  virtual int InsertValue(float x, float y, float z) = 0;
  /// Array::GetData: format 0 gives x, y, z floats per vertex.
  virtual void* GetData() = 0;
  /// Array::GetCount.
  virtual int GetCount() = 0;
};

}  // namespace MRV2
