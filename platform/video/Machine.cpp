/*
 * Builds the description of adapters, devices, formats and display modes that enumeration works
 * from. The device factories start from one common capability set and then override identity and
 * acceleration flags. RealMachine joins the window layer's screen mode with the EGL backends into
 * a single adapter. CurrentMachine returns a copy of the installed description if there is one and
 * otherwise calls RealMachine afresh, so the real machine's description is not cached here. The
 * installed description is the shared state, and one mutex guards it.
 */
#include "platform/video/Machine.h"

#include <mutex>
#include <optional>

#include "platform/Window.h"
#include "platform/video/GLApi.h"

namespace Platform::Video {

const GUID IID_IDirectDraw7 = {0x15e65ec0, 0x3b9c, 0x11d2, {0xb9, 0x2f, 0x00, 0x60, 0x97, 0x97, 0xea, 0x5b}};
const GUID IID_IDirect3D7 = {0xf5049e77, 0x4861, 0x11d2, {0xa4, 0x07, 0x00, 0xa0, 0xc9, 0x06, 0x29, 0xa8}};
const GUID IID_IDirectDrawSurface7 = {0x06675a80, 0x3b9b, 0x11d2, {0xb9, 0x2f, 0x00, 0x60, 0x97, 0x97, 0xea, 0x5b}};
const GUID IID_IDirect3DRGBDevice = {0xa4665c60, 0x2673, 0x11cf, {0xa3, 0x1a, 0x00, 0xaa, 0x00, 0xb9, 0x33, 0x56}};
const GUID IID_IDirect3DHALDevice = {0x84e63de0, 0x46aa, 0x11cf, {0x81, 0x6f, 0x00, 0x00, 0xc0, 0x20, 0x15, 0x6e}};
const GUID IID_IDirect3DTnLHalDevice = {0xf5049e78, 0x4861, 0x11d2, {0xa4, 0x07, 0x00, 0xa0, 0xc9, 0x06, 0x29, 0xa8}};
const GUID IID_IDirect3DRefDevice = {0x50936643, 0x13e9, 0x11d1, {0x89, 0xaa, 0x00, 0xa0, 0xc9, 0x05, 0x41, 0x29}};

namespace {

std::mutex gMutex;
// Guarded by gMutex. Empty means the real machine is in effect; an installed description with no
// adapters is a different state and reports a machine without any.
std::optional<MachineDescription> gDescribed;

// What every device of the layer can do: the whole fixed-function pipeline
// is drawn the same way whichever GL device backs it.
DeviceInfo BaseDevice() {
  // Fields not set here keep the DeviceInfo defaults: null GUID, software rasterizer, no
  // acceleration flags. A factory built on this must set the GUID itself, since device choice
  // compares it.
  DeviceInfo d;
  d.rasterCaps = D3DPRASTERCAPS_PAT | D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE |
                 D3DPRASTERCAPS_ZBIAS | D3DPRASTERCAPS_FOGRANGE | D3DPRASTERCAPS_WFOG | D3DPRASTERCAPS_ZFOG;
  d.textureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_PROJECTED;
  d.textureFilterCaps = D3DPTFILTERCAPS_NEAREST | D3DPTFILTERCAPS_LINEAR | D3DPTFILTERCAPS_MIPNEAREST |
                        D3DPTFILTERCAPS_MIPLINEAR | D3DPTFILTERCAPS_LINEARMIPNEAREST |
                        D3DPTFILTERCAPS_LINEARMIPLINEAR | D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                        D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                        D3DPTFILTERCAPS_MAGFLINEAR;
  d.zBufferFormats = StandardZBufferFormats();
  d.textureFormats = StandardTextureFormats();
  return d;
}

// The screen's current mode as the window layer reports it (the configured
// display of the offscreen backend); false when there is no screen to ask.
bool QueryScreenMode(DisplayModeInfo* out) {
  Platform::DEVMODE mode;
  if (!Platform::EnumDisplaySettings(nullptr, Platform::ENUM_CURRENT_SETTINGS, &mode)) return false;
  // A value in mode counts only when its bit in dmFields is set. Width and height are both
  // required, while a missing depth or rate falls back to a default. On failure *out is left
  // untouched.
  const std::uint32_t size = Platform::DM_PELSWIDTH | Platform::DM_PELSHEIGHT;
  if ((mode.dmFields & size) != size || mode.dmPelsWidth == 0 || mode.dmPelsHeight == 0) return false;
  out->width = mode.dmPelsWidth;
  out->height = mode.dmPelsHeight;
  out->bitsPerPixel = (mode.dmFields & Platform::DM_BITSPERPEL) && mode.dmBitsPerPel ? mode.dmBitsPerPel : 32;
  // An unknown rate counts as 60 Hz: 0 would stop frame pacing.
  out->refreshRate =
      (mode.dmFields & Platform::DM_DISPLAYFREQUENCY) && mode.dmDisplayFrequency ? mode.dmDisplayFrequency : 60;
  out->stereo = false;
  return true;
}

}  // namespace

DeviceInfo DeviceInfo::Software() {
  DeviceInfo d = BaseDevice();
  d.guid = IID_IDirect3DRGBDevice;
  d.description = "Software rasterizer";
  d.name = "Software";
  return d;
}

DeviceInfo DeviceInfo::Hardware() {
  DeviceInfo d = BaseDevice();
  d.guid = IID_IDirect3DHALDevice;
  d.description = "Hardware rasterizer";
  d.name = "Hardware";
  d.hardwareRasterization = true;
  d.rasterizer = Rasterizer::Hardware;
  return d;
}

DeviceInfo DeviceInfo::HardwareTnL() {
  // Starting from Hardware() keeps hardwareRasterization and the hardware rasterizer choice, so a
  // change made there reaches this device too.
  DeviceInfo d = Hardware();
  d.guid = IID_IDirect3DTnLHalDevice;
  d.description = "Hardware transform and lighting";
  d.name = "Hardware TnL";
  d.transformAndLighting = true;
  return d;
}

// Keeps the software rasterizer and leaves both acceleration flags false, so it differs from
// Software() only in GUID and texts.
DeviceInfo DeviceInfo::Reference() {
  DeviceInfo d = BaseDevice();
  d.guid = IID_IDirect3DRefDevice;
  d.description = "Reference rasterizer";
  d.name = "Reference";
  return d;
}

DDPIXELFORMAT RgbFormat(DWORD bits, DWORD red, DWORD green, DWORD blue, DWORD alpha) {
  DDPIXELFORMAT f{};
  f.dwSize = sizeof(DDPIXELFORMAT);
  // The flag follows the mask because MakeLayout ignores an alpha mask that comes without
  // DDPF_ALPHAPIXELS. An alpha of 0 thus describes a format whose spare bits carry no meaning.
  f.dwFlags = DDPF_RGB | (alpha ? DDPF_ALPHAPIXELS : 0);
  f.dwRGBBitCount = bits;
  f.dwRBitMask = red;
  f.dwGBitMask = green;
  f.dwBBitMask = blue;
  f.dwRGBAlphaBitMask = alpha;
  return f;
}

DDPIXELFORMAT ZBufferFormat(DWORD bits, DWORD zMask) {
  DDPIXELFORMAT f{};
  f.dwSize = sizeof(DDPIXELFORMAT);
  // DDPF_RGB stays unset, so MakeLayout refuses this format as a colour layout.
  f.dwFlags = DDPF_ZBUFFER;
  f.dwZBufferBitDepth = bits;
  f.dwZBitMask = zMask;
  return f;
}

std::vector<DDPIXELFORMAT> StandardTextureFormats() {
  return {RgbFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u), RgbFormat(32, 0xFF0000, 0xFF00, 0xFF),
          RgbFormat(16, 0xF800, 0x07E0, 0x001F),           RgbFormat(16, 0x7C00, 0x03E0, 0x001F),
          RgbFormat(16, 0x7C00, 0x03E0, 0x001F, 0x8000),   RgbFormat(16, 0x0F00, 0x00F0, 0x000F, 0xF000)};
}

std::vector<DDPIXELFORMAT> StandardZBufferFormats() {
  return {ZBufferFormat(16, 0xFFFF), ZBufferFormat(32, 0xFFFFFF)};
}

std::vector<DisplayModeInfo> StandardModes(const DisplayModeInfo& desktop) {
  static const DWORD sizes[][2] = {{640, 480},   {800, 600},   {1024, 768},  {1152, 864},
                                   {1280, 720},  {1280, 1024}, {1600, 1200}, {1920, 1080}};
  std::vector<DisplayModeInfo> modes;
  bool desktopListed = false;
  for (const auto& s : sizes) {
    // Both sides must fit. A 1366x768 desktop at 32 bits keeps 640x480, 800x600, 1024x768 and
    // 1280x720, each at two depths, and drops 1152x864 for its height; the desktop mode is then
    // appended as the ninth entry.
    if (s[0] > desktop.width || s[1] > desktop.height) continue;
    for (DWORD bits : {16u, 32u}) {
      modes.push_back({s[0], s[1], bits, desktop.refreshRate, false});
      if (s[0] == desktop.width && s[1] == desktop.height && bits == desktop.bitsPerPixel) desktopListed = true;
    }
  }
  // A desktop of standard size but another depth, such as 1024x768 at 24 bits, is also appended.
  // The flag prevents a duplicate when the loop has already listed the exact mode.
  if (!desktopListed) modes.push_back(desktop);
  return modes;
}

MachineDescription RealMachine() {
  DisplayModeInfo screen;
  bool haveScreen = QueryScreenMode(&screen);
  const Internal::EglBackend* software = Internal::SoftwareBackend();
  const Internal::EglBackend* hardware = Internal::HardwareBackend();
  AdapterInfo adapter;
  adapter.primary = true;
  // Without a screen to ask, the display mode is unknown: GetDisplayMode
  // fails and no full-screen modes are listed.
  adapter.hasDesktop = haveScreen;
  if (haveScreen) {
    adapter.desktop = screen;
    adapter.modes = StandardModes(screen);
  }
  // The adapter takes its identity from the hardware backend when both exist. With neither, it
  // keeps the AdapterInfo defaults and its device list stays empty.
  const Internal::EglBackend* main = hardware ? hardware : software;
  if (main) {
    adapter.driverFile = main->driverFile;
    adapter.driverDescription = main->renderer;
    adapter.vendorId = main->vendorId;
    adapter.deviceId = main->deviceId;
    adapter.subSysId = main->subSysId;
    adapter.revision = main->revision;
    // Derived from the backend's ids, so equal ids give an equal GUID on every call. Device id and
    // revision are cut to their low 16 bits, and one byte tells hardware from software.
    adapter.deviceIdentifier = {0x6d727600u ^ main->vendorId,
                                static_cast<WORD>(main->deviceId),
                                static_cast<WORD>(main->revision),
                                {'m', 'r', 'v', 'd', 'e', 'v', static_cast<BYTE>(hardware ? 1 : 0), 0}};
  }
  // The order of these two blocks is the order of the device list: software first, then hardware.
  // The renderer name is added to the description only; name stays as the factory set it.
  if (software) {
    DeviceInfo device = DeviceInfo::Software();
    device.description += " (" + software->renderer + ")";
    adapter.devices.push_back(device);
  }
  if (hardware) {
    DeviceInfo device = DeviceInfo::HardwareTnL();
    device.description += " (" + hardware->renderer + ")";
    adapter.devices.push_back(device);
  }
  MachineDescription machine;
  machine.adapters.push_back(adapter);
  return machine;
}

void SetMachineDescription(const MachineDescription* machine) {
  // The description is copied under the lock, so the caller's object need not outlive the call.
  std::lock_guard<std::mutex> lock(gMutex);
  if (machine)
    gDescribed = *machine;
  else
    gDescribed.reset();
}

MachineDescription CurrentMachine() {
  {
    // The lock covers only the copy. RealMachine runs after it is released, so a slow screen query
    // or backend lookup does not hold up SetMachineDescription.
    std::lock_guard<std::mutex> lock(gMutex);
    if (gDescribed) return *gDescribed;
  }
  return RealMachine();
}

// Asks the EGL layer directly, so an installed description does not change the answer.
bool HasHardwareRasterizer() { return Internal::HardwareBackend() != nullptr; }

void DetectDisplays() { Internal::DetectBackends(); }

std::string SoftwareDisplayRefusal() { return Internal::SoftwareRefusal(); }

}  // namespace Platform::Video
