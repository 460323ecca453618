/*
 * Translates pixel formats in both directions between DDPIXELFORMAT and the bitmaps' record. Each
 * direction builds a local result and copies it out only on success, so a refused format leaves
 * the caller's object untouched. The record has just four masks, so some do double duty: alpha
 * also carries z masks, and blue carries stencil, luminance or bump luminance. Both functions must
 * agree on this sharing, or a format changes on a round trip.
 */
#include "viewer/video/PixelFormatConversion.h"

#include <bit>

namespace VideoDX7 {

using namespace Platform::Video;

// Counts set bits wherever they stand: the 5-6-5 green mask 0x07E0 gives 6.
int MaskBits(uint32_t mask) { return std::popcount(mask); }

bool RecordFromDirectDraw(const DDPIXELFORMAT& f, MRV2::PixelFormatRecord* out) {
  MRV2::PixelFormatRecord r;
  const DWORD flags = f.dwFlags;
  // Tested before RGB because a palette format can carry both flags, as DirectDrawFromRecord
  // writes them; the other order would record it as RGB.
  if (flags & DDPF_PALETTEINDEXED8) {
    r.code = FormatCode::kPalette;
    r.bits = 8;
  } else if (flags & DDPF_RGB) {
    r.code = FormatCode::kRgbKind | FormatCode::kColour;
    r.bits = f.dwRGBBitCount;
    r.red = f.dwRBitMask;
    r.green = f.dwGBitMask;
    r.blue = f.dwBBitMask;
    // Alpha and z share one mask in the record, so only one is kept, and alpha wins when both
    // flags are set.
    if (flags & DDPF_ALPHAPIXELS) {
      r.code |= FormatCode::kAlpha;
      r.alpha = f.dwRGBAlphaBitMask;
    } else if (flags & DDPF_ZPIXELS) {
      r.code |= FormatCode::kZ;
      r.alpha = f.dwRGBZBitMask;
    }
  } else if (flags & DDPF_YUV) {
    r.code = FormatCode::kYuvKind | FormatCode::kYuv;
    r.bits = f.dwYUVBitCount;
    r.red = f.dwYBitMask;
    r.green = f.dwUBitMask;
    r.blue = f.dwVBitMask;
    if (flags & DDPF_ALPHAPIXELS) {
      r.code |= FormatCode::kAlpha;
      r.alpha = f.dwYUVAlphaBitMask;
    } else if (flags & DDPF_ZPIXELS) {
      r.code |= FormatCode::kZ;
      r.alpha = f.dwYUVZBitMask;
    }
  } else if (flags & DDPF_FOURCC) {
    r.code = FormatCode::kFourCC;
    r.fourCC = f.dwFourCC;
  } else if (flags & DDPF_ALPHA) {
    r.code = FormatCode::kAlphaKind | FormatCode::kAlpha;
    r.bits = f.dwAlphaBitDepth;
    // DirectDraw gives only a depth here, so the mask is built from it: 8 bits give (1 << 8) - 1 =
    // 0xFF. Depths of 32 and more are handled apart because shifting a 32-bit value by its full
    // width is undefined.
    r.alpha = f.dwAlphaBitDepth >= 32 ? 0xFFFFFFFFu : (1u << f.dwAlphaBitDepth) - 1;
  } else if (flags & DDPF_LUMINANCE) {
    r.code = FormatCode::kLuminanceKind | FormatCode::kLuminance;
    r.bits = f.dwLuminanceBitCount;
    // Luminance is kept in blue, and DirectDrawFromRecord reads it back from there.
    r.blue = f.dwLuminanceBitMask;
    if (flags & DDPF_ALPHAPIXELS) {
      r.code |= FormatCode::kAlpha;
      r.alpha = f.dwLuminanceAlphaBitMask;
    }
  } else if (flags & DDPF_ZBUFFER) {
    r.code = FormatCode::kZBufferKind | FormatCode::kZ;
    r.bits = f.dwZBufferBitDepth;
    r.alpha = f.dwZBitMask;
    if (flags & DDPF_STENCILBUFFER) {
      r.code |= FormatCode::kStencil;
      r.blue = f.dwStencilBitMask;
    }
  } else if (flags & DDPF_BUMPDUDV) {
    r.code = FormatCode::kBumpKind | FormatCode::kBump;
    r.bits = f.dwBumpBitCount;
    r.red = f.dwBumpDuBitMask;
    r.green = f.dwBumpDvBitMask;
    r.blue = f.dwBumpLuminanceBitMask;
  } else {
    return false;
  }
  *out = r;
  return true;
}

bool DirectDrawFromRecord(const MRV2::PixelFormatRecord& r, DDPIXELFORMAT* out) {
  DDPIXELFORMAT f{};
  f.dwSize = sizeof(DDPIXELFORMAT);
  const uint32_t code = r.code;
  // The low nibble alone picks the case; the higher bits are then checked inside it.
  switch (code & FormatCode::kKindMask) {
    case FormatCode::kPalette:
      f.dwFlags = DDPF_PALETTEINDEXED8 | DDPF_RGB;
      f.dwRGBBitCount = r.bits;
      break;
    case FormatCode::kFourCC:
      f.dwFlags = DDPF_FOURCC;
      f.dwFourCC = r.fourCC;
      break;
    case FormatCode::kRgbKind:
    // YUV can share the RGB path because DDPIXELFORMAT overlays the YUV bit count and masks on the
    // RGB ones.
    case FormatCode::kYuvKind: {
      const bool rgb = (code & FormatCode::kKindMask) == FormatCode::kRgbKind;
      // The kind must come with its defining bit: code 0x102 passes as RGB, while a bare 0x002 is
      // refused.
      if (!(code & (rgb ? FormatCode::kColour : FormatCode::kYuv))) return false;
      f.dwFlags = rgb ? DDPF_RGB : DDPF_YUV;
      f.dwRGBBitCount = r.bits;
      f.dwRBitMask = r.red;
      f.dwGBitMask = r.green;
      f.dwBBitMask = r.blue;
      if (code & FormatCode::kAlpha) {
        f.dwFlags |= DDPF_ALPHAPIXELS;
        f.dwRGBAlphaBitMask = r.alpha;
      } else if (code & FormatCode::kZ) {
        f.dwFlags |= DDPF_ZPIXELS;
        f.dwRGBZBitMask = r.alpha;
      }
      break;
    }
    case FormatCode::kAlphaKind:
      if (!(code & FormatCode::kAlpha)) return false;
      f.dwFlags = DDPF_ALPHA;
      // No mask is written, as the depth says it all; RecordFromDirectDraw rebuilds the mask from
      // it.
      f.dwAlphaBitDepth = r.bits;
      break;
    case FormatCode::kLuminanceKind:
      if (!(code & FormatCode::kLuminance)) return false;
      f.dwFlags = DDPF_LUMINANCE;
      f.dwLuminanceBitCount = r.bits;
      f.dwLuminanceBitMask = r.blue;
      if (code & FormatCode::kAlpha) {
        f.dwFlags |= DDPF_ALPHAPIXELS;
        f.dwLuminanceAlphaBitMask = r.alpha;
      }
      break;
    case FormatCode::kZBufferKind:
      if (!(code & FormatCode::kZ)) return false;
      f.dwFlags = DDPF_ZBUFFER;
      f.dwZBufferBitDepth = r.bits;
      f.dwZBitMask = r.alpha;
      if (code & FormatCode::kStencil) {
        f.dwFlags |= DDPF_STENCILBUFFER;
        f.dwStencilBitMask = r.blue;
        // The record has no stencil depth, so it is counted from the mask: 0xFF000000 gives 8.
        f.dwStencilBitDepth = static_cast<DWORD>(MaskBits(r.blue));
      }
      break;
    case FormatCode::kBumpKind:
      if (!(code & FormatCode::kBump)) return false;
      f.dwFlags = DDPF_BUMPDUDV;
      f.dwBumpBitCount = r.bits;
      f.dwBumpDuBitMask = r.red;
      f.dwBumpDvBitMask = r.green;
      f.dwBumpLuminanceBitMask = r.blue;
      break;
    // Kind 0 and kinds 9 to 15 end here.
    default: return false;
  }
  *out = f;
  return true;
}

}  // namespace VideoDX7
