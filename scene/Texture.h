#pragma once

#include "core/Element.h"

namespace MRV2 {

/// The image of a texture layer or a viewport background (kind 39); its
/// Animatable frames are its Bitmaps, in frame order (one for a still
/// image). Besides them it keeps four small values the renderer and the
/// scripts read. Answers Animatable (1), Name (2; a texture has no name),
/// Crunch (6) and IO (13). Engine thread only.
///
/// Flags are signed 16-bit values: setters store 1 or 0, getters answer
/// value > 0.
class Texture : public Element {
public:
  static constexpr int kKind = Kind::Texture;

  /// Always false.
  virtual bool GetTextureReserved() = 0;
  /// Does nothing. 0.
  virtual int SetTextureReserved(bool flag) = 0;
  /// A flag saved and compared with the texture (1 for a new texture).
  virtual bool GetTextureFlag() = 0;
  virtual int SetTextureFlag(bool flag) = 0;
  /// Whether the texture carries alpha; it makes every face segment that
  /// uses it transparent.
  virtual bool GetHasAlpha() = 0;
  virtual int SetHasAlpha(bool flag) = 0;
  /// Whether texture coordinates are generated for a layer that has none.
  virtual bool GetGenerateUV() = 0;
  virtual int SetGenerateUV(bool flag) = 0;
  /// A signed 16-bit value saved and compared with the texture (2 for a
  /// new texture).
  virtual int GetTextureValue() = 0;
  /// Stores the low 16 bits. 0.
  virtual int SetTextureValue(int value) = 0;
};

}  // namespace MRV2
