/*
 * Checks the image reading and writing of bitmaps end to end: each test builds pixels or file
 * bytes, sends them through a bitmap's Load and Save or straight through the codec functions, and
 * compares pixel format, size, pixels and IO status. Images travel either through a memory stream,
 * which holds a container, or through a file path given to the bitmap, with a null stream passed
 * to Load or Save. Small builders write PNG chunks and BMP headers by hand, so that files can
 * carry values a normal encoder would refuse. The later tests add a page memory total, reached
 * through a message module that must be registered on the Core before loading and taken off again
 * afterwards.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/BinaryStream.h"
#include "core/PageMemory.h"
#include "scene/BitmapImp.h"
#include "scene/ImageCodec.h"
#include "scene/PixelOps.h"
#include "tests/scene/BitmapTestSupport.h"
#include "tests/scene/SceneFakes.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

// Saves the bitmap as an image container into memory.
Bytes SaveToMemory(Core* core, Bitmap* bitmap) {
  // A failed save is recorded as a test failure but does not stop the caller, which then gets
  // whatever reached the stream.
  MemoryFile file(core);
  EXPECT_EQ(bitmap->Save(file.stream), 0);
  return file.Content();
}

// Loads an image container from memory; the result of Load.
int LoadFromMemory(Core* core, Bitmap* bitmap, const Bytes& bytes) {
  // The result is handed back unchecked, because the same helper serves images that must load and
  // images that must be refused.
  MemoryFile file(core, bytes);
  return bitmap->Load(file.stream);
}

// Gives the three-byte pixels that a bitmap of format 6 is compared with or an encoder fixture
// takes as samples.
Bytes Rgb(const Bytes& rgba) { return DropAlpha(rgba); }

// Pixels converted to a format, the bitmap itself left alone.
Bytes PixelsAs(Core* core, Bitmap* bitmap, int format) {
  // The copy has the source's size and the wanted format, so the conversion happens on the way
  // into it and the source is only read.
  auto copy = NewBitmap(core, bitmap->GetBitmapWidth(), bitmap->GetBitmapHeight(), format);
  EXPECT_EQ(CopyBitmapRect(bitmap, copy.get(), nullptr, nullptr), 0);
  return PixelsOf(copy.get());
}

// Builds one PNG chunk: a big-endian length, the four letters of the type, the data and a
// checksum. The length counts the data alone, so an empty IEND is 4 + 4 + 0 + 4 = 12 bytes.
Bytes ChunkOf(const char* type, const Bytes& data) {
  Bytes out;
  uint32_t n = static_cast<uint32_t>(data.size());
  out = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
  // Type and data are joined first because the checksum covers both, but not the length in front
  // of them.
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  uint32_t crc = crc32(0, body.data(), static_cast<uInt>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  // The checksum goes out high byte first, like the length: the shifts are 24, 16, 8 and 0.
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(crc >> s));
  return out;
}

// PNG stores its numbers high byte first, unlike the BMP and WAV2 headers in these tests.
Bytes BigEndian32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// A PNG built chunk by chunk: IHDR of the size and colour type, one IDAT.
Bytes HandMadePng(uint32_t width, uint32_t height, uint8_t colourType, const Bytes& idat) {
  // The 13 bytes of IHDR: two sizes of four bytes, then depth 8, the colour type, and zeros for
  // compression, filter and interlace. Nothing is checked here, so an impossible size still gets a
  // correct checksum and has to be refused for its value.
  Bytes ihdr = Concat({BigEndian32(width), BigEndian32(height), {8, colourType, 0, 0, 0}});
  return Concat({{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, ChunkOf("IHDR", ihdr), ChunkOf("IDAT", idat),
                 ChunkOf("IEND", {})});
}

// The JPEG with its frame header claiming another size.
Bytes WithJpegSize(Bytes jpeg, int width, int height) {
  // Looks for the marker of a baseline (C0) or progressive (C2) frame header. The bound i + 8
  // keeps the last byte written below inside the data. If neither marker is found, the image comes
  // back unchanged.
  for (size_t i = 0; i + 8 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      // After the two marker bytes come a two-byte length and one byte of precision, so the height
      // starts at i + 5 and the width follows at i + 7, both high byte first.
      jpeg[i + 5] = uint8_t(height >> 8);
      jpeg[i + 6] = uint8_t(height);
      jpeg[i + 7] = uint8_t(width >> 8);
      jpeg[i + 8] = uint8_t(width);
      break;
    }
  return jpeg;
}

// A length beyond the end gives the whole content, so a result that is too short shows up as a
// failed comparison and not as a read past the end.
Bytes Prefix(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + std::min(n, b.size())); }

// A BMP with its fields written one by one.
Bytes HandMadeBmp(uint32_t fileSize, uint32_t pixelOffset, int32_t width, int32_t height, uint16_t bits,
                  uint32_t compression, size_t pixelBytes) {
  // BMP fields are stored low byte first.
  auto u16 = [](uint16_t v) { return Bytes{uint8_t(v), uint8_t(v >> 8)}; };
  // The two headers take 14 + 40 = 54 bytes, which is why callers pass 54 as the usual pixel
  // offset. The casts keep the bit pattern of negative sizes, so a height of -2 is written as a
  // top-down image. The size, offset and pixel count are independent arguments and may contradict
  // each other.
  Bytes out = Concat({Text("BM"), LittleEndian32(fileSize), LittleEndian32(0), LittleEndian32(pixelOffset),
                      LittleEndian32(40), LittleEndian32(static_cast<uint32_t>(width)),
                      LittleEndian32(static_cast<uint32_t>(height)), u16(1), u16(bits), LittleEndian32(compression),
                      LittleEndian32(0), LittleEndian32(2834), LittleEndian32(2834), LittleEndian32(0),
                      LittleEndian32(0)});
  // Each pixel byte, row padding included, is 0x40, so a correct load gives that one value
  // throughout.
  out.resize(out.size() + pixelBytes, 0x40);
  return out;
}

// Well-formed images that the tests load as they are, or cut and alter to make broken ones.
struct Fixtures {
  Bytes png;   // 8 x 8 RGB
  Bytes jpeg;  // 16 x 16 RGB
  Bytes smallJpeg;  // 8 x 8
  Bytes bmp;   // 2 x 2
  Fixtures() {
    PngFixture p;
    p.width = p.height = 8;
    p.samples = Rgb(Gradient(8, 8, true));
    png = MakePng(p);
    JpegFixture j;
    j.width = j.height = 16;
    j.samples = Rgb(Gradient(16, 16, true));
    jpeg = MakeJpeg(j);
    j.width = j.height = 8;
    j.samples = Rgb(Gradient(8, 8, true));
    smallJpeg = MakeJpeg(j);
    // A row of two 24-bit pixels is 6 bytes, padded to 8, so two rows take 16 bytes and the file
    // 54 + 16 = 70.
    bmp = HandMadeBmp(54 + 16, 54, 2, 2, 24, 0, 16);
  }
};

}  // namespace

// The expected qualities are 100 minus the whole percent of the compression, with the fraction cut
// off. 0.015 is 1.5 percent, cut to 1, which gives 99. 0.29f is stored slightly below 0.29, so it
// is cut to 28 and gives 72, not 71. Negative values stay at 100.
TEST(ImageCodec, JpegQualityRule) {
  struct Case {
    float compression;
    int quality;
  } cases[] = {{0.2f, 80}, {0.29f, 72}, {1.0f, 0}, {0.0f, 100}, {-0.4f, 100}, {0.005f, 100}, {0.015f, 99},
               {0.5f, 50}};
  for (const Case& c : cases) EXPECT_EQ(JpegQualityFor(c.compression), c.quality) << c.compression;
}

TEST(ImageCodec, ColourJpegContainerUsesTheQualityRule) {
  SceneCore core;
  const Bytes rgb = Rgb(Gradient(24, 16, true));
  // A compression of 1.0 comes out as quality 1 here although the rule gives 0, because the JPEG
  // library raises zero to its lowest quality. -0.3 is still a JPEG at quality 100, whereas the
  // PNG tests use -1.
  struct Case {
    float compression;
    int quality;
  } cases[] = {{0.2f, 80}, {0.29f, 72}, {-0.3f, 100}, {1.0f, 1}};
  for (const Case& c : cases) {
    auto bitmap = BitmapOf(core.get(), 24, 16, 6, rgb);
    bitmap->SetBitmapCompression(c.compression);
    Bytes saved = SaveToMemory(core.get(), bitmap.get());
    // The IO status is 1 after a successful load or save and 2 after a failed one.
    EXPECT_EQ(bitmap->GetBitmapIOStatus(), 1);
    ASSERT_GT(saved.size(), 4u);
    EXPECT_EQ(Prefix(saved, 4), Text("WAVE"));
    // Past the four magic bytes the data must equal the reference encoder's output byte for byte,
    // so a change to any encoder setting that alters the output fails here, not just a change of
    // quality.
    EXPECT_EQ(Bytes(saved.begin() + 4, saved.end()), MakeBitmapStyleJpeg(24, 16, rgb, c.quality)) << c.compression;
  }
}

TEST(ImageCodec, ColourJpegRoundTrip) {
  SceneCore core;
  // A BGR bitmap: the encoder takes its colours, the bitmap stays as it was.
  const Bytes rgb = Rgb(Gradient(40, 30, true));
  auto source = BitmapOf(core.get(), 40, 30, 6, rgb);
  // Changing the format converts the pixels, so the bitmap now holds the same colours in BGR order
  // and the encoder has to swap them back.
  source->SetPixelFormat(7);
  const Bytes before = PixelsOf(source.get());
  Bytes saved = SaveToMemory(core.get(), source.get());
  EXPECT_EQ(source->GetPixelFormat(), 7);
  EXPECT_EQ(PixelsOf(source.get()), before);

  auto loaded = Make<Bitmap>(core.get());
  // Taken before the load, so that the check below proves the load itself counted as a
  // modification.
  int changes = dynamic_cast<BitmapImp*>(loaded.get())->GetModificationCount();
  ASSERT_EQ(LoadFromMemory(core.get(), loaded.get(), saved), 0);
  EXPECT_EQ(loaded->GetBitmapIOStatus(), 1);
  EXPECT_GT(dynamic_cast<BitmapImp*>(loaded.get())->GetModificationCount(), changes);
  EXPECT_EQ(loaded->GetPixelFormat(), 6);
  EXPECT_EQ(loaded->GetBitmapWidth(), 40);
  EXPECT_EQ(loaded->GetBitmapHeight(), 30);
  // Compared with the RGB bytes and not with the BGR copy, because a JPEG loads as format 6
  // whatever the source was. JPEG is lossy, hence the tolerance of 12 per byte.
  EXPECT_LE(MaxDifference(PixelsOf(loaded.get()), rgb), 12);
}

TEST(ImageCodec, AlphaContainerRoundTrip) {
  SceneCore core;
  const Bytes rgba = Gradient(32, 20, true);
  // Both four-byte orders, RGBA and BGRA, must give the same container, and both load as format 2.
  for (int format : {2, 3}) {
    auto source = BitmapOf(core.get(), 32, 20, 2, rgba);
    source->SetPixelFormat(format);
    const Bytes before = PixelsOf(source.get());
    Bytes saved = SaveToMemory(core.get(), source.get());
    EXPECT_EQ(source->GetPixelFormat(), format);
    EXPECT_EQ(PixelsOf(source.get()), before);

    ASSERT_GT(saved.size(), 12u);
    EXPECT_EQ(Prefix(saved, 4), Text("WAV2"));
    // The four bytes after the magic hold the position of the colour JPEG, counted from the start
    // of the container. The alpha JPEG begins right behind them, at 8.
    const uint32_t colourAt = U32At(saved, 4);
    ASSERT_LT(colourAt, saved.size());
    // The alpha JPEG fills 8 .. colourAt exactly; the colour JPEG follows.
    EXPECT_EQ(saved[8], 0xFF);
    // FF D8 opens a JPEG and FF D9 closes it, so these pairs prove that the offset falls exactly
    // on the seam between the two images.
    EXPECT_EQ(saved[9], 0xD8);
    EXPECT_EQ(saved[colourAt - 2], 0xFF);
    EXPECT_EQ(saved[colourAt - 1], 0xD9);
    EXPECT_EQ(saved[colourAt], 0xFF);
    EXPECT_EQ(saved[colourAt + 1], 0xD8);
    EXPECT_EQ(saved.back(), 0xD9);

    auto loaded = Make<Bitmap>(core.get());
    ASSERT_EQ(LoadFromMemory(core.get(), loaded.get(), saved), 0);
    EXPECT_EQ(loaded->GetPixelFormat(), 2);
    EXPECT_EQ(loaded->GetAlphaMask(), 0xFF000000u);
    // The alpha channel is itself stored as a JPEG, so it is held to the same tolerance as the
    // colours.
    EXPECT_LE(MaxDifference(PixelsOf(loaded.get()), rgba), 12) << format;
  }
}

TEST(ImageCodec, PngContainerRoundTrip) {
  SceneCore core;
  // A PNG loads as format 3 when it was saved with an alpha channel and as format 7 when it was
  // not, whichever channel order the source had.
  struct Case {
    int format;
    int loadedFormat;
  } cases[] = {{6, 7}, {7, 7}, {16, 7}, {2, 3}, {3, 3}, {12, 3}};
  const Bytes rgba = Gradient(13, 7, true);
  for (const Case& c : cases) {
    auto source = BitmapOf(core.get(), 13, 7, 2, rgba);
    source->SetPixelFormat(c.format);
    // A compression of -1 makes the save write a PNG, not one of the JPEG containers.
    source->SetBitmapCompression(-1.0f);
    // Taken after the format change, so anything the conversion drops, such as alpha, is not held
    // against the round trip.
    const Bytes before = PixelsOf(source.get());
    Bytes saved = SaveToMemory(core.get(), source.get());
    EXPECT_EQ(Prefix(saved, 8), (Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
    EXPECT_EQ(source->GetPixelFormat(), c.format);
    EXPECT_EQ(PixelsOf(source.get()), before);

    auto loaded = Make<Bitmap>(core.get());
    ASSERT_EQ(LoadFromMemory(core.get(), loaded.get(), saved), 0) << c.format;
    EXPECT_EQ(loaded->GetPixelFormat(), c.loadedFormat);
    // Lossless: the saved bitmap's pixels come back exactly.
    EXPECT_EQ(PixelsAs(core.get(), loaded.get(), c.format), before) << c.format;
  }
}

TEST(ImageCodec, PngLayoutsLoadAsBgrOrBgra) {
  SceneCore core;
  // One PNG layout and the exact bytes expected once it is loaded: format 7 for layouts without
  // transparency, format 3 for those with it.
  struct Case {
    const char* what;
    PngFixture png;
    int format;
    Bytes pixels;  // of the loaded bitmap
  };
  std::vector<Case> cases;
  {
    PngFixture p;
    p.width = 2;
    p.colourType = PNG_COLOR_TYPE_GRAY;
    p.samples = {10, 200};
    // Each grey value is repeated for blue, green and red.
    cases.push_back({"grey", p, 7, {10, 10, 10, 200, 200, 200}});
  }
  {
    PngFixture p;
    p.width = 2;
    p.colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
    p.samples = {10, 50, 200, 250};
    cases.push_back({"grey with alpha", p, 3, {10, 10, 10, 50, 200, 200, 200, 250}});
  }
  {
    PngFixture p;
    p.width = 1;
    p.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    p.depth = 16;
    p.samples = {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xF0, 0xDE};  // little-endian 16-bit samples
    // Only the high byte of each 16-bit sample is kept. The first pair, 34 12, is 0x1234 and gives
    // red 0x12. Green 0x56, blue 0x9A and alpha 0xDE follow the same way, then the order becomes
    // BGRA.
    cases.push_back({"16-bit RGBA", p, 3, {0x9A, 0x56, 0x12, 0xDE}});
  }
  {
    PngFixture p;
    p.width = 2;
    p.colourType = PNG_COLOR_TYPE_PALETTE;
    p.palette = {{255, 0, 0}, {0, 0, 255}};
    p.samples = {1, 0};
    // The samples are palette indices: 1 is blue, which is 255, 0, 0 in BGR, and 0 is red. The
    // fixture is copied into the case, so changing p afterwards leaves this case as it is.
    cases.push_back({"palette", p, 7, {255, 0, 0, 0, 0, 255}});
    // The list covers only palette entry 0, so red gets alpha 128 while blue, which has no entry,
    // stays opaque at 255. Transparency also turns the result from format 7 into format 3.
    p.transparency = {128};
    cases.push_back({"palette with transparency", p, 3, {255, 0, 0, 255, 0, 0, 255, 128}});
  }
  {
    PngFixture p;
    p.width = 8;
    p.colourType = PNG_COLOR_TYPE_GRAY;
    p.depth = 1;
    // One bit per pixel with the leftmost pixel in the highest bit, so pixels 0 and 2 are set. A
    // set bit widens to 255, not to 1.
    p.samples = {0b10100000};
    Bytes expected;
    for (int x = 0; x < 8; ++x) {
      uint8_t v = (x == 0 || x == 2) ? 255 : 0;
      expected.insert(expected.end(), {v, v, v});
    }
    cases.push_back({"1-bit grey", p, 7, expected});
  }
  {
    PngFixture p;
    p.width = 9;
    p.height = 9;
    p.interlaced = true;
    p.samples = Rgb(Gradient(9, 9, true));
    Bytes bgr;
    // The fixture is RGB and the loaded bitmap BGR, so the first and third byte of each pixel
    // trade places.
    for (size_t i = 0; i < p.samples.size(); i += 3) bgr.insert(bgr.end(), {p.samples[i + 2], p.samples[i + 1], p.samples[i]});
    cases.push_back({"interlaced", p, 7, bgr});
  }
  for (const Case& c : cases) {
    Bytes png = MakePng(c.png);
    // Tells a fixture that could not be built apart from an image that would not load.
    ASSERT_FALSE(png.empty()) << c.what;
    auto bitmap = Make<Bitmap>(core.get());
    ASSERT_EQ(LoadFromMemory(core.get(), bitmap.get(), png), 0) << c.what;
    EXPECT_EQ(bitmap->GetPixelFormat(), c.format) << c.what;
    EXPECT_EQ(PixelsOf(bitmap.get()), c.pixels) << c.what;
  }
}

TEST(ImageCodec, JpegLayouts) {
  SceneCore core;
  // Grey spreads to three channels.
  JpegFixture grey;
  grey.width = 8;
  grey.height = 8;
  grey.components = 1;
  grey.inSpace = JCS_GRAYSCALE;
  grey.quality = 100;
  grey.samples = Bytes(64, 140);
  // CMYK with the Adobe marker, inks stored inverted: red.
  JpegFixture cmyk = grey;
  // The copy brings the grey fixture's size and quality along, while the component count, colour
  // space and samples must be replaced together.
  cmyk.components = 4;
  cmyk.inSpace = JCS_CMYK;
  cmyk.samples.clear();
  // With inverted inks 255 means no ink: no cyan, full magenta, full yellow and no black, which
  // prints as red.
  for (int i = 0; i < 64; ++i) cmyk.samples.insert(cmyk.samples.end(), {255, 0, 0, 255});
  JpegFixture progressive = grey;
  progressive.components = 3;
  progressive.inSpace = JCS_RGB;
  progressive.progressive = true;
  progressive.samples.clear();
  for (int i = 0; i < 64; ++i) progressive.samples.insert(progressive.samples.end(), {20, 120, 220});

  struct Case {
    const char* what;
    // A reference, so the fixtures above have to stay alive while the cases are used.
    const JpegFixture& fixture;
    Bytes pixel;
  } cases[] = {{"grey", grey, {140, 140, 140}}, {"cmyk", cmyk, {255, 0, 0}}, {"progressive", progressive, {20, 120, 220}}};
  for (const Case& c : cases) {
    auto bitmap = Make<Bitmap>(core.get());
    // From a stream a JPEG is expected inside a container, so the bare image gets the WAVE magic
    // in front.
    ASSERT_EQ(LoadFromMemory(core.get(), bitmap.get(), Concat({Text("WAVE"), MakeJpeg(c.fixture)})), 0) << c.what;
    EXPECT_EQ(bitmap->GetPixelFormat(), 6);
    Bytes all = PixelsOf(bitmap.get());
    for (size_t i = 0; i < all.size(); i += 3)
      ASSERT_LE(MaxDifference(Bytes(all.begin() + i, all.begin() + i + 3), c.pixel), 3) << c.what << " at " << i / 3;
  }
}

// Arithmetic coding makes a plain image tiny: one of 4096 x 4096 grey
// pixels takes a few hundred bytes, more pixels per byte than a Huffman-coded
// image can have. It still loads (only larger claims are held against the
// file's size).
TEST(ImageCodec, APlainArithmeticCodedJpegLoads) {
  SceneCore core;
  JpegFixture plain;
  plain.width = plain.height = 4096;
  plain.components = 1;
  plain.inSpace = JCS_GRAYSCALE;
  plain.arithmetic = true;
  plain.samples = Bytes(static_cast<size_t>(plain.width) * plain.height, 90);
  const Bytes file = MakeJpeg(plain);
  // Checks the fixture, not the codec: 4096 x 4096 is 16777216 pixels, and divided by 65536 that
  // is 256, so the file must be smaller than 256 bytes for the test to mean anything.
  ASSERT_GT(int64_t{plain.width} * plain.height, int64_t{65536} * static_cast<int64_t>(file.size()))
      << "the fixture is no longer that small: " << file.size() << " bytes";
  auto bitmap = Make<Bitmap>(core.get());
  ASSERT_EQ(LoadFromMemory(core.get(), bitmap.get(), Concat({Text("WAVE"), file})), 0);
  EXPECT_EQ(bitmap->GetBitmapWidth(), 4096);
  // The last pixel of the last row shows that the decoder got through the whole image.
  EXPECT_LE(MaxDifference(PixelAt(bitmap.get(), 4095, 4095), {90, 90, 90}), 3);
}

TEST(ImageCodec, BmpFileRoundTrip) {
  SceneCore core;
  // Every byte is different, so a swapped channel, pixel or row cannot go unnoticed.
  const Bytes bgr = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  auto bitmap = BitmapOf(core.get(), 3, 2, 7, bgr);
  const std::string path = TempPath("small.bmp");
  bitmap->SetFilePath(path.c_str());
  ASSERT_EQ(bitmap->Save(nullptr), 0);
  EXPECT_EQ(bitmap->GetBitmapIOStatus(), 1);
  Bytes file = ReadFile(path);
  // Three pixels are 9 bytes, padded to 12, so the file is 54 + 2 x 12 = 78 bytes.
  ASSERT_EQ(file.size(), 78u);
  EXPECT_EQ(Prefix(file, 2), Text("BM"));
  EXPECT_EQ(U32At(file, 2), 78u);
  EXPECT_EQ(U32At(file, 10), 54u);
  EXPECT_EQ(U32At(file, 14), 40u);
  EXPECT_EQ(U32At(file, 18), 3u);
  // The height is positive, which in a BMP means that the bottom row is stored first.
  EXPECT_EQ(U32At(file, 22), 2u);
  EXPECT_EQ(file[28], 24);
  EXPECT_EQ(U32At(file, 38), 2834u);
  // Bottom row first, each padded with three zero bytes.
  EXPECT_EQ(Bytes(file.begin() + 54, file.end()),
            Concat({Bytes(bgr.begin() + 9, bgr.end()), {0, 0, 0}, Bytes(bgr.begin(), bgr.begin() + 9), {0, 0, 0}}));

  auto loaded = Make<Bitmap>(core.get());
  loaded->SetFilePath(path.c_str());
  ASSERT_EQ(loaded->Load(nullptr), 0);
  EXPECT_EQ(loaded->GetPixelFormat(), 7);
  EXPECT_EQ(PixelsOf(loaded.get()), bgr);

  // Other formats are converted on the way out; the bitmap keeps its own.
  auto rgba = BitmapOf(core.get(), 2, 1, 2, {10, 20, 30, 40, 50, 60, 70, 80});
  rgba->SetFilePath(TempPath("rgba.bmp").c_str());
  ASSERT_EQ(rgba->Save(nullptr), 0);
  EXPECT_EQ(rgba->GetPixelFormat(), 2);
  const Bytes written = ReadFile(TempPath("rgba.bmp"));
  ASSERT_EQ(written.size(), 62u);
  // The alpha bytes 40 and 80 are dropped, red and blue swap, and the row of 6 bytes is padded to
  // 8, which makes the file 54 + 8 = 62 bytes.
  EXPECT_EQ(Bytes(written.begin() + 54, written.end()), (Bytes{30, 20, 10, 70, 60, 50, 0, 0}));
}

TEST(ImageCodec, LoadFileChoosesTheDecoderByMagic) {
  SceneCore core;
  Fixtures f;
  Bytes oddFirstByte = f.png;
  oddFirstByte[0] = 'X';
  Bytes notQuiteJpeg = f.jpeg;
  // The third byte of a JPEG must be FF as well; with 00 there the file is not taken for an image.
  notQuiteJpeg[2] = 0x00;
  // The names mostly contradict the contents, so a loader that trusted the extension would fail
  // these cases.
  struct Case {
    const char* name;
    Bytes content;
    int result;
    int format;
  } cases[] = {
      {"png.jpg", f.png, 0, 7},  {"jpeg.png", f.jpeg, 0, 6},     {"bitmap.dat", f.bmp, 0, 7},
      {"first.png", oddFirstByte, 0, 7},  // bytes 2 to 4 decide
      {"ffd800.jpg", notQuiteJpeg, 1, 6},
      {"container.png", Concat({Text("WAVE"), f.jpeg}), 1, 6},  // containers are not image files
      {"short.png", {0x89, 'P'}, 1, 6},
      {"empty.png", {}, 1, 6},
  };
  for (const Case& c : cases) {
    const std::string path = TempPath(c.name);
    WriteFile(path, c.content);
    // The bitmap starts with known pixels, so a refused load can be shown to have left them alone.
    auto bitmap = BitmapOf(core.get(), 2, 2, 6, Bytes(12, 42));
    bitmap->SetFilePath(path.c_str());
    EXPECT_EQ(bitmap->Load(nullptr), c.result) << c.name;
    EXPECT_EQ(bitmap->GetBitmapIOStatus(), c.result == 0 ? 1 : 2) << c.name;
    EXPECT_EQ(bitmap->GetPixelFormat(), c.format) << c.name;
    if (c.result != 0) {
      EXPECT_EQ(PixelsOf(bitmap.get()), Bytes(12, 42)) << c.name;
    }
  }
  auto missing = Make<Bitmap>(core.get());
  missing->SetFilePath(TempPath("missing.png").c_str());
  EXPECT_EQ(missing->Load(nullptr), 1);
  EXPECT_EQ(missing->GetBitmapIOStatus(), 2);
  // With neither a stream nor a path there is nothing to read, which also counts as a failure.
  auto pathless = Make<Bitmap>(core.get());
  EXPECT_EQ(pathless->Load(nullptr), 1);
}

TEST(ImageCodec, SaveFileChoosesTheFormatByExtension) {
  SceneCore core;
  struct Case {
    const char* name;
    Bytes magic;  // empty: nothing written, and the save fails
  } cases[] = {
      {"a.png", {0x89, 'P', 'N', 'G'}}, {"b.PNG", {0x89, 'P', 'N', 'G'}}, {"c.Jpg", {0xFF, 0xD8, 0xFF}},
      {"d.JPG", {0xFF, 0xD8, 0xFF}},    {"e.bmp", {'B', 'M'}},            {"f.gif", {}},
      {"g.jpeg", {0xFF, 0xD8, 0xFF}},   {"h.JPEG", {0xFF, 0xD8, 0xFF}},   {"noextension", {}},
  };
  for (const Case& c : cases) {
    auto bitmap = BitmapOf(core.get(), 5, 4, 2, Gradient(5, 4, true));
    const std::string path = TempPath(c.name);
    bitmap->SetFilePath(path.c_str());
    // The extension is matched without regard to case, and an unknown or absent one fails the
    // save.
    EXPECT_EQ(bitmap->Save(nullptr), c.magic.empty() ? 1 : 0) << c.name;
    EXPECT_EQ(bitmap->GetBitmapIOStatus(), c.magic.empty() ? 2 : 1) << c.name;
    if (c.magic.empty()) {
      // The refusal must come before the file is created, or an empty file would be left behind.
      EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
      continue;
    }
    Bytes file = ReadFile(path);
    EXPECT_EQ(Prefix(file, c.magic.size()), c.magic) << c.name;
    auto back = Make<Bitmap>(core.get());
    back->SetFilePath(path.c_str());
    EXPECT_EQ(back->Load(nullptr), 0) << c.name;
    EXPECT_EQ(back->GetBitmapWidth(), 5);
  }
  // A PNG keeps the alpha channel; a plain JPEG has none.
  auto png = Make<Bitmap>(core.get());
  // Reads the file the loop above saved, so it has to come after it.
  png->SetFilePath(TempPath("a.png").c_str());
  png->Load(nullptr);
  EXPECT_EQ(png->GetPixelFormat(), 3);

  // A failed save answers 1 and leaves an existing file as it was.
  const std::string kept = TempPath("kept.png");
  WriteFile(kept, Text("old content"));
  // A bitmap without pixels cannot be saved. If the target were opened for writing before that is
  // known, its old content would be lost.
  auto empty = Make<Bitmap>(core.get());
  empty->SetFilePath(kept.c_str());
  EXPECT_EQ(empty->Save(nullptr), 1);
  EXPECT_EQ(empty->GetBitmapIOStatus(), 2);
  EXPECT_EQ(ReadFile(kept), Text("old content"));
  auto nowhere = BitmapOf(core.get(), 1, 1, 6, {1, 2, 3});
  nowhere->SetFilePath(TempPath("no/such/folder/x.png").c_str());
  EXPECT_EQ(nowhere->Save(nullptr), 1);
}

TEST(ImageCodec, WriteErrorsAreReported) {
  SceneCore core;
  const std::string path = TempPath("readonly.bin");
  WriteFile(path, Text("x"));
  // -1 takes the PNG writer. With 0.2, format 6 takes the plain JPEG container and format 2 the
  // one with a separate alpha image, so each container writer meets a failing stream.
  for (float compression : {-1.0f, 0.2f}) {
    for (int format : {6, 2}) {
      auto element = Make<BinaryStream>(core.get());
      element->SetPath(path.c_str());
      Stream* stream = InterfaceOf<Stream>(element.get());
      // The stream opens normally and fails only once something is written, so the error has to be
      // carried back out of the encoder.
      stream->SetMode(Stream::ReadOnly);
      ASSERT_EQ(stream->Open(), 0);
      auto bitmap = BitmapOf(core.get(), 64, 64, 2, Gradient(64, 64, true));
      bitmap->SetPixelFormat(format);
      bitmap->SetBitmapCompression(compression);
      EXPECT_EQ(bitmap->Save(stream), 1) << compression << " " << format;
      EXPECT_EQ(bitmap->GetBitmapIOStatus(), 2);
    }
  }
  EXPECT_EQ(ReadFile(path), Text("x"));
}

// Truncated and malformed images: each is refused with 1, IO status 2, and
// the bitmap keeps what it held.
TEST(ImageCodec, MalformedImagesAreRefused) {
  SceneCore core;
  Fixtures f;
  Bytes png = f.png;
  Bytes badCrc = png;
  // The signature, chunk length and type take 16 bytes and the width 4 more, so byte 20 is the top
  // byte of the height. The stored checksum no longer matches it.
  badCrc[20] ^= 0x01;  // inside IHDR's data
  // Two components fit none of the colour layouts the loader accepts. 8 x 8 pixels of two samples
  // make the 128 bytes.
  JpegFixture twoChannels;
  twoChannels.width = twoChannels.height = 8;
  twoChannels.components = 2;
  twoChannels.inSpace = JCS_UNKNOWN;
  twoChannels.samples = Bytes(128, 99);
  const Bytes wave = Concat({Text("WAVE"), f.jpeg});
  // The offset is passed in and not worked out, so a case can point it into the header, short of
  // the seam or past the end.
  auto alphaContainer = [&](uint32_t offset, const Bytes& alpha, const Bytes& colour) {
    return Concat({Text("WAV2"), LittleEndian32(offset), alpha, colour});
  };
  // The right offset for a container whose alpha image is f.jpeg: 8 header bytes plus the image.
  const uint32_t alphaEnd = static_cast<uint32_t>(8 + f.jpeg.size());
  Bytes scanCut = f.jpeg;
  // Takes away the end marker and the 38 bytes before it.
  scanCut.resize(f.jpeg.size() - 40);
  // A progressive arithmetic-coded JPEG (SOF10) of 2866 x 22337 pixels
  // whose scan holds no data: its decoder would go on with zeros.
  const Bytes arithmeticFar = {
      0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01,
      0x00, 0x00, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x03, 0x02, 0x02, 0x03, 0x00, 0x00, 0x08, 0x01, 0x01, 0x00, 0x01,
      0x3F, 0x10, 0x7F, 0xFF, 0xD9, 0xFF, 0x08, 0x0C, 0x0A, 0x0B, 0x0A, 0xFF, 0xFF, 0xFF, 0x50, 0xFF, 0x0B, 0x0B,
      0x12, 0x10, 0x0D, 0x0E, 0xB0, 0x0E, 0x86, 0x86, 0x86, 0x86, 0x86, 0x86, 0x86, 0x86, 0x86, 0x86, 0x86, 0x86,
      0x86, 0x86, 0x86, 0x86, 0x86, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEB, 0xE0, 0xED, 0xEB, 0xE0, 0x14, 0xFF,
      0xCA, 0x00, 0x0B, 0x08, 0x57, 0x41, 0x0B, 0x32, 0x01, 0x01, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xDA,
      0x00, 0x08, 0x01, 0x01, 0x00, 0x01, 0x3F, 0x10, 0x7F, 0xFF, 0xD9, 0x00};

  // Container loads from a memory stream. File writes the bytes to disk and loads them by path,
  // which is how BMPs and bare JPEGs are read.
  enum Via { Container, File };
  // The cuts follow the layouts. A PNG cut at 33 keeps its 8-byte signature and the 25-byte IHDR
  // chunk, and dropping the last 12 bytes removes IEND. A BMP claiming three rows needs 24 pixel
  // bytes but has 16, and a pixel offset of 60 needs 60 + 16 = 76 bytes in a file of 70.
  struct Case {
    const char* what;
    Bytes bytes;
    Via via;
  } cases[] = {
      {"empty container", {}, Container},
      {"three bytes", Text("WAV"), Container},
      {"unknown magic", Concat({Text("GIF89a"), Bytes(40, 0)}), Container},
      // PNG
      {"png signature only", Prefix(png, 8), Container},
      {"png cut after the header", Prefix(png, 33), Container},
      {"png cut inside the image data", Prefix(png, png.size() / 2 + 10), Container},
      {"png without its end chunk", Prefix(png, png.size() - 12), Container},
      {"png header with a bad checksum", badCrc, Container},
      {"png with a broken deflate stream", HandMadePng(4, 4, 2, {0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0x00}), Container},
      {"png of zero width", HandMadePng(0, 4, 2, {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}), Container},
      {"png beyond the side limit", HandMadePng(100000, 1, 2, {0x78, 0x9C, 0x03, 0x00}), Container},
      {"png far larger than its data", HandMadePng(16000, 16000, 2, {0x78, 0x9C, 0x03, 0x00}), Container},
      {"png with an unknown colour type", HandMadePng(1, 1, 5, {0x78, 0x9C, 0x03, 0x00}), Container},
      {"png file cut short", Prefix(png, png.size() / 2), File},
      // JPEG inside "WAVE"
      {"wave without image", Text("WAVE"), Container},
      {"jpeg start marker only", Concat({Text("WAVE"), {0xFF, 0xD8}}), Container},
      {"jpeg cut after its headers", Prefix(wave, 4 + 300), Container},
      {"jpeg cut inside the scan", Concat({Text("WAVE"), scanCut}), Container},
      {"jpeg without end marker", Prefix(wave, wave.size() - 2), Container},
      {"jpeg of zero width", Concat({Text("WAVE"), WithJpegSize(f.jpeg, 0, 16)}), Container},
      {"jpeg far larger than its data", Concat({Text("WAVE"), WithJpegSize(f.jpeg, 16000, 16000)}), Container},
      {"jpeg with two components", Concat({Text("WAVE"), MakeJpeg(twoChannels)}), Container},
      {"jpeg garbage", Concat({Text("WAVE"), {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02, 0x12, 0x34}, Bytes(50, 0xAB)}),
       Container},
      {"jpeg file cut short", Prefix(f.jpeg, f.jpeg.size() / 2), File},
      {"arithmetic-coded jpeg far larger than its data", arithmeticFar, File},
      // "WAV2"
      {"alpha container without offset", Text("WAV2"), Container},
      {"colour offset inside the header", alphaContainer(4, f.jpeg, f.jpeg), Container},
      {"colour offset beyond the data", alphaContainer(alphaEnd + 5000, f.jpeg, f.jpeg), Container},
      {"colour offset at the end", alphaContainer(alphaEnd, f.jpeg, {}), Container},
      {"alpha image smaller than the colour", alphaContainer(8 + f.smallJpeg.size(), f.smallJpeg, f.jpeg),
       Container},
      {"alpha image cut by the offset", alphaContainer(alphaEnd - 30, f.jpeg, f.jpeg), Container},
      {"alpha image garbage", alphaContainer(8 + 20, Bytes(20, 0x11), f.jpeg), Container},
      // BMP files
      {"bmp file header only", Prefix(f.bmp, 14), File},
      {"bmp size beyond the data", HandMadeBmp(54 + 1000, 54, 2, 2, 24, 0, 16), File},
      {"bmp size below its headers", HandMadeBmp(30, 54, 2, 2, 24, 0, 16), File},
      {"bmp stored top-down", HandMadeBmp(54 + 16, 54, 2, -2, 24, 0, 16), File},
      {"bmp of 32 bits", HandMadeBmp(54 + 16, 54, 2, 2, 32, 0, 16), File},
      {"bmp compressed", HandMadeBmp(54 + 16, 54, 2, 2, 24, 1, 16), File},
      {"bmp rows beyond the data", HandMadeBmp(54 + 16, 54, 2, 3, 24, 0, 16), File},
      {"bmp pixel offset beyond the data", HandMadeBmp(54 + 16, 60, 2, 2, 24, 0, 16), File},
      {"bmp pixel offset inside the headers", HandMadeBmp(54 + 16, 20, 2, 2, 24, 0, 16), File},
      {"bmp of a huge width", HandMadeBmp(54 + 16, 54, 0x7FFFFFFF, 1, 24, 0, 16), File},
      {"bmp of zero width", HandMadeBmp(54 + 16, 54, 0, 2, 24, 0, 16), File},
  };
  // The libraries' warnings and errors never reach the standard error. A
  // page's files are measured from their headers before they are decoded:
  // they are refused just the same, and charge nothing.
  auto* messages = new FakeMessageModule(core.get());
  // Holds the module for the whole test, including the first round, in which it is not registered.
  Ref<Element> module(messages);
  testing::internal::CaptureStderr();
  // The first round runs without a module, the second with one that has a page, so each image is
  // refused on both routes.
  for (const bool paged : {false, true}) {
    messages->page = paged ? std::make_shared<PageMemory>() : nullptr;
    core->SetInstance(Kind::MessageModule, paged ? messages : nullptr);
    for (const Case& c : cases) {
      // A fresh bitmap for each case, so no failure can be hidden by what an earlier case left.
      auto bitmap = BitmapOf(core.get(), 2, 2, 6, Bytes(12, 42));
      int result;
      if (c.via == Container) {
        result = LoadFromMemory(core.get(), bitmap.get(), c.bytes);
      } else {
        const std::string path = TempPath("malformed.img");
        WriteFile(path, c.bytes);
        bitmap->SetFilePath(path.c_str());
        result = bitmap->Load(nullptr);
      }
      EXPECT_EQ(result, 1) << c.what << (paged ? " (a page's)" : "");
      EXPECT_EQ(bitmap->GetBitmapIOStatus(), 2) << c.what;
      EXPECT_EQ(bitmap->GetPixelFormat(), 6) << c.what;
      EXPECT_EQ(bitmap->GetBitmapWidth(), 2) << c.what;
      EXPECT_EQ(PixelsOf(bitmap.get()), Bytes(12, 42)) << c.what;
      // A charge made before the fault was found must have been given back.
      if (paged) EXPECT_EQ(messages->page->Taken(), 0) << c.what;
    }
  }
  // Taken off the Core before the good images load, so those are read outside a page.
  core->SetInstance(Kind::MessageModule, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The well-formed fixtures load, so each case above fails for its fault.
  for (const Bytes& good : {png, wave, alphaContainer(alphaEnd, f.jpeg, f.jpeg)}) {
    auto bitmap = Make<Bitmap>(core.get());
    EXPECT_EQ(LoadFromMemory(core.get(), bitmap.get(), good), 0);
  }
  const std::string path = TempPath("good.bmp");
  WriteFile(path, f.bmp);
  auto bmp = Make<Bitmap>(core.get());
  bmp->SetFilePath(path.c_str());
  EXPECT_EQ(bmp->Load(nullptr), 0);
  // Two rows of two pixels are 12 bytes; the padding in the file does not reach the bitmap.
  EXPECT_EQ(PixelsOf(bmp.get()), Bytes(12, 0x40));
}

// An image file read for a page is charged its pixel bytes to the page's
// memory total before it is decoded, for as long as the bitmap keeps them:
// one the total cannot hold fails as an unreadable one does, the bitmap as
// it was; pixels replaced, unloaded or gone with their bitmap give their
// charge back, and a reload needs room for both images while it decodes.
TEST(ImageCodec, APagesImageFilesAreChargedTheirPixelsWhileKept) {
  SceneCore core;
  Fixtures f;
  PngFixture withAlpha;
  withAlpha.width = 5;
  withAlpha.height = 3;
  withAlpha.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
  withAlpha.samples = Gradient(5, 3, true);
  struct Case {
    const char* name;
    Bytes content;
    // Counted as width x height x bytes per pixel, without file padding: the 2 x 2 BMP counts as
    // 12 although its file stores 16.
    int64_t pixels;  // the decoded bytes
  } const cases[] = {
      {"rgb.png", f.png, 8 * 8 * 3},
      {"alpha.png", MakePng(withAlpha), 5 * 3 * 4},
      {"colour.jpg", f.jpeg, 16 * 16 * 3},
      {"small.bmp", f.bmp, 2 * 2 * 3},
  };
  auto* messages = new FakeMessageModule(core.get());
  Ref<Element> module(messages);
  core->SetInstance(Kind::MessageModule, messages);
  for (const Case& c : cases) {
    const std::string path = TempPath(c.name);
    WriteFile(path, c.content);
    // A total one byte short: not decoded, the bitmap as it was.
    messages->page = std::make_shared<PageMemory>(c.pixels - 1);
    // These starting pixels are set directly and not loaded from a file, so they take nothing from
    // the page's total.
    auto bitmap = BitmapOf(core.get(), 2, 2, 6, Bytes(12, 42));
    auto* imp = static_cast<BitmapImp*>(bitmap.get());
    bitmap->SetFilePath(path.c_str());
    EXPECT_EQ(bitmap->Load(nullptr), 1) << c.name;
    EXPECT_EQ(bitmap->GetBitmapIOStatus(), 2) << c.name;
    EXPECT_EQ(PixelsOf(bitmap.get()), Bytes(12, 42)) << c.name;
    EXPECT_EQ(messages->page->Taken(), 0) << c.name;
    // Just enough: charged exactly its pixels while they are kept.
    messages->page = std::make_shared<PageMemory>(c.pixels);
    // A total of exactly the image's size is enough, so the limit itself is still allowed.
    ASSERT_EQ(bitmap->Load(nullptr), 0) << c.name;
    EXPECT_EQ(imp->PageCharge(), c.pixels) << c.name;
    EXPECT_EQ(messages->page->Taken(), c.pixels) << c.name;
    // The old image is kept while the new one decodes: no room for both,
    // and the reload fails with the old image kept and charged.
    EXPECT_EQ(bitmap->Load(nullptr), 1) << c.name;
    EXPECT_EQ(bitmap->GetBitmapIOStatus(), 2) << c.name;
    // The old image is still there in full, not just its charge.
    EXPECT_EQ(static_cast<int64_t>(PixelsOf(bitmap.get()).size()), c.pixels) << c.name;
    EXPECT_EQ(messages->page->Taken(), c.pixels) << c.name;
    // Unloaded, the pixels give their charge back.
    InterfaceOf<ResourceIO>(bitmap.get())->UnloadResource();
    EXPECT_EQ(imp->PageCharge(), 0) << c.name;
    EXPECT_EQ(messages->page->Taken(), 0) << c.name;
    // With room for two, loading again and again holds one image's charge.
    const std::shared_ptr<PageMemory> page = std::make_shared<PageMemory>(2 * c.pixels);
    // The local pointer keeps this page reachable for the checks below. The unload above has
    // already cleared the charge on the previous one.
    messages->page = page;
    for (int round = 0; round < 3; ++round) {
      ASSERT_EQ(bitmap->Load(nullptr), 0) << c.name << " round " << round;
      EXPECT_EQ(page->Taken(), c.pixels) << c.name << " round " << round;
    }
    // The peak proves that old and new pixels were charged together during a reload: for the 8 x 8
    // RGB image, 192 bytes kept and 384 at the highest.
    EXPECT_EQ(page->Peak(), 2 * c.pixels) << c.name;
    // Pixels set anew go with their charge; so does the bitmap.
    bitmap->SetBitmapWidth(1);
    // Changing the width discards the loaded pixels, and their charge goes at once, without
    // waiting for the next load.
    EXPECT_EQ(page->Taken(), 0) << c.name;
    ASSERT_EQ(bitmap->Load(nullptr), 0) << c.name;
    EXPECT_EQ(page->Taken(), c.pixels) << c.name;
    // Drops the last reference and destroys the bitmap, so imp must not be used after this line.
    bitmap.Reset();
    EXPECT_EQ(page->Taken(), 0) << c.name;
  }
  // Outside a page nothing is charged.
  core->SetInstance(Kind::MessageModule, nullptr);
  // Loads a file left by the loop above, now with no module registered.
  auto plain = Make<Bitmap>(core.get());
  plain->SetFilePath(TempPath("rgb.png").c_str());
  ASSERT_EQ(plain->Load(nullptr), 0);
  EXPECT_EQ(static_cast<BitmapImp*>(plain.get())->PageCharge(), 0);
}

TEST(ImageCodec, EntryPointsWorkOnStreamsDirectly) {
  SceneCore core;
  auto bitmap = BitmapOf(core.get(), 6, 5, 2, Gradient(6, 5, true));
  // A matching writer and reader, and the format the reader gives. The same RGBA bitmap comes back
  // as 3 from PNG, which keeps its alpha, as 6 from JPEG and as 7 from BMP.
  struct Case {
    int (*write)(Core*, Bitmap*, Stream*);
    int (*read)(Core*, Bitmap*, Stream*);
    int format;
  } cases[] = {{&WritePngStream, &ReadPngStream, 3}, {&WriteJpegStream, &ReadJpegStream, 6},
               {&WriteBmpFile, &ReadBmpStream, 7}};
  for (const Case& c : cases) {
    MemoryFile file(core.get());
    ASSERT_EQ(c.write(core.get(), bitmap.get(), file.stream), 0);
    // Writing leaves the position at the end of the data, so the reader would find nothing without
    // going back to the start.
    file.stream->Seek(0);
    auto back = Make<Bitmap>(core.get());
    ASSERT_EQ(c.read(core.get(), back.get(), file.stream), 0);
    EXPECT_EQ(back->GetPixelFormat(), c.format);
    EXPECT_EQ(back->GetBitmapWidth(), 6);
    EXPECT_EQ(back->GetBitmapHeight(), 5);
  }
  // Nothing to write without pixels.
  auto empty = Make<Bitmap>(core.get());
  MemoryFile file(core.get());
  EXPECT_EQ(WritePngStream(core.get(), empty.get(), file.stream), 1);
  EXPECT_EQ(WriteJpegStream(core.get(), empty.get(), file.stream), 1);
  EXPECT_EQ(WriteBitmapStream(core.get(), empty.get(), file.stream), 1);
  EXPECT_EQ(WriteBmpFile(core.get(), empty.get(), file.stream), 1);
  // A null stream is answered with 1, like an image that cannot be read.
  EXPECT_EQ(ReadBitmapStream(core.get(), empty.get(), nullptr), 1);
}
