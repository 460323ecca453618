/*
 * Checks the pixel format table and the bitmap operations that depend on it: converting copies,
 * stretching, box reductions and light map encoding. Each test fills small bitmaps with known
 * bytes, runs an operation and compares the target's raw bytes, so expected values can be worked
 * out by hand. Rectangles are given as left, top, right, bottom with the last two exclusive, and a
 * null rectangle stands for the whole bitmap. Success is reported in two ways: copies and
 * stretches return 0, while box reductions and the light map encoder return true.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "scene/BitmapCopy.h"
#include "scene/PixelFormat.h"
#include "scene/PixelOps.h"
#include "tests/scene/BitmapTestSupport.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

// A 1 x 1 bitmap holding one pixel value.
Ref<Bitmap> PixelBitmap(Core* core, int format, uint32_t value) {
  auto bitmap = NewBitmap(core, 1, 1, format);
  Bytes bytes;
  // Stores the lowest byte first, so the value can be compared directly with the channel masks of
  // the format table. ValueOf reads it back in the same order.
  for (int i = 0; i < PixelBytes(bitmap.get()); ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  Fill(bitmap.get(), bytes);
  return bitmap;
}

uint32_t ValueOf(Bitmap* bitmap, int x = 0, int y = 0) {
  Bytes bytes = PixelAt(bitmap, x, y);
  uint32_t v = 0;
  for (size_t i = 0; i < bytes.size(); ++i) v |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  return v;
}

// Moves a channel down to bit 0: 0xF800 under the mask 0xF800 gives 31. An absent channel has mask
// 0, for which the shift would be 32 and undefined, so it is answered with 0.
uint32_t Channel(uint32_t value, uint32_t mask) { return mask ? (value & mask) >> std::countr_zero(mask) : 0; }

// A channel value of the mask's width from a fixed bit pattern.
uint32_t Pattern(uint32_t mask, uint32_t bits) {
  // As in Channel, a mask of 0 has no position to shift to.
  if (!mask) return 0;
  int width = std::popcount(mask);
  // Cuts the bits to the channel's width and moves them into place: 0xFF under the 6-bit mask
  // 0x7E0 becomes 0x3F << 5 = 0x7E0. A width of 32 is handled apart because shifting a 32-bit
  // value by 32 is undefined.
  return (bits & ((width >= 32) ? ~0u : ((1u << width) - 1))) << std::countr_zero(mask);
}

// One row of grey values in format 6.
Ref<Bitmap> GreyRow(Core* core, const std::vector<int>& values) {
  // Each value is written to all three channels, so the channel order plays no part in the stretch
  // tests.
  Bytes bytes;
  for (int v : values) bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v), uint8_t(v)});
  return BitmapOf(core, static_cast<int>(values.size()), 1, 6, bytes);
}

std::vector<int> RedsOf(Bitmap* bitmap) {
  std::vector<int> out;
  Bytes all = PixelsOf(bitmap);
  // Takes the first byte of each pixel, which is red in format 6, where the red mask is 0xFF.
  for (size_t i = 0; i < all.size(); i += PixelBytes(bitmap)) out.push_back(all[i]);
  return out;
}

}  // namespace

TEST(PixelOps, FormatTable) {
  // A row's position is its format number, as used by every other test here: 2 is R, G, B, A
  // bytes, 6 is R, G, B and 16 is 5-6-5. Code 0x502 stands in the rows that have an alpha mask and
  // 0x102 in those without one. Reordering rows would change the meaning of the numbers.
  struct Row {
    uint32_t bits, code, red, green, blue, alpha;
  } table[] = {
      {32, 0x502, 0xFF00, 0xFF0000, 0xFF000000, 0xFF}, {32, 0x502, 0xFF000000, 0xFF0000, 0xFF00, 0xFF},
      {32, 0x502, 0xFF, 0xFF00, 0xFF0000, 0xFF000000}, {32, 0x502, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
      {32, 0x102, 0xFF, 0xFF00, 0xFF0000, 0},          {32, 0x102, 0xFF0000, 0xFF00, 0xFF, 0},
      {24, 0x102, 0xFF, 0xFF00, 0xFF0000, 0},          {24, 0x102, 0xFF0000, 0xFF00, 0xFF, 0},
      {16, 0x502, 0x7C00, 0x3E0, 0x1F, 0x8000},        {16, 0x502, 0x1F, 0x3E0, 0x7C00, 0x8000},
      {16, 0x502, 0xF800, 0x7C0, 0x3E, 0x1},           {16, 0x502, 0x3E, 0x7C0, 0xF800, 0x1},
      {16, 0x502, 0xF00, 0xF0, 0xF, 0xF000},           {16, 0x502, 0xF, 0xF0, 0xF00, 0xF000},
      {16, 0x502, 0xF000, 0xF00, 0xF0, 0xF},           {16, 0x502, 0xF0, 0xF00, 0xF000, 0xF},
      {16, 0x102, 0xF800, 0x7E0, 0x1F, 0},             {16, 0x102, 0x1F, 0x7E0, 0xF800, 0},
      {8, 0x502, 0xC0, 0x30, 0xC, 0x3},                {8, 0x502, 0x3, 0xC, 0x30, 0xC0},
      {8, 0x102, 0xE0, 0x1C, 0x3, 0},                  {8, 0x102, 0xC0, 0x18, 0x7, 0},
  };
  ASSERT_EQ(std::size(table), static_cast<size_t>(PixelFormat::kCount));
  for (int n = 0; n < PixelFormat::kCount; ++n) {
    const PixelFormatRecord* r = PixelFormatRecordOf(n);
    ASSERT_NE(r, nullptr);
    const Row& want = table[n];
    EXPECT_EQ(r->bits, want.bits) << n;
    EXPECT_EQ(r->code, want.code) << n;
    EXPECT_EQ(r->fourCC, 0u) << n;
    EXPECT_EQ(r->red, want.red) << n;
    EXPECT_EQ(r->green, want.green) << n;
    EXPECT_EQ(r->blue, want.blue) << n;
    EXPECT_EQ(r->alpha, want.alpha) << n;
  }
  // Numbers just outside 0 to 21 must give null and not a neighbouring record.
  EXPECT_EQ(PixelFormatRecordOf(-1), nullptr);
  EXPECT_EQ(PixelFormatRecordOf(22), nullptr);
}

TEST(PixelOps, ConversionRules) {
  SceneCore core;
  // A channel that grows wider is filled up with the source bits right below it, not with a repeat
  // of its own. For the 3-3-2 value 0xFC, red reads 11111100 = 0xFC, green reads 11100000 = 0xE0
  // and blue is 0. For 4-4-4-4 white, blue has nothing beneath it and ends as 0xF0.
  struct Case {
    const char* what;
    int from;
    uint32_t value;
    int to;
    uint32_t expected;
  } cases[] = {
      {"RGB bytes gain an opaque alpha", 6, 0x1E140A, 2, 0xFF1E140A},
      {"RGB to BGR swaps the bytes", 6, 0x1E140A, 7, 0x0A141E},
      // Red 0b11111 takes the top three green bits as its low bits; green
      // (0b101000) gets the two bits below it, which are blue zeros.
      {"5-6-5 red with green below", 16, 0xF800 | (0b101u << 8), 6, 0xA000 | 0xF8 | 0b101},
      {"pure 5-6-5 red", 16, 0xF800, 6, 0xF8},
      {"8-bit red to 5-6-5 keeps its top bits", 6, 0xFF, 16, 0xF800},
      {"alpha dropped", 2, 0x80112233, 6, 0x112233},
      {"alpha to 1 bit", 3, 0x80000000, 8, 0x8000},
      {"4-4-4-4 white: blue has no bits below it", 12, 0xFFFF, 3, 0xFFFFFFF0},
      {"3-3-2 red takes the lower channels' bits", 20, 0xE0 | 0x1C, 6, 0xE000 | 0xFC},
      {"2-2-2-2 without alpha source becomes opaque", 6, 0, 18, 0x3},
  };
  for (const Case& c : cases) {
    auto source = PixelBitmap(core.get(), c.from, c.value);
    auto target = NewBitmap(core.get(), 1, 1, c.to);
    ASSERT_EQ(CopyBitmapRect(source.get(), target.get(), nullptr, nullptr), 0) << c.what;
    EXPECT_EQ(ValueOf(target.get()), c.expected) << c.what;
  }
}

// Every pair of formats: each channel both have keeps its most significant
// bits, a new alpha channel is opaque, and a round trip through 8 bits per
// channel gives the pixel back.
TEST(PixelOps, EveryConversionKeepsTheLeadingBits) {
  SceneCore core;
  // Full, empty, alternating and irregular patterns, so that a lost, added or shifted bit shows up
  // in at least some of them.
  for (uint32_t bits : {0xFFFFFFFFu, 0u, 0xAAAAAAAAu, 0x5B5B5B5Bu, 0x96C396C3u}) {
    for (int from = 0; from < PixelFormat::kCount; ++from) {
      const PixelFormatRecord& s = *PixelFormatRecordOf(from);
      const uint32_t sourceMasks[4] = {s.red, s.green, s.blue, s.alpha};
      uint32_t value = 0;
      // Every channel takes its bits from another place in the pattern. With the same bits in
      // each, swapped channels could go unnoticed.
      for (int c = 0; c < 4; ++c) value |= Pattern(sourceMasks[c], bits >> (c * 3));
      auto source = PixelBitmap(core.get(), from, value);
      for (int to = 0; to < PixelFormat::kCount; ++to) {
        const PixelFormatRecord& t = *PixelFormatRecordOf(to);
        const uint32_t targetMasks[4] = {t.red, t.green, t.blue, t.alpha};
        auto target = NewBitmap(core.get(), 1, 1, to);
        ASSERT_EQ(CopyBitmapRect(source.get(), target.get(), nullptr, nullptr), 0);
        uint32_t out = ValueOf(target.get());
        for (int c = 0; c < 4; ++c) {
          if (!targetMasks[c]) continue;
          const int tw = std::popcount(targetMasks[c]);
          // In the format table alpha is the one mask that can be 0, so a channel missing from the
          // source is alpha. The target must then have all its alpha bits set.
          if (!sourceMasks[c]) {
            EXPECT_EQ(out & targetMasks[c], targetMasks[c]) << from << "->" << to << " alpha";
            continue;
          }
          const int sw = std::popcount(sourceMasks[c]);
          // The comparison covers the leading bits that both widths have. From 6 bits to 5, keep
          // is 5: the source value is shifted down by 1 and the target value by 0. From 5 to 8,
          // the target's three filled-in bits are left out.
          const int keep = std::min(sw, tw);
          EXPECT_EQ(Channel(out, targetMasks[c]) >> (tw - keep), Channel(value, sourceMasks[c]) >> (sw - keep))
              << from << "->" << to << " channel " << c << " bits " << std::hex << bits;
        }
      }
      // Through R, G, B, A bytes and back.
      auto through = NewBitmap(core.get(), 1, 1, PixelFormat::kRGBA);
      auto back = NewBitmap(core.get(), 1, 1, from);
      ASSERT_EQ(CopyBitmapRect(source.get(), through.get(), nullptr, nullptr), 0);
      ASSERT_EQ(CopyBitmapRect(through.get(), back.get(), nullptr, nullptr), 0);
      // Bits that belong to no channel carry no meaning and are masked out, such as the fourth
      // byte in formats 4 and 5.
      const uint32_t used = s.red | s.green | s.blue | s.alpha;
      EXPECT_EQ(ValueOf(back.get()) & used, value & used) << "round trip of " << from;
    }
  }
}

TEST(PixelOps, CopyBitmapRectSamplesTheNearestPixel) {
  SceneCore core;
  // A 4 x 4 grey ramp: pixel (x, y) holds 10 * (4y + x).
  Bytes ramp;
  for (int i = 0; i < 16; ++i) ramp.insert(ramp.end(), {uint8_t(10 * i), uint8_t(10 * i), uint8_t(10 * i)});
  auto source = BitmapOf(core.get(), 4, 4, 6, ramp);

  auto half = NewBitmap(core.get(), 2, 2, 6);
  ASSERT_EQ(CopyBitmapRect(source.get(), half.get(), nullptr, nullptr), 0);
  // Halving takes every second pixel without averaging: columns 0 and 2 of rows 0 and 2, which
  // hold 0, 20, 80 and 100.
  EXPECT_EQ(RedsOf(half.get()), (std::vector<int>{0, 20, 80, 100}));

  auto twice = NewBitmap(core.get(), 8, 8, 6);
  ASSERT_EQ(CopyBitmapRect(source.get(), twice.get(), nullptr, nullptr), 0);
  // When doubling, each source pixel covers a 2 x 2 block, so the target position divided by 2
  // gives its source.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(PixelAt(twice.get(), x, y)[0], 10 * (4 * (y / 2) + x / 2)) << x << "," << y;

  // A region into a region; everything else stays.
  auto target = BitmapOf(core.get(), 3, 3, 6, Bytes(27, 1));
  BitmapRect from{1, 1, 3, 3};
  BitmapRect to{1, 0, 3, 2};
  ASSERT_EQ(CopyBitmapRect(source.get(), target.get(), &from, &to), 0);
  // The source region holds 50, 60 in its first row and 90, 100 in its second. They land in
  // columns 1 and 2 of rows 0 and 1, and the other five pixels keep their 1.
  EXPECT_EQ(RedsOf(target.get()), (std::vector<int>{1, 50, 60, 1, 90, 100, 1, 1, 1}));

  // Rectangles outside either bitmap are refused and nothing is written.
  BitmapRect outside{2, 2, 5, 4};
  // The right edge of 5 lies past the source's 4 columns. The same rectangle also exceeds the 3 x
  // 3 target in the next call.
  EXPECT_EQ(CopyBitmapRect(source.get(), target.get(), &outside, nullptr), 1);
  EXPECT_EQ(CopyBitmapRect(source.get(), target.get(), nullptr, &outside), 1);
  BitmapRect negative{-1, 0, 2, 2};
  EXPECT_EQ(CopyBitmapRect(source.get(), target.get(), nullptr, &negative), 1);
  EXPECT_EQ(RedsOf(target.get()), (std::vector<int>{1, 50, 60, 1, 90, 100, 1, 1, 1}));
  EXPECT_EQ(CopyBitmapRect(nullptr, target.get(), nullptr, nullptr), 1);
}

TEST(PixelOps, StretchReducesByAreaAndEnlargesLinearly) {
  SceneCore core;
  struct Case {
    // Reducing averages all the source pixels that a target pixel covers and rounds the result:
    // (200 + 255) / 2 = 227.5 gives 228. Enlarging interpolates between neighbours, and a single
    // source pixel is repeated.
    std::vector<int> in;
    int outWidth;
    std::vector<int> out;
  } cases[] = {
      {{0, 100, 200, 255}, 2, {50, 228}},
      {{0, 100}, 4, {0, 0, 50, 100}},  // the first column repeats, then interpolation
      {{0, 30, 60}, 2, {10, 50}},      // 1.5 pixels each: (0 + 15) / 1.5, (15 + 60) / 1.5
      {{10, 20, 30}, 3, {10, 20, 30}},
      {{0, 90, 180}, 1, {90}},
      {{200}, 3, {200, 200, 200}},
  };
  for (const Case& c : cases) {
    auto source = GreyRow(core.get(), c.in);
    auto across = NewBitmap(core.get(), c.outWidth, 1, 6);
    ASSERT_EQ(StretchBitmapRect(core.get(), source.get(), across.get(), nullptr, nullptr), StretchResult::kDone);
    EXPECT_EQ(RedsOf(across.get()), c.out);
    // The same values in a column go through the vertical pass.
    auto column = NewBitmap(core.get(), 1, static_cast<int>(c.in.size()), 6);
    Bytes columnBytes;
    for (int v : c.in) columnBytes.insert(columnBytes.end(), {uint8_t(v), uint8_t(v), uint8_t(v)});
    Fill(column.get(), columnBytes);
    // The width stays 1 and the height changes, so the numbers must match those of the row
    // exactly.
    auto down = NewBitmap(core.get(), 1, c.outWidth, 6);
    ASSERT_EQ(StretchBitmapRect(core.get(), column.get(), down.get(), nullptr, nullptr), 0);
    EXPECT_EQ(RedsOf(down.get()), c.out);
  }
}

// At its own size a stretch gives the source's pixels in every byte layout:
// colour and alpha bytes as they are, the fourth byte of a 32-bit layout
// without alpha left as the target had it. Whole bitmaps and a part.
TEST(PixelOps, StretchAtTheSameSizeCopiesEveryPixel) {
  SceneCore core;
  // The first six rows copy whole bitmaps. The last three move a 3 x 2 part from (1, 1) to (2, 0),
  // which would reveal an offset applied to the wrong side.
  struct Case {
    int format;
    BitmapRect source, target;
  } cases[] = {
      {2, {0, 0, 5, 3}, {0, 0, 5, 3}}, {3, {0, 0, 5, 3}, {0, 0, 5, 3}}, {4, {0, 0, 5, 3}, {0, 0, 5, 3}},
      {5, {0, 0, 5, 3}, {0, 0, 5, 3}}, {6, {0, 0, 5, 3}, {0, 0, 5, 3}}, {7, {0, 0, 5, 3}, {0, 0, 5, 3}},
      {2, {1, 1, 4, 3}, {2, 0, 5, 2}}, {4, {1, 1, 4, 3}, {2, 0, 5, 2}}, {7, {1, 1, 4, 3}, {2, 0, 5, 2}},
  };
  for (const Case& c : cases) {
    auto source = NewBitmap(core.get(), 5, 3, c.format);
    const int bytes = PixelBytes(source.get());
    Bytes pattern;
    // The multiplier is odd, so byte values repeat only after 256 steps. A bitmap here has at most
    // 60 bytes, which makes each of them different and any misplaced byte visible.
    for (int i = 0; i < 5 * 3 * bytes; ++i) pattern.push_back(static_cast<uint8_t>(i * 37 + 11));
    Fill(source.get(), pattern);
    // 201 does not occur in the pattern, so an untouched byte cannot be mistaken for a copied one.
    auto target = BitmapOf(core.get(), 5, 3, c.format, Bytes(static_cast<size_t>(5 * 3 * bytes), 201));
    ASSERT_EQ(StretchBitmapRect(core.get(), source.get(), target.get(), &c.source, &c.target), StretchResult::kDone)
        << c.format;
    // True for formats 4 and 5, whose pixels take 4 bytes but have no alpha mask.
    const bool keepsFourth = bytes == 4 && PixelFormatRecordOf(c.format)->alpha == 0;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        Bytes want(static_cast<size_t>(bytes), 201);
        const bool inside = x >= c.target.left && x < c.target.right && y >= c.target.top && y < c.target.bottom;
        if (inside) {
          // Maps a target position back to its source: target (2, 0) in the partial cases comes
          // from source (1, 1).
          want = PixelAt(source.get(), x - c.target.left + c.source.left, y - c.target.top + c.source.top);
          if (keepsFourth) want[3] = 201;
        }
        EXPECT_EQ(PixelAt(target.get(), x, y), want) << "format " << c.format << " at " << x << ", " << y;
      }
  }
}

TEST(PixelOps, StretchRefusesBadRectangles) {
  SceneCore core;
  auto source = GreyRow(core.get(), {1, 2, 3, 4});
  auto target = BitmapOf(core.get(), 2, 1, 6, Bytes(6, 77));
  BitmapRect wide{0, 0, 5, 1};
  // Left equals right, so the width is 0. The rectangle lies inside both bitmaps, which leaves
  // emptiness as the sole ground for refusal.
  BitmapRect empty{1, 0, 1, 1};
  BitmapRect past{1, 0, 3, 1};
  EXPECT_EQ(StretchBitmapRect(core.get(), source.get(), target.get(), &wide, nullptr), StretchResult::kSourceOutside);
  EXPECT_EQ(StretchBitmapRect(core.get(), source.get(), target.get(), nullptr, &past), StretchResult::kTargetOutside);
  EXPECT_EQ(StretchBitmapRect(core.get(), source.get(), target.get(), &empty, nullptr), StretchResult::kEmpty);
  EXPECT_EQ(StretchBitmapRect(core.get(), source.get(), target.get(), nullptr, &empty), StretchResult::kEmpty);
  // None of the four refused calls may have written anything before finding the bad rectangle.
  EXPECT_EQ(PixelsOf(target.get()), Bytes(6, 77));
}

TEST(PixelOps, StretchHandlesAlphaAndOtherChannelOrders) {
  SceneCore core;
  // RGB into RGBA: opaque alpha.
  auto rgb = BitmapOf(core.get(), 2, 1, 6, {10, 20, 30, 50, 60, 70});
  auto rgba = NewBitmap(core.get(), 1, 1, 2);
  ASSERT_EQ(StretchBitmapRect(core.get(), rgb.get(), rgba.get(), nullptr, nullptr), 0);
  // Each channel is the mean of the two pixels: (10 + 50) / 2 = 30, (20 + 60) / 2 = 40 and (30 +
  // 70) / 2 = 50.
  EXPECT_EQ(PixelsOf(rgba.get()), (Bytes{30, 40, 50, 255}));

  // RGBA alpha is averaged like the colours.
  auto withAlpha = BitmapOf(core.get(), 2, 1, 2, {0, 0, 0, 0, 100, 100, 100, 200});
  auto smaller = NewBitmap(core.get(), 1, 1, 2);
  ASSERT_EQ(StretchBitmapRect(core.get(), withAlpha.get(), smaller.get(), nullptr, nullptr), 0);
  // The colours are not weighted by alpha: the fully transparent black pixel counts as much as the
  // other one, giving 50 and not 100.
  EXPECT_EQ(PixelsOf(smaller.get()), (Bytes{50, 50, 50, 100}));

  // Different channel orders keep their channels: R, G, B into B, G, R, A.
  auto bgra = NewBitmap(core.get(), 1, 1, 3);
  ASSERT_EQ(StretchBitmapRect(core.get(), rgb.get(), bgra.get(), nullptr, nullptr), 0);
  EXPECT_EQ(PixelsOf(bgra.get()), (Bytes{50, 40, 30, 255}));

  // 16-bit pixels are resampled through 8-bit channels.
  auto packed = NewBitmap(core.get(), 2, 1, 16);
  Fill(packed.get(), {0x00, 0xF8, 0x00, 0x00});  // red, black
  auto reduced = NewBitmap(core.get(), 1, 1, 6);
  ASSERT_EQ(StretchBitmapRect(core.get(), packed.get(), reduced.get(), nullptr, nullptr), 0);
  // The 5-bit red 31 becomes 0xF8 = 248 in 8 bits, and the mean with black is 124.
  EXPECT_EQ(PixelsOf(reduced.get()), (Bytes{124, 0, 0}));
}

TEST(PixelOps, BoxReductions) {
  SceneCore core;
  // 4 x 2 in format 2: two 2 x 2 blocks.
  Bytes pixels = {10, 20, 30, 40,  11, 21, 31, 41,  100, 0, 0, 0,    100, 0, 0, 0,
                  12, 22, 32, 42,  13, 23, 33, 43,  100, 0, 0, 255,  101, 0, 0, 255};
  // Sums are divided without rounding: (10 + 11 + 12 + 13) / 4 = 11.5 gives 11, and in the second
  // block an alpha of (0 + 0 + 255 + 255) / 4 = 127.5 gives 127.
  struct Case {
    bool (*reduce)(Bitmap*, Bitmap*, const BitmapRect*);
    Bytes expected;
  } cases[] = {
      {&DownsampleBox2x, {11, 21, 31, 9, 100, 0, 0, 9}},        // alpha left as it was
      {&DownsampleBox2xAlpha, {11, 21, 31, 41, 100, 0, 0, 127}},  // alpha averaged, truncated
  };
  for (const Case& c : cases) {
    auto source = BitmapOf(core.get(), 4, 2, 2, pixels);
    // The alpha of 9 marks bytes that the plain form must leave alone and the alpha form must
    // replace.
    auto target = BitmapOf(core.get(), 2, 1, 2, {0, 0, 0, 9, 0, 0, 0, 9});
    ASSERT_TRUE(c.reduce(source.get(), target.get(), nullptr));
    EXPECT_EQ(PixelsOf(target.get()), c.expected);
  }

  // 4 x 4 blocks, placed at the target rectangle; in place in one bitmap.
  Bytes big;
  for (int i = 0; i < 16; ++i) big.insert(big.end(), {uint8_t(i * 10), 0, 255});
  auto square = BitmapOf(core.get(), 4, 4, 6, big);
  BitmapRect corner{0, 0, 1, 1};
  // Source and target are the same bitmap, so the reduction has to finish reading a block before
  // it writes the result over one of its pixels. The mean of 0, 10 to 150 is 1200 / 16 = 75.
  ASSERT_TRUE(DownsampleBox4x(square.get(), square.get(), &corner));
  EXPECT_EQ(PixelAt(square.get(), 0, 0), (Bytes{75, 0, 255}));
  EXPECT_EQ(PixelAt(square.get(), 1, 0), (Bytes{10, 0, 255}));  // outside the rectangle: unchanged
  auto fresh = BitmapOf(core.get(), 4, 4, 6, big);
  auto placed = NewBitmap(core.get(), 3, 3, 6);
  BitmapRect middle{1, 1, 2, 2};
  // The rectangle places the result in the target and does not move the block read from the
  // source, which is just 4 x 4. The alpha form also accepts a layout without alpha.
  ASSERT_TRUE(DownsampleBox4xAlpha(fresh.get(), placed.get(), &middle));
  EXPECT_EQ(PixelAt(placed.get(), 1, 1), (Bytes{75, 0, 255}));
  EXPECT_EQ(PixelAt(placed.get(), 0, 0), (Bytes{0, 0, 0}));

  // 16-bit: channels by their masks; the plain form clears the alpha bit.
  auto packed = NewBitmap(core.get(), 2, 2, 8);  // 1-5-5-5
  // Low byte first, the four pixels are 0xFFFF, 0x8000, 0x801F and 0x801F: white, black and two
  // blues, each with its alpha bit set.
  Fill(packed.get(), {0xFF, 0xFF, 0x00, 0x80, 0x1F, 0x80, 0x1F, 0x80});
  auto plain = NewBitmap(core.get(), 1, 1, 8);
  ASSERT_TRUE(DownsampleBox2x(packed.get(), plain.get(), nullptr));
  // red (31 + 0 + 0 + 0) / 4 = 7, green 31 / 4 = 7, blue (31 + 0 + 31 + 31) / 4 = 23.
  EXPECT_EQ(ValueOf(plain.get()), (7u << 10) | (7u << 5) | 23u);
  ASSERT_TRUE(DownsampleBox2xAlpha(packed.get(), plain.get(), nullptr));
  // All four alpha bits are set, so their mean is 1 and the bit stays, unlike in the plain form
  // above.
  EXPECT_EQ(ValueOf(plain.get()), 0x8000u | (7u << 10) | (7u << 5) | 23u);

  // Different layouts, or a source too small for the rectangle: refused.
  auto other = NewBitmap(core.get(), 1, 1, 6);
  EXPECT_FALSE(DownsampleBox2x(packed.get(), other.get(), nullptr));
  auto tooBig = NewBitmap(core.get(), 3, 3, 8);
  // A 3 x 3 result needs a source of 6 x 6 pixels, and this one has 2 x 2.
  EXPECT_FALSE(DownsampleBox2x(packed.get(), tooBig.get(), nullptr));
}

TEST(PixelOps, LightMapEncoding) {
  SceneCore core;
  // The grey value is shifted by the offset times 128, cut to a whole number, and clamped to 0 to
  // 255. From 128 up the pixel is white with alpha (v - 128) * 2, below that black with alpha (127
  // - v) * 2. So 164 gives 72, 64 gives 126, and 200 with -0.01 becomes 199 and gives 142.
  struct Case {
    int grey;
    float offset;
    Bytes pixel;
  } cases[] = {
      {100, 0.5f, {255, 255, 255, 72}},  // 100 + 64 = 164
      {127, 0.0f, {0, 0, 0, 0}},         {128, 0.0f, {255, 255, 255, 0}},
      {0, 0.0f, {0, 0, 0, 254}},         {255, 0.0f, {255, 255, 255, 254}},
      {10, -0.5f, {0, 0, 0, 254}},        // below 0
      {250, 1.0f, {255, 255, 255, 254}},  // above 255
      {64, 0.0f, {0, 0, 0, 126}},
      {200, -0.01f, {255, 255, 255, 142}},  // trunc(-1.28) = -1
  };
  for (const Case& c : cases) {
    auto source = GreyRow(core.get(), {c.grey});
    // The offset belongs to the source bitmap and is not passed to the encoder, so it must be set
    // before the call.
    source->SetLightmapOffset(c.offset);
    auto target = NewBitmap(core.get(), 1, 1, 2);
    ASSERT_TRUE(MakeLightMapBitmap(source.get(), target.get()));
    EXPECT_EQ(PixelsOf(target.get()), c.pixel) << c.grey << " " << c.offset;
  }
  // A smaller target receives only what fits; a 24-bit target is refused.
  auto wide = GreyRow(core.get(), {0, 255, 128});
  auto small = NewBitmap(core.get(), 2, 1, 3);
  EXPECT_TRUE(MakeLightMapBitmap(wide.get(), small.get()));
  // The target has two columns, so the third grey value, 128, is not written anywhere.
  EXPECT_EQ(PixelsOf(small.get()), (Bytes{0, 0, 0, 254, 255, 255, 255, 254}));
  auto rgb = NewBitmap(core.get(), 3, 1, 6);
  EXPECT_FALSE(MakeLightMapBitmap(wide.get(), rgb.get()));
}

TEST(PixelOps, CopyBitmapPrefersTheSourcesOwnCopy) {
  SceneCore core;
  auto source = GreyRow(core.get(), {0, 100});
  auto target = NewBitmap(core.get(), 4, 1, 6);
  // This interface is what lets a bitmap do its own copying, and CopyBitmap turns to it first.
  ASSERT_NE(InterfaceOf<BitmapCopy>(source.get()), nullptr);
  // A memory bitmap resamples: interpolated, not repeated.
  EXPECT_EQ(CopyBitmap(source.get(), target.get(), nullptr, nullptr), 0);
  // The 50 shows that the resampler ran; the nearest-pixel copy would have given 0, 0, 100, 100.
  EXPECT_EQ(RedsOf(target.get()), (std::vector<int>{0, 0, 50, 100}));
  // When the resampler refuses, the converting copy runs (and refuses too).
  BitmapRect outside{0, 0, 5, 1};
  // The right edge of 5 exceeds the target's width of 4, which both ways of copying reject, so the
  // result is 1 and the pixels stay as they were.
  EXPECT_EQ(CopyBitmap(source.get(), target.get(), nullptr, &outside), 1);
  EXPECT_EQ(RedsOf(target.get()), (std::vector<int>{0, 0, 50, 100}));
}
