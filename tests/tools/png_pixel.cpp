// png_pixel: what the tool scripts read of a PNG file.
//
//   png_pixel FILE [X Y]
//
// Prints "W H" and, with X and Y, the pixel there as "RRGGBB" (lower-case
// hex) on the same line. Exit 1 when the file cannot be read as a PNG or
// the point is outside the image, 2 for bad usage.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fputs("usage: png_pixel FILE [X Y]\n", stderr);
    return 2;
  }
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, argv[1])) {
    std::fprintf(stderr, "png_pixel: cannot read %s\n", argv[1]);
    return 1;
  }
  png.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) {
    std::fprintf(stderr, "png_pixel: cannot decode %s\n", argv[1]);
    png_image_free(&png);
    return 1;
  }
  const long width = static_cast<long>(png.width), height = static_cast<long>(png.height);
  if (argc == 2) {
    std::printf("%ld %ld\n", width, height);
    return 0;
  }
  const long x = std::strtol(argv[2], nullptr, 10), y = std::strtol(argv[3], nullptr, 10);
  if (x < 0 || y < 0 || x >= width || y >= height) {
    std::fprintf(stderr, "png_pixel: %ld %ld is outside the %ld x %ld image\n", x, y, width, height);
    return 1;
  }
  const unsigned char* p = rgb.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
  std::printf("%ld %ld %02x%02x%02x\n", width, height, p[0], p[1], p[2]);
  return 0;
}
