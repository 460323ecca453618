/*
 * Brings up DirectDraw and Direct3D on the engine window, moves finished frames to the screen and
 * takes everything down again. Create checks its arguments and hands over to CreateSteps, which
 * works in a fixed order: window, DirectDraw object, cooperative level, surfaces, device,
 * z-buffer, texture formats, since the later stages use the objects of the earlier ones. A failed
 * stage just returns its code, and Create then runs Teardown, which copes with a half-built state
 * because it tests each pointer. Resize settles the sizes that the windowed back buffer is made
 * with and that Present later cuts its source rectangle from.
 */
#include "viewer/video/DX7Framework.h"

#include <cstring>

#include "core/Core.h"
#include "core/StringUtil.h"
#include "platform/text/Text.h"
#include "viewer/Win32Window.h"
#include "viewer/Window.h"

namespace VideoDX7 {

using namespace Platform::Video;

namespace {

// Display drivers whose hardware devices are never used.
constexpr const char* kRefusedDrivers[] = {"i81xdnt5.dll", "fgl23.dll", "vtdisp.dll", "SiSGRV.dll"};
// Less video memory than this refuses a hardware device.
constexpr DWORD kMinimumVideoMemory = 0x500000;
// Of the device's z-buffer formats, only this many are looked at.
constexpr int kZFormatsConsidered = 16;

// The pointer is cleared before Release is called, so code running during the release already sees
// null, and a second call on the same pointer does nothing.
template <class T>
void ReleaseInterface(T*& p) {
  if (p) {
    T* q = p;
    p = nullptr;
    q->Release();
  }
}

// The window handle of the core's engine window (made when missing, and
// let go again before returning).
Platform::HWND EngineWindowHandle() {
  MRV2::Core* core = MRV2::CurrentCore();
  if (!core) return 0;
  MRV2::Element* window = MRV2::AcquireInstance(core, MRV2::Kind::Window, 0);
  if (!window) return 0;
  Platform::HWND hwnd = 0;
  // A window element without the Win32 interface leaves the handle 0, which Create turns into
  // E_INVALIDARG.
  if (auto* native = MRV2::InterfaceOf<MRV2::Win32Window>(window)) hwnd = native->GetHwnd();
  window->Release();
  return hwnd;
}

// Compares the driver's file name with the refusal list through a string helper element made for
// this one call. Without a core or a helper the answer is false, so the driver is accepted.
bool DriverRefused(const std::string& driverFile) {
  MRV2::Core* core = MRV2::CurrentCore();
  if (!core) return false;
  MRV2::Element* element = core->Create(MRV2::Kind::StringUtil, 0);
  auto* strings = MRV2::KindCastAs<MRV2::StringUtil>(element);
  bool refused = false;
  if (strings)
    for (const char* name : kRefusedDrivers)
      if (strings->CompareNoCase(driverFile.c_str(), name) == 0) refused = true;
  if (element) element->Release();
  return refused;
}

// Integer division does the rounding: 641 with step 8 becomes 648 / 8 * 8 = 648, while 640 becomes
// 647 / 8 * 8 = 640. A step of 1 or less returns the value as it is, which also keeps a step of 0
// out of the division.
int RoundUp(int value, int step) { return step > 1 ? (value + step - 1) / step * step : value; }

// Callback for both the z-buffer and the texture format enumeration; context is the vector to
// fill. The format is copied because the pointer is only good during the call, and D3DENUMRET_OK
// asks for the next one.
HRESULT CollectFormat(DDPIXELFORMAT* format, void* context) {
  static_cast<std::vector<DDPIXELFORMAT>*>(context)->push_back(*format);
  return D3DENUMRET_OK;
}

}  // namespace

// The antialias level is only a wish at this point: CreateSteps lowers it when the driver or the
// device cannot serve it.
DX7Framework::DX7Framework(int rounding, int antialias) : mRounding(rounding), mAntialias(antialias) {}

DX7Framework::~DX7Framework() { Teardown(); }

HRESULT DX7Framework::Create(unsigned flags, const GUID* driverGuid, const GUID* deviceGuid,
                             const DDSURFACEDESC2* mode, const DDPIXELFORMAT* zFormat, int backBufferCount) {
  if (mDirectDraw) return E_INVALIDARG;  // created already
  mWindow = EngineWindowHandle();
  if (!mWindow || !deviceGuid) return E_INVALIDARG;
  const unsigned windowMode = flags & FrameworkFlag::kWindowModeMask;
  // Anything but exactly kWindowed needs a mode, because CreateSteps reads the screen size from it
  // without testing the pointer again. Flags 0x20 with a null mode fail here; 0x10 with a null
  // mode pass unless 0x04 is set too.
  if (!mode && ((flags & FrameworkFlag::kModeRequired) || windowMode != FrameworkFlag::kWindowed))
    return E_INVALIDARG;
  HRESULT hr = CreateSteps(flags, driverGuid, *deviceGuid, mode, zFormat, backBufferCount);
  // Teardown's own result is dropped, so the caller sees the code of the step that failed.
  if (FAILED(hr)) Teardown();
  return hr;
}

HRESULT DX7Framework::CreateSteps(unsigned flags, const GUID* driverGuid, const GUID& deviceGuid,
                                  const DDSURFACEDESC2* mode, const DDPIXELFORMAT* zFormat, int backBufferCount) {
  mFlags = flags;
  mWindowMode = flags & FrameworkFlag::kWindowModeMask;
  mDriverGuid = driverGuid ? *driverGuid : kNullGuid;
  mDeviceGuid = deviceGuid;
  mBackBufferCount = backBufferCount;
  const bool hardware = (flags & FrameworkFlag::kHardware) != 0;
  // The hardware flag or either of the two hardware device GUIDs is enough to choose video memory.
  // The windowed back buffer and the z-buffer both take this value, so the two end up in the same
  // kind of memory.
  mSurfaceMemory = (hardware || deviceGuid == IID_IDirect3DHALDevice || deviceGuid == IID_IDirect3DTnLHalDevice)
                       ? DDSCAPS_VIDEOMEMORY
                       : DDSCAPS_SYSTEMMEMORY;

  // Full-screen modes take the whole screen with the window.
  if (!IsWindowed()) {
    // Style and rectangle are read before they are overwritten below; mStyleSaved tells Teardown
    // that there is something to put back.
    mSavedStyle = static_cast<uint32_t>(Platform::GetWindowLongPtr(mWindow, Platform::GWL_STYLE));
    Platform::GetWindowRect(mWindow, &mSavedRect);
    mStyleSaved = true;
    Platform::SetWindowLongPtr(mWindow, Platform::GWL_STYLE, static_cast<intptr_t>(Platform::WS_POPUP));
    Platform::SetWindowPos(mWindow, Platform::HWND_TOP, 0, 0, static_cast<int>(mode->dwWidth),
                           static_cast<int>(mode->dwHeight), Platform::SWP_NOZORDER | Platform::SWP_NOACTIVATE);
    // Resize does nothing in full screen, so the back buffer's size is taken from the mode here.
    mBackWidth = static_cast<int>(mode->dwWidth);
    mBackHeight = static_cast<int>(mode->dwHeight);
  }

  // DirectDraw and what the display driver says of itself.
  GUID driver = mDriverGuid;
  // DirectDrawCreateEx wants a non-const pointer, hence the local copy of the GUID.
  if (FAILED(DirectDrawCreateEx(driverGuid ? &driver : nullptr, reinterpret_cast<void**>(&mDirectDraw),
                                IID_IDirectDraw7, nullptr)))
    return Result::kNoDevice;
  DDDEVICEIDENTIFIER2 identifier{};
  // A driver that does not identify itself is no failure: the file name stays empty and the
  // refusal list has nothing to match.
  if (SUCCEEDED(mDirectDraw->GetDeviceIdentifier(&identifier, 0))) {
    // strnlen stops at the end of the array, so the copy stays in bounds even if the name fills it
    // without a terminator.
    mDriverFile.assign(identifier.szDriver, strnlen(identifier.szDriver, sizeof(identifier.szDriver)));
    mDeviceId = identifier.dwDeviceId;
    mRevision = identifier.dwRevision;
  }
  if (hardware) {
    if (DriverRefused(mDriverFile)) return Result::kHardwareRefused;
    DDSCAPS2 caps{};
    caps.dwCaps = DDSCAPS_VIDEOMEMORY;
    DWORD total = 0, free = 0;
    // The total counts, not what is free at the moment. 0x500000 is 5 MB, and exactly that much is
    // still accepted; a failed query does not refuse the device either.
    if (SUCCEEDED(mDirectDraw->GetAvailableVidMem(&caps, &total, &free)) && total < kMinimumVideoMemory)
      return Result::kHardwareRefused;
  }
  DDCAPS driverCaps{};
  driverCaps.dwSize = sizeof(driverCaps);
  DDCAPS emulationCaps{};
  emulationCaps.dwSize = sizeof(emulationCaps);
  // Antialiasing relies on Present shrinking a double-size back buffer, which needs a driver that
  // stretches with arithmetic instead of dropping lines. This must be settled before the surfaces
  // are made, because Resize doubles the back buffer whenever mAntialias is above 0.
  bool canShrink = SUCCEEDED(mDirectDraw->GetCaps(&driverCaps, &emulationCaps)) &&
                   (driverCaps.dwFXCaps & DDFXCAPS_BLTARITHSTRETCHY) != 0;
  if (!canShrink || !hardware) mAntialias = 0;
  // Display mode changes and flipping need exclusive full-screen access, and DirectDraw creates no
  // surfaces until a cooperative level is set, so this comes before both.
  DWORD level = IsWindowed() ? DDSCL_NORMAL : DDSCL_FULLSCREEN | DDSCL_ALLOWREBOOT | DDSCL_EXCLUSIVE;
  if (!(flags & FrameworkFlag::kKeepFpu)) level |= DDSCL_FPUSETUP;
  if (FAILED(mDirectDraw->SetCooperativeLevel(mWindow, level))) return Result::kNoMode;

  // The mode is dereferenced for full screen only, where Create has made sure it is not null.
  HRESULT hr = IsWindowed() ? CreateWindowedSurfaces() : CreateFullscreenSurfaces(*mode, backBufferCount);
  if (FAILED(hr)) return hr;

  // Direct3D.
  if (FAILED(mDirectDraw->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(&mDirect3D))))
    return Result::kNoDirect3D;
  // The device is bound to the back buffer as its render target, so the surface has to exist first
  // and carry DDSCAPS_3DDEVICE.
  if (FAILED(mDirect3D->CreateDevice(deviceGuid, mBackBuffer, &mDevice))) return Result::kDeviceFailed;
  if (FAILED(mDevice->GetCaps(&mDeviceDesc))) return Result::kCapsFailed;
  // Level 2 falls back to 1, not 0: the double-size back buffer is already made and can still be
  // shrunk when presented.
  if (mAntialias == 2 && !(mDeviceDesc.dpcTriCaps.dwRasterCaps & D3DPRASTERCAPS_ANTIALIASSORTINDEPENDENT))
    mAntialias = 1;

  if (!(flags & FrameworkFlag::kNoZBuffer)) {
    hr = CreateZBuffer(deviceGuid, zFormat);
    if (FAILED(hr)) return hr;
  }

  mTextureFormats.clear();
  // The enumeration's result is not looked at; an empty list is what counts as failure.
  mDevice->EnumTextureFormats(&CollectFormat, &mTextureFormats);
  if (mTextureFormats.empty()) return Result::kNoTextureFormats;
  return DD_OK;
}

// Running out of video memory is passed through unchanged so that the caller can tell it apart;
// other errors become the code of the step that asked.
HRESULT DX7Framework::CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface7** out, HRESULT failure) {
  HRESULT hr = mDirectDraw->CreateSurface(desc, out, nullptr);
  if (SUCCEEDED(hr)) return DD_OK;
  return hr == DDERR_OUTOFVIDEOMEMORY ? hr : failure;
}

HRESULT DX7Framework::CreateWindowedSurfaces() {
  DDSURFACEDESC2 desktop{};
  desktop.dwSize = sizeof(desktop);
  // Desktops of 8 bits per pixel or fewer, the palette modes, are turned down.
  if (FAILED(mDirectDraw->GetDisplayMode(&desktop)) || desktop.ddpfPixelFormat.dwRGBBitCount <= 8)
    return Result::kDisplayModeFailed;
  Platform::RECT client;
  Platform::GetClientRect(mWindow, &client);
  // This first call fixes the back buffer's size, so it must come before that surface is described
  // below. A 641 x 480 client area with a rounding step of 8 gives 648 x 480, or 1282 x 960 with
  // antialiasing.
  Resize(client.right - client.left, client.bottom - client.top);

  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DDSD_CAPS;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  HRESULT hr = CreateSurface(&desc, &mPrimary, Result::kPrimaryFailed);
  if (FAILED(hr)) return hr;

  IDirectDrawClipper* clipper = nullptr;
  // The primary surface covers the whole desktop; the clipper keeps blits to the visible part of
  // the window, so frames do not paint over other windows.
  if (FAILED(mDirectDraw->CreateClipper(0, &clipper, nullptr))) return Result::kClipperFailed;
  hr = clipper->SetHWnd(0, mWindow);
  if (SUCCEEDED(hr)) hr = mPrimary->SetClipper(clipper);
  clipper->Release();  // the primary surface keeps it
  if (FAILED(hr)) return Result::kClipperFailed;

  // Starts from a cleared description so that nothing of the primary surface's carries over. No
  // pixel format is given, so the surface takes that of the display.
  desc = DDSURFACEDESC2{};
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | mSurfaceMemory;
  desc.dwWidth = static_cast<DWORD>(mBackWidth);
  desc.dwHeight = static_cast<DWORD>(mBackHeight);
  return CreateSurface(&desc, &mBackBuffer, Result::kBackBufferFailed);
}

HRESULT DX7Framework::CreateFullscreenSurfaces(const DDSURFACEDESC2& mode, int backBufferCount) {
  // The mode is set before the primary surface is made, since that surface takes its size and
  // format from the current mode.
  if (FAILED(mDirectDraw->SetDisplayMode(mode.dwWidth, mode.dwHeight, mode.ddpfPixelFormat.dwRGBBitCount, 0, 0)))
    return Result::kDisplayModeFailed;
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
  // A flip chain needs at least one back buffer, so 0 or a negative count becomes 1.
  desc.dwBackBufferCount = static_cast<DWORD>(backBufferCount > 0 ? backBufferCount : 1);
  if (mWindowMode == FrameworkFlag::kFullscreenStereo) {
    desc.ddsCaps.dwCaps |= DDSCAPS_VIDEOMEMORY;
    desc.ddsCaps.dwCaps2 |= DDSCAPS2_STEREOSURFACELEFT;
  }
  HRESULT hr = CreateSurface(&desc, &mPrimary, Result::kPrimaryFailed);
  if (FAILED(hr)) return hr;
  DDSCAPS2 back{};
  back.dwCaps = DDSCAPS_BACKBUFFER;
  // The back buffer came into being with the primary surface. Fetching it adds a reference, which
  // Teardown gives back.
  if (FAILED(mPrimary->GetAttachedSurface(&back, &mBackBuffer))) return Result::kBackBufferFailed;
  if (mWindowMode == FrameworkFlag::kFullscreenStereo) {
    DDSCAPS2 left{};
    left.dwCaps2 = DDSCAPS2_STEREOSURFACELEFT;
    if (FAILED(mBackBuffer->GetAttachedSurface(&left, &mLeftBackBuffer))) return Result::kBackBufferFailed;
  }
  return DD_OK;
}

// The given format counts in full screen only. Otherwise the first format as deep as the back
// buffer's bit count wins, then the first 16-bit one, then a sole format of any depth. For a
// 32-bit back buffer, depths 16 and 32 yield 32, 16 and 24 yield 16, and 24 alone yields 24.
HRESULT DX7Framework::CreateZBuffer(const GUID& deviceGuid, const DDPIXELFORMAT* given) {
  DDPIXELFORMAT format{};
  if (IsWindowed() || !given) {
    std::vector<DDPIXELFORMAT> formats;
    mDirect3D->EnumZBufferFormats(deviceGuid, &CollectFormat, &formats);
    if (formats.size() > kZFormatsConsidered) formats.resize(kZFormatsConsidered);
    if (formats.empty()) return Result::kZBufferFailed;
    DDPIXELFORMAT back{};
    back.dwSize = sizeof(back);
    mBackBuffer->GetPixelFormat(&back);
    const DDPIXELFORMAT* chosen = nullptr;
    for (const DDPIXELFORMAT& f : formats)
      if (!chosen && f.dwZBufferBitDepth == back.dwRGBBitCount) chosen = &f;
    for (const DDPIXELFORMAT& f : formats)
      if (!chosen && f.dwZBufferBitDepth == 16) chosen = &f;
    if (!chosen && formats.size() == 1) chosen = &formats[0];
    if (!chosen) return Result::kZBufferFailed;
    // chosen points into the local vector, so the format is copied out before the vector goes
    // away.
    format = *chosen;
  } else {
    format = *given;
  }
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  desc.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | mSurfaceMemory;
  DDSURFACEDESC2 back{};
  back.dwSize = sizeof(back);
  // The size is read from the back buffer itself, because the z-buffer has to fit the surface it
  // is attached to.
  if (FAILED(mBackBuffer->GetSurfaceDesc(&back))) return Result::kZBufferFailed;
  desc.dwWidth = back.dwWidth;
  desc.dwHeight = back.dwHeight;
  desc.ddpfPixelFormat = format;
  desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  HRESULT hr = CreateSurface(&desc, &mZBuffer, Result::kZBufferFailed);
  if (FAILED(hr)) return hr;
  if (FAILED(mBackBuffer->AddAttachedSurface(mZBuffer))) return Result::kZBufferFailed;
  if (mLeftBackBuffer && FAILED(mLeftBackBuffer->AddAttachedSurface(mZBuffer))) return Result::kZBufferFailed;
  // The device was created before the z-buffer existed; setting the same render target again makes
  // it take up the newly attached depth surface.
  if (FAILED(mDevice->SetRenderTarget(mBackBuffer, 0))) return Result::kZBufferFailed;
  return DD_OK;
}

int DX7Framework::Resize(int width, int height) {
  if (!IsWindowed()) return 1;
  mWindowWidth = width;
  mWindowHeight = height;
  // Both logical sides being 0 marks the sizes as not yet fixed, so a call with 0 x 0 leaves them
  // open for the next one.
  if (mLogicalWidth == 0 && mLogicalHeight == 0) {
    mLogicalWidth = width;
    mLogicalHeight = height;
    if (mAntialias > 0) {
      mBackWidth = 2 * width;
      mBackHeight = 2 * height;
    } else {
      mBackWidth = RoundUp(width, mRounding);
      mBackHeight = RoundUp(height, mRounding);
    }
  }
  return 0;
}

HRESULT DX7Framework::Present(bool wait) {
  if (!mPrimary) return Result::kNoPrimary;
  // A flip exchanges whole surfaces, so none of the rectangles or present modes below matter here.
  if (mWindowMode == FrameworkFlag::kFullscreen)
    return mPrimary->Flip(nullptr, wait ? DDFLIP_WAIT : DDFLIP_DONOTWAIT);

  Platform::RECT client;
  Platform::GetClientRect(mWindow, &client);
  Platform::POINT origin;
  Platform::ClientToScreen(mWindow, &origin);
  // The destination is in desktop coordinates, because the primary surface is the whole screen and
  // not just the window.
  RECT dest = {origin.x + client.left, origin.y + client.top, origin.x + client.right, origin.y + client.bottom};
  // By default only the logical part is shown: with a width of 641 rounded up to 648, the last 7
  // columns stay out of the frame.
  RECT source = {0, 0, mLogicalWidth, mLogicalHeight};
  const RECT whole = {0, 0, mBackWidth, mBackHeight};
  switch (mPresentMode) {
    case PresentMode::kFirstHalf:
      // Only the first frame of a run in this mode is cut to its top half, shown in the top half
      // of the client area: a logical height of 480 gives source rows 0 to 239. Repeats show the
      // full logical size.
      if (mLastPresentMode != PresentMode::kFirstHalf) {
        source.bottom = mLogicalHeight / 2;
        dest.bottom = dest.top + (dest.bottom - dest.top) / 2;
        mHalfFrameShown = true;
      }
      break;
    case PresentMode::kNormal:
      mHalfFrameShown = false;
      if (mAntialias > 0) source = whole;
      break;
    case PresentMode::kRefining:
      // Once a half frame has been shown, refining stays with the logical-size source until a
      // kNormal frame clears the flag; otherwise the whole double-size buffer is shrunk.
      if (!mHalfFrameShown && mAntialias > 0) source = whole;
      break;
    default: break;
  }
  mLastPresentMode = mPresentMode;
  // Blt scales source to destination, which both shrinks the antialiased buffer and stretches the
  // frame after the window has changed size.
  return mPrimary->Blt(&dest, mBackBuffer, &source, wait ? DDBLT_WAIT : DDBLT_DONOTWAIT, nullptr);
}

HRESULT DX7Framework::DrawText(int x, int y, const char* text, DWORD colour) {
  if (!mBackBuffer) return DDERR_INVALIDOBJECT;
  if (!text) return DDERR_INVALIDPARAMS;
  HDC dc = nullptr;
  // The surface is locked while its device context is out, so from here on every path must reach
  // ReleaseDC.
  HRESULT hr = mBackBuffer->GetDC(&dc);
  if (FAILED(hr)) return hr;
  Platform::SetTextColor(dc, colour);
  Platform::SetBkMode(dc, Platform::TRANSPARENT);
  Platform::ExtTextOutA(dc, x, y, 0, nullptr, text, static_cast<uint32_t>(std::strlen(text)), nullptr);
  return mBackBuffer->ReleaseDC(dc);
}

HRESULT DX7Framework::Teardown() {
  mTextureFormats.clear();
  mTextureFormats.shrink_to_fit();
  // Exclusive use of the screen is given up first, while the DirectDraw object still exists and
  // before the window gets its old style and place back.
  if (mDirectDraw) mDirectDraw->SetCooperativeLevel(mWindow, DDSCL_NORMAL);
  if (mStyleSaved) {
    Platform::SetWindowLongPtr(mWindow, Platform::GWL_STYLE, static_cast<intptr_t>(mSavedStyle));
    Platform::SetWindowPos(mWindow, Platform::HWND_TOP, mSavedRect.left, mSavedRect.top,
                           mSavedRect.right - mSavedRect.left, mSavedRect.bottom - mSavedRect.top,
                           Platform::SWP_NOZORDER | Platform::SWP_NOACTIVATE);
    mStyleSaved = false;
  }
  bool stillReferenced = false;
  if (mDevice) {
    DD::IDirect3DDevice7* device = mDevice;
    mDevice = nullptr;
    // Release returns the count that remains, so anything but 0 means somebody else still holds
    // the device. It goes before the surfaces because it uses them as render target and z-buffer.
    stillReferenced = device->Release() != 0;
  }
  ReleaseInterface(mLeftBackBuffer);
  ReleaseInterface(mBackBuffer);
  ReleaseInterface(mZBuffer);
  ReleaseInterface(mPrimary);
  ReleaseInterface(mDirect3D);
  if (mDirectDraw) {
    DD::IDirectDraw7* directDraw = mDirectDraw;
    mDirectDraw = nullptr;
    // The DirectDraw object made all the others and is let go last.
    if (directDraw->Release() != 0) stillReferenced = true;
  }
  mDriverFile.clear();
  return stillReferenced ? Result::kStillReferenced : DD_OK;
}

}  // namespace VideoDX7
