// Drawing layer: basic Win32-shaped types, result codes, GUIDs and the
// DirectDraw 7 descriptors (surface, pixel format, capabilities, device
// identifier, blit effects) with the numeric values engine code relies on.
//
// These are this project's own definitions, laid out field for field as the
// engine reads them; only the subset the engine uses is given.
#pragma once

#include <cstdint>
#include <cstring>

namespace Platform::Video {

using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using BYTE = std::uint8_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using BOOL = int;
using HRESULT = std::int32_t;

/// A window as the window layer hands it out (an opaque value).
using WindowHandle = std::uintptr_t;
/// A monitor as enumeration reports it (0 = none given).
using MonitorHandle = std::uintptr_t;

// Failure is carried by the sign bit alone, so both tests are a compare with zero: 0 and 1
// succeed, while 0x80004005 read as a signed 32-bit number is negative and fails.
inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
  // Compares raw bytes, which equals comparing the fields only because they leave no padding
  // between them.
  friend bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
  friend bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
};
// The fields take 4 + 2 + 2 + 8 bytes. A larger size would mean padding, and operator== would then
// compare bytes that belong to no field.
static_assert(sizeof(GUID) == 16);
using IID = GUID;
using REFIID = const GUID&;
using REFCLSID = const GUID&;

inline constexpr GUID kNullGuid = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

// ---------------------------------------------------------------------------
// Result codes. DirectDraw codes are 0x88760000 plus a number.
inline constexpr HRESULT MakeDDResult(int code) { return static_cast<HRESULT>(0x88760000u + static_cast<unsigned>(code)); }

// Both success names are the same zero, so a result may pass from a DirectDraw call to a Direct3D
// caller without translation.
inline constexpr HRESULT DD_OK = 0;
inline constexpr HRESULT D3D_OK = 0;
// The cast brings a number above the signed range down to its negative twin: 0x80004005 becomes
// -2147467259, which is what FAILED looks for.
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);

// This code and the next three are second names for the general codes above, not numbers of their
// own. A switch that lists both names of a pair as cases does not compile.
inline constexpr HRESULT DDERR_GENERIC = E_FAIL;
inline constexpr HRESULT DDERR_UNSUPPORTED = E_NOTIMPL;
inline constexpr HRESULT DDERR_INVALIDPARAMS = E_INVALIDARG;
inline constexpr HRESULT DDERR_OUTOFMEMORY = E_OUTOFMEMORY;
// MakeDDResult(10) is 0x88760000 + 10 = 0x8876000A. The top bit comes from the base, so small code
// numbers like those listed here stay failures.
inline constexpr HRESULT DDERR_CANNOTATTACHSURFACE = MakeDDResult(10);
inline constexpr HRESULT DDERR_INVALIDCAPS = MakeDDResult(100);
inline constexpr HRESULT DDERR_INVALIDMODE = MakeDDResult(120);
inline constexpr HRESULT DDERR_INVALIDOBJECT = MakeDDResult(130);
inline constexpr HRESULT DDERR_INVALIDPIXELFORMAT = MakeDDResult(145);
inline constexpr HRESULT DDERR_INVALIDRECT = MakeDDResult(150);
inline constexpr HRESULT DDERR_NOSTEREOHARDWARE = MakeDDResult(181);
inline constexpr HRESULT DDERR_NOCOOPERATIVELEVELSET = MakeDDResult(212);
inline constexpr HRESULT DDERR_NOEXCLUSIVEMODE = MakeDDResult(225);
inline constexpr HRESULT DDERR_NOFLIPHW = MakeDDResult(230);
inline constexpr HRESULT DDERR_NOTFOUND = MakeDDResult(255);
inline constexpr HRESULT DDERR_NOZBUFFERHW = MakeDDResult(340);
// 380 is 0x17C, so the value is 0x8876017C. The device returns it when OpenGL reports an error
// after storage for a texture or depth buffer was asked for.
inline constexpr HRESULT DDERR_OUTOFVIDEOMEMORY = MakeDDResult(380);
inline constexpr HRESULT DDERR_SURFACEALREADYATTACHED = MakeDDResult(410);
// The device's answer when a draw or clear finds its render target still locked.
inline constexpr HRESULT DDERR_SURFACEBUSY = MakeDDResult(430);
inline constexpr HRESULT DDERR_CANTLOCKSURFACE = MakeDDResult(435);
inline constexpr HRESULT DDERR_TOOBIGSIZE = MakeDDResult(480);
inline constexpr HRESULT DDERR_UNSUPPORTEDFORMAT = MakeDDResult(510);
inline constexpr HRESULT DDERR_VERTICALBLANKINPROGRESS = MakeDDResult(537);
inline constexpr HRESULT DDERR_NOCLIPPERATTACHED = MakeDDResult(568);
inline constexpr HRESULT DDERR_NOHWND = MakeDDResult(569);
inline constexpr HRESULT DDERR_NOTFLIPPABLE = MakeDDResult(582);
inline constexpr HRESULT DDERR_NOTLOCKED = MakeDDResult(584);
inline constexpr HRESULT DDERR_CANTCREATEDC = MakeDDResult(585);
inline constexpr HRESULT DDERR_NODC = MakeDDResult(586);
inline constexpr HRESULT DDERR_UNSUPPORTEDMODE = MakeDDResult(590);
inline constexpr HRESULT DDERR_DCALREADYCREATED = MakeDDResult(620);
/// A device call made on a thread other than the one that created the
/// device, or a surface whose newest pixels live on another thread's device.
inline constexpr HRESULT DDERR_WRONGTHREAD = MakeDDResult(587);

// ---------------------------------------------------------------------------
// Enumeration.
inline constexpr DWORD DDENUM_ATTACHEDSECONDARYDEVICES = 0x1;
inline constexpr DWORD DDENUM_DETACHEDSECONDARYDEVICES = 0x2;
inline constexpr DWORD DDENUM_NONDISPLAYDEVICES = 0x4;
// Both callback answers are non-negative, so SUCCEEDED cannot tell them apart. A callback's result
// has to be compared with the value itself.
inline constexpr HRESULT DDENUMRET_CANCEL = 0;
inline constexpr HRESULT DDENUMRET_OK = 1;

// Cooperative levels.
inline constexpr DWORD DDSCL_FULLSCREEN = 0x1;
inline constexpr DWORD DDSCL_ALLOWREBOOT = 0x2;
inline constexpr DWORD DDSCL_NOWINDOWCHANGES = 0x4;
inline constexpr DWORD DDSCL_NORMAL = 0x8;
inline constexpr DWORD DDSCL_EXCLUSIVE = 0x10;
inline constexpr DWORD DDSCL_MULTITHREADED = 0x400;
inline constexpr DWORD DDSCL_FPUSETUP = 0x800;
inline constexpr DWORD DDSCL_FPUPRESERVE = 0x1000;

// Surface description fields.
inline constexpr DWORD DDSD_CAPS = 0x1;
// These flags say which fields of DDSURFACEDESC2 hold a value. They are single bits, so height and
// width together are 0x2 | 0x4 = 0x6.
inline constexpr DWORD DDSD_HEIGHT = 0x2;
inline constexpr DWORD DDSD_WIDTH = 0x4;
inline constexpr DWORD DDSD_PITCH = 0x8;
inline constexpr DWORD DDSD_BACKBUFFERCOUNT = 0x20;
inline constexpr DWORD DDSD_ZBUFFERBITDEPTH = 0x40;
inline constexpr DWORD DDSD_LPSURFACE = 0x800;
inline constexpr DWORD DDSD_PIXELFORMAT = 0x1000;
inline constexpr DWORD DDSD_MIPMAPCOUNT = 0x20000;
// The refresh rate and the mipmap count share one word of DDSURFACEDESC2. This flag or
// DDSD_MIPMAPCOUNT decides how that word is to be read, so a description cannot carry both.
inline constexpr DWORD DDSD_REFRESHRATE = 0x40000;

// Surface capabilities.
inline constexpr DWORD DDSCAPS_BACKBUFFER = 0x4;
inline constexpr DWORD DDSCAPS_COMPLEX = 0x8;
inline constexpr DWORD DDSCAPS_FLIP = 0x10;
inline constexpr DWORD DDSCAPS_FRONTBUFFER = 0x20;
inline constexpr DWORD DDSCAPS_OFFSCREENPLAIN = 0x40;
inline constexpr DWORD DDSCAPS_OVERLAY = 0x80;
inline constexpr DWORD DDSCAPS_PALETTE = 0x100;
inline constexpr DWORD DDSCAPS_PRIMARYSURFACE = 0x200;
inline constexpr DWORD DDSCAPS_SYSTEMMEMORY = 0x800;
inline constexpr DWORD DDSCAPS_TEXTURE = 0x1000;
inline constexpr DWORD DDSCAPS_3DDEVICE = 0x2000;
inline constexpr DWORD DDSCAPS_VIDEOMEMORY = 0x4000;
inline constexpr DWORD DDSCAPS_VISIBLE = 0x8000;
inline constexpr DWORD DDSCAPS_WRITEONLY = 0x10000;
inline constexpr DWORD DDSCAPS_ZBUFFER = 0x20000;
inline constexpr DWORD DDSCAPS_MIPMAP = 0x400000;
inline constexpr DWORD DDSCAPS_LOCALVIDMEM = 0x10000000;
inline constexpr DWORD DDSCAPS_NONLOCALVIDMEM = 0x20000000;

// DDSCAPS2 flags belong in dwCaps2 and reuse numbers of the dwCaps flags above: 0x4 is
// DDSCAPS_BACKBUFFER in one word and DDSCAPS2_HINTDYNAMIC in the other. A test against the wrong
// word compiles and gives a wrong answer.
inline constexpr DWORD DDSCAPS2_HINTDYNAMIC = 0x4;
inline constexpr DWORD DDSCAPS2_HINTSTATIC = 0x8;
inline constexpr DWORD DDSCAPS2_TEXTUREMANAGE = 0x10;
inline constexpr DWORD DDSCAPS2_OPAQUE = 0x80;
inline constexpr DWORD DDSCAPS2_MIPMAPSUBLEVEL = 0x10000;
inline constexpr DWORD DDSCAPS2_D3DTEXTUREMANAGE = 0x20000;
inline constexpr DWORD DDSCAPS2_STEREOSURFACELEFT = 0x80000;

// Pixel format flags.
inline constexpr DWORD DDPF_ALPHAPIXELS = 0x1;
// The format flags choose which names of the DDPIXELFORMAT unions are meaningful, so dwFlags has
// to be tested before a bit count or mask is read.
inline constexpr DWORD DDPF_ALPHA = 0x2;
inline constexpr DWORD DDPF_FOURCC = 0x4;
inline constexpr DWORD DDPF_PALETTEINDEXED8 = 0x20;
inline constexpr DWORD DDPF_RGB = 0x40;
inline constexpr DWORD DDPF_YUV = 0x200;
inline constexpr DWORD DDPF_ZBUFFER = 0x400;
inline constexpr DWORD DDPF_ZPIXELS = 0x2000;
inline constexpr DWORD DDPF_STENCILBUFFER = 0x4000;
inline constexpr DWORD DDPF_LUMINANCE = 0x20000;
inline constexpr DWORD DDPF_BUMPLUMINANCE = 0x40000;
inline constexpr DWORD DDPF_BUMPDUDV = 0x80000;

// Render and z-buffer bit depths (DDBD_*).
inline constexpr DWORD DDBD_8 = 0x800;
// The bits run against the depths: 8 is 0x800 and 32 is 0x100. Depths must be tested as bits and
// not compared by size; support for 16 and 24 together is 0x400 | 0x200 = 0x600.
inline constexpr DWORD DDBD_16 = 0x400;
inline constexpr DWORD DDBD_24 = 0x200;
inline constexpr DWORD DDBD_32 = 0x100;

// Lock flags.
inline constexpr DWORD DDLOCK_SURFACEMEMORYPTR = 0x0;
// Waiting and not waiting are two separate bits, 0x1 and 0x4000, so a caller can also set neither.
inline constexpr DWORD DDLOCK_WAIT = 0x1;
inline constexpr DWORD DDLOCK_READONLY = 0x10;
inline constexpr DWORD DDLOCK_WRITEONLY = 0x20;
inline constexpr DWORD DDLOCK_NOSYSLOCK = 0x800;
inline constexpr DWORD DDLOCK_DISCARDCONTENTS = 0x2000;
inline constexpr DWORD DDLOCK_DONOTWAIT = 0x4000;

// Blit flags and raster operations.
inline constexpr DWORD DDBLT_COLORFILL = 0x400;
inline constexpr DWORD DDBLT_DDFX = 0x800;
inline constexpr DWORD DDBLT_ROP = 0x20000;
inline constexpr DWORD DDBLT_WAIT = 0x1000000;
inline constexpr DWORD DDBLT_DONOTWAIT = 0x8000000;
// A whole raster operation code and not a flag. It is compared as one number and travels in
// DDBLTFX::dwROP, with DDBLT_ROP set in the blit flags.
inline constexpr DWORD SRCCOPY = 0x00CC0020;

// The wait flag differs between calls: 0x1 for a flip or a lock, 0x1000000 for a blit. The names
// are plain DWORDs, so the compiler does not notice a mix-up.
inline constexpr DWORD DDFLIP_WAIT = 0x1;
inline constexpr DWORD DDFLIP_DONOTWAIT = 0x20;

inline constexpr DWORD DDWAITVB_BLOCKBEGIN = 0x1;
inline constexpr DWORD DDWAITVB_BLOCKEND = 0x4;

// Driver capabilities (DDCAPS fields).
inline constexpr DWORD DDCAPS_3D = 0x1;
inline constexpr DWORD DDCAPS_BLT = 0x40;
inline constexpr DWORD DDCAPS_BLTSTRETCH = 0x200;
inline constexpr DWORD DDCAPS_ZBLTS = 0x40000;
// Flags for dwCaps2, while the DDFXCAPS ones below go to dwFXCaps. The words overlap in value:
// 0x80000 is this flag here and DDFXCAPS_BLTSHRINKX there.
inline constexpr DWORD DDCAPS2_CANRENDERWINDOWED = 0x80000;
inline constexpr DWORD DDFXCAPS_BLTARITHSTRETCHYN = 0x10;
inline constexpr DWORD DDFXCAPS_BLTARITHSTRETCHY = 0x20;
inline constexpr DWORD DDFXCAPS_BLTSHRINKX = 0x80000;
inline constexpr DWORD DDFXCAPS_BLTSHRINKY = 0x800000;
inline constexpr DWORD DDFXCAPS_BLTSTRETCHX = 0x200000;
inline constexpr DWORD DDFXCAPS_BLTSTRETCHY = 0x2000000;

// ---------------------------------------------------------------------------
// Descriptors.

struct DDCOLORKEY {
  DWORD dwColorSpaceLowValue;
  DWORD dwColorSpaceHighValue;
};

/// Pixel format (32 bytes). The unions name the same words for the
/// different kinds of format.
struct DDPIXELFORMAT {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwFourCC;
  // One word for the size of a pixel, whatever its kind. A 16-bit colour format and a 16-bit depth
  // format both hold 16 here, and only dwFlags tells them apart.
  union {
    DWORD dwRGBBitCount;
    DWORD dwYUVBitCount;
    DWORD dwZBufferBitDepth;
    DWORD dwAlphaBitDepth;
    DWORD dwLuminanceBitCount;
    DWORD dwBumpBitCount;
  };
  // For most kinds this word is a mask, but for a depth format it is a count of stencil bits.
  // Reading it under the wrong name gives a believable but wrong number.
  union {
    DWORD dwRBitMask;
    DWORD dwYBitMask;
    DWORD dwStencilBitDepth;
    DWORD dwLuminanceBitMask;
    DWORD dwBumpDuBitMask;
  };
  union {
    DWORD dwGBitMask;
    DWORD dwUBitMask;
    DWORD dwZBitMask;
    DWORD dwBumpDvBitMask;
  };
  union {
    DWORD dwBBitMask;
    DWORD dwVBitMask;
    DWORD dwStencilBitMask;
    DWORD dwBumpLuminanceBitMask;
  };
  union {
    DWORD dwRGBAlphaBitMask;
    DWORD dwYUVAlphaBitMask;
    DWORD dwLuminanceAlphaBitMask;
    DWORD dwRGBZBitMask;
    DWORD dwYUVZBitMask;
  };
};
// Three plain words and five unions of one word make 8 x 4 = 32 bytes. A wider union member would
// move the fields after it and fail here.
static_assert(sizeof(DDPIXELFORMAT) == 32);

struct DDSCAPS2 {
  // Takes the DDSCAPS flags; the DDSCAPS2 ones go to the next word.
  DWORD dwCaps;
  DWORD dwCaps2;
  DWORD dwCaps3;
  DWORD dwCaps4;
};

/// Surface description. lpSurface is a pointer, so the size is 124 bytes only
/// on 32-bit machines.
struct DDSURFACEDESC2 {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwHeight;
  DWORD dwWidth;
  union {
    LONG lPitch;
    DWORD dwLinearSize;
  };
  union {
    DWORD dwBackBufferCount;
    DWORD dwDepth;
  };
  union {
    DWORD dwMipMapCount;
    DWORD dwRefreshRate;
  };
  DWORD dwAlphaBitDepth;
  DWORD dwReserved;
  // On a 64-bit machine the nine words before it end at byte 36, the pointer is aligned to byte
  // 40, and the struct grows to 136 bytes. Code that fills dwSize or copies a description must
  // therefore use sizeof, not 124.
  void* lpSurface;
  DDCOLORKEY ddckCKDestOverlay;
  DDCOLORKEY ddckCKDestBlt;
  DDCOLORKEY ddckCKSrcOverlay;
  DDCOLORKEY ddckCKSrcBlt;
  DDPIXELFORMAT ddpfPixelFormat;
  DDSCAPS2 ddsCaps;
  DWORD dwTextureStage;
};

/// Driver capabilities (380 bytes). The layer fills dwCaps, dwCaps2,
/// dwFXCaps, dwZBufferBitDepths, dwVidMemTotal, dwVidMemFree and ddsCaps.
struct DDCAPS {
  DWORD dwSize;
  DWORD dwCaps;
  DWORD dwCaps2;
  DWORD dwCKeyCaps;
  DWORD dwFXCaps;
  DWORD dwFXAlphaCaps;
  DWORD dwPalCaps;
  DWORD dwSVCaps;
  DWORD dwAlphaBltConstBitDepths;
  DWORD dwAlphaBltPixelBitDepths;
  DWORD dwAlphaBltSurfaceBitDepths;
  DWORD dwAlphaOverlayConstBitDepths;
  DWORD dwAlphaOverlayPixelBitDepths;
  DWORD dwAlphaOverlaySurfaceBitDepths;
  DWORD dwZBufferBitDepths;
  DWORD dwVidMemTotal;
  DWORD dwVidMemFree;
  DWORD dwMaxVisibleOverlays;
  DWORD dwCurrVisibleOverlays;
  DWORD dwNumFourCCCodes;
  DWORD dwAlignBoundarySrc;
  DWORD dwAlignSizeSrc;
  DWORD dwAlignBoundaryDest;
  DWORD dwAlignSizeDest;
  DWORD dwAlignStrideAlign;
  // Eight words of 32 bits give one bit for each of the 256 ternary raster operations.
  DWORD dwRops[8];
  DWORD ddsOldCaps;
  DWORD dwMinOverlayStretch;
  DWORD dwMaxOverlayStretch;
  DWORD dwMinLiveVideoStretch;
  DWORD dwMaxLiveVideoStretch;
  DWORD dwMinHwCodecStretch;
  DWORD dwMaxHwCodecStretch;
  DWORD dwReserved1;
  DWORD dwReserved2;
  DWORD dwReserved3;
  DWORD dwSVBCaps;
  DWORD dwSVBCKeyCaps;
  DWORD dwSVBFXCaps;
  DWORD dwSVBRops[8];
  DWORD dwVSBCaps;
  DWORD dwVSBCKeyCaps;
  DWORD dwVSBFXCaps;
  DWORD dwVSBRops[8];
  DWORD dwSSBCaps;
  DWORD dwSSBCKeyCaps;
  DWORD dwSSBFXCaps;
  DWORD dwSSBRops[8];
  DWORD dwMaxVideoPorts;
  DWORD dwCurrVideoPorts;
  DWORD dwSVBCaps2;
  DWORD dwNLVBCaps;
  DWORD dwNLVBCaps2;
  DWORD dwNLVBCKeyCaps;
  DWORD dwNLVBFXCaps;
  DWORD dwNLVBRops[8];
  DDSCAPS2 ddsCaps;
};
// 380 bytes are 95 words. A field added or dropped moves those after it away from where callers
// read them, and this check stops the build.
static_assert(sizeof(DDCAPS) == 380);

inline constexpr int MAX_DDDEVICEID_STRING = 512;

/// What a display driver says about itself.
struct DDDEVICEIDENTIFIER2 {
  // The array has a fixed size, so a name needs room for its closing zero: at most 511 characters.
  char szDriver[MAX_DDDEVICEID_STRING];
  char szDescription[MAX_DDDEVICEID_STRING];
  std::int64_t liDriverVersion;
  DWORD dwVendorId;
  DWORD dwDeviceId;
  DWORD dwSubSysId;
  DWORD dwRevision;
  GUID guidDeviceIdentifier;
  DWORD dwWHQLLevel;
};

/// Blit effects (100 bytes). Only dwSize and dwROP are read; pointer forms
/// of the unions are left out.
struct DDBLTFX {
  DWORD dwSize;
  DWORD dwDDFX;
  DWORD dwROP;
  DWORD dwDDROP;
  DWORD dwRotationAngle;
  DWORD dwZBufferOpCode;
  DWORD dwZBufferLow;
  DWORD dwZBufferHigh;
  DWORD dwZBufferBaseDest;
  DWORD dwZDestConstBitDepth;
  DWORD dwZDestConst;
  DWORD dwZSrcConstBitDepth;
  DWORD dwZSrcConst;
  DWORD dwAlphaEdgeBlendBitDepth;
  DWORD dwAlphaEdgeBlend;
  DWORD dwReserved;
  DWORD dwAlphaDestConstBitDepth;
  DWORD dwAlphaDestConst;
  DWORD dwAlphaSrcConstBitDepth;
  DWORD dwAlphaSrcConst;
  DWORD dwFillColor;
  DDCOLORKEY ddckDestColorkey;
  DDCOLORKEY ddckSrcColorkey;
};
// 21 words and two colour keys of 8 bytes make 84 + 16 = 100. Pointer members in the unions would
// make the size depend on the machine.
static_assert(sizeof(DDBLTFX) == 100);

}  // namespace Platform::Video
