#pragma once

#include <cstdint>

#include "core/Element.h"

namespace MRV2 {

/// The bounding sphere of a Mesh (kind 51), saved inside the Mesh record.
/// Answers IO (13) only: its record is float32 radius, uint32 value (8
/// bytes, little-endian). Engine thread only.
class PrimitiveSphere : public Element {
public:
  static constexpr int kKind = Kind::PrimitiveSphere;
  /// The radius (0 for a new sphere).
  virtual float GetRadius() = 0;
  /// Stores the radius unchecked. 0.
  virtual int SetRadius(float radius) = 0;
  /// A value kept with the sphere and saved with it; nothing reads it.
  virtual uint32_t GetSphereValue() = 0;
  virtual int SetSphereValue(uint32_t value) = 0;
};

}  // namespace MRV2
