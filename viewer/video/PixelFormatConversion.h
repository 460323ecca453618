// Conversion between the bitmaps' pixel-format record (format code, bits,
// FourCC, four masks) and DirectDraw's DDPIXELFORMAT.
//
// Format code bits: the low nibble is the kind (1 palette, 2 RGB, 3 YUV,
// 4 FourCC, 5 alpha only, 6 luminance, 7 z-buffer, 8 bump); 0x100 colour,
// 0x200 YUV, 0x400 alpha, 0x800 z, 0x1000 stencil, 0x2000 luminance,
// 0x4000 bump.
#pragma once

#include "platform/video/DDrawTypes.h"
#include "scene/PixelFormat.h"

namespace VideoDX7 {

namespace FormatCode {
inline constexpr uint32_t kKindMask = 0x000F;
inline constexpr uint32_t kPalette = 1;
inline constexpr uint32_t kRgbKind = 2;
inline constexpr uint32_t kYuvKind = 3;
inline constexpr uint32_t kFourCC = 4;
inline constexpr uint32_t kAlphaKind = 5;
inline constexpr uint32_t kLuminanceKind = 6;
inline constexpr uint32_t kZBufferKind = 7;
inline constexpr uint32_t kBumpKind = 8;
inline constexpr uint32_t kColour = 0x100;
inline constexpr uint32_t kYuv = 0x200;
inline constexpr uint32_t kAlpha = 0x400;
inline constexpr uint32_t kZ = 0x800;
inline constexpr uint32_t kStencil = 0x1000;
inline constexpr uint32_t kLuminance = 0x2000;
inline constexpr uint32_t kBump = 0x4000;
}  // namespace FormatCode

/// The record of a DirectDraw format. False when the format is none of
/// palette, RGB, YUV, FourCC, alpha, luminance, z-buffer or bump.
bool RecordFromDirectDraw(const Platform::Video::DDPIXELFORMAT& format, MRV2::PixelFormatRecord* out);

/// The DirectDraw format of a record. False when the code's kind has no
/// DirectDraw form or lacks its defining bit.
bool DirectDrawFromRecord(const MRV2::PixelFormatRecord& record, Platform::Video::DDPIXELFORMAT* out);

/// Bits set in a mask.
int MaskBits(uint32_t mask);

}  // namespace VideoDX7
