// Surfaces: Lock and Unlock round trips, mip chains, stretching and
// converting blits, presenting into a client image, and work on other
// threads.
#include <cstring>
#include <thread>
#include <vector>

#include "platform/text/Text.h"
#include "platform/video/PixelFormat.h"
#include "tests/platform/video/VideoFixture.h"

using namespace VideoTest;

namespace {

// Failures are reported with EXPECT because ASSERT returns from a void function only, and this one
// returns a pointer. When creation fails the result is empty, so each caller checks it with
// ASSERT_TRUE before using it.
Com<IDirectDraw7> NewDirectDraw() {
  Com<IDirectDraw7> dd;
  EXPECT_EQ(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(dd.out()), IID_IDirectDraw7, nullptr), DD_OK);
  if (dd) {
    EXPECT_EQ(dd->SetCooperativeLevel(0, DDSCL_NORMAL), DD_OK);
  }
  return dd;
}

// Fills a 32-bit surface with 0xAARRGGBB texels from a row-major array.
void Fill32(IDirectDrawSurface7* s, const std::vector<std::uint32_t>& texels, int w) {
  // Index i maps to row i / w and column i % w: with w = 2, texel 3 goes to row 1, column 1. The
  // row step is lPitch in bytes, so the address is built on a byte pointer and cast to 32 bits
  // afterwards. The caller must pass the surface's own width and no more rows than it has. A
  // failed ASSERT leaves this helper, not the test that called it.
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof(d);
  ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WRITEONLY | DDLOCK_WAIT, nullptr), DD_OK);
  for (size_t i = 0; i < texels.size(); ++i)
    reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(d.lpSurface) + (i / w) * d.lPitch)[i % w] = texels[i];
  ASSERT_EQ(s->Unlock(nullptr), DD_OK);
}

// Installs a client-image table as the present target for one test.
struct ScopedTarget {
  // The present target is a raw pointer to this member, so the destructor clears it before the
  // table goes. Tests declare the ScopedTarget before their fixture, so that it is destroyed last.
  ClientImageTable table;
  ScopedTarget() { SetPresentTarget(&table); }
  ~ScopedTarget() { SetPresentTarget(nullptr); }
};

}  // namespace

// Each case fills a 5 x 3 surface through one lock and reads it through another, so the bytes have
// to survive the Unlock between them. The odd width matters: five pixels of 3 bytes make 15 bytes,
// which only padding brings to a pitch divisible by 4.
TEST(VideoSurface, LockUnlockRoundTripsInEveryFormat) {
  Com<IDirectDraw7> dd = NewDirectDraw();
  ASSERT_TRUE(dd);
  struct {
    DDPIXELFORMAT format;
    DWORD caps;
    int bytes;
  } cases[] = {{kArgb8888, DDSCAPS_TEXTURE, 4},
               {kRgb565, DDSCAPS_TEXTURE, 2},
               {RgbFormat(16, 0x7C00, 0x03E0, 0x1F, 0x8000), DDSCAPS_TEXTURE, 2},
               {RgbFormat(16, 0x0F00, 0x00F0, 0x0F, 0xF000), DDSCAPS_TEXTURE, 2},
               {RgbFormat(24, 0xFF0000, 0xFF00, 0xFF), DDSCAPS_OFFSCREENPLAIN, 3},
               {kXrgb8888, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 4}};
  for (const auto& c : cases) {
    DDSURFACEDESC2 d = SurfaceDesc(c.caps, 5, 3, c.format);
    Com<IDirectDrawSurface7> s;
    ASSERT_EQ(dd->CreateSurface(&d, s.out(), nullptr), DD_OK) << c.bytes;
    DDSURFACEDESC2 l{};
    l.dwSize = sizeof(l);
    ASSERT_EQ(s->Lock(nullptr, &l, DDLOCK_WAIT, nullptr), DD_OK);
    EXPECT_EQ(l.lPitch % 4, 0);
    EXPECT_GE(l.lPitch, 5 * c.bytes);
    EXPECT_EQ(l.ddpfPixelFormat.dwRGBBitCount, static_cast<DWORD>(c.bytes * 8));
    auto* p = static_cast<std::uint8_t*>(l.lpSurface);
    // x counts bytes here, not pixels. The largest value, at y = 2 and x = 19, is 62 + 133 + 1 =
    // 196, so the pattern fits a byte without wrapping.
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5 * c.bytes; ++x) p[y * l.lPitch + x] = static_cast<std::uint8_t>(y * 31 + x * 7 + 1);
    // One lock at a time: a second is refused while the first is out, and the refusal leaves the
    // first in force, since the Unlock that follows still succeeds.
    EXPECT_EQ(s->Lock(nullptr, &l, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
    ASSERT_EQ(s->Unlock(nullptr), DD_OK);
    EXPECT_EQ(s->Unlock(nullptr), DDERR_NOTLOCKED);
    // A rectangle lock points at its first pixel.
    RECT r = {2, 1, 4, 3};
    ASSERT_EQ(s->Lock(&r, &l, DDLOCK_READONLY, nullptr), DD_OK);
    // Pixel (2, 1) starts at byte 2 * bytes of row 1, so the pattern gives 31 + 14 * bytes + 1: 60
    // for 2-byte pixels, 74 for 3 and 88 for 4.
    EXPECT_EQ(*static_cast<std::uint8_t*>(l.lpSurface), static_cast<std::uint8_t>(31 + 2 * c.bytes * 7 + 1));
    ASSERT_EQ(s->Unlock(&r), DD_OK);
    // The left edge, 4, is still inside the width of 5, but the right edge, 6, is not: a rectangle
    // that is partly outside is refused, not clipped. The failed lock needs no Unlock.
    RECT outside = {4, 0, 6, 1};
    EXPECT_EQ(s->Lock(&outside, &l, 0, nullptr), DDERR_INVALIDRECT);
  }
  // Palettes, z-buffers and other non-RGB formats cannot hold pixels here.
  DDPIXELFORMAT palette{};
  palette.dwSize = sizeof(palette);
  palette.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
  palette.dwRGBBitCount = 8;
  DDSURFACEDESC2 d = SurfaceDesc(DDSCAPS_OFFSCREENPLAIN, 4, 4, palette);
  Com<IDirectDrawSurface7> s;
  EXPECT_EQ(dd->CreateSurface(&d, s.out(), nullptr), DDERR_INVALIDPIXELFORMAT);
  // Unlike the palette surface, a z-buffer can be created; it is the Lock that fails.
  DDSURFACEDESC2 z = SurfaceDesc(DDSCAPS_ZBUFFER, 4, 4, ZBufferFormat(16, 0xFFFF));
  ASSERT_EQ(dd->CreateSurface(&z, s.out(), nullptr), DD_OK);
  DDSURFACEDESC2 l{};
  l.dwSize = sizeof(l);
  EXPECT_EQ(s->Lock(nullptr, &l, 0, nullptr), DDERR_CANTLOCKSURFACE);
  // At 4 bytes a pixel this would take 40,000,000,000 bytes, more than 32 bits can count, so the
  // size has to be refused before anything is allocated.
  DDSURFACEDESC2 huge = SurfaceDesc(DDSCAPS_OFFSCREENPLAIN, 100000, 100000, kXrgb8888);
  EXPECT_EQ(dd->CreateSurface(&huge, s.out(), nullptr), DDERR_TOOBIGSIZE);
}

TEST(VideoSurface, MipChainLevelsAndDescriptions) {
  Com<IDirectDraw7> dd = NewDirectDraw();
  ASSERT_TRUE(dd);
  DDSURFACEDESC2 d = SurfaceDesc(DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX, 16, 4, kArgb8888);
  Com<IDirectDrawSurface7> top;
  ASSERT_EQ(dd->CreateSurface(&d, top.out(), nullptr), DD_OK);  // no count: the full chain
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof(desc);
  ASSERT_EQ(top->GetSurfaceDesc(&desc), DD_OK);
  // The longer side sets the length of the chain: 16, 8, 4, 2, 1 makes five levels. The shorter
  // side reaches 1 sooner and stays there.
  EXPECT_EQ(desc.dwMipMapCount, 5u);
  const DWORD sizes[5][2] = {{16, 4}, {8, 2}, {4, 1}, {2, 1}, {1, 1}};
  Com<IDirectDrawSurface7> level;
  // reset takes over a reference without adding one, so top and level would release the same
  // reference twice without this AddRef. Further down, the reference that GetAttachedSurface
  // returns is handed to reset directly.
  top->AddRef();
  level.reset(top.get());
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(level->GetSurfaceDesc(&desc), DD_OK);
    EXPECT_EQ(desc.dwWidth, sizes[i][0]) << i;
    EXPECT_EQ(desc.dwHeight, sizes[i][1]) << i;
    // A level counts itself and the levels below it, so the count falls from 5 at the top to 1 at
    // the last.
    EXPECT_EQ(desc.dwMipMapCount, static_cast<DWORD>(5 - i));
    DDSCAPS2 caps = {DDSCAPS_TEXTURE | DDSCAPS_MIPMAP, 0, 0, 0};
    // Starts null so that the last round, where no further level is found, has no stale pointer to
    // hand to reset.
    IDirectDrawSurface7* next = nullptr;
    HRESULT hr = level->GetAttachedSurface(&caps, &next);
    EXPECT_EQ(hr, i < 4 ? DD_OK : DDERR_NOTFOUND);
    level.reset(next);
  }
  // The count is read only when this flag is set. Without it, as in the first creation, the full
  // chain is made.
  d.dwFlags |= DDSD_MIPMAPCOUNT;
  d.dwMipMapCount = 6;  // more levels than the size allows
  EXPECT_EQ(dd->CreateSurface(&d, level.out(), nullptr), DDERR_INVALIDPARAMS);
  // A held level keeps the chain alive after the top is released.
  d.dwMipMapCount = 2;
  ASSERT_EQ(dd->CreateSurface(&d, top.out(), nullptr), DD_OK);
  DDSCAPS2 caps = {DDSCAPS_TEXTURE | DDSCAPS_MIPMAP, 0, 0, 0};
  ASSERT_EQ(top->GetAttachedSurface(&caps, level.out()), DD_OK);
  top.reset();
  ASSERT_EQ(level->GetSurfaceDesc(&desc), DD_OK);
  // With two levels the chain is 16 x 4 and 8 x 2, so a width of 8 shows that the held pointer
  // still reaches the second level.
  EXPECT_EQ(desc.dwWidth, 8u);
}

TEST(VideoSurface, BltStretchesAndConverts) {
  Com<IDirectDraw7> dd = NewDirectDraw();
  ASSERT_TRUE(dd);
  DDSURFACEDESC2 small = SurfaceDesc(DDSCAPS_OFFSCREENPLAIN, 2, 2, kXrgb8888);
  DDSURFACEDESC2 big = SurfaceDesc(DDSCAPS_OFFSCREENPLAIN, 4, 4, kXrgb8888);
  Com<IDirectDrawSurface7> a, b;
  ASSERT_EQ(dd->CreateSurface(&small, a.out(), nullptr), DD_OK);
  ASSERT_EQ(dd->CreateSurface(&big, b.out(), nullptr), DD_OK);
  // The source is red and green above blue and white. The top byte is left at zero because this
  // format has no alpha.
  Fill32(a.get(), {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}, 2);
  DDBLTFX fx{};
  fx.dwSize = sizeof(fx);
  fx.dwROP = SRCCOPY;
  // Enlarging repeats each pixel.
  ASSERT_EQ(b->Blt(nullptr, a.get(), nullptr, DDBLT_WAIT | DDBLT_DDFX, &fx), DD_OK);
  // A destination pixel takes the source pixel at half its coordinates, rounded down: (1, 1) reads
  // (0, 0), (2, 1) reads (1, 0), (1, 2) reads (0, 1) and (3, 3) reads (1, 1).
  EXPECT_RGB(DrawFixture::PixelOf(b.get(), 1, 1), 0xFF0000);
  EXPECT_RGB(DrawFixture::PixelOf(b.get(), 2, 1), 0x00FF00);
  EXPECT_RGB(DrawFixture::PixelOf(b.get(), 1, 2), 0x0000FF);
  EXPECT_RGB(DrawFixture::PixelOf(b.get(), 3, 3), 0xFFFFFF);
  // Shrinking averages: 4 x 4 into 1 x 1 is the mean of all.
  RECT one = {0, 0, 1, 1};
  ASSERT_EQ(a->Blt(&one, b.get(), nullptr, DDBLT_WAIT, nullptr), DD_OK);
  // Each channel is full in two of the four colour blocks, for instance red in the red and the
  // white one, so its mean is 255 / 2 = 127.5.
  EXPECT_RGB(DrawFixture::PixelOf(a.get(), 0, 0), Rgb(127.5, 127.5, 127.5));
  // Into 16 bits and back: 5-6-5 keeps the top bits of each channel.
  DDSURFACEDESC2 d565 = SurfaceDesc(DDSCAPS_OFFSCREENPLAIN, 2, 2, kRgb565);
  Com<IDirectDrawSurface7> c;
  ASSERT_EQ(dd->CreateSurface(&d565, c.out(), nullptr), DD_OK);
  Fill32(a.get(), {0xFF8040, 0x102030, 0x000000, 0xFFFFFF}, 2);
  ASSERT_EQ(c->Blt(nullptr, a.get(), nullptr, DDBLT_WAIT, nullptr), DD_OK);
  DDSURFACEDESC2 l{};
  l.dwSize = sizeof(l);
  ASSERT_EQ(c->Lock(nullptr, &l, DDLOCK_READONLY, nullptr), DD_OK);
  // The channels of 0xFF8040 lose their low bits: 255 >> 3 = 31, 128 >> 2 = 32 and 64 >> 3 = 8.
  EXPECT_EQ(*static_cast<std::uint16_t*>(l.lpSurface), (31 << 11) | (32 << 5) | 8);
  c->Unlock(nullptr);
  ASSERT_EQ(b->Blt(nullptr, c.get(), nullptr, DDBLT_WAIT, nullptr), DD_OK);
  // Widening scales to the full range instead of filling with zeros: 32 of 63 becomes 130 (0x82),
  // 8 of 31 becomes 66 (0x42), and 31 becomes 255, so white stays white.
  EXPECT_RGB(DrawFixture::PixelOf(b.get(), 0, 0), 0xFF8242);
  EXPECT_RGB(DrawFixture::PixelOf(b.get(), 3, 3), 0xFFFFFF);
  // Rectangles outside the surfaces, unknown flags and effects are refused.
  RECT outside = {3, 3, 5, 5};
  EXPECT_EQ(b->Blt(&outside, a.get(), nullptr, DDBLT_WAIT, nullptr), DDERR_INVALIDRECT);
  EXPECT_EQ(b->Blt(nullptr, a.get(), nullptr, DDBLT_WAIT | DDBLT_COLORFILL, &fx), DDERR_UNSUPPORTED);
  fx.dwDDFX = 2;  // a mirror effect
  EXPECT_EQ(b->Blt(nullptr, a.get(), nullptr, DDBLT_DDFX, &fx), DDERR_UNSUPPORTED);
  // A blit within one surface reads the source before writing.
  Fill32(b.get(), std::vector<std::uint32_t>(16, 0x000000), 4);
  Fill32(a.get(), {0x111111, 0x222222, 0x333333, 0x444444}, 2);
  ASSERT_EQ(b->Blt(nullptr, a.get(), nullptr, DDBLT_WAIT, nullptr), DD_OK);
  // The rectangles overlap. Copied in place from the top left, (1, 1) would take 0x111111, then
  // pass it to (2, 2) and on to (3, 3), which must instead get the old (2, 2), 0x444444.
  RECT from = {0, 0, 3, 3}, to = {1, 1, 4, 4};
  ASSERT_EQ(b->Blt(&to, b.get(), &from, DDBLT_WAIT, nullptr), DD_OK);
  EXPECT_RGB(DrawFixture::PixelOf(b.get(), 1, 1), 0x111111);
  EXPECT_RGB(DrawFixture::PixelOf(b.get(), 3, 3), 0x444444);
}

TEST(VideoSurface, PresentWritesTheWindowClientImage) {
  ScopedTarget target;
  DrawFixture f(64, 48);
  ASSERT_TRUE(f.Ready());
  // The table is given a pointer into this vector, so it must not be resized while the window is
  // registered. The fill value marks pixels that no present has written.
  std::vector<std::uint32_t> pixels(static_cast<size_t>(80) * 60, 0xABABABABu);
  const WindowHandle window = 42;
  // The last two arguments are the client area's screen position. Blits to the primary surface use
  // screen coordinates, so dest, which starts at (100, 200), lands at client pixel (0, 0).
  target.table.Set(window, {80, 60, 80 * 4, pixels.data()}, 100, 200);

  DDSURFACEDESC2 p = SurfaceDesc(DDSCAPS_PRIMARYSURFACE, 0, 0);
  // Leaves only the caps flag set, so that the zero width and height are not taken as a requested
  // size.
  p.dwFlags = DDSD_CAPS;
  Com<IDirectDrawSurface7> primary;
  ASSERT_EQ(f.dd->CreateSurface(&p, primary.out(), nullptr), DD_OK);
  RECT dest = {100, 200, 164, 248};
  EXPECT_EQ(primary->Blt(&dest, f.back.get(), nullptr, DDBLT_WAIT, nullptr), DDERR_NOCLIPPERATTACHED);
  Com<IDirectDrawClipper> clipper;
  ASSERT_EQ(f.dd->CreateClipper(0, clipper.out(), nullptr), DD_OK);
  ASSERT_EQ(primary->SetClipper(clipper.get()), DD_OK);
  // A clipper alone is not enough: the window it names is what leads to the client image. The two
  // refused blits do not count as presents, hence the count of 1 further down.
  EXPECT_EQ(primary->Blt(&dest, f.back.get(), nullptr, DDBLT_WAIT, nullptr), DDERR_NOHWND);
  ASSERT_EQ(clipper->SetHWnd(0, window), DD_OK);

  f.ClearTo(0xFF102030u);
  ASSERT_EQ(f.dev->BeginScene(), D3D_OK);
  f.Rect(32, 24, 64, 48, 0.5f, 0xFFC08040u);
  ASSERT_EQ(f.dev->EndScene(), D3D_OK);
  ASSERT_EQ(primary->Blt(&dest, f.back.get(), nullptr, DDBLT_WAIT, nullptr), DD_OK);
  EXPECT_EQ(target.table.PresentCount(window), 1);
  // The top byte of a client pixel is unused: compare colours only, and
  // whole words where nothing may be written.
  auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * 80 + x] & 0xFFFFFFu; };
  auto word = [&](int x, int y) { return pixels[static_cast<size_t>(y) * 80 + x]; };
  EXPECT_EQ(at(0, 0), 0x102030u);
  EXPECT_EQ(at(40, 30), 0xC08040u);
  EXPECT_EQ(at(63, 47), 0xC08040u);
  EXPECT_EQ(word(64, 47), 0xABABABABu);  // outside the destination: untouched
  EXPECT_EQ(word(10, 48), 0xABABABABu);

  // A destination partly off the client area is clipped.
  RECT shifted = {130, 230, 194, 278};
  ASSERT_EQ(primary->Blt(&shifted, f.back.get(), nullptr, DDBLT_WAIT, nullptr), DD_OK);
  EXPECT_EQ(at(79, 59), 0xC08040u);  // from source pixel (49, 29)
  EXPECT_EQ(at(30, 30), 0x102030u);  // from source pixel (0, 0)
  EXPECT_EQ(at(29, 29), 0x102030u);  // kept from the first present

  // A back buffer twice the window's size is averaged down.
  DDSURFACEDESC2 bd = SurfaceDesc(DDSCAPS_OFFSCREENPLAIN, 4, 4, kXrgb8888);
  Com<IDirectDrawSurface7> twice;
  ASSERT_EQ(f.dd->CreateSurface(&bd, twice.out(), nullptr), DD_OK);
  Fill32(twice.get(), {0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF, 0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000,
                       0x204060, 0x204060, 0x000000, 0x000000, 0x204060, 0x204060, 0x000000, 0x000000},
         4);
  RECT two = {100, 200, 102, 202};
  ASSERT_EQ(primary->Blt(&two, twice.get(), nullptr, DDBLT_WAIT, nullptr), DD_OK);
  // The block holds two black and two white pixels, a mean of 127.5, rounded up to 0x80. The other
  // blocks checked are of one colour, so they would show a wrong block being read.
  EXPECT_EQ(at(0, 0), 0x808080u);
  EXPECT_EQ(at(0, 1), 0x204060u);
  EXPECT_EQ(at(1, 1), 0x000000u);

  target.table.Remove(window);
  // The clipper still holds the handle, but with no image registered for it the result is the same
  // as with no window set.
  EXPECT_EQ(primary->Blt(&dest, f.back.get(), nullptr, DDBLT_WAIT, nullptr), DDERR_NOHWND);
}

TEST(VideoSurface, OtherThreadsTouchMemoryOnly) {
  DrawFixture f;
  ASSERT_TRUE(f.Ready());
  // A texture made and filled on another thread draws on the device's.
  Com<IDirectDrawSurface7> tex;
  std::thread([&] {
    MakeTexture(f.dd.get(), &tex, 1, 1, std::vector<std::uint32_t>{0xFF00FF00u}.data());
  }).join();
  ASSERT_TRUE(tex);
  ASSERT_EQ(f.dev->SetTexture(0, tex.get()), D3D_OK);
  // The diffuse colour is white, so the texture's own colour shows where one is bound, and plain
  // white where none is. The last check of this test relies on that.
  TLTexVertex v[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFFu, 0, 0}, {64, 0, 0.5f, 1, 0xFFFFFFFFu, 1, 0},
                      {0, 64, 0.5f, 1, 0xFFFFFFFFu, 0, 1}, {64, 64, 0.5f, 1, 0xFFFFFFFFu, 1, 1}};
  f.ClearTo(0xFF000000u);
  ASSERT_EQ(f.dev->BeginScene(), D3D_OK);
  ASSERT_EQ(f.dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, kTLTexFvf, v, 4, 0), D3D_OK);
  ASSERT_EQ(f.dev->EndScene(), D3D_OK);
  EXPECT_RGB(f.Pixel(10, 10), 0x00FF00);

  // Device calls and reading freshly drawn pixels need the device's thread.
  ASSERT_EQ(f.dev->BeginScene(), D3D_OK);
  ASSERT_EQ(f.dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, kTLTexFvf, v, 4, 0), D3D_OK);
  ASSERT_EQ(f.dev->EndScene(), D3D_OK);
  std::thread([&] {
    EXPECT_EQ(f.dev->BeginScene(), DDERR_WRONGTHREAD);
    EXPECT_EQ(f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), DDERR_WRONGTHREAD);
    DWORD value = 0;
    EXPECT_EQ(f.dev->GetRenderState(D3DRENDERSTATE_ZENABLE, &value), DDERR_WRONGTHREAD);
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof(d);
    EXPECT_EQ(f.back->Lock(nullptr, &d, DDLOCK_READONLY, nullptr), DDERR_WRONGTHREAD);
    // Releasing a bound, uploaded texture here hands its GL work back.
    tex.reset();
  }).join();
  // Starts as a non-null dummy, so that a null afterwards proves that GetTexture wrote it. The
  // null also shows that the binding did not keep the texture alive once its last reference had
  // gone.
  IDirectDrawSurface7* bound = reinterpret_cast<IDirectDrawSurface7*>(1);
  ASSERT_EQ(f.dev->GetTexture(0, &bound), D3D_OK);
  EXPECT_EQ(bound, nullptr);
  // Once read here, pixels can be locked anywhere.
  EXPECT_RGB(f.Pixel(10, 10), 0x00FF00);
  std::thread([&] { EXPECT_RGB(DrawFixture::PixelOf(f.back.get(), 20, 20), 0x00FF00); }).join();
  // The next draw runs without the released texture: the diffuse colour.
  f.ClearTo(0xFF000000u);
  ASSERT_EQ(f.dev->BeginScene(), D3D_OK);
  ASSERT_EQ(f.dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, kTLTexFvf, v, 4, 0), D3D_OK);
  ASSERT_EQ(f.dev->EndScene(), D3D_OK);
  EXPECT_RGB(f.Pixel(10, 10), 0xFFFFFF);
}

TEST(VideoSurface, ManagedTexturesSurviveEviction) {
  DrawFixture f;
  ASSERT_TRUE(f.Ready());
  Com<IDirectDrawSurface7> tex;
  DDSURFACEDESC2 d = SurfaceDesc(DDSCAPS_TEXTURE, 1, 1, kArgb8888);
  d.ddsCaps.dwCaps2 = DDSCAPS2_TEXTUREMANAGE;
  ASSERT_EQ(f.dd->CreateSurface(&d, tex.out(), nullptr), DD_OK);
  Fill32(tex.get(), {0xFF0000FFu}, 1);
  ASSERT_EQ(f.dev->SetTexture(0, tex.get()), D3D_OK);
  // Uploads the texture now, so that the eviction that follows has something to drop. The later
  // draw must then get the texels again from the surface's own memory, with the texture still
  // bound and no new SetTexture.
  ASSERT_EQ(f.dev->PreLoad(tex.get()), D3D_OK);
  ASSERT_EQ(f.d3d->EvictManagedTextures(), D3D_OK);
  TLTexVertex v[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFFu, 0, 0}, {64, 0, 0.5f, 1, 0xFFFFFFFFu, 1, 0},
                      {0, 64, 0.5f, 1, 0xFFFFFFFFu, 0, 1}, {64, 64, 0.5f, 1, 0xFFFFFFFFu, 1, 1}};
  f.ClearTo(0xFF000000u);
  ASSERT_EQ(f.dev->BeginScene(), D3D_OK);
  ASSERT_EQ(f.dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, kTLTexFvf, v, 4, 0), D3D_OK);
  ASSERT_EQ(f.dev->EndScene(), D3D_OK);
  EXPECT_RGB(f.Pixel(10, 10), 0x0000FF);
}

TEST(VideoSurface, DeviceContextsDrawIntoEveryColourFormat) {
  Com<IDirectDraw7> dd = NewDirectDraw();
  ASSERT_TRUE(dd);
  struct Case {
    DDPIXELFORMAT format;
    uint32_t red;  // a red pixel as the format writes it, alpha kept
  };
  // The expected alpha of 0x80 is the one filled in beforehand, so the case fails if drawing
  // through the DC clears or sets the alpha byte. In 5-6-5, full red is the top five bits, 0xF800.
  const Case cases[] = {{kXrgb8888, 0x00FF0000u}, {kArgb8888, 0x80FF0000u}, {kRgb565, 0xF800u}};
  for (const Case& c : cases) {
    DDSURFACEDESC2 d = SurfaceDesc(DDSCAPS_OFFSCREENPLAIN, 4, 2, c.format);
    Com<IDirectDrawSurface7> s;
    ASSERT_EQ(dd->CreateSurface(&d, s.out(), nullptr), DD_OK);
    DDSURFACEDESC2 l{};
    l.dwSize = sizeof(l);
    ASSERT_EQ(s->Lock(nullptr, &l, DDLOCK_WAIT, nullptr), DD_OK);
    const int bytes = static_cast<int>(c.format.dwRGBBitCount / 8);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x)
        Platform::Video::Internal::WriteRaw(static_cast<uint8_t*>(l.lpSurface) + y * l.lPitch + x * bytes, bytes,
                 c.format.dwRGBAlphaBitMask ? 0x80000000u : 0u);
    ASSERT_EQ(s->Unlock(nullptr), DD_OK);

    HDC dc = nullptr;
    ASSERT_EQ(s->GetDC(&dc), DD_OK);
    ASSERT_NE(dc, nullptr);
    HDC second = nullptr;
    // Only one DC can be out for a surface at a time, and until it is released it also holds the
    // surface locked.
    EXPECT_EQ(s->GetDC(&second), DDERR_DCALREADYCREATED);
    EXPECT_EQ(s->Lock(nullptr, &l, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);  // locked while the DC is out
    EXPECT_NE(Platform::SetPixel(dc, 2, 1, Platform::RGB(255, 0, 0)), Platform::CLR_INVALID);
    // The colour read through the DC carries no alpha: the raw pixel may be 0x80000000, yet it
    // reads as plain black.
    EXPECT_EQ(Platform::GetPixel(dc, 0, 0), Platform::RGB(0, 0, 0));
    // Releasing the wrong DC fails and leaves the real one out, so the next call still succeeds.
    // Releasing that one twice fails too.
    EXPECT_EQ(s->ReleaseDC(nullptr), DDERR_NODC);
    ASSERT_EQ(s->ReleaseDC(dc), DD_OK);
    EXPECT_EQ(s->ReleaseDC(dc), DDERR_NODC);

    ASSERT_EQ(s->Lock(nullptr, &l, DDLOCK_READONLY | DDLOCK_WAIT, nullptr), DD_OK);
    // Points at row 1, where pixel 2 was set. Its left neighbour is read as well, to show that the
    // write touched one pixel only, which matters most with 2-byte pixels.
    const auto* row = static_cast<const uint8_t*>(l.lpSurface) + l.lPitch;
    EXPECT_EQ(Platform::Video::Internal::ReadRaw(row + 2 * bytes, bytes), c.red) << bytes;
    EXPECT_EQ(Platform::Video::Internal::ReadRaw(row + 1 * bytes, bytes), c.format.dwRGBAlphaBitMask ? 0x80000000u : 0u) << bytes;
    ASSERT_EQ(s->Unlock(nullptr), DD_OK);
  }
  DDSURFACEDESC2 z = SurfaceDesc(DDSCAPS_ZBUFFER, 4, 4, ZBufferFormat(16, 0xFFFF));
  Com<IDirectDrawSurface7> depth;
  ASSERT_EQ(dd->CreateSurface(&z, depth.out(), nullptr), DD_OK);
  HDC dc = nullptr;
  // Depth surfaces refuse a DC as they refuse a Lock, and the caller's handle is null after the
  // failure.
  EXPECT_EQ(depth->GetDC(&dc), DDERR_CANTCREATEDC);
  EXPECT_EQ(dc, nullptr);
}
