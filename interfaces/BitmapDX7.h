#pragma once

#include "core/Kinds.h"
#include "platform/video/DirectDraw.h"

namespace MRV2 {

class Bitmap;

/// The DirectDraw side of a device bitmap (interface id 18): the surface
/// its pixels live in and what the drawing device's surface manager knows
/// of it. Engine thread only.
class BitmapDX7 {
public:
  static constexpr int kInterfaceId = InterfaceId::BitmapDX7;

  virtual ~BitmapDX7() = default;
  /// Do nothing. 0.
  virtual int Reserved1() = 0;
  virtual int Reserved2() = 0;
  /// Stores the top-level surface (not owned: the surface manager releases
  /// it) and takes the bitmap's pixel-format record from the surface's
  /// format. 0, also for null; 1 when the format cannot be read or
  /// expressed.
  virtual int SetSurface(Platform::Video::IDirectDrawSurface7* surface) = 0;
  /// The top-level surface, or null.
  virtual Platform::Video::IDirectDrawSurface7* GetSurface() = 0;
  /// The creation number the surface manager gave.
  virtual int SetSerial(int serial) = 0;
  virtual int GetSerial() = 0;
  /// The driver's texture-management flag at creation.
  virtual int SetManaged(int managed) = 0;
  virtual int IsManaged() = 0;
  /// The scene bitmap the surface was made for (not counted), null for the
  /// back buffer and surfaces of no bitmap.
  virtual int SetOwner(Bitmap* owner) = 0;
  virtual Bitmap* GetOwner() = 0;
};

}  // namespace MRV2
