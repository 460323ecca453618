// Pixel tests of the drawing device: each draws into a 64 x 64 back buffer
// and samples a few pixels (tolerance 2 per channel).
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/video/GLApi.h"
#include "tests/platform/video/VideoFixture.h"

using namespace VideoTest;

namespace {

// Colours passed to the device are ARGB with full alpha. The expected values in the tests are
// plain RGB, so kGreen appears there as 0x00FF00.
constexpr D3DCOLOR kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kWhite = 0xFFFFFFFFu,
                   kBlack = 0xFF000000u, kYellow = 0xFFFFFF00u;

D3DMATRIX Identity() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

// A left-handed perspective projection with a 90 degree field of view.
D3DMATRIX Perspective(float nearZ, float farZ, float aspect = 1.0f) {
  D3DMATRIX m{};
  // The cotangent of half of 90 degrees is 1, so at depth z the view reaches from x = -z to x = z.
  m._11 = 1.0f;
  m._22 = aspect;
  // This pair maps nearZ to 0 and farZ to 1 after the division by w. For 1 and 100, _33 is 1.0101
  // and _43 is -1.0101: z = 1 gives 0, and z = 100 gives 99.99 / 100, which is 1 before rounding.
  m._33 = farZ / (farZ - nearZ);
  // Copies the eye depth into w, which makes the division perspective.
  m._34 = 1.0f;
  m._43 = -nearZ * farZ / (farZ - nearZ);
  return m;
}

// Laid out as D3DFVF_XYZ | D3DFVF_DIFFUSE prescribes. The draws pass no stride, so the struct's
// size and field order must agree with that format.
struct ColourVertex {
  float x, y, z;
  DWORD diffuse;
};

// The layout of D3DFVF_XYZ | D3DFVF_NORMAL; the same care with order and size applies.
struct LitVertex {
  float x, y, z;
  float nx, ny, nz;
};

// The square [-s, s]^2 at depth z facing the camera, clockwise as seen.
template <typename V, typename Make>
std::vector<V> Square(float cx, float cy, float s, float z, Make make) {
  // Top left, top right, bottom left, bottom right: the order of a four-vertex triangle strip. The
  // first triangle runs clockwise on screen, so the default D3DCULL_CCW keeps it. The make
  // callback turns each position into the vertex type wanted.
  return {make(cx - s, cy + s, z), make(cx + s, cy + s, z), make(cx - s, cy - s, z), make(cx + s, cy - s, z)};
}

// Puts the eye at the origin looking along +z, so that vertex positions are already eye
// coordinates. In the 64 x 64 target a point lands at pixel x = 32 + 32 * x / z and y = 32 - 32 *
// y / z; the tests below choose their sample pixels by this.
void SetupCamera(IDirect3DDevice7* dev) {
  D3DMATRIX id = Identity();
  D3DMATRIX proj = Perspective(1.0f, 100.0f);
  dev->SetTransform(D3DTRANSFORMSTATE_WORLD, &id);
  dev->SetTransform(D3DTRANSFORMSTATE_VIEW, &id);
  dev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &proj);
}

}  // namespace

TEST(VideoDraw, ClearIsScissoredToViewportAndRects) {
  DrawFixture f;
  ASSERT_TRUE(f.Ready());
  // This clear comes before the viewport is narrowed, so it colours the whole target and what the
  // later clears miss stays blue.
  f.ClearTo(kBlue);
  D3DVIEWPORT7 vp = {16, 16, 32, 32, 0.0f, 1.0f};
  ASSERT_EQ(f.dev->SetViewport(&vp), D3D_OK);
  ASSERT_EQ(f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, kGreen, 1.0f, 0), D3D_OK);
  D3DRECT rect = {0, 0, 24, 24};
  ASSERT_EQ(f.dev->Clear(1, &rect, D3DCLEAR_TARGET, kRed, 1.0f, 0), D3D_OK);
  // The viewport covers pixels 16 to 47 each way. The rectangle ends before 24, so its clear meets
  // the viewport in 16 to 23 only: (8, 8) stays blue although the rectangle contains it, (23, 23)
  // is red, (24, 24) is still green, and (48, 48) is the first diagonal pixel outside.
  struct {
    int x, y;
    std::uint32_t colour;
  } cases[] = {{8, 8, 0x0000FF}, {20, 20, 0xFF0000}, {16, 16, 0xFF0000}, {23, 23, 0xFF0000}, {24, 24, 0x00FF00},
               {40, 40, 0x00FF00}, {47, 47, 0x00FF00}, {48, 48, 0x0000FF}, {30, 20, 0x00FF00}, {50, 10, 0x0000FF}};
  for (const auto& c : cases) EXPECT_RGB(f.Pixel(c.x, c.y), c.colour) << c.x << "," << c.y;
}

// What the program wrote into the target's memory before its first clear
// stays wherever the clear does not reach; a clear of the whole target
// replaces all of it.
TEST(VideoDraw, FirstClearKeepsWrittenPixelsItDoesNotCover) {
  struct Case {
    const char* name;
    D3DVIEWPORT7 viewport;
    bool rect;  // a -8,-8 to 24,24 rectangle instead of the viewport
    std::uint32_t at8, at40, at63;  // at (8, 8), (40, 40), (63, 0) after the clear
  } cases[] = {{"whole viewport", {0, 0, 64, 64, 0.0f, 1.0f}, false, 0x00FF00, 0x00FF00, 0x00FF00},
               {"rectangle", {0, 0, 64, 64, 0.0f, 1.0f}, true, 0x00FF00, 0x0000FF, 0x0000FF},
               {"smaller viewport", {16, 16, 32, 32, 0.0f, 1.0f}, false, 0x0000FF, 0x00FF00, 0x0000FF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh device and target, since only the first clear after the write is of
    // interest.
    DrawFixture f;
    ASSERT_TRUE(f.Ready());
    // The memory holds blue; the clear is green.
    DDSURFACEDESC2 d{};
    // Lock requires dwSize to be filled in before the call.
    d.dwSize = sizeof(d);
    ASSERT_EQ(f.back->Lock(nullptr, &d, DDLOCK_WRITEONLY | DDLOCK_WAIT, nullptr), DD_OK);
    // Rows are lPitch bytes apart, which may be more than 64 * 4, so the address is built from the
    // pitch and not from the width.
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x)
        *reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(d.lpSurface) + y * d.lPitch + x * 4) = kBlue;
    ASSERT_EQ(f.back->Unlock(nullptr), DD_OK);
    D3DVIEWPORT7 vp = c.viewport;
    ASSERT_EQ(f.dev->SetViewport(&vp), D3D_OK);
    // This rectangle starts outside the target. Cut to the viewport it covers pixels 0 to 23, so
    // (8, 8) turns green while (40, 40) and (63, 0) keep the blue from memory.
    D3DRECT rect = {-8, -8, 24, 24};
    ASSERT_EQ(f.dev->Clear(c.rect ? 1 : 0, c.rect ? &rect : nullptr, D3DCLEAR_TARGET, kGreen, 1.0f, 0), D3D_OK);
    EXPECT_RGB(f.Pixel(8, 8), c.at8);
    EXPECT_RGB(f.Pixel(40, 40), c.at40);
    EXPECT_RGB(f.Pixel(63, 0), c.at63);
  }
}

// A clear of the whole target that fails after the target was bound (its
// new depth buffer cannot be made: an error is pending in the context)
// replaced nothing: what the program wrote into the target's memory is
// still sent before the next draw.
TEST(VideoDraw, AFailedWholeClearLeavesWrittenPixelsToBeSent) {
  // The device has to start on a surface without a depth buffer, so that the one attached later
  // still has to be made. DrawFixture attaches its depth surface itself, so the objects are built
  // by hand here.
  Com<IDirectDraw7> dd;
  ASSERT_EQ(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(dd.out()), IID_IDirectDraw7, nullptr), DD_OK);
  ASSERT_EQ(dd->SetCooperativeLevel(1, DDSCL_NORMAL), DD_OK);
  Com<IDirect3D7> d3d;
  ASSERT_EQ(dd->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(d3d.out())), DD_OK);
  DDSURFACEDESC2 b = SurfaceDesc(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE, 64, 64, kXrgb8888);
  Com<IDirectDrawSurface7> back;
  ASSERT_EQ(dd->CreateSurface(&b, back.out(), nullptr), DD_OK);
  Com<IDirect3DDevice7> dev;
  ASSERT_EQ(d3d->CreateDevice(IID_IDirect3DRGBDevice, back.get(), dev.out()), D3D_OK);
  // A first successful clear gets the device working on this target and leaves red in it, a colour
  // that neither the CPU write nor the later clears use.
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, kRed, 1.0f, 0), D3D_OK);
  // A depth buffer the device has not made yet.
  DDSURFACEDESC2 z = SurfaceDesc(DDSCAPS_ZBUFFER, 64, 64, ZBufferFormat(32, 0xFFFFFF));
  Com<IDirectDrawSurface7> depth;
  ASSERT_EQ(dd->CreateSurface(&z, depth.out(), nullptr), DD_OK);
  ASSERT_EQ(back->AddAttachedSurface(depth.get()), DD_OK);
  // Setting the same surface again makes the device take up the depth buffer that was attached
  // after its creation.
  ASSERT_EQ(dev->SetRenderTarget(back.get(), 0), D3D_OK);
  // The memory gets blue.
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof(d);
  ASSERT_EQ(back->Lock(nullptr, &d, DDLOCK_WRITEONLY | DDLOCK_WAIT, nullptr), DD_OK);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      *reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(d.lpSurface) + y * d.lPitch + x * 4) = kBlue;
  ASSERT_EQ(back->Unlock(nullptr), DD_OK);
  // The device's context is current on this thread: an invalid call leaves
  // an error there, which the making of the depth buffer reads as its own.
  Platform::Video::Internal::GL().glActiveTexture(0);
  // Zero is not a texture unit name in OpenGL, so the call above recorded GL_INVALID_ENUM, which
  // stays pending until glGetError collects it. This clear spans the whole viewport and would
  // normally make the blue memory obsolete; because it fails, the blue must still count as waiting
  // to be sent.
  EXPECT_NE(dev->Clear(0, nullptr, D3DCLEAR_TARGET, kGreen, 1.0f, 0), D3D_OK);
  // The second clear touches only 8 x 8 pixels, so the rest of the target shows what was sent
  // before it. It has to succeed, which means the pending error was used up by the failed clear.
  D3DRECT corner = {0, 0, 8, 8};
  ASSERT_EQ(dev->Clear(1, &corner, D3DCLEAR_TARGET, kGreen, 1.0f, 0), D3D_OK);
  EXPECT_RGB(DrawFixture::PixelOf(back.get(), 4, 4), 0x00FF00u);
  // Blue proves that the memory was sent. Red would be the contents from before the write, and
  // green would mean the failed clear had been counted as done.
  EXPECT_RGB(DrawFixture::PixelOf(back.get(), 40, 40), 0x0000FFu);
}

// Both triangles have the same shape and differ in vertex order, so which of them appears depends
// on the cull mode alone. The winding is judged on screen, with y pointing down, and D3DCULL_CW
// removes the clockwise one.
TEST(VideoDraw, CullingFollowsScreenWinding) {
  DrawFixture f;
  ASSERT_TRUE(f.Ready());
  // Left: clockwise on screen; right: counter-clockwise.
  TLVertex cw[3] = {{4, 8, 0.5f, 1, kRed}, {28, 8, 0.5f, 1, kRed}, {4, 56, 0.5f, 1, kRed}};
  TLVertex ccw[3] = {{36, 8, 0.5f, 1, kGreen}, {36, 56, 0.5f, 1, kGreen}, {60, 8, 0.5f, 1, kGreen}};
  struct {
    DWORD mode;
    bool left, right;
  } cases[] = {{D3DCULL_NONE, true, true}, {D3DCULL_CW, false, true}, {D3DCULL_CCW, true, false}};
  // The cull mode stays set on the device, so each turn sets its own and clears the picture of the
  // turn before.
  for (const auto& c : cases) {
    f.ClearTo(kBlack);
    f.dev->SetRenderState(D3DRENDERSTATE_CULLMODE, c.mode);
    ASSERT_EQ(f.dev->BeginScene(), D3D_OK);
    EXPECT_EQ(f.dev->DrawPrimitive(D3DPT_TRIANGLELIST, kTLFvf, cw, 3, 0), D3D_OK);
    EXPECT_EQ(f.dev->DrawPrimitive(D3DPT_TRIANGLELIST, kTLFvf, ccw, 3, 0), D3D_OK);
    ASSERT_EQ(f.dev->EndScene(), D3D_OK);
    EXPECT_RGB(f.Pixel(10, 14), c.left ? 0xFF0000u : 0u) << "cull mode " << c.mode;
    EXPECT_RGB(f.Pixel(40, 14), c.right ? 0x00FF00u : 0u) << "cull mode " << c.mode;
  }
}

// Builds up one frame in which each rectangle passes or fails because of the depth the earlier
// ones left. The draw order is therefore part of the test, and so are the state changes in the
// middle of the scene.
TEST(VideoDraw, DepthTestLessEqualAndWriteSwitch) {
  DrawFixture f;
  ASSERT_TRUE(f.Ready());
  f.ClearTo(kBlack);
  ASSERT_EQ(f.dev->BeginScene(), D3D_OK);
  EXPECT_EQ(f.Rect(0, 0, 64, 64, 0.5f, kRed), D3D_OK);
  EXPECT_EQ(f.Rect(0, 0, 32, 64, 0.5f, kGreen), D3D_OK);  // equal depth passes
  EXPECT_EQ(f.Rect(0, 0, 64, 64, 0.7f, kBlue), D3D_OK);   // farther: hidden
  // With writing off, the white strip at 0.2 is tested but leaves 0.5 in the depth buffer. Had it
  // stored 0.2, the yellow one at 0.4 would be hidden.
  f.dev->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, 0);
  EXPECT_EQ(f.Rect(0, 0, 64, 16, 0.2f, kWhite), D3D_OK);   // drawn, depth kept at 0.5
  EXPECT_EQ(f.Rect(0, 0, 32, 8, 0.4f, kYellow), D3D_OK);   // still nearer than 0.5
  f.dev->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, 1);
  f.dev->SetRenderState(D3DRENDERSTATE_ZFUNC, D3DCMP_LESS);
  EXPECT_EQ(f.Rect(32, 32, 64, 64, 0.5f, kWhite), D3D_OK);  // equal depth fails with LESS
  ASSERT_EQ(f.dev->EndScene(), D3D_OK);
  // One sample for each rule: green over red at equal depth, red where the farther blue was
  // refused, white drawn without a depth write, yellow over that white, and red again where LESS
  // refused the equal depth.
  EXPECT_RGB(f.Pixel(10, 40), 0x00FF00);
  EXPECT_RGB(f.Pixel(50, 24), 0xFF0000);
  EXPECT_RGB(f.Pixel(50, 4), 0xFFFFFF);
  EXPECT_RGB(f.Pixel(10, 4), 0xFFFF00);
  EXPECT_RGB(f.Pixel(50, 50), 0xFF0000);
}

TEST(VideoDraw, AlphaTestComparesAgainstReference) {
  DrawFixture f;
  ASSERT_TRUE(f.Ready());
  // The reference is an 8-bit alpha value. 0x40 against GREATEREQUAL 0x80 fails and 0xC0 passes;
  // EQUAL 0x40 needs the vertex alpha to arrive exactly.
  struct {
    DWORD func, ref;
    bool left, right;  // left alpha 0x40, right alpha 0xC0
  } cases[] = {{D3DCMP_GREATEREQUAL, 0x80, false, true},
               {D3DCMP_LESS, 0x80, true, false},
               {D3DCMP_EQUAL, 0x40, true, false},
               {D3DCMP_GREATEREQUAL, 0x01, true, true},
               {D3DCMP_NEVER, 0x00, false, false}};
  // By default stage 0 selects its first alpha argument, the texture. Selecting the second one
  // passes on the vertex alpha, without which both halves would reach the test with the same
  // value.
  f.dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  f.dev->SetRenderState(D3DRENDERSTATE_ALPHATESTENABLE, 1);
  for (const auto& c : cases) {
    f.ClearTo(kBlue);
    f.dev->SetRenderState(D3DRENDERSTATE_ALPHAFUNC, c.func);
    f.dev->SetRenderState(D3DRENDERSTATE_ALPHAREF, c.ref);
    ASSERT_EQ(f.dev->BeginScene(), D3D_OK);
    f.Rect(0, 0, 32, 64, 0.5f, 0x40FF0000u);
    f.Rect(32, 0, 64, 64, 0.5f, 0xC0FF0000u);
    ASSERT_EQ(f.dev->EndScene(), D3D_OK);
    EXPECT_RGB(f.Pixel(16, 32), c.left ? 0xFF0000u : 0x0000FFu) << "func " << c.func << " ref " << c.ref;
    EXPECT_RGB(f.Pixel(48, 32), c.right ? 0xFF0000u : 0x0000FFu) << "func " << c.func << " ref " << c.ref;
  }
}

// Works out each source and destination factor pair on the CPU and compares it with one drawn
// pixel. All 13 source factors meet the 10 destination factors from ZERO to INVDESTCOLOR, 130
// pairs in all.
TEST(VideoDraw, EveryBlendPairMatchesItsFormula) {
  DrawFixture f(8, 8);
  ASSERT_TRUE(f.Ready());
  // These arrays and alphas restate the two colours on the next lines, channel by channel:
  // 0x60FF4020 is alpha 96 with 255, 64, 32, and the background is 64, 128, 192. Change one and
  // the other has to follow.
  const double src[3] = {255, 64, 32}, dst[3] = {64, 128, 192};
  const double as = 96.0 / 255.0, ad = 1.0;  // the back buffer has no alpha: it reads as 1
  const D3DCOLOR source = 0x60FF4020u, background = 0xFF4080C0u;
  f.dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  f.dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
  // Returns the factor for blend mode b in channel c. Only the two BOTH modes look at isDest,
  // because they give the two sides complementary factors.
  auto factor = [&](DWORD b, int c, bool isDest) -> double {
    double s = src[c] / 255.0, d = dst[c] / 255.0;
    switch (b) {
      case D3DBLEND_ZERO: return 0;
      case D3DBLEND_ONE: return 1;
      case D3DBLEND_SRCCOLOR: return s;
      case D3DBLEND_INVSRCCOLOR: return 1 - s;
      case D3DBLEND_SRCALPHA: return as;
      case D3DBLEND_INVSRCALPHA: return 1 - as;
      case D3DBLEND_DESTALPHA: return ad;
      case D3DBLEND_INVDESTALPHA: return 1 - ad;
      case D3DBLEND_DESTCOLOR: return d;
      case D3DBLEND_INVDESTCOLOR: return 1 - d;
      // With a target alpha of 1 this is min(96 / 255, 0) = 0, so the source adds nothing to the
      // colour in this mode.
      case D3DBLEND_SRCALPHASAT: return std::min(as, 1 - ad);
      case D3DBLEND_BOTHSRCALPHA: return isDest ? 1 - as : as;
      default: return isDest ? as : 1 - as;  // BOTHINVSRCALPHA
    }
  };
  for (DWORD sb = D3DBLEND_ZERO; sb <= D3DBLEND_BOTHINVSRCALPHA; ++sb) {
    for (DWORD db = D3DBLEND_ZERO; db <= D3DBLEND_INVDESTCOLOR; ++db) {
      f.dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, sb);
      f.dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, db);
      f.ClearTo(background);
      ASSERT_EQ(f.dev->BeginScene(), D3D_OK);
      f.Rect(0, 0, 8, 8, 0.5f, source);
      ASSERT_EQ(f.dev->EndScene(), D3D_OK);
      // The BOTH modes, given as source factor, also decide the destination factor; whatever
      // DESTBLEND holds is then ignored, and the expected value has to ignore it too.
      DWORD effectiveDest = sb == D3DBLEND_BOTHSRCALPHA || sb == D3DBLEND_BOTHINVSRCALPHA ? sb : db;
      double out[3];
      // For SRCALPHA with INVSRCALPHA the red channel is 255 * 96 / 255 + 64 * 159 / 255 = 96 +
      // 39.9, about 136. Sums can exceed 255, as 255 + 64 = 319 does for ONE with ONE, while the
      // drawn result saturates.
      for (int c = 0; c < 3; ++c)
        out[c] = src[c] * factor(sb, c, false) + dst[c] * factor(effectiveDest, c, true);
      EXPECT_RGB(f.Pixel(4, 4), Rgb(out[0], out[1], out[2])) << "SRCBLEND " << sb << " DESTBLEND " << db;
    }
  }
}

TEST(VideoDraw, LinearFogByEyeDepth) {
  DrawFixture f;
  ASSERT_TRUE(f.Ready());
  SetupCamera(f.dev.get());
  f.dev->SetRenderState(D3DRENDERSTATE_LIGHTING, 0);
  f.dev->SetRenderState(D3DRENDERSTATE_FOGENABLE, 1);
  f.dev->SetRenderState(D3DRENDERSTATE_FOGCOLOR, 0x000000FF);
  // Fog distances are float states passed as DWORDs. The bits are copied with memcpy; a plain
  // conversion would hand over the integer 10, whose bits make a tiny float.
  float start = 10.0f, end = 30.0f;
  DWORD startBits, endBits;
  std::memcpy(&startBits, &start, 4);
  std::memcpy(&endBits, &end, 4);
  f.dev->SetRenderState(D3DRENDERSTATE_FOGSTART, startBits);
  f.dev->SetRenderState(D3DRENDERSTATE_FOGEND, endBits);
  // The share of the object's colour is (30 - depth) / 20, limited to 0..1. Depth 20 gives 0.5,
  // depth 25 gives 0.25 and so red 63.75 with blue 191.25; 5 and 40 fall outside and give pure red
  // and pure fog. The last row asks for the same result from vertex fog.
  struct {
    DWORD tableMode, vertexMode;
    float depth;
    std::uint32_t expected;
  } cases[] = {{D3DFOG_LINEAR, D3DFOG_NONE, 5.0f, 0xFF0000},  {D3DFOG_LINEAR, D3DFOG_NONE, 20.0f, Rgb(127.5, 0, 127.5)},
               {D3DFOG_LINEAR, D3DFOG_NONE, 25.0f, Rgb(63.75, 0, 191.25)},
               {D3DFOG_LINEAR, D3DFOG_NONE, 40.0f, 0x0000FF}, {D3DFOG_NONE, D3DFOG_LINEAR, 20.0f, Rgb(127.5, 0, 127.5)}};
  for (const auto& c : cases) {
    f.dev->SetRenderState(D3DRENDERSTATE_FOGTABLEMODE, c.tableMode);
    f.dev->SetRenderState(D3DRENDERSTATE_FOGVERTEXMODE, c.vertexMode);
    f.ClearTo(kBlack);
    // The half size equals the depth, so with a 90 degree view the quad just fills the target. Its
    // corners at depth 20 are 34.6 from the eye; vertex fog by that distance would be full fog, so
    // the half mix expected shows that eye depth counts.
    auto quad = Square<ColourVertex>(0, 0, c.depth, c.depth,
                                     [](float x, float y, float z) { return ColourVertex{x, y, z, kRed}; });
    ASSERT_EQ(f.dev->BeginScene(), D3D_OK);
    EXPECT_EQ(f.dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_XYZ | D3DFVF_DIFFUSE, quad.data(), 4, 0), D3D_OK);
    ASSERT_EQ(f.dev->EndScene(), D3D_OK);
    EXPECT_RGB(f.Pixel(32, 32), c.expected) << "depth " << c.depth << " table " << c.tableMode;
  }
}

TEST(VideoDraw, PointLightHonoursRangeAttenuationAndMaterial) {
  DrawFixture f;
  ASSERT_TRUE(f.Ready());
  SetupCamera(f.dev.get());
  D3DMATERIAL7 m{};
  m.dcvDiffuse = {0.5f, 0.25f, 1.0f, 1.0f};
  m.dcvAmbient = {0.2f, 0.2f, 0.2f, 1.0f};
  m.dcvEmissive = {0.1f, 0.0f, 0.0f, 1.0f};
  ASSERT_EQ(f.dev->SetMaterial(&m), D3D_OK);
  // The global ambient is 0x20 = 32 in each channel; it returns as ga = 32 / 255 in the expected
  // value below.
  f.dev->SetRenderState(D3DRENDERSTATE_AMBIENT, 0x00202020);
  D3DLIGHT7 light{};
  light.dltType = D3DLIGHT_POINT;
  light.dcvDiffuse = {1, 1, 1, 1};
  light.dcvAmbient = {0.5f, 0.5f, 0.5f, 1};
  // The light stands between the eye and the squares, whose normals point back along -z, so it
  // shines on the side that is seen.
  light.dvPosition = {0, 0, 5};
  light.dvRange = 6.0f;
  light.dvAttenuation0 = 1.0f;
  light.dvAttenuation1 = 0.1f;
  ASSERT_EQ(f.dev->SetLight(0, &light), D3D_OK);
  ASSERT_EQ(f.dev->LightEnable(0, 1), D3D_OK);
  // The normal is the same at each vertex, so the diffuse term changes only with the direction and
  // distance to the light.
  auto make = [](float x, float y, float z) { return LitVertex{x, y, z, 0, 0, -1}; };
  // Corners of the near square lie sqrt(27) = 5.196 from the light, within
  // its range; the far square lies 7 or more away.
  auto inside = Square<LitVertex>(0, 0, 1, 10, make);
  auto outside = Square<LitVertex>(-7, 0, 1, 10, make);
  f.ClearTo(kBlack);
  ASSERT_EQ(f.dev->BeginScene(), D3D_OK);
  EXPECT_EQ(f.dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_XYZ | D3DFVF_NORMAL, inside.data(), 4, 0), D3D_OK);
  EXPECT_EQ(f.dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_XYZ | D3DFVF_NORMAL, outside.data(), 4, 0), D3D_OK);
  ASSERT_EQ(f.dev->EndScene(), D3D_OK);
  // Lighting is worked out at the vertices. The four corners of the near square are equally far
  // from the light, so the centre pixel shows the corner value: the cosine is 5 / 5.196 = 0.962
  // and the attenuation 1 / 1.5196 = 0.658.
  const double d = std::sqrt(27.0), nl = 5.0 / d, att = 1.0 / (1.0 + 0.1 * d), ga = 32.0 / 255.0;
  // Adds emissive, ambient and diffuse in 0..1 and scales to 255. Red of the near square is 0.1 +
  // 0.2 * (0.125 + 0.329) + 0.5 * 0.658 * 0.962 = 0.508, about 129. Out of range the light loses
  // its own ambient part as well, which leaves 0.1 + 0.025, about 32.
  auto channel = [&](double emissive, double diffuse, bool lit) {
    double ambient = 0.2 * (ga + (lit ? att * 0.5 : 0.0));
    return 255.0 * std::min(1.0, emissive + ambient + (lit ? diffuse * att * nl : 0.0));
  };
  EXPECT_RGB(f.Pixel(32, 32), Rgb(channel(0.1, 0.5, true), channel(0, 0.25, true), channel(0, 1.0, true)));
  // The far square spans x = -8..-6 at depth 10: pixels 6.4 to 12.8.
  EXPECT_RGB(f.Pixel(11, 32), Rgb(channel(0.1, 0.5, false), channel(0, 0.25, false), channel(0, 1.0, false)));
}

TEST(VideoDraw, LocalViewerSpecularIsAddedAfterTexturing) {
  DrawFixture f;
  ASSERT_TRUE(f.Ready());
  SetupCamera(f.dev.get());
  // With a black diffuse and no ambient or emissive colour, the highlight is the only light the
  // quad can show, so the case with SPECULARENABLE off must be black.
  D3DMATERIAL7 m{};
  m.dcvDiffuse = {0.0f, 0.0f, 0.0f, 1.0f};
  m.dcvSpecular = {1.0f, 0.5f, 0.0f, 1.0f};
  m.dvPower = 4.0f;
  ASSERT_EQ(f.dev->SetMaterial(&m), D3D_OK);
  D3DLIGHT7 light{};
  light.dltType = D3DLIGHT_POINT;
  light.dcvSpecular = {1, 1, 1, 1};
  light.dvPosition = {0, 0, 5};
  light.dvRange = 100.0f;
  light.dvAttenuation0 = 1.0f;
  // Index 3 is used while 0 to 2 are never set: the lights in use need not start at 0.
  ASSERT_EQ(f.dev->SetLight(3, &light), D3D_OK);
  ASSERT_EQ(f.dev->LightEnable(3, 1), D3D_OK);
  auto quad = Square<LitVertex>(0, 0, 1, 10, [](float x, float y, float z) { return LitVertex{x, y, z, 0, 0, -1}; });
  struct {
    DWORD specular;
    bool lit;
  } cases[] = {{0, false}, {1, true}};
  // At a corner (1, 1, 10): towards the light (-1, -1, -5), towards the eye
  // (-1, -1, -10); the half vector's z against the normal (0, 0, -1).
  double lx = -1, ly = -1, lz = -5, ll = std::sqrt(27.0), ex = -1, ey = -1, ez = -10, el = std::sqrt(102.0);
  // The half vector is the sum of the two unit vectors. Its cosine with the normal is 0.978, and
  // to the fourth power 0.916, so red comes to about 234. A viewer at infinity would give about
  // 245, far outside the tolerance, so the result tells the two ways of computing apart.
  double hx = lx / ll + ex / el, hy = ly / ll + ey / el, hz = lz / ll + ez / el;
  double nh = -hz / std::sqrt(hx * hx + hy * hy + hz * hz);
  double shine = std::pow(nh, 4.0);
  for (const auto& c : cases) {
    f.dev->SetRenderState(D3DRENDERSTATE_SPECULARENABLE, c.specular);
    f.ClearTo(kBlack);
    ASSERT_EQ(f.dev->BeginScene(), D3D_OK);
    EXPECT_EQ(f.dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_XYZ | D3DFVF_NORMAL, quad.data(), 4, 0), D3D_OK);
    ASSERT_EQ(f.dev->EndScene(), D3D_OK);
    EXPECT_RGB(f.Pixel(32, 32), c.lit ? Rgb(255 * shine, 127.5 * shine, 0) : 0u) << "specular " << c.specular;
  }
}

// Shows where a colour comes from when no light is involved: white or the vertex colour with
// lighting off, the material's emissive colour with lighting on.
TEST(VideoDraw, UnlitColourComesFromVertexOrWhite) {
  DrawFixture f;
  ASSERT_TRUE(f.Ready());
  SetupCamera(f.dev.get());
  struct Plain {
    float x, y, z;
  };
  // The vertices hold a position only, with no colour and no normal, and the half size of 10 at
  // depth 10 fills the target.
  auto plain = Square<Plain>(0, 0, 10, 10, [](float x, float y, float z) { return Plain{x, y, z}; });
  auto coloured = Square<ColourVertex>(0, 0, 10, 10,
                                       [](float x, float y, float z) { return ColourVertex{x, y, z, 0xFF20A040u}; });
  D3DMATERIAL7 m{};
  m.dcvEmissive = {0.25f, 0.5f, 0.75f, 1};
  f.dev->SetMaterial(&m);
  // In the third case lighting is on but no light is enabled, so only the emissive part remains:
  // 0.25 * 255 = 63.75, 0.5 * 255 = 127.5 and 0.75 * 255 = 191.25. It needs no normal.
  struct {
    DWORD lighting;
    bool withColour;
    std::uint32_t expected;
  } cases[] = {{0, false, 0xFFFFFF}, {0, true, 0x20A040}, {1, false, Rgb(63.75, 127.5, 191.25)}};
  for (const auto& c : cases) {
    f.dev->SetRenderState(D3DRENDERSTATE_LIGHTING, c.lighting);
    f.ClearTo(kBlack);
    ASSERT_EQ(f.dev->BeginScene(), D3D_OK);
    if (c.withColour)
      EXPECT_EQ(f.dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_XYZ | D3DFVF_DIFFUSE, coloured.data(), 4, 0), D3D_OK);
    else
      EXPECT_EQ(f.dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_XYZ, plain.data(), 4, 0), D3D_OK);
    ASSERT_EQ(f.dev->EndScene(), D3D_OK);
    EXPECT_RGB(f.Pixel(32, 32), c.expected) << "lighting " << c.lighting << " colour " << c.withColour;
  }
}

TEST(VideoDraw, TextureModulatesDiffuse) {
  DrawFixture f;
  ASSERT_TRUE(f.Ready());
  // Texels are listed row by row from the top: red and green, then blue and grey. Stretched over
  // 64 pixels each covers 32 x 32, and the samples at 16 and 48 sit in the middle of them.
  const std::uint32_t texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF808080u};
  Com<IDirectDrawSurface7> tex;
  MakeTexture(f.dd.get(), &tex, 2, 2, texels);
  ASSERT_TRUE(tex);
  ASSERT_EQ(f.dev->SetTexture(0, tex.get()), D3D_OK);
  const DWORD diffuse = 0xFF80FF40u;
  TLTexVertex v[4] = {{0, 0, 0.5f, 1, diffuse, 0, 0}, {64, 0, 0.5f, 1, diffuse, 1, 0},
                      {0, 64, 0.5f, 1, diffuse, 0, 1}, {64, 64, 0.5f, 1, diffuse, 1, 1}};
  f.ClearTo(kBlack);
  ASSERT_EQ(f.dev->BeginScene(), D3D_OK);
  EXPECT_EQ(f.dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, kTLTexFvf, v, 4, 0), D3D_OK);
  ASSERT_EQ(f.dev->EndScene(), D3D_OK);
  // The diffuse 0x80FF40 as factors. The default stage 0 operation multiplies, so the grey texel
  // gives 128 * 128 / 255 = 64.25 in red.
  const double dr = 128 / 255.0, dg = 1.0, db = 64 / 255.0;
  EXPECT_RGB(f.Pixel(16, 16), Rgb(255 * dr, 0, 0));
  EXPECT_RGB(f.Pixel(48, 16), Rgb(0, 255 * dg, 0));
  EXPECT_RGB(f.Pixel(16, 48), Rgb(0, 0, 255 * db));
  EXPECT_RGB(f.Pixel(48, 48), Rgb(128 * dr, 128 * dg, 128 * db));

  // Unbound, the texture argument reads as white: the diffuse colour shows.
  ASSERT_EQ(f.dev->SetTexture(0, nullptr), D3D_OK);
  f.ClearTo(kBlack);
  ASSERT_EQ(f.dev->BeginScene(), D3D_OK);
  EXPECT_EQ(f.dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, kTLTexFvf, v, 4, 0), D3D_OK);
  ASSERT_EQ(f.dev->EndScene(), D3D_OK);
  EXPECT_RGB(f.Pixel(16, 16), 0x80FF40);
}

TEST(VideoDraw, TextureMatrixTranslatesCoordinates) {
  DrawFixture f;
  ASSERT_TRUE(f.Ready());
  // Four texels in a row, each 16 pixels wide on the target, so moving u by 0.25 moves the picture
  // by exactly one texel.
  const std::uint32_t texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
  Com<IDirectDrawSurface7> tex;
  MakeTexture(f.dd.get(), &tex, 4, 1, texels);
  ASSERT_EQ(f.dev->SetTexture(0, tex.get()), D3D_OK);
  TLTexVertex v[4] = {{0, 0, 0.5f, 1, kWhite, 0, 0}, {64, 0, 0.5f, 1, kWhite, 1, 0},
                      {0, 64, 0.5f, 1, kWhite, 0, 1}, {64, 64, 0.5f, 1, kWhite, 1, 1}};
  D3DMATRIX m = Identity();
  m._31 = 0.25f;  // two-component coordinates are translated by the third row
  ASSERT_EQ(f.dev->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTRANSFORMSTATE_TEXTURE0), &m), D3D_OK);
  // The matrix stays set in both cases. With D3DTTFF_DISABLE it has no effect and pixel 8 shows
  // the first texel; with COUNT2 u grows by 0.25 and the second texel, green, appears there.
  struct {
    DWORD flags;
    std::uint32_t first;
  } cases[] = {{D3DTTFF_DISABLE, 0xFF0000}, {D3DTTFF_COUNT2, 0x00FF00}};
  for (const auto& c : cases) {
    f.dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, c.flags);
    f.ClearTo(kBlack);
    ASSERT_EQ(f.dev->BeginScene(), D3D_OK);
    EXPECT_EQ(f.dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, kTLTexFvf, v, 4, 0), D3D_OK);
    ASSERT_EQ(f.dev->EndScene(), D3D_OK);
    EXPECT_RGB(f.Pixel(8, 32), c.first) << "flags " << c.flags;
  }
  // Still the frame of the COUNT2 case. Pixel 56 has u of about 0.88, which the matrix moves to
  // 1.13.
  EXPECT_RGB(f.Pixel(56, 32), 0xFF0000);  // wraps around to the first texel
}

TEST(VideoDraw, MipLevelsFollowMinification) {
  DrawFixture f;
  ASSERT_TRUE(f.Ready());
  Com<IDirectDrawSurface7> tex;
  // The last argument asks for four levels: 8, 4, 2 and 1 texels wide.
  MakeTexture(f.dd.get(), &tex, 8, 8, nullptr, 0, 4);
  ASSERT_TRUE(tex);
  // Fill level i with one colour, walking the chain.
  const std::uint32_t colours[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
  IDirectDrawSurface7* level = tex.get();
  // Each turn of the loop releases the level it has finished with. This extra reference pays for
  // the release of the top level, so tex keeps its own.
  level->AddRef();
  for (int i = 0; i < 4; ++i) {
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof(d);
    ASSERT_EQ(level->Lock(nullptr, &d, DDLOCK_WRITEONLY, nullptr), DD_OK);
    EXPECT_EQ(d.dwWidth, 8u >> i);
    // Size and pitch are taken from this level's own description, as both can change from level to
    // level.
    for (DWORD y = 0; y < d.dwHeight; ++y)
      for (DWORD x = 0; x < d.dwWidth; ++x)
        reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(d.lpSurface) + y * d.lPitch)[x] = colours[i];
    ASSERT_EQ(level->Unlock(nullptr), DD_OK);
    DDSCAPS2 caps = {DDSCAPS_TEXTURE | DDSCAPS_MIPMAP, 0, 0, 0};
    IDirectDrawSurface7* next = nullptr;
    HRESULT hr = level->GetAttachedSurface(&caps, &next);
    // The attached surface came with its own reference, so the current level can be let go before
    // moving on. After the last level next is still null, and the loop ends without using it.
    level->Release();
    level = next;
    // The assertion leaves the test when the chain is too short; otherwise the next turn would
    // lock through a null pointer.
    if (i < 3) ASSERT_EQ(hr, DD_OK);
    else EXPECT_EQ(hr, DDERR_NOTFOUND);
  }
  ASSERT_EQ(f.dev->SetTexture(0, tex.get()), D3D_OK);
  // The default mip filter is NONE, which keeps sampling the top level however small the quad
  // becomes.
  f.dev->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTFP_POINT);
  // The full 8 x 8 texture is drawn into size x size pixels, and the level is log2(8 / size): one
  // texel per pixel gives level 0, two give level 1, four give level 2. The colours differ by
  // level, so the pixel names the level used.
  struct {
    float size;
    std::uint32_t expected;
  } cases[] = {{8, 0xFF0000}, {4, 0x00FF00}, {2, 0x0000FF}};
  for (const auto& c : cases) {
    f.ClearTo(kBlack);
    // Pixel (21, 21) lies inside even the smallest quad, which covers pixels 20 and 21.
    float x0 = 20, y0 = 20, x1 = 20 + c.size, y1 = 20 + c.size;
    TLTexVertex v[4] = {{x0, y0, 0.5f, 1, kWhite, 0, 0}, {x1, y0, 0.5f, 1, kWhite, 1, 0},
                        {x0, y1, 0.5f, 1, kWhite, 0, 1}, {x1, y1, 0.5f, 1, kWhite, 1, 1}};
    ASSERT_EQ(f.dev->BeginScene(), D3D_OK);
    EXPECT_EQ(f.dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, kTLTexFvf, v, 4, 0), D3D_OK);
    ASSERT_EQ(f.dev->EndScene(), D3D_OK);
    EXPECT_RGB(f.Pixel(21, 21), c.expected) << "quad of " << c.size;
  }
}

TEST(VideoDraw, FilteringAndWrapping) {
  DrawFixture f;
  ASSERT_TRUE(f.Ready());
  const std::uint32_t texels[2] = {0xFF000000u, 0xFFFFFFFFu};
  Com<IDirectDrawSurface7> tex;
  MakeTexture(f.dd.get(), &tex, 2, 1, texels);
  ASSERT_EQ(f.dev->SetTexture(0, tex.get()), D3D_OK);
  // Draws the two-texel texture over the whole target with u running from 0 to uMax. The ASSERT
  // macros return from the function they stand in, so a failure in here ends the lambda but not
  // the test around it; they also need the lambda to return void.
  auto draw = [&](float uMax) {
    TLTexVertex v[4] = {{0, 0, 0.5f, 1, kWhite, 0, 0.5f}, {64, 0, 0.5f, 1, kWhite, uMax, 0.5f},
                        {0, 64, 0.5f, 1, kWhite, 0, 0.5f}, {64, 64, 0.5f, 1, kWhite, uMax, 0.5f}};
    f.ClearTo(kBlue);
    ASSERT_EQ(f.dev->BeginScene(), D3D_OK);
    EXPECT_EQ(f.dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, kTLTexFvf, v, 4, 0), D3D_OK);
    ASSERT_EQ(f.dev->EndScene(), D3D_OK);
  };
  // The border between the two texels falls at pixel 32, so without filtering 31 is still fully
  // black and 34 fully white.
  draw(1.0f);  // point filtering by default
  EXPECT_RGB(f.Pixel(8, 8), 0x000000);
  EXPECT_RGB(f.Pixel(31, 8), 0x000000);
  EXPECT_RGB(f.Pixel(34, 8), 0xFFFFFF);
  // With u up to 2 a texel is 16 pixels wide. Pixel 40 has u of about 1.27, which wraps to 0.27,
  // the black texel; pixel 56 wraps to 0.77, the white one.
  draw(2.0f);  // wrap addressing repeats
  EXPECT_RGB(f.Pixel(40, 8), 0x000000);
  EXPECT_RGB(f.Pixel(56, 8), 0xFFFFFF);
  // Clamped, u beyond 1 stays on the last texel, so pixel 40 turns from black to white while 56
  // remains as it was.
  f.dev->SetTextureStageState(0, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP);
  draw(2.0f);
  EXPECT_RGB(f.Pixel(56, 8), 0xFFFFFF);
  EXPECT_RGB(f.Pixel(40, 8), 0xFFFFFF);
  f.dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
  draw(1.0f);  // linear: half-way between the texel centres at x = 32
  // The blend here is 127.5 or 131.5 depending on whether the pixel is sampled at 32 or 32.5; the
  // tolerance of 6 accepts both.
  std::uint32_t mid = f.Pixel(32, 8);
  EXPECT_NEAR(static_cast<int>(mid & 0xFF), 128, 6);
  // Clamping is still set from above and matters here: left of the first texel's centre a wrapped
  // lookup would mix in a good part of the white texel.
  EXPECT_RGB(f.Pixel(2, 8), 0x000000);
}

TEST(VideoDraw, WireframeLinesAndGouraud) {
  DrawFixture f;
  ASSERT_TRUE(f.Ready());
  TLVertex tri[3] = {{10, 10, 0.5f, 1, kWhite}, {50, 10, 0.5f, 1, kWhite}, {10, 50, 0.5f, 1, kWhite}};
  f.ClearTo(kBlack);
  f.dev->SetRenderState(D3DRENDERSTATE_FILLMODE, D3DFILL_WIREFRAME);
  ASSERT_EQ(f.dev->BeginScene(), D3D_OK);
  EXPECT_EQ(f.dev->DrawPrimitive(D3DPT_TRIANGLELIST, kTLFvf, tri, 3, 0), D3D_OK);
  ASSERT_EQ(f.dev->EndScene(), D3D_OK);
  EXPECT_RGB(f.Pixel(30, 10), 0xFFFFFF);  // on the top edge
  EXPECT_RGB(f.Pixel(10, 30), 0xFFFFFF);  // on the left edge
  EXPECT_RGB(f.Pixel(20, 20), 0x000000);  // inside
  // The fill mode stays on the device until changed, and the Gouraud quad at the end of this test
  // needs filled triangles.
  f.dev->SetRenderState(D3DRENDERSTATE_FILLMODE, D3DFILL_SOLID);

  // A line list and a line strip.
  TLVertex lines[4] = {{4, 40, 0.5f, 1, kRed}, {60, 40, 0.5f, 1, kRed}, {4, 44, 0.5f, 1, kGreen},
                       {60, 44, 0.5f, 1, kGreen}};
  // Three vertices make two joined segments: one along y = 56, sampled at (15, 56), and one down x
  // = 30, sampled at (30, 59).
  TLVertex strip[3] = {{4, 56, 0.5f, 1, kBlue}, {30, 56, 0.5f, 1, kBlue}, {30, 62, 0.5f, 1, kBlue}};
  f.ClearTo(kBlack);
  ASSERT_EQ(f.dev->BeginScene(), D3D_OK);
  EXPECT_EQ(f.dev->DrawPrimitive(D3DPT_LINELIST, kTLFvf, lines, 4, 0), D3D_OK);
  EXPECT_EQ(f.dev->DrawPrimitive(D3DPT_LINESTRIP, kTLFvf, strip, 3, 0), D3D_OK);
  ASSERT_EQ(f.dev->EndScene(), D3D_OK);
  EXPECT_RGB(f.Pixel(30, 40), 0xFF0000);
  EXPECT_RGB(f.Pixel(30, 44), 0x00FF00);
  // A list takes its vertices in pairs. If the four were joined as a strip, a segment from (60,
  // 40) to (4, 44) would pass close to this pixel.
  EXPECT_RGB(f.Pixel(30, 42), 0x000000);
  EXPECT_RGB(f.Pixel(15, 56), 0x0000FF);
  EXPECT_RGB(f.Pixel(30, 59), 0x0000FF);

  // Gouraud shading interpolates vertex colours.
  TLVertex quad[4] = {{0, 0, 0.5f, 1, kRed}, {64, 0, 0.5f, 1, kBlue}, {0, 64, 0.5f, 1, kRed}, {64, 64, 0.5f, 1, kBlue}};
  f.ClearTo(kBlack);
  ASSERT_EQ(f.dev->BeginScene(), D3D_OK);
  EXPECT_EQ(f.dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, kTLFvf, quad, 4, 0), D3D_OK);
  ASSERT_EQ(f.dev->EndScene(), D3D_OK);
  EXPECT_RGB(f.Pixel(32, 32), Rgb(127.5, 0, 127.5));
  EXPECT_RGB(f.Pixel(16, 32), Rgb(191.25, 0, 63.75));
}

TEST(VideoDraw, StridedAndIndexedDrawsMatchInterleaved) {
  DrawFixture f;
  ASSERT_TRUE(f.Ready());
  SetupCamera(f.dev.get());
  f.dev->SetRenderState(D3DRENDERSTATE_LIGHTING, 0);
  // Two triangles of a square through 16-bit indices, from separate arrays
  // as the renderer keeps them.
  float positions[4][3] = {{-10, 10, 10}, {10, 10, 10}, {-10, -10, 10}, {10, -10, 10}};
  DWORD colours[4] = {0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u};
  // Both triangles, 0 1 2 and 2 1 3, run clockwise on screen, so default culling keeps them. They
  // share the diagonal; the sample at (5, 5) lies in the first and the one at (60, 60) in the
  // second.
  WORD indices[6] = {0, 1, 2, 2, 1, 3};
  D3DDRAWPRIMITIVESTRIDEDDATA data{};
  // Each component has its own pointer and its own stride in bytes: 12 for three floats, 4 for one
  // colour.
  data.position = {positions, 12};
  data.diffuse = {colours, 4};
  f.ClearTo(kBlack);
  ASSERT_EQ(f.dev->BeginScene(), D3D_OK);
  EXPECT_EQ(f.dev->DrawIndexedPrimitiveStrided(D3DPT_TRIANGLELIST, D3DFVF_XYZ | D3DFVF_DIFFUSE, &data, 4, indices,
                                               6, 0),
            D3D_OK);
  ASSERT_EQ(f.dev->EndScene(), D3D_OK);
  EXPECT_RGB(f.Pixel(5, 5), 0x00FF00);
  EXPECT_RGB(f.Pixel(60, 60), 0x00FF00);

  // An index beyond the vertices is refused before anything is read.
  WORD bad[3] = {0, 1, 4};
  ASSERT_EQ(f.dev->BeginScene(), D3D_OK);
  EXPECT_EQ(f.dev->DrawIndexedPrimitiveStrided(D3DPT_TRIANGLELIST, D3DFVF_XYZ | D3DFVF_DIFFUSE, &data, 4, bad, 3, 0),
            DDERR_INVALIDPARAMS);
  // A component the format names must have its pointer.
  data.diffuse = {nullptr, 4};
  EXPECT_EQ(f.dev->DrawPrimitiveStrided(D3DPT_TRIANGLELIST, D3DFVF_XYZ | D3DFVF_DIFFUSE, &data, 3, 0),
            DDERR_INVALIDPARAMS);
  ASSERT_EQ(f.dev->EndScene(), D3D_OK);
}

// Drawing and CPU access take turns on one surface, and each change of side has to carry over what
// the other side did. The steps build on each other, so their order matters.
TEST(VideoDraw, DrawnPixelsMeetCpuWrites) {
  DrawFixture f;
  ASSERT_TRUE(f.Ready());
  f.ClearTo(kRed);
  EXPECT_RGB(f.Pixel(5, 5), 0xFF0000);
  // Write a pixel through a lock; the next draw keeps it.
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof(d);
  ASSERT_EQ(f.back->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
  // Row 5, column 5: the pitch counts bytes, so the row is found before the cast and the column
  // after it.
  reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(d.lpSurface) + 5 * d.lPitch)[5] = 0x0000FF00u;
  ASSERT_EQ(f.back->Unlock(nullptr), DD_OK);
  ASSERT_EQ(f.dev->BeginScene(), D3D_OK);
  f.Rect(32, 32, 64, 64, 0.5f, kBlue);
  ASSERT_EQ(f.dev->EndScene(), D3D_OK);
  EXPECT_RGB(f.Pixel(5, 5), 0x00FF00);
  // The neighbour of the written pixel must still be red: the lock has to deliver the drawn
  // picture first, or the rest of the surface would go back with old contents.
  EXPECT_RGB(f.Pixel(6, 5), 0xFF0000);
  EXPECT_RGB(f.Pixel(40, 40), 0x0000FF);
  // Blits onto drawn pixels: a partial one keeps the rest, a whole one
  // replaces everything, and drawing goes on over both.
  DDSURFACEDESC2 sd = SurfaceDesc(DDSCAPS_OFFSCREENPLAIN, 2, 2, kXrgb8888);
  Com<IDirectDrawSurface7> green;
  ASSERT_EQ(f.dd->CreateSurface(&sd, green.out(), nullptr), DD_OK);
  // The description d is used again for this lock; its dwSize is still set from above.
  ASSERT_EQ(green->Lock(nullptr, &d, DDLOCK_WRITEONLY, nullptr), DD_OK);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x)
      reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(d.lpSurface) + y * d.lPitch)[x] = 0x00FF00u;
  ASSERT_EQ(green->Unlock(nullptr), DD_OK);
  f.ClearTo(kBlue);
  RECT corner = {0, 0, 8, 8};
  // The 2 x 2 source is stretched over the corner. The blue from the clear must survive around it,
  // so a partial blit cannot simply replace the drawn picture with what is in memory.
  ASSERT_EQ(f.back->Blt(&corner, green.get(), nullptr, DDBLT_WAIT, nullptr), DD_OK);
  EXPECT_RGB(f.Pixel(4, 4), 0x00FF00);
  EXPECT_RGB(f.Pixel(40, 40), 0x0000FF);
  f.ClearTo(kBlue);
  // A null destination rectangle means the whole surface. The draw that follows covers 8 x 8
  // pixels and must start from the blitted green, not from the earlier blue.
  ASSERT_EQ(f.back->Blt(nullptr, green.get(), nullptr, DDBLT_WAIT, nullptr), DD_OK);
  ASSERT_EQ(f.dev->BeginScene(), D3D_OK);
  f.Rect(0, 0, 8, 8, 0.5f, kRed);
  ASSERT_EQ(f.dev->EndScene(), D3D_OK);
  EXPECT_RGB(f.Pixel(40, 40), 0x00FF00);
  EXPECT_RGB(f.Pixel(4, 4), 0xFF0000);

  // Pixels drawn by a device stay when the device goes.
  f.ClearTo(kYellow);
  // The drawn pixels must have reached the surface itself by the end of this call, as the read on
  // the next line has no device left to fetch them from.
  f.dev.reset();
  EXPECT_RGB(f.Pixel(40, 40), 0xFFFF00);
}

// The back buffer's format has no alpha: its unused top byte reads back as
// 0xFF whatever clears, blends and CPU writes put there, and blending reads
// its alpha as 1.
TEST(VideoDraw, OpaqueTargetReadsBackAFullUnusedByte) {
  DrawFixture f(32, 32);
  ASSERT_TRUE(f.Ready());
  // The clear colour has alpha 0, and the pixel written by the CPU below has a zero top byte, so
  // reading back 0xFF cannot come from the values put in.
  ASSERT_EQ(f.dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00204060u, 1.0f, 0), D3D_OK);
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof(d);
  ASSERT_EQ(f.back->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
  reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(d.lpSurface) + 1 * d.lPitch)[1] = 0x00112233u;
  ASSERT_EQ(f.back->Unlock(nullptr), DD_OK);
  // Lets the vertex alpha through stage 0, so that the blend below really uses 0x40.
  f.dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  f.dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
  ASSERT_EQ(f.dev->BeginScene(), D3D_OK);
  f.dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
  f.dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
  f.Rect(8, 8, 16, 16, 0.5f, 0x40FF0000u);
  // Scales the source by the target's alpha and drops the old colour. White is expected because
  // that alpha reads as 1; using the 0 from the clear colour would give black.
  f.dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_DESTALPHA);
  f.dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ZERO);
  f.Rect(16, 16, 24, 24, 0.5f, 0x20FFFFFFu);
  ASSERT_EQ(f.dev->EndScene(), D3D_OK);
  // The source weight of the blended rectangle: red becomes 64 + 32 * 0.749, about 88.
  const double a = 64.0 / 255.0;
  struct {
    int x, y;
    std::uint32_t rgb;
    const char* what;
  } cases[] = {{1, 1, 0x112233u, "written by the CPU"},
               {4, 4, 0x204060u, "cleared with alpha 0"},
               {12, 12, Rgb(255 * a + 0x20 * (1 - a), 0x40 * (1 - a), 0x60 * (1 - a)), "blended"},
               {20, 20, 0xFFFFFFu, "blended by the target's alpha"}};
  ASSERT_EQ(f.back->Lock(nullptr, &d, DDLOCK_READONLY | DDLOCK_WAIT, nullptr), DD_OK);
  for (const auto& c : cases) {
    // The words are read straight from the locked memory, because here the top byte counts as well
    // as the colour.
    const std::uint32_t word =
        reinterpret_cast<const std::uint32_t*>(static_cast<std::uint8_t*>(d.lpSurface) + c.y * d.lPitch)[c.x];
    EXPECT_EQ(word >> 24, 0xFFu) << c.what;
    EXPECT_RGB(word & 0xFFFFFF, c.rgb) << c.what;
  }
  ASSERT_EQ(f.back->Unlock(nullptr), DD_OK);

  // A target with alpha, next, gets the alpha it is cleared and drawn with.
  Com<IDirectDrawSurface7> target;
  MakeTexture(f.dd.get(), &target, 4, 4, nullptr, DDSCAPS_3DDEVICE);
  ASSERT_TRUE(target);
  ASSERT_EQ(f.dev->SetRenderTarget(target.get(), 0), D3D_OK);
  ASSERT_EQ(f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80102030u, 1.0f, 0), D3D_OK);
  // Blending goes off so that the rectangle's colour and alpha are stored as they are. The
  // SELECTARG2 setting from above still applies and brings the vertex alpha 0x40 to the target.
  f.dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 0);
  ASSERT_EQ(f.dev->BeginScene(), D3D_OK);
  f.Rect(2, 0, 4, 4, 0.5f, 0x40FF0000u);
  ASSERT_EQ(f.dev->EndScene(), D3D_OK);
  ASSERT_EQ(target->Lock(nullptr, &d, DDLOCK_READONLY | DDLOCK_WAIT, nullptr), DD_OK);
  // This is the second row. Its first pixel lies left of the drawn rectangle and its last one
  // inside it.
  const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<std::uint8_t*>(d.lpSurface) + d.lPitch);
  EXPECT_EQ(row[0], 0x80102030u) << "cleared";
  EXPECT_EQ(row[3], 0x40FF0000u) << "drawn";
  ASSERT_EQ(target->Unlock(nullptr), DD_OK);
}

TEST(VideoDraw, ViewportSubRectangleMapsTheFrame) {
  DrawFixture f;
  ASSERT_TRUE(f.Ready());
  SetupCamera(f.dev.get());
  f.dev->SetRenderState(D3DRENDERSTATE_LIGHTING, 0);
  f.ClearTo(kBlack);
  // With this viewport the view maps to x = 48 + 16 * x / z and y = 16 - 16 * y / z, pixels 32 to
  // 63 across and 0 to 31 down.
  D3DVIEWPORT7 vp = {32, 0, 32, 32, 0.0f, 1.0f};
  ASSERT_EQ(f.dev->SetViewport(&vp), D3D_OK);
  // Covers the whole view: only the viewport's pixels are drawn.
  auto quad = Square<ColourVertex>(0, 0, 50, 10, [](float x, float y, float z) { return ColourVertex{x, y, z, kGreen}; });
  ASSERT_EQ(f.dev->BeginScene(), D3D_OK);
  EXPECT_EQ(f.dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_XYZ | D3DFVF_DIFFUSE, quad.data(), 4, 0), D3D_OK);
  // A small square at the view's top-left quarter lands in the viewport's.
  auto corner = Square<ColourVertex>(-5, 5, 5, 10, [](float x, float y, float z) { return ColourVertex{x, y, z, kRed}; });
  // The square spans x from -10 to 0 and y from 0 to 10, which becomes pixels 32 to 47 by 0 to 15.
  // It has the same depth as the green quad and shows on top because the default depth test
  // accepts equal values.
  EXPECT_EQ(f.dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_XYZ | D3DFVF_DIFFUSE, corner.data(), 4, 0), D3D_OK);
  ASSERT_EQ(f.dev->EndScene(), D3D_OK);
  EXPECT_RGB(f.Pixel(40, 8), 0xFF0000);
  EXPECT_RGB(f.Pixel(56, 24), 0x00FF00);
  // These two lie to the left of the viewport and below it, where the green quad would reach if it
  // were not cut off.
  EXPECT_RGB(f.Pixel(16, 16), 0x000000);
  EXPECT_RGB(f.Pixel(48, 40), 0x000000);
}

TEST(VideoDraw, TextureStageOperationsMatchTheirFormulas) {
  DrawFixture f(8, 8);
  ASSERT_TRUE(f.Ready());
  // Draw into an A8R8G8B8 texture so that the alpha results can be read.
  Com<IDirectDrawSurface7> target;
  MakeTexture(f.dd.get(), &target, 4, 4, nullptr, DDSCAPS_3DDEVICE);
  ASSERT_EQ(f.dev->SetRenderTarget(target.get(), 0), D3D_OK);
  // The texture target has no depth surface attached, so depth testing is turned off.
  f.dev->SetRenderState(D3DRENDERSTATE_ZENABLE, D3DZB_FALSE);
  Com<IDirectDrawSurface7> tex;
  // The temporary vector lives until the end of this statement, long enough for MakeTexture to
  // read the one texel from it.
  MakeTexture(f.dd.get(), &tex, 1, 1, std::vector<std::uint32_t>{0x608040C0u}.data());
  ASSERT_EQ(f.dev->SetTexture(0, tex.get()), D3D_OK);
  f.dev->SetRenderState(D3DRENDERSTATE_TEXTUREFACTOR, 0x40FF0080u);
  const DWORD diffuse = 0xC020A060u;

  struct V {
    double r, g, b, a;
  };
  auto unpack = [](std::uint32_t c) {
    return V{((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0, (c >> 24) / 255.0};
  };
  // The three inputs differ in their channels and alphas, so taking the wrong argument changes the
  // result. As fractions the texture is 0.502, 0.251, 0.753 with alpha 0.376.
  const V T = unpack(0x608040C0u), D = unpack(diffuse), F = unpack(0x40FF0080u);
  // Applies one formula to the four channels alike. The operation is a plain function pointer, so
  // only lambdas without captures can be passed.
  auto per = [](const V& a, const V& b, double (*op)(double, double)) {
    return V{op(a.r, b.r), op(a.g, b.g), op(a.b, b.b), op(a.a, b.a)};
  };
  // The weight belongs to the first argument, which matches the blend operations: with alpha w the
  // result is arg1 * w + arg2 * (1 - w).
  auto mix = [](const V& a, const V& b, double w) {
    return V{a.r * w + b.r * (1 - w), a.g * w + b.g * (1 - w), a.b * w + b.b * (1 - w), a.a * w + b.a * (1 - w)};
  };
  // Channels are read as signed values around 0.5, and the sum is scaled by 4. These colours give
  // about -0.25, which clamps to 0. The dot product also replaces alpha, so its row expects this
  // value in all four channels although the alpha operation there selects the texture.
  double dot = std::clamp(4 * ((T.r - 0.5) * (D.r - 0.5) + (T.g - 0.5) * (D.g - 0.5) + (T.b - 0.5) * (D.b - 0.5)),
                          0.0, 1.0);
  // Settings for one texture stage, colour first and then alpha. An operation left at 0 is turned
  // into D3DTOP_DISABLE by the loop below, so an empty {} stands for a stage that is off.
  struct Stage {
    DWORD op, a1, a2, aop, aa1, aa2;
  };
  // Where s1 is empty, the result of stage 0 is the final colour. In the two-stage row green is
  // 0.251 * 0.627 + 0 = 0.157, about 40, and alpha passes unchanged through the disabled alpha
  // operation of stage 1.
  struct Case {
    const char* name;
    Stage s0;
    Stage s1;
    V expected;
  } cases[] = {
      {"select texture", {D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0}, {}, T},
      {"select diffuse",
       {D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE}, {}, D},
      {"modulate", {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE}, {},
       per(T, D, [](double a, double b) { return a * b; })},
      {"modulate 2x",
       {D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE}, {},
       per(T, D, [](double a, double b) { return std::min(1.0, 2 * a * b); })},
      {"add", {D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE}, {},
       per(T, D, [](double a, double b) { return std::min(1.0, a + b); })},
      {"add signed",
       {D3DTOP_ADDSIGNED, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_ADDSIGNED, D3DTA_TEXTURE, D3DTA_DIFFUSE}, {},
       per(T, D, [](double a, double b) { return std::clamp(a + b - 0.5, 0.0, 1.0); })},
      {"subtract", {D3DTOP_SUBTRACT, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SUBTRACT, D3DTA_TEXTURE, D3DTA_DIFFUSE}, {},
       per(T, D, [](double a, double b) { return std::max(0.0, a - b); })},
      {"add smooth",
       {D3DTOP_ADDSMOOTH, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_ADDSMOOTH, D3DTA_TEXTURE, D3DTA_DIFFUSE}, {},
       per(T, D, [](double a, double b) { return a + b - a * b; })},
      {"blend diffuse alpha",
       {D3DTOP_BLENDDIFFUSEALPHA, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_BLENDDIFFUSEALPHA, D3DTA_TEXTURE,
        D3DTA_DIFFUSE},
       {}, mix(T, D, D.a)},
      {"blend texture alpha",
       {D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE,
        D3DTA_DIFFUSE},
       {}, mix(T, D, T.a)},
      {"blend factor alpha",
       {D3DTOP_BLENDFACTORALPHA, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_BLENDFACTORALPHA, D3DTA_TEXTURE,
        D3DTA_DIFFUSE},
       {}, mix(T, D, F.a)},
      {"factor", {D3DTOP_SELECTARG1, D3DTA_TFACTOR, 0, D3DTOP_SELECTARG1, D3DTA_TFACTOR, 0}, {}, F},
      {"complements",
       {D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, 0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE | D3DTA_COMPLEMENT,
        0},
       {}, V{1 - T.r, 1 - T.g, 1 - T.b, 1 - D.a}},
      {"alpha replicate", {D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE, 0, D3DTOP_SELECTARG1,
                           D3DTA_DIFFUSE, 0},
       {}, V{T.a, T.a, T.a, D.a}},
      {"modulate alpha add colour",
       {D3DTOP_MODULATEALPHA_ADDCOLOR, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0}, {},
       V{std::min(1.0, T.r + T.a * D.r), std::min(1.0, T.g + T.a * D.g), std::min(1.0, T.b + T.a * D.b), T.a}},
      {"dot product", {D3DTOP_DOTPRODUCT3, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0}, {},
       V{dot, dot, dot, dot}},
      {"two stages",
       {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0},
       {D3DTOP_ADD, D3DTA_CURRENT, D3DTA_TFACTOR, D3DTOP_DISABLE, 0, 0},
       V{std::min(1.0, T.r * D.r + F.r), std::min(1.0, T.g * D.g + F.g), std::min(1.0, T.b * D.b + F.b), T.a}},
  };
  TLTexVertex v[4] = {{0, 0, 0.5f, 1, diffuse, 0, 0}, {4, 0, 0.5f, 1, diffuse, 1, 0},
                      {0, 4, 0.5f, 1, diffuse, 0, 1}, {4, 4, 0.5f, 1, diffuse, 1, 1}};
  for (const Case& c : cases) {
    const Stage* stages[2] = {&c.s0, &c.s1};
    // Both stages are written in full for each case, so nothing from the case before stays in
    // effect.
    for (DWORD s = 0; s < 2; ++s) {
      const Stage& st = *stages[s];
      f.dev->SetTextureStageState(s, D3DTSS_COLOROP, st.op ? st.op : D3DTOP_DISABLE);
      f.dev->SetTextureStageState(s, D3DTSS_COLORARG1, st.a1);
      f.dev->SetTextureStageState(s, D3DTSS_COLORARG2, st.a2);
      f.dev->SetTextureStageState(s, D3DTSS_ALPHAOP, st.aop ? st.aop : D3DTOP_DISABLE);
      f.dev->SetTextureStageState(s, D3DTSS_ALPHAARG1, st.aa1);
      f.dev->SetTextureStageState(s, D3DTSS_ALPHAARG2, st.aa2);
    }
    ASSERT_EQ(f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    ASSERT_EQ(f.dev->BeginScene(), D3D_OK);
    ASSERT_EQ(f.dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, kTLTexFvf, v, 4, 0), D3D_OK);
    ASSERT_EQ(f.dev->EndScene(), D3D_OK);
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof(d);
    ASSERT_EQ(target->Lock(nullptr, &d, DDLOCK_READONLY, nullptr), DD_OK);
    // One row down and four bytes along: pixel (1, 1) of the target.
    std::uint32_t argb = *reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(d.lpSurface) + d.lPitch + 4);
    target->Unlock(nullptr);
    const V& e = c.expected;
    EXPECT_RGB(argb, Rgb(255 * e.r, 255 * e.g, 255 * e.b)) << c.name;
    EXPECT_NEAR(static_cast<double>(argb >> 24), 255 * e.a, 2.5) << c.name;
  }
}

// Materials and lights changed between the draws of one scene reach the
// next draw, also when a material comes back or a light joins the set.
TEST(VideoDraw, MaterialAndLightChangesBetweenDrawsApply) {
  DrawFixture f;
  ASSERT_TRUE(f.Ready());
  SetupCamera(f.dev.get());
  // Directional, along +z and straight onto normals of -z, so the cosine is 1 and one light gives
  // half of the material's colour: 127.5. Lights 0 and 7 are equal, and together they reach the
  // full 255.
  D3DLIGHT7 light{};
  light.dltType = D3DLIGHT_DIRECTIONAL;
  light.dcvDiffuse = {0.5f, 0.5f, 0.5f, 1};
  light.dvDirection = {0, 0, 1};
  ASSERT_EQ(f.dev->SetLight(0, &light), D3D_OK);
  ASSERT_EQ(f.dev->SetLight(7, &light), D3D_OK);
  const D3DCOLORVALUE red = {1, 0, 0, 1}, green = {0, 1, 0, 1};
  // A square centred at x at depth 10 has its centre at pixel 32 + 3.2 * x: -7.5 gives 8 and 2.5
  // gives 40. The squares do not overlap, so each keeps the result of its own draw.
  struct {
    float x;
    D3DCOLORVALUE diffuse;
    BOOL light0, light7;
    std::uint32_t expected;
    int pixelX;
  } cases[] = {{-7.5f, red, 1, 0, Rgb(127.5, 0, 0), 8},    // x -9..-6: pixels 3 to 13
               {-2.5f, green, 1, 0, Rgb(0, 127.5, 0), 24},  // -4..-1: 19 to 29
               {2.5f, red, 1, 1, 0xFF0000u, 40},            // the material back, a second light
               {7.5f, red, 0, 0, 0x000000u, 56}};           // no light at all
  ASSERT_EQ(f.dev->LightEnable(0, 1), D3D_OK);
  f.ClearTo(kBlack);
  ASSERT_EQ(f.dev->BeginScene(), D3D_OK);
  for (const auto& c : cases) {
    // Starts from zeros, so the material has no ambient or emissive part and the last square,
    // without a light, must be black.
    D3DMATERIAL7 m{};
    m.dcvDiffuse = c.diffuse;
    ASSERT_EQ(f.dev->SetMaterial(&m), D3D_OK);
    ASSERT_EQ(f.dev->LightEnable(0, c.light0), D3D_OK);
    ASSERT_EQ(f.dev->LightEnable(7, c.light7), D3D_OK);
    auto square = Square<LitVertex>(c.x, 0, 1.5f, 10, [](float x, float y, float z) { return LitVertex{x, y, z, 0, 0, -1}; });
    EXPECT_EQ(f.dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_XYZ | D3DFVF_NORMAL, square.data(), 4, 0), D3D_OK);
  }
  ASSERT_EQ(f.dev->EndScene(), D3D_OK);
  // The pixels are read only after the scene has ended, so no readback comes between the draws and
  // each state change has to take effect on its own.
  for (const auto& c : cases) EXPECT_RGB(f.Pixel(c.pixelX, 32), c.expected) << "square at x " << c.x;
}

TEST(VideoDraw, DirectionalAndSpotLights) {
  DrawFixture f;
  ASSERT_TRUE(f.Ready());
  SetupCamera(f.dev.get());
  D3DMATERIAL7 m{};
  m.dcvDiffuse = {1.0f, 0.5f, 0.25f, 1.0f};
  m.dcvAmbient = {1.0f, 1.0f, 1.0f, 1.0f};
  ASSERT_EQ(f.dev->SetMaterial(&m), D3D_OK);
  auto make = [](float x, float y, float z) { return LitVertex{x, y, z, 0, 0, -1}; };
  auto centre = Square<LitVertex>(0, 0, 0.5f, 10, make);
  auto side = Square<LitVertex>(-7, 0, 0.5f, 10, make);
  // A directional light has no position, so both squares must come out equally bright: 0.5 times
  // the material's 1, 0.5 and 0.25.
  D3DLIGHT7 directional{};
  directional.dltType = D3DLIGHT_DIRECTIONAL;
  directional.dcvDiffuse = {0.5f, 0.5f, 0.5f, 1};
  directional.dvDirection = {0, 0, 2};  // towards the squares; lengths do not matter
  D3DLIGHT7 spot{};
  spot.dltType = D3DLIGHT_SPOT;
  spot.dcvDiffuse = {1, 1, 1, 1};
  spot.dcvAmbient = {0.1f, 0.1f, 0.1f, 1};
  spot.dvPosition = {0, 0, 0};
  spot.dvDirection = {0, 0, 1};
  spot.dvRange = 100;
  spot.dvAttenuation0 = 1;
  // Both cone angles are full angles in radians. The inner cone reaches 0.1 to each side, about
  // 5.7 degrees, and the centre square's corners are about 4 degrees off the axis; the outer cone
  // ends at about 11.5 degrees.
  spot.dvTheta = 0.2f;
  spot.dvPhi = 0.4f;
  spot.dvFalloff = 1;
  const double nl = 10.0 / std::sqrt(100.5);  // at the centre square's corners
  // The spot's red is 1 * 0.9975 + 0.1, which saturates at 255; green is 0.5 * 0.9975 + 0.1, about
  // 153. Outside the cone its ambient part is gone as well, so the side square is expected fully
  // black.
  struct {
    D3DLIGHT7 light;
    std::uint32_t centre, side;
  } cases[] = {{directional, Rgb(127.5, 63.75, 31.875), Rgb(127.5, 63.75, 31.875)},
               // The centre lies inside the inner cone, the side square (about
               // 35 degrees off the axis) outside the outer one: no light at all.
               {spot, Rgb(255, 255 * (0.5 * nl + 0.1), 255 * (0.25 * nl + 0.1)), 0}};
  for (const auto& c : cases) {
    // A local copy, since the table entry is const and SetLight takes a pointer to a light that is
    // not. On the second turn this call replaces a light that is already enabled, and the next
    // draw must use the new one.
    D3DLIGHT7 light = c.light;
    ASSERT_EQ(f.dev->SetLight(0, &light), D3D_OK);
    ASSERT_EQ(f.dev->LightEnable(0, 1), D3D_OK);
    f.ClearTo(kBlack);
    ASSERT_EQ(f.dev->BeginScene(), D3D_OK);
    EXPECT_EQ(f.dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_XYZ | D3DFVF_NORMAL, centre.data(), 4, 0), D3D_OK);
    EXPECT_EQ(f.dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_XYZ | D3DFVF_NORMAL, side.data(), 4, 0), D3D_OK);
    ASSERT_EQ(f.dev->EndScene(), D3D_OK);
    EXPECT_RGB(f.Pixel(32, 32), c.centre) << c.light.dltType;
    // The side square covers x = -7.5 to -6.5, which is pixels 8 to 11.
    EXPECT_RGB(f.Pixel(10, 32), c.side) << c.light.dltType;
  }
}
