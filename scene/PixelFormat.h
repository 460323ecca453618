// The numbered pixel formats of bitmaps and the seven-word record that
// describes a pixel layout, plus the limits every pixel buffer keeps.
#pragma once

#include <cstdint>

namespace MRV2 {

/// A pixel layout: format code, bits per pixel, FourCC (always 0 here) and
/// the red, green, blue and alpha masks. A mask selects its channel's bits
/// in a pixel read as a little-endian integer of the pixel's size; an alpha
/// mask of 0 means the layout has no alpha channel.
struct PixelFormatRecord {
  uint32_t code = 0;
  uint32_t bits = 0;
  uint32_t fourCC = 0;
  uint32_t red = 0;
  uint32_t green = 0;
  uint32_t blue = 0;
  uint32_t alpha = 0;

  /// Bytes per pixel: (bits + 7) / 8.
  int BytesPerPixel() const { return static_cast<int>((bits + 7) / 8); }
};

namespace PixelFormat {
/// Format codes of the record: RGB without and with an alpha channel.
inline constexpr uint32_t kCodeRgb = 0x102;
inline constexpr uint32_t kCodeRgbAlpha = 0x502;
/// Formats 0 to kCount - 1 exist.
inline constexpr int kCount = 22;
/// A new bitmap's format: 24 bits, bytes R, G, B.
inline constexpr int kDefault = 6;
/// Formats the codecs use: bytes R, G, B, A; B, G, R, A; R, G, B; B, G, R.
inline constexpr int kRGBA = 2;
inline constexpr int kBGRA = 3;
inline constexpr int kRGB = 6;
inline constexpr int kBGR = 7;
}  // namespace PixelFormat

/// The record of format number (0 to 21), or null for any other number.
const PixelFormatRecord* PixelFormatRecordOf(int number);

/// Limits of one pixel buffer: a side of at most kMaxBitmapSide pixels and
/// at most kMaxBitmapBytes bytes. Sizes read from files and sizes asked of a
/// bitmap are refused beyond them before anything is allocated.
inline constexpr int64_t kMaxBitmapSide = 32768;
inline constexpr int64_t kMaxBitmapBytes = int64_t{1} << 30;

/// The byte count of a width x height buffer of bytesPerPixel-byte pixels,
/// computed in 64 bits; -1 when a side is negative or beyond kMaxBitmapSide,
/// or the total is beyond kMaxBitmapBytes.
int64_t PixelBufferBytes(int64_t width, int64_t height, int64_t bytesPerPixel);

}  // namespace MRV2
