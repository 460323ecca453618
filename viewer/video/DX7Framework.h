// Everything DirectDraw 7 and Direct3D 7 need to draw into the engine
// window: the DirectDraw object, the primary surface with a clipper on the
// window, the back buffer, the Direct3D device, its z-buffer and the
// device's texture formats; presenting the back buffer into the window.
//
// The video driver builds one for the device it chose and tears it down in
// ReleaseDevice; the drawing device draws through its interfaces and shows
// frames with Present. Engine thread only (the thread that creates it owns
// the Direct3D device).
#pragma once

#include <string>
#include <vector>

#include "platform/Window.h"
#include "platform/video/DirectDraw.h"
#include "viewer/video/VideoResults.h"

namespace VideoDX7 {

namespace DD = Platform::Video;

/// Create flags.
namespace FrameworkFlag {
/// Leave the floating-point unit alone (otherwise DDSCL_FPUSETUP).
inline constexpr unsigned kKeepFpu = 0x01;
inline constexpr unsigned kNoZBuffer = 0x02;
/// A display mode must be given.
inline constexpr unsigned kModeRequired = 0x04;
/// Hardware: surfaces in video memory, the hardware refusal rules,
/// antialiasing allowed.
inline constexpr unsigned kHardware = 0x08;
inline constexpr unsigned kWindowed = 0x10;
inline constexpr unsigned kFullscreen = 0x20;
inline constexpr unsigned kFullscreenStereo = 0x30;
inline constexpr unsigned kWindowModeMask = 0xF0;
}  // namespace FrameworkFlag

/// How Present picks the part of the back buffer it shows (the renderer's
/// antialias accumulation sets it through the device).
namespace PresentMode {
inline constexpr int kNormal = 1;
inline constexpr int kFirstHalf = 2;
inline constexpr int kAccumulating = 3;
inline constexpr int kRefining = 4;
inline constexpr int kPreview = 5;
}  // namespace PresentMode

class DX7Framework {
public:
  /// A framework not yet created: sizes 0, present modes 1. rounding is
  /// the step the back buffer's sides are rounded up to; antialias 0 off, 1
  /// a back buffer twice the window's size shrunk when presented, 2 that
  /// plus the device's sort-independent antialiasing.
  DX7Framework(int rounding, int antialias);
  ~DX7Framework();
  DX7Framework(const DX7Framework&) = delete;
  DX7Framework& operator=(const DX7Framework&) = delete;

  /// Builds everything on the engine window (the core's kind-103
  /// instance) for the driver and device given (null driverGuid: the
  /// primary display driver). 0, a Result code, DDERR_OUTOFVIDEOMEMORY
  /// from a surface creation, or E_INVALIDARG without a window, a device
  /// GUID or a needed mode. Any failure leaves nothing behind.
  HRESULT Create(unsigned flags, const DD::GUID* driverGuid, const DD::GUID* deviceGuid,
                 const DD::DDSURFACEDESC2* mode, const DD::DDPIXELFORMAT* zFormat, int backBufferCount);
  /// Windowed only: the window size becomes width x height. The first call
  /// also fixes the logical size and the back buffer's size (twice the
  /// size with antialiasing, else rounded up to the rounding step); later
  /// calls leave them, so Present stretches the frame into the window.
  /// 0, or 1 when not windowed.
  int Resize(int width, int height);
  /// Shows the back buffer in the window's client area (see PresentMode);
  /// wait false returns at once when the blit cannot start. 0, DirectDraw's
  /// result, or Result::kNoPrimary.
  HRESULT Present(bool wait);
  /// Draws text (Windows-1252 bytes) onto the back buffer in the system
  /// font, colour 0x00BBGGRR, with the top left corner of its cell at
  /// (x, y) and a transparent background. DD_OK, or the back buffer's
  /// GetDC or ReleaseDC error; DDERR_INVALIDOBJECT before Create and
  /// DDERR_INVALIDPARAMS for a null text. Engine thread.
  HRESULT DrawText(int x, int y, const char* text, DD::DWORD colour);
  /// Releases everything in order. 0, or Result::kStillReferenced when
  /// the device or the DirectDraw object outlived its last release here.
  HRESULT Teardown();

  // What the device reads and sets.
  int AntialiasLevel() const { return mAntialias; }
  int RenderPass() const { return mRenderPass; }
  void SetRenderPass(int pass) { mRenderPass = pass; }
  int PresentModeNow() const { return mPresentMode; }
  void SetPresentMode(int mode) { mPresentMode = mode; }
  unsigned WindowMode() const { return mWindowMode; }
  bool IsWindowed() const { return mWindowMode == FrameworkFlag::kWindowed; }
  Platform::HWND Window() const { return mWindow; }
  int WindowWidth() const { return mWindowWidth; }
  int WindowHeight() const { return mWindowHeight; }
  int LogicalWidth() const { return mLogicalWidth; }
  int LogicalHeight() const { return mLogicalHeight; }
  int BackBufferWidth() const { return mBackWidth; }
  int BackBufferHeight() const { return mBackHeight; }
  /// DDSCAPS_VIDEOMEMORY or DDSCAPS_SYSTEMMEMORY.
  DD::DWORD SurfaceMemory() const { return mSurfaceMemory; }
  const DD::D3DDEVICEDESC7& DeviceDescription() const { return mDeviceDesc; }
  const std::vector<DD::DDPIXELFORMAT>& TextureFormats() const { return mTextureFormats; }
  const std::string& DriverFile() const { return mDriverFile; }
  DD::DWORD DeviceId() const { return mDeviceId; }
  DD::DWORD Revision() const { return mRevision; }
  DD::IDirectDraw7* DirectDraw() const { return mDirectDraw; }
  DD::IDirect3D7* Direct3D() const { return mDirect3D; }
  DD::IDirect3DDevice7* Device() const { return mDevice; }
  DD::IDirectDrawSurface7* Primary() const { return mPrimary; }
  DD::IDirectDrawSurface7* BackBuffer() const { return mBackBuffer; }
  DD::IDirectDrawSurface7* ZBuffer() const { return mZBuffer; }

private:
  HRESULT CreateSteps(unsigned flags, const DD::GUID* driverGuid, const DD::GUID& deviceGuid,
                      const DD::DDSURFACEDESC2* mode, const DD::DDPIXELFORMAT* zFormat, int backBufferCount);
  HRESULT CreateWindowedSurfaces();
  HRESULT CreateFullscreenSurfaces(const DD::DDSURFACEDESC2& mode, int backBufferCount);
  HRESULT CreateZBuffer(const DD::GUID& deviceGuid, const DD::DDPIXELFORMAT* zFormat);
  HRESULT CreateSurface(DD::DDSURFACEDESC2* desc, DD::IDirectDrawSurface7** out, HRESULT failure);

  // Construction parameters.
  int mRounding;
  int mAntialias;
  // Creation.
  unsigned mFlags = 0;
  unsigned mWindowMode = 0;
  Platform::HWND mWindow = 0;
  uint32_t mSavedStyle = 0;
  Platform::RECT mSavedRect;
  bool mStyleSaved = false;
  DD::GUID mDriverGuid = DD::kNullGuid;
  DD::GUID mDeviceGuid = DD::kNullGuid;
  int mBackBufferCount = 0;
  // Sizes.
  int mWindowWidth = 0, mWindowHeight = 0;
  int mLogicalWidth = 0, mLogicalHeight = 0;
  int mBackWidth = 0, mBackHeight = 0;
  // Drawing.
  int mRenderPass = 0;
  int mLastPresentMode = PresentMode::kNormal;
  int mPresentMode = PresentMode::kNormal;
  bool mHalfFrameShown = false;
  // The display driver.
  std::string mDriverFile;
  DD::DWORD mDeviceId = 0, mRevision = 0;
  // Objects.
  DD::IDirectDraw7* mDirectDraw = nullptr;
  DD::IDirect3D7* mDirect3D = nullptr;
  DD::IDirect3DDevice7* mDevice = nullptr;
  DD::IDirectDrawSurface7* mPrimary = nullptr;
  DD::IDirectDrawSurface7* mBackBuffer = nullptr;
  DD::IDirectDrawSurface7* mLeftBackBuffer = nullptr;
  DD::IDirectDrawSurface7* mZBuffer = nullptr;
  DD::DWORD mSurfaceMemory = DD::DDSCAPS_SYSTEMMEMORY;
  DD::D3DDEVICEDESC7 mDeviceDesc{};
  std::vector<DD::DDPIXELFORMAT> mTextureFormats;
};

}  // namespace VideoDX7
