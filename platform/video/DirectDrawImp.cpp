// DirectDraw objects: enumeration of the machine in effect, display modes,
// capabilities, emulated vertical blank, surface creation; Direct3D device
// enumeration and creation.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/video/Device.h"
#include "platform/video/Objects.h"

namespace Platform::Video {

using namespace Internal;

namespace {

// Bound on width and height checked by CreateDepth and CreateColour; a larger side gives
// DDERR_TOOBIGSIZE. The check comes before any size arithmetic, so the later casts of a side to
// int cannot overflow.
constexpr DWORD kMaxSurfaceSide = 8192;
// Returned by DirectDrawCreateEx when no adapter of the machine matches the requested GUID.
constexpr HRESULT kInvalidDriverGuid = MakeDDResult(561);

// A null guid selects the adapter marked primary, any other guid the one that equals it. The
// result points into machine.adapters, so it must not be used after machine is gone; null means no
// match.
const AdapterInfo* FindAdapter(const MachineDescription& machine, const GUID* guid) {
  for (const AdapterInfo& a : machine.adapters) {
    if (!guid && a.primary) return &a;
    if (guid && a.guid == *guid) return &a;
  }
  return nullptr;
}

}  // namespace

HRESULT DirectDrawEnumerateExA(LPDDENUMCALLBACKEXA callback, void* context, DWORD flags) {
  if (!callback) return DDERR_INVALIDPARAMS;
  MachineDescription machine = CurrentMachine();
  // Pass 0 reports the primary adapter and pass 1 the others, so the primary comes first wherever
  // it stands in the list. Without DDENUM_ATTACHEDSECONDARYDEVICES the second pass is skipped.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1 && !(flags & DDENUM_ATTACHEDSECONDARYDEVICES)) break;
    for (AdapterInfo& a : machine.adapters) {
      if (a.primary != (pass == 0)) continue;
      // The callback takes writable pointers, so it gets copies made for this one call. It must
      // copy whatever it wants to keep, because the strings and the GUID end with the loop step.
      std::string description = a.description, name = a.name;
      GUID guid = a.guid;
      // A callback that returns 0 ends the whole enumeration, both passes included, and that still
      // counts as success.
      if (!callback(a.primary ? nullptr : &guid, description.data(), name.data(), context, a.monitor)) return DD_OK;
    }
  }
  return DD_OK;
}

HRESULT DirectDrawCreateEx(GUID* driverGuid, void** out, REFIID iid, IUnknown* outer) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  // Aggregation is refused. By this point *out is already null, so the failure returns from here
  // on leave the caller with a null pointer.
  if (outer) return DDERR_INVALIDPARAMS;
  if (iid != IID_IDirectDraw7) return E_NOINTERFACE;
  MachineDescription machine = CurrentMachine();
  const AdapterInfo* adapter = FindAdapter(machine, driverGuid);
  if (!adapter) return kInvalidDriverGuid;
  // A machine description can give an adapter a failure code for a particular call. Here it is
  // returned before any object is made; the other methods check their own entry in failures the
  // same way.
  if (adapter->failures.create != DD_OK) return adapter->failures.create;
  *out = static_cast<IDirectDraw7*>(new DirectDrawImp(*adapter));
  return DD_OK;
}

namespace Internal {

// Maps a bit depth to the pixel format of a desktop or display mode. 16 gives 5-6-5 masks, 8 gives
// a palette-indexed format without masks, and depths not listed, such as 32 or 0, fall to 32 bits
// with 8 bits per channel.
DDPIXELFORMAT DesktopFormat(DWORD bits) {
  switch (bits) {
    case 16: return RgbFormat(16, 0xF800, 0x07E0, 0x001F);
    case 24: return RgbFormat(24, 0xFF0000, 0xFF00, 0xFF);
    case 8: {
      DDPIXELFORMAT f{};
      f.dwSize = sizeof(f);
      f.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
      f.dwRGBBitCount = 8;
      return f;
    }
    default: return RgbFormat(32, 0xFF0000, 0xFF00, 0xFF);
  }
}

// Builds the Direct3D 7 capability block for one device. Raster, texture and bit-depth values come
// from the machine description; compare, blend, shading, addressing and texture operation bits are
// fixed, as are the stage and light limits, so they are equal for all devices.
D3DDEVICEDESC7 DescribeDevice(const DeviceInfo& info) {
  D3DDEVICEDESC7 d{};
  d.dwDevCaps = D3DDEVCAPS_FLOATTLVERTEX | D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
                D3DDEVCAPS_TEXTURESYSTEMMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX | D3DDEVCAPS_CANRENDERAFTERFLIP |
                D3DDEVCAPS_DRAWPRIMITIVES2 | D3DDEVCAPS_DRAWPRIMITIVES2EX;
  // These two flags are the ones that set hardware devices apart in dwDevCaps: rasterization and
  // transform with lighting are tested separately, so a device may have the first without the
  // second.
  if (info.hardwareRasterization) d.dwDevCaps |= D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_TEXTUREVIDEOMEMORY;
  if (info.transformAndLighting) d.dwDevCaps |= D3DDEVCAPS_HWTRANSFORMANDLIGHT;
  D3DPRIMCAPS prim{};
  prim.dwSize = sizeof(D3DPRIMCAPS);
  prim.dwRasterCaps = info.rasterCaps;
  prim.dwZCmpCaps = 0xFF;      // every D3DCMP function
  prim.dwAlphaCmpCaps = 0xFF;
  prim.dwSrcBlendCaps = 0x1FFF;  // every D3DBLEND factor
  prim.dwDestBlendCaps = 0x1FFF;
  prim.dwShadeCaps = D3DPSHADECAPS_COLORFLATRGB | D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB |
                     D3DPSHADECAPS_ALPHAGOURAUDBLEND | D3DPSHADECAPS_FOGGOURAUD;
  prim.dwTextureCaps = info.textureCaps;
  prim.dwTextureFilterCaps = info.textureFilterCaps;
  prim.dwTextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                              D3DPTADDRESSCAPS_BORDER | D3DPTADDRESSCAPS_INDEPENDENTUV;
  // Lines and triangles share one capability set, so prim must be complete before it is copied
  // here.
  d.dpcLineCaps = prim;
  d.dpcTriCaps = prim;
  d.dwDeviceRenderBitDepth = info.renderBitDepths;
  d.dwDeviceZBufferBitDepth = info.zBufferBitDepths;
  d.dwMinTextureWidth = info.minTextureWidth;
  d.dwMinTextureHeight = info.minTextureHeight;
  d.dwMaxTextureWidth = info.maxTextureWidth;
  d.dwMaxTextureHeight = info.maxTextureHeight;
  d.dwMaxTextureRepeat = 8192;
  // The longer maximum side is used as the ratio limit: with maxima of 2048 by 1024 the result is
  // 2048, which allows a full-length strip one texel wide.
  d.dwMaxTextureAspectRatio = std::max(info.maxTextureWidth, info.maxTextureHeight);
  d.dwMaxAnisotropy = 1;
  // The low bits of dwFVFCaps hold the number of texture coordinate sets, so the count is stored
  // as it is and combined with the flag.
  d.dwFVFCaps = kMaxTexSets | D3DFVFCAPS_DONOTSTRIPELEMENTS;
  d.dwTextureOpCaps = 0;
  // Operation codes start at 1, so operation op owns bit op - 1: D3DTOP_DISABLE (1) sets bit 0 and
  // D3DTOP_DOTPRODUCT3 (24) sets bit 23. Premodulate and the two bump-map operations keep their
  // bits clear, which tells the caller they are not offered.
  for (DWORD op = D3DTOP_DISABLE; op <= D3DTOP_DOTPRODUCT3; ++op)
    if (op != D3DTOP_PREMODULATE && op != D3DTOP_BUMPENVMAP && op != D3DTOP_BUMPENVMAPLUMINANCE)
      d.dwTextureOpCaps |= 1u << (op - 1);
  d.wMaxTextureBlendStages = kMaxStages;
  d.wMaxSimultaneousTextures = kMaxStages;
  d.dwMaxActiveLights = kMaxLights;
  d.dvMaxVertexW = 1e10f;
  d.deviceGUID = info.guid;
  d.dwVertexProcessingCaps = D3DVTXPCAPS_MATERIALSOURCE7 | D3DVTXPCAPS_VERTEXFOG | D3DVTXPCAPS_DIRECTIONALLIGHTS |
                             D3DVTXPCAPS_POSITIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER;
  return d;
}

// ---------------------------------------------------------------------------
DirectDrawImp::DirectDrawImp(const AdapterInfo& adapter) : mAdapter(std::make_shared<AdapterState>()) {
  // The adapter data is copied into a shared AdapterState. Surfaces created here hold the same
  // shared pointer, so the data and the video memory count outlive this object while a surface
  // remains.
  mAdapter->info = adapter;
}

ULONG DirectDrawImp::Release() {
  // The count goes into a local because the members no longer exist after delete this.
  ULONG left = --mRefs;
  if (left == 0) delete this;
  return left;
}

HRESULT DirectDrawImp::QueryInterface(REFIID iid, void** out) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (iid == IID_IDirectDraw7) {
    AddRef();
    *out = static_cast<IDirectDraw7*>(this);
    return DD_OK;
  }
  // The Direct3D interface is the member mDirect3D, not a separate allocation. The reference is
  // added to this object, since Direct3DImp forwards its counting here; either interface therefore
  // keeps both alive.
  if (iid == IID_IDirect3D7) {
    if (!Info().direct3D) return E_NOINTERFACE;
    if (Info().failures.direct3D != DD_OK) return Info().failures.direct3D;
    AddRef();
    *out = static_cast<IDirect3D7*>(&mDirect3D);
    return DD_OK;
  }
  return E_NOINTERFACE;
}

HRESULT DirectDrawImp::GetCaps(DDCAPS* driverCaps, DDCAPS* emulationCaps) {
  if (!driverCaps && !emulationCaps) return DDERR_INVALIDPARAMS;
  // The caller must set dwSize before the call. Both structures are checked before either is
  // written, so a bad second one leaves the first untouched.
  if ((driverCaps && driverCaps->dwSize != sizeof(DDCAPS)) ||
      (emulationCaps && emulationCaps->dwSize != sizeof(DDCAPS)))
    return DDERR_INVALIDPARAMS;
  const AdapterInfo& info = Info();
  if (info.failures.caps != DD_OK) return info.failures.caps;
  DWORD zDepths = 0;
  // Joins the depth bits of all devices: if one offers 16 bits and another 24, the driver reports
  // both.
  for (const DeviceInfo& d : info.devices) zDepths |= d.zBufferBitDepths;
  const DWORD surfaceCaps = DDSCAPS_COMPLEX | DDSCAPS_OFFSCREENPLAIN | DDSCAPS_PRIMARYSURFACE | DDSCAPS_SYSTEMMEMORY |
                            DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY | DDSCAPS_ZBUFFER |
                            DDSCAPS_MIPMAP | DDSCAPS_LOCALVIDMEM;
  if (driverCaps) {
    std::memset(driverCaps, 0, sizeof(DDCAPS));
    driverCaps->dwSize = sizeof(DDCAPS);
    driverCaps->dwCaps = info.caps;
    driverCaps->dwCaps2 = info.caps2;
    driverCaps->dwFXCaps = info.fxCaps;
    driverCaps->dwZBufferBitDepths = zDepths;
    // videoUsed changes as surfaces are created, possibly on other threads, so it is read under
    // the adapter's mutex.
    std::lock_guard<std::mutex> lock(mAdapter->mutex);
    driverCaps->dwVidMemTotal = info.videoMemory;
    // The minimum keeps the subtraction from wrapping: if more is counted as used than the adapter
    // has, free memory is reported as 0.
    driverCaps->dwVidMemFree = static_cast<DWORD>(info.videoMemory - std::min<std::uint64_t>(mAdapter->videoUsed,
                                                                                              info.videoMemory));
    driverCaps->ddsCaps.dwCaps = surfaceCaps;
  }
  if (emulationCaps) {
    std::memset(emulationCaps, 0, sizeof(DDCAPS));
    emulationCaps->dwSize = sizeof(DDCAPS);
    emulationCaps->dwCaps = DDCAPS_BLT | DDCAPS_BLTSTRETCH;
    emulationCaps->dwFXCaps = DDFXCAPS_BLTSHRINKX | DDFXCAPS_BLTSHRINKY | DDFXCAPS_BLTSTRETCHX | DDFXCAPS_BLTSTRETCHY;
    emulationCaps->dwZBufferBitDepths = zDepths;
    // The emulation layer reports the same surface kinds, minus the two video memory bits.
    emulationCaps->ddsCaps.dwCaps = surfaceCaps & ~(DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM);
  }
  return DD_OK;
}

namespace {
// Fills desc completely, clearing it first, so callers may pass an uninitialised structure.
// GetDisplayMode and EnumDisplayModes share it.
void ModeDesc(const DisplayModeInfo& mode, DDSURFACEDESC2* desc) {
  std::memset(desc, 0, sizeof(*desc));
  desc->dwSize = sizeof(DDSURFACEDESC2);
  desc->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_REFRESHRATE;
  desc->dwWidth = mode.width;
  desc->dwHeight = mode.height;
  // Bytes per pixel are the bit depth over 8, so 16 gives 2 and 24 gives 3. Depths under 8 are
  // raised to 8, which keeps the pixel size from becoming 0.
  desc->lPitch = PitchFor(static_cast<int>(mode.width), static_cast<int>(std::max<DWORD>(mode.bitsPerPixel, 8) / 8));
  desc->dwRefreshRate = mode.refreshRate;
  desc->ddpfPixelFormat = DesktopFormat(mode.bitsPerPixel);
  if (mode.stereo) desc->ddsCaps.dwCaps2 |= DDSCAPS2_STEREOSURFACELEFT;
}
}  // namespace

HRESULT DirectDrawImp::GetDisplayMode(DDSURFACEDESC2* desc) {
  if (!desc || desc->dwSize != sizeof(DDSURFACEDESC2)) return DDERR_INVALIDPARAMS;
  // A machine can be described without a desktop; there is then no current mode to report.
  if (!Info().hasDesktop) return DDERR_GENERIC;
  ModeDesc(Info().desktop, desc);
  return DD_OK;
}

HRESULT DirectDrawImp::EnumDisplayModes(DWORD, DDSURFACEDESC2* filter, void* context,
                                        LPDDENUMMODESCALLBACK2 callback) {
  if (!callback) return DDERR_INVALIDPARAMS;
  if (Info().failures.enumDisplayModes != DD_OK) return Info().failures.enumDisplayModes;
  for (const DisplayModeInfo& mode : Info().modes) {
    // A filter field counts only if its DDSD flag is set, and all flagged fields must match. The
    // pixel format is compared by bit count alone; its masks are ignored.
    if (filter) {
      if ((filter->dwFlags & DDSD_WIDTH) && filter->dwWidth != mode.width) continue;
      if ((filter->dwFlags & DDSD_HEIGHT) && filter->dwHeight != mode.height) continue;
      if ((filter->dwFlags & DDSD_PIXELFORMAT) && filter->ddpfPixelFormat.dwRGBBitCount != mode.bitsPerPixel)
        continue;
      if ((filter->dwFlags & DDSD_REFRESHRATE) && filter->dwRefreshRate != mode.refreshRate) continue;
    }
    // The description is rebuilt for each mode, so changes the callback makes to it do not reach
    // the next call.
    DDSURFACEDESC2 desc;
    ModeDesc(mode, &desc);
    if (callback(&desc, context) == DDENUMRET_CANCEL) break;
  }
  return DD_OK;
}

namespace {
// The emulated raster: the desktop's refresh period split into visible lines
// and a vertical blank of a twentieth of the height.
struct Raster {
  std::int64_t period;  // ns
  std::int64_t phase;   // ns since the period began
  DWORD lines;          // visible lines
  DWORD total;          // lines including the blank
};

// Derives the raster position from the clock alone, with no stored state, so callers using the
// same mode agree on it. For 768 lines at 60 Hz the period is 16,666,666 ns, the blank 38 lines
// and the total 806.
Raster RasterNow(const DisplayModeInfo& mode) {
  Raster r;
  // A refresh rate of 0 is taken as 60, which also avoids dividing by zero below.
  DWORD rate = mode.refreshRate ? mode.refreshRate : 60;
  r.period = 1000000000LL / rate;
  r.lines = std::max<DWORD>(mode.height, 1);
  // The blank has at least one line, so even a mode under 20 lines high has a blank to wait for.
  r.total = r.lines + std::max<DWORD>(r.lines / 20, 1);
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  // steady_clock never runs backwards, so changes to the system time do not disturb the raster.
  r.phase = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() % r.period;
  return r;
}

DWORD LineOf(const Raster& r) { return static_cast<DWORD>(r.phase * r.total / r.period); }
}  // namespace

HRESULT DirectDrawImp::GetScanLine(DWORD* line) {
  if (!line) return DDERR_INVALIDPARAMS;
  Raster r = RasterNow(Info().desktop);
  DWORD l = LineOf(r);
  // Lines from r.lines upward belong to the blank. The caller's variable is left unchanged in that
  // case.
  if (l >= r.lines) return DDERR_VERTICALBLANKINPROGRESS;
  *line = l;
  return DD_OK;
}

HRESULT DirectDrawImp::GetVerticalBlankStatus(BOOL* inBlank) {
  if (!inBlank) return DDERR_INVALIDPARAMS;
  Raster r = RasterNow(Info().desktop);
  *inBlank = LineOf(r) >= r.lines ? 1 : 0;
  return DD_OK;
}

HRESULT DirectDrawImp::WaitForVerticalBlank(DWORD flags, void*) {
  // The flags must equal one of the two blocking modes exactly; combinations and the event form
  // are refused, and the event argument is ignored.
  if (flags != DDWAITVB_BLOCKBEGIN && flags != DDWAITVB_BLOCKEND) return DDERR_INVALIDPARAMS;
  Raster r = RasterNow(Info().desktop);
  // Visible lines come first in a period, so the blank starts after lines/total of it and ends
  // with the period itself. With 768 of 806 lines and 16,666,666 ns, it starts at 15,880,892 ns.
  std::int64_t blankStart = r.period * r.lines / r.total;
  std::int64_t target = flags == DDWAITVB_BLOCKBEGIN ? blankStart : r.period;
  std::int64_t wait = target - r.phase;
  // A target already reached moves to the next period. At phase 16,000,000 a wait for the blank's
  // start is -119,108 ns, which becomes 16,547,558: a call made during a blank waits for the
  // following one.
  if (wait <= 0) wait += r.period;
  std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
  return DD_OK;
}

HRESULT DirectDrawImp::SetCooperativeLevel(WindowHandle, DWORD flags) {
  // Tested before DDSCL_NORMAL, so a request that mixes normal with full-screen or exclusive is
  // refused as well.
  if (flags & (DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE)) return DDERR_NOEXCLUSIVEMODE;
  if (!(flags & DDSCL_NORMAL)) return DDERR_INVALIDPARAMS;
  if (Info().failures.cooperativeLevel != DD_OK) return Info().failures.cooperativeLevel;
  // Opens the gate that CreateSurface checks; until this call succeeds, it returns
  // DDERR_NOCOOPERATIVELEVELSET.
  mLevelSet.store(true);
  return DD_OK;
}

HRESULT DirectDrawImp::SetDisplayMode(DWORD, DWORD, DWORD, DWORD, DWORD) { return DDERR_UNSUPPORTEDMODE; }

HRESULT DirectDrawImp::GetAvailableVidMem(DDSCAPS2* caps, DWORD* total, DWORD* free) {
  if (!caps || (!total && !free)) return DDERR_INVALIDPARAMS;
  // The figures describe video memory, so a question about system memory has no answer here. Other
  // caps do not change the result: all surfaces draw on one pool.
  if (caps->dwCaps & DDSCAPS_SYSTEMMEMORY) return DDERR_INVALIDCAPS;
  std::lock_guard<std::mutex> lock(mAdapter->mutex);
  DWORD all = Info().videoMemory;
  if (total) *total = all;
  if (free) *free = static_cast<DWORD>(all - std::min<std::uint64_t>(mAdapter->videoUsed, all));
  return DD_OK;
}

HRESULT DirectDrawImp::GetDeviceIdentifier(DDDEVICEIDENTIFIER2* identifier, DWORD) {
  if (!identifier) return DDERR_INVALIDPARAMS;
  const AdapterInfo& info = Info();
  if (info.failures.deviceIdentifier != DD_OK) return info.failures.deviceIdentifier;
  std::memset(identifier, 0, sizeof(*identifier));
  // The structure was cleared and at most one byte less than the field is copied, so the text
  // stays zero-terminated even when a long name is cut.
  std::strncpy(identifier->szDriver, info.driverFile.c_str(), MAX_DDDEVICEID_STRING - 1);
  std::strncpy(identifier->szDescription, info.driverDescription.c_str(), MAX_DDDEVICEID_STRING - 1);
  identifier->liDriverVersion = info.driverVersion;
  identifier->dwVendorId = info.vendorId;
  identifier->dwDeviceId = info.deviceId;
  identifier->dwSubSysId = info.subSysId;
  identifier->dwRevision = info.revision;
  identifier->guidDeviceIdentifier = info.deviceIdentifier;
  return DD_OK;
}

HRESULT DirectDrawImp::CreateClipper(DWORD, IDirectDrawClipper** out, IUnknown* outer) {
  if (!out || outer) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (Info().failures.clipper != DD_OK) return Info().failures.clipper;
  *out = new ClipperImp();
  return DD_OK;
}

HRESULT DirectDrawImp::CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface7** out, IUnknown* outer) {
  if (!desc || !out || outer || desc->dwSize != sizeof(DDSURFACEDESC2)) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (!mLevelSet.load()) return DDERR_NOCOOPERATIVELEVELSET;
  // ddsCaps has meaning only when DDSD_CAPS is set. Without it caps is 0 and the request ends in
  // CreateColour as an off-screen plain surface.
  DWORD caps = (desc->dwFlags & DDSD_CAPS) ? desc->ddsCaps.dwCaps : 0;
  // The primary test must precede the overlay and flip test: a flipping primary then gets
  // DDERR_NOFLIPHW from CreatePrimary instead of the general DDERR_INVALIDCAPS.
  if (caps & DDSCAPS_PRIMARYSURFACE) return CreatePrimary(*desc, out);
  if (caps & DDSCAPS_ZBUFFER) return CreateDepth(*desc, out);
  if (caps & (DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_BACKBUFFER | DDSCAPS_PALETTE)) return DDERR_INVALIDCAPS;
  return CreateColour(*desc, out);
}

HRESULT DirectDrawImp::CreatePrimary(const DDSURFACEDESC2& desc, IDirectDrawSurface7** out) {
  if ((desc.ddsCaps.dwCaps & (DDSCAPS_FLIP | DDSCAPS_COMPLEX)) || (desc.dwFlags & DDSD_BACKBUFFERCOUNT))
    return DDERR_NOFLIPHW;
  if (desc.ddsCaps.dwCaps2 & DDSCAPS2_STEREOSURFACELEFT) return DDERR_NOSTEREOHARDWARE;
  const AdapterInfo& info = Info();
  if (info.failures.primarySurface != DD_OK) return info.failures.primarySurface;
  if (!info.hasDesktop) return DDERR_GENERIC;
  // The primary takes its size and format from the desktop, not from desc. No pixel memory is
  // allocated and no video memory reserved for it here.
  auto state = std::make_shared<SurfaceState>();
  state->kind = SurfaceKind::Primary;
  state->width = info.desktop.width;
  state->height = info.desktop.height;
  state->caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_VISIBLE | DDSCAPS_FRONTBUFFER | DDSCAPS_VIDEOMEMORY |
                DDSCAPS_LOCALVIDMEM;
  state->format = DesktopFormat(info.desktop.bitsPerPixel);
  state->adapter = mAdapter;
  *out = new SurfaceImp(state);
  return DD_OK;
}

HRESULT DirectDrawImp::CreateDepth(const DDSURFACEDESC2& desc, IDirectDrawSurface7** out) {
  if ((desc.dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT) || desc.dwWidth == 0 ||
      desc.dwHeight == 0)
    return DDERR_INVALIDPARAMS;
  if (desc.dwWidth > kMaxSurfaceSide || desc.dwHeight > kMaxSurfaceSide) return DDERR_TOOBIGSIZE;
  if (!(desc.dwFlags & DDSD_PIXELFORMAT) || !(desc.ddpfPixelFormat.dwFlags & DDPF_ZBUFFER))
    return DDERR_INVALIDPIXELFORMAT;
  DWORD bits = desc.ddpfPixelFormat.dwZBufferBitDepth;
  if (bits != 16 && bits != 24 && bits != 32) return DDERR_INVALIDPIXELFORMAT;
  const AdapterInfo& info = Info();
  if (info.failures.zBuffer != DD_OK) return info.failures.zBuffer;
  DWORD caps = desc.ddsCaps.dwCaps;
  if ((caps & DDSCAPS_VIDEOMEMORY) && (caps & DDSCAPS_SYSTEMMEMORY)) return DDERR_INVALIDCAPS;
  auto state = std::make_shared<SurfaceState>();
  state->kind = SurfaceKind::ZBuffer;
  state->width = desc.dwWidth;
  state->height = desc.dwHeight;
  state->format = desc.ddpfPixelFormat;
  state->format.dwSize = sizeof(DDPIXELFORMAT);
  state->adapter = mAdapter;
  // Widened to 64 bits before multiplying. A 1024 by 768 buffer with 24 bits counts as 2,359,296
  // bytes.
  std::uint64_t bytes = std::uint64_t{desc.dwWidth} * desc.dwHeight * (bits / 8);
  bool video = !(caps & DDSCAPS_SYSTEMMEMORY);
  // With no memory flag, video memory is tried first and system memory is the fallback. A caller
  // who asked for video memory explicitly gets the error instead.
  if (video && !mAdapter->Reserve(bytes)) {
    if (caps & DDSCAPS_VIDEOMEMORY) return DDERR_OUTOFVIDEOMEMORY;
    video = false;
  }
  // Records what was actually reserved; 0 marks a buffer that was not charged to the adapter.
  state->videoBytes = video ? bytes : 0;
  state->caps = DDSCAPS_ZBUFFER | (video ? DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM : DDSCAPS_SYSTEMMEMORY);
  mAdapter->Register(state);
  *out = new SurfaceImp(state);
  return DD_OK;
}

HRESULT DirectDrawImp::CreateColour(const DDSURFACEDESC2& desc, IDirectDrawSurface7** out) {
  if ((desc.dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT) || desc.dwWidth == 0 ||
      desc.dwHeight == 0)
    return DDERR_INVALIDPARAMS;
  if (desc.dwWidth > kMaxSurfaceSide || desc.dwHeight > kMaxSurfaceSide) return DDERR_TOOBIGSIZE;
  const AdapterInfo& info = Info();
  DWORD caps = (desc.dwFlags & DDSD_CAPS) ? desc.ddsCaps.dwCaps : DDSCAPS_OFFSCREENPLAIN;
  DWORD caps2 = (desc.dwFlags & DDSD_CAPS) ? desc.ddsCaps.dwCaps2 : 0;
  bool texture = (caps & DDSCAPS_TEXTURE) != 0;
  bool managed = (caps2 & (DDSCAPS2_TEXTUREMANAGE | DDSCAPS2_D3DTEXTUREMANAGE)) != 0;
  if ((caps & DDSCAPS_VIDEOMEMORY) && (caps & DDSCAPS_SYSTEMMEMORY)) return DDERR_INVALIDCAPS;
  // Managed textures keep their pixels in memory and are never placed by
  // the caller: memory flags given with them are accepted and ignored.
  if (managed && !texture) return DDERR_INVALIDCAPS;

  DDPIXELFORMAT format = (desc.dwFlags & DDSD_PIXELFORMAT) ? desc.ddpfPixelFormat
                                                           : DesktopFormat(info.hasDesktop ? info.desktop.bitsPerPixel
                                                                                           : 32);
  format.dwSize = sizeof(DDPIXELFORMAT);
  PixelLayout layout;
  if (!MakeLayout(format, &layout)) return DDERR_INVALIDPIXELFORMAT;
  // A render target needs at least two bytes per pixel, so 8-bit formats are refused for 3D use.
  if ((caps & DDSCAPS_3DDEVICE) && layout.bytes < 2) return DDERR_INVALIDPIXELFORMAT;
  if ((caps & DDSCAPS_3DDEVICE) && info.failures.renderSurface != DD_OK) return info.failures.renderSurface;

  int levels = 1;
  if (texture && (caps & DDSCAPS_MIPMAP)) {
    // Counts the levels of a full chain, down to 1 by 1. A 256 by 64 texture halves its longer
    // side eight times, giving 9 levels. The full count is the default and also the upper limit
    // for a requested one.
    int full = 1;
    for (DWORD side = std::max(desc.dwWidth, desc.dwHeight); side > 1; side >>= 1) ++full;
    levels = (desc.dwFlags & DDSD_MIPMAPCOUNT) ? static_cast<int>(desc.dwMipMapCount) : full;
    if (levels < 1 || levels > full) return DDERR_INVALIDPARAMS;
  }
  std::uint64_t bytes = 0;
  for (int l = 0; l < levels; ++l) {
    // Each side halves per level but stops at 1: level 7 of a 256 by 64 texture is 2 by 1, not 2
    // by 0.
    DWORD w = std::max<DWORD>(desc.dwWidth >> l, 1), h = std::max<DWORD>(desc.dwHeight >> l, 1);
    bytes += std::uint64_t(PitchFor(static_cast<int>(w), layout.bytes)) * h;
  }
  bool video = !managed && !(caps & DDSCAPS_SYSTEMMEMORY);
  // The whole chain is reserved as one amount, so its levels are never split between video and
  // system memory.
  if (video && !mAdapter->Reserve(bytes)) {
    if (caps & DDSCAPS_VIDEOMEMORY) return DDERR_OUTOFVIDEOMEMORY;
    video = false;
  }
  DWORD memoryCaps = video ? DDSCAPS_VIDEOMEMORY | ((caps & DDSCAPS_NONLOCALVIDMEM) ? DDSCAPS_NONLOCALVIDMEM
                                                                                    : DDSCAPS_LOCALVIDMEM)
                           : DDSCAPS_SYSTEMMEMORY;
  // The caller's memory flags are removed and replaced by memoryCaps, so the surface reports where
  // it was really placed, including after a fallback to system memory.
  DWORD keptCaps = caps & ~(DDSCAPS_VIDEOMEMORY | DDSCAPS_SYSTEMMEMORY | DDSCAPS_LOCALVIDMEM | DDSCAPS_NONLOCALVIDMEM);
  if (!texture) keptCaps |= DDSCAPS_OFFSCREENPLAIN;

  std::vector<std::shared_ptr<SurfaceState>> states;
  for (int l = 0; l < levels; ++l) {
    auto state = std::make_shared<SurfaceState>();
    state->kind = texture ? SurfaceKind::Texture : SurfaceKind::Plain;
    state->width = std::max<DWORD>(desc.dwWidth >> l, 1);
    state->height = std::max<DWORD>(desc.dwHeight >> l, 1);
    state->caps = keptCaps | memoryCaps;
    state->caps2 = caps2 | (l > 0 ? DDSCAPS2_MIPMAPSUBLEVEL : 0);
    state->format = format;
    state->layout = layout;
    state->glFormat = GLFormatFor(layout, (caps & DDSCAPS_3DDEVICE) != 0);
    state->pitch = PitchFor(static_cast<int>(state->width), layout.bytes);
    state->level = l;
    state->adapter = mAdapter;
    size_t size = static_cast<size_t>(state->pitch) * state->height;
    // The trailing parentheses zero the pixels, so a new surface starts with all bytes 0. The
    // nothrow form returns null when memory runs out, which the next test turns into an error
    // code.
    state->pixels.reset(new (std::nothrow) std::uint8_t[size]());
    if (!state->pixels) {
      // Gives back the reservation for the whole chain. The levels built so far are released with
      // the states vector.
      if (video) mAdapter->Free(bytes);
      return DDERR_OUTOFMEMORY;
    }
    states.push_back(std::move(state));
  }
  std::shared_ptr<SurfaceState> top = states[0];
  // Set on the top level alone, and only after every allocation has succeeded, so the chain's
  // charge is recorded once.
  top->videoBytes = video ? bytes : 0;
  // The top level owns its smaller levels through chain, and it alone is registered with the
  // adapter.
  top->chain.assign(states.begin() + 1, states.end());
  mAdapter->Register(top);
  *out = new SurfaceImp(top);
  return DD_OK;
}

// ---------------------------------------------------------------------------
ULONG Direct3DImp::AddRef() { return mOwner->AddRef(); }
// Forwarding the count means the last release through this interface destroys the owner, and this
// member object with it.
ULONG Direct3DImp::Release() { return mOwner->Release(); }

HRESULT Direct3DImp::QueryInterface(REFIID iid, void** out) {
  if (!out) return DDERR_INVALIDPARAMS;
  if (iid == IID_IDirect3D7) {
    AddRef();
    *out = static_cast<IDirect3D7*>(this);
    return D3D_OK;
  }
  // Other interface ids go to the owner, so the DirectDraw object can be reached from here, and
  // unknown ids fail there.
  return mOwner->QueryInterface(iid, out);
}

HRESULT Direct3DImp::EnumDevices(LPD3DENUMDEVICESCALLBACK7 callback, void* context) {
  if (!callback) return DDERR_INVALIDPARAMS;
  for (const DeviceInfo& device : mOwner->Info().devices) {
    D3DDEVICEDESC7 desc = DescribeDevice(device);
    std::string description = device.description, name = device.name;
    if (callback(description.data(), name.data(), &desc, context) == D3DENUMRET_CANCEL) break;
  }
  return D3D_OK;
}

HRESULT Direct3DImp::EnumZBufferFormats(REFCLSID deviceGuid, LPD3DENUMPIXELFORMATSCALLBACK callback,
                                        void* context) {
  if (!callback) return DDERR_INVALIDPARAMS;
  for (const DeviceInfo& device : mOwner->Info().devices) {
    if (device.guid != deviceGuid) continue;
    for (DDPIXELFORMAT format : device.zBufferFormats)
      if (callback(&format, context) == D3DENUMRET_CANCEL) break;
    // The described result is returned whether the callback saw all formats or cancelled early. A
    // GUID that matches no device falls through to DDERR_INVALIDPARAMS.
    return device.zBufferEnumResult;
  }
  return DDERR_INVALIDPARAMS;
}

HRESULT Direct3DImp::CreateDevice(REFCLSID deviceGuid, IDirectDrawSurface7* renderTarget, IDirect3DDevice7** out) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  const DeviceInfo* device = nullptr;
  for (const DeviceInfo& d : mOwner->Info().devices)
    if (d.guid == deviceGuid) device = &d;
  if (!device) return DDERR_INVALIDPARAMS;
  if (device->createResult != DD_OK) return device->createResult;
  SurfaceImp* target = AsSurface(renderTarget);
  if (!target) return DDERR_INVALIDPARAMS;
  const auto& state = target->State();
  // A render target must be a plain surface or the top level of a texture, created with
  // DDSCAPS_3DDEVICE. Primary surfaces, z-buffers and smaller mip levels are refused.
  if ((state->kind != SurfaceKind::Plain && state->kind != SurfaceKind::Texture) || state->level != 0 ||
      !(state->caps & DDSCAPS_3DDEVICE))
    return DDERR_INVALIDCAPS;
  const EglBackend* backend = nullptr;
  // A hardware device falls back to the software backend when no hardware one is available; other
  // devices use software directly. Creation fails only when neither exists.
  if (device->rasterizer == Rasterizer::Hardware) backend = HardwareBackend();
  if (!backend) backend = SoftwareBackend();
  if (!backend) return D3DERR_INITFAILED;
  return DeviceImp::Create(mOwner, *device, target, *backend, out);
}

HRESULT Direct3DImp::EvictManagedTextures() {
  for (const auto& surface : mOwner->Adapter()->LiveSurfaces()) {
    if (surface->kind != SurfaceKind::Texture || !surface->Managed()) continue;
    std::lock_guard<std::mutex> lock(surface->mutex);
    // Textures marked gpuDirty are passed over: pixels drawn by the device stay in the GL objects
    // until they are read back, so dropping those would lose them. The surface's mutex must be
    // held for the test and the drop together.
    if (!surface->gpuDirty) surface->DropGLObjectsLocked();
  }
  return D3D_OK;
}

}  // namespace Internal
}  // namespace Platform::Video
