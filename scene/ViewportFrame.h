#pragma once

#include "core/Element.h"
#include "core/Math3D.h"

namespace MRV2 {

class Texture;

/// The settings of a viewport (kind 26): its rectangle as fractions of the
/// window, four colours (0xAARRGGBB), an optional background texture and
/// fog. Plain data: every operation stores or returns a field. Answers
/// Crunch (6) and IO (13). Engine thread only.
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
  /// The background texture, or null. No reference added.
  virtual Texture* GetBackground() = 0;
  /// References the new texture, releases the old one. 0.
  virtual int SetBackground(Texture* texture) = 0;
  /// The fog mode byte: 0 none, 3 linear fog from start to end (the only
  /// mode drawn). A saved and reloaded frame keeps only 0-3.
  virtual int GetViewportFogMode() = 0;
  /// Stores the low 8 bits. 0.
  virtual int SetViewportFogMode(int mode) = 0;
  /// The fog colour (0xFF000000 for a new frame); the getter writes it to
  /// *out and returns out.
  virtual PackedColor* GetViewportFogColor(PackedColor* out) = 0;
  /// Stores the colour with alpha byte 255. 0.
  virtual int SetViewportFogColor(PackedColor colour) = 0;
  virtual float GetViewportFogStart() = 0;
  virtual int SetViewportFogStart(float value) = 0;
  virtual float GetViewportFogEnd() = 0;
  virtual int SetViewportFogEnd(float value) = 0;
  virtual float GetViewportFogDensity() = 0;
  virtual int SetViewportFogDensity(float value) = 0;
};

/// Gives a frame the settings of a new viewport's frame: offset 0, 0,
/// size 1, 1 (the whole window), black ambient and minimum light, white
/// maximum light and a blue background (red 0.2, green 0.3, blue 1.0).
void SetNewViewportFrameSettings(ViewportFrame* frame);

}  // namespace MRV2
