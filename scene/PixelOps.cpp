/*
 * Copies, converts, rescales and box-reduces rectangles of pixels between bitmaps. The bitmap
 * functions share one path: resolve the rectangles, read the formats, lock source then target,
 * work on raw rows, and unlock in reverse order. Plain copies go through ConvertPixels, which
 * picks the nearest source pixel and maps channels by rotation and mask. StretchBitmapRect instead
 * filters in two passes, widening layouts it cannot handle bytewise to 32-bit R, G, B, A and
 * narrowing the result. Pixel addresses and pitches are valid only between a successful lock and
 * its unlock, so a failed target lock has to release the source.
 */
#include "scene/PixelOps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/ByteOrder.h"
#include "scene/BitmapCopy.h"

namespace MRV2 {

namespace {

BitmapRect WholeOf(Bitmap* bitmap) {
  BitmapRect r;
  r.right = bitmap->GetBitmapWidth();
  r.bottom = bitmap->GetBitmapHeight();
  return r;
}

// A null rectangle stands for the whole bitmap.
BitmapRect Resolve(Bitmap* bitmap, const BitmapRect* rect) { return rect ? *rect : WholeOf(bitmap); }

bool IsEmpty(const BitmapRect& r) { return r.Width() <= 0 || r.Height() <= 0; }

// Sizes other than 2, 3 and 4 read a single byte, so callers check the pixel size beforehand.
inline uint32_t LoadPixel(const unsigned char* p, int bytes) {
  switch (bytes) {
    case 4: return LoadU32(p);
    case 3: return static_cast<uint32_t>(LoadUnsigned(p, 3));
    case 2: return LoadU16(p);
    default: return p[0];
  }
}

// Writes just the pixel's own bytes, so storing a 24-bit pixel leaves the next pixel's first byte
// alone.
inline void StorePixel(unsigned char* p, int bytes, uint32_t v) { StoreUnsigned(p, v, std::clamp(bytes, 1, 4)); }

// __builtin_clz is undefined for 0, hence the separate answer for an empty mask.
int LeadingZeros(uint32_t mask) { return mask ? __builtin_clz(mask) : -1; }

// A rotation of 0 is split off because shifting a 32-bit value by 32 is undefined; k has to be
// below 32.
inline uint32_t RotateLeft(uint32_t v, unsigned k) { return k ? (v << k) | (v >> (32 - k)) : v; }

// How one layout's pixel value becomes another's: per target channel a
// rotation and a mask, plus bits that are always set (an opaque alpha).
struct ChannelMap {
  unsigned rotation[4] = {};
  uint32_t mask[4] = {};
  int count = 0;
  uint32_t constant = 0;

  // Lines up the highest bit of each source mask with that of the target mask. From 24-bit R, G, B
  // to 5-6-5, red goes from 0xFF (24 leading zeros) to 0xF800 (16), a left rotation of 8. Blue
  // goes from 0xFF0000 (8) to 0x1F (27), which gives -19 and wraps to 13, taking bit 23 round to
  // bit 4.
  ChannelMap(const PixelFormatRecord& from, const PixelFormatRecord& to) {
    const uint32_t source[4] = {from.red, from.green, from.blue, from.alpha};
    const uint32_t target[4] = {to.red, to.green, to.blue, to.alpha};
    for (int c = 0; c < 4; ++c) {
      // A channel the target lacks takes no slot, so Apply loops over just the channels in use.
      if (!target[c]) continue;
      // A source without alpha counts as opaque, so all the target's alpha bits are set in every
      // pixel.
      if (c == 3 && !source[c]) {
        constant |= target[c];
        continue;
      }
      int k = (LeadingZeros(source[c]) - LeadingZeros(target[c])) % 32;
      if (k < 0) k += 32;
      rotation[count] = static_cast<unsigned>(k);
      mask[count] = target[c];
      ++count;
    }
  }
  inline uint32_t Apply(uint32_t v) const {
    uint32_t out = constant;
    // The results can be joined with OR because the masks of one layout do not overlap.
    for (int i = 0; i < count; ++i) out |= RotateLeft(v, rotation[i]) & mask[i];
    return out;
  }
};

// Leaves out code and fourCC, which FormatOfBitmap does not fill in; comparing them would make a
// bitmap's format differ from the same layout taken from the table.
bool SameLayout(const PixelFormatRecord& a, const PixelFormatRecord& b) {
  return a.BytesPerPixel() == b.BytesPerPixel() && a.red == b.red && a.green == b.green && a.blue == b.blue &&
         a.alpha == b.alpha;
}

// The column of the source a target column samples.
inline int SampleIndex(int x, float scale, int limit) {
  // Truncates to the nearest column at or below the position. From 8 columns to 3 the scale is
  // about 2.667, and targets 0, 1 and 2 sample columns 0, 2 and 5. The ratio is a rounded float,
  // so the result is also held at the last column.
  int i = static_cast<int>(static_cast<double>(x) * static_cast<double>(scale));
  return i < limit ? i : limit - 1;
}

// The pixel sizes are template arguments so that the size switches in LoadPixel and StorePixel can
// be settled at compile time instead of once per pixel. Rows and columns are picked by
// SampleIndex, without blending.
template <int SB, int TB>
void ConvertRows(const unsigned char* source, int sourcePitch, int sourceWidth, int sourceHeight, unsigned char* target,
                 int targetPitch, int width, int height, const ChannelMap& map) {
  const bool sameWidth = sourceWidth == width;
  const float sx = static_cast<float>(sourceWidth) / static_cast<float>(width);
  const float sy = static_cast<float>(sourceHeight) / static_cast<float>(height);
  for (int y = 0; y < height; ++y) {
    // Widened before multiplying, so the offset of a far row is not limited to the range of int.
    const unsigned char* row = source + static_cast<int64_t>(SampleIndex(y, sy, sourceHeight)) * sourcePitch;
    unsigned char* out = target + static_cast<int64_t>(y) * targetPitch;
    for (int x = 0; x < width; ++x) {
      int column = sameWidth ? x : SampleIndex(x, sx, sourceWidth);
      StorePixel(out + x * TB, TB, map.Apply(LoadPixel(row + column * SB, SB)));
    }
  }
}

using ConvertFn = void (*)(const unsigned char*, int, int, int, unsigned char*, int, int, int, const ChannelMap&);

template <int SB>
ConvertFn PickTarget(int targetBytes) {
  switch (targetBytes) {
    case 1: return &ConvertRows<SB, 1>;
    case 2: return &ConvertRows<SB, 2>;
    case 3: return &ConvertRows<SB, 3>;
    default: return &ConvertRows<SB, 4>;
  }
}

// Turns two run-time sizes into one of 16 instances of ConvertRows. The default cases stand for 4
// bytes, which relies on ConvertPixels having refused sizes outside 1 to 4.
ConvertFn PickConversion(int sourceBytes, int targetBytes) {
  switch (sourceBytes) {
    case 1: return PickTarget<1>(targetBytes);
    case 2: return PickTarget<2>(targetBytes);
    case 3: return PickTarget<3>(targetBytes);
    default: return PickTarget<4>(targetBytes);
  }
}

void CopyRows(const unsigned char* source, int sourcePitch, int sourceWidth, int sourceHeight, unsigned char* target,
              int targetPitch, int width, int height, int bytes) {
  const float sx = static_cast<float>(sourceWidth) / static_cast<float>(width);
  const float sy = static_cast<float>(sourceHeight) / static_cast<float>(height);
  for (int y = 0; y < height; ++y) {
    const unsigned char* row = source + static_cast<int64_t>(SampleIndex(y, sy, sourceHeight)) * sourcePitch;
    unsigned char* out = target + static_cast<int64_t>(y) * targetPitch;
    if (sourceWidth == width) {
      // memmove, since source and target may be the same bitmap and the two rows may overlap.
      std::memmove(out, row, static_cast<size_t>(width) * bytes);
      continue;
    }
    for (int x = 0; x < width; ++x) std::memcpy(out + x * bytes, row + SampleIndex(x, sx, sourceWidth) * bytes, bytes);
  }
}

// ---- Resampling ---------------------------------------------------------

// How the pixels of one axis are made from the input pixels of that axis.
struct AxisPlan {
  // The weight is the part of the input pixel that is covered, above 0 and at most 1. The weights
  // of one output add up to scale, which is why the resamplers divide by it.
  struct Tap {
    int index;
    double weight;
  };
  bool reduce = false;
  double scale = 1.0;
  // Reduction: output o sums taps[first[o] .. first[o + 1]).
  std::vector<int> first;
  std::vector<Tap> taps;
  // Enlargement: output o is floor(f * (v[j] - v[i]) + v[i] + 0.5).
  std::vector<int> i0, i1;
  std::vector<double> fraction;

  // Precomputes the sampling of one axis so that rows and columns share the same rules. Equal
  // sizes count as a reduction with scale 1, where each output takes one input whole.
  void Build(int inCount, int outCount) {
    scale = static_cast<double>(inCount) / static_cast<double>(outCount);
    reduce = scale >= 1.0;
    const int last = inCount - 1;
    if (reduce) {
      first.reserve(static_cast<size_t>(outCount) + 1);
      taps.reserve(static_cast<size_t>(inCount) + static_cast<size_t>(outCount));
      for (int o = 0; o < outCount; ++o) {
        first.push_back(static_cast<int>(taps.size()));
        const double end = (o + 1) * scale;
        double position = o * scale;
        // Walks the inputs covered by one output. From 5 pixels to 2 the scale is 2.5: output 0
        // takes pixels 0 and 1 whole and half of 2, output 1 takes the other half of 2 and then 3
        // and 4 whole.
        while (position < end) {
          double floorPos = std::floor(position);
          double toNext = floorPos + 1.0 - position;
          double toEnd = end - position;
          double weight = std::min(toNext, toEnd);
          if (weight <= 0) break;
          int index = static_cast<int>(floorPos);
          // Rounding may put end slightly past the last input, so the index is clamped.
          taps.push_back({std::clamp(index, 0, last), weight});
          // Set to the exact boundary rather than advanced by weight, so rounding errors do not
          // build up from tap to tap.
          position = toNext < toEnd ? floorPos + 1.0 : end;
        }
      }
      // The closing entry lets the last output read first[o + 1] like the others.
      first.push_back(static_cast<int>(taps.size()));
      return;
    }
    i0.resize(outCount);
    i1.resize(outCount);
    fraction.resize(outCount);
    // Half the outputs that one input pixel spans are plain copies, which shifts the interpolation
    // towards pixel centres. From 2 pixels to 8 the scale is 0.25 and copied is 2. Outputs 0 and 1
    // repeat input 0, output 2 starts at position 0, outputs 3 to 5 blend by 0.25, 0.5 and 0.75,
    // and outputs 6 and 7 give input 1.
    const int copied = std::min(outCount, static_cast<int>(std::floor(0.5 + 0.5 / scale)));
    for (int o = 0; o < outCount; ++o) {
      if (o < copied) {
        int i = std::min(static_cast<int>(o * scale), last);
        i0[o] = i1[o] = i;
        fraction[o] = 0.0;
        continue;
      }
      double p = (o - copied) * scale;
      int i = std::min(static_cast<int>(p), last);
      i0[o] = i;
      // At the last input both indices are equal, so a fraction left over there blends the pixel
      // with itself and changes nothing.
      i1[o] = i < last ? i + 1 : i;
      fraction[o] = p - i;
    }
  }
};

// Callers add 0.5 first, so the floor rounds to the nearest value; the limits absorb results
// outside 0 to 255.
inline unsigned char ToByte(double v) {
  double f = std::floor(v);
  if (f <= 0) return 0;
  if (f >= 255) return 255;
  return static_cast<unsigned char>(f);
}

// One row: count output pixels from the input pixels of a row along x.
void ResampleRow(const unsigned char* in, int inBytes, unsigned char* out, int outBytes, int channels,
                 const AxisPlan& plan, int outCount) {
  for (int o = 0; o < outCount; ++o) {
    unsigned char* pixel = out + o * outBytes;
    // Input and output pixels may differ in size. Bytes of an output pixel beyond channels are not
    // written here, which leaves its fourth byte to the caller.
    if (plan.reduce) {
      double sums[4] = {0, 0, 0, 0};
      for (int t = plan.first[o]; t < plan.first[o + 1]; ++t) {
        const unsigned char* p = in + plan.taps[t].index * inBytes;
        for (int c = 0; c < channels; ++c) sums[c] += plan.taps[t].weight * p[c];
      }
      for (int c = 0; c < channels; ++c) pixel[c] = ToByte(sums[c] / plan.scale + 0.5);
    } else {
      const unsigned char* a = in + plan.i0[o] * inBytes;
      const unsigned char* b = in + plan.i1[o] * inBytes;
      const double f = plan.fraction[o];
      for (int c = 0; c < channels; ++c) pixel[c] = ToByte(f * (static_cast<double>(b[c]) - a[c]) + a[c] + 0.5);
    }
  }
}

// All columns at once, one output row at a time.
void ResampleColumns(const unsigned char* in, int inPitch, unsigned char* out, int outPitch, int width, int bytes,
                     int channels, const AxisPlan& plan, int outRows, std::vector<double>& sums) {
  for (int o = 0; o < outRows; ++o) {
    unsigned char* row = out + static_cast<int64_t>(o) * outPitch;
    if (plan.reduce) {
      // One accumulator row is reused for each output row, so it has to be cleared first. It holds
      // four slots per column whatever the channel count, and the caller sizes it to width * 4.
      std::fill(sums.begin(), sums.end(), 0.0);
      // Adds up whole source rows one after another rather than one column at a time, so memory is
      // read in order.
      for (int t = plan.first[o]; t < plan.first[o + 1]; ++t) {
        const unsigned char* src = in + static_cast<int64_t>(plan.taps[t].index) * inPitch;
        const double w = plan.taps[t].weight;
        for (int x = 0; x < width; ++x)
          for (int c = 0; c < channels; ++c) sums[x * 4 + c] += w * src[x * bytes + c];
      }
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < channels; ++c) row[x * bytes + c] = ToByte(sums[x * 4 + c] / plan.scale + 0.5);
    } else {
      const unsigned char* a = in + static_cast<int64_t>(plan.i0[o]) * inPitch;
      const unsigned char* b = in + static_cast<int64_t>(plan.i1[o]) * inPitch;
      const double f = plan.fraction[o];
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < channels; ++c) {
          double va = a[x * bytes + c];
          row[x * bytes + c] = ToByte(f * (static_cast<double>(b[x * bytes + c]) - va) + va + 0.5);
        }
    }
  }
}

// True for 24- and 32-bit layouts whose colours are bytes 0-2 and whose
// alpha, when there is one, is byte 3: the resampler moves their bytes.
bool IsByteLayout(const PixelFormatRecord& f) {
  if (f.bits != 24 && f.bits != 32) return false;
  uint32_t colours[3] = {f.red, f.green, f.blue};
  uint32_t seen = 0;
  for (uint32_t m : colours) {
    if (m != 0xFF && m != 0xFF00 && m != 0xFF0000) return false;
    seen |= m;
  }
  // Three masks drawn from three possible bytes can cover all 24 bits only when no two are equal,
  // so this also rules out a repeated colour.
  if (seen != 0xFFFFFF) return false;
  // Alpha has to be byte 3 of a 32-bit pixel. Formats 0 and 1, with alpha in byte 0, fail here and
  // take the wide route in Resample.
  return f.alpha == 0 || (f.bits == 32 && f.alpha == 0xFF000000u);
}

// A borrowed view of a rectangle: pixels points at its first pixel, pitch is the byte step between
// rows, and the owner has to keep the memory locked or allocated while it is in use.
struct PixelArea {
  const unsigned char* pixels;
  int pitch;
  int width;
  int height;
};

// Both passes between two byte layouts with the same colour order. false
// when the work memory cannot be had.
bool ResampleBytes(const PixelArea& in, const PixelFormatRecord& inFormat, unsigned char* out, int outPitch,
                   int outWidth, int outHeight, const PixelFormatRecord& outFormat) {
  const int inBytes = inFormat.BytesPerPixel();
  const int outBytes = outFormat.BytesPerPixel();
  const bool inAlpha = inFormat.alpha != 0;
  const bool outAlpha = outFormat.alpha != 0;
  // The temporary is as wide as the output and as tall as the input, so it can exceed the limits
  // when neither bitmap does: stretching 100 x 32768 to 32768 x 100 would need 32768 x 32768
  // pixels.
  int64_t tempBytes = PixelBufferBytes(outWidth, in.height, outBytes);
  if (tempBytes < 0) return false;
  // All work memory is obtained before the first output row is written, so a false return leaves
  // the target as it was.
  try {
    AxisPlan across, down;
    across.Build(in.width, outWidth);
    down.Build(in.height, outHeight);
    std::vector<unsigned char> temp(static_cast<size_t>(tempBytes));
    std::vector<double> sums(static_cast<size_t>(outWidth) * 4);
    const int tempPitch = outWidth * outBytes;
    // Horizontal pass into the temporary, which has the receiving layout.
    const int firstChannels = 3 + (outAlpha && inAlpha ? 1 : 0);
    for (int y = 0; y < in.height; ++y) {
      unsigned char* tempRow = temp.data() + static_cast<int64_t>(y) * tempPitch;
      ResampleRow(in.pixels + static_cast<int64_t>(y) * in.pitch, inBytes, tempRow, outBytes, firstChannels, across,
                  outWidth);
      // The vertical pass averages byte 3 whenever the output has alpha, so it has to hold opaque
      // values by then.
      if (outAlpha && !inAlpha)
        for (int x = 0; x < outWidth; ++x) tempRow[x * outBytes + 3] = 255;
    }
    // Vertical pass into the target.
    ResampleColumns(temp.data(), tempPitch, out, outPitch, outWidth, outBytes, 3 + (outAlpha ? 1 : 0), down, outHeight,
                    sums);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// The pointer can be followed without a test because kRGBA is a number inside the table.
const PixelFormatRecord& WorkFormat() { return *PixelFormatRecordOf(PixelFormat::kRGBA); }

// Resamples any pair of layouts: byte layouts of one colour order directly,
// every other pair through 32-bit R, G, B, A copies.
bool Resample(const PixelArea& in, const PixelFormatRecord& inFormat, unsigned char* out, int outPitch, int outWidth,
              int outHeight, const PixelFormatRecord& outFormat) {
  // With equal colour order a byte keeps its place, so 24- and 32-bit layouts can be mixed without
  // conversion. A pair such as R, G, B, A and B, G, R, A fails here and goes through the copies.
  if (IsByteLayout(inFormat) && IsByteLayout(outFormat) && inFormat.red == outFormat.red &&
      inFormat.green == outFormat.green && inFormat.blue == outFormat.blue)
    return ResampleBytes(in, inFormat, out, outPitch, outWidth, outHeight, outFormat);
  int64_t inBytes = PixelBufferBytes(in.width, in.height, 4);
  int64_t outBytes = PixelBufferBytes(outWidth, outHeight, 4);
  if (inBytes < 0 || outBytes < 0) return false;
  unsigned char* wideIn = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(inBytes)));
  unsigned char* wideOut = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(outBytes)));
  bool done = false;
  if (wideIn && wideOut) {
    const BitmapRect inRect{0, 0, in.width, in.height};
    const BitmapRect outRect{0, 0, outWidth, outHeight};
    // Both rectangles have the same size, so this call changes the layout and does no scaling. A
    // source without alpha becomes opaque here.
    ConvertPixels(inRect, inFormat, in.pixels, in.pitch, inRect, WorkFormat(), wideIn, in.width * 4);
    PixelArea wide{wideIn, in.width * 4, in.width, in.height};
    if (ResampleBytes(wide, WorkFormat(), wideOut, outWidth * 4, outWidth, outHeight, WorkFormat())) {
      ConvertPixels(outRect, WorkFormat(), wideOut, outWidth * 4, outRect, outFormat, out, outPitch);
      done = true;
    }
  }
  // Reached on success and on failure alike; free accepts the null of a failed allocation.
  std::free(wideIn);
  std::free(wideOut);
  return done;
}

// Same size, same byte layout: what resampling gives, without its work.
// Every resampled byte is copied as it is (the colour bytes, and the alpha
// byte of a layout that has one); a 32-bit layout without alpha keeps the
// target's fourth byte, as resampling does.
bool CopyBytes(const PixelArea& in, const PixelFormatRecord& format, unsigned char* out, int outPitch) {
  const int bytes = format.BytesPerPixel();
  // Decides whether every byte of a pixel carries data, in which case rows can be moved as a
  // block.
  const bool whole = bytes == 3 || format.alpha != 0;
  const size_t rowBytes = static_cast<size_t>(in.width) * static_cast<size_t>(bytes);
  for (int y = 0; y < in.height; ++y) {
    const unsigned char* from = in.pixels + static_cast<int64_t>(y) * in.pitch;
    unsigned char* to = out + static_cast<int64_t>(y) * outPitch;
    if (whole) {
      std::memmove(to, from, rowBytes);
      continue;
    }
    for (int x = 0; x < in.width; ++x, from += bytes, to += bytes) {
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
    }
  }
  return true;
}

// ---- Box reductions -----------------------------------------------------

bool Downsample(Bitmap* source, Bitmap* target, const BitmapRect* targetRect, int n, bool withAlpha) {
  if (!source || !target) return false;
  const PixelFormatRecord sf = FormatOfBitmap(source);
  const PixelFormatRecord tf = FormatOfBitmap(target);
  const int bytes = sf.BytesPerPixel();
  // One set of masks is applied to both bitmaps below, so their layouts have to agree.
  if (!SameLayout(sf, tf) || bytes < 1 || bytes > 4) return false;
  const BitmapRect rect = Resolve(target, targetRect);
  if (rect.Width() < 0 || rect.Height() < 0) return false;
  // The source block starts at the bitmap's corner wherever the target rectangle lies. A 16 x 8
  // target with n = 4 reads the top left 64 x 32 pixels.
  const BitmapRect block{0, 0, rect.Width() * n, rect.Height() * n};
  if (source->Lock(&block, BitmapLock::kRead) != 0) return false;
  const unsigned char* in = source->GetPixels();
  const int inPitch = source->GetPitch();
  if (target->Lock(&rect, BitmapLock::kWrite) != 0) {
    source->Unlock(&block);
    return false;
  }
  unsigned char* out = target->GetPixels();
  const int outPitch = target->GetPitch();
  // An empty rectangle counts as success, but locks and unlocks still run and can fail the call.
  bool done = IsEmpty(rect) || (in && out);
  if (!IsEmpty(rect) && done) {
    const uint32_t masks[4] = {sf.red, sf.green, sf.blue, withAlpha ? sf.alpha : 0u};
    uint32_t averaged = 0;
    for (uint32_t m : masks) averaged |= m;
    // Wide pixels keep what is not averaged; narrow ones clear it.
    const uint32_t kept = bytes >= 3 ? ~averaged : 0u;
    const unsigned area = static_cast<unsigned>(n * n);
    for (int y = 0; y < rect.Height(); ++y) {
      unsigned char* row = out + static_cast<int64_t>(y) * outPitch;
      for (int x = 0; x < rect.Width(); ++x) {
        uint64_t sums[4] = {0, 0, 0, 0};
        for (int by = 0; by < n; ++by) {
          const unsigned char* p = in + static_cast<int64_t>(y * n + by) * inPitch + static_cast<int64_t>(x) * n * bytes;
          for (int bx = 0; bx < n; ++bx, p += bytes) {
            uint32_t v = LoadPixel(p, bytes);
            // Channels are summed in place, without shifting them down. Sixteen alpha values of
            // 0xFF000000 do not fit in 32 bits, hence the 64-bit sums.
            for (int c = 0; c < 4; ++c) sums[c] += v & masks[c];
          }
        }
        unsigned char* pixel = row + x * bytes;
        uint32_t result = LoadPixel(pixel, bytes) & kept;
        // The mask cuts off the fraction that the division leaves below the channel, so averages
        // round down. Green values 1, 2, 2, 2 under mask 0xFF00 sum to 0x700, a quarter is 0x1C0,
        // and 0x100 remains, which is 1.
        for (int c = 0; c < 4; ++c) result |= static_cast<uint32_t>(sums[c] / area) & masks[c];
        StorePixel(pixel, bytes, result);
      }
    }
  }
  int targetUnlock = target->Unlock(&rect);
  int sourceUnlock = source->Unlock(&block);
  return done && targetUnlock == 0 && sourceUnlock == 0;
}

}  // namespace

// Leaves code and fourCC at 0. A null bitmap gives 0 bits and so 0 bytes per pixel, which the
// range checks of the callers refuse.
PixelFormatRecord FormatOfBitmap(Bitmap* bitmap) {
  PixelFormatRecord f;
  if (!bitmap) return f;
  f.bits = static_cast<uint32_t>(bitmap->GetBitsPerPixel());
  f.red = bitmap->GetRedMask();
  f.green = bitmap->GetGreenMask();
  f.blue = bitmap->GetBlueMask();
  f.alpha = bitmap->GetAlphaMask();
  return f;
}

// Only the sizes of the rectangles matter, since the pointers already address their first pixels.
// Different sizes are scaled by picking nearest pixels. The result is true even when nothing was
// converted, so callers that need to know have to test pointers and formats themselves.
bool ConvertPixels(const BitmapRect& sourceRect, const PixelFormatRecord& sourceFormat, const unsigned char* sourcePixels,
                   int sourcePitch, const BitmapRect& targetRect, const PixelFormatRecord& targetFormat,
                   unsigned char* targetPixels, int targetPitch) {
  const int width = targetRect.Width();
  const int height = targetRect.Height();
  const int sourceWidth = sourceRect.Width();
  const int sourceHeight = sourceRect.Height();
  if (width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0) return true;
  if (!sourcePixels || !targetPixels) return true;
  const int sourceBytes = sourceFormat.BytesPerPixel();
  const int targetBytes = targetFormat.BytesPerPixel();
  if (sourceBytes < 1 || sourceBytes > 4 || targetBytes < 1 || targetBytes > 4) return true;
  // Equal layouts are copied bytewise, which also carries over bits that no mask covers.
  if (SameLayout(sourceFormat, targetFormat)) {
    CopyRows(sourcePixels, sourcePitch, sourceWidth, sourceHeight, targetPixels, targetPitch, width, height,
             sourceBytes);
    return true;
  }
  const ChannelMap map(sourceFormat, targetFormat);
  PickConversion(sourceBytes, targetBytes)(sourcePixels, sourcePitch, sourceWidth, sourceHeight, targetPixels,
                                           targetPitch, width, height, map);
  return true;
}

int CopyBitmapRect(Bitmap* source, Bitmap* target, const BitmapRect* sourceRect, const BitmapRect* targetRect) {
  if (!source || !target) return 1;
  const BitmapRect s = Resolve(source, sourceRect);
  const BitmapRect t = Resolve(target, targetRect);
  const PixelFormatRecord sf = FormatOfBitmap(source);
  const PixelFormatRecord tf = FormatOfBitmap(target);
  if (source->Lock(&s, BitmapLock::kRead) != 0) return 1;
  // Each address is taken right after its lock: source and target may be
  // the same bitmap, whose next lock moves its locked rectangle.
  const unsigned char* in = source->GetPixels();
  const int inPitch = source->GetPitch();
  if (target->Lock(&t, BitmapLock::kWrite) != 0) {
    source->Unlock(&s);
    return 1;
  }
  unsigned char* out = target->GetPixels();
  const int outPitch = target->GetPitch();
  // Missing pixels are a failure only when there was something to copy; ConvertPixels would not
  // report them.
  bool done = IsEmpty(s) || IsEmpty(t) || (in && out);
  if (done) ConvertPixels(s, sf, in, inPitch, t, tf, out, outPitch);
  int targetUnlock = target->Unlock(&t);
  int sourceUnlock = source->Unlock(&s);
  return done && targetUnlock == 0 && sourceUnlock == 0 ? 0 : 1;
}

int StretchBitmapRect(Core*, Bitmap* source, Bitmap* target, const BitmapRect* sourceRect,
                      const BitmapRect* targetRect) {
  if (!source || !target) return StretchResult::kFailed;
  const BitmapRect s = Resolve(source, sourceRect);
  const BitmapRect t = Resolve(target, targetRect);
  // The order of the tests decides the answer: an empty or inverted rectangle gives kEmpty even if
  // it also lies outside its bitmap, and the source is checked before the target.
  if (s.Width() < 1 || s.Height() < 1 || t.Width() < 1 || t.Height() < 1) return StretchResult::kEmpty;
  if (s.left < 0 || s.top < 0 || s.right > source->GetBitmapWidth() || s.bottom > source->GetBitmapHeight())
    return StretchResult::kSourceOutside;
  if (t.left < 0 || t.top < 0 || t.right > target->GetBitmapWidth() || t.bottom > target->GetBitmapHeight())
    return StretchResult::kTargetOutside;
  const PixelFormatRecord sf = FormatOfBitmap(source);
  const PixelFormatRecord tf = FormatOfBitmap(target);
  if (sf.BytesPerPixel() < 1 || sf.BytesPerPixel() > 4 || tf.BytesPerPixel() < 1 || tf.BytesPerPixel() > 4)
    return StretchResult::kFailed;
  if (source->Lock(&s, BitmapLock::kRead) != 0) return StretchResult::kFailed;
  const unsigned char* in = source->GetPixels();
  const int inPitch = source->GetPitch();
  if (target->Lock(&t, BitmapLock::kWrite) != 0) {
    source->Unlock(&s);
    return StretchResult::kFailed;
  }
  unsigned char* out = target->GetPixels();
  const int outPitch = target->GetPitch();
  bool done = false;
  if (in && out) {
    PixelArea area{in, inPitch, s.Width(), s.Height()};
    // The shortcut needs a byte layout as well as equal sizes and formats; an unscaled 5-6-5 copy
    // still goes through Resample.
    if (s.Width() == t.Width() && s.Height() == t.Height() && SameLayout(sf, tf) && IsByteLayout(sf))
      done = CopyBytes(area, sf, out, outPitch);
    else
      done = Resample(area, sf, out, outPitch, t.Width(), t.Height(), tf);
  }
  int targetUnlock = target->Unlock(&t);
  int sourceUnlock = source->Unlock(&s);
  return done && targetUnlock == 0 && sourceUnlock == 0 ? StretchResult::kDone : StretchResult::kFailed;
}

bool MakeLightMapBitmap(Bitmap* source, Bitmap* target) {
  if (!source || !target) return false;
  const PixelFormatRecord sf = FormatOfBitmap(source);
  const PixelFormatRecord tf = FormatOfBitmap(target);
  const int inBytes = sf.BytesPerPixel();
  if ((inBytes != 3 && inBytes != 4) || tf.BytesPerPixel() != 4) return false;
  const BitmapRect s = WholeOf(source);
  const BitmapRect t = WholeOf(target);
  if (s.Width() < 0 || s.Height() < 0 || t.Width() < 0 || t.Height() < 0) return false;
  // Nothing is scaled: the common top left part is converted and the rest of a larger target is
  // left alone.
  const int width = std::min(s.Width(), t.Width());
  const int height = std::min(s.Height(), t.Height());
  // The offset in brightness steps; out-of-range offsets saturate.
  const double scaled = std::clamp(static_cast<double>(source->GetLightmapOffset()) * 128.0, -1e9, 1e9);
  // An offset of 0.5 gives 64 steps. std::clamp lets NaN through, and converting NaN to an integer
  // is undefined, so it is replaced by 0; the clamp does the same service for huge values.
  const int64_t offset = std::isnan(scaled) ? 0 : static_cast<int64_t>(scaled);
  if (source->Lock(&s, BitmapLock::kRead) != 0) return false;
  const unsigned char* in = source->GetPixels();
  const int inPitch = source->GetPitch();
  if (target->Lock(&t, BitmapLock::kWrite) != 0) {
    source->Unlock(&s);
    return false;
  }
  unsigned char* out = target->GetPixels();
  const int outPitch = target->GetPitch();
  bool done = (width == 0 || height == 0) || (in && out);
  if (done && width > 0 && height > 0) {
    for (int y = 0; y < height; ++y) {
      const unsigned char* p = in + static_cast<int64_t>(y) * inPitch;
      unsigned char* q = out + static_cast<int64_t>(y) * outPitch;
      for (int x = 0; x < width; ++x, p += inBytes, q += 4) {
        // The plain average of three bytes does not depend on whether they are stored as R, G, B
        // or B, G, R.
        int64_t v = (p[0] + p[1] + p[2]) / 3 + offset;
        unsigned char colour;
        unsigned char alpha;
        // Encodes brightness as black or white with an alpha that grows with the distance from the
        // middle. A value of 64 gives black with alpha 126, 127 gives black with 0, 128 gives
        // white with 0, and 192 gives white with 128. Values outside 0 to 255 end at alpha 254.
        if (v < 0) {
          colour = 0;
          alpha = 254;
        } else if (v < 128) {
          colour = 0;
          alpha = static_cast<unsigned char>(254 - 2 * v);
        } else if (v < 256) {
          colour = 255;
          alpha = static_cast<unsigned char>(2 * (v - 128));
        } else {
          colour = 255;
          alpha = 254;
        }
        q[0] = q[1] = q[2] = colour;
        q[3] = alpha;
      }
    }
  }
  int targetUnlock = target->Unlock(&t);
  int sourceUnlock = source->Unlock(&s);
  return done && targetUnlock == 0 && sourceUnlock == 0;
}

// Without alpha averaging, a 32-bit target keeps the alpha it already had, while 8- and 16-bit
// targets get alpha 0.
bool DownsampleBox2x(Bitmap* source, Bitmap* target, const BitmapRect* rect) {
  return Downsample(source, target, rect, 2, false);
}
bool DownsampleBox4x(Bitmap* source, Bitmap* target, const BitmapRect* rect) {
  return Downsample(source, target, rect, 4, false);
}
// Averages alpha separately from the colours, which are not weighted by it.
bool DownsampleBox2xAlpha(Bitmap* source, Bitmap* target, const BitmapRect* rect) {
  return Downsample(source, target, rect, 2, true);
}
bool DownsampleBox4xAlpha(Bitmap* source, Bitmap* target, const BitmapRect* rect) {
  return Downsample(source, target, rect, 4, true);
}

// Lets the source do the copy itself when it offers BitmapCopy. Its answer is final unless it is
// 1, which leads to the general lock-and-convert path; any other value goes back to the caller
// unchanged.
int CopyBitmap(Bitmap* source, Bitmap* target, const BitmapRect* sourceRect, const BitmapRect* targetRect) {
  if (!source || !target) return 1;
  if (auto* copy = InterfaceOf<BitmapCopy>(source)) {
    const BitmapRect s = Resolve(source, sourceRect);
    const BitmapRect t = Resolve(target, targetRect);
    // CopyTo is handed resolved rectangles, so it does not have to deal with null ones.
    int result = copy->CopyTo(target, &s, &t);
    if (result != 1) return result;
  }
  return CopyBitmapRect(source, target, sourceRect, targetRect);
}

}  // namespace MRV2
