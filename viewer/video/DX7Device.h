// The drawing device over Direct3D 7: forwards the VideoDevice operations
// to the framework's IDirect3DDevice7, IDirectDraw7 and IDirect3D7, checks
// arguments and capabilities on the way, builds flexible vertex formats,
// doubles coordinates while the frame is supersampled, and makes device
// bitmaps through its surface manager. Engine thread only.
#pragma once

#include "interfaces/VideoDevice.h"
#include "viewer/video/DX7Framework.h"
#include "viewer/video/DX7Manager.h"

namespace VideoDX7 {

/// GetDriverFlag ids.
namespace DriverFlag {
inline constexpr int kWorkaroundA = 5;
/// 1 when the renderer may draw off-screen tiles.
inline constexpr int kOffscreenTiles = 6;
inline constexpr int kTextureManagement = 7;
}  // namespace DriverFlag

class DX7Device final : public MRV2::VideoDevice, public DX7Manager {
public:
  /// A device drawing through framework (which must outlive it): the
  /// driver workarounds from the display driver, the texture budget from
  /// the video memory, and the back buffer wrapped as the render target.
  /// Null when out of memory.
  static DX7Device* Create(DX7Framework* framework);
  /// Takes back every device bitmap it made (see DX7Manager::DetachAll),
  /// releases the render target and the back buffer's bitmap and evicts
  /// managed textures. The driver calls it while the device is still its
  /// current one, so scene bitmaps can give their device bitmaps back; the
  /// destructor calls it when that was not done.
  void Shutdown();
  ~DX7Device() override;

  bool IsSoftware() override;
  int WaitForVerticalBlank(int mode) override;
  bool IsInVerticalBlank() override;
  int GetScanLine() override;
  MRV2::Bitmap* GetBackBuffer() override { return mRenderTarget; }
  int Present(int wait) override;
  bool IsWindowed() override;
  int Reserved7(int, int) override { return 0; }
  int Resize(int width, int height) override;
  int GetWidth() override;
  int GetHeight() override;
  uint32_t GetVideoMemory(int kind) override;
  int DrawText(int x, int y, const char* text, uint32_t colour) override;
  int SetRenderTarget(MRV2::Bitmap* bitmap) override;
  MRV2::Bitmap* GetRenderTarget() override { return mRenderTarget; }
  int SetRenderState(int state, int index, uint32_t value) override;
  uint32_t GetRenderState(int state, int index) override;
  int SetTextureStageState(int state, int stage, uint32_t value) override;
  uint32_t GetTextureStageState(int state, int stage) override;
  int SetTextureStageOps(int stage, uint32_t colorOp, uint32_t colorArg1, uint32_t colorArg2, uint32_t alphaOp,
                         uint32_t alphaArg1, uint32_t alphaArg2) override;
  int GetTextureStageOps(int stage, uint32_t* colorOp, uint32_t* colorArg1, uint32_t* colorArg2, uint32_t* alphaOp,
                         uint32_t* alphaArg1, uint32_t* alphaArg2) override;
  int SetTransform(int kind, int index, const MRV2::Matrix4x4* matrix) override;
  int GetTransform(int kind, int index, MRV2::Matrix4x4* matrix) override;
  int Reserved23(int) override { return 0; }
  int SetLight(int index, const void* light) override;
  int GetLight(int index, void* light) override;
  int EnableLight(int index, int on) override;
  int IsLightEnabled(int index, bool* out) override;
  int SetMaterial(MRV2::Element* material) override;
  int Reserved29(int) override { return 0; }
  int SetTexture(int stage, MRV2::Bitmap* bitmap) override;
  MRV2::Bitmap* GetTexture(int stage) override;
  int PreloadTexture(MRV2::Bitmap* bitmap) override;
  int EvictManagedTextures() override;
  int SetViewport(const DD::D3DVIEWPORT7* viewport) override;
  int GetViewport(DD::D3DVIEWPORT7* viewport) override;
  int Clear(int count, const DD::D3DRECT* rects, uint32_t flags, uint32_t colour, float z,
            uint32_t stencil) override;
  int BeginScene() override;
  int EndScene() override;
  int BeginVertexFormat(uint32_t* out) override;
  int AddVertexComponent(int component, int a, int b) override;
  int EndVertexFormat() override;
  int DrawPrimitive(int type, uint32_t fvf, int vertexCount, const void* vertices, int indexCount,
                    const uint16_t* indices) override;
  int BeginStridedPrimitive(int type, uint32_t fvf, int vertexCount, int indexCount,
                            const uint16_t* indices) override;
  int SetStridedComponent(int component, int set, const void* pointer, int stride) override;
  int DrawStridedPrimitive() override;
  MRV2::Bitmap* CreateSurface(MRV2::Bitmap* owner, int width, int height, const MRV2::PixelFormatRecord* format,
                              int memory) override;
  MRV2::Bitmap* CreateSurfaceByFormat(MRV2::Bitmap* owner, int width, int height, int bits, uint32_t formatCode,
                                      int memory) override;
  MRV2::Bitmap* CreateTexture(MRV2::Bitmap* owner, int width, int height, int alphaBits, int redBits,
                              int greenBits, int blueBits, int flags) override;
  MRV2::Bitmap* CreateTextureByFormat(MRV2::Bitmap* owner, int width, int height, int bits, uint32_t formatCode,
                                      int flags) override;
  int ReleaseSurface(MRV2::Bitmap* bitmap) override;
  int Reserved51(int, int) override { return 1; }
  MRV2::Matrix4x4* BuildProjectionMatrix(MRV2::Matrix4x4* matrix, float aspect, float fieldOfView, float nearZ,
                                         float farZ, float size, bool orthographic) override;
  int GetDriverFlag(int id) override;
  int Reserved54(int, int) override { return 0; }
  int CopyBitmap(MRV2::Bitmap* source, const MRV2::BitmapRect* sourceRect, const MRV2::BitmapRect* destRect) override;
  int GetRenderPass() override;
  int SetRenderPass(int pass) override;
  int GetPresentMode() override { return mPresentMode; }
  int SetPresentMode(int mode) override;

  DX7Framework* Framework() const { return mFramework; }

private:
  explicit DX7Device(DX7Framework* framework);
  void DecideWorkarounds();
  bool Supersampled();
  DD::IDirect3DDevice7* Dev() const { return mFramework->Device(); }

  // Vertex-format builder.
  uint32_t* mFormatOut = nullptr;
  uint32_t mFormat = 0;
  uint32_t mComponents = 0;
  bool mFormatOpen = false;
  const DD::D3DDEVICEDESC7* mDesc;
  // Strided draw.
  int mStridedType = 0;
  uint32_t mStridedFormat = 0;
  DD::D3DDRAWPRIMITIVESTRIDEDDATA mStrided{};
  int mStridedVertexCount = 0;
  const uint16_t* mStridedIndices = nullptr;
  int mStridedIndexCount = 0;
  // Latched drawing-area size.
  int mWidth = 0, mHeight = 0;
  bool mWidthLatched = false, mHeightLatched = false;
  // Driver workarounds.
  int mFlagA = 0;
  int mFlagB = 1;
  int mPresentMode = PresentMode::kNormal;
  bool mShutDown = false;
  // Line pattern (D3DLINEPATTERN order: repeat factor, pattern).
  uint16_t mLineRepeat = 0;
  uint16_t mLinePattern = 0;
};

}  // namespace VideoDX7
