/*
 * Holds the fixed table of numbered pixel layouts and the size check for pixel buffers. A format
 * number is simply an index into the table, and the masks describe the pixel as a little-endian
 * integer, so the lowest mask byte is the first byte in memory.
 */
#include "scene/PixelFormat.h"

namespace MRV2 {

namespace {

using PixelFormat::kCodeRgb;
using PixelFormat::kCodeRgbAlpha;

// The position of a row is its format number, so rows cannot be moved or inserted without changing
// what existing numbers mean. In row 10 the masks 0xF800, 0x7C0, 0x3E and 0x1 split 16 bits into
// 5, 5, 5 and 1.
constexpr PixelFormatRecord kFormats[PixelFormat::kCount] = {
    {kCodeRgbAlpha, 32, 0, 0xFF00, 0xFF0000, 0xFF000000, 0xFF},        // 0: A, R, G, B
    {kCodeRgbAlpha, 32, 0, 0xFF000000, 0xFF0000, 0xFF00, 0xFF},        // 1: A, B, G, R
    {kCodeRgbAlpha, 32, 0, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},        // 2: R, G, B, A
    {kCodeRgbAlpha, 32, 0, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},        // 3: B, G, R, A
    {kCodeRgb, 32, 0, 0xFF, 0xFF00, 0xFF0000, 0},                      // 4: R, G, B, unused
    {kCodeRgb, 32, 0, 0xFF0000, 0xFF00, 0xFF, 0},                      // 5: B, G, R, unused
    {kCodeRgb, 24, 0, 0xFF, 0xFF00, 0xFF0000, 0},                      // 6: R, G, B
    {kCodeRgb, 24, 0, 0xFF0000, 0xFF00, 0xFF, 0},                      // 7: B, G, R
    {kCodeRgbAlpha, 16, 0, 0x7C00, 0x3E0, 0x1F, 0x8000},               // 8: 1-5-5-5
    {kCodeRgbAlpha, 16, 0, 0x1F, 0x3E0, 0x7C00, 0x8000},               // 9
    {kCodeRgbAlpha, 16, 0, 0xF800, 0x7C0, 0x3E, 0x1},                  // 10: 5-5-5-1
    {kCodeRgbAlpha, 16, 0, 0x3E, 0x7C0, 0xF800, 0x1},                  // 11
    {kCodeRgbAlpha, 16, 0, 0xF00, 0xF0, 0xF, 0xF000},                  // 12: 4-4-4-4
    {kCodeRgbAlpha, 16, 0, 0xF, 0xF0, 0xF00, 0xF000},                  // 13
    {kCodeRgbAlpha, 16, 0, 0xF000, 0xF00, 0xF0, 0xF},                  // 14
    {kCodeRgbAlpha, 16, 0, 0xF0, 0xF00, 0xF000, 0xF},                  // 15
    {kCodeRgb, 16, 0, 0xF800, 0x7E0, 0x1F, 0},                         // 16: 5-6-5
    {kCodeRgb, 16, 0, 0x1F, 0x7E0, 0xF800, 0},                         // 17
    {kCodeRgbAlpha, 8, 0, 0xC0, 0x30, 0xC, 0x3},                       // 18: 2-2-2-2
    {kCodeRgbAlpha, 8, 0, 0x3, 0xC, 0x30, 0xC0},                       // 19
    {kCodeRgb, 8, 0, 0xE0, 0x1C, 0x3, 0},                              // 20: 3-3-2
    {kCodeRgb, 8, 0, 0xC0, 0x18, 0x7, 0},                              // 21: 2-2-3
};

}  // namespace

// The pointer refers to the constant table, so it stays valid and the caller must not free it.
const PixelFormatRecord* PixelFormatRecordOf(int number) {
  if (number < 0 || number >= PixelFormat::kCount) return nullptr;
  return &kFormats[number];
}

int64_t PixelBufferBytes(int64_t width, int64_t height, int64_t bytesPerPixel) {
  if (width < 0 || height < 0 || bytesPerPixel < 0) return -1;
  // Bounding the factors first keeps the product far inside 64 bits: at most 32768 * 32768 * 4 =
  // 2^32. That size is then refused by the total, while 16384 * 16384 * 4 = 2^30 is just allowed.
  // A zero side gives 0, not -1.
  if (width > kMaxBitmapSide || height > kMaxBitmapSide || bytesPerPixel > 4) return -1;
  int64_t total = width * height * bytesPerPixel;
  return total > kMaxBitmapBytes ? -1 : total;
}

}  // namespace MRV2
