/*
 * Turns channel masks into pixel layouts, converts pixels between layouts, copies and scales
 * rectangles, and picks GL transfer formats. MakeLayout validates the masks and derives the shift
 * and width of each channel, on which decoding and encoding rely. Pixels of differing layouts meet
 * in ARGB with 8 bits per channel: DecodeArgb expands to it and EncodeArgb reduces from it.
 * StretchBlit uses both, working out source spans beforehand when the sizes differ.
 */
#include "platform/video/PixelFormat.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Platform::Video::Internal {

namespace {

// Finds where a mask's run of ones starts and how long it is: 0x07E0 gives shift 5 and width 6. A
// zero mask succeeds with width 0, meaning the channel is absent. A mask with a gap fails, because
// one shift and one width could not describe it.
bool MaskRun(DWORD mask, int bits, int* shift, int* width) {
  *shift = 0;
  *width = 0;
  if (mask == 0) return true;
  // Shifting a 32-bit value by 32 is undefined, hence the test of bits first. The s + w < 32 tests
  // below serve the same end for masks that reach the top bit, such as 0xFF000000.
  if (bits < 32 && (mask >> bits) != 0) return false;
  int s = 0;
  while (!((mask >> s) & 1u)) ++s;
  int w = 0;
  while (s + w < 32 && ((mask >> (s + w)) & 1u)) ++w;
  if (s + w < 32 && (mask >> (s + w)) != 0) return false;  // not contiguous
  *shift = s;
  *width = w;
  return true;
}

// Scales a channel to 0..255, rounding to nearest, so that the largest value becomes exactly 255:
// 16 in 5 bits gives (16 * 255 + 15) / 31 = 132. Wider channels keep their top 8 bits.
inline std::uint32_t Expand(std::uint32_t value, int width) {
  if (width == 0) return 0;
  if (width >= 8) return (value >> (width - 8)) & 0xFFu;
  std::uint32_t max = (1u << width) - 1u;
  return (value * 255u + max / 2u) / max;
}

// The inverse of Expand: 132 in 5 bits gives (132 * 31 + 127) / 255 = 16 again. Channels wider
// than 8 bits get zeros in their low bits.
inline std::uint32_t Reduce(std::uint32_t value8, int width) {
  if (width == 0) return 0;
  if (width >= 8) return value8 << (width - 8);
  std::uint32_t max = (1u << width) - 1u;
  return (value8 * max + 127u) / 255u;
}

PixelLayout MakeArgb() {
  PixelLayout l;
  DDPIXELFORMAT f{};
  f.dwSize = sizeof(f);
  f.dwFlags = DDPF_RGB | DDPF_ALPHAPIXELS;
  f.dwRGBBitCount = 32;
  f.dwRBitMask = 0xFF0000;
  f.dwGBitMask = 0xFF00;
  f.dwBBitMask = 0xFF;
  f.dwRGBAlphaBitMask = 0xFF000000u;
  MakeLayout(f, &l);
  return l;
}

// Source span of each destination column or row: [first, first + count).
struct Span {
  int first;
  int count;
};

// Needs m > 0. Division truncates toward zero, which is already the ceiling for a negative n;
// Spans passes -d for its first pixel and gets 0.
long long CeilDiv(long long n, long long m) { return n >= 0 ? (n + m - 1) / m : -((-n) / m); }

// Shrinking 5 pixels to 2 gives the spans {0, 2} and {2, 3}, which cover the source without gap or
// overlap. The products are formed in 64 bits so that large sizes do not overflow.
std::vector<Span> Spans(int srcStart, int srcSize, int dstSize) {
  std::vector<Span> spans(static_cast<size_t>(dstSize));
  const long long s = srcSize, d = dstSize;
  for (long long i = 0; i < d; ++i) {
    long long first, count;
    if (s > d) {
      // Source pixels j whose centres j + 0.5 lie in [i * s / d, (i + 1) * s / d).
      first = std::clamp<long long>(CeilDiv(2 * i * s - d, 2 * d), 0, s - 1);
      // The lower bound first + 1 keeps at least one source pixel in a span, so the averaging in
      // StretchBlit never divides by zero.
      long long end = std::clamp<long long>(CeilDiv(2 * (i + 1) * s - d, 2 * d), first + 1, s);
      count = end - first;
    } else {
      // Enlarging takes the source pixel under the destination pixel's centre: 2 pixels to 4 gives
      // 0, 0, 1, 1.
      first = std::clamp<long long>(((2 * i + 1) * s) / (2 * d), 0, s - 1);
      count = 1;
    }
    spans[static_cast<size_t>(i)] = {srcStart + static_cast<int>(first), static_cast<int>(count)};
  }
  return spans;
}

}  // namespace

// Writes *layout only on success, so a caller's layout survives a refused format.
bool MakeLayout(const DDPIXELFORMAT& format, PixelLayout* layout) {
  if (!(format.dwFlags & DDPF_RGB)) return false;
  if (format.dwFlags & (DDPF_PALETTEINDEXED8 | DDPF_FOURCC | DDPF_YUV | DDPF_ZBUFFER | DDPF_LUMINANCE |
                        DDPF_BUMPDUDV | DDPF_ZPIXELS))
    return false;
  int bits = static_cast<int>(format.dwRGBBitCount);
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  PixelLayout l;
  l.bytes = bits / 8;
  l.masks[0] = format.dwRBitMask;
  l.masks[1] = format.dwGBitMask;
  l.masks[2] = format.dwBBitMask;
  l.masks[3] = (format.dwFlags & DDPF_ALPHAPIXELS) ? format.dwRGBAlphaBitMask : 0;
  DWORD seen = 0;
  for (int c = 0; c < 4; ++c) {
    if (!MaskRun(l.masks[c], bits, &l.shift[c], &l.width[c])) return false;
    // Channels may not share bits, or encoding one would corrupt another.
    if (seen & l.masks[c]) return false;
    seen |= l.masks[c];
  }
  if (l.masks[0] == 0 && l.masks[1] == 0 && l.masks[2] == 0) return false;
  *layout = l;
  return true;
}

// Shift and width follow from the masks, so comparing the masks and the pixel size is enough.
bool SameLayout(const PixelLayout& a, const PixelLayout& b) {
  return a.bytes == b.bytes && std::memcmp(a.masks, b.masks, sizeof(a.masks)) == 0;
}

const PixelLayout& ArgbLayout() {
  static const PixelLayout layout = MakeArgb();
  return layout;
}

std::uint32_t DecodeArgb(const PixelLayout& l, std::uint32_t raw) {
  std::uint32_t r = Expand((raw & l.masks[0]) >> l.shift[0], l.width[0]);
  std::uint32_t g = Expand((raw & l.masks[1]) >> l.shift[1], l.width[1]);
  std::uint32_t b = Expand((raw & l.masks[2]) >> l.shift[2], l.width[2]);
  // A format without alpha decodes as opaque, whereas an absent colour channel decodes as 0. In a
  // 5-6-5 layout 0xF800 becomes 0xFFFF0000.
  std::uint32_t a = l.masks[3] ? Expand((raw & l.masks[3]) >> l.shift[3], l.width[3]) : 0xFFu;
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// Channels the layout lacks are dropped, and bits outside its masks come out as 0.
std::uint32_t EncodeArgb(const PixelLayout& l, std::uint32_t argb) {
  std::uint32_t v[4] = {(argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, argb >> 24};
  std::uint32_t raw = 0;
  for (int c = 0; c < 4; ++c)
    if (l.masks[c]) raw |= (Reduce(v[c], l.width[c]) << l.shift[c]) & l.masks[c];
  return raw;
}

// The clip is in destination coordinates and must lie within dstRect, because it indexes the spans
// and offsets the source without a further check. Scaling follows the full rectangles, so clipping
// does not shift the sampled pixels.
void StretchBlit(const PixelBuffer& src, const PixelRect& srcRect, const PixelBuffer& dst, const PixelRect& dstRect,
                 const PixelRect& clip) {
  if (srcRect.Width() <= 0 || srcRect.Height() <= 0 || dstRect.Width() <= 0 || dstRect.Height() <= 0) return;
  if (clip.Width() <= 0 || clip.Height() <= 0) return;
  const PixelLayout& sl = *src.layout;
  const PixelLayout& dl = *dst.layout;
  bool same = SameLayout(sl, dl);
  bool unscaled = srcRect.Width() == dstRect.Width() && srcRect.Height() == dstRect.Height();

  if (unscaled) {
    for (int y = clip.top; y < clip.bottom; ++y) {
      int sy = srcRect.top + (y - dstRect.top);
      const std::uint8_t* s = src.pixels + static_cast<size_t>(sy) * src.pitch +
                              static_cast<size_t>(srcRect.left + (clip.left - dstRect.left)) * sl.bytes;
      std::uint8_t* d = dst.pixels + static_cast<size_t>(y) * dst.pitch + static_cast<size_t>(clip.left) * dl.bytes;
      // Equal layouts are copied as raw bytes, which also preserves bits outside the masks;
      // conversion would clear them. memmove allows source and destination to overlap within a
      // row.
      if (same) {
        std::memmove(d, s, static_cast<size_t>(clip.Width()) * sl.bytes);
      } else {
        for (int x = 0; x < clip.Width(); ++x)
          WriteRaw(d + x * dl.bytes, dl.bytes, EncodeArgb(dl, DecodeArgb(sl, ReadRaw(s + x * sl.bytes, sl.bytes))));
      }
    }
    return;
  }

  std::vector<Span> cols = Spans(srcRect.left, srcRect.Width(), dstRect.Width());
  std::vector<Span> rows = Spans(srcRect.top, srcRect.Height(), dstRect.Height());
  for (int y = clip.top; y < clip.bottom; ++y) {
    const Span& row = rows[static_cast<size_t>(y - dstRect.top)];
    std::uint8_t* d = dst.pixels + static_cast<size_t>(y) * dst.pitch;
    for (int x = clip.left; x < clip.right; ++x) {
      const Span& col = cols[static_cast<size_t>(x - dstRect.left)];
      std::uint32_t out;
      if (row.count == 1 && col.count == 1) {
        std::uint32_t raw =
            ReadRaw(src.pixels + static_cast<size_t>(row.first) * src.pitch + static_cast<size_t>(col.first) * sl.bytes,
                    sl.bytes);
        out = same ? raw : EncodeArgb(dl, DecodeArgb(sl, raw));
      } else {
        // Packed pixels cannot be summed directly, so even equal layouts are decoded here. The
        // sums are kept in the order alpha, red, green, blue, which the loop below needs to
        // rebuild an ARGB value.
        std::uint32_t sum[4] = {0, 0, 0, 0};
        for (int sy = row.first; sy < row.first + row.count; ++sy) {
          const std::uint8_t* s = src.pixels + static_cast<size_t>(sy) * src.pitch;
          for (int sx = col.first; sx < col.first + col.count; ++sx) {
            std::uint32_t argb = DecodeArgb(sl, ReadRaw(s + static_cast<size_t>(sx) * sl.bytes, sl.bytes));
            sum[0] += argb >> 24;
            sum[1] += (argb >> 16) & 0xFF;
            sum[2] += (argb >> 8) & 0xFF;
            sum[3] += argb & 0xFF;
          }
        }
        std::uint32_t n = static_cast<std::uint32_t>(row.count * col.count);
        std::uint32_t argb = 0;
        // Adding n / 2 rounds to nearest: a channel sum of 510 over 4 pixels gives 128.
        for (int c = 0; c < 4; ++c) argb = (argb << 8) | ((sum[c] + n / 2) / n);
        out = EncodeArgb(dl, argb);
      }
      WriteRaw(d + static_cast<size_t>(x) * dl.bytes, dl.bytes, out);
    }
  }
}

// Returns a direct format when GL can transfer the pixels as they lie in memory. The red and blue
// masks decide between BGR and RGB order.
GLPixelFormat GLFormatFor(const PixelLayout& l, bool renderTarget) {
  GLPixelFormat f;
  const DWORD r = l.masks[0], g = l.masks[1], b = l.masks[2], a = l.masks[3];
  f.opaque = a == 0;
  if (l.bytes == 4 && g == 0xFF00 && (a == 0xFF000000u || a == 0)) {
    // Read back from a format without alpha, every pixel would be
    // converted; a pinned alpha keeps the read a plain copy.
    const bool pinned = a == 0 && renderTarget;
    const GLenum internal = a || pinned ? GLenum(GL_RGBA8) : GLenum(GL_RGB8);
    if (r == 0xFF0000 && b == 0xFF) return {internal, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, true, a == 0, pinned};
    if (r == 0xFF && b == 0xFF0000) return {internal, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV, true, a == 0, pinned};
  }
  if (l.bytes == 3 && g == 0xFF00 && a == 0) {
    if (r == 0xFF0000 && b == 0xFF) return {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, true, true};
    if (r == 0xFF && b == 0xFF0000) return {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, true, true};
  }
  if (l.bytes == 2) {
    if (r == 0xF800 && g == 0x07E0 && b == 0x1F && a == 0)
      return {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, true, true};
    // The layout without alpha shares the internal format that has it, so the opaque value tells
    // the two apart. The 4-4-4-4 case below does the same.
    if (r == 0x7C00 && g == 0x03E0 && b == 0x1F && (a == 0x8000 || a == 0))
      return {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, true, a == 0};
    if (r == 0x0F00 && g == 0x00F0 && b == 0x0F && (a == 0xF000 || a == 0))
      return {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, true, a == 0};
  }
  // Remaining layouts, such as 8-bit ones, are described to GL as 32-bit ARGB. With direct false,
  // their pixels need conversion to that layout before transfer.
  f.internalFormat = a ? GL_RGBA8 : GL_RGB8;
  f.format = GL_BGRA;
  f.type = GL_UNSIGNED_INT_8_8_8_8_REV;
  f.direct = false;
  return f;
}

}  // namespace Platform::Video::Internal
