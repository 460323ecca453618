// Pixel tests through the engine's drawing device: each draws into the
// device of a 32 x 32 engine window, presents, and samples the window's
// client image (tolerance 2 per channel).
#include <cmath>
#include <cstring>
#include <vector>

#include "interfaces/BitmapDX7.h"
#include "platform/video/Context.h"
#include "platform/text/Text.h"
#include "scene/Bitmap.h"
#include "scene/BitmapCopy.h"
#include "scene/Material.h"
#include "scene/PixelFormat.h"
#include "tests/viewer/video/VideoTestSupport.h"
#include "viewer/video/DX7Device.h"

using namespace VideoTest;
using namespace VideoDX7;

namespace {

constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kWhite = 0xFFFFFFFFu,
                   kBlack = 0xFF000000u;
constexpr float kPi = 3.14159265f;

// Handed to DrawPrimitive as raw memory, so the field order and the 20-byte size must match the
// format that DrawFixture builds in tl: transformed position with rhw, then diffuse.
struct TLVertex {
  float x, y, z, rhw;
  uint32_t diffuse;
};
// Matches tlTex: the fields of TLVertex followed by one set of texture coordinates, 28 bytes in
// all.
struct TLTexVertex {
  float x, y, z, rhw;
  uint32_t diffuse;
  float u, v;
};
// Untransformed counterpart of TLVertex, without rhw: these vertices go through the matrices set
// by Camera().
struct ColourVertex {
  float x, y, z;
  uint32_t diffuse;
};
// Carries a normal and no colour, so what is seen comes from the material and the light.
struct LitVertex {
  float x, y, z, nx, ny, nz;
};

// The braces zero all elements first; the diagonal of a 4 x 4 matrix then lies at every fifth
// index.
Matrix4x4 Identity() {
  Matrix4x4 m{};
  m[0] = m[5] = m[10] = m[15] = 1.0f;
  return m;
}

// Owns the usual frame sequence. A test checks Ready() first, since every other helper goes
// through d, then calls ClearTo, BeginScene, its draws, EndScene and Show, and only then samples
// ClientPixel. Render states persist between frames of one fixture, so later steps of a test
// inherit what earlier ones set.
class DrawFixture : public EngineFixture {
public:
  // The window is square. When no device can be made the constructor returns early, leaving d null
  // and both formats 0.
  explicit DrawFixture(int size = 32) : EngineFixture(size, size) {
    d = Driver()->CreateDevice();
    if (!d) return;
    // Formats built by the device itself.
    tl = Format({{VideoDevice::kTransformedPosition, 0}, {VideoDevice::kDiffuse, 0}});
    tlTex = Format({{VideoDevice::kTransformedPosition, 0}, {VideoDevice::kDiffuse, 0}, {VideoDevice::kTextureSets, 1}});
  }
  bool Ready() const { return d != nullptr; }

  // The device receives the address of fvf at BeginVertexFormat, and the value is read only after
  // EndVertexFormat, so the variable has to outlive the whole sequence. Components are given in
  // the order in which the vertex struct lays them out.
  uint32_t Format(std::initializer_list<std::pair<int, int>> components) {
    uint32_t fvf = 0;
    d->BeginVertexFormat(&fvf);
    for (auto [c, a] : components) d->AddVertexComponent(c, a, 0);
    EXPECT_EQ(d->EndVertexFormat(), 0);
    return fvf;
  }

  /// The engine's camera: identity world and view, a 90-degree projection.
  void Camera() {
    Matrix4x4 id = Identity(), projection;
    // With 90 degrees and an aspect of 1, the half-width of the view equals the depth: at depth 10
    // it spans x = -10 to 10. The tests below rely on this to place their squares.
    d->BuildProjectionMatrix(&projection, 1.0f, kPi / 2, 1.0f, 100.0f, 0.0f, false);
    d->SetTransform(1, 0, &id);
    d->SetTransform(2, 0, &id);
    d->SetTransform(3, 0, &projection);
  }

  // Depth is reset to 1.0, the farthest value, along with the colour; otherwise depths left by an
  // earlier frame could reject the next frame's draws.
  void ClearTo(uint32_t colour) {
    EXPECT_EQ(d->Clear(0, nullptr, DD::D3DCLEAR_TARGET | DD::D3DCLEAR_ZBUFFER, colour, 1.0f, 0), 0);
  }

  /// A screen rectangle as a clockwise triangle strip.
  void Rect(float x0, float y0, float x1, float y1, float z, uint32_t colour) {
    // The order is top left, top right, bottom left, bottom right. Culling depends on it: swapping
    // two corners would reverse the winding.
    TLVertex v[4] = {{x0, y0, z, 1, colour}, {x1, y0, z, 1, colour}, {x0, y1, z, 1, colour}, {x1, y1, z, 1, colour}};
    EXPECT_EQ(d->DrawPrimitive(DD::D3DPT_TRIANGLESTRIP, tl, 4, v, 0, nullptr), 0);
  }

  // Maps the whole texture once over the rectangle, with u running right and v running down. The
  // depth is fixed at 0.5 and the colour is the vertex diffuse that the texture is modulated with.
  void TexRect(float x0, float y0, float x1, float y1, uint32_t colour) {
    TLTexVertex v[4] = {{x0, y0, 0.5f, 1, colour, 0, 0},
                        {x1, y0, 0.5f, 1, colour, 1, 0},
                        {x0, y1, 0.5f, 1, colour, 0, 1},
                        {x1, y1, 0.5f, 1, colour, 1, 1}};
    EXPECT_EQ(d->DrawPrimitive(DD::D3DPT_TRIANGLESTRIP, tlTex, 4, v, 0, nullptr), 0);
  }

  /// Ends the frame and shows it in the window.
  void Show() {
    // A fatal assertion in a helper leaves only the helper, so after a failed present the test
    // still goes on to its pixel checks.
    ASSERT_EQ(d->Present(1), 0);
  }

  VideoDevice* d = nullptr;
  uint32_t tl = 0, tlTex = 0;
};

/// Writes 0xAARRGGBB texels into the current mip level of a 32-bit device
/// bitmap.
void Fill(Bitmap* bitmap, int width, int height, const uint32_t* texels) {
  // Rows are copied one at a time because the pitch of the bitmap may be larger than width * 4,
  // while the source texels are tightly packed.
  ASSERT_EQ(bitmap->Lock(nullptr, BitmapLock::kWrite), 0);
  for (int y = 0; y < height; ++y)
    std::memcpy(bitmap->GetPixels() + y * bitmap->GetPitch(), texels + y * width, static_cast<size_t>(width) * 4);
  ASSERT_EQ(bitmap->Unlock(nullptr), 0);
}

// Keeps a reference for the length of a scope, so it is given back even when an ASSERT leaves the
// test early. Declare it after the fixture: locals are destroyed in reverse order, which releases
// the bitmap before the fixture goes.
struct Held {
  explicit Held(Bitmap* b) : bitmap(b) {
    if (bitmap) bitmap->AddRef();
  }
  ~Held() {
    if (bitmap) bitmap->Release();
  }
  // A copy would release the same reference a second time without having added one.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  Bitmap* bitmap;
};

}  // namespace

TEST(VideoDraw, TheDeviceMadeAgainAfterAResizeCompilesNothingNew) {
  DrawFixture f;
  ASSERT_TRUE(f.Ready());
  auto frame = [&](uint32_t colour) {
    // Both frames run through this one lambda, so they differ only in colour and in the size of
    // the device behind f.d.
    f.ClearTo(kBlack);
    ASSERT_EQ(f.d->BeginScene(), 0);
    f.Rect(4, 4, 20, 20, 0.5f, colour);
    ASSERT_EQ(f.d->EndScene(), 0);
    f.Show();
  };
  frame(kRed);
  EXPECT_RGB(f.ClientPixel(10, 10), 0xFF0000u);
  // Read after the first frame, when the programs this kind of draw needs have been counted. The
  // second frame must leave the number as it is.
  const std::uint64_t compiled = DD::Internal::ProgramsCompiled();
  // The window grows: the driver drops its device and the next frame makes
  // one of the new size.
  ASSERT_EQ(static_cast<Window*>(f.core->GetInstance(Kind::Window))->SetClientSize(48, 40), 1);
  ASSERT_EQ(f.Driver()->ReleaseDevice(), 0);
  // The old pointer must not be used once the device is released, so f.d is replaced before the
  // next frame. The format in f.tl is a plain number and is used again with the new device.
  f.d = f.Driver()->CreateDevice();
  ASSERT_NE(f.d, nullptr);
  EXPECT_EQ(f.d->GetWidth(), 48);
  frame(kGreen);
  EXPECT_RGB(f.ClientPixel(10, 10), 0x00FF00u);
  // This pixel lies outside the old 32 x 32 area and outside the rectangle, so it shows the clear
  // reaching the added part of the window.
  EXPECT_RGB(f.ClientPixel(44, 36), 0x000000u);
  EXPECT_EQ(DD::Internal::ProgramsCompiled(), compiled);
}

TEST(VideoDraw, ClearsAreScissoredToTheViewportAndRects) {
  DrawFixture f;
  ASSERT_TRUE(f.Ready());
  f.ClearTo(kBlack);
  // Position and size, then the depth range: the viewport covers pixels 8 to 23 both ways. The red
  // clear asks for all 32 pixels and must be cut down to these.
  const DD::D3DVIEWPORT7 inner = {8, 8, 16, 16, 0.0f, 1.0f};
  ASSERT_EQ(f.d->SetViewport(&inner), 0);
  const DD::D3DRECT all = {0, 0, 32, 32};
  EXPECT_EQ(f.d->Clear(1, &all, DD::D3DCLEAR_TARGET, kRed, 1.0f, 0), 0);
  ASSERT_EQ(f.d->SetViewport(nullptr), 0);
  // Unlike the viewport, a rectangle gives its edges: pixels 20 to 23. If the last pair were taken
  // as a size, the blue would run on over (26, 26), which is expected to stay black.
  const DD::D3DRECT corner = {20, 20, 24, 24};
  EXPECT_EQ(f.d->Clear(1, &corner, DD::D3DCLEAR_TARGET, kBlue, 1.0f, 0), 0);
  f.Show();
  EXPECT_RGB(f.ClientPixel(4, 4), 0x000000);
  EXPECT_RGB(f.ClientPixel(12, 12), 0xFF0000);
  EXPECT_RGB(f.ClientPixel(22, 22), 0x0000FF);
  EXPECT_RGB(f.ClientPixel(26, 26), 0x000000);
}

TEST(VideoDraw, CullingDepthAndWireframe) {
  DrawFixture f;
  ASSERT_TRUE(f.Ready());
  // Culling by screen winding: the rectangle strip is clockwise.
  struct CullCase {
    uint32_t mode;
    bool drawn;
  };
  // The mode names the winding that is dropped, so CCW keeps the clockwise strip and CW removes
  // it. NONE comes last and stays set, so culling plays no part in the depth and wireframe steps.
  for (const CullCase& c : {CullCase{DD::D3DCULL_CCW, true}, {DD::D3DCULL_CW, false}, {DD::D3DCULL_NONE, true}}) {
    SCOPED_TRACE(testing::Message() << "cull " << c.mode);
    f.ClearTo(kBlack);
    ASSERT_EQ(f.d->SetRenderState(DD::D3DRENDERSTATE_CULLMODE, 0, c.mode), 0);
    ASSERT_EQ(f.d->BeginScene(), 0);
    f.Rect(4, 4, 28, 28, 0.5f, kGreen);
    ASSERT_EQ(f.d->EndScene(), 0);
    f.Show();
    EXPECT_RGB(f.ClientPixel(16, 16), c.drawn ? 0x00FF00u : 0u);
  }
  // Less-or-equal passes an equal depth, less does not. (Depth testing is
  // off until switched on: the device was made before its z-buffer.)
  ASSERT_EQ(f.d->SetRenderState(DD::D3DRENDERSTATE_ZENABLE, 0, DD::D3DZB_TRUE), 0);
  // Red passes against the cleared 1.0. Green then meets an equal 0.5: it replaces red under
  // LESSEQUAL and is rejected under LESS. Blue at 0.75 fails both ways.
  for (uint32_t func : {DD::D3DCMP_LESSEQUAL, DD::D3DCMP_LESS}) {
    SCOPED_TRACE(testing::Message() << "z function " << func);
    f.ClearTo(kBlack);
    ASSERT_EQ(f.d->SetRenderState(DD::D3DRENDERSTATE_ZFUNC, 0, func), 0);
    ASSERT_EQ(f.d->BeginScene(), 0);
    f.Rect(4, 4, 28, 28, 0.5f, kRed);
    f.Rect(4, 4, 28, 28, 0.5f, kGreen);
    f.Rect(4, 4, 28, 28, 0.75f, kBlue);  // behind: never
    ASSERT_EQ(f.d->EndScene(), 0);
    f.Show();
    EXPECT_RGB(f.ClientPixel(16, 16), func == DD::D3DCMP_LESSEQUAL ? 0x00FF00u : 0xFF0000u);
  }
  // Wireframe: the edges, not the inside.
  f.ClearTo(kBlack);
  ASSERT_EQ(f.d->SetRenderState(DD::D3DRENDERSTATE_FILLMODE, 0, DD::D3DFILL_WIREFRAME), 0);
  // The slanted edge runs along x + y = 32, so (10, 10), with a sum of 20, is inside the triangle
  // and clear of all three edges.
  TLVertex triangle[3] = {{4, 4, 0.5f, 1, kWhite}, {28, 4, 0.5f, 1, kWhite}, {4, 28, 0.5f, 1, kWhite}};
  ASSERT_EQ(f.d->BeginScene(), 0);
  EXPECT_EQ(f.d->DrawPrimitive(DD::D3DPT_TRIANGLELIST, f.tl, 3, triangle, 0, nullptr), 0);
  ASSERT_EQ(f.d->EndScene(), 0);
  f.Show();
  EXPECT_RGB(f.ClientPixel(16, 4), 0xFFFFFF);  // on the top edge
  EXPECT_RGB(f.ClientPixel(4, 16), 0xFFFFFF);  // on the left edge
  EXPECT_RGB(f.ClientPixel(10, 10), 0x000000);  // inside
}

TEST(VideoDraw, AlphaTestAndBlendPairs) {
  DrawFixture f;
  ASSERT_TRUE(f.Ready());
  f.ClearTo(0xFF204060u);
  // The vertex alpha, not the (missing) texture's.
  ASSERT_EQ(f.d->SetTextureStageOps(0, DD::D3DTOP_MODULATE, DD::D3DTA_TEXTURE, DD::D3DTA_CURRENT,
                                    DD::D3DTOP_SELECTARG2, DD::D3DTA_TEXTURE, DD::D3DTA_CURRENT),
            0);
  f.d->SetRenderState(DD::D3DRENDERSTATE_ALPHATESTENABLE, 0, 1);
  // The reference is 128 and the test is greater-or-equal, so the two rectangles straddle the
  // limit: 0x7F is 127 and fails, 0x80 is 128 and just passes.
  f.d->SetRenderState(DD::D3DRENDERSTATE_ALPHAREF, 0, 0x80);
  f.d->SetRenderState(DD::D3DRENDERSTATE_ALPHAFUNC, 0, DD::D3DCMP_GREATEREQUAL);
  ASSERT_EQ(f.d->BeginScene(), 0);
  f.Rect(0, 0, 16, 16, 0.5f, 0x7FFF0000u);  // below the reference: dropped
  // Blending is still off here, so the half-transparent red lands as full red.
  f.Rect(16, 0, 32, 16, 0.5f, 0x80FF0000u);
  // States change between draws of one scene, and each draw must use those in force when it is
  // issued, not the ones left at EndScene.
  f.d->SetRenderState(DD::D3DRENDERSTATE_ALPHATESTENABLE, 0, 0);
  f.d->SetRenderState(DD::D3DRENDERSTATE_ALPHABLENDENABLE, 0, 1);
  f.d->SetRenderState(DD::D3DRENDERSTATE_SRCBLEND, 0, DD::D3DBLEND_SRCALPHA);
  f.d->SetRenderState(DD::D3DRENDERSTATE_DESTBLEND, 0, DD::D3DBLEND_INVSRCALPHA);
  // With a = 128 / 255, about 0.502, over 0x204060 this gives red 128 + 15.9 = 143.9, green 31.9
  // and blue 47.8.
  f.Rect(0, 16, 16, 32, 0.5f, 0x80FF0000u);
  f.d->SetRenderState(DD::D3DRENDERSTATE_SRCBLEND, 0, DD::D3DBLEND_ONE);
  f.d->SetRenderState(DD::D3DRENDERSTATE_DESTBLEND, 0, DD::D3DBLEND_ONE);
  f.Rect(16, 16, 32, 32, 0.5f, 0xFFE00000u);
  ASSERT_EQ(f.d->EndScene(), 0);
  f.Show();
  const double a = 128.0 / 255.0;
  EXPECT_RGB(f.ClientPixel(8, 8), 0x204060);
  EXPECT_RGB(f.ClientPixel(24, 8), 0xFF0000);
  EXPECT_RGB(f.ClientPixel(8, 24), Rgb(255 * a + 0x20 * (1 - a), 0x40 * (1 - a), 0x60 * (1 - a)));
  EXPECT_RGB(f.ClientPixel(24, 24), Rgb(255, 0x40, 0x60));  // 0xE0 + 0x20 saturates
}

TEST(VideoDraw, LinearFogByEyeDepth) {
  DrawFixture f;
  ASSERT_TRUE(f.Ready());
  f.Camera();
  // The vertices have no normals; with lighting off their diffuse colour is used as it stands.
  f.d->SetRenderState(DD::D3DRENDERSTATE_LIGHTING, 0, 0);
  f.d->SetRenderState(DD::D3DRENDERSTATE_FOGENABLE, 0, 1);
  ASSERT_EQ(f.d->SetRenderState(DD::D3DRENDERSTATE_FOGTABLEMODE, 0, DD::D3DFOG_LINEAR), 0);
  f.d->SetRenderState(DD::D3DRENDERSTATE_FOGCOLOR, 0, 0x000000FF);
  const float start = 10.0f, end = 30.0f;
  uint32_t bits;
  // Render states take 32-bit integers, so a float travels as its bit pattern. A plain conversion
  // would pass the integer 10 instead of the bits of 10.0f.
  std::memcpy(&bits, &start, 4);
  f.d->SetRenderState(DD::D3DRENDERSTATE_FOGSTART, 0, bits);
  std::memcpy(&bits, &end, 4);
  f.d->SetRenderState(DD::D3DRENDERSTATE_FOGEND, 0, bits);
  const uint32_t fvf = f.Format({{VideoDevice::kPosition, 0}, {VideoDevice::kDiffuse, 0}});
  struct Case {
    float depth;
    uint32_t expected;
  };
  // The share of the object's colour is (end - depth) / (end - start), held to 0..1. Depth 20
  // gives 10 / 20 = 0.5 and depth 25 gives 5 / 20 = 0.25, hence 63.75 red and 191.25 blue. Depth 5
  // lies before the start and stays red; depth 40 lies past the end and is all fog.
  for (const Case& c : {Case{5.0f, 0xFF0000}, {20.0f, Rgb(127.5, 0, 127.5)}, {25.0f, Rgb(63.75, 0, 191.25)},
                        {40.0f, 0x0000FF}}) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth);
    f.ClearTo(kBlack);
    const float s = c.depth;  // a square filling the view at its depth
    // Corners at plus and minus s at depth s meet the edges of the 90-degree view, so the square
    // covers the same pixels at each depth and only the fog differs.
    ColourVertex v[4] = {{-s, s, s, kRed}, {s, s, s, kRed}, {-s, -s, s, kRed}, {s, -s, s, kRed}};
    ASSERT_EQ(f.d->BeginScene(), 0);
    EXPECT_EQ(f.d->DrawPrimitive(DD::D3DPT_TRIANGLESTRIP, fvf, 4, v, 0, nullptr), 0);
    ASSERT_EQ(f.d->EndScene(), 0);
    f.Show();
    EXPECT_RGB(f.ClientPixel(16, 16), c.expected);
  }
}

TEST(VideoDraw, PointLightWithRangeAndAMaterialElement) {
  DrawFixture f;
  ASSERT_TRUE(f.Ready());
  f.Camera();
  auto* material = KindCastAs<Material>(f.core->Create(Kind::Material, 0));
  ASSERT_NE(material, nullptr);
  material->AddRef();
  material->SetMaterialDiffuseColor(0xFFFF8000u);  // 1, 0.5, 0
  material->SetMaterialAmbientColor(0xFF000000u);
  material->SetMaterialSpecularColor(0xFF000000u);
  material->SetMaterialEmissiveColor(0xFF000000u);
  EXPECT_EQ(f.d->SetMaterial(material), 0);
  // With no global ambient and black ambient, specular and emissive colours, the light's diffuse
  // term is the only source of brightness.
  f.d->SetRenderState(DD::D3DRENDERSTATE_AMBIENT, 0, 0);
  DD::D3DLIGHT7 light{};
  light.dltType = DD::D3DLIGHT_POINT;
  light.dcvDiffuse = {1, 1, 1, 1};
  light.dvPosition = {0, 0, 5};
  light.dvRange = 6.0f;
  light.dvAttenuation0 = 1.0f;
  // Setting a light and switching it on are separate calls; both are needed for it to take part.
  EXPECT_EQ(f.d->SetLight(0, &light), 0);
  EXPECT_EQ(f.d->EnableLight(0, 1), 0);
  const uint32_t fvf = f.Format({{VideoDevice::kPosition, 0}, {VideoDevice::kNormal, 0}});
  // The left square lies within the light's range (its corners sqrt(27)
  // from it), the right one beyond it.
  auto square = [](float cx) {
    // The normals point along -z, back towards the light at z = 5. For the square at cx = 7 the
    // nearest corners are sqrt(36 + 1 + 25), about 7.9, from the light, beyond its range of 6.
    std::vector<LitVertex> v = {{cx - 1, 1, 10, 0, 0, -1}, {cx + 1, 1, 10, 0, 0, -1}, {cx - 1, -1, 10, 0, 0, -1},
                                {cx + 1, -1, 10, 0, 0, -1}};
    return v;
  };
  std::vector<LitVertex> inside = square(0), outside = square(7);
  // Blue rather than black, so that an unlit square that was drawn can be told from one that was
  // not drawn at all.
  f.ClearTo(kBlue);
  ASSERT_EQ(f.d->BeginScene(), 0);
  EXPECT_EQ(f.d->DrawPrimitive(DD::D3DPT_TRIANGLESTRIP, fvf, 4, inside.data(), 0, nullptr), 0);
  EXPECT_EQ(f.d->DrawPrimitive(DD::D3DPT_TRIANGLESTRIP, fvf, 4, outside.data(), 0, nullptr), 0);
  ASSERT_EQ(f.d->EndScene(), 0);
  f.Show();
  // Lit per vertex: each corner is sqrt(27) from the light, within its
  // range, at N.L = 5 / sqrt(27); no attenuation beyond the constant 1.
  const double nl = 5.0 / std::sqrt(27.0);
  // 5 / sqrt(27) is about 0.962, giving red 245.4 and green 122.7. All four corners get the same
  // value, so the interpolated centre does too.
  EXPECT_RGB(f.ClientPixel(16, 16), Rgb(255 * nl, 127.5 * nl, 0));
  // The far square spans x = 6..8 at depth 10: pixels 25.6 to 28.8; dark.
  EXPECT_RGB(f.ClientPixel(27, 16), 0x000000);
  material->Release();
}

TEST(VideoDraw, TexturesModulateAndWhiteStandsInForMissingColour) {
  DrawFixture f;
  ASSERT_TRUE(f.Ready());
  Held texture(f.d->CreateTexture(nullptr, 2, 1, 8, 8, 8, 8, 0));
  ASSERT_NE(texture.bitmap, nullptr);
  const uint32_t texels[2] = {0xFFFF0000u, 0xFF00FF00u};
  Fill(texture.bitmap, 2, 1, texels);
  ASSERT_EQ(f.d->SetTexture(0, texture.bitmap), 0);
  f.ClearTo(kBlack);
  ASSERT_EQ(f.d->BeginScene(), 0);
  // The two texels cover 16 pixels each. Grey 0x80 scales a full channel to 255 * 128 / 255 = 128.
  f.TexRect(0, 0, 32, 16, 0xFF808080u);  // modulated by grey
  ASSERT_EQ(f.d->SetTexture(0, nullptr), 0);
  // Without texture and without a vertex colour: white.
  const uint32_t bare = f.Format({{VideoDevice::kTransformedPosition, 0}, {VideoDevice::kTextureSets, 0}});
  const float v[4][4] = {{0, 16, 0.5f, 1}, {32, 16, 0.5f, 1}, {0, 32, 0.5f, 1}, {32, 32, 0.5f, 1}};
  EXPECT_EQ(f.d->DrawPrimitive(DD::D3DPT_TRIANGLESTRIP, bare, 4, v, 0, nullptr), 0);
  ASSERT_EQ(f.d->EndScene(), 0);
  f.Show();
  EXPECT_RGB(f.ClientPixel(4, 8), Rgb(128, 0, 0));
  EXPECT_RGB(f.ClientPixel(28, 8), Rgb(0, 128, 0));
  EXPECT_RGB(f.ClientPixel(16, 24), 0xFFFFFF);
}

TEST(VideoDraw, TextureMatrixTranslation) {
  DrawFixture f;
  ASSERT_TRUE(f.Ready());
  Held texture(f.d->CreateTexture(nullptr, 4, 1, 8, 8, 8, 8, 0));
  ASSERT_NE(texture.bitmap, nullptr);
  const uint32_t texels[4] = {kRed, kGreen, kBlue, kWhite};
  Fill(texture.bitmap, 4, 1, texels);
  ASSERT_EQ(f.d->SetTexture(0, texture.bitmap), 0);
  Matrix4x4 m = Identity();
  m[8] = 0.25f;  // two-component coordinates move by the third row
  ASSERT_EQ(f.d->SetTransform(4, 0, &m), 0);
  // The matrix stays set in both passes and the flags alone decide whether it applies. Pixel 4
  // samples u = 4.5 / 32, about 0.14, in the red texel; adding 0.25 gives 0.39, in the green one.
  for (uint32_t flags : {DD::D3DTTFF_DISABLE, DD::D3DTTFF_COUNT2}) {
    SCOPED_TRACE(testing::Message() << "flags " << flags);
    ASSERT_EQ(f.d->SetTextureStageState(DD::D3DTSS_TEXTURETRANSFORMFLAGS, 0, flags), 0);
    f.ClearTo(kBlack);
    ASSERT_EQ(f.d->BeginScene(), 0);
    f.TexRect(0, 0, 32, 32, kWhite);
    ASSERT_EQ(f.d->EndScene(), 0);
    f.Show();
    EXPECT_RGB(f.ClientPixel(4, 16), flags == DD::D3DTTFF_DISABLE ? 0xFF0000u : 0x00FF00u);
  }
  // Checks the frame left by the last pass, so COUNT2 has to come second: u = 28.5 / 32 + 0.25,
  // about 1.14, wraps to 0.14.
  EXPECT_RGB(f.ClientPixel(28, 16), 0xFF0000);  // wrapped round to the first texel
}

TEST(VideoDraw, MipLevelsFilledThroughTheDeviceBitmap) {
  DrawFixture f;
  ASSERT_TRUE(f.Ready());
  Held texture(f.d->CreateTexture(nullptr, 8, 8, 8, 8, 8, 8, TextureFlag::kMipChain));
  ASSERT_NE(texture.bitmap, nullptr);
  // Sides 8, 4, 2 and 1.
  ASSERT_EQ(texture.bitmap->GetMipLevelCount(), 4);
  const uint32_t colours[4] = {kRed, kGreen, kBlue, kWhite};
  for (int level = 0; level < 4; ++level) {
    // The chosen level is the one that GetBitmapWidth and Lock then refer to, so it must be set
    // before each Fill.
    ASSERT_EQ(texture.bitmap->SetMipLevel(level), 0);
    const int side = 8 >> level;
    ASSERT_EQ(texture.bitmap->GetBitmapWidth(), side);
    std::vector<uint32_t> texels(static_cast<size_t>(side) * side, colours[level]);
    Fill(texture.bitmap, side, side, texels.data());
  }
  texture.bitmap->SetMipLevel(0);
  ASSERT_EQ(f.d->SetTexture(0, texture.bitmap), 0);
  // Point filtering picks a single level instead of blending two, which keeps the expected colours
  // pure.
  ASSERT_EQ(f.d->SetTextureStageState(DD::D3DTSS_MIPFILTER, 0, DD::D3DTFP_POINT), 0);
  struct Case {
    float size;
    uint32_t expected;
  };
  // The level follows from texels per pixel: 8 texels over 8 pixels is level 0, over 4 pixels two
  // per pixel and level 1, over 2 pixels four per pixel and level 2.
  for (const Case& c : {Case{8, 0xFF0000}, {4, 0x00FF00}, {2, 0x0000FF}}) {
    SCOPED_TRACE(testing::Message() << "quad of " << c.size);
    f.ClearTo(kBlack);
    ASSERT_EQ(f.d->BeginScene(), 0);
    f.TexRect(10, 10, 10 + c.size, 10 + c.size, kWhite);
    ASSERT_EQ(f.d->EndScene(), 0);
    f.Show();
    // Pixel 11 is inside even the smallest quad, which covers only pixels 10 and 11.
    EXPECT_RGB(f.ClientPixel(11, 11), c.expected);
  }
}

TEST(VideoDraw, LockRoundTripsOnSurfacesTexturesAndTheRenderTarget) {
  DrawFixture f;
  ASSERT_TRUE(f.Ready());
  // A 16-bit off-screen surface: written and read back through Lock.
  const PixelFormatRecord r565 = {0x102, 16, 0, 0xF800, 0x7E0, 0x1F, 0};
  Held surface(f.d->CreateSurface(nullptr, 5, 3, &r565, 2));
  ASSERT_NE(surface.bitmap, nullptr);
  // Edges, with right and bottom exclusive: columns 1 to 3 and rows 1 to 2, which is why the loops
  // run over 3 by 2.
  const BitmapRect inner = {1, 1, 4, 3};
  ASSERT_EQ(surface.bitmap->Lock(&inner, BitmapLock::kWrite), 0);
  // After a partial lock GetPixels points at the corner of the locked rectangle, so x and y count
  // from there and not from the surface's origin.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      reinterpret_cast<uint16_t*>(surface.bitmap->GetPixels() + y * surface.bitmap->GetPitch())[x] =
          static_cast<uint16_t>(0x1000 + y * 16 + x);
  ASSERT_EQ(surface.bitmap->Unlock(&inner), 0);
  EXPECT_EQ(surface.bitmap->GetPixels(), nullptr);
  ASSERT_EQ(surface.bitmap->Lock(nullptr, BitmapLock::kRead), 0);
  const uint8_t* row = surface.bitmap->GetPixels() + 2 * surface.bitmap->GetPitch();
  // Surface pixel (3, 2) is (2, 1) within the locked rectangle: 0x1000 + 16 + 2 = 0x1012. Column 0
  // was outside it and still holds 0.
  EXPECT_EQ(reinterpret_cast<const uint16_t*>(row)[3], 0x1012);
  EXPECT_EQ(reinterpret_cast<const uint16_t*>(row)[0], 0);
  // One lock at a time; both access bits at once are refused.
  EXPECT_EQ(surface.bitmap->Lock(nullptr, BitmapLock::kRead), 1);
  // The refused second lock must leave the first one standing, so this unlock still succeeds.
  ASSERT_EQ(surface.bitmap->Unlock(nullptr), 0);
  EXPECT_EQ(surface.bitmap->Lock(nullptr, BitmapLock::kReadBit | BitmapLock::kWriteBit), 1);
  EXPECT_EQ(surface.bitmap->Unlock(nullptr), 1);  // nothing locked
  // The right edge 6 exceeds the width of 5; such a rectangle is refused, not clipped.
  const BitmapRect outside = {4, 0, 6, 1};
  EXPECT_EQ(surface.bitmap->Lock(&outside, BitmapLock::kRead), 1);

  // What the device drew is what the render target's lock reads.
  f.ClearTo(kBlack);
  ASSERT_EQ(f.d->BeginScene(), 0);
  f.Rect(0, 0, 16, 32, 0.5f, 0xFF123456u);
  ASSERT_EQ(f.d->EndScene(), 0);
  Bitmap* target = f.d->GetRenderTarget();
  ASSERT_EQ(target->Lock(nullptr, BitmapLock::kRead), 0);
  // Texel 3 is in the drawn left half and texel 20 in the cleared right half. The mask leaves the
  // alpha byte out of the comparison.
  EXPECT_EQ(reinterpret_cast<const uint32_t*>(target->GetPixels())[3] & 0xFFFFFF, 0x123456u);
  EXPECT_EQ(reinterpret_cast<const uint32_t*>(target->GetPixels())[20] & 0xFFFFFF, 0u);
  ASSERT_EQ(target->Unlock(nullptr), 0);
  // Pixels written into the render target are presented.
  ASSERT_EQ(target->Lock(nullptr, BitmapLock::kWrite), 0);
  // The pitch is in bytes, so it is added before the cast; the column index then counts whole
  // texels.
  reinterpret_cast<uint32_t*>(target->GetPixels() + 5 * target->GetPitch())[30] = 0x00ABCDEF;
  ASSERT_EQ(target->Unlock(nullptr), 0);
  f.Show();
  EXPECT_RGB(f.ClientPixel(30, 5), 0xABCDEF);
  // Locking the whole target for writing must keep the pixels that were not written.
  EXPECT_RGB(f.ClientPixel(3, 5), 0x123456);
}

TEST(VideoDraw, CopyBitmapStretchesOntoTheRenderTarget) {
  DrawFixture f;
  ASSERT_TRUE(f.Ready());
  Held source(f.d->CreateSurface(nullptr, 2, 2, nullptr, 0));
  ASSERT_NE(source.bitmap, nullptr);
  const uint32_t texels[4] = {kRed, kGreen, kBlue, kWhite};
  Fill(source.bitmap, 2, 2, texels);
  f.ClearTo(kBlack);
  // Null rectangles stand for the whole source and the whole drawing area, so each of the four
  // texels grows to 16 x 16 pixels.
  EXPECT_EQ(f.d->CopyBitmap(source.bitmap, nullptr, nullptr), 0);
  f.Show();
  EXPECT_RGB(f.ClientPixel(4, 4), 0xFF0000);
  EXPECT_RGB(f.ClientPixel(28, 4), 0x00FF00);
  EXPECT_RGB(f.ClientPixel(4, 28), 0x0000FF);
  EXPECT_RGB(f.ClientPixel(28, 28), 0xFFFFFF);
  // Part of the source onto part of the drawing area.
  const BitmapRect from = {1, 0, 2, 1}, to = {0, 0, 8, 8};
  EXPECT_EQ(f.d->CopyBitmap(source.bitmap, &from, &to), 0);
  f.Show();
  EXPECT_RGB(f.ClientPixel(4, 4), 0x00FF00);
  EXPECT_RGB(f.ClientPixel(12, 4), 0xFF0000);
  // A scene bitmap has a device texture and resamples itself onto the
  // render target.
  auto* memory = KindCastAs<Bitmap>(f.core->Create(Kind::Bitmap, 0));
  ASSERT_NE(memory, nullptr);
  memory->AddRef();
  memory->SetPixelFormat(PixelFormat::kBGRA);
  memory->SetBitmapWidth(2);
  memory->SetBitmapHeight(2);
  ASSERT_EQ(memory->Lock(nullptr, BitmapLock::kWrite), 0);
  // Writing four texels in one run relies on a pitch of exactly 8 bytes, two pixels without
  // padding. The three channels differ, so a swapped order would show.
  for (int i = 0; i < 4; ++i) reinterpret_cast<uint32_t*>(memory->GetPixels())[i] = 0xFF40C080u;
  ASSERT_EQ(memory->Unlock(nullptr), 0);
  EXPECT_EQ(f.d->CopyBitmap(memory, nullptr, nullptr), 0);
  f.Show();
  EXPECT_RGB(f.ClientPixel(20, 20), 0x40C080);
  memory->Release();
  // A target without a device surface refuses a device bitmap's copy.
  auto* copy = InterfaceOf<BitmapCopy>(source.bitmap);
  Element* bare = f.core->Create(Kind::BitmapDX7, 1);
  ASSERT_NE(bare, nullptr);
  bare->AddRef();
  EXPECT_EQ(copy->CopyTo(KindCastAs<Bitmap>(bare), nullptr, nullptr), 1);
  bare->Release();
}

TEST(VideoDraw, PresentModesThroughTheDeviceWithAntialiasing) {
  // A hardware device at antialias level 1: the frame is drawn at twice the
  // window's size (render pass 0) and shrunk when presented; window-sized
  // passes draw into the logical area.
  ScopedMachine machine(Machine({Adapter({DD::DeviceInfo::Hardware()})}));
  // An 8 x 8 window, so the back buffer is 16 x 16 at this antialias level.
  DrawFixture f(8);
  ASSERT_TRUE(f.Ready());
  ASSERT_EQ(f.Driver()->Framework()->AntialiasLevel(), 1);
  ASSERT_EQ(f.d->SetRenderPass(0), 0);
  ASSERT_EQ(f.d->SetViewport(nullptr), 0);  // doubled: the whole back buffer
  f.ClearTo(kBlue);
  // The viewport is set again after each change of pass because a null viewport means a different
  // area in each. The back buffer ends up red in its top left 8 x 8 and blue elsewhere.
  ASSERT_EQ(f.d->SetRenderPass(1), 0);
  ASSERT_EQ(f.d->SetViewport(nullptr), 0);  // the logical area
  f.ClearTo(kRed);
  struct Step {
    int mode;
    uint32_t top, bottom;  // pixels (7, 0) and (7, 7)
  };
  // The order matters, as some steps depend on what the window already shows. Mode 1 shrinks all
  // 16 x 16, so red keeps only the top left 4 x 4 and both samples are blue. Mode 2 needs two
  // presents to replace both samples. Mode 4 leaves them as they were, red after red and blue
  // after blue. Modes 3 and 5 show the red logical area at once.
  const Step steps[] = {{1, 0x0000FF, 0x0000FF}, {2, 0xFF0000, 0x0000FF}, {2, 0xFF0000, 0xFF0000},
                        {4, 0xFF0000, 0xFF0000}, {1, 0x0000FF, 0x0000FF}, {4, 0x0000FF, 0x0000FF},
                        {3, 0xFF0000, 0xFF0000}, {5, 0xFF0000, 0xFF0000}};
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "mode " << s.mode);
    ASSERT_EQ(f.d->SetPresentMode(s.mode), 0);
    f.Show();
    EXPECT_RGB(f.ClientPixel(7, 0), s.top);
    EXPECT_RGB(f.ClientPixel(7, 7), s.bottom);
  }
  // In pass 0 copies land doubled as well.
  Held source(f.d->CreateSurface(nullptr, 1, 1, nullptr, 0));
  const uint32_t green = kGreen;
  Fill(source.bitmap, 1, 1, &green);
  ASSERT_EQ(f.d->SetRenderPass(0), 0);
  // Doubled, this fills 8 to 15 of the back buffer, and mode 1 shrinks it to 4 to 7 of the window.
  // Undoubled, it would shrink to 2 to 3 and turn (3, 3) green.
  const BitmapRect to = {4, 4, 8, 8};
  EXPECT_EQ(f.d->CopyBitmap(source.bitmap, nullptr, &to), 0);
  ASSERT_EQ(f.d->SetPresentMode(1), 0);
  f.Show();
  EXPECT_RGB(f.ClientPixel(6, 6), 0x00FF00);
  EXPECT_RGB(f.ClientPixel(3, 3), 0xFF0000);
  EXPECT_RGB(f.ClientPixel(3, 6), 0x0000FF);
}

TEST(VideoDraw, TextLandsInsideItsBoxInTheClientImage) {
  DrawFixture f(64);
  ASSERT_TRUE(f.Ready());
  // The box the system font gives the text, from the text layer itself.
  Platform::HDC measure = Platform::CreateCompatibleDC(nullptr);
  Platform::SIZE box{};
  ASSERT_NE(Platform::GetTextExtentPoint32W(measure, u"Hi!", 3, &box), 0);
  Platform::DeleteDC(measure);
  ASSERT_GT(box.cx, 0);
  const int x0 = 10, y0 = 20;
  f.ClearTo(kBlack);
  // Text is drawn between the clear and the present, without a BeginScene and EndScene pair.
  EXPECT_EQ(f.d->DrawText(x0, y0, "Hi!", 0xFF0000), 0);
  f.Show();
  int red = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint32_t p = f.ClientPixel(x, y) & 0xFFFFFF;
      if (p == 0) continue;
      EXPECT_EQ(p, 0xFF0000u) << x << "," << y;  // no greyscale: text or background
      EXPECT_GE(x, x0);
      EXPECT_LT(x, x0 + box.cx);
      EXPECT_GE(y, y0);
      EXPECT_LT(y, y0 + box.cy);
      ++red;
    }
  // Without a minimum count the loop would also pass on an empty picture, since black pixels are
  // skipped.
  EXPECT_GT(red, 10);
}
