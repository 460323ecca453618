// Free functions that copy, convert, resample and reduce the pixels of any
// Bitmap, memory and device bitmaps alike, through Lock, GetPixels,
// GetPitch, Unlock and the pixel-format getters. Each locks exactly the
// rectangles it touches, so a bitmap refuses work outside its pixels.
#pragma once

#include "scene/Bitmap.h"
#include "scene/PixelFormat.h"

namespace MRV2 {

class Core;

/// The pixel-format record a bitmap reports through its getters (code and
/// FourCC are not among them and stay 0).
PixelFormatRecord FormatOfBitmap(Bitmap* bitmap);

/// Converts sourceRect of source into targetRect of target: nearest-
/// neighbour scaling when the sizes differ and the channel rule of
/// ConvertPixels. Null rectangles are the whole bitmaps. 0 success; 1 when
/// a bitmap cannot be locked over its rectangle (also a rectangle outside
/// it) or has no pixels.
int CopyBitmapRect(Bitmap* source, Bitmap* target, const BitmapRect* sourceRect, const BitmapRect* targetRect);

/// Converts pixels between two layouts. sourcePixels and targetPixels
/// address the rectangles' top-left pixels; only the rectangles' sizes are
/// read. Target pixel (x, y) takes source pixel (trunc(x * sx), trunc(y *
/// sy)) with sx = source width / target width (a 32-bit float, the product
/// in double precision), likewise sy. Same size and masks: pixels are
/// copied. Otherwise each target channel with mask T from the source
/// channel with mask S is (v rotated left by (clz(S) - clz(T)) mod 32) AND
/// T: the most significant bits are kept and a wider target channel gets
/// the source bits below the source channel in its low bits. A target alpha
/// channel without a source one becomes opaque (its whole mask). Formats of
/// 1 to 4 bytes per pixel. Always true.
bool ConvertPixels(const BitmapRect& sourceRect, const PixelFormatRecord& sourceFormat, const unsigned char* sourcePixels,
                   int sourcePitch, const BitmapRect& targetRect, const PixelFormatRecord& targetFormat,
                   unsigned char* targetPixels, int targetPitch);

/// Result codes of StretchBitmapRect.
namespace StretchResult {
inline constexpr int kDone = 0;
inline constexpr int kEmpty = 1;
inline constexpr int kSourceOutside = 2;
inline constexpr int kTargetOutside = 3;
/// A bitmap could not be locked, had no pixels, or the work buffers could
/// not be made; nothing was written.
inline constexpr int kFailed = 4;
}  // namespace StretchResult

/// Resamples sourceRect of source onto targetRect of target: a horizontal
/// then a vertical pass, each averaging the covered pixels by area when it
/// reduces and interpolating linearly when it enlarges (the first
/// floor(0.5 + 0.5 / scale) columns or rows of an enlargement repeat the
/// nearest source pixel). Bytes 0-2 of 24- and 32-bit pixels are the
/// colours, byte 3 the alpha when the receiving format has one (255 when
/// the source has none); other pairs of formats are converted through
/// 32-bit R, G, B, A. Null rectangles are the whole bitmaps. core makes
/// nothing today and may be null. StretchResult codes.
int StretchBitmapRect(Core* core, Bitmap* source, Bitmap* target, const BitmapRect* sourceRect,
                      const BitmapRect* targetRect);

/// The device texture of a light map: each source pixel's brightness
/// v = (byte 0 + byte 1 + byte 2) / 3 + trunc(lightmap offset x 128) gives
/// black with alpha 254 - 2v below 128 and white with alpha 2(v - 128) from
/// 128 (0 and 255 clamp to alpha 254). The source must have 24 or 32 bits,
/// the target 32; the common width and height are written. True when done.
bool MakeLightMapBitmap(Bitmap* source, Bitmap* target);

/// Box reductions by 2 or 4: each pixel of targetRect (its width x height,
/// written at its place) is the truncated average of an n x n block of the
/// source counted from the source's top-left corner. Colours are averaged
/// channel by channel; the alpha channel is averaged by the Alpha forms,
/// while the others clear it in 16-bit and 8-bit pixels and leave it as it
/// was in 24- and 32-bit ones. Source and target must share bits and masks;
/// they may be the same bitmap (the reduction then runs in place). True
/// when both could be locked.
bool DownsampleBox2x(Bitmap* source, Bitmap* target, const BitmapRect* targetRect);
bool DownsampleBox4x(Bitmap* source, Bitmap* target, const BitmapRect* targetRect);
bool DownsampleBox2xAlpha(Bitmap* source, Bitmap* target, const BitmapRect* targetRect);
bool DownsampleBox4xAlpha(Bitmap* source, Bitmap* target, const BitmapRect* targetRect);

/// Copies with the source's own BitmapCopy when it has one (null
/// rectangles resolved to the whole bitmaps first); when that answers 1, or
/// there is none, with CopyBitmapRect. The result of the copy that ran.
int CopyBitmap(Bitmap* source, Bitmap* target, const BitmapRect* sourceRect, const BitmapRect* targetRect);

}  // namespace MRV2
