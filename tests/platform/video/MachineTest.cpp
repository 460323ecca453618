// Enumeration of the real machine and of described machines, driver
// capabilities, video memory, and the refused full-screen paths.
#include <string>
#include <vector>

#include "platform/WindowBackend.h"
#include "tests/platform/video/VideoFixture.h"

using namespace VideoTest;

namespace {

const GUID kSecondGuid = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};

// Installs a machine for one test and returns to the real one afterwards.
struct ScopedMachine {
  explicit ScopedMachine(const MachineDescription& m) { SetMachineDescription(&m); }
  ~ScopedMachine() { SetMachineDescription(nullptr); }
};

struct Driver {
  bool primary;
  std::string description, name;
  MonitorHandle monitor;
};

std::vector<Driver> Drivers(DWORD flags) {
  std::vector<Driver> out;
  DirectDrawEnumerateExA(
      [](GUID* guid, char* description, char* name, void* context, MonitorHandle monitor) -> BOOL {
        static_cast<std::vector<Driver>*>(context)->push_back({guid == nullptr, description, name, monitor});
        return 1;
      },
      &out, flags);
  return out;
}

struct Device {
  std::string name;
  D3DDEVICEDESC7 desc;
};

std::vector<Device> Devices(IDirect3D7* d3d) {
  std::vector<Device> out;
  d3d->EnumDevices(
      [](char*, char* name, D3DDEVICEDESC7* desc, void* context) -> HRESULT {
        static_cast<std::vector<Device>*>(context)->push_back({name, *desc});
        return D3DENUMRET_OK;
      },
      &out);
  return out;
}

MachineDescription TwoAdapters() {
  MachineDescription m;
  AdapterInfo primary;
  primary.description = "Primary display";
  primary.driverFile = "nv4_disp.dll";
  primary.deviceId = 0x0110;
  primary.videoMemory = 32u << 20;
  primary.desktop = {800, 600, 32, 75, false};
  primary.modes = {{640, 480, 16, 60, false}, {640, 480, 32, 60, false}, {800, 600, 32, 75, true}};
  primary.devices = {DeviceInfo::Software(), DeviceInfo::Hardware(), DeviceInfo::HardwareTnL(),
                     DeviceInfo::Reference()};
  primary.devices[1].zBufferEnumResult = DDERR_NOZBUFFERHW;
  AdapterInfo second = primary;
  second.primary = false;
  second.guid = kSecondGuid;
  second.description = "Second display";
  second.name = "display2";
  second.monitor = 2;
  second.driverFile = "vtdisp.dll";
  second.devices = {DeviceInfo::HardwareTnL()};
  m.adapters = {primary, second};
  return m;
}

Com<IDirectDraw7> Create(GUID* guid, HRESULT* result = nullptr) {
  Com<IDirectDraw7> dd;
  HRESULT hr = DirectDrawCreateEx(guid, reinterpret_cast<void**>(dd.out()), IID_IDirectDraw7, nullptr);
  if (result) *result = hr;
  return dd;
}

}  // namespace

TEST(VideoMachine, RealMachineHasSoftwareDeviceAndScreenMode) {
  // The screen's mode comes from the window layer's display.
  Platform::SetOffscreenDisplay(1280, 1024, 32, 0);
  std::vector<Driver> drivers = Drivers(DDENUM_ATTACHEDSECONDARYDEVICES);
  ASSERT_EQ(drivers.size(), 1u);
  EXPECT_TRUE(drivers[0].primary);
  Com<IDirectDraw7> dd = Create(nullptr);
  ASSERT_TRUE(dd);
  DDSURFACEDESC2 mode{};
  mode.dwSize = sizeof(mode);
  ASSERT_EQ(dd->GetDisplayMode(&mode), DD_OK);
  EXPECT_EQ(mode.dwWidth, 1280u);
  EXPECT_EQ(mode.dwHeight, 1024u);
  EXPECT_EQ(mode.ddpfPixelFormat.dwRGBBitCount, 32u);
  EXPECT_EQ(mode.dwRefreshRate, 60u);  // an unknown rate is reported as 60 Hz
  Com<IDirect3D7> d3d;
  ASSERT_EQ(dd->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(d3d.out())), DD_OK);
  std::vector<Device> devices = Devices(d3d.get());
  ASSERT_GE(devices.size(), 1u);
  EXPECT_TRUE(devices[0].desc.deviceGUID == IID_IDirect3DRGBDevice);
  EXPECT_FALSE(devices[0].desc.dwDevCaps & D3DDEVCAPS_HWRASTERIZATION);
  EXPECT_EQ(devices.size(), HasHardwareRasterizer() ? 2u : 1u);
  if (devices.size() == 2) {
    EXPECT_TRUE(devices[1].desc.deviceGUID == IID_IDirect3DTnLHalDevice);
    EXPECT_TRUE(devices[1].desc.dwDevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
  }
  // The modes include the desktop's and 640 x 480 at 16 bits.
  int desktop = 0, small16 = 0;
  dd->EnumDisplayModes(0, nullptr, &desktop, [](DDSURFACEDESC2* d, void* c) -> HRESULT {
    int* counts = static_cast<int*>(c);
    if (d->dwWidth == 1280 && d->dwHeight == 1024 && d->ddpfPixelFormat.dwRGBBitCount == 32) ++counts[0];
    return DDENUMRET_OK;
  });
  dd->EnumDisplayModes(0, nullptr, &small16, [](DDSURFACEDESC2* d, void* c) -> HRESULT {
    if (d->dwWidth == 640 && d->dwHeight == 480 && d->ddpfPixelFormat.dwRGBBitCount == 16) ++*static_cast<int*>(c);
    return DDENUMRET_OK;
  });
  EXPECT_EQ(desktop, 1);
  EXPECT_EQ(small16, 1);
  // A later object sees the display as it is then.
  Platform::SetOffscreenDisplay(1600, 900, 16, 75);
  Com<IDirectDraw7> later = Create(nullptr);
  ASSERT_TRUE(later);
  ASSERT_EQ(later->GetDisplayMode(&mode), DD_OK);
  EXPECT_EQ(mode.dwWidth, 1600u);
  EXPECT_EQ(mode.dwHeight, 900u);
  EXPECT_EQ(mode.ddpfPixelFormat.dwRGBBitCount, 16u);
  EXPECT_EQ(mode.dwRefreshRate, 75u);
  Platform::SetOffscreenDisplay(1024, 768, 32, 60);
}

TEST(VideoMachine, DescribedAdaptersDevicesAndFormats) {
  ScopedMachine machine(TwoAdapters());
  std::vector<Driver> primaryOnly = Drivers(0);
  ASSERT_EQ(primaryOnly.size(), 1u);
  EXPECT_EQ(primaryOnly[0].description, "Primary display");
  std::vector<Driver> all = Drivers(DDENUM_ATTACHEDSECONDARYDEVICES);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_FALSE(all[1].primary);
  EXPECT_EQ(all[1].name, "display2");
  EXPECT_EQ(all[1].monitor, 2u);

  GUID second = kSecondGuid;
  Com<IDirectDraw7> dd = Create(&second);
  ASSERT_TRUE(dd);
  DDDEVICEIDENTIFIER2 id{};
  ASSERT_EQ(dd->GetDeviceIdentifier(&id, 0), DD_OK);
  EXPECT_STREQ(id.szDriver, "vtdisp.dll");
  GUID unknown = {1, 2, 3, {0}};
  HRESULT hr = DD_OK;
  EXPECT_FALSE(Create(&unknown, &hr));
  EXPECT_TRUE(FAILED(hr));

  dd = Create(nullptr);
  ASSERT_TRUE(dd);
  Com<IDirect3D7> d3d;
  ASSERT_EQ(dd->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(d3d.out())), DD_OK);
  std::vector<Device> devices = Devices(d3d.get());
  ASSERT_EQ(devices.size(), 4u);
  const GUID* order[] = {&IID_IDirect3DRGBDevice, &IID_IDirect3DHALDevice, &IID_IDirect3DTnLHalDevice,
                         &IID_IDirect3DRefDevice};
  for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(devices[i].desc.deviceGUID == *order[i]) << i;
  EXPECT_TRUE(devices[1].desc.dwDevCaps & D3DDEVCAPS_HWRASTERIZATION);
  EXPECT_FALSE(devices[1].desc.dwDevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
  EXPECT_TRUE(devices[2].desc.dwDevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
  EXPECT_EQ(devices[0].desc.dwDeviceRenderBitDepth, DDBD_16 | DDBD_24 | DDBD_32);
  EXPECT_TRUE(devices[0].desc.dpcTriCaps.dwRasterCaps & D3DPRASTERCAPS_FOGTABLE);

  // Z-buffer formats are listed, then the device's enumeration result.
  std::vector<DWORD> depths;
  auto collect = [](DDPIXELFORMAT* f, void* c) -> HRESULT {
    static_cast<std::vector<DWORD>*>(c)->push_back(f->dwZBufferBitDepth);
    return D3DENUMRET_OK;
  };
  EXPECT_EQ(d3d->EnumZBufferFormats(IID_IDirect3DRGBDevice, collect, &depths), D3D_OK);
  EXPECT_EQ(depths, (std::vector<DWORD>{16, 32}));
  EXPECT_EQ(d3d->EnumZBufferFormats(IID_IDirect3DHALDevice, collect, &depths), DDERR_NOZBUFFERHW);

  // Display modes in order, the stereo one flagged.
  std::vector<DDSURFACEDESC2> modes;
  ASSERT_EQ(dd->EnumDisplayModes(0, nullptr, &modes,
                                 [](DDSURFACEDESC2* d, void* c) -> HRESULT {
                                   static_cast<std::vector<DDSURFACEDESC2>*>(c)->push_back(*d);
                                   return DDENUMRET_OK;
                                 }),
            DD_OK);
  ASSERT_EQ(modes.size(), 3u);
  EXPECT_EQ(modes[0].ddpfPixelFormat.dwRGBBitCount, 16u);
  EXPECT_EQ(modes[0].ddpfPixelFormat.dwRBitMask, 0xF800u);
  EXPECT_FALSE(modes[1].ddsCaps.dwCaps2 & DDSCAPS2_STEREOSURFACELEFT);
  EXPECT_TRUE(modes[2].ddsCaps.dwCaps2 & DDSCAPS2_STEREOSURFACELEFT);
  EXPECT_EQ(modes[2].dwRefreshRate, 75u);

  // A described hardware device draws (with llvmpipe when there is no GPU).
  ASSERT_EQ(dd->SetCooperativeLevel(0, DDSCL_NORMAL), DD_OK);
  DDSURFACEDESC2 b = SurfaceDesc(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE, 8, 8);
  Com<IDirectDrawSurface7> back;
  ASSERT_EQ(dd->CreateSurface(&b, back.out(), nullptr), DD_OK);
  Com<IDirect3DDevice7> dev;
  ASSERT_EQ(d3d->CreateDevice(IID_IDirect3DTnLHalDevice, back.get(), dev.out()), D3D_OK);
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF123456u, 1.0f, 0), D3D_OK);
  EXPECT_RGB(DrawFixture::PixelOf(back.get(), 3, 3), 0x123456);
  // Without an attached z-buffer, z clears are refused.
  EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_ZBUFFER_NOTPRESENT);
  Com<IDirect3DDevice7> none;
  GUID missing = {9, 9, 9, {9}};
  EXPECT_EQ(d3d->CreateDevice(missing, back.get(), none.out()), DDERR_INVALIDPARAMS);
}

TEST(VideoMachine, DescribedFailuresAreReturned) {
  struct Case {
    const char* call;
    HRESULT AdapterFailures::*field;
    HRESULT code;
  } cases[] = {{"create", &AdapterFailures::create, DDERR_GENERIC},
               {"identifier", &AdapterFailures::deviceIdentifier, DDERR_INVALIDOBJECT},
               {"caps", &AdapterFailures::caps, DDERR_GENERIC},
               {"modes", &AdapterFailures::enumDisplayModes, DDERR_GENERIC},
               {"direct3d", &AdapterFailures::direct3D, E_NOINTERFACE},
               {"level", &AdapterFailures::cooperativeLevel, DDERR_GENERIC},
               {"primary", &AdapterFailures::primarySurface, DDERR_OUTOFVIDEOMEMORY},
               {"clipper", &AdapterFailures::clipper, DDERR_OUTOFMEMORY},
               {"render", &AdapterFailures::renderSurface, DDERR_OUTOFVIDEOMEMORY},
               {"zbuffer", &AdapterFailures::zBuffer, DDERR_OUTOFVIDEOMEMORY},
               {"attach", &AdapterFailures::attachSurface, DDERR_CANNOTATTACHSURFACE}};
  for (const Case& c : cases) {
    MachineDescription m = TwoAdapters();
    m.adapters[0].failures.*c.field = c.code;
    ScopedMachine machine(m);
    HRESULT created = DD_OK;
    Com<IDirectDraw7> dd = Create(nullptr, &created);
    // Walk the framework's steps and keep the first failure.
    HRESULT first = created;
    auto step = [&](HRESULT hr) {
      if (first == DD_OK) first = hr;
    };
    if (dd) {
      DDDEVICEIDENTIFIER2 id{};
      step(dd->GetDeviceIdentifier(&id, 0));
      DDCAPS caps{};
      caps.dwSize = sizeof(caps);
      step(dd->GetCaps(&caps, nullptr));
      step(dd->EnumDisplayModes(0, nullptr, nullptr, [](DDSURFACEDESC2*, void*) -> HRESULT { return 1; }));
      Com<IDirect3D7> d3d;
      step(dd->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(d3d.out())));
      step(dd->SetCooperativeLevel(0, DDSCL_NORMAL));
      DDSURFACEDESC2 p = SurfaceDesc(DDSCAPS_PRIMARYSURFACE, 0, 0);
      p.dwFlags = DDSD_CAPS;
      Com<IDirectDrawSurface7> primary, back, z;
      step(dd->CreateSurface(&p, primary.out(), nullptr));
      Com<IDirectDrawClipper> clipper;
      step(dd->CreateClipper(0, clipper.out(), nullptr));
      DDSURFACEDESC2 b = SurfaceDesc(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE, 8, 8);
      step(dd->CreateSurface(&b, back.out(), nullptr));
      DDSURFACEDESC2 zd = SurfaceDesc(DDSCAPS_ZBUFFER, 8, 8, ZBufferFormat(16, 0xFFFF));
      step(dd->CreateSurface(&zd, z.out(), nullptr));
      if (back && z) step(back->AddAttachedSurface(z.get()));
    }
    EXPECT_EQ(first, c.code) << c.call;
  }
}

TEST(VideoMachine, VideoMemoryIsCountedAndReturned) {
  MachineDescription m = TwoAdapters();
  m.adapters[0].videoMemory = 64 * 64 * 4 * 3;  // three 64 x 64 32-bit surfaces
  ScopedMachine machine(m);
  Com<IDirectDraw7> dd = Create(nullptr);
  ASSERT_TRUE(dd);
  ASSERT_EQ(dd->SetCooperativeLevel(0, DDSCL_NORMAL), DD_OK);
  DDSCAPS2 video = {DDSCAPS_VIDEOMEMORY, 0, 0, 0};
  DWORD total = 0, free = 0;
  ASSERT_EQ(dd->GetAvailableVidMem(&video, &total, &free), DD_OK);
  EXPECT_EQ(total, 49152u);
  EXPECT_EQ(free, 49152u);
  DDSURFACEDESC2 d = SurfaceDesc(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, 64, 64, kXrgb8888);
  Com<IDirectDrawSurface7> s[4];
  for (int i = 0; i < 3; ++i) ASSERT_EQ(dd->CreateSurface(&d, s[i].out(), nullptr), DD_OK) << i;
  EXPECT_EQ(dd->CreateSurface(&d, s[3].out(), nullptr), DDERR_OUTOFVIDEOMEMORY);
  // Without a placement asked for, a surface falls back to system memory.
  DDSURFACEDESC2 any = SurfaceDesc(DDSCAPS_OFFSCREENPLAIN, 64, 64, kXrgb8888);
  ASSERT_EQ(dd->CreateSurface(&any, s[3].out(), nullptr), DD_OK);
  DDSCAPS2 caps{};
  s[3]->GetCaps(&caps);
  EXPECT_TRUE(caps.dwCaps & DDSCAPS_SYSTEMMEMORY);
  ASSERT_EQ(dd->GetAvailableVidMem(&video, &total, &free), DD_OK);
  EXPECT_EQ(free, 0u);
  s[0].reset();
  ASSERT_EQ(dd->GetAvailableVidMem(&video, &total, &free), DD_OK);
  EXPECT_EQ(free, 16384u);
  // Managed textures never use it up.
  DDSURFACEDESC2 t = SurfaceDesc(DDSCAPS_TEXTURE, 128, 128, kArgb8888);
  t.ddsCaps.dwCaps2 = DDSCAPS2_TEXTUREMANAGE;
  Com<IDirectDrawSurface7> managed;
  EXPECT_EQ(dd->CreateSurface(&t, managed.out(), nullptr), DD_OK);
  t.ddsCaps.dwCaps |= DDSCAPS_SYSTEMMEMORY;  // a memory flag with management is ignored
  EXPECT_EQ(dd->CreateSurface(&t, managed.out(), nullptr), DD_OK);
  DDSURFACEDESC2 plainManaged = SurfaceDesc(DDSCAPS_OFFSCREENPLAIN, 8, 8, kXrgb8888);
  plainManaged.ddsCaps.dwCaps2 = DDSCAPS2_TEXTUREMANAGE;  // only textures are managed
  Com<IDirectDrawSurface7> refused;
  EXPECT_EQ(dd->CreateSurface(&plainManaged, refused.out(), nullptr), DDERR_INVALIDCAPS);
  DDCAPS driver{};
  driver.dwSize = sizeof(driver);
  ASSERT_EQ(dd->GetCaps(&driver, nullptr), DD_OK);
  EXPECT_EQ(driver.dwVidMemFree, 16384u);
  EXPECT_TRUE(driver.dwFXCaps & DDFXCAPS_BLTARITHSTRETCHY);
  EXPECT_TRUE(driver.dwCaps2 & DDCAPS2_CANRENDERWINDOWED);
  driver.dwSize = 100;
  EXPECT_EQ(dd->GetCaps(&driver, nullptr), DDERR_INVALIDPARAMS);
}

TEST(VideoMachine, FullScreenFlippingAndModeChangesAreRefused) {
  Com<IDirectDraw7> dd = Create(nullptr);
  ASSERT_TRUE(dd);
  DDSURFACEDESC2 p = SurfaceDesc(DDSCAPS_PRIMARYSURFACE, 0, 0);
  p.dwFlags = DDSD_CAPS;
  Com<IDirectDrawSurface7> primary;
  EXPECT_EQ(dd->CreateSurface(&p, primary.out(), nullptr), DDERR_NOCOOPERATIVELEVELSET);
  EXPECT_EQ(dd->SetCooperativeLevel(1, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE | DDSCL_ALLOWREBOOT), DDERR_NOEXCLUSIVEMODE);
  EXPECT_EQ(dd->SetDisplayMode(640, 480, 16, 0, 0), DDERR_UNSUPPORTEDMODE);
  ASSERT_EQ(dd->SetCooperativeLevel(1, DDSCL_NORMAL | DDSCL_FPUSETUP), DD_OK);
  DDSURFACEDESC2 flip = p;
  flip.dwFlags |= DDSD_BACKBUFFERCOUNT;
  flip.dwBackBufferCount = 1;
  flip.ddsCaps.dwCaps |= DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
  EXPECT_EQ(dd->CreateSurface(&flip, primary.out(), nullptr), DDERR_NOFLIPHW);
  DDSURFACEDESC2 stereo = p;
  stereo.ddsCaps.dwCaps2 = DDSCAPS2_STEREOSURFACELEFT;
  EXPECT_EQ(dd->CreateSurface(&stereo, primary.out(), nullptr), DDERR_NOSTEREOHARDWARE);
  ASSERT_EQ(dd->CreateSurface(&p, primary.out(), nullptr), DD_OK);
  EXPECT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DDERR_NOTFLIPPABLE);
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof(d);
  EXPECT_EQ(primary->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DDERR_CANTLOCKSURFACE);
  EXPECT_EQ(primary->IsLost(), DD_OK);
}

TEST(VideoMachine, EmulatedVerticalBlankFollowsRefreshRate) {
  MachineDescription m = TwoAdapters();
  m.adapters[0].desktop.refreshRate = 100;  // 10 ms frames
  ScopedMachine machine(m);
  Com<IDirectDraw7> dd = Create(nullptr);
  ASSERT_TRUE(dd);
  EXPECT_EQ(dd->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr), DD_OK);
  BOOL inBlank = 0;
  ASSERT_EQ(dd->GetVerticalBlankStatus(&inBlank), DD_OK);
  DWORD line = 0;
  HRESULT hr = dd->GetScanLine(&line);
  EXPECT_TRUE(hr == DDERR_VERTICALBLANKINPROGRESS || (hr == DD_OK && line < 600)) << hr;
  EXPECT_EQ(dd->WaitForVerticalBlank(DDWAITVB_BLOCKEND, nullptr), DD_OK);
  EXPECT_EQ(dd->WaitForVerticalBlank(0x2, nullptr), DDERR_INVALIDPARAMS);
}
