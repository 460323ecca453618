#pragma once

#include "core/Element.h"
#include "core/Math3D.h"

namespace MRV2 {

/// Vertex normals of a VertexSegment (kind 43), one x, y, z triple per
/// vertex. The Element argument is the storage format: 0 three floats (12
/// bytes), 1 six bytes per normal (kept, saved and compared as stored; no
/// conversion reads or makes them), 2 two angle bytes (direction in the XY
/// plane from +Y toward +X and elevation above z = 0, 256 steps each per
/// turn). SetArgument converts between 0 and 2. Consumers use the normals
/// only while the format is 0. Answers Crunch (6), IO (13) and Array (3).
/// Engine thread only.
///
/// Record: uint32 count, then count elements of the format's size.
class NormalArray : public Element {
public:
  static constexpr int kKind = Kind::NormalArray;
  /// Copies the current element into out (zeros when there is none or the
  /// format is 1; an angle-byte element is given decoded) and returns out.
  virtual Vector3* GetCurrentValue(Vector3* out) = 0;
  /// Array::Append / Insert with the triple.
  virtual int AppendValue(float x, float y, float z) = 0;
  virtual int InsertValue(float x, float y, float z) = 0;
  /// Array::GetData: format 0 gives x, y, z floats per vertex.
  virtual void* GetData() = 0;
  /// Array::GetCount.
  virtual int GetCount() = 0;
};

}  // namespace MRV2
