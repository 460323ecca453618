#pragma once

#include "core/Element.h"

namespace MRV2 {

/// The desktop's display mode (kind 107, a per-Core singleton). Engine
/// thread.
class Screen : public Element {
public:
  static constexpr int kKind = Kind::Screen;

  /// Reads the display mode again. 0 when it is known, 1 when it could not
  /// be read (the getters then answer 1).
  virtual int Refresh() = 0;
  /// The width in pixels into *out: 0, or 1 (out untouched) while the mode
  /// is unknown.
  virtual int GetWidth(int* out) = 0;
  /// Not supported: 1.
  virtual int SetWidth(int width) = 0;
  /// The height in pixels, as GetWidth.
  virtual int GetHeight(int* out) = 0;
  /// Not supported: 1.
  virtual int SetHeight(int height) = 0;
  /// The refresh rate in Hz, as GetWidth; 0 for a display that reports
  /// none.
  virtual int GetRefreshRate(int* out) = 0;
  /// Not supported: 1.
  virtual int SetRefreshRate(int rate) = 0;
};

}  // namespace MRV2
