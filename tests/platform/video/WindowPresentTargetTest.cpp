// Presenting into the client image of a window of the window layer.
#include <vector>

#include "platform/Window.h"
#include "platform/WindowBackend.h"
#include "platform/video/WindowPresentTarget.h"
#include "tests/platform/video/VideoFixture.h"

using namespace VideoTest;

// Checks that a blit to the primary surface ends up in the client image of the window set on its
// clipper. The destination is given in screen coordinates, so the test depends on the window's
// position and border to know which client pixels change. A small source with a different value in
// each texel shows that placement and orientation survive. The same blit is then repeated after
// the window is destroyed and has to fail.
TEST(VideoWindowPresent, BlitsToThePrimaryLandInTheWindowsClientImage) {
  Platform::WNDCLASSEX c;
  c.lpfnWndProc = &Platform::DefWindowProc;
  c.lpszClassName = "PresentWindow";
  Platform::RegisterClassEx(&c);
  // A bordered window: the client area starts one pixel in.
  Platform::HWND hwnd = Platform::CreateWindowEx(0, "PresentWindow", "", Platform::WS_POPUP | Platform::WS_BORDER, 100,
                                                 200, 10, 8, 0, 0, nullptr, nullptr);
  ASSERT_NE(hwnd, 0u);
  Platform::Video::PresentIntoWindows();

  Com<IDirectDraw7> dd;
  ASSERT_EQ(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(dd.out()), IID_IDirectDraw7, nullptr), DD_OK);
  ASSERT_EQ(dd->SetCooperativeLevel(0, DDSCL_NORMAL), DD_OK);
  DDSURFACEDESC2 p = SurfaceDesc(DDSCAPS_PRIMARYSURFACE, 0, 0);
  // Drops the width and height flags that SurfaceDesc sets, because a primary surface takes its
  // size from the display mode.
  p.dwFlags = DDSD_CAPS;
  Com<IDirectDrawSurface7> primary;
  ASSERT_EQ(dd->CreateSurface(&p, primary.out(), nullptr), DD_OK);
  Com<IDirectDrawClipper> clipper;
  ASSERT_EQ(dd->CreateClipper(0, clipper.out(), nullptr), DD_OK);
  ASSERT_EQ(primary->SetClipper(clipper.get()), DD_OK);
  ASSERT_EQ(clipper->SetHWnd(0, hwnd), DD_OK);

  DDSURFACEDESC2 d = SurfaceDesc(DDSCAPS_OFFSCREENPLAIN, 2, 2, kXrgb8888);
  Com<IDirectDrawSurface7> source;
  ASSERT_EQ(dd->CreateSurface(&d, source.out(), nullptr), DD_OK);
  DDSURFACEDESC2 l{};
  l.dwSize = sizeof(l);
  ASSERT_EQ(source->Lock(nullptr, &l, DDLOCK_WRITEONLY | DDLOCK_WAIT, nullptr), DD_OK);
  // Texels run from 0x102030 at (0, 0) to 0x102033 at (1, 1); rows are stepped by lPitch, which
  // may exceed the row's width in bytes.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x)
      reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(l.lpSurface) + y * l.lPitch)[x] =
          0x00102030u + static_cast<std::uint32_t>(y * 2 + x);
  ASSERT_EQ(source->Unlock(nullptr), DD_OK);

  // The client origin is (101, 201), so 104 - 101 = 3 and 205 - 201 = 4; right and bottom are
  // exclusive, giving 2 x 2 pixels and no stretching.
  RECT dest = {104, 205, 106, 207};  // client pixels (3, 4) to (4, 5)
  ASSERT_EQ(primary->Blt(&dest, source.get(), nullptr, DDBLT_WAIT, nullptr), DD_OK);
  {
    Platform::ClientImage image(hwnd);
    // The 10 x 8 window loses one border pixel on each side.
    ASSERT_EQ(image.Width(), 8);
    ASSERT_EQ(image.Height(), 6);
    EXPECT_EQ(image.Pixel(3, 4) & 0xFFFFFFu, 0x102030u);
    EXPECT_EQ(image.Pixel(4, 5) & 0xFFFFFFu, 0x102033u);
    EXPECT_EQ(image.Pixel(2, 4), 0u);
    EXPECT_EQ(image.PresentCount(), 1u);
  }
  // A window that is gone has nowhere to present.
  Platform::DestroyWindow(hwnd);
  EXPECT_EQ(primary->Blt(&dest, source.get(), nullptr, DDBLT_WAIT, nullptr), DDERR_NOHWND);
  Platform::Video::SetPresentTarget(nullptr);
}
