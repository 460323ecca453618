#pragma once

#include <cstdint>

#include "core/Element.h"

namespace MRV2 {

/// The vertex indices of a FaceSegment (kind 48), 16 bits each. The Element
/// argument says how they are read: 0 triangle list, 1 triangle strip (an
/// index equal to the one before it starts a new strip there), 2 line list.
/// SetArgument(0) on a strip turns it into the equivalent triangle list.
/// Answers Crunch (6), IO (13) and Array (3). Engine thread only.
///
/// Record: uint32 count word, then uint16 indices. For a strip the word is
/// 0x01000000 | count and count indices follow; otherwise it is the number
/// of whole triangles and three indices per triangle follow (a line list is
/// saved as a triangle list and loads as one).
class FaceArray : public Element {
public:
  static constexpr int kKind = Kind::FaceArray;
  /// The current index, zero-extended; 0 when there is none.
  virtual int GetCurrentValue() = 0;
  /// Array::Append / Insert with the index.
  virtual int AppendValue(uint16_t index) = 0;
  virtual int InsertValue(uint16_t index) = 0;
  /// Array::GetData: the uint16 indices.
  virtual void* GetData() = 0;
  /// Array::GetCount: the number of indices.
  virtual int GetCount() = 0;
};

}  // namespace MRV2
