#pragma once

#include <cstdint>

#include "core/Element.h"

namespace MRV2 {

class Stream;

/// A pixel rectangle: left, top, right, bottom; right and bottom are
/// exclusive, so the width is right - left. Operations that take a
/// rectangle pointer read null as the whole bitmap.
struct BitmapRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
};

/// Lock flags: wait for a device surface, read, write. Callers lock with
/// kLockRead (5) to read and kLockWrite (9) to write; a temporary that is
/// read and written is locked with 13.
namespace BitmapLock {
inline constexpr int kWait = 1;
inline constexpr int kReadBit = 4;
inline constexpr int kWriteBit = 8;
inline constexpr int kRead = kWait | kReadBit;
inline constexpr int kWrite = kWait | kWriteBit;
inline constexpr int kReadWrite = kWait | kReadBit | kWriteBit;
}  // namespace BitmapLock

/// IO status values (GetBitmapIOStatus).
namespace BitmapIOStatus {
inline constexpr int kNone = 0;
inline constexpr int kDone = 1;
inline constexpr int kFailed = 2;
}  // namespace BitmapIOStatus

/// A two-dimensional image (kind 40): a size, one of the 22 pixel formats
/// of scene/PixelFormat.h, a pixel buffer and the device texture made from
/// it for drawing. The memory bitmap (BitmapImp) answers Name (2), Crunch
/// (6), IO (13), BitmapCopy (19), ResourceIO (36) and, while it has a
/// device bitmap, that bitmap's BitmapDX7 (18); the drawing device's own
/// bitmaps answer the same interface for their surfaces.
///
/// Pixels are reached only between Lock and Unlock: rows run top-down, the
/// pitch apart. A bitmap is used by one thread at a time: the engine
/// thread, or the download worker thread while it reads a scene.
class Bitmap : public Element {
public:
  static constexpr int kKind = Kind::Bitmap;

  /// The path of the image file the bitmap loads from and saves to, or
  /// null.
  virtual const char* GetFilePath() = 0;
  /// Points the bitmap at an image file. An unnamed bitmap (no SetName yet)
  /// takes the file's base name as its name. 0; 1 for a null path (which
  /// drops the path) or when the path cannot be kept.
  virtual int SetFilePath(const char* path) = 0;
  /// With a stream: decodes an image container (PNG, "WAVE" or "WAV2")
  /// from the stream's position, then closes the stream. With null: reads
  /// the file path and picks PNG, JPEG or BMP by the file's first bytes.
  /// 0 on success (the modification count rises); 1 on failure, which
  /// leaves size, format and pixels as they were. IO status 1 or 2.
  virtual int Load(Stream* stream) = 0;
  /// With a stream: encodes the image container (PNG when the compression
  /// is below -0.5, else "WAVE", or "WAV2" with an alpha channel), then
  /// closes the stream. With null: writes the file path as PNG, JPEG or
  /// 24-bit BMP by its extension (".png", ".jpg", ".bmp", any case); other
  /// extensions write nothing and answer 0. The bitmap itself is not
  /// changed. 0, or 1 on failure; IO status 1 or 2.
  virtual int Save(Stream* stream) = 0;
  /// 0 nothing loaded, 1 the last load or save succeeded, 2 it failed.
  virtual int GetBitmapIOStatus() = 0;
  /// Stores any value. 0.
  virtual int SetBitmapIOStatus(int status) = 0;
  /// The width at the current mip level: width / 2^level.
  virtual int GetBitmapWidth() = 0;
  /// Stores the width and frees the pixel buffer. 0.
  virtual int SetBitmapWidth(int width) = 0;
  /// The height at the current mip level.
  virtual int GetBitmapHeight() = 0;
  /// Stores the height and frees the pixel buffer. 0.
  virtual int SetBitmapHeight(int height) = 0;
  /// The pixel-format number.
  virtual int GetPixelFormat() = 0;
  /// Switches to format number, converting existing pixels. 0; -1 when the
  /// pixels cannot be converted (no memory, or a number outside 0-21 while
  /// there are pixels): format and pixels then stay as they were. Without
  /// pixels a number outside 0-21 is stored with all masks 0.
  virtual int SetPixelFormat(int number) = 0;
  /// Words of the pixel-format record.
  virtual int GetBitsPerPixel() = 0;
  virtual uint32_t GetRedMask() = 0;
  virtual uint32_t GetGreenMask() = 0;
  virtual uint32_t GetBlueMask() = 0;
  /// 0 when the format has no alpha channel.
  virtual uint32_t GetAlphaMask() = 0;
  /// A stored value.
  virtual int GetBitmapValue() = 0;
  virtual int SetBitmapValue(int value) = 0;
  /// Locks rect (null: the whole bitmap) with flags (BitmapLock); GetPixels
  /// then answers the rectangle's top-left pixel. 0; 1 when the rectangle
  /// does not lie inside the bitmap or is inverted.
  virtual int Lock(const BitmapRect* rect, int flags) = 0;
  /// Ends the lock; after a write lock the pixels count as changed. 0.
  virtual int Unlock(const BitmapRect* rect) = 0;
  /// The address of the locked rectangle's top-left pixel; the buffer is
  /// made (zero-filled) on first use. Null without a size, for a size
  /// beyond the buffer limits, or when no memory is left.
  virtual unsigned char* GetPixels() = 0;
  /// Bytes from one row to the next (set by GetPixels).
  virtual int GetPitch() = 0;
  /// Does nothing. 0.
  virtual int SetBitmapReserved(int value) = 0;
  /// 0.
  virtual int GetBitmapReserved() = 0;
  /// The saving quality: below -0.5 PNG, otherwise JPEG quality
  /// 100 - max(0, trunc(compression x 100)).
  virtual float GetBitmapCompression() = 0;
  /// Stores the compression; values above 1.0 become 1.0. 0.
  virtual int SetBitmapCompression(float compression) = 0;
  /// Whether the pixels live in an image file next to the scene file.
  virtual bool GetBitmapExternal() = 0;
  /// A change counts as a change of the bitmap. 0.
  virtual int SetBitmapExternal(bool external) = 0;
  /// Whether the bitmap is a light map.
  virtual bool GetBitmapLightMap() = 0;
  virtual int SetBitmapLightMap(bool lightMap) = 0;
  /// Brightness offset of a light map.
  virtual float GetLightmapOffset() = 0;
  /// Stores the offset; a change on a light map counts as a change and asks
  /// the displayed scene for a redraw. 0.
  virtual int SetLightmapOffset(float offset) = 0;
  /// Whether the device texture gets a mip chain.
  virtual bool GetBitmapMipMap() = 0;
  virtual int SetBitmapMipMap(bool mipMap) = 0;
  /// A stored count of mip levels.
  virtual int GetMipLevelCount() = 0;
  /// 0.
  virtual int SetMipLevelCount(int count) = 0;
  /// The level that divides the reported width and height.
  virtual int GetMipLevel() = 0;
  /// 0.
  virtual int SetMipLevel(int level) = 0;
  /// A second stored value.
  virtual int GetBitmapValue2() = 0;
  virtual int SetBitmapValue2(int value) = 0;
  /// Makes the device bitmap from the pixels (engine thread). 1 without a
  /// video driver or device; 0 otherwise, also when the device could make
  /// nothing.
  virtual int BitmapUpdate() = 0;
  /// Releases the device bitmap (engine thread). 0; 1 without a video
  /// driver or device.
  virtual int UnloadBitmap() = 0;
  /// The device bitmap, remade first when it is missing or older than the
  /// pixels (engine thread); null when none can be made. No reference.
  virtual Bitmap* GetDeviceTexture() = 0;
};

/// The power of two nearest to n for texture sizes: 0 for n <= 1;
/// otherwise with b the largest power of two not above n - 1, 2b when
/// 2b - n < n - b, else b (ties go to the smaller). Callers raise 0 to 1
/// and cap the result at 4096.
int NearestPowerOfTwo(int n);

}  // namespace MRV2
