// Helpers of the bitmap, pixel-operation and codec tests: bitmaps filled
// from pixel lists, memory streams over byte vectors, files in the test's
// private folder, and PNG and JPEG fixtures made with the libraries
// directly.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "core/MemoryStream.h"
#include "core/Stream.h"
#include "scene/Bitmap.h"
#include "scene/PixelFormat.h"
#include "tests/scene/SceneTestSupport.h"

namespace MRV2Test {

using Bytes = std::vector<uint8_t>;

/// A new bitmap of that size and format (pixels zero).
inline MRV2::Ref<MRV2::Bitmap> NewBitmap(MRV2::Core* core, int width, int height, int format) {
  auto bitmap = Make<MRV2::Bitmap>(core);
  bitmap->SetBitmapWidth(width);
  bitmap->SetBitmapHeight(height);
  bitmap->SetPixelFormat(format);
  return bitmap;
}

/// Bytes per pixel of a bitmap's format.
inline int PixelBytes(MRV2::Bitmap* bitmap) { return (bitmap->GetBitsPerPixel() + 7) / 8; }

/// Writes the pixel bytes row by row (each row width x bytes per pixel).
inline void Fill(MRV2::Bitmap* bitmap, const Bytes& bytes) {
  ASSERT_EQ(bitmap->Lock(nullptr, MRV2::BitmapLock::kWrite), 0);
  unsigned char* p = bitmap->GetPixels();
  ASSERT_NE(p, nullptr);
  const int row = bitmap->GetBitmapWidth() * PixelBytes(bitmap);
  for (int y = 0; y < bitmap->GetBitmapHeight(); ++y)
    std::memcpy(p + y * bitmap->GetPitch(), bytes.data() + y * row, row);
  bitmap->Unlock(nullptr);
}

/// All pixel bytes, rows without padding.
inline Bytes PixelsOf(MRV2::Bitmap* bitmap) {
  Bytes out;
  if (bitmap->Lock(nullptr, MRV2::BitmapLock::kRead) != 0) return out;
  const unsigned char* p = bitmap->GetPixels();
  const int row = bitmap->GetBitmapWidth() * PixelBytes(bitmap);
  if (p)
    for (int y = 0; y < bitmap->GetBitmapHeight(); ++y) out.insert(out.end(), p + y * bitmap->GetPitch(), p + y * bitmap->GetPitch() + row);
  bitmap->Unlock(nullptr);
  return out;
}

/// The bytes of pixel (x, y).
inline Bytes PixelAt(MRV2::Bitmap* bitmap, int x, int y) {
  Bytes all = PixelsOf(bitmap);
  const int n = PixelBytes(bitmap);
  const size_t at = (static_cast<size_t>(y) * bitmap->GetBitmapWidth() + x) * n;
  return Bytes(all.begin() + at, all.begin() + at + n);
}

/// A bitmap of the size and format holding the bytes.
inline MRV2::Ref<MRV2::Bitmap> BitmapOf(MRV2::Core* core, int width, int height, int format, const Bytes& bytes) {
  auto bitmap = NewBitmap(core, width, height, format);
  Fill(bitmap.get(), bytes);
  return bitmap;
}

/// A test image in format 2 (R, G, B, A) with smooth colours.
inline Bytes Gradient(int width, int height, bool alpha) {
  Bytes out;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      out.push_back(static_cast<uint8_t>(x * 255 / (width > 1 ? width - 1 : 1)));
      out.push_back(static_cast<uint8_t>(y * 255 / (height > 1 ? height - 1 : 1)));
      out.push_back(static_cast<uint8_t>((x + y) * 127 / (width + height)));
      if (alpha) out.push_back(static_cast<uint8_t>(255 - x * 200 / (width > 1 ? width - 1 : 1)));
    }
  return out;
}

/// A memory stream holding bytes, positioned at 0.
struct MemoryFile {
  MRV2::Ref<MRV2::MemoryStream> element;
  MRV2::Stream* stream = nullptr;
  MemoryFile(MRV2::Core* core, const Bytes& bytes = {}) : element(Make<MRV2::MemoryStream>(core)) {
    stream = MRV2::InterfaceOf<MRV2::Stream>(element.get());
    if (!bytes.empty()) element->SetData(bytes.data(), static_cast<int>(bytes.size()));
    stream->Seek(0);
  }
  Bytes Content() {
    int size = 0;
    stream->GetSize(&size);
    Bytes out(static_cast<size_t>(size));
    stream->Seek(0);
    if (size) stream->Read(out.data(), size);
    return out;
  }
};

/// A path in the test's private folder.
inline std::string TempPath(const std::string& name) { return PrivateRoot() + "/tmp/" + name; }

inline void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline uint32_t U32At(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// ---- Fixtures made with the libraries ------------------------------------

struct PngFixture {
  int width = 1;
  int height = 1;
  int colourType = PNG_COLOR_TYPE_RGB;
  int depth = 8;
  Bytes samples;                 // rows of packed samples as libpng takes them
  std::vector<png_color> palette;
  Bytes transparency;            // tRNS entries for palette images
  bool interlaced = false;
};

inline void AppendBytes(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
inline void NoFlush(png_structp) {}

/// A PNG file made by libpng.
inline Bytes MakePng(const PngFixture& f) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, &AppendBytes, &NoFlush);
  png_set_IHDR(png, info, f.width, f.height, f.depth, f.colourType,
               f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!f.palette.empty()) png_set_PLTE(png, info, f.palette.data(), static_cast<int>(f.palette.size()));
  if (!f.transparency.empty())
    png_set_tRNS(png, info, f.transparency.data(), static_cast<int>(f.transparency.size()), nullptr);
  png_write_info(png, info);
  if (f.depth == 16) png_set_swap(png);  // samples are given little-endian
  int passes = png_set_interlace_handling(png);
  const size_t rowBytes = f.samples.size() / f.height;
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < f.height; ++y) png_write_row(png, f.samples.data() + y * rowBytes);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

struct JpegFixture {
  int width = 1;
  int height = 1;
  int components = 3;
  J_COLOR_SPACE inSpace = JCS_RGB;
  J_COLOR_SPACE fileSpace = JCS_UNKNOWN;  // JCS_UNKNOWN: libjpeg's default for inSpace
  int quality = 90;
  bool progressive = false;
  bool arithmetic = false;  // arithmetic coding instead of Huffman tables
  Bytes samples;  // rows of width x components bytes
};

/// A JPEG made by libjpeg into memory.
inline Bytes MakeJpeg(const JpegFixture& f) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = f.width;
  cinfo.image_height = f.height;
  cinfo.input_components = f.components;
  cinfo.in_color_space = f.inSpace;
  jpeg_set_defaults(&cinfo);
  if (f.fileSpace != JCS_UNKNOWN || f.components == 2) jpeg_set_colorspace(&cinfo, f.fileSpace);
  jpeg_set_quality(&cinfo, f.quality, TRUE);
  if (f.progressive) jpeg_simple_progression(&cinfo);
  cinfo.arith_code = f.arithmetic ? TRUE : FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  const size_t row = static_cast<size_t>(f.width) * f.components;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW line = const_cast<JSAMPROW>(f.samples.data() + cinfo.next_scanline * row);
    jpeg_write_scanlines(&cinfo, &line, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes out(buffer, buffer + size);
  free(buffer);
  return out;
}

/// An RGB JPEG with the encoder settings bitmaps use, at a quality.
inline Bytes MakeBitmapStyleJpeg(int width, int height, const Bytes& rgb, int quality) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  cinfo.optimize_coding = TRUE;
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_default_colorspace(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW line = const_cast<JSAMPROW>(rgb.data() + cinfo.next_scanline * width * 3);
    jpeg_write_scanlines(&cinfo, &line, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes out(buffer, buffer + size);
  free(buffer);
  return out;
}

/// Keeps every fourth byte out: R, G, B, A rows become R, G, B rows.
inline Bytes DropAlpha(const Bytes& rgba) {
  Bytes out;
  for (size_t i = 0; i < rgba.size(); i += 4) out.insert(out.end(), rgba.begin() + i, rgba.begin() + i + 3);
  return out;
}

/// The largest difference between two byte vectors of one size.
inline int MaxDifference(const Bytes& a, const Bytes& b) {
  int worst = a.size() == b.size() ? 0 : 255;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes Text(const char* text) { return Bytes(text, text + std::strlen(text)); }

inline Bytes LittleEndian32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

}  // namespace MRV2Test
