// Writing a window's image as a PNG file, for the tools' ":snapshot".
#pragma once

#include <png.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tools/WholeFile.h"

namespace MrvTools {

/// Width x height pixels as 8-bit RGB triples, rows top-down; pixel(x, y)
/// gives each as 0x00RRGGBB.
template <class PixelAt>
std::vector<unsigned char> RgbOf(int width, int height, PixelAt pixel) {
  std::vector<unsigned char> rgb(width > 0 && height > 0 ? static_cast<size_t>(width) * height * 3 : 0);
  unsigned char* out = rgb.data();
  for (int y = 0; y < height && out; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t value = pixel(x, y);
      *out++ = static_cast<unsigned char>(value >> 16);
      *out++ = static_cast<unsigned char>(value >> 8);
      *out++ = static_cast<unsigned char>(value);
    }
  return rgb;
}

/// Writes RGB triples of RgbOf as an 8-bit RGB PNG file, whole or not at
/// all (WriteWholeFile): empty when written; else why not, the old file
/// as it was ("No space left on device", or that the size is empty or
/// disagrees with rgb).
inline std::string WriteRgbPng(const std::string& file, int width, int height, const std::vector<unsigned char>& rgb) {
  if (width <= 0 || height <= 0 || rgb.size() != static_cast<size_t>(width) * height * 3)
    return "the image is empty or of another size";
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(width);
  png.height = static_cast<png_uint_32>(height);
  png.format = PNG_FORMAT_RGB;
  // Encoded in memory first, so that the file is written only with the
  // whole image. A window's image packs well below a quarter of its size;
  // one that does not is encoded again into the size libpng asked for.
  std::vector<unsigned char> bytes(rgb.size() / 4 + 65536);
  png_alloc_size_t size = bytes.size();
  auto encode = [&] {
    return png_image_write_to_memory(&png, bytes.data(), &size, 0, rgb.data(), width * 3, nullptr) != 0;
  };
  bool encoded = encode();
  if (!encoded && size > bytes.size()) {
    bytes.resize(size);
    encoded = encode();
  }
  png_image_free(&png);
  if (!encoded) return "the image could not be encoded";
  return WriteWholeFile(file, bytes.data(), size);
}

}  // namespace MrvTools
