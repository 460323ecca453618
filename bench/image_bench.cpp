// Image decoding: a 2048 x 2048 PNG and JPEG decoded through the bitmap
// layer (Bitmap::Load from a memory stream holding the image container,
// and from a file, also as a page's file, whose pixels are charged to the
// page's memory total from the image's headers before it is decoded) and
// through libpng and libjpeg directly from memory into a pixel buffer of
// their own, to show what the layer costs on top of the codecs; and the
// same image as a 24-bit BMP file through the bitmap layer. Bytes
// processed are decoded pixel bytes (3 per pixel).
#include <benchmark/benchmark.h>

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <unistd.h>

#include "core/Core.h"
#include "core/CoreImp.h"
#include "core/MemoryStream.h"
#include "core/PageMemory.h"
#include "core/Stream.h"
#include "interfaces/MessageModule.h"
#include "scene/Bitmap.h"
#include "scene/SceneKinds.h"

using namespace MRV2;

namespace {

// EncodeBmp writes rows without padding, which holds while kSide * 3 is a multiple of 4: 2048 * 3
// = 6144.
constexpr int kSide = 2048;
constexpr int kQuality = 80;

using Bytes = std::vector<unsigned char>;

// Photo-like content: smooth gradients, a few soft shapes and fine noise,
// so both codecs work as hard as they do on real textures.
Bytes MakeImage() {
  Bytes rgb(static_cast<size_t>(kSide) * kSide * 3);
  // The seed is fixed, so each run encodes the same picture. It must not be zero: the shifts and
  // xors below would then yield zero for ever.
  uint32_t state = 2463534242u;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      int noise = static_cast<int>(state % 9) - 4;
      int dx = x - kSide / 3;
      int dy = y - kSide / 2;
      // A disc of radius 2048 / 5 = 409 around (682, 1024) adds 60 to red and takes 30 from blue.
      int disc = (dx * dx + dy * dy) < (kSide / 5) * (kSide / 5) ? 60 : 0;
      // Despite the name this is a checkerboard of 37 x 53 cells: (37, 0) gives 25, while (37, 53)
      // gives (1 + 1) % 2 = 0.
      int stripes = ((x / 37 + y / 53) % 2) * 25;
      unsigned char* p = &rgb[(static_cast<size_t>(y) * kSide + x) * 3];
      // Noise can push a sum below zero: at x = 0 red may be -4, which a plain cast would turn
      // into 252.
      auto clamp = [](int v) { return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v); };
      p[0] = clamp(x * 200 / kSide + disc + noise);
      p[1] = clamp(y * 180 / kSide + stripes + noise);
      p[2] = clamp((x + y) * 120 / (2 * kSide) + 40 - disc / 2 + noise);
    }
  return rgb;
}

// libpng's write callback: the io pointer is the Bytes that EncodePng passed to png_set_write_fn,
// and each chunk of output is appended to it.
void AppendBytes(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
// The vector needs no flushing, but with a null callback libpng may fall back on its default
// flush, which takes the io pointer for a FILE*.
void NoFlush(png_structp) {}

Bytes EncodePng(const Bytes& rgb) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, &AppendBytes, &NoFlush);
  png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < kSide; ++y) png_write_row(png, &rgb[static_cast<size_t>(y) * kSide * 3]);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

Bytes EncodeJpeg(const Bytes& rgb) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer and size 0 libjpeg allocates the memory itself and enlarges it as needed.
  // Both variables are final after jpeg_finish_compress, and the buffer is then the caller's to
  // free.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = kSide;
  cinfo.image_height = kSide;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set before. They also reset the coding
  // options and tables, so optimize_coding and the quality have to come after.
  jpeg_set_defaults(&cinfo);
  cinfo.optimize_coding = TRUE;
  jpeg_set_quality(&cinfo, kQuality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg's row type is not const, though the compressor just reads the row. next_scanline is
    // advanced by jpeg_write_scanlines, which is what ends the loop.
    JSAMPROW row = const_cast<JSAMPROW>(&rgb[static_cast<size_t>(cinfo.next_scanline) * kSide * 3]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes out(buffer, buffer + size);
  free(buffer);
  return out;
}

// A 24-bit BMP file: 54 bytes of headers, then the rows bottom-up as
// B, G, R (2048 pixels of 3 bytes need no padding).
Bytes EncodeBmp(const Bytes& rgb) {
  const uint32_t rowBytes = kSide * 3;
  const uint32_t size = 54 + rowBytes * kSide;
  Bytes out(54, 0);
  // Stores a value little-endian at a byte offset, whatever the host's byte order: 6144 (0x1800)
  // becomes 00 18 00 00.
  auto put32 = [&out](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<unsigned char>(v >> (8 * i));
  };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, size);
  // The pixels start after the 14-byte file header and the 40-byte info header, 14 + 40 = 54.
  // Fields not written here stay zero, which for the compression field means uncompressed.
  put32(10, 54);
  put32(14, 40);
  put32(18, kSide);
  // A positive height tells readers that the rows are stored bottom-up, which is why the loop
  // below runs from the last row to the first.
  put32(22, kSide);
  out[26] = 1;
  out[28] = 24;
  for (int y = kSide - 1; y >= 0; --y)
    for (int x = 0; x < kSide; ++x) {
      const unsigned char* p = &rgb[(static_cast<size_t>(y) * kSide + x) * 3];
      out.insert(out.end(), {p[2], p[1], p[0]});
    }
  return out;
}

// Encodes one picture three ways and keeps the PNG, JPEG and BMP bytes both in memory and as files
// in a folder of its own, which the destructor removes.
struct Images {
  Bytes png;
  Bytes jpeg;
  Bytes bmp;
  std::string folder;
  std::string pngPath;
  std::string jpegPath;
  std::string bmpPath;
  Images() {
    Bytes rgb = MakeImage();
    png = EncodePng(rgb);
    jpeg = EncodeJpeg(rgb);
    bmp = EncodeBmp(rgb);
    // The process id keeps runs going on at the same time from writing into, or deleting, each
    // other's folder.
    folder = (std::filesystem::temp_directory_path() / ("mrv-image-bench-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(folder);
    pngPath = folder + "/image.png";
    jpegPath = folder + "/image.jpg";
    bmpPath = folder + "/image.bmp";
    Write(pngPath, png);
    Write(jpegPath, jpeg);
    Write(bmpPath, bmp);
  }
  ~Images() {
    // The error_code overload reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  static void Write(const std::string& path, const Bytes& bytes) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  }
};

// Built on the first call and destroyed at normal program exit. The benchmarks call it before
// their timing loops, so generating and encoding the picture is not measured.
Images& TheImages() {
  static Images images;
  return images;
}

// A Core that builds the scene kinds, for the life of the program.
Core* TheCore() {
  static Core* core = [] {
    Core* c = StartCore(nullptr, nullptr, 0, nullptr);
    RegisterSceneKinds(Imp(c)->Creators());
    return c;
  }();
  return core;
}

// Call it after the timing loop, when iterations() is final. The cast comes first so the product
// is 64-bit: at 12,582,912 bytes a pass, an int would overflow from 171 passes on.
void Report(benchmark::State& state, const Bytes& encoded) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSide * kSide * 3);
  state.counters["encoded_KiB"] = static_cast<double>(encoded.size()) / 1024.0;
}

// ---- Through the bitmap layer -------------------------------------------

void DecodeThroughBitmap(benchmark::State& state, const Bytes& container, const Bytes& encoded) {
  // container is what the stream holds and may carry bytes in front of the image; encoded serves
  // just for the reported size.
  Core* core = TheCore();
  auto* memory = static_cast<MemoryStream*>(core->Create(Kind::MemoryStream, 0));
  memory->AddRef();
  memory->SetData(container.data(), static_cast<int>(container.size()));
  // Another interface of the same object, so it has no Release of its own and is valid as long as
  // memory is held.
  Stream* stream = InterfaceOf<Stream>(memory);
  auto* bitmap = static_cast<Bitmap*>(core->Create(Kind::Bitmap, 0));
  bitmap->AddRef();
  for (auto _ : state) {
    // Each pass must read from the start, wherever the previous Load left the position. The one
    // bitmap is loaded again and again, so whatever Load does with its earlier pixels is timed
    // too.
    stream->Seek(0);
    if (bitmap->Load(stream) != 0) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(bitmap->GetPixels());
  }
  bitmap->Release();
  memory->Release();
  Report(state, encoded);
}

void DecodeFileThroughBitmap(benchmark::State& state, const std::string& path, const Bytes& encoded) {
  auto* bitmap = static_cast<Bitmap*>(TheCore()->Create(Kind::Bitmap, 0));
  bitmap->AddRef();
  bitmap->SetFilePath(path.c_str());
  for (auto _ : state) {
    // A null stream makes Load use the path set above.
    if (bitmap->Load(nullptr) != 0) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(bitmap->GetPixels());
  }
  bitmap->Release();
  Report(state, encoded);
}

// A message module that keeps only a page's memory total: bitmap files
// loaded while it is the Core's are a page's, charged to that total.
class PageTotalOnly final : public ElementBase<MessageModule> {
public:
  explicit PageTotalOnly(Core* core) : ElementBase(core) {}
  int GetKind() override { return Kind::MessageModule; }
  intptr_t SendMessage(unsigned, uintptr_t, intptr_t) override { return 0; }
  intptr_t PostMessage(unsigned, uintptr_t, intptr_t) override { return 0; }
  int RunMessageLoop() override { return 0; }
  int PostCommand(int) override { return 0; }
  // Hands out the same total on each call. The ownership is shared, so a holder can keep the total
  // beyond the life of this module.
  std::shared_ptr<PageMemory> GetPageMemory() override { return mPage; }

private:
  std::shared_ptr<PageMemory> mPage = std::make_shared<PageMemory>();
};

// Installs the module before the bitmap is created and loaded, so the difference from
// DecodeFileThroughBitmap is the cost of the page accounting.
void DecodePageFileThroughBitmap(benchmark::State& state, const std::string& path, const Bytes& encoded) {
  Core* core = TheCore();
  Ref<Element> module(new PageTotalOnly(core));
  core->SetInstance(Kind::MessageModule, module.get());
  DecodeFileThroughBitmap(state, path, encoded);
  // The Core is shared by the other benchmarks; with the module left in place their files would be
  // charged as a page's too.
  core->SetInstance(Kind::MessageModule, nullptr);
}

void BM_PngBitmapStream(benchmark::State& state) {
  DecodeThroughBitmap(state, TheImages().png, TheImages().png);
}
void BM_PngBitmapFile(benchmark::State& state) {
  DecodeFileThroughBitmap(state, TheImages().pngPath, TheImages().png);
}
void BM_PngBitmapPageFile(benchmark::State& state) {
  DecodePageFileThroughBitmap(state, TheImages().pngPath, TheImages().png);
}
void BM_JpegBitmapStream(benchmark::State& state) {
  // The stream variant puts these four bytes before the JPEG data, while the PNG stream and the
  // files go without. The copy is made outside the timed loop, and the reported size leaves the
  // tag out.
  Bytes container = {'W', 'A', 'V', 'E'};
  container.insert(container.end(), TheImages().jpeg.begin(), TheImages().jpeg.end());
  DecodeThroughBitmap(state, container, TheImages().jpeg);
}
void BM_JpegBitmapFile(benchmark::State& state) {
  DecodeFileThroughBitmap(state, TheImages().jpegPath, TheImages().jpeg);
}
void BM_JpegBitmapPageFile(benchmark::State& state) {
  DecodePageFileThroughBitmap(state, TheImages().jpegPath, TheImages().jpeg);
}
void BM_BmpBitmapFile(benchmark::State& state) {
  DecodeFileThroughBitmap(state, TheImages().bmpPath, TheImages().bmp);
}

// ---- The libraries directly ---------------------------------------------

struct MemoryReader {
  const Bytes* bytes;
  size_t position;
};

void ReadMemory(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
  // libpng expects exactly n bytes, with no short reads. png_error does not return, so the copy is
  // not reached when too few are left.
  if (r->position + n > r->bytes->size()) png_error(png, "end of data");
  std::memcpy(out, r->bytes->data() + r->position, n);
  r->position += n;
}

void BM_PngLibpng(benchmark::State& state) {
  const Bytes& png = TheImages().png;
  for (auto _ : state) {
    MemoryReader reader{&png, 0};
    png_structp read = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(read);
    png_set_read_fn(read, &reader, &ReadMemory);
    png_read_info(read, info);
    // Asks for B, G, R output. Transformations have to be set before png_read_update_info, which
    // brings the row size up to date for the allocation below.
    png_set_bgr(read);
    png_read_update_info(read, info);
    const size_t rowBytes = png_get_rowbytes(read, info);
    const png_uint_32 height = png_get_image_height(read, info);
    auto* pixels = static_cast<unsigned char*>(std::malloc(rowBytes * height));
    std::vector<png_bytep> rows(height);
    // png_read_image fills the image through one pointer per row; here they point into a single
    // block with rows 6144 bytes apart.
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels + y * rowBytes;
    png_read_image(read, rows.data());
    png_read_end(read, nullptr);
    png_destroy_read_struct(&read, &info, nullptr);
    benchmark::DoNotOptimize(pixels);
    std::free(pixels);
  }
  Report(state, png);
}

void BM_JpegLibjpeg(benchmark::State& state) {
  const Bytes& jpeg = TheImages().jpeg;
  for (auto _ : state) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    // jpeg_read_header picks a default output format, so the choice is made after it, and before
    // jpeg_start_decompress, which fixes the output dimensions used below.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const size_t stride = static_cast<size_t>(cinfo.output_width) * 3;
    auto* pixels = static_cast<unsigned char*>(std::malloc(stride * cinfo.output_height));
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW rows[8];
      // Offers up to 8 rows, fewer at the end so that no pointer passes the block. libjpeg may
      // deliver fewer than offered, so the pointers are worked out afresh from output_scanline
      // each time.
      JDIMENSION count = cinfo.output_height - cinfo.output_scanline;
      if (count > 8) count = 8;
      for (JDIMENSION i = 0; i < count; ++i) rows[i] = pixels + (cinfo.output_scanline + i) * stride;
      jpeg_read_scanlines(&cinfo, rows, count);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    benchmark::DoNotOptimize(pixels);
    std::free(pixels);
  }
  Report(state, jpeg);
}

}  // namespace

BENCHMARK(BM_PngLibpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngBitmapStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngBitmapFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngBitmapPageFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegLibjpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegBitmapStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegBitmapFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegBitmapPageFile)->Unit(benchmark::kMillisecond);
// The BMP has no direct-library counterpart; it shows the layer's cost without a compressed format
// to decode.
BENCHMARK(BM_BmpBitmapFile)->Unit(benchmark::kMillisecond);
