#pragma once

#include "core/Kinds.h"

namespace MRV2 {

class Bitmap;
class Element;

/// The drawing device (no element, owned by the video driver). The
/// operations the scene's elements and the renderer's light and material
/// set-up use; the drawing-device layer declares the full interface.
/// Engine thread only (the device's context is current there).
class VideoDevice {
public:
  virtual ~VideoDevice() = default;
  /// True when the device draws in software.
  virtual bool IsSoftware() = 0;
  /// The drawing area's size in pixels.
  virtual int GetWidth() = 0;
  virtual int GetHeight() = 0;
  /// The bitmap drawn into now.
  virtual Bitmap* GetRenderTarget() = 0;
  /// Sets light index from a 104-byte Direct3D light block. 0.
  virtual int SetLight(int index, const void* light) = 0;
  /// Switches light index on or off. 0.
  virtual int EnableLight(int index, bool on) = 0;
  /// Uses the material element's device block; null does nothing. 0.
  virtual int SetMaterial(Element* material) = 0;
};

}  // namespace MRV2
