#pragma once

#include <cstdint>

#include "interfaces/BitmapDX7.h"
#include "scene/Bitmap.h"
#include "scene/BitmapCopy.h"
#include "scene/PixelFormat.h"

namespace MRV2 {

/// A bitmap whose pixels live in a DirectDraw surface: the back buffer, an
/// off-screen surface or a texture (kind 109; GetKind answers 40, the kind
/// of Bitmap). Only the drawing device's surface manager makes them; scene
/// bitmaps hold one as their device texture. Answers BitmapDX7 (18) and
/// BitmapCopy (19). Engine thread only.
///
/// The surface is the surface manager's: Destroy hands it back through
/// the current device's ReleaseSurface; without a device (the device
/// already took it back) nothing is touched.
class BitmapDX7Imp final : public ElementBase<Bitmap>, public BitmapDX7, public BitmapCopy {
public:
  /// The record a device bitmap starts with: 32 bits, red 0xFF000000, green
  /// 0x00FF0000, blue 0x0000FF00, alpha 0x000000FF.
  static const PixelFormatRecord kPresetFormat;

  explicit BitmapDX7Imp(Core* core);

  int Destroy() override;
  int GetKind() override { return Kind::Bitmap; }
  int GetArgument() override { return mArgument; }
  int SetArgument(int value) override;
  void* GetInterface(int id) override;

  const char* GetFilePath() override { return nullptr; }
  int SetFilePath(const char*) override { return 1; }
  int Load(Stream*) override { return 1; }
  int Save(Stream*) override { return 1; }
  int GetBitmapIOStatus() override { return 1; }
  int SetBitmapIOStatus(int) override { return 0; }
  /// The current mip level's size from its surface; -1 without one.
  int GetBitmapWidth() override;
  int SetBitmapWidth(int) override { return 0; }
  int GetBitmapHeight() override;
  int SetBitmapHeight(int) override { return 0; }
  /// Always 0.
  int GetPixelFormat() override { return mFormatNumber; }
  /// A device bitmap's layout is its surface's: refused with -1, and the
  /// record keeps describing the surface (the preset record without one).
  int SetPixelFormat(int number) override;
  int GetBitsPerPixel() override { return static_cast<int>(mFormat.bits); }
  uint32_t GetRedMask() override { return mFormat.red; }
  uint32_t GetGreenMask() override { return mFormat.green; }
  uint32_t GetBlueMask() override { return mFormat.blue; }
  uint32_t GetAlphaMask() override { return mFormat.alpha; }
  /// The serial.
  int GetBitmapValue() override { return mSerial; }
  int SetBitmapValue(int value) override;
  /// Locks the current mip level's surface (rect null: all of it). Flags:
  /// 1 wait, 4 read only, 8 write only (both refused). 0, or 1 when
  /// refused or DirectDraw fails.
  int Lock(const BitmapRect* rect, int flags) override;
  /// 0, or 1 when DirectDraw fails.
  int Unlock(const BitmapRect* rect) override;
  unsigned char* GetPixels() override { return mLockedPixels; }
  int GetPitch() override { return mLockedPitch; }
  int SetBitmapReserved(int) override { return 0; }
  int GetBitmapReserved() override { return 0; }
  float GetBitmapCompression() override { return 0.0f; }
  int SetBitmapCompression(float) override { return 0; }
  bool GetBitmapExternal() override { return false; }
  int SetBitmapExternal(bool) override { return 0; }
  bool GetBitmapLightMap() override { return false; }
  int SetBitmapLightMap(bool) override { return 0; }
  float GetLightmapOffset() override { return 0.0f; }
  int SetLightmapOffset(float) override { return 0; }
  /// True when the surface has mip levels.
  bool GetBitmapMipMap() override { return mMipLevelCount != 0; }
  int SetBitmapMipMap(bool) override { return 0; }
  int GetMipLevelCount() override { return mMipLevelCount; }
  int SetMipLevelCount(int count) override;
  int GetMipLevel() override { return mMipLevel; }
  int SetMipLevel(int level) override;
  int GetBitmapValue2() override { return 0; }
  int SetBitmapValue2(int) override { return 0; }
  /// Nothing to do: 1.
  int BitmapUpdate() override { return 1; }
  int UnloadBitmap() override { return 1; }
  Bitmap* GetDeviceTexture() override { return nullptr; }

  int Reserved1() override { return 0; }
  int Reserved2() override { return 0; }
  int SetSurface(Platform::Video::IDirectDrawSurface7* surface) override;
  Platform::Video::IDirectDrawSurface7* GetSurface() override { return mSurface; }
  int SetSerial(int serial) override;
  int GetSerial() override { return mSerial; }
  int SetManaged(int managed) override;
  int IsManaged() override { return mManaged; }
  int SetOwner(Bitmap* owner) override;
  Bitmap* GetOwner() override { return mOwner; }

  /// Blits sourceRect of this bitmap's current mip level onto targetRect of
  /// target's surface (stretching when they differ; null: whole surfaces).
  /// 0, or 1 when target has no device surface or the blit fails.
  int CopyTo(Bitmap* target, const BitmapRect* sourceRect, const BitmapRect* targetRect) override;

private:
  ~BitmapDX7Imp() override;
  /// The current mip level's surface with a reference for the caller, or
  /// null.
  Platform::Video::IDirectDrawSurface7* LevelSurface();

  PixelFormatRecord mFormat;
  Platform::Video::IDirectDrawSurface7* mSurface = nullptr;  // not owned
  int mSerial = 0;
  int mManaged = 0;
  Bitmap* mOwner = nullptr;
  int mFormatNumber = 0;
  int mArgument = 0;
  unsigned char* mLockedPixels = nullptr;
  int mLockedPitch = 0;
  int mMipLevel = 0;
  int mMipLevelCount = 0;
};

}  // namespace MRV2
