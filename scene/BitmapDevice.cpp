// The drawing-device side of the memory bitmap: the device texture or
// surface made from the pixels, remade after every change. Engine thread
// (the device belongs to it).
#include <algorithm>

#include "core/Core.h"
#include "interfaces/BitmapDX7.h"
#include "interfaces/Renderer.h"
#include "interfaces/VideoDevice.h"
#include "interfaces/VideoDriver.h"
#include "scene/BitmapImp.h"
#include "scene/PixelOps.h"

namespace MRV2 {

namespace {

// Largest side of a device texture.
// Texture flags: static, plus a mip chain.
constexpr int kStaticTexture = 1;
constexpr int kMipChainTexture = 8;
// CreateSurface memory: video memory, else system memory.
constexpr int kVideoMemory = 4;
constexpr int kSystemMemory = 2;

struct ChannelBits {
  int alpha, red, green, blue;
};
// Texture formats in the order they are asked for.
constexpr ChannelBits kAlphaFormats[] = {{8, 8, 8, 8}, {4, 4, 4, 4}, {1, 5, 5, 5}};
constexpr ChannelBits kOpaqueFormats[] = {{0, 8, 8, 8}, {0, 5, 6, 5}, {0, 5, 5, 5}};

VideoDevice* CurrentDevice(Core* core) {
  auto* driver = core ? KindCastAs<VideoDriver>(core->GetInstance(Kind::VideoDriver)) : nullptr;
  return driver ? driver->GetDevice() : nullptr;
}

int TextureSide(int side) { return std::clamp(NearestPowerOfTwo(side), 1, BitmapImp::kLargestTextureSide); }

// A temporary memory bitmap of that format and size (one reference held).
Bitmap* MakeTemporary(Core* core, int format, int width, int height) {
  auto* bitmap = KindCastAs<Bitmap>(core ? core->Create(Kind::Bitmap, 0) : nullptr);
  if (!bitmap) return nullptr;
  bitmap->AddRef();
  bitmap->SetPixelFormat(format);
  bitmap->SetBitmapWidth(width);
  bitmap->SetBitmapHeight(height);
  return bitmap;
}

}  // namespace

void BitmapImp::ReleaseDeviceBitmap() {
  if (!mDeviceBitmap) return;
  if (auto* dx = static_cast<BitmapDX7*>(mDeviceBitmap->GetInterface(InterfaceId::BitmapDX7))) dx->SetOwner(nullptr);
  ReleaseAndClear(mDeviceBitmap);
}

int BitmapImp::UnloadBitmap() {
  if (!CurrentDevice(mCore)) return 1;
  ReleaseDeviceBitmap();
  return 0;
}

Bitmap* BitmapImp::GetDeviceTexture() {
  if (!mDeviceBitmap || mModificationCount > mDeviceStamp) {
    UnloadBitmap();
    BitmapUpdate();
  }
  return mDeviceBitmap;
}

int BitmapImp::BitmapUpdate() {
  VideoDevice* device = CurrentDevice(mCore);
  if (!device) return 1;
  if (mDeviceBitmap) {
    // The device bitmap counts as filled once more, but never ahead of the
    // changes: a stamp past the modification count would hide the next
    // change from GetDeviceTexture.
    if (mDeviceStamp < mModificationCount) ++mDeviceStamp;
    return 0;
  }
  Bitmap* made = MakeDeviceBitmap(device);
  if (!made) return 0;
  made->AddRef();
  mDeviceBitmap = made;
  if (mWidth != 0 && mHeight != 0) FillDeviceBitmap();
  ++mDeviceStamp;
  return 0;
}

Bitmap* BitmapImp::MakeDeviceBitmap(VideoDevice* device) {
  if (mArgument == 1) {
    Bitmap* surface = device->CreateSurface(this, device->GetWidth(), device->GetHeight(), nullptr, kVideoMemory);
    if (!surface) surface = device->CreateSurface(this, device->GetWidth(), device->GetHeight(), nullptr, kSystemMemory);
    return surface;
  }
  if (mArgument != 0) return nullptr;
  const int width = TextureSide(static_cast<int>(mWidth));
  const int height = TextureSide(static_cast<int>(mHeight));
  const int flags = mMipMap > 0 ? kStaticTexture | kMipChainTexture : kStaticTexture;
  const bool alpha = mFormat.alpha != 0 || mLightMap > 0;
  for (const ChannelBits& bits : alpha ? kAlphaFormats : kOpaqueFormats) {
    if (Bitmap* texture = device->CreateTexture(this, width, height, bits.alpha, bits.red, bits.green, bits.blue,
                                                flags))
      return texture;
  }
  return nullptr;
}

void BitmapImp::FillDeviceBitmap() {
  Bitmap* device = mDeviceBitmap;
  if (mArgument == 1) {
    auto* renderer = KindCastAs<Renderer>(mCore->GetInstance(Kind::Renderer));
    VideoDevice* video = renderer ? renderer->GetDevice() : nullptr;
    Bitmap* target = video ? video->GetRenderTarget() : nullptr;
    if (!target) return;
    if (target->GetPixelFormat() == mFormatNumber) {
      CopyBitmapRect(this, device, nullptr, nullptr);
      return;
    }
    // Resampled to the surface's size in this bitmap's format first, then
    // converted into the surface.
    Bitmap* temporary = MakeTemporary(mCore, mFormatNumber, device->GetBitmapWidth(), device->GetBitmapHeight());
    if (!temporary) {
      CopyBitmapRect(this, device, nullptr, nullptr);
      return;
    }
    StretchBitmapRect(mCore, this, temporary, nullptr, nullptr);
    CopyBitmapRect(temporary, device, nullptr, nullptr);
    temporary->Release();
    return;
  }
  if (mLightMap > 0) {
    MakeLightMapBitmap(this, device);
    return;
  }
  if (mMipMap > 0) {
    Bitmap* temporary =
        MakeTemporary(mCore, mFormatNumber, TextureSide(static_cast<int>(mWidth)), TextureSide(static_cast<int>(mHeight)));
    if (!temporary) return;
    CopyBitmapRect(this, temporary, nullptr, nullptr);
    const int levels = device->GetMipLevelCount();
    for (int level = 0; level < levels; ++level) {
      if (temporary->SetMipLevel(level) != 0 || device->SetMipLevel(level) != 0) continue;
      const BitmapRect rect{0, 0, temporary->GetBitmapWidth(), temporary->GetBitmapHeight()};
      if (level > 0) DownsampleBox2xAlpha(temporary, temporary, &rect);
      CopyBitmapRect(temporary, device, &rect, nullptr);
    }
    temporary->SetMipLevel(0);
    device->SetMipLevel(0);
    temporary->Release();
    return;
  }
  CopyBitmapRect(this, device, nullptr, nullptr);
}

}  // namespace MRV2
