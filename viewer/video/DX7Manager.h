// The drawing device's surface manager: makes DirectDraw surfaces and
// textures for bitmaps and wraps them in device bitmaps (kind 109), admits
// textures against the video-memory budget, and keeps track of the device
// bitmaps it made so that none outlives its device with a surface.
// Engine thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/video/DirectDraw.h"

namespace MRV2 {
class Bitmap;
struct PixelFormatRecord;
}  // namespace MRV2

namespace VideoDX7 {

class DX7Framework;

/// Call numbers of the device operations, as given to ReportError and
/// ReportFailure (surface and texture creation use -1).
namespace Call {
inline constexpr int kWaitForVerticalBlank = 0;
inline constexpr int kGetScanLine = 2;
inline constexpr int kPresent = 4;
inline constexpr int kGetVideoMemory = 8;
inline constexpr int kDrawText = 9;
inline constexpr int kSetRenderTarget = 10;
inline constexpr int kSetRenderState = 12;
inline constexpr int kGetRenderState = 13;
inline constexpr int kSetTextureStageState = 14;
inline constexpr int kGetTextureStageState = 15;
inline constexpr int kSetTextureStageOps = 16;
inline constexpr int kGetTextureStageOps = 17;
inline constexpr int kSetTransform = 18;
inline constexpr int kGetTransform = 19;
inline constexpr int kSetLight = 21;
inline constexpr int kGetLight = 22;
inline constexpr int kLightEnable = 23;
inline constexpr int kSetMaterial = 24;
inline constexpr int kSetTexture = 26;
inline constexpr int kPreloadTexture = 28;
inline constexpr int kEvictManagedTextures = 29;
inline constexpr int kSetViewport = 30;
inline constexpr int kGetViewport = 31;
inline constexpr int kClear = 32;
inline constexpr int kBeginScene = 33;
inline constexpr int kEndScene = 34;
inline constexpr int kBeginVertexFormat = 35;
inline constexpr int kEndVertexFormat = 37;
inline constexpr int kDrawPrimitive = 38;
inline constexpr int kDrawStridedPrimitive = 41;
inline constexpr int kSurface = -1;
}  // namespace Call

/// Why an argument or state was refused (ReportFailure).
namespace FailureReason {
inline constexpr int kAlreadyBegun = 4;
inline constexpr int kNotBegun = 5;
inline constexpr int kInvalidVertexFormat = 6;
inline constexpr int kBadArgument = 9;
inline constexpr int kNoFormatOrCreationFailed = -1;
}  // namespace FailureReason

/// Surface-creation flags of CreateTexture and CreateTextureByFormat.
namespace TextureFlag {
inline constexpr int kStatic = 1;
inline constexpr int kDynamic = 2;
inline constexpr int kOpaque = 4;
inline constexpr int kMipChain = 8;
}  // namespace TextureFlag

class DX7IManager {
public:
  virtual ~DX7IManager() = default;
  /// A failed DirectX call of device operation call. Returns 1.
  virtual int ReportError(int call, Platform::Video::HRESULT result, int state, int index, uint32_t value) = 0;
  /// A refused argument or state of device operation call. Returns 1.
  virtual int ReportFailure(int call, int reason) = 0;
  virtual MRV2::Bitmap* CreateSurface(MRV2::Bitmap* owner, int width, int height,
                                      const MRV2::PixelFormatRecord* format, int memory) = 0;
  virtual MRV2::Bitmap* CreateSurfaceByFormat(MRV2::Bitmap* owner, int width, int height, int bits,
                                              uint32_t formatCode, int memory) = 0;
  virtual MRV2::Bitmap* CreateTexture(MRV2::Bitmap* owner, int width, int height, int alphaBits, int redBits,
                                      int greenBits, int blueBits, int flags) = 0;
  virtual MRV2::Bitmap* CreateTextureByFormat(MRV2::Bitmap* owner, int width, int height, int bits,
                                              uint32_t formatCode, int flags) = 0;
};

class DX7Manager : public DX7IManager {
public:
  /// Texture admission: textures may use at most this share of the budget.
  static constexpr double kBudgetShare = 0.55;
  /// Video memory kept free of textures, and the budget when it is unknown.
  static constexpr uint32_t kReservedVideoMemory = 0x300000;
  static constexpr uint32_t kUnknownBudget = 0x20000000;

  explicit DX7Manager(DX7Framework* framework);
  ~DX7Manager() override;

  int ReportError(int call, Platform::Video::HRESULT result, int state, int index, uint32_t value) override;
  int ReportFailure(int call, int reason) override;
  MRV2::Bitmap* CreateSurface(MRV2::Bitmap* owner, int width, int height, const MRV2::PixelFormatRecord* format,
                              int memory) override;
  MRV2::Bitmap* CreateSurfaceByFormat(MRV2::Bitmap* owner, int width, int height, int bits, uint32_t formatCode,
                                      int memory) override;
  MRV2::Bitmap* CreateTexture(MRV2::Bitmap* owner, int width, int height, int alphaBits, int redBits,
                              int greenBits, int blueBits, int flags) override;
  MRV2::Bitmap* CreateTextureByFormat(MRV2::Bitmap* owner, int width, int height, int bits, uint32_t formatCode,
                                      int flags) override;

  /// Whether a width x height texture may be made (the budget, the device's
  /// size limits, square and power-of-two requirements).
  bool AdmitTexture(int width, int height) const;
  uint32_t TextureBudget() const { return mTextureBudget; }
  void SetTextureBudget(uint32_t bytes) { mTextureBudget = bytes; }
  int TextureManagement() const { return mTextureManagement; }
  /// The last refusal and the last DirectX error reported (0 when none).
  int LastFailureCall() const { return mLastFailureCall; }
  int LastFailureReason() const { return mLastFailureReason; }
  int LastErrorCall() const { return mLastErrorCall; }
  Platform::Video::HRESULT LastError() const { return mLastError; }
  /// How many device bitmaps made by this manager are alive.
  int LiveBitmapCount() const { return static_cast<int>(mLive.size()); }

protected:
  /// Wraps a surface this manager made (taking over its reference) in a
  /// device bitmap for owner with levels mip levels. Null (the surface
  /// released) when the element cannot be made.
  MRV2::Bitmap* Wrap(Platform::Video::IDirectDrawSurface7* surface, MRV2::Bitmap* owner, int levels);
  MRV2::Bitmap* MakeSurface(MRV2::Bitmap* owner, int width, int height, const Platform::Video::DDPIXELFORMAT& format,
                            int memory);
  MRV2::Bitmap* MakeTexture(MRV2::Bitmap* owner, int width, int height, const Platform::Video::DDPIXELFORMAT& format,
                            int flags, bool mipChain, bool alwaysManaged);
  bool IsLive(MRV2::Bitmap* bitmap) const;
  void ForgetLive(MRV2::Bitmap* bitmap);
  /// Takes every device bitmap from this manager: scene bitmaps let go of
  /// theirs, the surfaces of those still held elsewhere are released and
  /// their bitmaps left without one. Called before the device goes.
  void DetachAll();

  DX7Framework* mFramework;           // not owned
  MRV2::Bitmap* mRenderTarget = nullptr;  // referenced
  MRV2::Bitmap* mStages[8] = {};      // not referenced
  uint32_t mTextureBudget = 0;
  int mSurfaceSerial = 0;
  int mTextureManagement = 1;
  MRV2::Bitmap* mBackBuffer = nullptr;  // the back buffer's bitmap, referenced
  std::vector<MRV2::Bitmap*> mLive;     // device bitmaps made here, not referenced

private:
  int mLastFailureCall = 0;
  int mLastFailureReason = 0;
  int mLastErrorCall = 0;
  Platform::Video::HRESULT mLastError = 0;
};

}  // namespace VideoDX7
