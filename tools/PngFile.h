// Writing a window's image as a PNG file, for the tools' ":snapshot".
#pragma once

#include <png.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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

/// Writes RGB triples of RgbOf as an 8-bit RGB PNG; false when the file
/// cannot be written or the size is empty or disagrees with rgb.
inline bool WriteRgbPng(const std::string& file, int width, int height, const std::vector<unsigned char>& rgb) {
  if (width <= 0 || height <= 0 || rgb.size() != static_cast<size_t>(width) * height * 3) return false;
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(width);
  png.height = static_cast<png_uint_32>(height);
  png.format = PNG_FORMAT_RGB;
  const bool written = png_image_write_to_file(&png, file.c_str(), 0, rgb.data(), width * 3, nullptr) != 0;
  png_image_free(&png);
  return written;
}

}  // namespace MrvTools
