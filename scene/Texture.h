#pragma once

#include "core/Element.h"

namespace MRV2 {

/// The image of a texture layer or a viewport background (kind 39); its
/// Animatable frames are its Bitmaps. Answers Animatable (1), Name (2),
/// Crunch (6) and IO (13). The texture element declares its operations.
class Texture : public Element {
public:
  static constexpr int kKind = Kind::Texture;
};

}  // namespace MRV2
