#pragma once

#include "core/Element.h"

namespace MRV2 {

/// One 4 x 4 float transform (kind 28): row-major for row vectors, the
/// translation in elements 12-14. The per-frame local transforms of nodes
/// and the texture-coordinate matrices of texture layers are Matrix
/// elements. A new Matrix holds the identity. Answers Crunch (6) and IO (13);
/// its record is the 16 floats, little-endian (64 bytes).
class Matrix : public Element {
public:
  static constexpr int kKind = Kind::Matrix;
  /// The 16 values, valid while the element lives; callers may write them
  /// (the world walks then compare the matrix with a copy every frame).
  virtual float* GetData() = 0;
  /// The 16 values for reading only, valid while the element lives and
  /// until a write; nothing may be written through them.
  virtual const float* ReadData() = 0;
  /// Copies 16 values. 0.
  virtual int SetData(const float* values) = 0;
  /// A new, unreferenced Matrix with the same values; null when none can be
  /// made.
  virtual Matrix* Clone() = 0;
};

}  // namespace MRV2
