// The 24-bit BMP file: a 14-byte file header, a 40-byte information header
// and rows of B, G, R bytes, bottom row first, each padded with zero bytes
// to a multiple of 4.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/ByteOrder.h"
#include "core/LoadStop.h"
#include "core/Stream.h"
#include "scene/ImageCodecInternal.h"
#include "scene/PixelOps.h"

namespace MRV2::Codec {

namespace {

constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;
constexpr int kHeadersSize = kFileHeaderSize + kInfoHeaderSize;
constexpr int32_t kPixelsPerMetre = 2834;
// The file is read a block at a time, the stop read in between: a few
// milliseconds of reading each, few enough calls not to cost more than
// reading it at once.
constexpr int64_t kReadBlock = int64_t{2} << 20;

int32_t I32At(const unsigned char* p) { return static_cast<int32_t>(LoadU32(p)); }

int64_t PaddedRow(int64_t width) { return (width * 3 + 3) & ~int64_t{3}; }

// What the headers of a BMP file say: its size, the image's size and where
// its rows start, and whether all of that can be decoded.
struct BmpLayout {
  int64_t rest = 0;  // the file's bytes after the file header
  int64_t width = 0;
  int64_t height = 0;
  int64_t rowBytes = 0;
  int64_t first = 0;  // the first stored row, counted from after the file header
  int64_t size = 0;   // the decoded pixels' bytes
};

// The file header's size check, made before anything more is read: the
// rest of the file must fit the data there and a sane bound.
bool ReadFileHeader(Stream* stream, BmpLayout* layout, int64_t* pixelOffset) {
  unsigned char fileHeader[kFileHeaderSize];
  if (!ReadExactly(stream, fileHeader, kFileHeaderSize)) return false;
  if (fileHeader[0] != 'B' || fileHeader[1] != 'M') return false;
  const int64_t fileSize = LoadU32(fileHeader + 2);
  *pixelOffset = LoadU32(fileHeader + 10);
  layout->rest = fileSize - kFileHeaderSize;
  const int64_t left = DataBytes(stream, -1);
  return layout->rest >= kInfoHeaderSize && (left < 0 || layout->rest <= left) &&
         layout->rest <= kMaxBitmapBytes + kHeadersSize;
}

// The information header (the first bytes of the rest) against the rest's
// size: an uncompressed 24-bit image whose rows lie within the file.
bool ReadInfoHeader(const unsigned char* info, int64_t pixelOffset, BmpLayout* layout) {
  const uint32_t headerSize = LoadU32(info);
  layout->width = I32At(info + 4);
  layout->height = I32At(info + 8);
  const uint16_t bits = LoadU16(info + 14);
  const uint32_t compression = LoadU32(info + 16);
  layout->rowBytes = PaddedRow(layout->width);
  layout->size = PixelBufferBytes(layout->width, layout->height, 3);
  // Rows start at the pixel offset, counted from the start of the file.
  layout->first = pixelOffset - kFileHeaderSize;
  return headerSize >= kInfoHeaderSize && bits == 24 && compression == 0 && layout->width > 0 && layout->height > 0 &&
         layout->size > 0 && layout->first >= kInfoHeaderSize &&
         layout->first + layout->rowBytes * (layout->height - 1) + layout->width * 3 <= layout->rest;
}

// Reads all of bytes into data a block at a time; false when fewer arrive
// or the stop was read raised.
bool ReadBlocks(Stream* stream, unsigned char* data, int64_t bytes, const LoadStop& stop) {
  for (int64_t at = 0; at < bytes; at += kReadBlock) {
    const int64_t block = bytes - at < kReadBlock ? bytes - at : kReadBlock;
    if (stop.Raised() || !ReadExactly(stream, data + at, static_cast<int>(block))) return false;
  }
  return true;
}

// Copies the stored rows into pixels, top row first (the last stored row
// is the top one); false, part way, when the stop was read raised.
bool CopyRows(const unsigned char* data, const BmpLayout& layout, unsigned char* pixels, const LoadStop& stop) {
  const int64_t width = layout.width;
  const int64_t height = layout.height;
  for (int64_t first = 0; first < height; first += kRowsPerStopRead) {
    if (stop.Raised()) return false;
    const int64_t end = height - first < kRowsPerStopRead ? height : first + kRowsPerStopRead;
    for (int64_t y = first; y < end; ++y)
      std::memcpy(pixels + y * width * 3, data + layout.first + (height - 1 - y) * layout.rowBytes,
                  static_cast<size_t>(width * 3));
  }
  return true;
}

}  // namespace

int DecodeBmp(Stream* stream, DecodedImage* image) {
  if (!stream || !image || stream->GetState() != 0) return 1;
  BmpLayout layout;
  int64_t pixelOffset = 0;
  if (!ReadFileHeader(stream, &layout, &pixelOffset)) return 1;
  // The rest of the file is read before anything is decoded.
  auto* data = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(layout.rest)));
  if (!data) return 1;
  const LoadStop stop;
  int result = 1;
  if (ReadBlocks(stream, data, layout.rest, stop) && stream->GetError() == 0) {
    const bool valid = ReadInfoHeader(data, pixelOffset, &layout);
    auto* pixels = valid ? static_cast<unsigned char*>(std::malloc(static_cast<size_t>(layout.size))) : nullptr;
    if (pixels && !CopyRows(data, layout, pixels, stop)) {
      std::free(pixels);
      pixels = nullptr;
    }
    if (pixels) {
      image->width = static_cast<int>(layout.width);
      image->height = static_cast<int>(layout.height);
      image->format = PixelFormat::kBGR;
      image->pixels = pixels;
      result = 0;
    }
  }
  std::free(data);
  return result;
}

int MeasureBmp(Stream* stream, DecodedImage* image) {
  if (!stream || !image || stream->GetState() != 0) return 1;
  BmpLayout layout;
  int64_t pixelOffset = 0;
  unsigned char info[kInfoHeaderSize];
  if (!ReadFileHeader(stream, &layout, &pixelOffset) || !ReadExactly(stream, info, kInfoHeaderSize) ||
      stream->GetError() != 0 || !ReadInfoHeader(info, pixelOffset, &layout))
    return 1;
  image->width = static_cast<int>(layout.width);
  image->height = static_cast<int>(layout.height);
  image->format = PixelFormat::kBGR;
  return 0;
}

int EncodeBmp(Stream* stream, const PixelRows& rows) {
  if (!stream || rows.width <= 0 || rows.height <= 0) return 1;
  const int64_t rowBytes = PaddedRow(rows.width);
  const int64_t fileSize = kHeadersSize + rowBytes * rows.height;
  if (fileSize > UINT32_MAX) return 1;
  unsigned char header[kHeadersSize] = {};
  header[0] = 'B';
  header[1] = 'M';
  StoreU32(header + 2, static_cast<uint32_t>(fileSize));
  StoreU32(header + 10, kHeadersSize);
  StoreU32(header + 14, kInfoHeaderSize);
  StoreU32(header + 18, static_cast<uint32_t>(rows.width));
  StoreU32(header + 22, static_cast<uint32_t>(rows.height));
  StoreU16(header + 26, 1);
  StoreU16(header + 28, 24);
  StoreU32(header + 38, kPixelsPerMetre);
  StoreU32(header + 42, kPixelsPerMetre);
  if (!WriteExactly(stream, header, kHeadersSize)) return 1;
  auto* line = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(rowBytes), 1));
  if (!line) return 1;
  const PixelFormatRecord& bgr = *PixelFormatRecordOf(PixelFormat::kBGR);
  int result = 0;
  for (int y = rows.height - 1; y >= 0 && result == 0; --y) {
    const unsigned char* row = RowAs(rows, y, bgr, line);
    if (row != line) std::memcpy(line, row, static_cast<size_t>(rows.width) * 3);
    if (!WriteExactly(stream, line, static_cast<int>(rowBytes))) result = 1;
  }
  std::free(line);
  return result;
}

}  // namespace MRV2::Codec
