// Helpers of the drawing-layer tests: a device drawing into a small back
// buffer, pixel reads with a tolerance, and vertex formats.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/video/DirectDraw.h"

namespace VideoTest {

using namespace Platform::Video;

/// Releases a COM-shaped object at the end of a scope.
template <typename T>
struct Com {
  T* p = nullptr;
  Com() = default;
  explicit Com(T* t) : p(t) {}
  ~Com() { reset(); }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  Com(Com&& o) noexcept : p(o.p) { o.p = nullptr; }
  Com& operator=(Com&& o) noexcept {
    if (this != &o) {
      reset();
      p = o.p;
      o.p = nullptr;
    }
    return *this;
  }
  void reset(T* t = nullptr) {
    if (p) p->Release();
    p = t;
  }
  T** out() {
    reset();
    return &p;
  }
  T* operator->() const { return p; }
  T* get() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

inline DDSURFACEDESC2 SurfaceDesc(DWORD caps, DWORD width, DWORD height) {
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof(d);
  d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  d.ddsCaps.dwCaps = caps;
  d.dwWidth = width;
  d.dwHeight = height;
  return d;
}

inline DDSURFACEDESC2 SurfaceDesc(DWORD caps, DWORD width, DWORD height, const DDPIXELFORMAT& format) {
  DDSURFACEDESC2 d = SurfaceDesc(caps, width, height);
  d.dwFlags |= DDSD_PIXELFORMAT;
  d.ddpfPixelFormat = format;
  return d;
}

inline const DDPIXELFORMAT kArgb8888 = RgbFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
inline const DDPIXELFORMAT kXrgb8888 = RgbFormat(32, 0xFF0000, 0xFF00, 0xFF);
inline const DDPIXELFORMAT kRgb565 = RgbFormat(16, 0xF800, 0x07E0, 0x001F);

/// Channel-wise comparison of 0x..RRGGBB colours with a tolerance of 2.
inline ::testing::AssertionResult RgbNear(const char* actualText, const char* expectedText, std::uint32_t actual,
                                          std::uint32_t expected) {
  for (int shift = 0; shift <= 16; shift += 8) {
    int a = static_cast<int>((actual >> shift) & 0xFF), e = static_cast<int>((expected >> shift) & 0xFF);
    if (std::abs(a - e) > 2) {
      char text[160];
      std::snprintf(text, sizeof(text), "%s is 0x%06X, %s is 0x%06X (tolerance 2 per channel)", actualText,
                    actual & 0xFFFFFF, expectedText, expected & 0xFFFFFF);
      return ::testing::AssertionFailure() << text;
    }
  }
  return ::testing::AssertionSuccess();
}
#define EXPECT_RGB(actual, expected) EXPECT_PRED_FORMAT2(::VideoTest::RgbNear, actual, expected)

/// 0xRRGGBB from 0-255 channel values given as floats (rounded).
inline std::uint32_t Rgb(double r, double g, double b) {
  auto c = [](double v) { return static_cast<std::uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); };
  return (c(r) << 16) | (c(g) << 8) | c(b);
}

struct TLVertex {
  float x, y, z, rhw;
  DWORD diffuse;
};
inline constexpr DWORD kTLFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

struct TLTexVertex {
  float x, y, z, rhw;
  DWORD diffuse;
  float u, v;
};
inline constexpr DWORD kTLTexFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

/// A device of the machine in effect drawing into a w x h 32-bit back buffer
/// with a 32-bit z-buffer; ready inside no scene.
class DrawFixture {
public:
  explicit DrawFixture(int w = 64, int h = 64, const GUID& device = IID_IDirect3DRGBDevice) : width(w), height(h) {
    EXPECT_EQ(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(dd.out()), IID_IDirectDraw7, nullptr), DD_OK);
    if (!dd) return;
    EXPECT_EQ(dd->SetCooperativeLevel(1, DDSCL_NORMAL), DD_OK);
    EXPECT_EQ(dd->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(d3d.out())), DD_OK);
    DDSURFACEDESC2 b = SurfaceDesc(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE, w, h, kXrgb8888);
    EXPECT_EQ(dd->CreateSurface(&b, back.out(), nullptr), DD_OK);
    DDSURFACEDESC2 z = SurfaceDesc(DDSCAPS_ZBUFFER, w, h, ZBufferFormat(32, 0xFFFFFF));
    EXPECT_EQ(dd->CreateSurface(&z, depth.out(), nullptr), DD_OK);
    EXPECT_EQ(back->AddAttachedSurface(depth.get()), DD_OK);
    EXPECT_EQ(d3d->CreateDevice(device, back.get(), dev.out()), D3D_OK);
  }
  bool Ready() const { return static_cast<bool>(dev); }

  /// The pixel at (x, y) of the back buffer as 0x00RRGGBB.
  std::uint32_t Pixel(int x, int y) { return PixelOf(back.get(), x, y); }

  static std::uint32_t PixelOf(IDirectDrawSurface7* surface, int x, int y) {
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof(d);
    if (surface->Lock(nullptr, &d, DDLOCK_READONLY | DDLOCK_WAIT, nullptr) != DD_OK) return 0xDEADBEEF;
    std::uint32_t v = *reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(d.lpSurface) + y * d.lPitch + x * 4);
    surface->Unlock(nullptr);
    return v & 0xFFFFFF;
  }

  void ClearTo(D3DCOLOR colour) { EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, colour, 1.0f, 0), D3D_OK); }

  /// A screen-space rectangle as a triangle strip drawn clockwise.
  HRESULT Rect(float x0, float y0, float x1, float y1, float z, D3DCOLOR colour) {
    TLVertex v[4] = {{x0, y0, z, 1.0f, colour}, {x1, y0, z, 1.0f, colour}, {x0, y1, z, 1.0f, colour},
                     {x1, y1, z, 1.0f, colour}};
    return dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, kTLFvf, v, 4, 0);
  }

  int width, height;
  Com<IDirectDraw7> dd;
  Com<IDirect3D7> d3d;
  Com<IDirectDrawSurface7> back;
  Com<IDirectDrawSurface7> depth;
  Com<IDirect3DDevice7> dev;
};

/// Creates a texture of the given format and fills it with 0xAARRGGBB
/// texels (converted with the format's masks) from a row-major array.
inline Com<IDirectDrawSurface7>* MakeTexture(IDirectDraw7* dd, Com<IDirectDrawSurface7>* out, int w, int h,
                                            const std::uint32_t* argb, DWORD extraCaps = 0, int mipLevels = 1) {
  DDSURFACEDESC2 d = SurfaceDesc(DDSCAPS_TEXTURE | extraCaps, w, h, kArgb8888);
  if (mipLevels > 1) {
    d.ddsCaps.dwCaps |= DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;
    d.dwFlags |= DDSD_MIPMAPCOUNT;
    d.dwMipMapCount = static_cast<DWORD>(mipLevels);
  }
  EXPECT_EQ(dd->CreateSurface(&d, out->out(), nullptr), DD_OK);
  if (!*out || !argb) return out;
  DDSURFACEDESC2 l{};
  l.dwSize = sizeof(l);
  EXPECT_EQ((*out)->Lock(nullptr, &l, DDLOCK_WRITEONLY | DDLOCK_WAIT, nullptr), DD_OK);
  for (int y = 0; y < h; ++y)
    std::memcpy(static_cast<std::uint8_t*>(l.lpSurface) + y * l.lPitch, argb + y * w, static_cast<size_t>(w) * 4);
  EXPECT_EQ((*out)->Unlock(nullptr), DD_OK);
  return out;
}

}  // namespace VideoTest
