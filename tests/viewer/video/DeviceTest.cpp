// The drawing device's tables: the vertex-format builder, texture admission
// against the budget, pixel-format conversions both ways, pseudo states,
// transforms, projection matrices, driver workarounds and surface creation.
#include <cmath>
#include <cstring>
#include <vector>

#include "interfaces/BitmapDX7.h"
#include "scene/Bitmap.h"
#include "tests/viewer/video/VideoTestSupport.h"
#include "viewer/video/DX7Device.h"
#include "viewer/video/PixelFormatConversion.h"

using namespace VideoTest;
using namespace VideoDX7;

namespace {

/// An engine window with a device of the machine in effect.
struct DeviceFixture : EngineFixture {
  // The driver builds the device from whatever machine is current, so a test that needs special
  // hardware must set up its ScopedMachine before this fixture. Being declared later, the fixture
  // is also destroyed first, while that machine is still in place.
  explicit DeviceFixture(int width = 32, int height = 24) : EngineFixture(width, height) {
    device = static_cast<DX7Device*>(Driver()->CreateDevice());
  }
  // Null when the driver could not make a device, since the cast passes null through. The tests
  // therefore assert it before the first use.
  DX7Device* device = nullptr;
};

/// A device bitmap made by the device, released at the end of the scope.
struct Made {
  // Creation hands out a bitmap without a reference for the caller, so one is taken here. Null is
  // accepted, which lets a test wrap a refused creation and then compare the bitmap with nullptr.
  explicit Made(Bitmap* b) : bitmap(b) {
    if (bitmap) bitmap->AddRef();
  }
  // Drops what is normally the last reference, which gives the surface back to the device. An
  // instance must be declared after the fixture, so that it goes while the device still exists.
  ~Made() {
    if (bitmap) bitmap->Release();
  }
  // A copy would share the pointer without a reference of its own, and the two destructors would
  // then release the same reference twice.
  Made(const Made&) = delete;
  Made& operator=(const Made&) = delete;
  // Needs a non-null bitmap, so check the creation before calling this or Desc().
  DD::IDirectDrawSurface7* Surface() const { return InterfaceOf<BitmapDX7>(bitmap)->GetSurface(); }
  DD::DDSURFACEDESC2 Desc() const {
    DD::DDSURFACEDESC2 d{};
    // DirectDraw checks dwSize before it fills the structure. Without it the call fails and the
    // zeroed description comes back, which would make the capability checks on it meaningless.
    d.dwSize = sizeof(d);
    Surface()->GetSurfaceDesc(&d);
    return d;
  }
  Bitmap* bitmap;
};

Matrix4x4 Identity() {
  Matrix4x4 m{};
  m[0] = m[5] = m[10] = m[15] = 1.0f;
  return m;
}

}  // namespace

TEST(VideoDevice, VertexFormatsAreBuiltFromComponents) {
  // What a and b mean depends on the component: the number of weights for a blended position, the
  // number of sets for kTextureSets, and for kTextureSetSize the set, counted from 1, with its
  // number of coordinates.
  struct Add {
    int component, a, b;
  };
  struct Case {
    const char* what;
    std::vector<Add> components;
    int result;
    uint32_t fvf;
  };
  using D = VideoDevice;
  // A position needs company, so position alone is refused, and a transformed position does not go
  // with a normal. Three blend weights give position code 0x0A. Six weights add no position bits,
  // yet the format still succeeds with specular alone. Size 4 for set 1 puts code 2 at bit 16,
  // while set 2 has its size field two bits higher, at bit 18. Two coordinates are the default and
  // leave the field 0.
  const Case cases[] = {
      {"position and normal", {{D::kPosition, 0, 0}, {D::kNormal, 0, 0}}, 0, DD::D3DFVF_XYZ | DD::D3DFVF_NORMAL},
      {"position alone", {{D::kPosition, 0, 0}}, 1, 0},
      {"no position", {{D::kNormal, 0, 0}, {D::kDiffuse, 0, 0}}, 1, 0},
      {"transformed with colour", {{D::kTransformedPosition, 0, 0}, {D::kDiffuse, 0, 0}}, 0,
       DD::D3DFVF_XYZRHW | DD::D3DFVF_DIFFUSE},
      {"transformed with a normal", {{D::kTransformedPosition, 0, 0}, {D::kNormal, 0, 0}, {D::kDiffuse, 0, 0}}, 1, 0},
      {"transformed with a normal only", {{D::kTransformedPosition, 0, 0}, {D::kNormal, 0, 0}}, 1, 0},
      {"two positions", {{D::kPosition, 0, 0}, {D::kTransformedPosition, 0, 0}, {D::kDiffuse, 0, 0}}, 1, 0},
      {"component 8", {{D::kPosition, 0, 0}, {8, 0, 0}, {D::kNormal, 0, 0}}, 1, 0},
      {"blend weights", {{D::kBlendedPosition, 3, 0}, {D::kNormal, 0, 0}}, 0, 0x0A | DD::D3DFVF_NORMAL},
      {"blend weights out of range", {{D::kBlendedPosition, 6, 0}, {D::kSpecular, 0, 0}}, 0, DD::D3DFVF_SPECULAR},
      {"two texture sets", {{D::kPosition, 0, 0}, {D::kTextureSets, 2, 0}}, 0, DD::D3DFVF_XYZ | DD::D3DFVF_TEX2},
      {"set 1 of size 2 adds nothing",
       {{D::kPosition, 0, 0}, {D::kTextureSets, 1, 0}, {D::kTextureSetSize, 1, 2}},
       0,
       DD::D3DFVF_XYZ | DD::D3DFVF_TEX1},
      {"set 1 of size 4", {{D::kPosition, 0, 0}, {D::kTextureSets, 1, 0}, {D::kTextureSetSize, 1, 4}}, 0,
       DD::D3DFVF_XYZ | DD::D3DFVF_TEX1 | (2u << 16)},
      {"set 2 of size 1", {{D::kTransformedPosition, 0, 0}, {D::kTextureSets, 2, 0}, {D::kTextureSetSize, 2, 1}}, 0,
       DD::D3DFVF_XYZRHW | DD::D3DFVF_TEX2 | DD::D3DFVF_TEXCOORDSIZE(DD::D3DFVF_TEXTUREFORMAT1, 1)},
  };
  DeviceFixture engine;
  ASSERT_NE(engine.device, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A marker that EndVertexFormat must leave alone when it refuses the format. The output is
    // written only on success.
    uint32_t fvf = 0xDEAD;
    ASSERT_EQ(engine.device->BeginVertexFormat(&fvf), 0);
    // Adding returns 0 even for a component that spoils the format, such as number 8 or a second
    // position. The verdict comes only from EndVertexFormat.
    for (const Add& add : c.components) EXPECT_EQ(engine.device->AddVertexComponent(add.component, add.a, add.b), 0);
    EXPECT_EQ(engine.device->EndVertexFormat(), c.result);
    if (c.result == 0) {
      EXPECT_EQ(fvf, c.fvf);
    } else {
      EXPECT_EQ(fvf, 0xDEADu);
      EXPECT_EQ(engine.device->LastFailureReason(), FailureReason::kInvalidVertexFormat);
    }
  }
  uint32_t fvf = 0;
  EXPECT_EQ(engine.device->BeginVertexFormat(&fvf), 0);
  EXPECT_EQ(engine.device->BeginVertexFormat(&fvf), 1);  // one is open
  EXPECT_EQ(engine.device->LastFailureReason(), FailureReason::kAlreadyBegun);
  // The refused second begin left the first format open, so this position goes into it. Position
  // alone makes the next end fail, but that end still closes the format, which is why the one
  // after it reports kNotBegun.
  engine.device->AddVertexComponent(VideoDevice::kPosition, 0, 0);
  EXPECT_EQ(engine.device->EndVertexFormat(), 1);
  EXPECT_EQ(engine.device->EndVertexFormat(), 1);  // none open
  EXPECT_EQ(engine.device->LastFailureReason(), FailureReason::kNotBegun);
}

TEST(VideoDevice, TexturesAreAdmittedAgainstTheBudgetAndTheDeviceLimits) {
  DD::DeviceInfo limited = DD::DeviceInfo::Software();
  limited.maxTextureWidth = limited.maxTextureHeight = 1024;
  limited.minTextureWidth = limited.minTextureHeight = 2;
  DD::DeviceInfo square = DD::DeviceInfo::Software();
  // The bit is added to the software device's other capabilities, so a refusal on this device can
  // only come from the shape of the texture.
  square.textureCaps |= DD::D3DPTEXTURECAPS_SQUAREONLY;
  DD::DeviceInfo powers = DD::DeviceInfo::Software();
  powers.textureCaps |= DD::D3DPTEXTURECAPS_POW2;
  struct Case {
    const char* what;
    // Null means the unchanged software device.
    const DD::DeviceInfo* device;
    uint32_t budget;
    int width, height;
    bool admitted;
  };
  // The two 512 x 512 cases fit a cost of 4 bytes a pixel: 1,048,576 bytes is more than 55% of
  // 1,500,000 (825,000) but less than 55% of 2,000,000 (1,100,000). The cases about device limits
  // use a budget of 0x10000000, so large that only the limit can refuse them. With no budget, 256
  // x 256 is still let in.
  const Case cases[] = {
      {"256 x 256 with no budget", nullptr, 0, 256, 256, true},
      {"anything else with no budget", nullptr, 0, 1, 1, false},
      {"empty with no budget", nullptr, 0, 0, 5, false},  // then below the minimum size
      {"512 x 512 over 55% of 1,500,000", nullptr, 1500000, 512, 512, false},
      {"512 x 512 within 55% of 2,000,000", nullptr, 2000000, 512, 512, true},
      {"wider than the device allows", &limited, 0x10000000, 2048, 2, false},
      {"narrower than the device allows", &limited, 0x10000000, 1, 16, false},
      {"within the device's sizes", &limited, 0x10000000, 1024, 2, true},
      {"not square", &square, 0x10000000, 64, 32, false},
      {"square", &square, 0x10000000, 64, 64, true},
      {"not a power of two", &powers, 0x10000000, 48, 64, false},
      {"powers of two", &powers, 0x10000000, 16, 64, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedMachine machine(Machine({Adapter({c.device ? *c.device : DD::DeviceInfo::Software()})}));
    DeviceFixture engine(16, 16);
    ASSERT_NE(engine.device, nullptr);
    engine.device->SetTextureBudget(c.budget);
    EXPECT_EQ(engine.device->AdmitTexture(c.width, c.height), c.admitted);
    // Creation has to agree with AdmitTexture: a size that is not admitted gives no bitmap. The
    // four -1 values leave the channel bits open, so the pixel format cannot be the cause of a
    // refusal.
    Made texture(engine.device->CreateTexture(nullptr, c.width, c.height, -1, -1, -1, -1, 0));
    EXPECT_EQ(texture.bitmap != nullptr, c.admitted && c.width > 0);
  }
}

TEST(VideoDevice, TheBudgetIsTheVideoMemoryLessThreeMegabytes) {
  struct Case {
    DD::DWORD videoMemory;
    uint32_t budget;
  };
  // The 3 MB (0x300000) come off only when there is more than that: 0x1000000 leaves 0xD00000, but
  // exactly 0x300000 stays whole instead of dropping to zero, and so does anything smaller.
  const Case cases[] = {{0x1000000, 0xD00000}, {0x300000, 0x300000}, {0x200000, 0x200000}};
  for (const Case& c : cases) {
    DD::AdapterInfo adapter = Adapter({DD::DeviceInfo::Software()});
    adapter.videoMemory = c.videoMemory;
    ScopedMachine machine(Machine({adapter}));
    DeviceFixture engine(8, 8);
    ASSERT_NE(engine.device, nullptr);
    EXPECT_EQ(engine.device->TextureBudget(), c.budget);
  }
}

TEST(VideoDevice, PixelFormatsConvertBothWays) {
  struct Case {
    const char* what;
    DD::DDPIXELFORMAT format;
    PixelFormatRecord record;
  };
  // The fields of a DirectDraw pixel format are unions, so the RGB names serve every kind here.
  // For a z-buffer, r is the stencil depth, g the z mask and b the stencil mask; for luminance, r
  // is the luminance mask; for bump maps, r and g are the du and dv masks.
  auto format = [](DD::DWORD flags, DD::DWORD bits, DD::DWORD r, DD::DWORD g, DD::DWORD b, DD::DWORD a) {
    DD::DDPIXELFORMAT f{};
    f.dwSize = sizeof(f);
    f.dwFlags = flags;
    f.dwRGBBitCount = bits;
    f.dwRBitMask = r;
    f.dwGBitMask = g;
    f.dwBBitMask = b;
    f.dwRGBAlphaBitMask = a;
    return f;
  };
  DD::DDPIXELFORMAT fourCC = format(DD::DDPF_FOURCC, 0, 0, 0, 0, 0);
  fourCC.dwFourCC = 0x31545844;  // "DXT1"
  // The record's low byte is the kind and the higher bits say what the format carries: 0x502 is
  // RGB kind 2 with the colour bit 0x100 and the alpha bit 0x400. Some masks change place on the
  // way: luminance and stencil masks land in blue, z masks in alpha. An alpha-only format has no
  // mask of its own, so 4 bits become 0xF.
  const Case cases[] = {
      {"palette", format(DD::DDPF_PALETTEINDEXED8 | DD::DDPF_RGB, 8, 0, 0, 0, 0), {0x1, 8, 0, 0, 0, 0, 0}},
      {"R5G6B5", format(DD::DDPF_RGB, 16, 0xF800, 0x7E0, 0x1F, 0), {0x102, 16, 0, 0xF800, 0x7E0, 0x1F, 0}},
      {"A8R8G8B8", format(DD::DDPF_RGB | DD::DDPF_ALPHAPIXELS, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000),
       {0x502, 32, 0, 0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
      {"RGB with z", format(DD::DDPF_RGB | DD::DDPF_ZPIXELS, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000),
       {0x902, 32, 0, 0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
      {"YUV", format(DD::DDPF_YUV, 16, 0xFF, 0xFF00, 0xFF0000, 0), {0x203, 16, 0, 0xFF, 0xFF00, 0xFF0000, 0}},
      {"YUV with alpha", format(DD::DDPF_YUV | DD::DDPF_ALPHAPIXELS, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000),
       {0x603, 32, 0, 0xFF, 0xFF00, 0xFF0000, 0xFF000000}},
      {"YUV with z", format(DD::DDPF_YUV | DD::DDPF_ZPIXELS, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000),
       {0xA03, 32, 0, 0xFF, 0xFF00, 0xFF0000, 0xFF000000}},
      {"FourCC", fourCC, {0x4, 0, 0x31545844, 0, 0, 0, 0}},
      {"alpha only", format(DD::DDPF_ALPHA, 4, 0, 0, 0, 0), {0x405, 4, 0, 0, 0, 0, 0xF}},
      {"luminance", format(DD::DDPF_LUMINANCE, 8, 0xFF, 0, 0, 0), {0x2006, 8, 0, 0, 0, 0xFF, 0}},
      {"luminance with alpha", format(DD::DDPF_LUMINANCE | DD::DDPF_ALPHAPIXELS, 16, 0xFF, 0, 0, 0xFF00),
       {0x2406, 16, 0, 0, 0, 0xFF, 0xFF00}},
      {"z-buffer", format(DD::DDPF_ZBUFFER, 16, 0, 0xFFFF, 0, 0), {0x807, 16, 0, 0, 0, 0, 0xFFFF}},
      {"z-buffer with stencil", format(DD::DDPF_ZBUFFER | DD::DDPF_STENCILBUFFER, 32, 8, 0xFFFFFF00, 0xFF, 0),
       {0x1807, 32, 0, 0, 0, 0xFF, 0xFFFFFF00}},
      {"bump", format(DD::DDPF_BUMPDUDV, 16, 0xFF, 0xFF00, 0, 0), {0x4008, 16, 0, 0xFF, 0xFF00, 0, 0}},
  };
  auto same = [](const PixelFormatRecord& a, const PixelFormatRecord& b) {
    return a.code == b.code && a.bits == b.bits && a.fourCC == b.fourCC && a.red == b.red && a.green == b.green &&
           a.blue == b.blue && a.alpha == b.alpha;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PixelFormatRecord record;
    ASSERT_TRUE(RecordFromDirectDraw(c.format, &record));
    EXPECT_TRUE(same(record, c.record)) << std::hex << record.code << " " << record.bits << " " << record.red << " "
                                        << record.green << " " << record.blue << " " << record.alpha;
    DD::DDPIXELFORMAT back{};
    ASSERT_TRUE(DirectDrawFromRecord(c.record, &back));
    // Only the flags and the size are compared directly. The bit count and masks are checked by
    // converting the result once more and comparing records, which also shows that nothing is lost
    // in a round trip.
    EXPECT_EQ(back.dwFlags, c.format.dwFlags);
    EXPECT_EQ(back.dwSize, sizeof(DD::DDPIXELFORMAT));
    PixelFormatRecord again;
    ASSERT_TRUE(RecordFromDirectDraw(back, &again));
    EXPECT_TRUE(same(again, c.record));
  }
  // The stencil depth is counted from the stencil mask.
  DD::DDPIXELFORMAT z{};
  // Mask 0xF0 has four bits set, so the depth is 4. Taking the position of the highest bit instead
  // would give 8.
  ASSERT_TRUE(DirectDrawFromRecord({0x1807, 32, 0, 0, 0, 0xF0, 0xFFFFFF00}, &z));
  EXPECT_EQ(z.dwStencilBitDepth, 4u);

  // Formats with no counterpart.
  PixelFormatRecord record;
  EXPECT_FALSE(RecordFromDirectDraw(format(DD::DDPF_BUMPLUMINANCE, 16, 0, 0, 0, 0), &record));
  DD::DDPIXELFORMAT f{};
  // Apart from the last two, each record has a known kind but lacks the bit that must go with it,
  // and the kind alone is not enough. The last two have kinds 0 and 9, which match nothing, even
  // with the colour bit set as in 0x109.
  const PixelFormatRecord refused[] = {
      {0x002, 32, 0, 0xFF, 0xFF00, 0xFF0000, 0},  // RGB kind without the colour bit
      {0x003, 16, 0, 0, 0, 0, 0},                 // YUV kind without the YUV bit
      {0x005, 8, 0, 0, 0, 0, 0xFF},               // alpha kind without the alpha bit
      {0x006, 8, 0, 0, 0, 0xFF, 0},
      {0x007, 16, 0, 0, 0, 0, 0xFFFF},
      {0x008, 16, 0, 0, 0, 0, 0},
      {0x000, 32, 0, 0, 0, 0, 0},
      {0x109, 32, 0, 0, 0, 0, 0},
  };
  for (const PixelFormatRecord& r : refused) EXPECT_FALSE(DirectDrawFromRecord(r, &f)) << std::hex << r.code;
}

TEST(VideoDevice, PseudoStatesAndCapabilityChecks) {
  DD::DeviceInfo noFogTable = DD::DeviceInfo::Software();
  // Both fog capabilities are cleared and the rest kept, so the fog checks further down are
  // refused for this reason alone.
  noFogTable.rasterCaps &= ~(DD::D3DPRASTERCAPS_FOGTABLE | DD::D3DPRASTERCAPS_FOGVERTEX);
  ScopedMachine machine(Machine({Adapter({noFogTable})}));
  DeviceFixture engine;
  VideoDevice* d = engine.device;
  ASSERT_NE(d, nullptr);

  // The line pattern and its repeat factor are one packed state.
  EXPECT_EQ(d->SetRenderState(VideoDevice::kLinePatternState, 0, 0xAAAA), 0);
  EXPECT_EQ(d->SetRenderState(VideoDevice::kLineRepeatState, 0, 3), 0);
  // The repeat factor is the low word and the pattern the high word: 0xAAAA << 16 | 3. Setting the
  // repeat after the pattern must keep the other half, so each write has to merge with the packed
  // value already there.
  EXPECT_EQ(d->GetRenderState(DD::D3DRENDERSTATE_LINEPATTERN, 0), 0xAAAA0003u);
  EXPECT_EQ(d->GetRenderState(VideoDevice::kLinePatternState, 0), 0xAAAAu);
  EXPECT_EQ(d->GetRenderState(VideoDevice::kLineRepeatState, 0), 3u);
  // The wrap states by index 0-7.
  EXPECT_EQ(d->SetRenderState(VideoDevice::kWrapState, 7, 3), 0);
  // Index 7 must reach the real state WRAP7, so the value is read back under both names. Index 8
  // is one past the end and is refused by the device itself, which records a reason instead of a
  // Direct3D error.
  EXPECT_EQ(d->GetRenderState(DD::D3DRENDERSTATE_WRAP7, 0), 3u);
  EXPECT_EQ(d->GetRenderState(VideoDevice::kWrapState, 7), 3u);
  EXPECT_EQ(d->SetRenderState(VideoDevice::kWrapState, 8, 1), 1);
  EXPECT_EQ(engine.device->LastFailureReason(), FailureReason::kBadArgument);
  EXPECT_EQ(d->SetRenderState(static_cast<int>(0x80000004u), 0, 1), 1);
  EXPECT_EQ(d->GetRenderState(static_cast<int>(0x80000004u), 0), 0u);

  // Antialiasing on is passed on only at level 2; off always is.
  EXPECT_EQ(d->SetRenderState(DD::D3DRENDERSTATE_ANTIALIAS, 0, 1), 0);  // level 0 here
  // The set call above reported success although nothing was switched on, so a caller cannot tell
  // from the result that the request was dropped.
  EXPECT_EQ(d->GetRenderState(DD::D3DRENDERSTATE_ANTIALIAS, 0), 0u);

  // States the rasterizer cannot do.
  EXPECT_EQ(d->SetRenderState(DD::D3DRENDERSTATE_ZENABLE, 0, DD::D3DZB_USEW), 1);
  EXPECT_EQ(d->SetRenderState(DD::D3DRENDERSTATE_FOGTABLEMODE, 0, DD::D3DFOG_LINEAR), 1);
  EXPECT_EQ(d->SetRenderState(DD::D3DRENDERSTATE_FOGVERTEXMODE, 0, DD::D3DFOG_LINEAR), 1);
  // A refused set leaves the state as it was, here no fog. The exponential mode on the next line
  // is accepted by the same device, so the refusal depends on the mode as well as on the
  // capabilities.
  EXPECT_EQ(d->GetRenderState(DD::D3DRENDERSTATE_FOGTABLEMODE, 0), DD::D3DFOG_NONE);
  EXPECT_EQ(d->SetRenderState(DD::D3DRENDERSTATE_FOGTABLEMODE, 0, DD::D3DFOG_EXP), 0);
  EXPECT_EQ(d->SetRenderState(DD::D3DRENDERSTATE_ZENABLE, 0, DD::D3DZB_TRUE), 0);
  // Unknown states fail in Direct3D and are reported.
  EXPECT_EQ(d->SetRenderState(250, 0, 1), 1);
  // LastErrorCall names the Direct3D call that failed, whereas LastFailureReason covers what the
  // device refuses before asking Direct3D.
  EXPECT_EQ(engine.device->LastErrorCall(), Call::kSetRenderState);
  EXPECT_EQ(d->GetRenderState(250, 0), 0u);

  // Texture stages.
  EXPECT_EQ(d->SetTextureStageOps(1, DD::D3DTOP_MODULATE, DD::D3DTA_TEXTURE, DD::D3DTA_CURRENT,
                                  DD::D3DTOP_SELECTARG1, DD::D3DTA_DIFFUSE, DD::D3DTA_TEXTURE),
            0);
  // The order is colour operation, its two arguments, alpha operation, its two arguments. Index 5
  // is therefore the second alpha argument.
  uint32_t ops[6] = {};
  EXPECT_EQ(d->GetTextureStageOps(1, &ops[0], &ops[1], &ops[2], &ops[3], &ops[4], &ops[5]), 0);
  EXPECT_EQ(ops[0], DD::D3DTOP_MODULATE);
  EXPECT_EQ(ops[5], DD::D3DTA_TEXTURE);
  EXPECT_EQ(d->GetTextureStageState(DD::D3DTSS_COLORARG2, 1), DD::D3DTA_CURRENT);
  // There are stages 0 to 7. For stage 8 the call must fail without writing its outputs, so they
  // start at a value that would show a write.
  uint32_t untouched[6] = {9, 9, 9, 9, 9, 9};
  EXPECT_EQ(d->GetTextureStageOps(8, &untouched[0], &untouched[1], &untouched[2], &untouched[3], &untouched[4],
                                  &untouched[5]),
            1);
  EXPECT_EQ(untouched[0], 9u);
  EXPECT_EQ(d->SetTextureStageOps(8, 1, 1, 1, 1, 1, 1), 1);
  EXPECT_EQ(d->SetTextureStageState(DD::D3DTSS_MAGFILTER, 8, 1), 1);
}

TEST(VideoDevice, AntialiasStatePassesOnlyAtLevelTwo) {
  DD::DeviceInfo device = DD::DeviceInfo::Hardware();
  // Without this capability a refusal could be blamed on the hardware. With it, the only
  // difference between the two rounds is the level.
  device.rasterCaps |= DD::D3DPRASTERCAPS_ANTIALIASSORTINDEPENDENT;
  ScopedMachine machine(Machine({Adapter({device})}));
  for (int level : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    EngineFixture engine(16, 16);
    // The framework is built by hand because its level has to be chosen here; the device the
    // driver makes in the other tests has level 0.
    DX7Framework framework(4, level);
    ASSERT_EQ(framework.Create(FrameworkFlag::kWindowed | FrameworkFlag::kHardware, nullptr,
                               &DD::IID_IDirect3DHALDevice, nullptr, nullptr, 0),
              DD::DD_OK);
    DX7Device* d = DX7Device::Create(&framework);
    ASSERT_NE(d, nullptr);
    // At level 1 the request fails openly with 1, unlike level 0, where it is dropped with result
    // 0. Switching the state off works at both levels.
    EXPECT_EQ(d->SetRenderState(DD::D3DRENDERSTATE_ANTIALIAS, 0, 1), level == 2 ? 0 : 1);
    EXPECT_EQ(d->GetRenderState(DD::D3DRENDERSTATE_ANTIALIAS, 0), level == 2 ? 1u : 0u);
    EXPECT_EQ(d->SetRenderState(DD::D3DRENDERSTATE_ANTIALIAS, 0, 0), 0);
    // This device was not made by the driver, so the test deletes it. It must go before the
    // framework it was created on, which is destroyed at the end of the round.
    delete d;
  }
}

TEST(VideoDevice, TransformsByKindAndIndex) {
  DeviceFixture engine;
  VideoDevice* d = engine.device;
  ASSERT_NE(d, nullptr);
  Matrix4x4 m = Identity();
  // One element that differs from the identity, so that a matrix read back can be told from an
  // untouched one.
  m[12] = 5.0f;
  struct Case {
    int kind, index, result;
  };
  // Kind 1 takes indices 0 to 3, kinds 4 and 5 take 0 to 7, and kinds 0 and 6 do not exist. The
  // pairs 3 and 4, 7 and 8 lie on either side of the limits.
  const Case cases[] = {{1, 0, 0}, {1, 3, 0}, {1, 4, 1}, {2, 0, 0}, {3, 0, 0}, {4, 7, 0},
                        {4, 8, 1}, {5, 7, 0}, {5, -1, 1}, {0, 0, 1}, {6, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " index " << c.index);
    EXPECT_EQ(d->SetTransform(c.kind, c.index, &m), c.result);
    Matrix4x4 read{};
    EXPECT_EQ(d->GetTransform(c.kind, c.index, &read), c.result);
    // Kind 5 is left out because it stores only elements 0, 1, 4 and 5, so the 5.0 in element 12
    // does not come back.
    if (c.result == 0 && c.kind != 5) EXPECT_EQ(read[12], 5.0f);
  }
  // The bump-environment matrix goes to four texture-stage states as float
  // bit patterns.
  Matrix4x4 bump{};
  bump[0] = 0.5f;
  bump[1] = -1.0f;
  bump[4] = 2.0f;
  bump[5] = 0.25f;
  ASSERT_EQ(d->SetTransform(5, 2, &bump), 0);
  float half = 0.5f;
  uint32_t bits;
  // The state holds a 32-bit integer with the bits of the float, not its rounded value: 0.5 is
  // stored as 0x3F000000. Copying the bytes avoids reading a float through an integer pointer.
  std::memcpy(&bits, &half, 4);
  EXPECT_EQ(d->GetTextureStageState(DD::D3DTSS_BUMPENVMAT00, 2), bits);
  Matrix4x4 read{};
  // A marker in an element the bump matrix does not have. GetTransform must write its four
  // elements into the caller's matrix and not clear the rest.
  read[2] = 7.0f;
  ASSERT_EQ(d->GetTransform(5, 2, &read), 0);
  EXPECT_EQ(read[0], 0.5f);
  EXPECT_EQ(read[1], -1.0f);
  EXPECT_EQ(read[4], 2.0f);
  EXPECT_EQ(read[5], 0.25f);
  EXPECT_EQ(read[2], 7.0f);  // the other elements stay
  EXPECT_EQ(d->SetTransform(1, 0, nullptr), 1);
}

TEST(VideoDevice, ProjectionMatrices) {
  DeviceFixture engine;
  ASSERT_NE(engine.device, nullptr);
  const float pi = 3.14159265f;
  Matrix4x4 m;
  // Filling with 9 shows any element the builder fails to write, zeros included.
  std::fill(std::begin(m.m), std::end(m.m), 9.0f);
  // 90 degrees: k = 1.
  EXPECT_EQ(engine.device->BuildProjectionMatrix(&m, 1.5f, pi / 2, 1.0f, 101.0f, 0.0f, false), &m);
  // With near 1 and far 101 the depth terms are 101 / 100 and -101 / 100. At z = 1 the depth is
  // 1.01 - 1.01 = 0; at z = 101 it is (102.01 - 1.01) / 101 = 1. The aspect 1.5 scales y only.
  const float expected[16] = {1, 0, 0, 0, 0, 1.5f, 0, 0, 0, 0, 101.0f / 100.0f, 1, 0, 0, -101.0f / 100.0f, 0};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expected[i], 1e-6) << "element " << i;

  // Orthographic: depth from near to far onto 0 to 1.
  std::fill(std::begin(m.m), std::end(m.m), 9.0f);
  // The size 4 gives x a scale of 1 / 4, and the aspect 2 doubles that for y to 0.5.
  engine.device->BuildProjectionMatrix(&m, 2.0f, pi / 2, 2.0f, 10.0f, 4.0f, true);
  EXPECT_NEAR(m[0], 0.25f, 1e-6);
  EXPECT_NEAR(m[5], 0.5f, 1e-6);
  for (float z : {2.0f, 6.0f, 10.0f}) {
    // Points are row vectors, so depth comes from elements 10 and 14 and w from 11 and 15.
    // Dividing by w keeps the check independent of how the matrix is scaled. For z = 6 the result
    // must be (6 - 2) / 8 = 0.5.
    const float depth = z * m[10] + m[14], w = z * m[11] + m[15];
    EXPECT_NEAR(depth / w, (z - 2.0f) / 8.0f, 1e-6) << "z " << z;
  }
  EXPECT_EQ(m[12], 0.0f);
  EXPECT_EQ(m[13], 0.0f);
}

TEST(VideoDevice, DriverWorkaroundsByDisplayDriver) {
  struct Case {
    const char* driver;
    DD::DWORD deviceId, revision;
    int flagA, flagB, textureManagement;
  };
  // Driver names match in either case. For ati2dvag.dll the device and revision decide as well:
  // 0x4C59 gets the first flag at revision 1 but not at 0, and 0x4151 and 0x4E46 lose the second.
  // The mesa_dri.so row shows a driver with only the first flag off.
  const Case cases[] = {
      {"nv4_disp.dll", 0, 0, 1, 1, 1},     {"NV4_DISP.DLL", 0, 0, 1, 1, 1},    {"s3savmx.dll", 0, 0, 1, 1, 1},
      {"ati2dvag.dll", 0x1234, 1, 1, 1, 0}, {"ati2dvag.dll", 0x4C59, 0, 0, 1, 0}, {"ati2dvag.dll", 0x4C59, 1, 1, 1, 0},
      {"ati2dvag.dll", 0x4151, 0, 1, 0, 0}, {"ati2dvag.dll", 0x4E46, 3, 1, 0, 0}, {"ATI2DRAA.DRV", 0, 0, 0, 0, 0},
      {"mesa_dri.so", 0, 0, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.driver << " " << std::hex << c.deviceId << " " << c.revision);
    DD::AdapterInfo adapter = Adapter({DD::DeviceInfo::Software()});
    adapter.driverFile = c.driver;
    adapter.deviceId = c.deviceId;
    adapter.revision = c.revision;
    // The adapter's driver name and ids must be complete before this point, because the device
    // works out its flags from the machine when the next line creates it.
    ScopedMachine machine(Machine({adapter}));
    DeviceFixture engine(8, 8);
    ASSERT_NE(engine.device, nullptr);
    EXPECT_EQ(engine.device->GetDriverFlag(DriverFlag::kWorkaroundA), c.flagA);
    EXPECT_EQ(engine.device->GetDriverFlag(DriverFlag::kOffscreenTiles), c.flagB);
    EXPECT_EQ(engine.device->GetDriverFlag(DriverFlag::kTextureManagement), c.textureManagement);
    // A flag number outside the known ones reads as 0 instead of failing.
    EXPECT_EQ(engine.device->GetDriverFlag(4), 0);
    Made texture(engine.device->CreateTexture(nullptr, 8, 8, -1, -1, -1, -1, 0));
    ASSERT_NE(texture.bitmap, nullptr);
    // The texture takes its managed setting from the driver flag, so a wrong table entry would
    // show up in how textures are made, not just in the query.
    EXPECT_EQ(InterfaceOf<BitmapDX7>(texture.bitmap)->IsManaged(), c.textureManagement);
  }
}

TEST(VideoDevice, SurfacesByRecordMemoryAndFixedFormat) {
  DeviceFixture engine;
  DX7Device* d = engine.device;
  ASSERT_NE(d, nullptr);
  // The back buffer's format (32-bit X8R8G8B8 here) when none is given.
  Made plain(d->CreateSurface(nullptr, 10, 6, nullptr, 0));
  ASSERT_NE(plain.bitmap, nullptr);
  EXPECT_EQ(plain.bitmap->GetBitsPerPixel(), 32);
  EXPECT_EQ(plain.bitmap->GetRedMask(), 0xFF0000u);
  EXPECT_EQ(plain.bitmap->GetBitmapWidth(), 10);
  EXPECT_EQ(plain.bitmap->GetBitmapHeight(), 6);
  EXPECT_EQ(plain.bitmap->GetKind(), Kind::Bitmap);
  EXPECT_EQ(plain.bitmap->GetArgument(), 1);
  EXPECT_EQ(plain.bitmap->GetMipLevelCount(), 1);
  EXPECT_EQ(plain.Desc().ddsCaps.dwCaps & DD::DDSCAPS_OFFSCREENPLAIN, DD::DDSCAPS_OFFSCREENPLAIN);
  // Memory: 2 system, 4 video (8 non-local), 6 refused.
  Made system(d->CreateSurface(nullptr, 4, 4, nullptr, 2));
  ASSERT_NE(system.bitmap, nullptr);
  EXPECT_TRUE(system.Desc().ddsCaps.dwCaps & DD::DDSCAPS_SYSTEMMEMORY);
  Made video(d->CreateSurface(nullptr, 4, 4, nullptr, 4 | 8));
  ASSERT_NE(video.bitmap, nullptr);
  EXPECT_TRUE(video.Desc().ddsCaps.dwCaps & DD::DDSCAPS_NONLOCALVIDMEM);
  // 6 is 2 | 4, system and video memory at once, which contradict each other, so no surface is
  // made.
  EXPECT_EQ(d->CreateSurface(nullptr, 4, 4, nullptr, 6), nullptr);
  // A record.
  const PixelFormatRecord r565 = {0x102, 16, 0, 0xF800, 0x7E0, 0x1F, 0};
  Made sixteen(d->CreateSurface(nullptr, 4, 4, &r565, 0));
  ASSERT_NE(sixteen.bitmap, nullptr);
  EXPECT_EQ(sixteen.bitmap->GetGreenMask(), 0x7E0u);
  // Kind 2 without the colour bit 0x100. The conversion to a DirectDraw format fails, and the
  // device records this as a failed surface creation.
  const PixelFormatRecord notConvertible = {0x002, 16, 0, 0xF800, 0x7E0, 0x1F, 0};
  EXPECT_EQ(d->CreateSurface(nullptr, 4, 4, &notConvertible, 0), nullptr);
  EXPECT_EQ(d->LastFailureCall(), Call::kSurface);
  EXPECT_EQ(d->CreateSurface(nullptr, 0, 4, nullptr, 0), nullptr);  // refused by DirectDraw

  // The fixed formats by code and bits: the first match wins.
  struct Case {
    int bits;
    uint32_t code;
    uint32_t red;  // 0: none made
  };
  // The bits and the code must both match an entry. Code 0x102 works at 16, 24 and 32 bits but not
  // at 12, and at 32 bits the code with alpha, 0x502, finds nothing.
  const Case cases[] = {{16, 0x102, 0xF800}, {24, 0x102, 0xFF0000}, {32, 0x102, 0xFF0000},
                        {32, 0x502, 0},      {8, 0x1, 0},            {12, 0x102, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, code " << std::hex << c.code);
    Made s(d->CreateSurfaceByFormat(nullptr, 4, 4, c.bits, c.code, 0));
    // A missing bitmap counts as red mask 0, so one comparison covers both refused and successful
    // cases.
    EXPECT_EQ(s.bitmap ? s.bitmap->GetRedMask() : 0u, c.red);
  }
  // The four are plain, system, video and sixteen. The refused creations left nothing behind, and
  // the device's own render target is not counted.
  EXPECT_EQ(d->LiveBitmapCount(), 4);  // those of the loop are gone again
}

TEST(VideoDevice, TexturesByChannelBitsAndByFormat) {
  DeviceFixture engine;
  DX7Device* d = engine.device;
  ASSERT_NE(d, nullptr);
  struct Case {
    int a, r, g, b;
    uint32_t alphaMask, redMask;  // red 0: none made
  };
  // -1 accepts any width for that channel. Asking only for 5 red bits therefore gives 5-6-5, which
  // comes before 5-5-5 in the device's list. 2-10-10-10 has no match and makes nothing.
  const Case cases[] = {
      {8, 8, 8, 8, 0xFF000000, 0xFF0000}, {0, 8, 8, 8, 0, 0xFF0000}, {0, 5, 6, 5, 0, 0xF800},
      {0, 5, 5, 5, 0, 0x7C00},            {1, 5, 5, 5, 0x8000, 0x7C00}, {4, 4, 4, 4, 0xF000, 0xF00},
      {-1, 5, -1, -1, 0, 0xF800},         {2, 10, 10, 10, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << "-" << c.r << "-" << c.g << "-" << c.b);
    Made t(d->CreateTexture(nullptr, 16, 8, c.a, c.r, c.g, c.b, 0));
    EXPECT_EQ(t.bitmap ? t.bitmap->GetRedMask() : 0u, c.redMask);
    if (t.bitmap) EXPECT_EQ(t.bitmap->GetAlphaMask(), c.alphaMask);
  }
  // A mip chain of floor(log2(max side)) + 1 levels; this device is in
  // system memory, so its textures are not managed unless made by format.
  Made chain(d->CreateTexture(nullptr, 64, 16, 8, 8, 8, 8, TextureFlag::kStatic | TextureFlag::kMipChain));
  ASSERT_NE(chain.bitmap, nullptr);
  // The longer side counts: log2(64) + 1 = 7. The shorter side, 16, would give only 5.
  EXPECT_EQ(chain.bitmap->GetMipLevelCount(), 7);
  EXPECT_TRUE(chain.bitmap->GetBitmapMipMap());
  EXPECT_EQ(chain.Desc().ddsCaps.dwCaps2, DD::DDSCAPS2_HINTSTATIC);
  EXPECT_TRUE(chain.Desc().ddsCaps.dwCaps & DD::DDSCAPS_SYSTEMMEMORY);
  // Choosing a level changes what the size queries report: level 3 of 64 x 16 is 64 / 8 = 8 by 16
  // / 8 = 2.
  chain.bitmap->SetMipLevel(3);
  EXPECT_EQ(chain.bitmap->GetBitmapWidth(), 8);
  EXPECT_EQ(chain.bitmap->GetBitmapHeight(), 2);

  Made byFormat(d->CreateTextureByFormat(nullptr, 32, 32, 16, 0x502, TextureFlag::kDynamic | TextureFlag::kMipChain));
  ASSERT_NE(byFormat.bitmap, nullptr);
  EXPECT_EQ(byFormat.bitmap->GetAlphaMask(), 0x8000u);  // the first 16-bit format with alpha
  EXPECT_EQ(byFormat.bitmap->GetMipLevelCount(), 6);
  EXPECT_EQ(byFormat.Desc().ddsCaps.dwCaps2, DD::DDSCAPS2_HINTDYNAMIC | DD::DDSCAPS2_TEXTUREMANAGE);
  // The texture list has no 24-bit entry, although the fixed surface formats do, so the two lists
  // cannot stand in for each other.
  EXPECT_EQ(d->CreateTextureByFormat(nullptr, 32, 32, 24, 0x102, 0), nullptr);
}

TEST(VideoDevice, MipChainsNeedLinearMipFilteringUnlessMadeByFormat) {
  DD::DeviceInfo device = DD::DeviceInfo::Hardware();
  // Only this filter is taken away, so the single level below can only come from the missing mip
  // filter.
  device.textureFilterCaps &= ~DD::D3DPTFILTERCAPS_LINEARMIPLINEAR;
  ScopedMachine machine(Machine({Adapter({device})}));
  DeviceFixture engine(16, 16);
  ASSERT_NE(engine.device, nullptr);
  EXPECT_FALSE(engine.device->IsSoftware());
  Made plain(engine.device->CreateTexture(nullptr, 16, 16, 0, 8, 8, 8, TextureFlag::kOpaque | TextureFlag::kMipChain));
  ASSERT_NE(plain.bitmap, nullptr);
  // A missing filter is not an error: CreateTexture still succeeds, but with one level in place of
  // the chain. CreateTextureByFormat below does not look at the filter and makes all log2(16) + 1
  // = 5 levels.
  EXPECT_EQ(plain.bitmap->GetMipLevelCount(), 1);
  // Video-memory devices manage their textures.
  EXPECT_EQ(plain.Desc().ddsCaps.dwCaps2, DD::DDSCAPS2_OPAQUE | DD::DDSCAPS2_TEXTUREMANAGE);
  Made chain(engine.device->CreateTextureByFormat(nullptr, 16, 16, 32, 0x102, TextureFlag::kMipChain));
  ASSERT_NE(chain.bitmap, nullptr);
  EXPECT_EQ(chain.bitmap->GetMipLevelCount(), 5);
}

TEST(VideoDevice, TextureStagesRememberBitmapsUntilTheirSurfacesGo) {
  DeviceFixture engine;
  DX7Device* d = engine.device;
  ASSERT_NE(d, nullptr);
  Bitmap* texture = d->CreateTexture(nullptr, 8, 8, -1, -1, -1, -1, 0);
  ASSERT_NE(texture, nullptr);
  // The test's own reference. Stages do not hold one, so the Release further down is the last even
  // though stage 0 still has the bitmap.
  texture->AddRef();
  EXPECT_EQ(d->SetTexture(8, texture), 1);
  EXPECT_EQ(d->GetTexture(8), nullptr);
  EXPECT_EQ(d->GetTexture(-1), nullptr);
  EXPECT_EQ(d->SetTexture(0, texture), 0);
  // One bitmap may sit in several stages at once, and clearing stage 3 below leaves stage 0 bound.
  EXPECT_EQ(d->SetTexture(3, texture), 0);
  EXPECT_EQ(d->GetTexture(3), texture);
  EXPECT_EQ(d->PreloadTexture(texture), 0);
  EXPECT_EQ(d->EvictManagedTextures(), 0);
  // A device bitmap without a surface, or none, unbinds.
  EXPECT_EQ(d->SetTexture(3, nullptr), 0);
  EXPECT_EQ(d->GetTexture(3), nullptr);
  // Releasing the bitmap gives its surface back and clears the stage.
  EXPECT_EQ(d->LiveBitmapCount(), 1);
  texture->Release();
  // The device has to clear the stage itself when the surface goes, or it would keep a pointer to
  // a destroyed bitmap.
  EXPECT_EQ(d->GetTexture(0), nullptr);
  EXPECT_EQ(d->LiveBitmapCount(), 0);
  // The render target keeps its surface.
  EXPECT_EQ(d->ReleaseSurface(d->GetRenderTarget()), 0);
  // ReleaseSurface reports 0 for the render target as well, so only the surface still being there
  // shows that it was spared.
  EXPECT_NE(InterfaceOf<BitmapDX7>(d->GetRenderTarget())->GetSurface(), nullptr);
  EXPECT_EQ(d->ReleaseSurface(nullptr), 0);
}

TEST(VideoDevice, LightsMaterialAndWindowQueries) {
  DeviceFixture engine(40, 30);
  VideoDevice* d = engine.device;
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->IsSoftware());
  EXPECT_TRUE(d->IsWindowed());
  EXPECT_EQ(d->GetWidth(), 40);
  EXPECT_EQ(d->GetHeight(), 30);
  EXPECT_EQ(d->GetBackBuffer(), d->GetRenderTarget());
  EXPECT_EQ(d->GetRenderTarget()->GetBitmapWidth(), 40);
  EXPECT_EQ(d->GetVideoMemory(1), 256u << 20);
  EXPECT_GT(d->GetVideoMemory(2), 0u);
  EXPECT_EQ(d->GetVideoMemory(4), 0u);
  EXPECT_EQ(d->WaitForVerticalBlank(3), 1);
  EXPECT_EQ(d->WaitForVerticalBlank(2), 0);
  EXPECT_GE(d->GetScanLine(), -1);
  EXPECT_EQ(d->Reserved51(0, 0), 1);
  EXPECT_EQ(d->DrawText(0, 0, "x", 0xFF0000), 0);
  EXPECT_EQ(d->DrawText(0, 0, nullptr, 0xFF0000), 1);

  DD::D3DLIGHT7 light{};
  light.dltType = DD::D3DLIGHT_POINT;
  light.dcvDiffuse = {1, 0.5f, 0.25f, 1};
  light.dvRange = 10.0f;
  EXPECT_EQ(d->SetLight(2, &light), 0);
  DD::D3DLIGHT7 read{};
  EXPECT_EQ(d->GetLight(2, &read), 0);
  EXPECT_EQ(read.dcvDiffuse.g, 0.5f);
  EXPECT_EQ(d->EnableLight(2, 1), 0);
  bool on = false;
  EXPECT_EQ(d->IsLightEnabled(2, &on), 0);
  EXPECT_TRUE(on);
  // 0x100 has a low byte of 0 and so means off. The light was switched on just before, so the
  // false read below is a real change.
  EXPECT_EQ(d->EnableLight(2, 0x100), 0);  // only the low byte counts
  EXPECT_EQ(d->IsLightEnabled(2, &on), 0);
  EXPECT_FALSE(on);
  // The result of SetLight says nothing about success. A caller who needs to know has to look at
  // LastErrorCall.
  EXPECT_EQ(d->SetLight(3, nullptr), 0);  // refused by Direct3D, reported, 0
  EXPECT_EQ(engine.device->LastErrorCall(), Call::kSetLight);
  EXPECT_EQ(d->SetMaterial(nullptr), 0);

  // The viewport: the whole drawing area by default.
  EXPECT_EQ(d->SetViewport(nullptr), 0);
  DD::D3DVIEWPORT7 v{};
  EXPECT_EQ(d->GetViewport(&v), 0);
  EXPECT_EQ(v.dwWidth, 40u);
  EXPECT_EQ(v.dwHeight, 30u);
  // The left edge 30 plus the width 20 is 50, past the 40-pixel drawing area.
  const DD::D3DVIEWPORT7 outside = {30, 0, 20, 10, 0.0f, 1.0f};
  EXPECT_EQ(d->SetViewport(&outside), 1);
  EXPECT_EQ(d->BeginScene(), 0);
  // Scenes do not nest: a second begin fails without ending the first, so one EndScene still
  // succeeds and the next finds none open.
  EXPECT_EQ(d->BeginScene(), 1);
  EXPECT_EQ(d->EndScene(), 0);
  EXPECT_EQ(d->EndScene(), 1);
  EXPECT_EQ(d->Clear(0, nullptr, DD::D3DCLEAR_STENCIL, 0, 1.0f, 0), 0);  // reported, 0 all the same
  // Until now the last error was SetLight's, so this also shows that a newer failure replaces the
  // older one.
  EXPECT_EQ(engine.device->LastErrorCall(), Call::kClear);
  EXPECT_EQ(d->SetPresentMode(6), 1);
  EXPECT_EQ(d->SetPresentMode(3), 0);
  EXPECT_EQ(d->GetPresentMode(), 3);
  // The mode must reach the framework as well as be remembered by the device, so both are asked.
  EXPECT_EQ(engine.device->Framework()->PresentModeNow(), 3);
  EXPECT_EQ(d->SetRenderPass(2), 0);
  EXPECT_EQ(d->GetRenderPass(), 2);
}
