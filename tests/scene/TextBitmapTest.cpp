// Text bitmaps: measuring, drawing into 24- and 32-bit targets at every
// antialias mode, and refusals. Glyph shapes differ between FreeType
// versions, so drawings are checked by ink boxes and coverage.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "scene/PixelFormat.h"
#include "scene/TextBitmap.h"
#include "tests/scene/BitmapTestSupport.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

// Half-open pixel rectangle: right and bottom lie one past the last pixel inside, so right - left
// is the width.
struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool Empty() const { return right <= left || bottom <= top; }
};

Ref<TextBitmap> NewText(Core* core, const char* text, int height, int antialias) {
  auto t = Make<TextBitmap>(core);
  t->SetText(text);
  t->SetFontName("Verdana");
  t->SetFontHeight(height);
  t->SetAntialias(antialias);
  return t;
}

/// The box of pixels whose byte `channel` is not `background`.
Box InkOf(Bitmap* bitmap, int channel, uint8_t background) {
  const int w = bitmap->GetBitmapWidth(), h = bitmap->GetBitmapHeight(), n = PixelBytes(bitmap);
  const Bytes pixels = PixelsOf(bitmap);
  // Starts inside out so that the first ink pixel sets all four edges through min and max. In a
  // 128 by 32 image with one ink pixel at (5, 3), {128, 32, 0, 0} becomes {5, 3, 6, 4}; with no
  // ink the box stays inside out and Empty() holds.
  Box b{w, h, 0, 0};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (pixels[(static_cast<size_t>(y) * w + x) * n + channel] != background) {
        b.left = std::min(b.left, x);
        b.top = std::min(b.top, y);
        b.right = std::max(b.right, x + 1);
        b.bottom = std::max(b.bottom, y + 1);
      }
  return b;
}

}  // namespace

TEST(TextBitmap, ElementAndDefaults) {
  SceneCore core;
  auto t = Make<TextBitmap>(core.get());
  ASSERT_TRUE(t);
  EXPECT_EQ(t->GetKind(), 88);
  EXPECT_EQ(t->GetInterface(6), nullptr);
  EXPECT_EQ(t->GetBackgroundColor(), 0xFFFFFFFFu);
  EXPECT_EQ(t->GetTextColor(), 0xFF000000u);
  EXPECT_EQ(t->GetFontHeight(), 12);
  EXPECT_EQ(t->GetFontWidth(), 0);
  EXPECT_TRUE(t->GetWordWrap());
  EXPECT_EQ(t->GetText(), nullptr);
  EXPECT_EQ(t->GetFontName(), nullptr);
  // The object keeps its own copies of the texts it is given.
  std::string text = "abc", face = "Verdana";
  t->SetText(text.c_str());
  t->SetFontName(face.c_str());
  // Same-length assignments can overwrite the strings' buffers in place, so an object that had
  // kept only the pointers would now return the new texts.
  text = "xyz";
  face = "none";
  EXPECT_STREQ(t->GetText(), "abc");
  EXPECT_STREQ(t->GetFontName(), "Verdana");
  t->SetText(nullptr);
  EXPECT_EQ(t->GetText(), nullptr);
}

TEST(TextBitmap, OneLineMeasuresTheFontHeightAtEveryMode) {
  SceneCore core;
  for (int height : {12, 20, 31}) {
    int width0 = 0;
    for (int mode = 0; mode <= 3; ++mode) {
      auto t = NewText(core.get(), "Hello", height, mode);
      int w = -1, h = -1;
      ASSERT_TRUE(t->Measure(&w, &h)) << mode;
      EXPECT_EQ(h, height) << mode;
      if (mode == 0) width0 = w;
      EXPECT_GT(w, height);
      EXPECT_LE(std::abs(w - width0), 5) << height << " " << mode;  // hinting rounds each advance
    }
  }
}

TEST(TextBitmap, BarsSeparateLinesAndStayInTheText) {
  SceneCore core;
  auto t = NewText(core.get(), "a|bc", 20, 0);
  int wa = 0, ha = 0, wb = 0, hb = 0, w = 0, h = 0;
  auto one = NewText(core.get(), "a", 20, 0), two = NewText(core.get(), "bc", 20, 0);
  ASSERT_TRUE(one->Measure(&wa, &ha));
  ASSERT_TRUE(two->Measure(&wb, &hb));
  ASSERT_TRUE(t->Measure(&w, &h));
  EXPECT_EQ(w, std::max(wa, wb));
  EXPECT_EQ(h, ha + hb);
  EXPECT_STREQ(t->GetText(), "a|bc");
  ASSERT_TRUE(t->Measure(&w, &h));
  EXPECT_EQ(h, 40);
  // Each bar starts a new line, even next to another bar or at the end: "a", "", "b" and "" make
  // four lines of 20. A null output is accepted for the size that isn't wanted.
  EXPECT_EQ(NewText(core.get(), "a||b|", 20, 2)->Measure(nullptr, &h), true);
  EXPECT_EQ(h, 80);  // empty lines count
  // Render turns the bars of its working copy into line feeds: afterwards
  // the text measures as one piece.
  auto target = NewBitmap(core.get(), 64, 64, PixelFormat::kRGBA);
  t->SetBitmap(target.get());
  ASSERT_TRUE(t->Render());
  EXPECT_STREQ(t->GetText(), "a|bc");
  // Order matters for text with bars: the same object measured 40 high before Render and measures
  // 20 after it, so sizes must be taken first.
  ASSERT_TRUE(t->Measure(&w, &h));
  EXPECT_EQ(h, 20);
  // Bytes that are not UTF-8 read as Windows-1252.
  int euro = 0, byte = 0;
  // The three bytes are the euro sign in UTF-8. A lone 0x80 can't begin a UTF-8 sequence, and in
  // Windows-1252 it is the euro sign, so both widths must agree.
  ASSERT_TRUE(NewText(core.get(), "\xE2\x82\xAC", 20, 0)->Measure(&euro, nullptr));
  ASSERT_TRUE(NewText(core.get(), "\x80", 20, 0)->Measure(&byte, nullptr));
  EXPECT_EQ(byte, euro);
  EXPECT_GT(euro, 0);
}

TEST(TextBitmap, RefusalsLeaveTargetAndOutputsAlone) {
  SceneCore core;
  const std::string longText(1000, 'x'), fits(999, 'x');
  std::string pairs;
  // Each four-byte sequence lies beyond the 16-bit range and takes a surrogate pair, so 500
  // characters reach the same 1000 units as 1000 letters; a limit counted in characters would let
  // them through.
  for (int i = 0; i < 500; ++i) pairs += "\xF0\x9F\x98\x80";  // 1000 UTF-16 units
  // The two outcomes are separate because a missing, empty or unsupported target stops only
  // Render, while a bad text, face or antialias mode stops Measure as well.
  struct Case {
    const char* what;
    const char* text;
    bool face;
    int format;  // -1: no target
    int width, height;
    int antialias;
    bool measures, renders;
  };
  const Case cases[] = {
      {"plain", "ab", true, PixelFormat::kRGB, 8, 8, 0, true, true},
      {"no face", "ab", false, PixelFormat::kRGB, 8, 8, 0, false, false},
      {"no text", nullptr, true, PixelFormat::kRGB, 8, 8, 0, false, false},
      {"no target", "ab", true, -1, 8, 8, 0, true, false},
      {"empty target", "ab", true, PixelFormat::kRGB, 0, 8, 0, true, false},
      {"16-bit target", "ab", true, 16, 8, 8, 0, true, false},
      {"8-bit target", "ab", true, 20, 8, 8, 0, true, false},
      {"antialias 4", "ab", true, PixelFormat::kRGB, 8, 8, 4, false, false},
      {"antialias -1", "ab", true, PixelFormat::kRGB, 8, 8, -1, false, false},
      {"1000 units", longText.c_str(), true, PixelFormat::kRGBA, 8, 8, 0, false, false},
      {"1000 units in pairs", pairs.c_str(), true, PixelFormat::kRGBA, 8, 8, 0, false, false},
      {"999 units", fits.c_str(), true, PixelFormat::kRGBA, 8, 8, 0, true, true},
  };
  for (const Case& c : cases) {
    auto t = Make<TextBitmap>(core.get());
    t->SetText(c.text);
    if (c.face) t->SetFontName("DejaVu Sans");
    t->SetAntialias(c.antialias);
    Ref<Bitmap> target;
    if (c.format >= 0) {
      target = NewBitmap(core.get(), c.width, c.height, c.format);
      // A fill of 7 differs from the default black and white, so a refused Render that drew in
      // either would show.
      if (c.width > 0) Fill(target.get(), Bytes(static_cast<size_t>(c.width * c.height * PixelBytes(target.get())), 7));
      t->SetBitmap(target.get());
    }
    int w = -5, h = -5;
    EXPECT_EQ(t->Measure(&w, &h), c.measures) << c.what;
    if (!c.measures) EXPECT_EQ(w + h, -10) << c.what;
    const Bytes before = target ? PixelsOf(target.get()) : Bytes();
    EXPECT_EQ(t->Render(), c.renders) << c.what;
    if (!c.renders && target) EXPECT_EQ(PixelsOf(target.get()), before) << c.what;
  }
}

TEST(TextBitmap, InkStaysInsideTheBoxWhereItIsAligned) {
  SceneCore core;
  for (int mode = 0; mode <= 3; ++mode)
    for (int align = 0; align <= 2; ++align) {
      auto t = NewText(core.get(), "Hi there", 16, mode);
      int w = 0, h = 0;
      ASSERT_TRUE(t->Measure(&w, &h));
      auto target = NewBitmap(core.get(), 128, 32, PixelFormat::kRGB);
      t->SetBitmap(target.get());
      t->SetHorizontalAlignment(align);
      ASSERT_TRUE(t->Render());
      const Box ink = InkOf(target.get(), 0, 0xFF);
      ASSERT_FALSE(ink.Empty()) << mode << " " << align;
      // The mode 3 filter has seven taps and carries ink up to three pixels to each side; the
      // other modes get one pixel of slack.
      const int spread = mode == 3 ? 3 : 1;  // smoothing widens the ink
      EXPECT_GE(ink.top, 0);
      EXPECT_LE(ink.bottom, h + spread) << mode;
      EXPECT_LE(ink.right - ink.left, w + 2 * spread) << mode;
      // Alignment 0 is left, 1 centred and 2 right. For w = 50 in the 128-pixel target the box
      // starts at 0, 39 or 78.
      const int left = align == 0 ? 0 : align == 1 ? (128 - w) / 2 : 128 - w;
      EXPECT_GE(ink.left, left - spread) << mode << " " << align;
      EXPECT_LE(ink.right, left + w + spread) << mode << " " << align;
      EXPECT_GT(ink.right - ink.left, w / 2) << mode << " " << align;
    }
}

TEST(TextBitmap, VerticalAlignmentsGiveOneImage) {
  SceneCore core;
  for (int mode : {0, 1}) {
    Bytes first;
    for (int vertical = 0; vertical <= 2; ++vertical) {
      auto t = NewText(core.get(), "Top|two", 12, mode);
      auto target = NewBitmap(core.get(), 64, 64, PixelFormat::kRGBA);
      t->SetBitmap(target.get());
      t->SetVerticalAlignment(vertical);
      ASSERT_TRUE(t->Render());
      const Bytes pixels = PixelsOf(target.get());
      if (vertical == 0) {
        first = pixels;
        // Two lines of 12 end at 24 in a 64-pixel-high target, so the text sits at the top; the
        // later alignments must reproduce this image byte for byte.
        EXPECT_LE(InkOf(target.get(), 0, 0xFF).bottom, 24);
      } else {
        EXPECT_EQ(pixels, first) << mode << " " << vertical;
      }
    }
  }
}

TEST(TextBitmap, AlphaTargetsCarryTextAlphaInGlyphsAndBackgroundAlphaOutside) {
  SceneCore core;
  for (int mode = 0; mode <= 3; ++mode) {
    auto t = NewText(core.get(), "Alpha", 20, mode);
    // Colours are passed as 0xAARRGGBB. White background and black text let the first colour byte
    // show coverage, 0xFF for none and 0 for full.
    t->SetBackgroundColor(0x20FFFFFFu);
    t->SetTextColor(0xC0000000u);
    auto target = NewBitmap(core.get(), 64, 32, PixelFormat::kRGBA);
    t->SetBitmap(target.get());
    ASSERT_TRUE(t->Render());
    int glyph = 0, outside = 0, mixed = 0;
    const Bytes pixels = PixelsOf(target.get());
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 64; ++x) {
        const uint8_t* p = &pixels[(y * 64 + x) * 4];
        if (p[0] == 0xFF) {
          EXPECT_EQ(p[3], 0x20) << mode;
          ++outside;
        } else if (p[0] == 0) {
          EXPECT_EQ(p[3], 0xC0) << mode;
          ++glyph;
        } else {
          // Edges mix colour and alpha in the same proportion.
          const int expected = 0x20 + (0xC0 - 0x20) * (255 - p[0]) / 255;
          // For p[0] = 127 the coverage is 128 / 255, and 0x20 + 160 * 128 / 255 gives 32 + 80 =
          // 112. The tolerance absorbs rounding in the two blends.
          EXPECT_NEAR(p[3], expected, 2) << mode;
          ++mixed;
        }
      }
    EXPECT_GT(outside, 0);
    if (mode == 0) {
      EXPECT_GT(glyph, 20);
      EXPECT_EQ(mixed, 0);  // glyphs have no greyscale
    } else {
      EXPECT_GT(mixed, 0) << mode;
    }
  }
}

TEST(TextBitmap, SmoothingReadsTheBackgroundBeyondTheEdges) {
  SceneCore core;
  // A blank text: every tap is background, those outside the image too, so
  // the edges keep the background exactly.
  auto blank = NewText(core.get(), " ", 12, 3);
  blank->SetBackgroundColor(0x80406080u);
  // The filter reaches three pixels each way, so in a 9 by 9 image only the middle 3 by 3 pixels
  // have all their taps inside.
  auto target = NewBitmap(core.get(), 9, 9, PixelFormat::kRGBA);
  blank->SetBitmap(target.get());
  ASSERT_TRUE(blank->Render());
  const Bytes pixels = PixelsOf(target.get());
  for (size_t i = 0; i < pixels.size(); i += 4)
    EXPECT_EQ(Bytes(pixels.begin() + i, pixels.begin() + i + 4), (Bytes{0x40, 0x60, 0x80, 0x80})) << i;
  // Mode 3 is mode 0 filtered with (1 6 15 24 15 6 1) / 68 across, then
  // down, taps beyond the image reading the background. The text overflows
  // the small target, and the blocks reach its left edge.
  const uint8_t background[3] = {0x40, 0x60, 0x80};
  Bytes sharp, smooth;
  for (int mode : {0, 3}) {
    auto t = NewText(core.get(), "\xE2\x96\x88 \xE2\x96\x88", 20, mode);  // full blocks
    t->SetBackgroundColor(0xFF406080u);
    t->SetTextColor(0xFFF0E0D0u);
    t->SetWordWrap(false);
    auto small = NewBitmap(core.get(), 24, 24, PixelFormat::kRGB);
    t->SetBitmap(small.get());
    ASSERT_TRUE(t->Render());
    (mode == 0 ? sharp : smooth) = PixelsOf(small.get());
  }
  constexpr int kWeights[7] = {1, 6, 15, 24, 15, 6, 1};
  // Reads one channel of a 24 by 24 image, answering with the background for coordinates outside
  // it, as the filter does.
  auto at = [&](const Bytes& image, int x, int y, int c) -> int {
    return x < 0 || y < 0 || x >= 24 || y >= 24 ? background[c] : image[(y * 24 + x) * 3 + c];
  };
  // The second pass reads the first pass's bytes, already cut to whole numbers; one combined pass
  // could round differently and miss the exact match. For a pixel at x = 0 with 240 from there on
  // and background 64 outside, 22 of the 68 weights fall outside: (22 * 64 + 46 * 240) / 68 = 183.
  Bytes across(sharp.size()), expected(sharp.size());
  for (int pass = 0; pass < 2; ++pass)
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 24; ++x)
        for (int c = 0; c < 3; ++c) {
          int sum = 0;
          for (int k = -3; k <= 3; ++k)
            sum += kWeights[k + 3] * (pass == 0 ? at(sharp, x + k, y, c) : at(across, x, y + k, c));
          (pass == 0 ? across : expected)[(y * 24 + x) * 3 + c] = static_cast<uint8_t>(sum / 68);
        }
  // Counts rows whose first pixel isn't background. Without ink there, taps beyond the left edge
  // would read the same value as a repeated edge pixel, and the comparison couldn't tell the two
  // apart at that edge.
  int inkAtLeftEdge = 0;
  for (int y = 0; y < 24; ++y) inkAtLeftEdge += sharp[y * 24 * 3] != 0x40;
  EXPECT_GT(inkAtLeftEdge, 0);
  EXPECT_EQ(smooth, expected);
}
