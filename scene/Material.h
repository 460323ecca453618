#pragma once

#include "core/Element.h"

namespace MRV2 {

/// The surface colours one FaceSegment is lit and drawn with (kind 38).
/// Answers Crunch (6) and IO (13). Engine thread only.
///
/// Operations the face segments use, in interface order; the material
/// element declares the rest of its interface.
class Material : public Element {
public:
  static constexpr int kKind = Kind::Material;
  /// The transparency: the diffuse alpha, 1.0 opaque, unclamped.
  virtual float GetMaterialTransparency() = 0;
  /// Stores the diffuse alpha unclamped. 0.
  virtual int SetMaterialTransparency(float transparency) = 0;
  /// A new, unreferenced Material with the same values (colours through
  /// their packed 8-bit form), or null when none can be made.
  virtual Material* Clone() = 0;
};

}  // namespace MRV2
