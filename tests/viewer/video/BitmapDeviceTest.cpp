// Scene bitmaps and their device bitmaps: textures and background surfaces
// made from the pixels, the format fall-backs, remaking after changes, mip
// levels and light maps, and what happens when the device goes.
#include <cstring>
#include <vector>

#include "interfaces/BitmapDX7.h"
#include "interfaces/Renderer.h"
#include "scene/Bitmap.h"
#include "scene/BitmapImp.h"
#include "scene/PixelFormat.h"
#include "tests/viewer/video/VideoTestSupport.h"
#include "viewer/video/DX7Device.h"

using namespace VideoTest;
using namespace VideoDX7;

namespace {

/// A renderer that only hands out the device (the background surfaces
/// are filled from its render target's format).
class FakeRenderer final : public ElementBase<Renderer> {
public:
  FakeRenderer(Core* core, VideoDevice* device) : ElementBase(core), mDevice(device) {}
  int GetKind() override { return Kind::Renderer; }
  void SetDevice(VideoDevice* device) override { mDevice = device; }
  VideoDevice* GetDevice() override { return mDevice; }
  void Render(SceneGraph*) override {}
  int Present() override { return 0; }
  int SaveImage(const char*, int, float) override { return 1; }
  float GetNearDistance() override { return 1; }
  void SetNearDistance(float) override {}
  float GetPickDistance() override { return 100; }
  void SetPickDistance(float) override {}
  int GetAntialiasPasses() override { return 0; }
  void SetAntialiasPasses(int) override {}
  bool IsAntialiasComplete() override { return true; }

private:
  VideoDevice* mDevice;
};

struct BitmapFixture : EngineFixture {
  explicit BitmapFixture(int width = 16, int height = 8) : EngineFixture(width, height) {
    device = static_cast<DX7Device*>(Driver()->CreateDevice());
  }
  /// A scene bitmap of that format and size with pixels from bytes (rows
  /// without padding); one reference held by the caller.
  BitmapImp* Make(int format, int width, int height, const std::vector<uint8_t>& bytes) {
    auto* b = static_cast<BitmapImp*>(core->Create(Kind::Bitmap, 0));
    b->AddRef();
    b->SetPixelFormat(format);
    b->SetBitmapWidth(width);
    b->SetBitmapHeight(height);
    EXPECT_EQ(b->Lock(nullptr, BitmapLock::kWrite), 0);
    unsigned char* pixels = b->GetPixels();  // sets the pitch
    std::memcpy(pixels, bytes.data(), std::min<size_t>(bytes.size(), static_cast<size_t>(b->GetPitch()) * height));
    EXPECT_EQ(b->Unlock(nullptr), 0);
    return b;
  }
  DX7Device* device = nullptr;
};

/// The 32-bit pixel (x, y) of the current mip level of a device bitmap.
uint32_t DevicePixel(Bitmap* bitmap, int x, int y) {
  if (bitmap->Lock(nullptr, BitmapLock::kRead) != 0) return 0xDEADBEEF;
  uint32_t v = reinterpret_cast<const uint32_t*>(bitmap->GetPixels() + y * bitmap->GetPitch())[x];
  bitmap->Unlock(nullptr);
  return v;
}

DD::DeviceInfo SoftwareWithFormats(std::vector<DD::DDPIXELFORMAT> formats) {
  DD::DeviceInfo d = DD::DeviceInfo::Software();
  d.textureFormats = std::move(formats);
  return d;
}

}  // namespace

TEST(VideoBitmap, WithoutADeviceNothingIsMade) {
  EngineFixture engine(8, 8);
  auto* bitmap = KindCastAs<Bitmap>(engine.core->Create(Kind::Bitmap, 0));
  ASSERT_NE(bitmap, nullptr);
  bitmap->AddRef();
  EXPECT_EQ(bitmap->BitmapUpdate(), 1);
  EXPECT_EQ(bitmap->UnloadBitmap(), 1);
  EXPECT_EQ(bitmap->GetDeviceTexture(), nullptr);
  EXPECT_EQ(bitmap->GetInterface(InterfaceId::BitmapDX7), nullptr);
  engine.Driver();  // a driver without a device changes nothing
  EXPECT_EQ(bitmap->BitmapUpdate(), 1);
  EXPECT_EQ(bitmap->GetDeviceTexture(), nullptr);
  bitmap->Release();
}

TEST(VideoBitmap, TexturesArePowersOfTwoInTheFirstFormatTheDeviceCanMake) {
  const DD::DDPIXELFORMAT a8r8g8b8 = DD::RgbFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u),
                          x8r8g8b8 = DD::RgbFormat(32, 0xFF0000, 0xFF00, 0xFF),
                          r5g6b5 = DD::RgbFormat(16, 0xF800, 0x7E0, 0x1F),
                          x1r5g5b5 = DD::RgbFormat(16, 0x7C00, 0x3E0, 0x1F),
                          a4r4g4b4 = DD::RgbFormat(16, 0xF00, 0xF0, 0xF, 0xF000),
                          a1r5g5b5 = DD::RgbFormat(16, 0x7C00, 0x3E0, 0x1F, 0x8000);
  struct Case {
    const char* what;
    std::vector<DD::DDPIXELFORMAT> formats;
    int bitmapFormat;
    bool lightMap;
    uint32_t red, alpha;  // masks of the texture made; red 0: none made
  };
  const Case cases[] = {
      {"opaque: 8-8-8", {a8r8g8b8, x8r8g8b8, r5g6b5}, PixelFormat::kRGB, false, 0xFF0000, 0},
      {"opaque: then 5-6-5", {a8r8g8b8, r5g6b5, x1r5g5b5}, PixelFormat::kRGB, false, 0xF800, 0},
      {"opaque: then 5-5-5", {a8r8g8b8, x1r5g5b5}, PixelFormat::kRGB, false, 0x7C00, 0},
      {"alpha: 8-8-8-8", {x8r8g8b8, a4r4g4b4, a8r8g8b8}, PixelFormat::kRGBA, false, 0xFF0000, 0xFF000000},
      {"alpha: then 4-4-4-4", {x8r8g8b8, a1r5g5b5, a4r4g4b4}, PixelFormat::kRGBA, false, 0xF00, 0xF000},
      {"alpha: then 1-5-5-5", {x8r8g8b8, a1r5g5b5}, PixelFormat::kRGBA, false, 0x7C00, 0x8000},
      {"light map asks for alpha", {x8r8g8b8, a8r8g8b8}, PixelFormat::kRGB, true, 0xFF0000, 0xFF000000},
      {"none the device has", {x8r8g8b8, r5g6b5}, PixelFormat::kRGBA, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedMachine machine(Machine({Adapter({SoftwareWithFormats(c.formats)})}));
    BitmapFixture engine;
    ASSERT_NE(engine.device, nullptr);
    BitmapImp* bitmap = engine.Make(c.bitmapFormat, 5, 3, std::vector<uint8_t>(64, 0x80));
    bitmap->SetBitmapLightMap(c.lightMap);
    EXPECT_EQ(bitmap->BitmapUpdate(), 0);
    Bitmap* texture = bitmap->GetDeviceTexture();
    if (c.red == 0) {
      EXPECT_EQ(texture, nullptr);
      EXPECT_EQ(engine.device->LiveBitmapCount(), 0);
    } else {
      ASSERT_NE(texture, nullptr);
      EXPECT_EQ(texture->GetRedMask(), c.red);
      EXPECT_EQ(texture->GetAlphaMask(), c.alpha);
      EXPECT_EQ(texture->GetBitmapWidth(), 4);   // 5 to the nearest power of two
      EXPECT_EQ(texture->GetBitmapHeight(), 2);  // 3 likewise (ties go down)
      EXPECT_EQ(InterfaceOf<BitmapDX7>(texture)->GetOwner(), bitmap);
      EXPECT_EQ(bitmap->GetInterface(InterfaceId::BitmapDX7), texture->GetInterface(InterfaceId::BitmapDX7));
    }
    bitmap->Release();
    EXPECT_EQ(engine.device->LiveBitmapCount(), 0);
  }
}

TEST(VideoBitmap, TexturesHoldThePixelsAndAreRemadeAfterChanges) {
  BitmapFixture engine;
  ASSERT_NE(engine.device, nullptr);
  // 2 x 2 in bytes R, G, B.
  BitmapImp* bitmap = engine.Make(PixelFormat::kRGB, 2, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30});
  Bitmap* texture = bitmap->GetDeviceTexture();
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(DevicePixel(texture, 0, 0) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(DevicePixel(texture, 1, 0) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(DevicePixel(texture, 1, 1) & 0xFFFFFF, 0x0A141Eu);
  // Each fill brings the device stamp one step nearer the modification
  // count (a new bitmap has had two changes: made, then written), so the
  // texture is remade on that many requests, then kept.
  EXPECT_EQ(bitmap->GetModificationCount(), 2);
  EXPECT_EQ(bitmap->GetDeviceStamp(), 1);
  texture = bitmap->GetDeviceTexture();
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(bitmap->GetDeviceStamp(), 2);
  EXPECT_EQ(bitmap->GetDeviceTexture(), texture);
  const int serial = texture->GetBitmapValue();
  // An update of a texture that is up to date changes nothing, and the
  // stamp never runs ahead of the changes.
  EXPECT_EQ(bitmap->BitmapUpdate(), 0);
  EXPECT_EQ(bitmap->GetDeviceStamp(), 2);
  EXPECT_EQ(bitmap->GetDeviceTexture(), texture);

  // A write makes the next request remake the texture with the new pixels.
  ASSERT_EQ(bitmap->Lock(nullptr, BitmapLock::kWrite), 0);
  bitmap->GetPixels()[0] = 7;
  ASSERT_EQ(bitmap->Unlock(nullptr), 0);
  Bitmap* remade = bitmap->GetDeviceTexture();
  ASSERT_NE(remade, nullptr);
  EXPECT_NE(remade->GetBitmapValue(), serial);
  EXPECT_EQ(DevicePixel(remade, 0, 0) & 0xFFFFFF, 0x070000u);
  EXPECT_EQ(bitmap->GetDeviceStamp(), 3);
  EXPECT_EQ(bitmap->GetDeviceTexture(), remade);
  EXPECT_EQ(engine.device->LiveBitmapCount(), 1);

  // Bound to a stage, then unloaded: the stage and the surface are free.
  ASSERT_EQ(engine.device->SetTexture(0, remade), 0);
  EXPECT_EQ(bitmap->UnloadBitmap(), 0);
  EXPECT_EQ(engine.device->GetTexture(0), nullptr);
  EXPECT_EQ(engine.device->LiveBitmapCount(), 0);
  bitmap->Release();
}

TEST(VideoBitmap, MipChainsAreFilledLevelByLevelWithBoxReductions) {
  BitmapFixture engine;
  ASSERT_NE(engine.device, nullptr);
  // 4 x 4 in B, G, R, A: the left half red, the right half blue, opaque.
  std::vector<uint8_t> bytes;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const bool left = x < 2;
      bytes.insert(bytes.end(), {static_cast<uint8_t>(left ? 0 : 200), 0, static_cast<uint8_t>(left ? 100 : 0), 255});
    }
  BitmapImp* bitmap = engine.Make(PixelFormat::kBGRA, 4, 4, bytes);
  bitmap->SetBitmapMipMap(true);
  Bitmap* texture = bitmap->GetDeviceTexture();
  ASSERT_NE(texture, nullptr);
  ASSERT_EQ(texture->GetMipLevelCount(), 3);
  EXPECT_EQ(DevicePixel(texture, 0, 0), 0xFF640000u);
  EXPECT_EQ(DevicePixel(texture, 3, 3), 0xFF0000C8u);
  texture->SetMipLevel(1);
  EXPECT_EQ(texture->GetBitmapWidth(), 2);
  EXPECT_EQ(DevicePixel(texture, 0, 0), 0xFF640000u);
  EXPECT_EQ(DevicePixel(texture, 1, 1), 0xFF0000C8u);
  texture->SetMipLevel(2);
  EXPECT_EQ(DevicePixel(texture, 0, 0), 0xFF320064u);  // the average of both halves
  texture->SetMipLevel(0);
  EXPECT_EQ(bitmap->GetMipLevel(), 0);
  bitmap->Release();
}

TEST(VideoBitmap, LightMapsBecomeBlackOrWhiteWithAlpha) {
  BitmapFixture engine;
  ASSERT_NE(engine.device, nullptr);
  // Brightness 30 (dark: black, alpha 254 - 60) and 200 (white, alpha 144).
  BitmapImp* bitmap = engine.Make(PixelFormat::kRGB, 2, 1, {30, 30, 30, 200, 200, 200});
  bitmap->SetBitmapLightMap(true);
  Bitmap* texture = bitmap->GetDeviceTexture();
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(DevicePixel(texture, 0, 0), 0xC2000000u);
  EXPECT_EQ(DevicePixel(texture, 1, 0), 0x90FFFFFFu);
  bitmap->Release();
}

TEST(VideoBitmap, BackgroundsAreSurfacesOfTheDrawingAreaFilledByTheRenderTargetsFormat) {
  BitmapFixture engine(16, 8);
  ASSERT_NE(engine.device, nullptr);
  // 2 x 1 in bytes R, G, B: red, green.
  BitmapImp* background = engine.Make(PixelFormat::kRGB, 2, 1, {255, 0, 0, 0, 255, 0});
  background->SetArgument(1);
  // Without a renderer the surface is made but not filled.
  Bitmap* surface = background->GetDeviceTexture();
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->GetBitmapWidth(), 16);
  EXPECT_EQ(surface->GetBitmapHeight(), 8);
  EXPECT_EQ(surface->GetMipLevelCount(), 1);
  EXPECT_EQ(DevicePixel(surface, 2, 2) & 0xFFFFFF, 0u);

  auto* renderer = new FakeRenderer(engine.core.get(), engine.device);
  renderer->AddRef();
  engine.core->SetInstance(Kind::Renderer, renderer);
  EXPECT_EQ(background->UnloadBitmap(), 0);
  surface = background->GetDeviceTexture();
  ASSERT_NE(surface, nullptr);
  // Resampled to 16 x 8: the left end red, the right end green.
  EXPECT_RGB(DevicePixel(surface, 0, 4), 0xFF0000u);
  EXPECT_RGB(DevicePixel(surface, 15, 4), 0x00FF00u);

  // In the render target's format number (0) the pixels are converted
  // directly, nearest first.
  BitmapImp* same = engine.Make(0, 2, 1, {255, 255, 0, 0, 255, 0, 255, 0});  // format 0: bytes A, R, G, B
  same->SetArgument(1);
  Bitmap* direct = same->GetDeviceTexture();
  ASSERT_NE(direct, nullptr);
  EXPECT_EQ(DevicePixel(direct, 7, 4) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(DevicePixel(direct, 8, 4) & 0xFFFFFF, 0x00FF00u);

  // Other arguments get no device bitmap.
  BitmapImp* odd = engine.Make(PixelFormat::kRGB, 2, 1, {1, 2, 3, 4, 5, 6});
  odd->SetArgument(2);
  EXPECT_EQ(odd->BitmapUpdate(), 0);
  EXPECT_EQ(odd->GetDeviceTexture(), nullptr);

  engine.core->SetInstance(Kind::Renderer, nullptr);
  renderer->Release();
  for (BitmapImp* b : {background, same, odd}) b->Release();
}

TEST(VideoBitmap, DeviceBitmapsGoWithTheirDevice) {
  MRV2Test::LiveElements live;
  {
    BitmapFixture engine;
    ASSERT_NE(engine.device, nullptr);
    BitmapImp* scene = engine.Make(PixelFormat::kRGB, 4, 4, std::vector<uint8_t>(48, 9));
    Bitmap* texture = scene->GetDeviceTexture();
    ASSERT_NE(texture, nullptr);
    // A device bitmap held elsewhere as well.
    Bitmap* kept = engine.device->CreateSurface(nullptr, 4, 4, nullptr, 0);
    ASSERT_NE(kept, nullptr);
    kept->AddRef();
    // A texture another holder keeps after its scene bitmap let go of it.
    BitmapImp* other = engine.Make(PixelFormat::kRGB, 2, 2, std::vector<uint8_t>(12, 1));
    Bitmap* shared = other->GetDeviceTexture();
    shared->AddRef();
    EXPECT_EQ(other->UnloadBitmap(), 0);
    EXPECT_EQ(InterfaceOf<BitmapDX7>(shared)->GetOwner(), nullptr);
    EXPECT_EQ(engine.device->LiveBitmapCount(), 3);

    EXPECT_EQ(engine.Driver()->ReleaseDevice(), 0);
    // The scene bitmap gave its texture back; the others lost their
    // surfaces.
    EXPECT_EQ(scene->UnloadBitmap(), 1);  // no device now
    EXPECT_EQ(InterfaceOf<BitmapDX7>(kept)->GetSurface(), nullptr);
    EXPECT_EQ(InterfaceOf<BitmapDX7>(shared)->GetSurface(), nullptr);
    EXPECT_EQ(kept->Lock(nullptr, BitmapLock::kRead), 1);
    EXPECT_EQ(kept->GetBitmapWidth(), -1);

    // A new device: the scene bitmap makes a new texture on request.
    auto* device = static_cast<DX7Device*>(engine.Driver()->CreateDevice());
    ASSERT_NE(device, nullptr);
    Bitmap* again = scene->GetDeviceTexture();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(DevicePixel(again, 1, 1) & 0xFFFFFF, 0x090909u);
    EXPECT_EQ(device->LiveBitmapCount(), 1);
    kept->Release();
    shared->Release();
    scene->Release();
    other->Release();
    EXPECT_EQ(device->LiveBitmapCount(), 0);
  }
  EXPECT_EQ(live.Delta(), 0);
}
