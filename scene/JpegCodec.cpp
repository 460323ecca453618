// libjpeg glue: a source manager that reads one of our streams (optionally
// only a byte range of it), a destination manager that writes one, and an
// error manager that jumps back here instead of ending the process and
// prints nothing.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "core/Stream.h"
#include "core/LoadBudget.h"
#include "core/LoadStop.h"
#include "scene/ImageCodecInternal.h"

namespace MRV2::Codec {

namespace {

constexpr int kBufferSize = 64 * 1024;
// More scans than any encoder writes: a progressive image with more is
// refused rather than decoded for minutes.
constexpr int kMaxScans = 1000;
// Huffman-coded JPEG spends at least one bit on every 8 x 8 block of its
// full-resolution component, so it holds at most 512 pixels per byte; a
// header that claims more than twice that is refused before any pixel
// memory is taken.
constexpr int64_t kMaxPixelsPerByte = 1024;
// Arithmetic coding has no such floor: a scan may even end early, and the
// decoder then goes on with zeros to the last row. A plain image still
// takes some bytes, so a header that claims more than this many pixels
// per byte of the file is refused; without the bound a file of a hundred
// bytes would be decoded into a gigabyte.
constexpr int64_t kMaxArithmeticPixelsPerByte = 65536;
// A plain arithmetic-coded image of up to this many pixels (4096 x 4096)
// may be smaller still, and costs no more than the bitmap cap allows: the
// bound above holds only for larger claims.
constexpr int64_t kArithmeticPixelsAlwaysTaken = int64_t{1} << 24;

struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

void ErrorExit(j_common_ptr cinfo) {
  // The library's memory manager could not have its memory: the load or
  // save this belongs to, if any, fails as out of memory.
  if (cinfo->err->msg_code == JERR_OUT_OF_MEMORY) LoadBudget::NoteOutOfMemory();
  longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}
void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}

void UseErrorManager(ErrorManager* err) {
  jpeg_std_error(&err->pub);
  err->pub.error_exit = &ErrorExit;
  err->pub.emit_message = &EmitMessage;
  err->pub.output_message = &OutputMessage;
}

// The progress monitor of a decode: the library calls it for every few
// rows it reads or outputs, and for every row of blocks of each scan it
// takes in before the first row comes out.
struct Progress {
  jpeg_progress_mgr pub;
  const LoadStop* stop;  // null while only the headers are read
};

// Refuses an image of too many scans, and ends the decode once its stop is
// read raised.
void WatchDecode(j_common_ptr cinfo) {
  if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans)
    ERREXIT(cinfo, JERR_BAD_PROGRESSION);
  const LoadStop* stop = reinterpret_cast<Progress*>(cinfo->progress)->stop;
  if (stop && stop->Raised()) longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// ---- Source -------------------------------------------------------------

struct Source {
  jpeg_source_mgr pub;
  Stream* stream;
  JOCTET* buffer;
  int64_t remaining;  // bytes the source may still read; -1 without limit
  boolean startOfFile;
};

void InitSource(j_decompress_ptr cinfo) { reinterpret_cast<Source*>(cinfo->src)->startOfFile = TRUE; }

// An image that ends before its end-of-image marker is an error: libjpeg
// would otherwise finish it with made-up grey rows.
boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<Source*>(cinfo->src);
  int64_t want = kBufferSize;
  if (src->remaining >= 0 && src->remaining < want) want = src->remaining;
  int got = want > 0 ? src->stream->Read(src->buffer, static_cast<int>(want)) : 0;
  if (got <= 0) ERREXIT(cinfo, src->startOfFile ? JERR_INPUT_EMPTY : JERR_INPUT_EOF);
  if (src->remaining >= 0) src->remaining -= got;
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = static_cast<size_t>(got);
  src->startOfFile = FALSE;
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  auto* src = reinterpret_cast<Source*>(cinfo->src);
  while (count > static_cast<long>(src->pub.bytes_in_buffer)) {
    count -= static_cast<long>(src->pub.bytes_in_buffer);
    FillInputBuffer(cinfo);
  }
  src->pub.next_input_byte += count;
  src->pub.bytes_in_buffer -= static_cast<size_t>(count);
}

void TermSource(j_decompress_ptr) {}

void UseStreamSource(j_decompress_ptr cinfo, Stream* stream, int64_t limit) {
  auto* src = static_cast<Source*>(
      (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(Source)));
  src->buffer = static_cast<JOCTET*>(
      (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kBufferSize));
  src->stream = stream;
  src->remaining = limit;
  src->startOfFile = TRUE;
  src->pub.init_source = &InitSource;
  src->pub.fill_input_buffer = &FillInputBuffer;
  src->pub.skip_input_data = &SkipInputData;
  src->pub.resync_to_restart = &jpeg_resync_to_restart;
  src->pub.term_source = &TermSource;
  src->pub.bytes_in_buffer = 0;
  src->pub.next_input_byte = nullptr;
  cinfo->src = &src->pub;
}

// ---- Destination --------------------------------------------------------

struct Destination {
  jpeg_destination_mgr pub;
  Stream* stream;
  JOCTET* buffer;
};

void InitDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
  dest->buffer = static_cast<JOCTET*>(
      (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, kBufferSize));
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kBufferSize;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
  if (!WriteExactly(dest->stream, dest->buffer, kBufferSize)) ERREXIT(cinfo, JERR_FILE_WRITE);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kBufferSize;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
  int left = kBufferSize - static_cast<int>(dest->pub.free_in_buffer);
  if (left > 0 && !WriteExactly(dest->stream, dest->buffer, left)) ERREXIT(cinfo, JERR_FILE_WRITE);
  if (dest->stream->GetError() != 0) ERREXIT(cinfo, JERR_FILE_WRITE);
}

void UseStreamDestination(j_compress_ptr cinfo, Stream* stream) {
  auto* dest = static_cast<Destination*>(
      (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(Destination)));
  dest->stream = stream;
  dest->buffer = nullptr;
  dest->pub.init_destination = &InitDestination;
  dest->pub.empty_output_buffer = &EmptyOutputBuffer;
  dest->pub.term_destination = &TermDestination;
  cinfo->dest = &dest->pub;
}

inline unsigned char Scale(unsigned a, unsigned b) { return static_cast<unsigned char>((a * b + 127) / 255); }

// CMYK (or YCCK turned into CMYK by libjpeg) to RGB. Files with an Adobe
// marker store the inks inverted, as nearly all CMYK JPEGs do.
void CmykRowToRgb(const JSAMPLE* in, unsigned char* out, int width, bool inverted) {
  for (int x = 0; x < width; ++x, in += 4, out += 3) {
    unsigned k = inverted ? in[3] : 255u - in[3];
    for (int c = 0; c < 3; ++c) out[c] = Scale(inverted ? in[c] : 255u - in[c], k);
  }
}

}  // namespace

namespace {

// With measure (stop null), stops once the size is known: the image gets
// its width, height and format and no pixels. Otherwise a stop read raised
// as the library works ends the decode with nothing made.
int DecodeOrMeasure(Stream* stream, int64_t limit, DecodedImage* image, const LoadStop* stop) {
  const bool measure = !stop;
  if (!stream || !image || stream->GetState() != 0) return 1;
  int position = 0;
  if (stream->Tell(&position) != 0) return 1;
  const int64_t dataBytes = DataBytes(stream, limit);
  if (dataBytes == 0) return 1;

  jpeg_decompress_struct cinfo;
  ErrorManager err;
  Progress progress;
  std::memset(&cinfo, 0, sizeof(cinfo));
  std::memset(&progress, 0, sizeof(progress));
  UseErrorManager(&err);
  cinfo.err = &err.pub;
  unsigned char* volatile pixels = nullptr;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::free(pixels);
    return 1;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = static_cast<long>(kMaxBitmapBytes);
  progress.pub.progress_monitor = &WatchDecode;
  progress.stop = stop;
  cinfo.progress = &progress.pub;
  UseStreamSource(&cinfo, stream, limit);
  jpeg_read_header(&cinfo, TRUE);

  const int components = cinfo.num_components;
  const int64_t width = cinfo.image_width;
  const int64_t height = cinfo.image_height;
  const int64_t size = PixelBufferBytes(width, height, 3);
  if ((components != 1 && components != 3 && components != 4) || width <= 0 || height <= 0 || size < 0)
    longjmp(err.jump, 1);
  const int64_t pixelsPerByte = cinfo.arith_code ? kMaxArithmeticPixelsPerByte : kMaxPixelsPerByte;
  const bool boundHolds = !cinfo.arith_code || width * height > kArithmeticPixelsAlwaysTaken;
  if (boundHolds && dataBytes > 0 && width * height > pixelsPerByte * dataBytes) longjmp(err.jump, 1);
  if (measure) {
    jpeg_destroy_decompress(&cinfo);
    image->width = static_cast<int>(width);
    image->height = static_cast<int>(height);
    image->format = PixelFormat::kRGB;
    return 0;
  }
  const bool cmyk = components == 4;
  const bool inverted = cinfo.saw_Adobe_marker;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_width != width || cinfo.output_height != height || cinfo.output_components != (cmyk ? 4 : 3))
    longjmp(err.jump, 1);

  pixels = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
  if (!pixels) {
    // The load this decode belongs to, if any, fails as beyond its limits.
    LoadBudget::NoteOutOfMemory();
    longjmp(err.jump, 1);
  }
  const int64_t stride = width * 3;
  JSAMPARRAY inks = nullptr;
  if (cmyk)
    inks = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                      static_cast<JDIMENSION>(width * 4), 1);
  while (cinfo.output_scanline < cinfo.output_height) {
    const JDIMENSION row = cinfo.output_scanline;
    if (cmyk) {
      if (jpeg_read_scanlines(&cinfo, inks, 1) != 1) longjmp(err.jump, 1);
      CmykRowToRgb(inks[0], pixels + row * stride, static_cast<int>(width), inverted);
      continue;
    }
    JSAMPROW rows[8];
    JDIMENSION count = cinfo.output_height - row < 8 ? cinfo.output_height - row : 8;
    for (JDIMENSION i = 0; i < count; ++i) rows[i] = pixels + (row + i) * stride;
    if (jpeg_read_scanlines(&cinfo, rows, count) == 0) longjmp(err.jump, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  image->width = static_cast<int>(width);
  image->height = static_cast<int>(height);
  image->format = PixelFormat::kRGB;
  image->pixels = pixels;
  return 0;
}

}  // namespace

int DecodeJpeg(Stream* stream, int64_t limit, DecodedImage* image) {
  // Made here: libjpeg's errors jump back past the decoder's frame.
  const LoadStop stop;
  return DecodeOrMeasure(stream, limit, image, &stop);
}

int MeasureJpeg(Stream* stream, int64_t limit, DecodedImage* image) {
  return DecodeOrMeasure(stream, limit, image, nullptr);
}

int EncodeJpeg(Stream* stream, int width, int height, int quality, RowFunction rows, void* context) {
  if (!stream || width <= 0 || height <= 0 || !rows) return 1;
  jpeg_compress_struct cinfo;
  ErrorManager err;
  std::memset(&cinfo, 0, sizeof(cinfo));
  UseErrorManager(&err);
  cinfo.err = &err.pub;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return 1;
  }
  jpeg_create_compress(&cinfo);
  UseStreamDestination(&cinfo, stream);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  cinfo.arith_code = FALSE;
  cinfo.optimize_coding = TRUE;
  cinfo.CCIR601_sampling = FALSE;
  cinfo.smoothing_factor = 0;
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_default_colorspace(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    const unsigned char* row = rows(context, static_cast<int>(cinfo.next_scanline));
    if (!row) longjmp(err.jump, 1);
    JSAMPROW line = const_cast<JSAMPROW>(row);
    jpeg_write_scanlines(&cinfo, &line, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return 0;
}

}  // namespace MRV2::Codec
