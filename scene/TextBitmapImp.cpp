/*
 * Draws a text with GDI-style calls into memory images and copies the result into a target bitmap,
 * or measures the text without an image. The setters store state that Render and Measure read;
 * both build their font and device contexts afresh and release them on return. Render draws colour
 * and, for targets with alpha, a second image for the alpha values, merges them into one RGBA
 * buffer, then smooths it, reduces it or writes it directly. The target is first written after
 * drawing has succeeded, so earlier failures leave it unchanged.
 */
#include "scene/TextBitmapImp.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/Core.h"
#include "core/TextEncoding.h"
#include "platform/text/Text.h"
#include "scene/Bitmap.h"
#include "scene/PixelOps.h"

namespace MRV2 {

namespace {

/// Texts are converted into at most this many UTF-16 units, the terminator
/// included.
constexpr size_t kMaxUnits = 1000;

/// UTF-8 bytes as UTF-16 units (bytes that are not UTF-8 read as
/// Windows-1252). False when the text with its terminator needs more than
/// kMaxUnits units.
bool ToUtf16(const char* text, size_t length, std::vector<char16_t>* out) {
  out->clear();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  size_t pos = 0;
  while (pos < length) {
    uint32_t code = 0;
    // A result of zero or less means no UTF-8 sequence starts here. A single byte is then read as
    // Windows-1252, so the loop advances in either case.
    const int n = DecodeUtf8(bytes + pos, length - pos, &code);
    if (n > 0) {
      pos += static_cast<size_t>(n);
    } else {
      code = Windows1252ToUnicode(bytes[pos]);
      ++pos;
    }
    if (code >= 0x10000) {
      // Codes above the 16-bit range become a surrogate pair: 0x1F600 leaves 0xF600, whose upper
      // bits give 0xD83D and whose lower ten bits give 0xDE00.
      code -= 0x10000;
      out->push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out->push_back(static_cast<char16_t>(code));
    }
    // The terminator is counted but not stored, as callers pass the length along. 999 units pass
    // and 1000 fail; on failure the output holds a partial text.
    if (out->size() + 1 > kMaxUnits) return false;
  }
  return true;
}

/// A font made for one call and deleted at its end.
struct ScopedFont {
  ScopedFont(int height, int width, bool bold, bool italic, bool underline, bool strikeOut, const char* face)
      : font(Platform::CreateFontA(height, width, 0, 0, bold ? Platform::FW_BOLD : Platform::FW_NORMAL, italic,
                                   underline, strikeOut, Platform::ANSI_CHARSET, Platform::OUT_DEFAULT_PRECIS,
                                   Platform::CLIP_DEFAULT_PRECIS, Platform::DEFAULT_QUALITY, 0, face)) {}
  // A font should not be deleted while a device context has it selected, so callers declare the
  // font before the ScopedDC and it is destroyed after it.
  ~ScopedFont() {
    if (font) Platform::DeleteObject(font);
  }
  ScopedFont(const ScopedFont&) = delete;
  ScopedFont& operator=(const ScopedFont&) = delete;
  Platform::HFONT font;
};

/// A memory DC with a font and, when asked, a 32-bit DIB section of
/// width x height (rows bottom-up), released at the end of the scope.
struct ScopedDC {
  ScopedDC(Platform::HFONT font, int width, int height) {
    dc = Platform::CreateCompatibleDC(nullptr);
    if (!dc) return;
    oldFont = Platform::SelectObject(dc, font);
    // With no width the context carries just the font, which is enough for measuring. Ready then
    // answers false.
    if (width <= 0) return;
    Platform::BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(Platform::BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = Platform::BI_RGB;
    void* pixels = nullptr;
    bitmap = Platform::CreateDIBSection(dc, &info, Platform::DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (bitmap) oldBitmap = Platform::SelectObject(dc, bitmap);
    bits = static_cast<const uint8_t*>(pixels);
    // Four bytes a pixel already meet the four-byte row alignment of a DIB, so rows need no
    // padding.
    pitch = static_cast<size_t>(width) * 4;
    // Pixel needs the row count to flip the bottom-up image: with 10 rows, y = 0 reads the row at
    // memory position 9.
    rows = height;
  }
  ~ScopedDC() {
    if (!dc) return;
    // The original objects go back in first, because GDI does not properly delete a bitmap or font
    // that is still selected.
    if (oldBitmap) Platform::SelectObject(dc, oldBitmap);
    if (oldFont) Platform::SelectObject(dc, oldFont);
    if (bitmap) Platform::DeleteObject(bitmap);
    Platform::DeleteDC(dc);
  }
  ScopedDC(const ScopedDC&) = delete;
  ScopedDC& operator=(const ScopedDC&) = delete;
  bool Ready() const { return dc && oldFont && oldBitmap && bits; }
  /// Blue, green, red of pixel (x, y), y counted from the top.
  const uint8_t* Pixel(int x, int y) const { return bits + (rows - 1 - y) * pitch + static_cast<size_t>(x) * 4; }
  /// Fills the image with a colour and sets the text colour; transparent
  /// text background.
  void Prepare(Platform::COLORREF background, Platform::COLORREF text) {
    Platform::HBRUSH brush = Platform::CreateSolidBrush(background);
    // The right and bottom edges of a RECT are exclusive, so width and row count cover the image
    // exactly. The width is recovered from the pitch.
    const Platform::RECT all{0, 0, static_cast<int32_t>(pitch / 4), rows};
    Platform::FillRect(dc, &all, brush);
    Platform::DeleteObject(brush);
    Platform::SetBkMode(dc, Platform::TRANSPARENT);
    Platform::SetTextColor(dc, text);
  }

  Platform::HDC dc = nullptr;
  Platform::HBITMAP bitmap = nullptr;
  Platform::HGDIOBJ oldFont = nullptr;
  Platform::HGDIOBJ oldBitmap = nullptr;
  const uint8_t* bits = nullptr;
  size_t pitch = 0;
  int rows = 0;
};

Platform::COLORREF ColourOf(PackedColor c) {
  // The channel order is reversed on the way: 0xFF102030 becomes the COLORREF 0x00302010. The
  // alpha byte is dropped, and Render draws it separately.
  return Platform::RGB(static_cast<int>((c >> 16) & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                       static_cast<int>(c & 0xFF));
}

/// The byte of a one-byte channel mask (0-3), or -1 when the mask is not a
/// whole byte.
int ByteOfMask(uint32_t mask) {
  // 0x00FF0000 gives 2, while 0xF800 and 0 give -1.
  for (int i = 0; i < 4; ++i)
    if (mask == (0xFFu << (8 * i))) return i;
  return -1;
}

/// Where red, green, blue and alpha go in a target pixel.
struct Layout {
  int bytes = 0;
  // Indexed red, green, blue, alpha; each value is the byte offset inside a target pixel, or -1
  // when there is none.
  int channel[4] = {-1, -1, -1, -1};
  bool alpha = false;
};

// Accepts formats whose channels are whole bytes lying inside the pixel. A 24-bit format with an
// alpha mask of 0xFF000000 is refused, since byte 3 is outside its three bytes.
bool LayoutOf(Bitmap* target, Layout* layout) {
  const PixelFormatRecord f = FormatOfBitmap(target);
  if (f.bits != 24 && f.bits != 32) return false;
  layout->bytes = static_cast<int>(f.bits / 8);
  layout->channel[0] = ByteOfMask(f.red);
  layout->channel[1] = ByteOfMask(f.green);
  layout->channel[2] = ByteOfMask(f.blue);
  layout->alpha = f.alpha != 0;
  layout->channel[3] = layout->alpha ? ByteOfMask(f.alpha) : -1;
  for (int i = 0; i < 3; ++i)
    if (layout->channel[i] < 0 || layout->channel[i] >= layout->bytes) return false;
  return !layout->alpha || (layout->channel[3] >= 0 && layout->channel[3] < layout->bytes);
}

/// Red, green, blue and alpha planes of the drawn image.
struct Planes {
  int width = 0;
  int height = 0;
  // Interleaved as red, green, blue, alpha with the top row first, whatever the byte order of the
  // target.
  std::vector<uint8_t> rgba;  // four bytes a pixel
  uint8_t* At(int x, int y) { return rgba.data() + (static_cast<size_t>(y) * width + x) * 4; }
};

/// The separable seven-tap filter (1 6 15 24 15 6 1) / 68; taps outside the
/// image read the background.
void Smooth(Planes* planes, const uint8_t background[4]) {
  // The weights add up to 68, so an even area keeps its value: 68 * 255 / 68 is 255.
  static constexpr int kWeights[7] = {1, 6, 15, 24, 15, 6, 1};
  const int w = planes->width, h = planes->height;
  // Each pass reads unmodified neighbours, so it cannot write into the buffer it reads from.
  std::vector<uint8_t> pass(planes->rgba.size());
  auto run = [&](const std::vector<uint8_t>& in, std::vector<uint8_t>& out, bool horizontal) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int sum[4] = {0, 0, 0, 0};
        for (int t = -3; t <= 3; ++t) {
          const int sx = horizontal ? x + t : x, sy = horizontal ? y : y + t;
          const uint8_t* p = (sx < 0 || sy < 0 || sx >= w || sy >= h)
                                 ? background
                                 : in.data() + (static_cast<size_t>(sy) * w + sx) * 4;
          for (int c = 0; c < 4; ++c) sum[c] += kWeights[t + 3] * p[c];
        }
        uint8_t* o = out.data() + (static_cast<size_t>(y) * w + x) * 4;
        // The division truncates in both passes. A single 255 pixel on 0 gives 6120 / 68 = 90 at
        // its centre after the first pass and 2160 / 68 = 31 after the second.
        for (int c = 0; c < 4; ++c) o[c] = static_cast<uint8_t>(sum[c] / 68);
      }
  };
  run(planes->rgba, pass, true);
  run(pass, planes->rgba, false);
}

/// Writes the planes into pixels of the layout (rows pitch apart).
void WritePixels(Planes& planes, const Layout& layout, unsigned char* pixels, int pitch) {
  // The pixel memory must be at least as large as the planes. Render ensures this by giving the
  // temporary the drawn size, and by writing straight to the target only at scale 1.
  for (int y = 0; y < planes.height; ++y) {
    unsigned char* row = pixels + static_cast<ptrdiff_t>(y) * pitch;
    for (int x = 0; x < planes.width; ++x) {
      const uint8_t* in = planes.At(x, y);
      unsigned char* out = row + static_cast<ptrdiff_t>(x) * layout.bytes;
      // Without an alpha mask the fourth byte of a 32-bit pixel is left as it was.
      for (int c = 0; c < (layout.alpha ? 4 : 3); ++c) out[layout.channel[c]] = in[c];
    }
  }
}

}  // namespace

int TextBitmapImp::SetText(const char* text) {
  // The flag tells null from an empty text: Render refuses null but still paints the background
  // for an empty one.
  mHasText = text != nullptr;
  mText = text ? text : "";
  mCopy = mText;
  return 0;
}

int TextBitmapImp::SetFontName(const char* name) {
  // As with the text, a null name is told apart from an empty one, and Render and Measure refuse
  // only the former.
  mHasFontName = name != nullptr;
  mFontName = name ? name : "";
  return 0;
}

// The factor by which font and image are enlarged before reduction. Zero marks an unknown mode;
// callers must reject it before use, since Measure divides by the factor.
int TextBitmapImp::Scale() const {
  switch (mAntialias) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 4;
    case 3: return 1;
    default: return 0;
  }
}

bool TextBitmapImp::Render() {
  const int k = Scale();
  if (!mTarget || !mHasText || !mHasFontName || k == 0) return false;
  const int targetWidth = mTarget->GetBitmapWidth(), targetHeight = mTarget->GetBitmapHeight();
  Layout layout;
  if (targetWidth <= 0 || targetHeight <= 0 || !LayoutOf(mTarget, &layout)) return false;

  // DrawTextW starts a new line at a line feed. The change is made in the working copy, so GetText
  // still returns the bars.
  for (char& c : mCopy)
    if (c == '|') c = '\n';
  std::vector<char16_t> text;
  if (!ToUtf16(mCopy.data(), mCopy.size(), &text)) return false;

  // The products are formed in 64 bits and checked against the side limit before narrowing, so a
  // large target cannot overflow an int. A target 1000 wide in mode 2 is drawn 4000 wide.
  const int64_t width64 = int64_t{k} * targetWidth, height64 = int64_t{k} * targetHeight;
  if (width64 > kMaxBitmapSide || height64 > kMaxBitmapSide) return false;
  const int width = static_cast<int>(width64), height = static_cast<int>(height64);
  ScopedFont font(k * mFontHeight, k * mFontWidth, mBold, mItalic, mUnderline, mStrikeOut, mFontName.c_str());
  if (!font.font) return false;
  ScopedDC colour(font.font, width, height);
  if (!colour.Ready()) return false;
  const uint8_t backgroundAlpha = static_cast<uint8_t>(mBackground >> 24);
  const uint8_t textAlpha = static_cast<uint8_t>(mTextColour >> 24);
  colour.Prepare(ColourOf(mBackground), ColourOf(mTextColour));
  // GDI text drawing yields no usable alpha, so the same text is drawn again with the two alpha
  // values as red levels. Without target alpha the width of 0 skips this image.
  ScopedDC alpha(font.font, layout.alpha ? width : 0, height);
  if (layout.alpha) {
    if (!alpha.Ready()) return false;
    alpha.Prepare(Platform::RGB(backgroundAlpha, 0, 0), Platform::RGB(textAlpha, 0, 0));
  }

  // DT_NOPREFIX keeps an ampersand as a plain character instead of turning it into an underline
  // mark.
  uint32_t format = Platform::DT_NOPREFIX | Platform::DT_NOCLIP;
  if (mWordWrap) format |= Platform::DT_WORDBREAK;
  if (mHorizontal == 1) format |= Platform::DT_CENTER;
  if (mHorizontal == 2) format |= Platform::DT_RIGHT;
  if (mVertical == 1) format |= Platform::DT_VCENTER;
  if (mVertical == 2) format |= Platform::DT_BOTTOM;
  Platform::RECT area{0, 0, width, height};
  const int units = static_cast<int>(text.size());
  Platform::DrawTextW(colour.dc, text.data(), units, &area, format);
  if (layout.alpha) {
    // DrawTextW receives the rectangle through a writable pointer, so it is reset to give the
    // alpha pass the same layout as the colour pass.
    area = {0, 0, width, height};
    Platform::DrawTextW(alpha.dc, text.data(), units, &area, format);
  }

  Planes planes;
  planes.width = width;
  planes.height = height;
  planes.rgba.resize(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* c = colour.Pixel(x, y);
      uint8_t* p = planes.At(x, y);
      // DIB pixels are stored blue, green, red, and the planes want red first. The alpha level
      // comes from the red byte of the second image.
      p[0] = c[2];
      p[1] = c[1];
      p[2] = c[0];
      p[3] = layout.alpha ? alpha.Pixel(x, y)[2] : 0;
    }
  if (mAntialias == 3) {
    // Taps beyond the border read this colour, alpha included, so the text fades as if the
    // background continued outside.
    const uint8_t background[4] = {static_cast<uint8_t>(mBackground >> 16), static_cast<uint8_t>(mBackground >> 8),
                                   static_cast<uint8_t>(mBackground), backgroundAlpha};
    Smooth(&planes, background);
  }

  if (mAntialias == 1 || mAntialias == 2) {
    // Drawn large into a temporary of the target's format, then reduced.
    Ref<Bitmap> large(KindCastAs<Bitmap>(mCore ? mCore->Create(Kind::Bitmap, 0) : nullptr));
    if (!large) return false;
    // The temporary shares the target's pixel format, so the layout computed for the target also
    // fits its pixels.
    if (large->SetPixelFormat(mTarget->GetPixelFormat()) != 0) return false;
    large->SetBitmapWidth(width);
    large->SetBitmapHeight(height);
    large->SetBitmapCompression(-1.0f);
    large->SetBitmapExternal(false);
    if (large->Lock(nullptr, BitmapLock::kWrite) != 0) return false;
    unsigned char* pixels = large->GetPixels();
    if (pixels) WritePixels(planes, layout, pixels, large->GetPitch());
    // Unlock comes before the null check so that a successful Lock is released on both paths.
    large->Unlock(nullptr);
    if (!pixels) return false;
    const BitmapRect whole{0, 0, targetWidth, targetHeight};
    if (mAntialias == 1)
      return layout.alpha ? DownsampleBox2xAlpha(large.get(), mTarget, &whole)
                          : DownsampleBox2x(large.get(), mTarget, &whole);
    return layout.alpha ? DownsampleBox4xAlpha(large.get(), mTarget, &whole)
                        : DownsampleBox4x(large.get(), mTarget, &whole);
  }

  // Modes 0 and 3 draw at scale 1, so the planes already have the target's size and are written
  // without reduction.
  if (mTarget->Lock(nullptr, BitmapLock::kWrite) != 0) return false;
  unsigned char* pixels = mTarget->GetPixels();
  if (pixels) WritePixels(planes, layout, pixels, mTarget->GetPitch());
  mTarget->Unlock(nullptr);
  return pixels != nullptr;
}

// Uses the same scaled font as Render so that the sizes match the drawing. The target and the word
// wrap setting are not consulted.
bool TextBitmapImp::Measure(int* width, int* height) {
  const int k = Scale();
  if (!mHasText || !mHasFontName || k == 0) return false;
  ScopedFont font(k * mFontHeight, k * mFontWidth, mBold, mItalic, mUnderline, mStrikeOut, mFontName.c_str());
  if (!font.font) return false;
  ScopedDC dc(font.font, 0, 0);
  // Ready would fail here because no image was requested, so just the context and the font are
  // checked.
  if (!dc.dc || !dc.oldFont) return false;
  // Each line between '|' alone: the widest line and the sum of the heights.
  int widest = 0, total = 0;
  std::vector<char16_t> text;
  size_t start = 0;
  while (true) {
    const size_t bar = mCopy.find('|', start);
    const size_t end = bar == std::string::npos ? mCopy.size() : bar;
    if (!ToUtf16(mCopy.data() + start, end - start, &text)) return false;
    Platform::SIZE size;
    if (!Platform::GetTextExtentPoint32W(dc.dc, text.data(), static_cast<int>(text.size()), &size)) return false;
    // Each line is scaled back with truncation: at factor 4, a width of 103 counts as 25, and two
    // heights of 50 add 12 each, giving 24.
    widest = std::max(widest, static_cast<int>(size.cx) / k);
    total += static_cast<int>(size.cy) / k;
    if (bar == std::string::npos) break;
    // For "ab|c" the first round measures units 0 to 1, then the start moves to 3 and the last
    // round measures "c".
    start = bar + 1;
  }
  // Written after the last line has succeeded, so a failure midway leaves both outputs untouched.
  if (width) *width = widest;
  if (height) *height = total;
  return true;
}

}  // namespace MRV2
