// Drawing layer: the DirectDraw 7 / Direct3D 7 subset the engine draws with.
//
// Stands in for DirectDrawEnumerateExA, DirectDrawCreateEx and the interfaces
// IDirectDraw7, IDirectDrawSurface7, IDirectDrawClipper, IDirect3D7 and
// IDirect3DDevice7, as plain C++ classes with COM-shaped reference counts
// and HRESULT codes.
//
// Supports: driver, display-mode, device, z-buffer and texture-format
// enumeration of the real machine or of a described one (Machine.h);
// windowed cooperative level; primary, off-screen, texture (with mip chains)
// and z-buffer surfaces with Lock, Unlock and stretching, converting Blt;
// clippers naming a window, so that a blit to the primary surface writes the
// window's client image (Present.h); a Direct3D 7 device with render states,
// transforms, lights, material, eight texture stages, viewport, scissored
// clears, and indexed, strided and pre-transformed draws of points, lines and
// triangles.
//
// How it works: OpenGL 4.5 compatibility profile through EGL without a window
// (EGL device platform, or Mesa's surfaceless platform), rendering into
// framebuffer objects. The Direct3D fixed-function pipeline (lighting with
// light range, fog, texture stages, alpha test) is generated as small GLSL
// programs, one per combination of states, cached per device. Frames are
// rendered upside down so that OpenGL rows match surface rows (top-down)
// without flipping on read-back. Surfaces keep their pixels in memory as the
// truth for Lock, Unlock and Blt; their GL objects are made lazily on the
// thread that owns the device; pixels drawn by the device are read back when
// the surface is locked or blitted.
//
// Threads: a device belongs to the thread that created it; its calls made on
// other threads fail with DDERR_WRONGTHREAD. Surfaces can be created, locked,
// blitted and released on any thread: that touches memory only, and GL work
// is queued for the device's thread (a surface whose newest pixels were drawn
// by a device can be read only on that device's thread).
//
// Limits: windowed only (full-screen, flipping, display-mode changes and
// stereo are refused); surfaces are never lost; RGB and z-buffer formats only
// (no palettes, FourCC, YUV, luminance or bump formats); no colour keys, no
// stencil, no vertex blending, no user
// clip planes; the WRAP0-7 render states are kept but do not change texture
// coordinate interpolation.
//
// Device contexts on surfaces (GetDC) come from the text layer
// (platform/text/Text.h).
//
// Dependencies: libEGL (OpenGL functions are loaded through it), Mesa, the
// text layer.
#pragma once

#include "platform/video/D3DTypes.h"
#include "platform/video/DDrawTypes.h"
#include "platform/video/Machine.h"
#include "platform/video/Present.h"

namespace Platform {
struct DeviceContext;
}

namespace Platform::Video {

/// A device context of the text layer.
using HDC = Platform::DeviceContext*;

class IDirectDrawSurface7;
class IDirect3DDevice7;

/// Reference counting and interface query. Release returns the count left;
/// the object is destroyed at 0.
class IUnknown {
public:
  virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

protected:
  virtual ~IUnknown() = default;
};

/// Names the window that blits to the primary surface draw into.
class IDirectDrawClipper : public IUnknown {
public:
  virtual HRESULT SetHWnd(DWORD flags, WindowHandle window) = 0;
  virtual HRESULT GetHWnd(WindowHandle* window) = 0;
};

class IDirectDrawSurface7 : public IUnknown {
public:
  /// Attaches a z-buffer to a 3D-capable surface (the surface keeps a
  /// reference until it is destroyed).
  virtual HRESULT AddAttachedSurface(IDirectDrawSurface7* surface) = 0;
  /// Copies (stretching and converting) source's srcRect into destRect; null
  /// rectangles mean the whole surface. Flags: DDBLT_WAIT, DDBLT_DONOTWAIT,
  /// DDBLT_DDFX or DDBLT_ROP with the raster operation SRCCOPY. A blit to the
  /// primary surface takes destRect in screen coordinates and writes the
  /// client image of its clipper's window. Shrinking averages the source
  /// pixels, enlarging repeats them.
  virtual HRESULT Blt(RECT* destRect, IDirectDrawSurface7* source, RECT* srcRect, DWORD flags, DDBLTFX* fx) = 0;
  /// Always DDERR_NOTFLIPPABLE: the layer has no flipping chains.
  virtual HRESULT Flip(IDirectDrawSurface7* target, DWORD flags) = 0;
  /// The next mip level (caps DDSCAPS_TEXTURE | DDSCAPS_MIPMAP) or the
  /// attached z-buffer (DDSCAPS_ZBUFFER), with a reference added.
  virtual HRESULT GetAttachedSurface(DDSCAPS2* caps, IDirectDrawSurface7** out) = 0;
  virtual HRESULT GetCaps(DDSCAPS2* caps) = 0;
  virtual HRESULT GetClipper(IDirectDrawClipper** out) = 0;
  /// A device context of the text layer drawing into the whole surface (a
  /// colour surface; any RGB format). The surface stays locked until
  /// ReleaseDC. DDERR_DCALREADYCREATED while a DC is out, DDERR_CANTCREATEDC
  /// for primary and z-buffer surfaces, the lock's error when it cannot be
  /// locked.
  virtual HRESULT GetDC(HDC* dc) = 0;
  virtual HRESULT GetPixelFormat(DDPIXELFORMAT* format) = 0;
  virtual HRESULT GetSurfaceDesc(DDSURFACEDESC2* desc) = 0;
  /// Always DD_OK: surfaces are never lost.
  virtual HRESULT IsLost() = 0;
  /// Locks rect (null: the whole surface); desc receives the size, pitch,
  /// format and lpSurface pointing at the rectangle's first pixel. One lock
  /// at a time per surface. Flags: DDLOCK_READONLY, DDLOCK_WRITEONLY,
  /// DDLOCK_WAIT, DDLOCK_DONOTWAIT, DDLOCK_NOSYSLOCK, DDLOCK_DISCARDCONTENTS.
  virtual HRESULT Lock(RECT* rect, DDSURFACEDESC2* desc, DWORD flags, void* event) = 0;
  /// Ends GetDC's context: what it drew becomes the surface's pixels and the
  /// surface is unlocked. DDERR_NODC for any other context.
  virtual HRESULT ReleaseDC(HDC dc) = 0;
  virtual HRESULT SetClipper(IDirectDrawClipper* clipper) = 0;
  /// Ends the lock; unless it was read-only, the device sees the new pixels.
  virtual HRESULT Unlock(RECT* rect) = 0;
};

using LPDDENUMMODESCALLBACK2 = HRESULT (*)(DDSURFACEDESC2* mode, void* context);

class IDirectDraw7 : public IUnknown {
public:
  virtual HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** out, IUnknown* outer) = 0;
  /// Creates a surface: the primary (DDSCAPS_PRIMARYSURFACE; windowed only),
  /// an off-screen plain surface, a texture (optionally a mip chain with
  /// DDSCAPS_MIPMAP | DDSCAPS_COMPLEX and DDSD_MIPMAPCOUNT) or a z-buffer.
  /// Surfaces without DDSD_PIXELFORMAT take the desktop's format. Video
  /// memory surfaces count against the adapter's video memory
  /// (DDERR_OUTOFVIDEOMEMORY when it is used up). Any thread may call.
  virtual HRESULT CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface7** out, IUnknown* outer) = 0;
  virtual HRESULT EnumDisplayModes(DWORD flags, DDSURFACEDESC2* filter, void* context,
                                   LPDDENUMMODESCALLBACK2 callback) = 0;
  virtual HRESULT GetCaps(DDCAPS* driverCaps, DDCAPS* emulationCaps) = 0;
  virtual HRESULT GetDisplayMode(DDSURFACEDESC2* desc) = 0;
  /// The emulated raster position at the desktop's refresh rate;
  /// DDERR_VERTICALBLANKINPROGRESS during the vertical blank.
  virtual HRESULT GetScanLine(DWORD* line) = 0;
  virtual HRESULT GetVerticalBlankStatus(BOOL* inBlank) = 0;
  /// DDSCL_NORMAL (windowed) only; full-screen exclusive levels are refused
  /// with DDERR_NOEXCLUSIVEMODE.
  virtual HRESULT SetCooperativeLevel(WindowHandle window, DWORD flags) = 0;
  /// Always DDERR_UNSUPPORTEDMODE: display modes are never changed.
  virtual HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bitsPerPixel, DWORD refreshRate,
                                 DWORD flags) = 0;
  /// Waits for the start (DDWAITVB_BLOCKBEGIN) or end (DDWAITVB_BLOCKEND)
  /// of the emulated vertical blank.
  virtual HRESULT WaitForVerticalBlank(DWORD flags, void* event) = 0;
  /// Total and free bytes of video memory.
  virtual HRESULT GetAvailableVidMem(DDSCAPS2* caps, DWORD* total, DWORD* free) = 0;
  virtual HRESULT GetDeviceIdentifier(DDDEVICEIDENTIFIER2* identifier, DWORD flags) = 0;
};

using LPD3DENUMDEVICESCALLBACK7 = HRESULT (*)(char* description, char* name, D3DDEVICEDESC7* desc,
                                                void* context);
using LPD3DENUMPIXELFORMATSCALLBACK = HRESULT (*)(DDPIXELFORMAT* format, void* context);

class IDirect3D7 : public IUnknown {
public:
  virtual HRESULT EnumDevices(LPD3DENUMDEVICESCALLBACK7 callback, void* context) = 0;
  /// Creates the device of class deviceGuid drawing into renderTarget (a
  /// DDSCAPS_3DDEVICE surface). The calling thread becomes the device's
  /// owner thread.
  virtual HRESULT CreateDevice(REFCLSID deviceGuid, IDirectDrawSurface7* renderTarget, IDirect3DDevice7** out) = 0;
  virtual HRESULT EnumZBufferFormats(REFCLSID deviceGuid, LPD3DENUMPIXELFORMATSCALLBACK callback,
                                     void* context) = 0;
  /// Drops the GL copies of managed textures; they are made again when used.
  virtual HRESULT EvictManagedTextures() = 0;
};

/// The drawing device. Every call must come from the owner thread.
class IDirect3DDevice7 : public IUnknown {
public:
  virtual HRESULT GetCaps(D3DDEVICEDESC7* desc) = 0;
  virtual HRESULT EnumTextureFormats(LPD3DENUMPIXELFORMATSCALLBACK callback, void* context) = 0;
  virtual HRESULT BeginScene() = 0;
  virtual HRESULT EndScene() = 0;
  virtual HRESULT GetDirect3D(IDirect3D7** out) = 0;
  /// Draws into surface from now on, with the z-buffer attached to it.
  virtual HRESULT SetRenderTarget(IDirectDrawSurface7* surface, DWORD flags) = 0;
  virtual HRESULT GetRenderTarget(IDirectDrawSurface7** out) = 0;
  /// Clears the rectangles (null or count 0: the viewport), each clipped to
  /// the viewport, regardless of the z-write state.
  virtual HRESULT Clear(DWORD count, D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil) = 0;
  virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix) = 0;
  virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix) = 0;
  /// Must lie inside the render target.
  virtual HRESULT SetViewport(D3DVIEWPORT7* viewport) = 0;
  virtual HRESULT GetViewport(D3DVIEWPORT7* viewport) = 0;
  virtual HRESULT SetMaterial(D3DMATERIAL7* material) = 0;
  virtual HRESULT GetMaterial(D3DMATERIAL7* material) = 0;
  /// Lights are given in world space; up to 8 are enabled at a time.
  virtual HRESULT SetLight(DWORD index, D3DLIGHT7* light) = 0;
  virtual HRESULT GetLight(DWORD index, D3DLIGHT7* light) = 0;
  virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
  virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;
  /// Draws inside BeginScene and EndScene. At most D3DMAXNUMVERTICES
  /// vertices; every index must be below vertexCount.
  virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, const void* vertices, DWORD vertexCount,
                                DWORD flags) = 0;
  virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, const void* vertices, DWORD vertexCount,
                                       const WORD* indices, DWORD indexCount, DWORD flags) = 0;
  virtual HRESULT DrawPrimitiveStrided(D3DPRIMITIVETYPE type, DWORD fvf, D3DDRAWPRIMITIVESTRIDEDDATA* data,
                                       DWORD vertexCount, DWORD flags) = 0;
  virtual HRESULT DrawIndexedPrimitiveStrided(D3DPRIMITIVETYPE type, DWORD fvf, D3DDRAWPRIMITIVESTRIDEDDATA* data,
                                              DWORD vertexCount, const WORD* indices, DWORD indexCount,
                                              DWORD flags) = 0;
  /// The texture of a stage (0-7), with a reference added; null when none.
  virtual HRESULT GetTexture(DWORD stage, IDirectDrawSurface7** out) = 0;
  /// Binds a texture surface (or none) to a stage (0-7). The stage does not
  /// keep the surface alive: a released texture is unbound.
  virtual HRESULT SetTexture(DWORD stage, IDirectDrawSurface7* texture) = 0;
  virtual HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD* value) = 0;
  virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value) = 0;
  /// Makes the GL copy of a texture now.
  virtual HRESULT PreLoad(IDirectDrawSurface7* texture) = 0;
  virtual HRESULT LightEnable(DWORD index, BOOL enable) = 0;
  virtual HRESULT GetLightEnable(DWORD index, BOOL* enabled) = 0;
};

using LPDDENUMCALLBACKEXA = BOOL (*)(GUID* guid, char* description, char* name, void* context,
                                     MonitorHandle monitor);

/// Lists the display drivers of the machine in effect: the primary driver
/// with a null GUID, then (with DDENUM_ATTACHEDSECONDARYDEVICES) the others.
/// The callback returns 0 to stop. Any thread may call.
HRESULT DirectDrawEnumerateExA(LPDDENUMCALLBACKEXA callback, void* context, DWORD flags);

/// Creates the DirectDraw object of a driver (null GUID: the primary) with
/// iid IID_IDirectDraw7. Any thread may call.
HRESULT DirectDrawCreateEx(GUID* driverGuid, void** out, REFIID iid, IUnknown* outer);

}  // namespace Platform::Video
