#pragma once

#include <cstdint>

#include "core/Kinds.h"
#include "core/Math3D.h"
#include "platform/video/D3DTypes.h"

namespace MRV2 {

class Bitmap;
class Element;
struct BitmapRect;
struct PixelFormatRecord;

/// The drawing device over Direct3D 7 (no element, not counted: the video
/// driver creates and deletes it). The renderer, the scene's bitmaps and the
/// viewer module draw through it. Engine thread only: the device belongs to
/// the thread the driver made it on.
///
/// Results: 0 success; a failed DirectX call or a refused argument gives 1
/// (or the neutral value an operation names). Device bitmaps it makes are
/// Bitmap elements of kind 109 that nobody references yet (as Core::Create
/// hands them out): the caller keeps one with AddRef and gives its surface
/// back by releasing it. A device bitmap still held when the device goes
/// loses its surface; scene bitmaps let go of theirs then.
class VideoDevice {
public:
  /// Vertex components of BeginVertexFormat / AddVertexComponent and of
  /// SetStridedComponent.
  enum Component : int {
    kPosition = 1,             // x, y, z
    kTransformedPosition = 2,  // x, y, z, rhw
    kBlendedPosition = 4,      // x, y, z and a (1-5) blend weights
    kNormal = 16,
    kDiffuse = 32,
    kSpecular = 64,
    kTextureSets = 128,     // a: how many texture coordinate sets (0-8)
    kTextureSetSize = 256,  // a: set 1-8, b: coordinates 1-4
  };
  /// Pseudo render states (negative numbers) of SetRenderState.
  static constexpr int kLinePatternState = static_cast<int>(0x80000001u);
  static constexpr int kLineRepeatState = static_cast<int>(0x80000002u);
  static constexpr int kWrapState = static_cast<int>(0x80000003u);

  virtual ~VideoDevice() = default;

  /// True when the device's surfaces are not in video memory.
  virtual bool IsSoftware() = 0;
  /// Waits for the start (mode 1) or the end (mode 2) of the vertical
  /// blank. 0; 1 for other modes or a failure.
  virtual int WaitForVerticalBlank(int mode) = 0;
  /// True during the vertical blank.
  virtual bool IsInVerticalBlank() = 0;
  /// The scan line; -1 during the vertical blank or on error.
  virtual int GetScanLine() = 0;
  /// The current render-target bitmap.
  virtual Bitmap* GetBackBuffer() = 0;
  /// Shows the frame in the window (wait 1: waits until the blit can
  /// start). 0 or 1.
  virtual int Present(int wait) = 0;
  /// True for a windowed device.
  virtual bool IsWindowed() = 0;
  /// Does nothing. 0.
  virtual int Reserved7(int a, int b) = 0;
  /// The window's new client size: the first call latches the drawing
  /// area's width and height; the frame is stretched into the window from
  /// then on. 0 or 1.
  virtual int Resize(int width, int height) = 0;
  /// The drawing area's size in pixels (latched on first use).
  virtual int GetWidth() = 0;
  virtual int GetHeight() = 0;
  /// Bytes of video memory: kind 1 total, 2 free, 3 free for textures; 0
  /// on error or for other kinds.
  virtual uint32_t GetVideoMemory(int kind) = 0;
  /// Draws text (colour 0x00RRGGBB) onto the back buffer. 0 or 1.
  virtual int DrawText(int x, int y, const char* text, uint32_t colour) = 0;
  /// Draws into bitmap from now on (a bitmap without a device surface is
  /// ignored). 0 or 1.
  virtual int SetRenderTarget(Bitmap* bitmap) = 0;
  /// The bitmap drawn into now.
  virtual Bitmap* GetRenderTarget() = 0;
  /// Sets a Direct3D render state (index only for the pseudo states).
  /// 0, or 1 when refused or failed; ANTIALIAS on below antialias level 2
  /// answers the level and sets nothing.
  virtual int SetRenderState(int state, int index, uint32_t value) = 0;
  /// The state's value; 0 on error or refusal.
  virtual uint32_t GetRenderState(int state, int index) = 0;
  /// A texture-stage state of stage. 0 or 1.
  virtual int SetTextureStageState(int state, int stage, uint32_t value) = 0;
  /// The value; 0 on error.
  virtual uint32_t GetTextureStageState(int state, int stage) = 0;
  /// Sets the stage's colour and alpha operations and arguments, stopping
  /// at the first failure. 0 or 1.
  virtual int SetTextureStageOps(int stage, uint32_t colorOp, uint32_t colorArg1, uint32_t colorArg2,
                                 uint32_t alphaOp, uint32_t alphaArg1, uint32_t alphaArg2) = 0;
  /// Reads them; the outputs are written only when all six reads succeed.
  virtual int GetTextureStageOps(int stage, uint32_t* colorOp, uint32_t* colorArg1, uint32_t* colorArg2,
                                 uint32_t* alphaOp, uint32_t* alphaArg1, uint32_t* alphaArg2) = 0;
  /// kind 1 world (index 0-3), 2 view, 3 projection, 4 texture matrix of
  /// stage index (0-7), 5 the bump-environment matrix of stage index (its
  /// elements 11, 12, 21, 22). 0 or 1.
  virtual int SetTransform(int kind, int index, const Matrix4x4* matrix) = 0;
  virtual int GetTransform(int kind, int index, Matrix4x4* matrix) = 0;
  /// 0.
  virtual int Reserved23(int a) = 0;
  /// Sets light index from a 104-byte Direct3D light block. 0.
  virtual int SetLight(int index, const void* light) = 0;
  /// Reads light index into a 104-byte block. 0.
  virtual int GetLight(int index, void* light) = 0;
  /// Switches light index on or off (the low byte of on counts). 0.
  virtual int EnableLight(int index, int on) = 0;
  /// *out = whether light index is on. 0.
  virtual int IsLightEnabled(int index, bool* out) = 0;
  /// Uses the material element's device block; null does nothing. 0.
  virtual int SetMaterial(Element* material) = 0;
  /// Does nothing. 0.
  virtual int Reserved29(int a) = 0;
  /// Binds bitmap's surface (none for null) to stage 0-7. 0 or 1.
  virtual int SetTexture(int stage, Bitmap* bitmap) = 0;
  /// The bitmap bound to stage; null above 7.
  virtual Bitmap* GetTexture(int stage) = 0;
  /// Makes the texture's device copy now. 0 or 1.
  virtual int PreloadTexture(Bitmap* bitmap) = 0;
  /// Drops the device copies of managed textures. 0 or 1.
  virtual int EvictManagedTextures() = 0;
  /// The drawing viewport; null: the whole drawing area. Doubled while the
  /// frame is supersampled. 0 or 1.
  virtual int SetViewport(const Platform::Video::D3DVIEWPORT7* viewport) = 0;
  virtual int GetViewport(Platform::Video::D3DVIEWPORT7* viewport) = 0;
  /// Clears rectangles (count 0: the viewport) of target, z-buffer or
  /// stencil. Always 0.
  virtual int Clear(int count, const Platform::Video::D3DRECT* rects, uint32_t flags, uint32_t colour, float z,
                    uint32_t stencil) = 0;
  virtual int BeginScene() = 0;
  virtual int EndScene() = 0;
  /// Starts building a vertex format that EndVertexFormat writes to *out.
  /// 1 when one is being built.
  virtual int BeginVertexFormat(uint32_t* out) = 0;
  /// Adds a Component (a and b as the component says). 0.
  virtual int AddVertexComponent(int component, int a, int b) = 0;
  /// Ends the format: 0 and the format written, or 1 when none was begun
  /// or the components do not make a drawable vertex.
  virtual int EndVertexFormat() = 0;
  /// Draws vertices (with 16-bit indices when indexCount is not 0).
  virtual int DrawPrimitive(int type, uint32_t fvf, int vertexCount, const void* vertices, int indexCount,
                            const uint16_t* indices) = 0;
  /// Starts a draw from separate component arrays.
  virtual int BeginStridedPrimitive(int type, uint32_t fvf, int vertexCount, int indexCount,
                                    const uint16_t* indices) = 0;
  /// One component's array: 1, 2 or 4 position; 16 normal; 32 diffuse; 64
  /// specular; 128 texture coordinates of set 0-7. Others are ignored.
  virtual int SetStridedComponent(int component, int set, const void* pointer, int stride) = 0;
  virtual int DrawStridedPrimitive() = 0;
  /// An off-screen surface for owner in format (null: the back buffer's);
  /// memory 0 plain, 2 system memory, 4 video memory (+ 8 non-local). Null
  /// on failure.
  virtual Bitmap* CreateSurface(Bitmap* owner, int width, int height, const PixelFormatRecord* format,
                                int memory) = 0;
  /// The same with the first fixed RGB format of those bits and format code.
  virtual Bitmap* CreateSurfaceByFormat(Bitmap* owner, int width, int height, int bits, uint32_t formatCode,
                                        int memory) = 0;
  /// A texture for owner in the first device format with those channel bit
  /// counts (-1 any). flags 1 static, 2 dynamic, 4 opaque, 8 a mip chain.
  /// Null when refused or failed.
  virtual Bitmap* CreateTexture(Bitmap* owner, int width, int height, int alphaBits, int redBits, int greenBits,
                                int blueBits, int flags) = 0;
  virtual Bitmap* CreateTextureByFormat(Bitmap* owner, int width, int height, int bits, uint32_t formatCode,
                                        int flags) = 0;
  /// Unbinds bitmap from the texture stages and releases its surface
  /// unless it is the render target. The count the release left (0 when
  /// nothing was released).
  virtual int ReleaseSurface(Bitmap* bitmap) = 0;
  /// 1.
  virtual int Reserved51(int a, int b) = 0;
  /// Fills matrix with a perspective or orthographic projection and
  /// returns it.
  virtual Matrix4x4* BuildProjectionMatrix(Matrix4x4* matrix, float aspect, float fieldOfView, float nearZ,
                                           float farZ, float size, bool orthographic) = 0;
  /// Driver workarounds: 5 flag A, 6 off-screen tiles allowed, 7 texture
  /// management; 0 for other ids.
  virtual int GetDriverFlag(int id) = 0;
  /// Does nothing. 0.
  virtual int Reserved54(int a, int b) = 0;
  /// Copies (stretching) a device bitmap onto the render target. Null
  /// rectangles: the whole source, the whole drawing area. 0 or 1.
  virtual int CopyBitmap(Bitmap* source, const BitmapRect* sourceRect, const BitmapRect* destRect) = 0;
  /// 0 for the normal frame (supersampled with antialiasing), other
  /// values for window-sized passes.
  virtual int GetRenderPass() = 0;
  virtual int SetRenderPass(int pass) = 0;
  /// How Present picks the part of the frame it shows (1-5).
  virtual int GetPresentMode() = 0;
  virtual int SetPresentMode(int mode) = 0;
};

}  // namespace MRV2
