// A drawing device that makes no textures and draws nothing, and the video
// driver that holds it, for tests that need a device of a known size.
#pragma once

#include "core/Core.h"
#include "interfaces/VideoDevice.h"
#include "interfaces/VideoDriver.h"
#include "scene/Bitmap.h"

namespace MRV2Test {

using namespace MRV2;

// Stands in for a drawing device where a test needs one only for its size. The calls keep no
// state: setters drop their arguments, so a getter does not return what was set before. Calls that
// would hand out a bitmap answer null, and getters with out parameters leave them unwritten, so a
// caller must give such variables a value first.
class NoTextureDevice : public VideoDevice {
public:
  // Public so that a test can choose the size; GetWidth and GetHeight read them at each call, so a
  // change takes effect at once.
  int width = 64;
  int height = 48;
  bool IsSoftware() override { return true; }
  int WaitForVerticalBlank(int) override { return 1; }
  bool IsInVerticalBlank() override { return false; }
  int GetScanLine() override { return -1; }
  Bitmap* GetBackBuffer() override { return nullptr; }
  int Present(int) override { return 1; }
  bool IsWindowed() override { return true; }
  int Reserved7(int, int) override { return 0; }
  // Leaves width and height as they are; a test changes the size through the fields.
  int Resize(int, int) override { return 0; }
  int GetWidth() override { return width; }
  int GetHeight() override { return height; }
  uint32_t GetVideoMemory(int) override { return 0; }
  int DrawText(int, int, const char*, uint32_t) override { return 1; }
  int SetRenderTarget(Bitmap*) override { return 0; }
  Bitmap* GetRenderTarget() override { return nullptr; }
  int SetRenderState(int, int, uint32_t) override { return 0; }
  uint32_t GetRenderState(int, int) override { return 0; }
  int SetTextureStageState(int, int, uint32_t) override { return 0; }
  uint32_t GetTextureStageState(int, int) override { return 0; }
  int SetTextureStageOps(int, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return 0; }
  int GetTextureStageOps(int, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*) override { return 1; }
  int SetTransform(int, int, const Matrix4x4*) override { return 0; }
  // The matrix is not written, so whatever the caller had in it stays.
  int GetTransform(int, int, Matrix4x4*) override { return 1; }
  int Reserved23(int) override { return 0; }
  int SetLight(int, const void*) override { return 0; }
  int GetLight(int, void*) override { return 0; }
  int EnableLight(int, int) override { return 0; }
  // Answers 0 without touching the bool, so the caller reads back its own starting value.
  int IsLightEnabled(int, bool*) override { return 0; }
  int SetMaterial(Element*) override { return 0; }
  int Reserved29(int) override { return 0; }
  int SetTexture(int, Bitmap*) override { return 0; }
  Bitmap* GetTexture(int) override { return nullptr; }
  int PreloadTexture(Bitmap*) override { return 1; }
  int EvictManagedTextures() override { return 0; }
  int SetViewport(const Platform::Video::D3DVIEWPORT7*) override { return 0; }
  int GetViewport(Platform::Video::D3DVIEWPORT7*) override { return 1; }
  int Clear(int, const Platform::Video::D3DRECT*, uint32_t, uint32_t, float, uint32_t) override { return 0; }
  int BeginScene() override { return 0; }
  int EndScene() override { return 0; }
  int BeginVertexFormat(uint32_t*) override { return 1; }
  int AddVertexComponent(int, int, int) override { return 0; }
  int EndVertexFormat() override { return 1; }
  int DrawPrimitive(int, uint32_t, int, const void*, int, const uint16_t*) override { return 1; }
  int BeginStridedPrimitive(int, uint32_t, int, int, const uint16_t*) override { return 0; }
  int SetStridedComponent(int, int, const void*, int) override { return 0; }
  int DrawStridedPrimitive() override { return 1; }
  // This and the three calls after it give null for whatever size or format is asked, so code
  // under test has to cope with having no surface or texture.
  Bitmap* CreateSurface(Bitmap*, int, int, const PixelFormatRecord*, int) override { return nullptr; }
  Bitmap* CreateSurfaceByFormat(Bitmap*, int, int, int, uint32_t, int) override { return nullptr; }
  Bitmap* CreateTexture(Bitmap*, int, int, int, int, int, int, int) override { return nullptr; }
  Bitmap* CreateTextureByFormat(Bitmap*, int, int, int, uint32_t, int) override { return nullptr; }
  int ReleaseSurface(Bitmap*) override { return 0; }
  int Reserved51(int, int) override { return 1; }
  // Hands back the caller's own pointer with its contents untouched; the field of view and the
  // planes are ignored.
  Matrix4x4* BuildProjectionMatrix(Matrix4x4* m, float, float, float, float, float, bool) override { return m; }
  int GetDriverFlag(int) override { return 0; }
  int Reserved54(int, int) override { return 0; }
  int CopyBitmap(Bitmap*, const BitmapRect*, const BitmapRect*) override { return 0; }
  int GetRenderPass() override { return 0; }
  int SetRenderPass(int) override { return 0; }
  int GetPresentMode() override { return 1; }
  int SetPresentMode(int) override { return 0; }
};

// Holds its device by value, so the device lives exactly as long as the driver and a pointer from
// GetDevice must not be used after the driver is gone.
class FakeDriver final : public ElementBase<VideoDriver> {
public:
  explicit FakeDriver(Core* core) : ElementBase(core) {}
  int GetKind() override { return Kind::VideoDriver; }
  // Creating gives null although GetDevice has a device to offer; code under test must use the
  // latter.
  VideoDevice* CreateDevice() override { return nullptr; }
  int ReleaseDevice() override { return 0; }
  VideoDevice* GetDevice() override { return &device; }

  // Public so that a test can set the size directly on the driver it made.
  NoTextureDevice device;
};

}  // namespace MRV2Test
