// The DirectDraw framework on described machines: sizes and rounding,
// refusal codes, antialias levels, z-buffer formats, full-screen refusal,
// and what Present shows in each present mode.
#include <vector>

#include "platform/video/WindowPresentTarget.h"
#include "tests/viewer/video/VideoTestSupport.h"
#include "viewer/video/DX7Framework.h"

using namespace VideoTest;
using namespace VideoDX7;

namespace {

// The hardware flag does more than name a device class: the driver and video memory refusals apply
// only with it, and an antialias request is dropped without it.
const unsigned kWindowedHardware = FrameworkFlag::kWindowed | FrameworkFlag::kHardware;

// Creates a framework on the engine window for the primary adapter's
// device.
HRESULT CreateOn(DX7Framework& framework, unsigned flags, const DD::GUID& device) {
  return framework.Create(flags, nullptr, &device, nullptr, nullptr, 0);
}

// Fills the back buffer: pixels inside the logical area (x < lw, y < lh)
// red, the rest blue.
void FillBackBuffer(DX7Framework& f) {
  DD::DDSURFACEDESC2 d{};
  // DirectDraw checks dwSize to recognise the structure, so it must be set before the descriptor
  // is passed to Lock.
  d.dwSize = sizeof(d);
  ASSERT_EQ(f.BackBuffer()->Lock(nullptr, &d, DD::DDLOCK_WRITEONLY | DD::DDLOCK_WAIT, nullptr), DD::DD_OK);
  // lPitch counts bytes and may be larger than the visible row, so the row address is worked out
  // on a byte pointer and only then treated as 32-bit pixels. This relies on a 32-bit back buffer.
  for (int y = 0; y < f.BackBufferHeight(); ++y)
    for (int x = 0; x < f.BackBufferWidth(); ++x)
      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch)[x] =
          x < f.LogicalWidth() && y < f.LogicalHeight() ? 0xFF0000u : 0x0000FFu;
  ASSERT_EQ(f.BackBuffer()->Unlock(nullptr), DD::DD_OK);
}

}  // namespace

// The framework's first constructor argument is the rounding step. With step 4, 642 x 401 becomes
// 644 x 404, but at antialias level 1 it becomes 1284 x 802, and 802 is not a multiple of 4. The
// logical size stays 642 x 401 in both cases.
TEST(VideoFramework, BackBufferSizesFollowTheFirstResizeOnly) {
  struct Case {
    int width, height, antialias;
    int backWidth, backHeight;
  };
  const Case cases[] = {
      {640, 400, 0, 640, 400},
      {642, 401, 0, 644, 404},  // rounded up to the step of 4
      {642, 401, 1, 1284, 802},  // antialiasing doubles, no rounding
  };
  ScopedMachine machine(Machine({Adapter({DD::DeviceInfo::Hardware()})}));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " antialias " << c.antialias);
    EngineFixture engine(c.width, c.height);
    DX7Framework f(4, c.antialias);
    ASSERT_EQ(CreateOn(f, kWindowedHardware, DD::IID_IDirect3DHALDevice), DD::DD_OK);
    EXPECT_EQ(f.AntialiasLevel(), c.antialias);
    EXPECT_EQ(f.LogicalWidth(), c.width);
    EXPECT_EQ(f.LogicalHeight(), c.height);
    EXPECT_EQ(f.BackBufferWidth(), c.backWidth);
    EXPECT_EQ(f.BackBufferHeight(), c.backHeight);
    DD::DDSURFACEDESC2 d{};
    d.dwSize = sizeof(d);
    ASSERT_EQ(f.BackBuffer()->GetSurfaceDesc(&d), DD::DD_OK);
    EXPECT_EQ(static_cast<int>(d.dwWidth), c.backWidth);
    EXPECT_EQ(static_cast<int>(d.dwHeight), c.backHeight);
    // The z-buffer must have the size of the rounded or doubled back buffer, not that of the
    // window.
    ASSERT_EQ(f.ZBuffer()->GetSurfaceDesc(&d), DD::DD_OK);
    EXPECT_EQ(static_cast<int>(d.dwWidth), c.backWidth);

    // A later resize changes only the window size.
    EXPECT_EQ(f.Resize(800, 500), 0);
    EXPECT_EQ(f.WindowWidth(), 800);
    EXPECT_EQ(f.WindowHeight(), 500);
    EXPECT_EQ(f.LogicalWidth(), c.width);
    EXPECT_EQ(f.BackBufferWidth(), c.backWidth);
    EXPECT_EQ(f.Teardown(), DD::DD_OK);
    EXPECT_EQ(f.Device(), nullptr);
  }
}

TEST(VideoFramework, EachFailingStepReturnsItsCodeAndLeavesNothing) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing. Each one spoils a
    // single property of an otherwise working adapter, so the code returned belongs to that
    // property.
    void (*describe)(DD::AdapterInfo& adapter);
    HRESULT expected;
  };
  // Several causes share a code: creating, attaching and finding a format for the z-buffer all
  // give kZBufferFailed. Running out of video memory at that same step is passed through
  // unchanged, so a caller can tell it apart. Driver file names are matched without regard to
  // case, and 0x4FFFFF is one byte short of 5 MiB.
  const Case cases[] = {
      {"DirectDrawCreateEx", [](DD::AdapterInfo& a) { a.failures.create = DD::E_FAIL; }, Result::kNoDevice},
      {"cooperative level", [](DD::AdapterInfo& a) { a.failures.cooperativeLevel = DD::E_FAIL; }, Result::kNoMode},
      {"no Direct3D", [](DD::AdapterInfo& a) { a.direct3D = false; }, Result::kNoDirect3D},
      {"device creation", [](DD::AdapterInfo& a) { a.devices[0].createResult = DD::E_FAIL; },
       Result::kDeviceFailed},
      {"z-buffer creation", [](DD::AdapterInfo& a) { a.failures.zBuffer = DD::E_FAIL; }, Result::kZBufferFailed},
      {"no z-buffer formats", [](DD::AdapterInfo& a) { a.devices[0].zBufferFormats.clear(); },
       Result::kZBufferFailed},
      {"z-buffer attachment", [](DD::AdapterInfo& a) { a.failures.attachSurface = DD::E_FAIL; },
       Result::kZBufferFailed},
      {"primary surface", [](DD::AdapterInfo& a) { a.failures.primarySurface = DD::E_FAIL; },
       Result::kPrimaryFailed},
      {"clipper", [](DD::AdapterInfo& a) { a.failures.clipper = DD::E_FAIL; }, Result::kClipperFailed},
      {"8-bit desktop", [](DD::AdapterInfo& a) { a.desktop.bitsPerPixel = 8; }, Result::kDisplayModeFailed},
      {"unknown desktop", [](DD::AdapterInfo& a) { a.hasDesktop = false; }, Result::kDisplayModeFailed},
      {"back buffer", [](DD::AdapterInfo& a) { a.failures.renderSurface = DD::E_FAIL; }, Result::kBackBufferFailed},
      {"no texture formats", [](DD::AdapterInfo& a) { a.devices[0].textureFormats.clear(); },
       Result::kNoTextureFormats},
      {"refused driver in capitals", [](DD::AdapterInfo& a) { a.driverFile = "VTDISP.DLL"; },
       Result::kHardwareRefused},
      {"refused driver", [](DD::AdapterInfo& a) { a.driverFile = "SiSGRV.dll"; }, Result::kHardwareRefused},
      {"too little video memory", [](DD::AdapterInfo& a) { a.videoMemory = 0x4FFFFF; }, Result::kHardwareRefused},
      {"video memory used up", [](DD::AdapterInfo& a) { a.failures.zBuffer = DD::DDERR_OUTOFVIDEOMEMORY; },
       DD::DDERR_OUTOFVIDEOMEMORY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DD::AdapterInfo adapter = Adapter({DD::DeviceInfo::Hardware()});
    // The adapter is changed before it is copied into the machine description; a change made
    // afterwards would not reach the framework.
    c.describe(adapter);
    ScopedMachine machine(Machine({adapter}));
    EngineFixture engine(64, 48);
    DX7Framework f(4, 1);
    EXPECT_EQ(CreateOn(f, kWindowedHardware, DD::IID_IDirect3DHALDevice), c.expected);
    // The getters must be null whichever step failed, so Create has to give back what the earlier
    // steps had already made and not only the object it was working on.
    EXPECT_EQ(f.DirectDraw(), nullptr);
    EXPECT_EQ(f.Device(), nullptr);
    EXPECT_EQ(f.Primary(), nullptr);
    EXPECT_EQ(f.BackBuffer(), nullptr);
    EXPECT_EQ(f.ZBuffer(), nullptr);
    EXPECT_TRUE(f.TextureFormats().empty());
    // Present may be called on a framework whose creation failed; it reports the missing primary
    // surface and does not touch it.
    EXPECT_EQ(f.Present(true), Result::kNoPrimary);
  }
  // The same video memory is enough for a software device: no refusal
  // rules apply without the hardware flag.
  DD::AdapterInfo small = Adapter({DD::DeviceInfo::Software()});
  // This is 1 MiB, well below the amount refused above, and the driver file is a refused one too,
  // so either rule would stop creation if it were applied here.
  small.videoMemory = 0x100000;
  small.driverFile = "vtdisp.dll";
  ScopedMachine machine(Machine({small}));
  EngineFixture engine(64, 48);
  DX7Framework f(4, 0);
  EXPECT_EQ(CreateOn(f, FrameworkFlag::kWindowed, DD::IID_IDirect3DRGBDevice), DD::DD_OK);
  EXPECT_EQ(f.SurfaceMemory(), DD::DDSCAPS_SYSTEMMEMORY);
  // The driver file name is still recorded even though it is not checked for a software device.
  EXPECT_EQ(f.DriverFile(), "vtdisp.dll");
}

TEST(VideoFramework, MissingArgumentsAreInvalid) {
  ScopedMachine machine(Machine({Adapter({DD::DeviceInfo::Software()})}));
  EngineFixture engine(32, 32);
  // One framework serves all three calls: no device GUID, a required mode that is missing, and
  // full screen without a mode. Each is refused without leaving a DirectDraw object behind.
  DX7Framework f(4, 0);
  EXPECT_EQ(f.Create(FrameworkFlag::kWindowed, nullptr, nullptr, nullptr, nullptr, 0), DD::E_INVALIDARG);
  EXPECT_EQ(f.Create(FrameworkFlag::kWindowed | FrameworkFlag::kModeRequired, nullptr, &DD::IID_IDirect3DRGBDevice,
                     nullptr, nullptr, 0),
            DD::E_INVALIDARG);
  EXPECT_EQ(f.Create(FrameworkFlag::kFullscreen, nullptr, &DD::IID_IDirect3DRGBDevice, nullptr, nullptr, 0),
            DD::E_INVALIDARG);
  EXPECT_EQ(f.DirectDraw(), nullptr);
}

TEST(VideoFramework, WithoutAnEngineWindowNothingIsMade) {
  ScopedMachine machine(Machine({Adapter({DD::DeviceInfo::Software()})}));
  ViewerTest::ViewerCore core;  // no window created
  // Create is given no window and looks for the engine's own through the core, so the missing
  // window only shows up inside the call.
  DX7Framework f(4, 0);
  EXPECT_EQ(CreateOn(f, FrameworkFlag::kWindowed, DD::IID_IDirect3DRGBDevice), DD::E_INVALIDARG);
  EXPECT_EQ(core->GetInstance(Kind::Window), nullptr);  // the window object made for asking is gone again
}

TEST(VideoFramework, FullscreenIsRefusedAndTheWindowRestored) {
  ScopedMachine machine(Machine({Adapter({DD::DeviceInfo::Hardware()})}));
  EngineFixture engine(64, 48);
  // Style and rectangle are read before the attempt, because going full screen may change both and
  // the refusal has to put them back.
  const intptr_t style = Platform::GetWindowLongPtr(engine.Hwnd(), Platform::GWL_STYLE);
  Platform::RECT before;
  Platform::GetWindowRect(engine.Hwnd(), &before);
  // The mode is filled in completely so that the call gets past the argument check; without it the
  // result would be E_INVALIDARG and not kNoMode.
  DD::DDSURFACEDESC2 mode{};
  mode.dwSize = sizeof(mode);
  mode.dwWidth = 640;
  mode.dwHeight = 480;
  mode.ddpfPixelFormat = DD::RgbFormat(32, 0xFF0000, 0xFF00, 0xFF);
  DX7Framework f(4, 0);
  EXPECT_EQ(f.Create(FrameworkFlag::kFullscreen | FrameworkFlag::kHardware, nullptr, &DD::IID_IDirect3DHALDevice,
                     &mode, nullptr, 1),
            Result::kNoMode);
  EXPECT_EQ(Platform::GetWindowLongPtr(engine.Hwnd(), Platform::GWL_STYLE), style);
  Platform::RECT after;
  Platform::GetWindowRect(engine.Hwnd(), &after);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  EXPECT_EQ(after.right, before.right);
  EXPECT_EQ(after.bottom, before.bottom);
}

TEST(VideoFramework, AntialiasLevelFollowsHardwareAndCapabilities) {
  struct Case {
    const char* what;
    bool hardware;
    DD::DWORD fxCaps;
    DD::DWORD rasterCaps;
    int asked, expected;
  };
  const DD::DWORD stretch = DD::DDFXCAPS_BLTARITHSTRETCHY;
  const DD::DWORD sortIndependent = DD::D3DPRASTERCAPS_ANTIALIASSORTINDEPENDENT;
  // Level 1 needs both the hardware flag and arithmetic stretching, and falls to 0 without either.
  // Level 2 also needs the sort-independent capability; without it the level drops to 1, not to 0.
  const Case cases[] = {
      {"hardware with stretching", true, stretch, 0, 1, 1},
      {"no arithmetic stretching", true, 0, 0, 1, 0},
      {"software device", false, stretch, 0, 1, 0},
      {"level 2 without scene antialiasing", true, stretch, 0, 2, 1},
      {"level 2 with scene antialiasing", true, stretch, sortIndependent, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DD::DeviceInfo device = DD::DeviceInfo::Hardware();
    // The raster capability is added to those the device already has, while fxCaps below is
    // replaced, so a case with 0 really removes stretching.
    device.rasterCaps |= c.rasterCaps;
    DD::AdapterInfo adapter = Adapter({device});
    adapter.fxCaps = c.fxCaps;
    ScopedMachine machine(Machine({adapter}));
    EngineFixture engine(16, 12);
    DX7Framework f(4, c.asked);
    // The HAL device GUID is passed even in the software case, so the expected level 0 there comes
    // from the missing kHardware flag and not from the device.
    ASSERT_EQ(CreateOn(f, FrameworkFlag::kWindowed | (c.hardware ? FrameworkFlag::kHardware : 0),
                       DD::IID_IDirect3DHALDevice),
              DD::DD_OK);
    EXPECT_EQ(f.AntialiasLevel(), c.expected);
    // Levels 1 and 2 both double the 16-pixel width to 32; level 2 does not enlarge the buffer any
    // further.
    EXPECT_EQ(f.BackBufferWidth(), c.expected > 0 ? 32 : 16);
  }
}

TEST(VideoFramework, ZBufferFormatMatchesTheBackBufferElse16BitsElseTheOnlyOne) {
  struct Case {
    const char* what;
    std::vector<DD::DDPIXELFORMAT> formats;
    int expectedBits;  // 0: creation fails
  };
  // A lone format is accepted whatever its depth, so one 24-bit entry works. Two 24-bit entries
  // fail, since neither matches 32 or 16 bits and there is no longer a single one to fall back on.
  const Case cases[] = {
      {"32 bits like the back buffer", {DD::ZBufferFormat(16, 0xFFFF), DD::ZBufferFormat(32, 0xFFFFFF)}, 32},
      {"else the first 16-bit one", {DD::ZBufferFormat(24, 0xFFFFFF), DD::ZBufferFormat(16, 0xFFFF)}, 16},
      {"else the only one", {DD::ZBufferFormat(24, 0xFFFFFF)}, 24},
      {"else none", {DD::ZBufferFormat(24, 0xFFFFFF), DD::ZBufferFormat(24, 0xFFFFFF)}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DD::DeviceInfo device = DD::DeviceInfo::Software();
    device.zBufferFormats = c.formats;
    ScopedMachine machine(Machine({Adapter({device})}));
    EngineFixture engine(16, 16);
    DX7Framework f(4, 0);
    // A z format handed in is not used for a windowed framework.
    DD::DDPIXELFORMAT given = DD::ZBufferFormat(16, 0xFFFF);
    // The 16-bit format handed in would show in the first case, where 32 is expected although the
    // device offers 16 as well.
    HRESULT hr = f.Create(FrameworkFlag::kWindowed, nullptr, &DD::IID_IDirect3DRGBDevice, nullptr, &given, 0);
    if (c.expectedBits == 0) {
      EXPECT_EQ(hr, Result::kZBufferFailed);
      // There is no z-buffer to inspect after a failed creation, so the remaining checks are
      // skipped.
      continue;
    }
    ASSERT_EQ(hr, DD::DD_OK);
    DD::DDPIXELFORMAT format{};
    format.dwSize = sizeof(format);
    ASSERT_EQ(f.ZBuffer()->GetPixelFormat(&format), DD::DD_OK);
    EXPECT_EQ(static_cast<int>(format.dwZBufferBitDepth), c.expectedBits);
  }
  // No z-buffer when asked for none.
  ScopedMachine machine(Machine({Adapter({DD::DeviceInfo::Software()})}));
  EngineFixture engine(16, 16);
  DX7Framework f(4, 0);
  ASSERT_EQ(CreateOn(f, FrameworkFlag::kWindowed | FrameworkFlag::kNoZBuffer, DD::IID_IDirect3DRGBDevice), DD::DD_OK);
  EXPECT_EQ(f.ZBuffer(), nullptr);
}

TEST(VideoFramework, PresentModesPickThePartOfTheBackBufferShown) {
  // Antialias level 1: an 8 x 6 window over a 16 x 12 back buffer whose
  // logical area (the top-left 8 x 6) is red and the rest blue. Pixel (7, 0)
  // tells the two sources apart: the whole buffer shrunk gives blue there,
  // the logical area red.
  Platform::Video::PresentIntoWindows();
  ScopedMachine machine(Machine({Adapter({DD::DeviceInfo::Hardware()})}));
  EngineFixture engine(8, 6);
  DX7Framework f(4, 1);
  ASSERT_EQ(CreateOn(f, kWindowedHardware, DD::IID_IDirect3DHALDevice), DD::DD_OK);
  // The pixel reasoning depends on this doubling. Shrinking 16 x 12 to 8 x 6 takes pixel (7, 0)
  // from columns 14 and 15, outside the red area that ends at column 7; without doubling the whole
  // buffer would be red.
  ASSERT_EQ(f.BackBufferWidth(), 16);
  FillBackBuffer(f);
  const uint32_t red = 0xFF0000, blue = 0x0000FF;

  // The steps depend on each other and must keep their order, since the framework remembers
  // whether a half frame was shown and the window keeps its old pixels. In the second step only
  // the top rows are redrawn, so (7, 5) is still blue from the first.
  struct Step {
    int mode;
    uint32_t top, bottom;  // pixels (7, 0) and (7, 5) after the present
  };
  const Step steps[] = {
      {PresentMode::kNormal, blue, blue},     // the whole back buffer
      {PresentMode::kFirstHalf, red, blue},   // first in mode 2: top half only
      {PresentMode::kFirstHalf, red, red},    // then the whole logical area
      {PresentMode::kRefining, red, red},     // half frame shown: logical area
      {PresentMode::kNormal, blue, blue},     // clears the half-frame flag
      {PresentMode::kRefining, blue, blue},   // now the whole back buffer
      {PresentMode::kAccumulating, red, red},
      {PresentMode::kPreview, red, red},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "mode " << s.mode);
    f.SetPresentMode(s.mode);
    ASSERT_EQ(f.Present(true), DD::DD_OK);
    EXPECT_RGB(engine.ClientPixel(7, 0), s.top);
    EXPECT_RGB(engine.ClientPixel(7, 5), s.bottom);
    // The top-left pixel is red in both sources, so it only confirms that something from the back
    // buffer arrived.
    EXPECT_RGB(engine.ClientPixel(0, 0), red);
  }
  // Each step counts as one present, including the one that shows only the top half.
  EXPECT_EQ(engine.PresentCount(), static_cast<uint32_t>(std::size(steps)));

  // After the window grows, the frame is stretched into it.
  ASSERT_TRUE(static_cast<Window*>(engine.core->GetInstance(Kind::Window))->SetClientSize(16, 12));
  // The framework is told the new size separately from the window. Its logical area stays 8 x 6
  // and is stretched by two, so window pixel (15, 11) comes from (7, 5), which is red; an unscaled
  // copy would not reach that corner.
  f.Resize(16, 12);
  f.SetPresentMode(PresentMode::kPreview);
  ASSERT_EQ(f.Present(true), DD::DD_OK);
  EXPECT_RGB(engine.ClientPixel(15, 11), red);
  EXPECT_EQ(f.DrawText(0, 0, "text", 0), DD::DD_OK);
  EXPECT_EQ(f.DrawText(0, 0, nullptr, 0), DD::DDERR_INVALIDPARAMS);
}
