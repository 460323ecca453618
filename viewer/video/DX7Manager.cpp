/*
 * Creates DirectDraw surfaces and textures wrapped as bitmap elements, and keeps a list of them so
 * that DetachAll can strip them of their surfaces. The create methods find a pixel format,
 * MakeSurface or MakeTexture fills in the description and makes the surface, and Wrap puts it into
 * a bitmap and enters that in mLive. A failure returns null and leaves its cause behind:
 * ReportError keeps DirectDraw's result, ReportFailure a reason of the manager's own.
 */
#include "viewer/video/DX7Manager.h"

#include <algorithm>
#include <bit>

#include "core/Core.h"
#include "interfaces/BitmapDX7.h"
#include "scene/Bitmap.h"
#include "viewer/video/DX7Framework.h"
#include "viewer/video/PixelFormatConversion.h"

namespace VideoDX7 {

using namespace Platform::Video;

namespace {

// Fixed surface formats of CreateSurfaceByFormat, in the order they are
// tried.
DDPIXELFORMAT FixedFormat(int entry) {
  // From entry 1 on the arguments are the bit count and the red, green and blue masks: entry 1 is
  // 5-6-5, entry 2 is 5-5-5, and the 24-bit and 32-bit pairs differ in whether red or blue has the
  // high byte.
  switch (entry) {
    case 0: {
      DDPIXELFORMAT f{};
      f.dwSize = sizeof(f);
      f.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
      f.dwRGBBitCount = 8;
      return f;
    }
    case 1: return RgbFormat(16, 0xF800, 0x07E0, 0x001F);
    case 2: return RgbFormat(16, 0x7C00, 0x03E0, 0x001F);
    case 3: return RgbFormat(24, 0xFF0000, 0x00FF00, 0x0000FF);
    case 4: return RgbFormat(24, 0x0000FF, 0x00FF00, 0xFF0000);
    case 5: return RgbFormat(32, 0xFF0000, 0x00FF00, 0x0000FF);
    default: return RgbFormat(32, 0x0000FF, 0x00FF00, 0xFF0000);
  }
}
// Must equal the number of entries in FixedFormat, the default one included; a larger count would
// only repeat the last format.
constexpr int kFixedFormats = 7;

// Format codes that carry z, stencil or bump data are never textures.
constexpr uint32_t kNotTextureCode = 0x0008 | FormatCode::kZ | FormatCode::kStencil;

// A wanted count of -1 accepts any mask; otherwise the count must be exact, so 6 fits the green
// mask 0x07E0 and 5 does not.
bool CountMatches(int wanted, uint32_t mask) { return wanted == -1 || wanted == MaskBits(mask); }

// Clearing the lowest set bit leaves 0 only for a power of two: 64 & 63 is 0, but 96 & 95 is 64.
// The test for v > 0 keeps out 0, which would pass otherwise.
bool IsPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

}  // namespace

DX7Manager::DX7Manager(DX7Framework* framework) : mFramework(framework) {
  DDSCAPS2 caps{};
  caps.dwCaps = DDSCAPS_VIDEOMEMORY;
  DWORD total = 0, free = 0;
  if (framework && framework->DirectDraw() &&
      SUCCEEDED(framework->DirectDraw()->GetAvailableVidMem(&caps, &total, &free)))
    mTextureBudget = total > kReservedVideoMemory ? total - kReservedVideoMemory : total;
  else
    mTextureBudget = kUnknownBudget;
}

DX7Manager::~DX7Manager() = default;

// Keeps the latest error only, apart from the pair ReportFailure sets, so neither overwrites the
// other. The last three arguments are not used.
int DX7Manager::ReportError(int call, HRESULT result, int, int, uint32_t) {
  mLastErrorCall = call;
  mLastError = result;
  return 1;
}

int DX7Manager::ReportFailure(int call, int reason) {
  mLastFailureCall = call;
  mLastFailureReason = reason;
  return 1;
}

// Compares addresses and never looks into the bitmap, so it can be asked about a pointer whose
// bitmap may be gone already; DetachAll depends on that.
bool DX7Manager::IsLive(MRV2::Bitmap* bitmap) const {
  return std::find(mLive.begin(), mLive.end(), bitmap) != mLive.end();
}

// A bitmap that is not on the list is no error, which matters once DetachAll has emptied it.
void DX7Manager::ForgetLive(MRV2::Bitmap* bitmap) {
  auto it = std::find(mLive.begin(), mLive.end(), bitmap);
  if (it != mLive.end()) mLive.erase(it);
}

// On success the bitmap takes over the caller's surface. On a null return the surface still
// belongs to the caller, who must release it.
MRV2::Bitmap* DX7Manager::Wrap(IDirectDrawSurface7* surface, MRV2::Bitmap* owner, int levels) {
  // Counted up before anything can fail, so serials may skip numbers.
  ++mSurfaceSerial;
  MRV2::Core* core = MRV2::CurrentCore();
  MRV2::Element* element = core ? core->Create(MRV2::Kind::BitmapDX7, 1) : nullptr;
  auto* bitmap = MRV2::KindCastAs<MRV2::Bitmap>(element);
  auto* dx = MRV2::InterfaceOf<MRV2::BitmapDX7>(element);
  if (!bitmap || !dx || dx->SetSurface(surface) != 0) {
    // Takes the surface out of the half-made bitmap before that is released, leaving the caller in
    // charge of it.
    if (dx) dx->SetSurface(nullptr);
    if (element) element->Release();
    ReportFailure(Call::kSurface, FailureReason::kNoFormatOrCreationFailed);
    return nullptr;
  }
  dx->SetSerial(mSurfaceSerial);
  dx->SetManaged(mTextureManagement);
  dx->SetOwner(owner);
  bitmap->SetMipLevelCount(levels);
  // The list holds bare pointers and takes no reference, so an entry has to be removed when its
  // bitmap goes away.
  mLive.push_back(bitmap);
  return bitmap;
}

MRV2::Bitmap* DX7Manager::MakeSurface(MRV2::Bitmap* owner, int width, int height, const DDPIXELFORMAT& format,
                                      int memory) {
  DWORD caps = DDSCAPS_OFFSCREENPLAIN;
  // Bit 2 asks for system memory, bit 4 for video memory, neither leaves the choice to DirectDraw,
  // and both together are refused. Bit 8 counts only along with 4: 12 means non-local video
  // memory, while 10 is plain system memory.
  switch (memory & 6) {
    case 0: break;
    case 2: caps |= DDSCAPS_SYSTEMMEMORY; break;
    case 4: caps |= DDSCAPS_VIDEOMEMORY | ((memory & 8) ? DDSCAPS_NONLOCALVIDMEM : 0); break;
    default: ReportFailure(Call::kSurface, FailureReason::kNoFormatOrCreationFailed); return nullptr;
  }
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
  desc.ddsCaps.dwCaps = caps;
  desc.dwWidth = static_cast<DWORD>(width);
  desc.dwHeight = static_cast<DWORD>(height);
  desc.ddpfPixelFormat = format;
  IDirectDrawSurface7* surface = nullptr;
  HRESULT hr = mFramework->DirectDraw()->CreateSurface(&desc, &surface, nullptr);
  if (FAILED(hr)) {
    ReportError(Call::kSurface, hr, 0, 0, 0);
    return nullptr;
  }
  MRV2::Bitmap* bitmap = Wrap(surface, owner, 1);
  if (!bitmap) surface->Release();
  return bitmap;
}

MRV2::Bitmap* DX7Manager::CreateSurface(MRV2::Bitmap* owner, int width, int height,
                                        const MRV2::PixelFormatRecord* format, int memory) {
  DDPIXELFORMAT f{};
  f.dwSize = sizeof(f);
  // Without a format the surface copies the back buffer's, so blits between the two need no
  // conversion.
  if (!format) {
    HRESULT hr = mFramework->BackBuffer()->GetPixelFormat(&f);
    if (FAILED(hr)) {
      ReportError(Call::kSurface, hr, 0, 0, 0);
      return nullptr;
    }
  } else if (!DirectDrawFromRecord(*format, &f)) {
    ReportFailure(Call::kSurface, FailureReason::kNoFormatOrCreationFailed);
    return nullptr;
  }
  return MakeSurface(owner, width, height, f, memory);
}

MRV2::Bitmap* DX7Manager::CreateSurfaceByFormat(MRV2::Bitmap* owner, int width, int height, int bits,
                                                uint32_t formatCode, int memory) {
  for (int i = 0; i < kFixedFormats; ++i) {
    DDPIXELFORMAT f = FixedFormat(i);
    MRV2::PixelFormatRecord record;
    if (!RecordFromDirectDraw(f, &record)) continue;
    // The code alone does not settle the format; the bit count has to agree as well. The first
    // match is final, even if making the surface then fails.
    if (record.code == formatCode && record.bits == static_cast<uint32_t>(bits))
      return MakeSurface(owner, width, height, f, memory);
  }
  ReportFailure(Call::kSurface, FailureReason::kNoFormatOrCreationFailed);
  return nullptr;
}

bool DX7Manager::AdmitTexture(int width, int height) const {
  // This size is let through ahead of both the budget and the device's limits.
  if (width == 256 && height == 256) return true;
  // Reckoned at 4 bytes a pixel whatever the format will be, so 512 x 512 counts as 1,048,576
  // bytes even for a 16-bit texture.
  const uint32_t bytes = 4u * static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
  // A budget of 0 is handled apart, because the share below would divide by it.
  if (mTextureBudget == 0) {
    if (bytes != 0) return false;
  } else if (static_cast<double>(bytes) / mTextureBudget > kBudgetShare) {
    return false;
  }
  const D3DDEVICEDESC7& desc = mFramework->DeviceDescription();
  const auto w = static_cast<DWORD>(width), h = static_cast<DWORD>(height);
  // Negative sizes are caught on the signed values; their unsigned copies would be huge numbers.
  if (width < 0 || height < 0 || w < desc.dwMinTextureWidth || w > desc.dwMaxTextureWidth ||
      h < desc.dwMinTextureHeight || h > desc.dwMaxTextureHeight)
    return false;
  const DWORD textureCaps = desc.dpcTriCaps.dwTextureCaps;
  if ((textureCaps & D3DPTEXTURECAPS_SQUAREONLY) && width != height) return false;
  if ((textureCaps & D3DPTEXTURECAPS_POW2) && !(IsPowerOfTwo(width) && IsPowerOfTwo(height))) return false;
  return true;
}

MRV2::Bitmap* DX7Manager::MakeTexture(MRV2::Bitmap* owner, int width, int height, const DDPIXELFORMAT& format,
                                      int flags, bool mipChain, bool alwaysManaged) {
  if (width <= 0 || height <= 0) {
    ReportFailure(Call::kSurface, FailureReason::kNoFormatOrCreationFailed);
    return nullptr;
  }
  const bool systemMemory = mFramework->SurfaceMemory() != DDSCAPS_VIDEOMEMORY;
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
  // On a hardware device no kind of memory is named, because a managed texture leaves its
  // placement to Direct3D.
  desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE | (systemMemory ? DDSCAPS_SYSTEMMEMORY : 0);
  desc.dwWidth = static_cast<DWORD>(width);
  desc.dwHeight = static_cast<DWORD>(height);
  desc.ddpfPixelFormat = format;
  int levels = 1;
  if (mipChain) {
    // The chain runs down to 1 x 1 and is as long as the larger side needs: 256 x 64 gives 9
    // levels, from 256 down to 1.
    levels = std::bit_width(static_cast<unsigned>(std::max(width, height)));  // floor(log2) + 1
    desc.dwFlags |= DDSD_MIPMAPCOUNT;
    desc.dwMipMapCount = static_cast<DWORD>(levels);
    desc.ddsCaps.dwCaps |= DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;
  }
  // One hint at most is set: static goes before dynamic, and dynamic before opaque.
  if (flags & TextureFlag::kStatic)
    desc.ddsCaps.dwCaps2 = DDSCAPS2_HINTSTATIC;
  else if (flags & TextureFlag::kDynamic)
    desc.ddsCaps.dwCaps2 = DDSCAPS2_HINTDYNAMIC;
  else if (flags & TextureFlag::kOpaque)
    desc.ddsCaps.dwCaps2 = DDSCAPS2_OPAQUE;
  // Has to follow the hints, which assign dwCaps2 and would wipe out this flag.
  if (alwaysManaged || !systemMemory) desc.ddsCaps.dwCaps2 |= DDSCAPS2_TEXTUREMANAGE;
  IDirectDrawSurface7* surface = nullptr;
  HRESULT hr = mFramework->DirectDraw()->CreateSurface(&desc, &surface, nullptr);
  if (FAILED(hr)) {
    ReportError(Call::kSurface, hr, 0, 0, 0);
    return nullptr;
  }
  MRV2::Bitmap* bitmap = Wrap(surface, owner, levels);
  if (!bitmap) surface->Release();
  return bitmap;
}

MRV2::Bitmap* DX7Manager::CreateTexture(MRV2::Bitmap* owner, int width, int height, int alphaBits, int redBits,
                                        int greenBits, int blueBits, int flags) {
  if (!AdmitTexture(width, height)) {
    ReportFailure(Call::kSurface, FailureReason::kNoFormatOrCreationFailed);
    return nullptr;
  }
  // The device's own order decides: the first texture format with fitting channel widths is used,
  // and later ones are not tried if its creation fails.
  for (const DDPIXELFORMAT& format : mFramework->TextureFormats()) {
    MRV2::PixelFormatRecord record;
    if (!RecordFromDirectDraw(format, &record) || (record.code & kNotTextureCode)) continue;
    if (!CountMatches(alphaBits, record.alpha) || !CountMatches(redBits, record.red) ||
        !CountMatches(greenBits, record.green) || !CountMatches(blueBits, record.blue))
      continue;
    // A mip chain is made only if the device can also blend between levels; otherwise the request
    // quietly becomes a single level.
    const bool mipChain = (flags & TextureFlag::kMipChain) &&
                          (mFramework->DeviceDescription().dpcTriCaps.dwTextureFilterCaps &
                           D3DPTFILTERCAPS_LINEARMIPLINEAR);
    return MakeTexture(owner, width, height, format, flags, mipChain, false);
  }
  ReportFailure(Call::kSurface, FailureReason::kNoFormatOrCreationFailed);
  return nullptr;
}

MRV2::Bitmap* DX7Manager::CreateTextureByFormat(MRV2::Bitmap* owner, int width, int height, int bits,
                                                uint32_t formatCode, int flags) {
  if (!AdmitTexture(width, height)) {
    ReportFailure(Call::kSurface, FailureReason::kNoFormatOrCreationFailed);
    return nullptr;
  }
  for (const DDPIXELFORMAT& format : mFramework->TextureFormats()) {
    MRV2::PixelFormatRecord record;
    if (!RecordFromDirectDraw(format, &record)) continue;
    if (record.code == formatCode && record.bits == static_cast<uint32_t>(bits))
      return MakeTexture(owner, width, height, format, flags, (flags & TextureFlag::kMipChain) != 0, true);
  }
  ReportFailure(Call::kSurface, FailureReason::kNoFormatOrCreationFailed);
  return nullptr;
}

void DX7Manager::DetachAll() {
  // Scene bitmaps give back the device bitmaps they hold (each release
  // comes back through ReleaseSurface, which forgets the bitmap).
  std::vector<MRV2::Bitmap*> live = mLive;
  for (MRV2::Bitmap* bitmap : live) {
    // The loop runs over a copy because unloading changes mLive. One unload can remove several
    // bitmaps, so each pointer is checked again before it is used.
    if (!IsLive(bitmap)) continue;
    auto* dx = MRV2::InterfaceOf<MRV2::BitmapDX7>(bitmap);
    MRV2::Bitmap* owner = dx ? dx->GetOwner() : nullptr;
    if (owner) owner->UnloadBitmap();
  }
  // Device bitmaps held elsewhere lose their surfaces.
  live = mLive;
  // Emptied before the loop, so a bitmap that is forgotten while the loop runs finds nothing to
  // erase.
  mLive.clear();
  for (MRV2::Bitmap* bitmap : live) {
    auto* dx = MRV2::InterfaceOf<MRV2::BitmapDX7>(bitmap);
    if (!dx) continue;
    // The pointer is fetched before the bitmap is cleared, as it is needed afterwards to give up
    // the reference that came with creating the surface.
    IDirectDrawSurface7* surface = dx->GetSurface();
    dx->SetSurface(nullptr);
    dx->SetOwner(nullptr);
    if (surface) surface->Release();
  }
}

}  // namespace VideoDX7
