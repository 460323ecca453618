#pragma once

#include "core/Element.h"

namespace MRV2 {

/// The image of a texture layer or a viewport background (kind 39); its
/// Animatable frames are its Bitmaps. Answers Animatable (1), Name (2),
/// Crunch (6) and IO (13).
///
/// Operations the face segments use, in interface order; the texture
/// element declares the rest of its interface.
class Texture : public Element {
public:
  static constexpr int kKind = Kind::Texture;
  /// True when the texture carries alpha (stored value above 0): every
  /// FaceSegment whose first layer uses it counts as transparent.
  virtual bool GetHasAlpha() = 0;
  /// Stores 1 for a nonzero flag, 0 otherwise. 0.
  virtual int SetHasAlpha(int flag) = 0;
};

}  // namespace MRV2
