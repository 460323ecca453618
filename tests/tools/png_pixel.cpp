// png_pixel: what the tool scripts read of a PNG file.
//
//   png_pixel FILE [X Y]
//   png_pixel FILE --box RRGGBB
//   png_pixel FILE --diff OTHER
//
// Prints "W H" and, with X and Y, the pixel there as "RRGGBB" (lower-case
// hex) on the same line. With --box, "W H X0 Y0 X1 Y1": the smallest
// rectangle (corners inclusive) holding every pixel of another colour than
// RRGGBB, or "W H none". With --diff, "W H X0 Y0 X1 Y1 MAX": the rectangle
// holding every pixel that differs from OTHER's (of the same size) and the
// largest difference of one channel there, or "W H none". Exit 1 when a
// file cannot be read as a PNG, the point is outside the image or the
// sizes differ, 2 for bad usage.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Image {
  long width = 0, height = 0;
  std::vector<unsigned char> rgb;
  const unsigned char* At(long x, long y) const {
    return rgb.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
  }
};

bool Read(const char* file, Image* image) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, file)) {
    std::fprintf(stderr, "png_pixel: cannot read %s\n", file);
    return false;
  }
  png.format = PNG_FORMAT_RGB;
  image->rgb.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image->rgb.data(), 0, nullptr)) {
    std::fprintf(stderr, "png_pixel: cannot decode %s\n", file);
    png_image_free(&png);
    return false;
  }
  image->width = static_cast<long>(png.width);
  image->height = static_cast<long>(png.height);
  return true;
}

/// The rectangle of the points where differs(x, y) is above 0, with the
/// largest value seen; prints it after "W H".
template <class Difference>
void PrintRectangle(const Image& image, Difference differs, bool withLargest) {
  long x0 = image.width, y0 = image.height, x1 = -1, y1 = -1;
  int largest = 0;
  for (long y = 0; y < image.height; ++y)
    for (long x = 0; x < image.width; ++x) {
      const int d = differs(x, y);
      if (d <= 0) continue;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      largest = std::max(largest, d);
    }
  if (x1 < 0) {
    std::printf("%ld %ld none\n", image.width, image.height);
    return;
  }
  std::printf("%ld %ld %ld %ld %ld %ld", image.width, image.height, x0, y0, x1, y1);
  if (withLargest) std::printf(" %d", largest);
  std::printf("\n");
}

int ChannelDifference(const unsigned char* a, const unsigned char* b) {
  int d = 0;
  for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(static_cast<int>(a[c]) - static_cast<int>(b[c])));
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  const bool box = argc == 4 && std::strcmp(argv[2], "--box") == 0;
  const bool diff = argc == 4 && std::strcmp(argv[2], "--diff") == 0;
  if (argc != 2 && argc != 4) {
    std::fputs("usage: png_pixel FILE [X Y | --box RRGGBB | --diff OTHER]\n", stderr);
    return 2;
  }
  Image image;
  if (!Read(argv[1], &image)) return 1;
  const long width = image.width, height = image.height;
  if (argc == 2) {
    std::printf("%ld %ld\n", width, height);
    return 0;
  }
  if (box) {
    char* end = nullptr;
    const unsigned long colour = std::strtoul(argv[3], &end, 16);
    if (std::strlen(argv[3]) != 6 || *end) {
      std::fputs("usage: png_pixel FILE --box RRGGBB\n", stderr);
      return 2;
    }
    const unsigned char want[3] = {static_cast<unsigned char>(colour >> 16), static_cast<unsigned char>(colour >> 8),
                                   static_cast<unsigned char>(colour)};
    PrintRectangle(image, [&](long x, long y) { return ChannelDifference(image.At(x, y), want); }, false);
    return 0;
  }
  if (diff) {
    Image other;
    if (!Read(argv[3], &other)) return 1;
    if (other.width != width || other.height != height) {
      std::fprintf(stderr, "png_pixel: %s is %ld x %ld, not %ld x %ld\n", argv[3], other.width, other.height, width,
                   height);
      return 1;
    }
    PrintRectangle(image, [&](long x, long y) { return ChannelDifference(image.At(x, y), other.At(x, y)); }, true);
    return 0;
  }
  const long x = std::strtol(argv[2], nullptr, 10), y = std::strtol(argv[3], nullptr, 10);
  if (x < 0 || y < 0 || x >= width || y >= height) {
    std::fprintf(stderr, "png_pixel: %ld %ld is outside the %ld x %ld image\n", x, y, width, height);
    return 1;
  }
  const unsigned char* p = image.At(x, y);
  std::printf("%ld %ld %02x%02x%02x\n", width, height, p[0], p[1], p[2]);
  return 0;
}
