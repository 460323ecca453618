#pragma once

#include "core/Element.h"
#include "core/Math3D.h"

namespace MRV2 {

/// The settings of a viewport (kind 26): its rectangle as fractions of the
/// window, four colours (0xAARRGGBB), an optional background texture and
/// fog. Answers Crunch (6) and IO (13).
///
/// Operations the scene graph uses, in interface order; the element adds
/// the rest of its interface.
class ViewportFrame : public Element {
public:
  static constexpr int kKind = Kind::ViewportFrame;
  /// The top-left corner as fractions of the window.
  virtual void GetViewportOffset(float* x, float* y) = 0;
  virtual void SetViewportOffset(float x, float y) = 0;
  /// The size as fractions of the window.
  virtual void GetViewportSize(float* width, float* height) = 0;
  virtual void SetViewportSize(float width, float height) = 0;
  /// The brightest light colour; the getter writes it to *out and returns
  /// out.
  virtual PackedColor* GetViewportMaxLight(PackedColor* out) = 0;
  virtual void SetViewportMaxLight(PackedColor colour) = 0;
  virtual PackedColor* GetViewportAmbientColor(PackedColor* out) = 0;
  virtual void SetViewportAmbientColor(PackedColor colour) = 0;
  virtual PackedColor* GetViewportBackgroundColor(PackedColor* out) = 0;
  virtual void SetViewportBackgroundColor(PackedColor colour) = 0;
  /// The darkest light colour.
  virtual PackedColor* GetViewportMinLight(PackedColor* out) = 0;
  virtual void SetViewportMinLight(PackedColor colour) = 0;
};

}  // namespace MRV2
