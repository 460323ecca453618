// Drawing layer: the machine that enumeration reports.
//
// By default the layer reports the real machine: one primary display adapter
// with a software device (llvmpipe) always, a hardware transform-and-lighting
// device when EGL offers a GPU-backed context, and the screen's display mode.
// Tests install a described machine instead (several adapters, hardware,
// software and reference devices, driver file names, display modes, z-buffer
// and texture formats, video memory, and calls that should fail), so the
// engine's device choice can be driven on any machine. Every described device
// still draws for real: hardware devices use the GPU when there is one and
// llvmpipe otherwise.
#pragma once

#include <string>
#include <vector>

#include "platform/video/D3DTypes.h"

namespace Platform::Video {

/// Device class identifiers (compared by the engine's device choice).
extern const GUID IID_IDirectDraw7;
extern const GUID IID_IDirect3D7;
extern const GUID IID_IDirectDrawSurface7;
extern const GUID IID_IDirect3DRGBDevice;
extern const GUID IID_IDirect3DHALDevice;
extern const GUID IID_IDirect3DTnLHalDevice;
extern const GUID IID_IDirect3DRefDevice;

struct DisplayModeInfo {
  DWORD width = 0;
  DWORD height = 0;
  DWORD bitsPerPixel = 32;
  DWORD refreshRate = 60;
  bool stereo = false;
};

/// Which GL device draws for a described Direct3D device.
enum class Rasterizer { Software, Hardware };

struct DeviceInfo {
  GUID guid = kNullGuid;
  std::string description;
  std::string name;
  bool hardwareRasterization = false;  // D3DDEVCAPS_HWRASTERIZATION
  bool transformAndLighting = false;   // D3DDEVCAPS_HWTRANSFORMANDLIGHT
  Rasterizer rasterizer = Rasterizer::Software;
  DWORD renderBitDepths = DDBD_16 | DDBD_24 | DDBD_32;
  DWORD zBufferBitDepths = DDBD_16 | DDBD_24 | DDBD_32;
  DWORD rasterCaps = 0;         // D3DPRASTERCAPS_* of triangles and lines
  DWORD textureCaps = 0;        // D3DPTEXTURECAPS_*
  DWORD textureFilterCaps = 0;  // D3DPTFILTERCAPS_*
  DWORD minTextureWidth = 1, minTextureHeight = 1;
  DWORD maxTextureWidth = 4096, maxTextureHeight = 4096;
  std::vector<DDPIXELFORMAT> zBufferFormats;
  /// What EnumZBufferFormats returns after listing the formats.
  HRESULT zBufferEnumResult = DD_OK;
  std::vector<DDPIXELFORMAT> textureFormats;
  /// What IDirect3D7::CreateDevice returns for this device (DD_OK: it works).
  HRESULT createResult = DD_OK;

  /// A software rasterizer (class IID_IDirect3DRGBDevice).
  static DeviceInfo Software();
  /// A hardware rasterizer without transform and lighting (IID_IDirect3DHALDevice).
  static DeviceInfo Hardware();
  /// A hardware transform-and-lighting device (IID_IDirect3DTnLHalDevice).
  static DeviceInfo HardwareTnL();
  /// The reference rasterizer (IID_IDirect3DRefDevice).
  static DeviceInfo Reference();
};

/// Calls of an adapter that should fail, with the code they return.
struct AdapterFailures {
  HRESULT create = DD_OK;              // DirectDrawCreateEx
  HRESULT deviceIdentifier = DD_OK;    // GetDeviceIdentifier
  HRESULT caps = DD_OK;                // IDirectDraw7::GetCaps
  HRESULT enumDisplayModes = DD_OK;    // EnumDisplayModes
  HRESULT direct3D = DD_OK;            // QueryInterface for IID_IDirect3D7
  HRESULT cooperativeLevel = DD_OK;    // SetCooperativeLevel
  HRESULT primarySurface = DD_OK;      // CreateSurface of the primary surface
  HRESULT clipper = DD_OK;             // CreateClipper
  HRESULT renderSurface = DD_OK;       // CreateSurface of 3D-capable off-screen surfaces
  HRESULT zBuffer = DD_OK;             // CreateSurface of z-buffers
  HRESULT attachSurface = DD_OK;       // AddAttachedSurface
};

struct AdapterInfo {
  /// The primary display driver: enumerated without a GUID.
  bool primary = true;
  GUID guid = kNullGuid;
  std::string description = "Display adapter";
  std::string name = "display";
  MonitorHandle monitor = 0;
  // Device identifier.
  std::string driverFile = "mesa_dri.so";
  std::string driverDescription = "Mesa";
  std::int64_t driverVersion = 0;
  DWORD vendorId = 0, deviceId = 0, subSysId = 0, revision = 0;
  GUID deviceIdentifier = kNullGuid;
  /// Bytes of video memory (surfaces placed in video memory count against it).
  DWORD videoMemory = 256u << 20;
  DWORD caps = DDCAPS_3D | DDCAPS_BLT | DDCAPS_BLTSTRETCH;
  DWORD caps2 = DDCAPS2_CANRENDERWINDOWED;
  DWORD fxCaps = DDFXCAPS_BLTARITHSTRETCHY | DDFXCAPS_BLTSHRINKX | DDFXCAPS_BLTSHRINKY | DDFXCAPS_BLTSTRETCHX |
                 DDFXCAPS_BLTSTRETCHY;
  /// The desktop's mode; hasDesktop false makes GetDisplayMode fail.
  DisplayModeInfo desktop{1024, 768, 32, 60, false};
  bool hasDesktop = true;
  /// Full-screen modes in enumeration order.
  std::vector<DisplayModeInfo> modes;
  /// False: the driver has no Direct3D (QueryInterface fails).
  bool direct3D = true;
  std::vector<DeviceInfo> devices;
  AdapterFailures failures;
};

struct MachineDescription {
  std::vector<AdapterInfo> adapters;
};

/// Installs a described machine for every later enumeration and DirectDraw
/// object of the process; null returns to the real machine. Objects made
/// before keep the machine they were made on. Any thread may call.
void SetMachineDescription(const MachineDescription* machine);

/// The machine in effect: the described one, or the real one.
MachineDescription CurrentMachine();

/// The real machine as enumeration reports it. Its desktop mode is the
/// screen's current mode, asked of the window layer at each call (an
/// unknown refresh rate is 60 Hz); without a screen it has no desktop mode.
MachineDescription RealMachine();

/// True when EGL offers a GPU-backed (not software) OpenGL context.
bool HasHardwareRasterizer();

/// Finds the EGL displays the layer draws with now, loading their drivers,
/// so that a program can start the drivers beside its own start: the first
/// device made meanwhile waits for the detection under way. Any thread.
void DetectDisplays();

/// Why the software display (llvmpipe) is not used although it is there:
/// "the software drawing driver's N threads cannot be made (out of
/// memory)" when the process has no room for the threads the driver starts
/// (it would wait for ever for one it could not start), "the software
/// drawing driver's first context cannot be made (out of memory)" when it
/// has no room for the context the driver builds (it would crash); empty
/// when it is used or there is none. Detects first. Any thread.
std::string SoftwareDisplayRefusal();

/// The usual display modes of a driver: the standard sizes up to the desktop
/// size at 16 and 32 bits per pixel, and the desktop mode itself.
std::vector<DisplayModeInfo> StandardModes(const DisplayModeInfo& desktop);

/// Pixel formats as the layer reports them.
DDPIXELFORMAT RgbFormat(DWORD bits, DWORD red, DWORD green, DWORD blue, DWORD alpha = 0);
DDPIXELFORMAT ZBufferFormat(DWORD bits, DWORD zMask);
/// The texture formats a device offers by default: A8R8G8B8, X8R8G8B8,
/// R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4.
std::vector<DDPIXELFORMAT> StandardTextureFormats();
/// The z-buffer formats a device offers by default: 16 and 32 bits (24 of z).
std::vector<DDPIXELFORMAT> StandardZBufferFormats();

}  // namespace Platform::Video
