#pragma once

#include "core/Kinds.h"

namespace MRV2 {

class Bitmap;
struct BitmapRect;

/// A bitmap's own way of copying a region into another bitmap (interface
/// id 19): memory bitmaps resample, device bitmaps blit surface to surface.
class BitmapCopy {
public:
  static constexpr int kInterfaceId = InterfaceId::BitmapCopy;
  virtual ~BitmapCopy() = default;
  /// Copies sourceRect of this bitmap onto targetRect of target, scaling
  /// when the sizes differ (null rectangles are the whole bitmaps). 0 when
  /// done; 1 when this bitmap cannot do it (callers then use the converting
  /// copy).
  virtual int CopyTo(Bitmap* target, const BitmapRect* sourceRect, const BitmapRect* targetRect) = 0;
};

}  // namespace MRV2
