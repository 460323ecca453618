// The image container and the codec entry points; the library glue lives
// in PngCodec.cpp, JpegCodec.cpp and BmpCodec.cpp.
#include "scene/ImageCodec.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/ByteOrder.h"
#include "core/LoadBudget.h"
#include "core/LoadStop.h"
#include "core/Stream.h"
#include "scene/BitmapImp.h"
#include "scene/ImageCodecInternal.h"
#include "scene/PixelOps.h"

namespace MRV2 {

namespace Codec {

// Frees the malloc'd pixels and resets the whole image, so the same image can be discarded again
// or reused for another decode.
void Discard(DecodedImage* image) {
  if (!image) return;
  std::free(image->pixels);
  *image = DecodedImage{};
}

// Moves the decoded pixels into the bitmap. The caller's image is emptied first, so on every path
// the buffer has one owner and a later Discard by the caller frees nothing.
int Commit(Bitmap* bitmap, DecodedImage* image) {
  DecodedImage taken = *image;
  *image = DecodedImage{};
  if (!bitmap || !taken.pixels) {
    Discard(&taken);
    return 1;
  }
  // A BitmapImp takes over the malloc'd buffer itself, without a copy. Nothing is discarded here
  // afterwards, whatever AdoptPixels returns.
  if (auto* memory = dynamic_cast<BitmapImp*>(bitmap))
    return memory->AdoptPixels(taken.width, taken.height, taken.format, taken.pixels);
  // Any other bitmap receives the pixels through its interface.
  const PixelFormatRecord* format = PixelFormatRecordOf(taken.format);
  int result = 1;
  if (format) {
    bitmap->SetBitmapWidth(taken.width);
    bitmap->SetBitmapHeight(taken.height);
    // Size and format are set before the lock, so that GetPixels and GetPitch describe a buffer of
    // the new shape.
    if (bitmap->SetPixelFormat(taken.format) == 0 && bitmap->Lock(nullptr, BitmapLock::kWrite) == 0) {
      unsigned char* out = bitmap->GetPixels();
      const int pitch = bitmap->GetPitch();
      const int rowBytes = taken.width * format->BytesPerPixel();
      // Rows are copied one by one because the target's pitch may exceed the packed row: 5 pixels
      // of 3 bytes fill 15 bytes, and with a pitch of 16 the last byte stays untouched. A smaller
      // or negative pitch leaves the result at 1.
      if (out && pitch >= rowBytes) {
        for (int y = 0; y < taken.height; ++y)
          std::memcpy(out + static_cast<int64_t>(y) * pitch, taken.pixels + static_cast<int64_t>(y) * rowBytes,
                      static_cast<size_t>(rowBytes));
        result = 0;
      }
      bitmap->Unlock(nullptr);
    }
  }
  Discard(&taken);
  return result;
}

// A negative value means "unknown" for the stream and "no limit" for the argument. With limit 100,
// 60 bytes left give 60 and an unknown rest gives 100; with limit -1 the stream's own answer is
// returned, which may be negative.
int64_t DataBytes(Stream* stream, int64_t limit) {
  int64_t left = StreamBytesLeft(stream);
  if (limit < 0) return left;
  return left < 0 ? limit : std::min(left, limit);
}

// A short read counts as failure. Length 0 succeeds without touching the stream; a negative length
// fails.
bool ReadExactly(Stream* stream, void* buffer, int length) {
  if (length <= 0) return length == 0;
  return stream->Read(buffer, length) == length;
}

// Also checks the stream's error state, since a full count alone is not taken as success.
bool WriteExactly(Stream* stream, const void* buffer, int length) {
  if (length <= 0) return length == 0;
  return stream->Write(buffer, length) == length && stream->GetError() == 0;
}

namespace {
// Alpha is compared too, so a four-byte format without alpha is converted and not passed through
// as one with alpha.
bool SameLayout(const PixelFormatRecord& a, const PixelFormatRecord& b) {
  return a.BytesPerPixel() == b.BytesPerPixel() && a.red == b.red && a.green == b.green && a.blue == b.blue &&
         a.alpha == b.alpha;
}
}  // namespace

// Locks the whole bitmap for reading. After true the caller must call CloseRows; after false
// nothing stays locked and rows is back at its defaults.
bool OpenRows(Bitmap* bitmap, PixelRows* rows) {
  *rows = PixelRows{};
  if (!bitmap) return false;
  const int width = bitmap->GetBitmapWidth();
  const int height = bitmap->GetBitmapHeight();
  const PixelFormatRecord format = FormatOfBitmap(bitmap);
  if (width <= 0 || height <= 0 || format.BytesPerPixel() < 1 || format.BytesPerPixel() > 4) return false;
  BitmapRect rect{0, 0, width, height};
  if (bitmap->Lock(&rect, BitmapLock::kRead) != 0) return false;
  const unsigned char* pixels = bitmap->GetPixels();
  if (!pixels) {
    bitmap->Unlock(&rect);
    return false;
  }
  rows->bitmap = bitmap;
  rows->rect = rect;
  rows->pixels = pixels;
  rows->pitch = bitmap->GetPitch();
  rows->width = width;
  rows->height = height;
  rows->format = format;
  rows->locked = true;
  return true;
}

// Unlocks with the same rectangle that was locked. Clearing the flag makes a second call do
// nothing.
void CloseRows(PixelRows* rows) {
  if (rows->locked) rows->bitmap->Unlock(&rows->rect);
  rows->locked = false;
}

// Returns row y in the wanted layout, either straight from the locked bitmap or converted into
// scratch. The result holds only until scratch is reused or the rows are closed; scratch needs
// width times the wanted bytes per pixel.
const unsigned char* RowAs(const PixelRows& rows, int y, const PixelFormatRecord& want, unsigned char* scratch) {
  const unsigned char* row = rows.pixels + static_cast<int64_t>(y) * rows.pitch;
  if (SameLayout(rows.format, want)) return row;
  const BitmapRect line{0, 0, rows.width, 1};
  ConvertPixels(line, rows.format, row, rows.pitch, line, want, scratch, rows.width * want.BytesPerPixel());
  return scratch;
}

}  // namespace Codec

namespace {

using Codec::DecodedImage;

const unsigned char kPngMagic[4] = {0x89, 'P', 'N', 'G'};
const unsigned char kColourMagic[4] = {'W', 'A', 'V', 'E'};
const unsigned char kAlphaMagic[4] = {'W', 'A', 'V', '2'};

// "WAV2" after its magic: the alpha JPEG up to the colour offset, the
// colour JPEG from there; the colour image with the alpha image's first
// channel as its alpha, in format 2.
int DecodeColourAndAlpha(Stream* stream, int start, DecodedImage* image) {
  unsigned char field[4];
  if (!Codec::ReadExactly(stream, field, 4)) return 1;
  const int64_t colourOffset = LoadU32(field);
  // The offset counts from the magic, so it is at least 8: four magic bytes and this field. With
  // start 100 and offset 5008 the alpha JPEG has 5000 bytes and the colour JPEG begins at 5108.
  // The sum must fit the int that Seek takes.
  if (colourOffset < 8 || start + colourOffset > INT_MAX) return 1;
  const int64_t left = Codec::DataBytes(stream, -1);
  // When the stream can't tell its remaining length, this check is skipped.
  if (left >= 0 && colourOffset - 8 > left) return 1;
  DecodedImage alpha;
  if (Codec::DecodeJpeg(stream, colourOffset - 8, &alpha) != 0) return 1;
  DecodedImage colour;
  int result = 1;
  // The alpha image may be larger, in which case its top left part is used; a smaller one is
  // refused because the join below would read past its rows.
  if (stream->Seek(static_cast<int>(start + colourOffset)) == 0 && Codec::DecodeJpeg(stream, -1, &colour) == 0 &&
      alpha.width >= colour.width && alpha.height >= colour.height) {
    const int64_t size = PixelBufferBytes(colour.width, colour.height, 4);
    auto* pixels = size > 0 ? static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size))) : nullptr;
    if (size > 0 && !pixels) LoadBudget::NoteOutOfMemory();
    // The rows are joined a few at a time, the stop read in between.
    const LoadStop stop;
    for (int y = 0; pixels && y < colour.height; ++y) {
      // A raised stop drops the half-joined buffer, which ends in the same result 1 as a failed
      // decode.
      if (y % Codec::kRowsPerStopRead == 0 && stop.Raised()) {
        std::free(pixels);
        pixels = nullptr;
        break;
      }
      const unsigned char* rgb = colour.pixels + static_cast<int64_t>(y) * colour.width * 3;
      const unsigned char* a = alpha.pixels + static_cast<int64_t>(y) * alpha.width * 3;
      unsigned char* out = pixels + static_cast<int64_t>(y) * colour.width * 4;
      for (int x = 0; x < colour.width; ++x) {
        out[4 * x] = rgb[3 * x];
        out[4 * x + 1] = rgb[3 * x + 1];
        out[4 * x + 2] = rgb[3 * x + 2];
        // One alpha channel is enough, as AlphaRow stores the same value in all three.
        out[4 * x + 3] = a[3 * x];
      }
    }
    if (pixels) {
      image->width = colour.width;
      image->height = colour.height;
      image->format = PixelFormat::kRGBA;
      image->pixels = pixels;
      result = 0;
    }
  }
  Codec::Discard(&alpha);
  Codec::Discard(&colour);
  return result;
}

// Rows handed to the encoders.
struct RowContext {
  const Codec::PixelRows* rows;
  const PixelFormatRecord* want;
  // One row at up to four bytes per pixel, reused for each row.
  unsigned char* scratch;
  // Used by AlphaRow alone; null when LayoutRow is the callback.
  unsigned char* grey;
};

// Row callback for the encoders; context must be a RowContext that outlives the encode call.
const unsigned char* LayoutRow(void* context, int y) {
  auto* c = static_cast<RowContext*>(context);
  return Codec::RowAs(*c->rows, y, *c->want, c->scratch);
}

// The alpha channel as an RGB row: each pixel's alpha in all three bytes.
const unsigned char* AlphaRow(void* context, int y) {
  // Ignores the context's wanted layout and asks for RGBA, because alpha must be the fourth byte
  // here.
  auto* c = static_cast<RowContext*>(context);
  const unsigned char* rgba = Codec::RowAs(*c->rows, y, *PixelFormatRecordOf(PixelFormat::kRGBA), c->scratch);
  for (int x = 0; x < c->rows->width; ++x) c->grey[3 * x] = c->grey[3 * x + 1] = c->grey[3 * x + 2] = rgba[4 * x + 3];
  return c->grey;
}

bool OpenStream(Stream* stream) { return stream && stream->GetState() == 0; }

// Writes the bitmap as one JPEG (colour, or its alpha as grey).
int EncodeJpegOf(Stream* stream, const Codec::PixelRows& rows, int quality, bool alpha) {
  // The caller keeps the rows open during the call. Both buffers are allocated in either mode, and
  // free accepts null if one of them failed.
  auto* scratch = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(rows.width) * 4));
  auto* grey = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(rows.width) * 3));
  int result = 1;
  if (!scratch || !grey) LoadBudget::NoteOutOfMemory();
  if (scratch && grey) {
    RowContext context{&rows, PixelFormatRecordOf(PixelFormat::kRGB), scratch, grey};
    result = Codec::EncodeJpeg(stream, rows.width, rows.height, quality, alpha ? &AlphaRow : &LayoutRow, &context);
  }
  std::free(scratch);
  std::free(grey);
  return result;
}

// Shared path of the single-format readers: decode starts at the stream's current position, and
// the bitmap is touched only after decoding succeeded.
int ReadImage(Bitmap* bitmap, Stream* stream, int (*decode)(Stream*, DecodedImage*)) {
  if (!bitmap || !OpenStream(stream)) return 1;
  DecodedImage image;
  if (decode(stream, &image) != 0) {
    Codec::Discard(&image);
    return 1;
  }
  return Codec::Commit(bitmap, &image);
}

// Fits DecodeJpeg to the callback type of ReadImage, with no byte limit.
int DecodeWholeJpeg(Stream* stream, DecodedImage* image) { return Codec::DecodeJpeg(stream, -1, image); }

}  // namespace

// Maps compression 0 to 1 onto quality 100 to 0: 0.25 becomes 25 and gives 75. Negative values and
// NaN give 100, values above 1 give 0.
int JpegQualityFor(float compression) {
  double scaled = static_cast<double>(compression) * 100.0;
  if (std::isnan(scaled)) scaled = 0.0;
  // Clamped before the cast, since converting a double outside int's range is undefined.
  scaled = std::clamp(scaled, -1000.0, 1000.0);
  int truncated = static_cast<int>(scaled);
  return std::clamp(100 - std::max(0, truncated), 0, 100);
}

// Picks the decoder by the first four bytes; an unknown magic returns 1 and leaves the bitmap
// alone.
int ReadBitmapStream(Core*, Bitmap* bitmap, Stream* stream) {
  if (!bitmap || !OpenStream(stream)) return 1;
  int start = 0;
  if (stream->Tell(&start) != 0) return 1;
  unsigned char magic[4];
  if (!Codec::ReadExactly(stream, magic, 4)) return 1;
  DecodedImage image;
  int result = 1;
  if (std::memcmp(magic, kPngMagic, 4) == 0) {
    // These four bytes belong to the PNG data itself, so the decoder has to start on them again.
    // The other two magics are prefixes, and their data follows directly.
    if (stream->Seek(start) == 0) result = Codec::DecodePng(stream, &image);
  } else if (std::memcmp(magic, kColourMagic, 4) == 0) {
    result = Codec::DecodeJpeg(stream, -1, &image);
  } else if (std::memcmp(magic, kAlphaMagic, 4) == 0) {
    result = DecodeColourAndAlpha(stream, start, &image);
  }
  if (result != 0) {
    Codec::Discard(&image);
    return 1;
  }
  return Codec::Commit(bitmap, &image);
}

// Gives the pixel bytes that decoding will hold, using the Measure calls in place of decoding. On
// failure bytes is 0, provided the arguments were usable. The stream position is not restored.
int MeasureBitmapStream(Stream* stream, int64_t* bytes) {
  if (!bytes || !OpenStream(stream)) return 1;
  *bytes = 0;
  int start = 0;
  if (stream->Tell(&start) != 0) return 1;
  unsigned char magic[4];
  if (!Codec::ReadExactly(stream, magic, 4)) return 1;
  DecodedImage image;
  if (std::memcmp(magic, kPngMagic, 4) == 0) {
    if (stream->Seek(start) != 0 || Codec::MeasurePng(stream, &image) != 0) return 1;
    *bytes = PixelBufferBytes(image.width, image.height, image.format == PixelFormat::kBGRA ? 4 : 3);
  } else if (std::memcmp(magic, kColourMagic, 4) == 0) {
    if (Codec::MeasureJpeg(stream, -1, &image) != 0) return 1;
    *bytes = PixelBufferBytes(image.width, image.height, 3);
  } else if (std::memcmp(magic, kAlphaMagic, 4) == 0) {
    // Decoding holds the alpha image, the colour image and the result.
    unsigned char field[4];
    if (!Codec::ReadExactly(stream, field, 4)) return 1;
    const int64_t colourOffset = LoadU32(field);
    if (colourOffset < 8 || start + colourOffset > INT_MAX) return 1;
    DecodedImage alpha;
    if (Codec::MeasureJpeg(stream, colourOffset - 8, &alpha) != 0) return 1;
    if (stream->Seek(static_cast<int>(start + colourOffset)) != 0 || Codec::MeasureJpeg(stream, -1, &image) != 0)
      return 1;
    const int64_t parts[] = {PixelBufferBytes(alpha.width, alpha.height, 3),
                             PixelBufferBytes(image.width, image.height, 3),
                             PixelBufferBytes(image.width, image.height, 4)};
    // A part of 0 or less turns the sum to -1, and it stays there: 300, 300, 400 add up to 1000,
    // while 300, -1, 400 end at -1 and are reported as failure.
    for (int64_t part : parts) *bytes = part <= 0 || *bytes < 0 ? -1 : *bytes + part;
  } else {
    return 1;
  }
  if (*bytes > 0) return 0;
  *bytes = 0;
  return 1;
}

int WriteBitmapStream(Core* core, Bitmap* bitmap, Stream* stream) {
  if (!bitmap || !OpenStream(stream)) return 1;
  const float compression = bitmap->GetBitmapCompression();
  // Compression below -0.5 selects PNG. From -0.5 up to 0 the result is still JPEG, at quality
  // 100.
  if (compression < -0.5f) return WritePngStream(core, bitmap, stream);
  const int quality = JpegQualityFor(compression);
  Codec::PixelRows rows;
  if (!Codec::OpenRows(bitmap, &rows)) return 1;
  int result = 1;
  if (rows.format.alpha == 0) {
    if (Codec::WriteExactly(stream, kColourMagic, 4)) result = EncodeJpegOf(stream, rows, quality, false);
  } else {
    int start = 0;
    int colourAt = 0;
    unsigned char field[4] = {0, 0, 0, 0};
    // The colour offset is unknown until the alpha JPEG is written, so a zero field holds its
    // place. Alpha comes first, as DecodeColourAndAlpha expects.
    if (stream->Tell(&start) == 0 && Codec::WriteExactly(stream, kAlphaMagic, 4) &&
        Codec::WriteExactly(stream, field, 4) && EncodeJpegOf(stream, rows, quality, true) == 0 &&
        stream->Tell(&colourAt) == 0) {
      // Stored relative to the magic, so the image can sit anywhere in the stream: start 100 and
      // colour at 5108 give 5008.
      StoreU32(field, static_cast<uint32_t>(colourAt - start));
      // Goes back over the magic to fill in the field, then returns to the end of the alpha data
      // before the colour JPEG is written. The stream must therefore support seeking.
      if (stream->Seek(start + 4) == 0 && Codec::WriteExactly(stream, field, 4) && stream->Seek(colourAt) == 0)
        result = EncodeJpegOf(stream, rows, quality, false);
    }
  }
  Codec::CloseRows(&rows);
  return result;
}

int ReadPngStream(Core*, Bitmap* bitmap, Stream* stream) { return ReadImage(bitmap, stream, &Codec::DecodePng); }

// Unlike the other writers, refuses up front a stream that already carries an error.
int WritePngStream(Core*, Bitmap* bitmap, Stream* stream) {
  if (!bitmap || !OpenStream(stream) || stream->GetError() != 0) return 1;
  Codec::PixelRows rows;
  if (!Codec::OpenRows(bitmap, &rows)) return 1;
  const bool alpha = rows.format.alpha != 0;
  auto* scratch = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(rows.width) * 4));
  int result = 1;
  if (!scratch) LoadBudget::NoteOutOfMemory();
  if (scratch) {
    // The wanted layout and the channel count passed to EncodePng must agree: RGBA with 4, RGB
    // with 3.
    RowContext context{&rows, PixelFormatRecordOf(alpha ? PixelFormat::kRGBA : PixelFormat::kRGB), scratch, nullptr};
    result = Codec::EncodePng(stream, rows.width, rows.height, alpha ? 4 : 3, &LayoutRow, &context);
  }
  std::free(scratch);
  Codec::CloseRows(&rows);
  return result;
}

int ReadJpegStream(Core*, Bitmap* bitmap, Stream* stream) { return ReadImage(bitmap, stream, &DecodeWholeJpeg); }

// Writes a bare JPEG without the four-byte magic, so it is read back by ReadJpegStream and not by
// ReadBitmapStream. Alpha is not stored.
int WriteJpegStream(Core*, Bitmap* bitmap, Stream* stream) {
  if (!bitmap || !OpenStream(stream)) return 1;
  Codec::PixelRows rows;
  if (!Codec::OpenRows(bitmap, &rows)) return 1;
  int result = EncodeJpegOf(stream, rows, JpegQualityFor(bitmap->GetBitmapCompression()), false);
  Codec::CloseRows(&rows);
  return result;
}

int ReadBmpStream(Core*, Bitmap* bitmap, Stream* stream) { return ReadImage(bitmap, stream, &Codec::DecodeBmp); }

// EncodeBmp gets the open rows themselves, so no scratch row or callback is set up here.
int WriteBmpFile(Core*, Bitmap* bitmap, Stream* stream) {
  if (!bitmap || !OpenStream(stream)) return 1;
  Codec::PixelRows rows;
  if (!Codec::OpenRows(bitmap, &rows)) return 1;
  int result = Codec::EncodeBmp(stream, rows);
  Codec::CloseRows(&rows);
  return result;
}

}  // namespace MRV2
