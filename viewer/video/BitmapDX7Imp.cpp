/*
 * Wraps one DirectDraw 7 surface as an engine bitmap: it reports the surface's size and pixel
 * layout, locks it for direct pixel access and blits from it. The surface arrives through
 * SetSurface and leaves through Destroy, which asks the video device to take it back. Size
 * queries, locks and the source side of a copy go through LevelSurface, which turns mMipLevel into
 * a counted surface, so SetMipLevel decides which level they act on. A Lock and its Unlock
 * therefore need the same mip level in between.
 */
#include "viewer/video/BitmapDX7Imp.h"

#include "core/Core.h"
#include "interfaces/VideoDevice.h"
#include "interfaces/VideoDriver.h"
#include "viewer/video/PixelFormatConversion.h"

namespace MRV2 {

using namespace Platform::Video;

const PixelFormatRecord BitmapDX7Imp::kPresetFormat = {0x502, 32, 0, 0xFF000000u, 0x00FF0000u, 0x0000FF00u,
                                                       0x000000FFu};

namespace {

Platform::Video::RECT ToRect(const BitmapRect& r) { return {r.left, r.top, r.right, r.bottom}; }

}  // namespace

BitmapDX7Imp::BitmapDX7Imp(Core* core) : ElementBase(core), mFormat(kPresetFormat) {}

BitmapDX7Imp::~BitmapDX7Imp() = default;

int BitmapDX7Imp::Destroy() {
  auto* driver = mCore ? KindCastAs<VideoDriver>(mCore->GetInstance(Kind::VideoDriver)) : nullptr;
  // ReleaseSurface reads the surface from this bitmap and clears it there, so the call comes
  // before the base class ends the object.
  if (VideoDevice* device = driver ? driver->GetDevice() : nullptr) device->ReleaseSurface(this);
  return ElementBase::Destroy();
}

int BitmapDX7Imp::SetArgument(int value) {
  mArgument = value;
  return 0;
}

void* BitmapDX7Imp::GetInterface(int id) {
  switch (id) {
    case InterfaceId::BitmapDX7: return static_cast<BitmapDX7*>(this);
    case InterfaceId::BitmapCopy: return static_cast<BitmapCopy*>(this);
    default: return nullptr;
  }
}

IDirectDrawSurface7* BitmapDX7Imp::LevelSurface() {
  if (!mSurface) return nullptr;
  IDirectDrawSurface7* current = mSurface;
  // The extra reference lets each step of the walk release the surface it leaves, and gives the
  // caller one to release even at level 0. At level 2 the loop takes two steps, and only the last
  // surface reached is still counted for the caller.
  current->AddRef();
  for (int i = 0; i < mMipLevel; ++i) {
    DDSCAPS2 caps{};
    caps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_MIPMAP;
    IDirectDrawSurface7* next = nullptr;
    if (FAILED(current->GetAttachedSurface(&caps, &next)) || !next) {
      // The walk goes on from the top level.
      next = mSurface;
      next->AddRef();
    }
    current->Release();
    current = next;
  }
  return current;
}

int BitmapDX7Imp::GetBitmapWidth() {
  IDirectDrawSurface7* surface = LevelSurface();
  if (!surface) return -1;
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof(desc);
  HRESULT hr = surface->GetSurfaceDesc(&desc);
  surface->Release();
  return FAILED(hr) ? -1 : static_cast<int>(desc.dwWidth);
}

int BitmapDX7Imp::GetBitmapHeight() {
  IDirectDrawSurface7* surface = LevelSurface();
  if (!surface) return -1;
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof(desc);
  HRESULT hr = surface->GetSurfaceDesc(&desc);
  surface->Release();
  return FAILED(hr) ? -1 : static_cast<int>(desc.dwHeight);
}

int BitmapDX7Imp::SetPixelFormat(int) {
  if (!mSurface) mFormat = kPresetFormat;
  return -1;
}

int BitmapDX7Imp::SetBitmapValue(int value) {
  mSerial = value;
  return 0;
}

int BitmapDX7Imp::Lock(const BitmapRect* rect, int flags) {
  // With neither bit set no access hint goes to DirectDraw and the lock is for reading and
  // writing; both bits together are refused before the surface is touched.
  const int access = flags & (BitmapLock::kReadBit | BitmapLock::kWriteBit);
  if (access == (BitmapLock::kReadBit | BitmapLock::kWriteBit)) return 1;
  DWORD lockFlags = DDLOCK_NOSYSLOCK | ((flags & BitmapLock::kWait) ? DDLOCK_WAIT : DDLOCK_DONOTWAIT);
  if (access == BitmapLock::kReadBit) lockFlags |= DDLOCK_READONLY;
  if (access == BitmapLock::kWriteBit) lockFlags |= DDLOCK_WRITEONLY;
  IDirectDrawSurface7* surface = LevelSurface();
  if (!surface) return 1;
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof(desc);
  Platform::Video::RECT area{};
  if (rect) area = ToRect(*rect);
  HRESULT hr = surface->Lock(rect ? &area : nullptr, &desc, lockFlags, nullptr);
  surface->Release();  // the chain keeps the level alive
  if (FAILED(hr)) return 1;
  mLockedPixels = static_cast<unsigned char*>(desc.lpSurface);
  mLockedPitch = desc.lPitch;
  return 0;
}

int BitmapDX7Imp::Unlock(const BitmapRect* rect) {
  IDirectDrawSurface7* surface = LevelSurface();
  // The pointer and pitch are dropped first, so GetPixels answers null after this call even when
  // DirectDraw refuses the unlock.
  mLockedPixels = nullptr;
  mLockedPitch = 0;
  if (!surface) return 1;
  Platform::Video::RECT area{};
  if (rect) area = ToRect(*rect);
  HRESULT hr = surface->Unlock(rect ? &area : nullptr);
  surface->Release();
  return FAILED(hr) ? 1 : 0;
}

int BitmapDX7Imp::SetMipLevelCount(int count) {
  mMipLevelCount = count;
  return 0;
}

int BitmapDX7Imp::SetMipLevel(int level) {
  mMipLevel = level;
  return 0;
}

int BitmapDX7Imp::SetSurface(IDirectDrawSurface7* surface) {
  // The pointer is taken without AddRef and before the format is read: after an answer of 1 the
  // new surface is attached, but mFormat still holds the earlier record. Passing null leaves
  // mFormat as it was too.
  mSurface = surface;
  if (!surface) return 0;
  DDPIXELFORMAT format{};
  format.dwSize = sizeof(format);
  PixelFormatRecord record;
  if (FAILED(surface->GetPixelFormat(&format)) || !VideoDX7::RecordFromDirectDraw(format, &record)) return 1;
  mFormat = record;
  return 0;
}

int BitmapDX7Imp::SetSerial(int serial) {
  mSerial = serial;
  return 0;
}

int BitmapDX7Imp::SetManaged(int managed) {
  mManaged = managed;
  return 0;
}

int BitmapDX7Imp::SetOwner(Bitmap* owner) {
  mOwner = owner;
  return 0;
}

int BitmapDX7Imp::CopyTo(Bitmap* target, const BitmapRect* sourceRect, const BitmapRect* targetRect) {
  // The destination is whatever the target's GetSurface gives; mMipLevel of this bitmap picks the
  // source level only.
  auto* dx = InterfaceOf<BitmapDX7>(target);
  IDirectDrawSurface7* destination = dx ? dx->GetSurface() : nullptr;
  if (!destination) return 1;
  IDirectDrawSurface7* source = LevelSurface();
  if (!source) return 1;
  DDBLTFX fx{};
  fx.dwSize = sizeof(fx);
  fx.dwROP = SRCCOPY;
  Platform::Video::RECT from{}, to{};
  if (sourceRect) from = ToRect(*sourceRect);
  if (targetRect) to = ToRect(*targetRect);
  HRESULT hr = destination->Blt(targetRect ? &to : nullptr, source, sourceRect ? &from : nullptr,
                                DDBLT_WAIT | DDBLT_DDFX, &fx);
  source->Release();
  return FAILED(hr) ? 1 : 0;
}

}  // namespace MRV2
