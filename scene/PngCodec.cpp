// libpng glue: read and write callbacks over our streams and error
// handlers that jump back here (never to libpng's default handler, which
// prints and would end the process on a missing jump buffer).
#include <png.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/CriticalSection.h"
#include "core/LoadBudget.h"
#include "core/LoadStop.h"
#include "core/Stream.h"
#include "platform/Thread.h"
#include "scene/ImageCodecInternal.h"

namespace MRV2::Codec {

namespace {

constexpr int kReadChunk = 64 * 1024;
// Deflate packs at most 1032 bytes into one: a PNG whose raw image is
// larger than that ratio allows for the bytes there is refused before any
// pixel memory is taken.
constexpr int64_t kMaxInflateRatio = 1032;
constexpr int64_t kInflateSlack = 4096;
// Limits for ancillary chunks libpng keeps in memory.
constexpr png_uint_32 kMaxCachedChunks = 128;
constexpr png_alloc_size_t kMaxChunkBytes = 8 * 1024 * 1024;
// How often a decode waiting for another's to end reads its stop.
constexpr unsigned kLockPollMs = 2;

const unsigned char kSignatureTail[7] = {'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

void Fail(png_structp png, png_const_charp message) {
  // The library's own allocations that fail ("Out of memory", "Insufficient
  // memory", zlib's "mem error"): the load or save this belongs to, if any,
  // fails as out of memory.
  if (message && (std::strstr(message, "memory") || std::strstr(message, "mem error"))) LoadBudget::NoteOutOfMemory();
  png_longjmp(png, 1);
}
void Warn(png_structp, png_const_charp) {}

// Reads ahead in large blocks: libpng asks for a few bytes at a time.
struct Reader {
  Stream* stream;
  unsigned char* buffer;
  int position;
  int length;
};

void ReadFromStream(png_structp png, png_bytep out, png_size_t count) {
  auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
  while (count > 0) {
    if (reader->position == reader->length) {
      int got = reader->stream->Read(reader->buffer, kReadChunk);
      // A PNG that ends early is an error, never decoded from stale bytes.
      if (got <= 0) png_error(png, "Read Error");
      reader->position = 0;
      reader->length = got;
    }
    size_t available = static_cast<size_t>(reader->length - reader->position);
    size_t n = count < available ? count : available;
    std::memcpy(out, reader->buffer + reader->position, n);
    reader->position += static_cast<int>(n);
    out += n;
    count -= n;
  }
}

void WriteToStream(png_structp png, png_bytep data, png_size_t count) {
  auto* stream = static_cast<Stream*>(png_get_io_ptr(png));
  if (count > static_cast<png_size_t>(INT_MAX) || !WriteExactly(stream, data, static_cast<int>(count)))
    png_error(png, "Write Error");
}

void FlushStream(png_structp) {}

// With measure (stop null), stops once the size is known: the image gets
// its width, height and format and no pixels. Otherwise a stop read raised
// between rows ends the decode with nothing made.
int DecodeLocked(Stream* stream, DecodedImage* image, const LoadStop* stop) {
  const bool measure = !stop;
  if (!stream || !image || stream->GetState() != 0) return 1;
  const int64_t dataBytes = DataBytes(stream, -1);
  unsigned char signature[8];
  if (!ReadExactly(stream, signature, 8) || std::memcmp(signature + 1, kSignatureTail, 7) != 0) return 1;
  Reader reader{stream, static_cast<unsigned char*>(std::malloc(kReadChunk)), 0, 0};
  if (!reader.buffer) {
    LoadBudget::NoteOutOfMemory();
    return 1;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &Fail, &Warn);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::free(reader.buffer);
    return 1;
  }
  unsigned char* volatile pixels = nullptr;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(pixels);
    std::free(reader.buffer);
    return 1;
  }
  png_set_read_fn(png, &reader, &ReadFromStream);
  png_set_sig_bytes(png, 8);
  png_set_user_limits(png, static_cast<png_uint_32>(kMaxBitmapSide), static_cast<png_uint_32>(kMaxBitmapSide));
  png_set_chunk_cache_max(png, kMaxCachedChunks);
  png_set_chunk_malloc_max(png, kMaxChunkBytes);
  png_read_info(png, info);

  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int depth = 0;
  int colourType = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colourType, nullptr, nullptr, nullptr);
  const int64_t rawRow = (static_cast<int64_t>(width) * png_get_channels(png, info) * depth + 7) / 8 + 1;
  if (dataBytes >= 0 && rawRow * height > kMaxInflateRatio * dataBytes + kInflateSlack)
    png_error(png, "Image larger than its data");

  if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
    png_set_expand(png);
  }
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_expand(png);
  png_set_bgr(png);
  if (depth == 16) png_set_strip_16(png);
  if (depth < 8) png_set_packing(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);

  const int channels = png_get_channels(png, info);
  if (png_get_bit_depth(png, info) != 8 || (channels != 3 && channels != 4)) png_error(png, "Unsupported layout");
  const int64_t size = PixelBufferBytes(width, height, channels);
  const size_t rowBytes = static_cast<size_t>(width) * channels;
  if (size <= 0 || png_get_rowbytes(png, info) != rowBytes) png_error(png, "Unsupported size");
  if (measure) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(reader.buffer);
    image->width = static_cast<int>(width);
    image->height = static_cast<int>(height);
    image->format = channels == 4 ? PixelFormat::kBGRA : PixelFormat::kBGR;
    return 0;
  }
  pixels = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
  if (!pixels) {
    // The load this decode belongs to, if any, fails as beyond its limits.
    LoadBudget::NoteOutOfMemory();
    png_error(png, "Out of memory");
  }
  // Row by row, as png_read_image reads them, every pass of an interlaced
  // image over all rows.
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < height; ++y) {
      if (y % kRowsPerStopRead == 0 && stop->Raised()) png_error(png, "Stopped");
      png_read_row(png, pixels + y * rowBytes, nullptr);
    }
  png_read_end(png, nullptr);

  png_destroy_read_struct(&png, &info, nullptr);
  std::free(reader.buffer);
  image->width = static_cast<int>(width);
  image->height = static_cast<int>(height);
  image->format = channels == 4 ? PixelFormat::kBGRA : PixelFormat::kBGR;
  image->pixels = pixels;
  return 0;
}

// Takes PngReadLock (one PNG decode at a time in the whole process),
// waiting its turn reading the stop: false, without the lock, once the
// stop is raised while another decode holds it.
bool TakeReadLock(const LoadStop& stop) {
  while (!PngReadLock.TryLock()) {
    if (stop.Raised()) return false;
    Platform::Sleep(kLockPollMs);
  }
  return true;
}

}  // namespace

int DecodePng(Stream* stream, DecodedImage* image) {
  // Made here: libpng's errors jump back past the decoder's frame.
  const LoadStop stop;
  if (!TakeReadLock(stop)) return 1;
  const int result = DecodeLocked(stream, image, &stop);
  PngReadLock.Unlock();
  return result;
}

int MeasurePng(Stream* stream, DecodedImage* image) {
  const LoadStop stop;
  if (!TakeReadLock(stop)) return 1;
  const int result = DecodeLocked(stream, image, nullptr);
  PngReadLock.Unlock();
  return result;
}

int EncodePng(Stream* stream, int width, int height, int channels, RowFunction rows, void* context) {
  if (!stream || width <= 0 || height <= 0 || (channels != 3 && channels != 4) || !rows) return 1;
  if (stream->GetError() != 0) return 1;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &Fail, &Warn);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    LoadBudget::NoteOutOfMemory();
    png_destroy_write_struct(&png, nullptr);
    return 1;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return 1;
  }
  png_set_write_fn(png, stream, &WriteToStream, &FlushStream);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    const unsigned char* row = rows(context, y);
    if (!row) png_error(png, "No pixels");
    png_write_row(png, row);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return 0;
}

}  // namespace MRV2::Codec
