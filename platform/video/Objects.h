// Drawing layer internals: the objects behind the DirectDraw and Direct3D
// interfaces, and the state they share across threads.
//
// Ownership: COM objects (SurfaceImp, ClipperImp, DirectDrawImp, DeviceImp)
// live by their reference counts. A surface's pixels and GL objects live in
// a SurfaceState held by shared_ptr, so a device can keep using what it bound
// while another thread releases the surface, and GL objects of a released
// surface are handed to the device's thread to delete (to its share group
// once the device is gone). Lock order: a surface state's mutex before a
// device's ContextShared mutex before a share group's mutex; two surface
// states in address order.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/video/DirectDraw.h"
#include "platform/video/GLApi.h"
#include "platform/video/PixelFormat.h"
#include "platform/video/ShaderGen.h"

namespace Platform::Video::Internal {

class DeviceImp;
class SurfaceImp;
struct SurfaceState;

/// What one DirectDraw object knows of its adapter, shared with its
/// surfaces: the description and the video memory in use.
struct AdapterState {
  AdapterInfo info;
  std::mutex mutex;
  std::uint64_t videoUsed = 0;
  std::vector<std::weak_ptr<SurfaceState>> surfaces;

  /// Takes bytes of video memory; false when they are not free.
  bool Reserve(std::uint64_t bytes);
  void Free(std::uint64_t bytes);
  void Register(const std::shared_ptr<SurfaceState>& surface);
  std::vector<std::shared_ptr<SurfaceState>> LiveSurfaces();
};

class ShareGroup;

/// A device's GL objects as surfaces see them: the thread that owns them,
/// whether the device still exists, and objects waiting to be deleted on
/// its thread. Once the device is gone they go to its share group.
struct ContextShared {
  ShareGroup* group = nullptr;
  std::thread::id owner;
  DeviceImp* device = nullptr;  // valid while alive; used on the owner thread only
  std::mutex mutex;
  bool alive = true;
  std::vector<GLuint> deadTextures;
  std::vector<GLuint> deadRenderbuffers;
  std::atomic<bool> hasGarbage{false};

  bool OnOwnerThread() const { return std::this_thread::get_id() == owner; }
  /// Hands GL objects over for deletion on the owner thread (any thread).
  void Discard(GLuint texture, GLuint renderbuffer);
};

enum class SurfaceKind { Primary, Plain, Texture, ZBuffer };

struct SurfaceState : std::enable_shared_from_this<SurfaceState> {
  SurfaceKind kind = SurfaceKind::Plain;
  DWORD width = 0, height = 0;
  DWORD caps = 0, caps2 = 0;
  DDPIXELFORMAT format{};
  PixelLayout layout;
  GLPixelFormat glFormat;
  int pitch = 0;
  std::unique_ptr<std::uint8_t[]> pixels;
  std::uint64_t videoBytes = 0;
  std::shared_ptr<AdapterState> adapter;
  int level = 0;
  /// Mip levels below this one (top level only).
  std::vector<std::shared_ptr<SurfaceState>> chain;

  std::mutex mutex;
  // Guarded by mutex:
  bool locked = false;
  bool lockWrites = false;
  std::uint64_t version = 1;  // grows with every change made in memory
  bool gpuDirty = false;      // a device drew pixels memory does not have yet
  SurfaceImp* com = nullptr;  // the interface object while it lives
  // GL objects (top level only), owned by one context.
  std::weak_ptr<ContextShared> glContext;
  GLuint texture = 0;
  GLuint renderbuffer = 0;
  bool glAllocated = false;
  std::vector<std::uint64_t> uploadedVersions;  // per level

  bool Managed() const { return (caps2 & (DDSCAPS2_TEXTUREMANAGE | DDSCAPS2_D3DTEXTUREMANAGE)) != 0; }
  int LevelCount() const { return 1 + static_cast<int>(chain.size()); }
  SurfaceState* Level(int i) { return i == 0 ? this : chain[static_cast<size_t>(i - 1)].get(); }
  /// Gives up the GL objects (to the owning context for deletion).
  void DropGLObjectsLocked();
  ~SurfaceState();
};

/// Brings a surface's memory up to date when a device drew into it.
/// Needs the surface's mutex held. Fails with DDERR_WRONGTHREAD off the
/// device's thread.
HRESULT SyncToMemoryLocked(SurfaceState& state);

class ClipperImp final : public IDirectDrawClipper {
public:
  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override { return ++mRefs; }
  ULONG Release() override;
  HRESULT SetHWnd(DWORD flags, WindowHandle window) override;
  HRESULT GetHWnd(WindowHandle* window) override;
  WindowHandle Window() const { return mWindow.load(); }

private:
  std::atomic<ULONG> mRefs{1};
  std::atomic<WindowHandle> mWindow{0};
};

class SurfaceImp final : public IDirectDrawSurface7 {
public:
  /// A new top-level surface with its state (and the objects of its mip
  /// levels). Holds one reference.
  explicit SurfaceImp(std::shared_ptr<SurfaceState> state);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT AddAttachedSurface(IDirectDrawSurface7* surface) override;
  HRESULT Blt(RECT* destRect, IDirectDrawSurface7* source, RECT* srcRect, DWORD flags, DDBLTFX* fx) override;
  HRESULT Flip(IDirectDrawSurface7* target, DWORD flags) override;
  HRESULT GetAttachedSurface(DDSCAPS2* caps, IDirectDrawSurface7** out) override;
  HRESULT GetCaps(DDSCAPS2* caps) override;
  HRESULT GetClipper(IDirectDrawClipper** out) override;
  HRESULT GetDC(HDC* dc) override;
  HRESULT GetPixelFormat(DDPIXELFORMAT* format) override;
  HRESULT GetSurfaceDesc(DDSURFACEDESC2* desc) override;
  HRESULT IsLost() override { return DD_OK; }
  HRESULT Lock(RECT* rect, DDSURFACEDESC2* desc, DWORD flags, void* event) override;
  HRESULT ReleaseDC(HDC dc) override;
  HRESULT SetClipper(IDirectDrawClipper* clipper) override;
  HRESULT Unlock(RECT* rect) override;

  const std::shared_ptr<SurfaceState>& State() const { return mState; }
  /// The attached z-buffer's state, or null.
  std::shared_ptr<SurfaceState> DepthState();
  /// Adds a reference unless the object is already being destroyed.
  bool TryAddRef();

private:
  SurfaceImp(std::shared_ptr<SurfaceState> state, SurfaceImp* root);
  ~SurfaceImp() override;
  void FillDesc(DDSURFACEDESC2* desc) const;
  HRESULT Present(RECT* destRect, SurfaceImp* source, RECT* srcRect);

  std::atomic<ULONG> mRefs{1};
  SurfaceImp* mRoot;                  // this, or the top level of a mip chain
  std::shared_ptr<SurfaceState> mState;
  std::vector<SurfaceImp*> mLevels;   // objects of the lower mip levels (root only)
  SurfaceImp* mNextLevel = nullptr;
  std::mutex mAttachMutex;
  SurfaceImp* mDepth = nullptr;       // attached z-buffer (one reference)
  ClipperImp* mClipper = nullptr;     // one reference
  std::mutex mDCMutex;
  HDC mDC = nullptr;                  // the context GetDC handed out
  std::vector<std::uint32_t> mDCPixels;  // its 32-bit copy when the format differs
  std::uint8_t* mDCLocked = nullptr;  // the locked pixels behind it
  int mDCPitch = 0;
};

SurfaceImp* AsSurface(IDirectDrawSurface7* surface);

class DirectDrawImp;

class Direct3DImp final : public IDirect3D7 {
public:
  explicit Direct3DImp(DirectDrawImp* owner) : mOwner(owner) {}
  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT EnumDevices(LPD3DENUMDEVICESCALLBACK7 callback, void* context) override;
  HRESULT CreateDevice(REFCLSID deviceGuid, IDirectDrawSurface7* renderTarget, IDirect3DDevice7** out) override;
  HRESULT EnumZBufferFormats(REFCLSID deviceGuid, LPD3DENUMPIXELFORMATSCALLBACK callback, void* context) override;
  HRESULT EvictManagedTextures() override;

private:
  DirectDrawImp* mOwner;
};

class DirectDrawImp final : public IDirectDraw7 {
public:
  explicit DirectDrawImp(const AdapterInfo& adapter);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override { return ++mRefs; }
  ULONG Release() override;
  HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** out, IUnknown* outer) override;
  HRESULT CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface7** out, IUnknown* outer) override;
  HRESULT EnumDisplayModes(DWORD flags, DDSURFACEDESC2* filter, void* context,
                           LPDDENUMMODESCALLBACK2 callback) override;
  HRESULT GetCaps(DDCAPS* driverCaps, DDCAPS* emulationCaps) override;
  HRESULT GetDisplayMode(DDSURFACEDESC2* desc) override;
  HRESULT GetScanLine(DWORD* line) override;
  HRESULT GetVerticalBlankStatus(BOOL* inBlank) override;
  HRESULT SetCooperativeLevel(WindowHandle window, DWORD flags) override;
  HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bitsPerPixel, DWORD refreshRate, DWORD flags) override;
  HRESULT WaitForVerticalBlank(DWORD flags, void* event) override;
  HRESULT GetAvailableVidMem(DDSCAPS2* caps, DWORD* total, DWORD* free) override;
  HRESULT GetDeviceIdentifier(DDDEVICEIDENTIFIER2* identifier, DWORD flags) override;

  const std::shared_ptr<AdapterState>& Adapter() const { return mAdapter; }
  const AdapterInfo& Info() const { return mAdapter->info; }
  Direct3DImp* Direct3D() { return &mDirect3D; }

private:
  ~DirectDrawImp() override = default;
  HRESULT CreatePrimary(const DDSURFACEDESC2& desc, IDirectDrawSurface7** out);
  HRESULT CreateDepth(const DDSURFACEDESC2& desc, IDirectDrawSurface7** out);
  HRESULT CreateColour(const DDSURFACEDESC2& desc, IDirectDrawSurface7** out);

  std::atomic<ULONG> mRefs{1};
  std::shared_ptr<AdapterState> mAdapter;
  Direct3DImp mDirect3D{this};
  std::atomic<bool> mLevelSet{false};
};

/// The desktop's pixel format at a bit depth.
DDPIXELFORMAT DesktopFormat(DWORD bitsPerPixel);
/// The device description reported for a described device.
D3DDEVICEDESC7 DescribeDevice(const DeviceInfo& info);

}  // namespace Platform::Video::Internal
