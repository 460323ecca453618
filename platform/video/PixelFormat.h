// Drawing layer internals: RGB pixel layouts, conversion between them, the
// stretching blit the surfaces use, and how a layout is handed to OpenGL.
#pragma once

#include <cstdint>

#include "platform/video/DDrawTypes.h"
#include "platform/video/GLApi.h"

namespace Platform::Video::Internal {

/// An RGB layout of 1 to 4 bytes per pixel, read as a little-endian word.
struct PixelLayout {
  int bytes = 4;
  DWORD masks[4] = {};  // red, green, blue, alpha
  int shift[4] = {};
  int width[4] = {};
};

/// False unless the format is DDPF_RGB with 8, 16, 24 or 32 bits and
/// contiguous, non-overlapping masks inside the pixel.
bool MakeLayout(const DDPIXELFORMAT& format, PixelLayout* layout);
bool SameLayout(const PixelLayout& a, const PixelLayout& b);

/// The layout of 0xAARRGGBB words (and of client images, alpha unused).
const PixelLayout& ArgbLayout();

inline std::uint32_t ReadRaw(const std::uint8_t* p, int bytes) {
  switch (bytes) {
    case 4: return static_cast<std::uint32_t>(p[0]) | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    case 3: return static_cast<std::uint32_t>(p[0]) | (p[1] << 8) | (p[2] << 16);
    case 2: return static_cast<std::uint32_t>(p[0]) | (p[1] << 8);
    default: return p[0];
  }
}

inline void WriteRaw(std::uint8_t* p, int bytes, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  if (bytes > 1) p[1] = static_cast<std::uint8_t>(v >> 8);
  if (bytes > 2) p[2] = static_cast<std::uint8_t>(v >> 16);
  if (bytes > 3) p[3] = static_cast<std::uint8_t>(v >> 24);
}

/// A raw pixel as 0xAARRGGBB (alpha 0xFF when the layout has none).
std::uint32_t DecodeArgb(const PixelLayout& layout, std::uint32_t raw);
/// 0xAARRGGBB as a raw pixel of the layout.
std::uint32_t EncodeArgb(const PixelLayout& layout, std::uint32_t argb);

struct PixelRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

struct PixelBuffer {
  std::uint8_t* pixels = nullptr;
  int pitch = 0;
  int width = 0;
  int height = 0;
  const PixelLayout* layout = nullptr;
};

/// Copies src's srcRect onto dst's dstRect, converting the layout and
/// stretching when the sizes differ: a shrinking axis averages the source
/// pixels whose centres fall in each destination pixel, an enlarging axis
/// repeats the nearest. Only destination pixels inside clip are written.
/// The rectangles must lie inside their buffers (clip inside dst).
void StretchBlit(const PixelBuffer& src, const PixelRect& srcRect, const PixelBuffer& dst, const PixelRect& dstRect,
                 const PixelRect& clip);

/// How a layout goes to and comes from OpenGL. direct false: the pixels are
/// converted to 0xAARRGGBB words first (format GL_BGRA).
struct GLPixelFormat {
  GLenum internalFormat = GL_RGBA8;
  GLenum format = GL_BGRA;
  GLenum type = GL_UNSIGNED_INT_8_8_8_8_REV;
  bool direct = false;
  bool opaque = false;  // no alpha channel: alpha reads as 1
  /// Opaque, but stored with an alpha channel that is held at 1 (uploads
  /// fill it, clears write 1, draws leave it alone), so reading the
  /// surface back copies its words as they are instead of converting each
  /// pixel from a format without alpha.
  bool pinnedAlpha = false;
};
/// The OpenGL side of layout; renderTarget: the surface may be drawn into
/// and read back (a 32-bit layout without alpha then keeps a pinned alpha).
GLPixelFormat GLFormatFor(const PixelLayout& layout, bool renderTarget = false);

/// Bytes per row of a surface: width x bytes, rounded up to 4.
inline int PitchFor(int width, int bytes) { return (width * bytes + 3) & ~3; }

}  // namespace Platform::Video::Internal
