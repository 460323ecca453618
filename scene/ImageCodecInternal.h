// What the codec files share: decoded images held apart from any bitmap
// until they are complete, pixel rows read from a locked bitmap, and the
// library glue of each format. The glue functions are plain C-style code:
// libpng and libjpeg report errors by jumping back to a setjmp, past any
// C++ destructor, so nothing in them owns a C++ object.
#pragma once

#include <cstdint>

#include "scene/Bitmap.h"
#include "scene/PixelFormat.h"

namespace MRV2 {

class Stream;

namespace Codec {

/// Rows a decoder makes between two reads of its stop (LoadStop, taken as
/// the decode starts): a decode of the largest image ends within a few
/// milliseconds of a stop, and nothing it made is kept.
inline constexpr int kRowsPerStopRead = 16;

/// A decoded image: width x height pixels of a format, rows without
/// padding, in a malloc'd buffer.
struct DecodedImage {
  int width = 0;
  int height = 0;
  int format = 0;
  unsigned char* pixels = nullptr;
};

/// Frees the pixels and empties the image.
void Discard(DecodedImage* image);

/// Gives the image to the bitmap (which takes the buffer; the image is
/// emptied either way): width, height, format and the pixels written under
/// a write lock. 0, or 1 when the bitmap refuses them.
int Commit(Bitmap* bitmap, DecodedImage* image);

/// Bytes of the stream from its position to its end, at most limit when
/// limit is not negative; -1 when neither is known.
int64_t DataBytes(Stream* stream, int64_t limit);

/// Reads all of length bytes; false when fewer arrive.
bool ReadExactly(Stream* stream, void* buffer, int length);
/// Writes all of length bytes; false when fewer are taken or the stream
/// reports an error.
bool WriteExactly(Stream* stream, const void* buffer, int length);

/// The pixels of a bitmap under a read lock, row by row in a wanted layout.
struct PixelRows {
  Bitmap* bitmap = nullptr;
  BitmapRect rect;
  const unsigned char* pixels = nullptr;
  int pitch = 0;
  int width = 0;
  int height = 0;
  PixelFormatRecord format;
  bool locked = false;
};

/// Locks the whole bitmap for reading. false (nothing locked) without a
/// positive size or without pixels.
bool OpenRows(Bitmap* bitmap, PixelRows* rows);
/// Unlocks.
void CloseRows(PixelRows* rows);
/// Row y in layout want: the bitmap's own row when the layouts agree,
/// otherwise converted into scratch (width x want's bytes per pixel).
const unsigned char* RowAs(const PixelRows& rows, int y, const PixelFormatRecord& want, unsigned char* scratch);

/// Produces row y of an image being encoded; null stops the encoder.
using RowFunction = const unsigned char* (*)(void* context, int y);

/// libpng glue. DecodePng fills format 7 or 3 and holds PngReadLock.
int DecodePng(Stream* stream, DecodedImage* image);
/// What DecodePng would give, from the headers alone: width, height and
/// format, no pixels (none are decoded). The same refusals as DecodePng.
int MeasurePng(Stream* stream, DecodedImage* image);
/// channels 3 (RGB rows) or 4 (RGBA rows).
int EncodePng(Stream* stream, int width, int height, int channels, RowFunction rows, void* context);

/// libjpeg glue. Decodes one JPEG from the stream's position into format
/// 6, reading at most limit bytes when limit is not negative.
int DecodeJpeg(Stream* stream, int64_t limit, DecodedImage* image);
/// What DecodeJpeg would give, from the headers alone: width, height and
/// format, no pixels. The same refusals as DecodeJpeg's header checks.
int MeasureJpeg(Stream* stream, int64_t limit, DecodedImage* image);
/// RGB rows at a quality of 0-100.
int EncodeJpeg(Stream* stream, int width, int height, int quality, RowFunction rows, void* context);

/// The program's own BMP reader (format 7) and writer.
int DecodeBmp(Stream* stream, DecodedImage* image);
/// What DecodeBmp would give, from the headers alone: width, height and
/// format, no pixels. The same refusals as DecodeBmp's header checks.
int MeasureBmp(Stream* stream, DecodedImage* image);
int EncodeBmp(Stream* stream, const PixelRows& rows);

}  // namespace Codec

}  // namespace MRV2
