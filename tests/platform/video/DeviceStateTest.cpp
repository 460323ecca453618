// Device states and their checks: render and texture-stage states,
// transforms, viewports, lights, scenes, vertex formats and render targets.
#include <vector>

#include "tests/platform/video/VideoFixture.h"

using namespace VideoTest;

// Defaults are read from a device whose render states nothing has touched yet, then one set and
// get pair shows that a stored value comes back. The last part repeats the depth default on a
// second device, because that one default depends on the surface the device is created for.
TEST(VideoDeviceState, RenderStatesStartAtDefaultsAndRefuseUnknown) {
  DrawFixture f(8, 8);
  ASSERT_TRUE(f.Ready());
  // States travel as DWORDs, so a float state holds the bits of its float: the 0x3F800000 expected
  // for FOGEND is 1.0f. ZENABLE starts on here because the fixture's back buffer has a depth
  // surface attached.
  struct {
    D3DRENDERSTATETYPE state;
    DWORD value;
  } defaults[] = {{D3DRENDERSTATE_ZENABLE, D3DZB_TRUE},       {D3DRENDERSTATE_ZWRITEENABLE, 1},
                  {D3DRENDERSTATE_ZFUNC, D3DCMP_LESSEQUAL},   {D3DRENDERSTATE_CULLMODE, D3DCULL_CCW},
                  {D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD}, {D3DRENDERSTATE_FILLMODE, D3DFILL_SOLID},
                  {D3DRENDERSTATE_LIGHTING, 1},               {D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE},
                  {D3DRENDERSTATE_DESTBLEND, D3DBLEND_ZERO},  {D3DRENDERSTATE_FOGEND, 0x3F800000u},
                  {D3DRENDERSTATE_TEXTUREFACTOR, 0xFFFFFFFFu}, {D3DRENDERSTATE_WRAP0, 0}};
  for (const auto& d : defaults) {
    // The odd start value makes a getter that returns D3D_OK without writing its output fail on
    // the next comparison.
    DWORD value = 0xDEAD;
    EXPECT_EQ(f.dev->GetRenderState(d.state, &value), D3D_OK) << d.state;
    EXPECT_EQ(value, d.value) << d.state;
  }
  // The wrap states are a run of consecutive numbers, one for each texture coordinate set. Going
  // through WRAP0 + 3 shows that members of the run past the first are also accepted and stored.
  EXPECT_EQ(f.dev->SetRenderState(static_cast<D3DRENDERSTATETYPE>(D3DRENDERSTATE_WRAP0 + 3), 3), D3D_OK);
  DWORD value = 0;
  EXPECT_EQ(f.dev->GetRenderState(static_cast<D3DRENDERSTATETYPE>(D3DRENDERSTATE_WRAP0 + 3), &value), D3D_OK);
  EXPECT_EQ(value, 3u);
  // Three ways to be unknown: 1 lies below the states in use, 300 lies beyond them, and 0x80000001
  // has its top bit set, so a range check on a signed number would see it as negative and let it
  // pass an upper limit.
  EXPECT_EQ(f.dev->SetRenderState(static_cast<D3DRENDERSTATETYPE>(1), 0), DDERR_INVALIDPARAMS);
  EXPECT_EQ(f.dev->SetRenderState(static_cast<D3DRENDERSTATETYPE>(300), 0), DDERR_INVALIDPARAMS);
  EXPECT_EQ(f.dev->GetRenderState(static_cast<D3DRENDERSTATETYPE>(0x80000001u), &value), DDERR_INVALIDPARAMS);

  // A device without a z-buffer starts with depth testing off.
  DDSURFACEDESC2 b = SurfaceDesc(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE, 8, 8);
  // No z-buffer is attached to this surface before the device is created on it, which is what
  // turns the ZENABLE default to D3DZB_FALSE.
  Com<IDirectDrawSurface7> plain;
  ASSERT_EQ(f.dd->CreateSurface(&b, plain.out(), nullptr), DD_OK);
  Com<IDirect3DDevice7> bare;
  ASSERT_EQ(f.d3d->CreateDevice(IID_IDirect3DRGBDevice, plain.get(), bare.out()), D3D_OK);
  EXPECT_EQ(bare->GetRenderState(D3DRENDERSTATE_ZENABLE, &value), D3D_OK);
  EXPECT_EQ(value, D3DZB_FALSE);
}

TEST(VideoDeviceState, TextureStagesAndTextures) {
  DrawFixture f(8, 8);
  ASSERT_TRUE(f.Ready());
  // Only stage 0 starts with a colour operation; stage 1 starts disabled, which ends the chain
  // there. TEXCOORDINDEX defaults to the stage's own number, so stage 5 must give 5 and not 0.
  struct {
    DWORD stage;
    D3DTEXTURESTAGESTATETYPE state;
    DWORD value;
  } defaults[] = {{0, D3DTSS_COLOROP, D3DTOP_MODULATE},   {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
                  {1, D3DTSS_COLOROP, D3DTOP_DISABLE},    {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
                  {0, D3DTSS_COLORARG2, D3DTA_CURRENT},   {5, D3DTSS_TEXCOORDINDEX, 5},
                  {0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP}, {0, D3DTSS_MAGFILTER, D3DTFG_POINT},
                  {0, D3DTSS_MIPFILTER, D3DTFP_NONE}};
  for (const auto& d : defaults) {
    DWORD value = 0xDEAD;
    EXPECT_EQ(f.dev->GetTextureStageState(d.stage, d.state, &value), D3D_OK);
    EXPECT_EQ(value, d.value) << d.stage << "/" << d.state;
  }
  // D3DTSS_ADDRESS sets both directions.
  ASSERT_EQ(f.dev->SetTextureStageState(2, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP), D3D_OK);
  // Zero is not an address mode, so although the two reads below go unchecked, a failed one still
  // shows up in the comparisons.
  DWORD u = 0, v = 0;
  f.dev->GetTextureStageState(2, D3DTSS_ADDRESSU, &u);
  f.dev->GetTextureStageState(2, D3DTSS_ADDRESSV, &v);
  EXPECT_EQ(u, D3DTADDRESS_CLAMP);
  EXPECT_EQ(v, D3DTADDRESS_CLAMP);
  // Stages run from 0 to 7, which makes 8 the first one refused; SetTexture and GetTexture keep
  // the same limit below. State 25 is one past D3DTSS_TEXTURETRANSFORMFLAGS, the last state
  // number.
  EXPECT_EQ(f.dev->SetTextureStageState(8, D3DTSS_COLOROP, D3DTOP_DISABLE), DDERR_INVALIDPARAMS);
  EXPECT_EQ(f.dev->SetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(25), 0), DDERR_INVALIDPARAMS);

  Com<IDirectDrawSurface7> tex;
  MakeTexture(f.dd.get(), &tex, 2, 2, nullptr);
  EXPECT_EQ(f.dev->SetTexture(8, tex.get()), DDERR_INVALIDPARAMS);
  IDirectDrawSurface7* out = nullptr;
  EXPECT_EQ(f.dev->GetTexture(8, &out), DDERR_INVALIDPARAMS);
  ASSERT_EQ(f.dev->SetTexture(7, tex.get()), D3D_OK);
  // The count goes from 1, held by tex, to 2 with the reference handed out here, so Release has to
  // return 1. If the stage kept a reference too, it would return 2.
  ASSERT_EQ(f.dev->GetTexture(7, &out), D3D_OK);
  EXPECT_EQ(out, tex.get());
  EXPECT_EQ(out->Release(), 1u);  // GetTexture added a reference; the stage holds none
  // Only texture surfaces can be bound.
  EXPECT_EQ(f.dev->SetTexture(0, f.back.get()), DDERR_INVALIDPARAMS);
}

TEST(VideoDeviceState, TransformsViewportsAndLights) {
  DrawFixture f(32, 16);
  ASSERT_TRUE(f.Ready());
  D3DMATRIX m{};
  // The 7 sits in the translation row, away from the diagonal, so a matrix that comes back as the
  // identity or as zeros is noticed.
  m._11 = 2;
  m._44 = 1;
  m._41 = 7;
  // Numbers 1 to 6 are the world, view, projection and three further world matrices, and 16 to 23
  // the eight texture matrices. The refusals after the loop use 7 and 24, the first number past
  // each run.
  for (DWORD t : {1u, 2u, 3u, 4u, 5u, 6u, 16u, 23u}) {
    auto type = static_cast<D3DTRANSFORMSTATETYPE>(t);
    ASSERT_EQ(f.dev->SetTransform(type, &m), D3D_OK) << t;
    D3DMATRIX back{};
    ASSERT_EQ(f.dev->GetTransform(type, &back), D3D_OK);
    EXPECT_EQ(back._41, 7.0f);
  }
  EXPECT_EQ(f.dev->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(24), &m), DDERR_INVALIDPARAMS);
  EXPECT_EQ(f.dev->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(7), &m), DDERR_INVALIDPARAMS);

  // The viewport has not been set yet in this test, so this reads the one the device starts with:
  // the full 32 x 16 target.
  D3DVIEWPORT7 vp{};
  ASSERT_EQ(f.dev->GetViewport(&vp), D3D_OK);
  EXPECT_EQ(vp.dwWidth, 32u);
  EXPECT_EQ(vp.dwHeight, 16u);
  // A viewport must lie wholly inside the target, have a size and keep its depth range in order.
  // 16 + 16 = 32 just fits, 16 + 17 = 33 does not. In the last row 0xFFFFFFF0 + 32 wraps round to
  // 16 in 32 bits, so comparing the plain sum with the width would wrongly accept it.
  struct {
    D3DVIEWPORT7 vp;
    HRESULT result;
  } viewports[] = {{{0, 0, 32, 16, 0.0f, 1.0f}, D3D_OK},
                   {{16, 8, 16, 8, 0.25f, 0.75f}, D3D_OK},
                   {{16, 8, 17, 8, 0.0f, 1.0f}, DDERR_INVALIDPARAMS},
                   {{0, 0, 0, 8, 0.0f, 1.0f}, DDERR_INVALIDPARAMS},
                   {{0, 0, 8, 8, 0.5f, 0.25f}, DDERR_INVALIDPARAMS},
                   {{0xFFFFFFF0u, 0, 32, 8, 0.0f, 1.0f}, DDERR_INVALIDPARAMS}};
  for (auto& c : viewports) EXPECT_EQ(f.dev->SetViewport(&c.vp), c.result) << c.vp.dwX << "," << c.vp.dwWidth;

  D3DLIGHT7 light{};
  light.dltType = D3DLIGHT_POINT;
  light.dvRange = 10;
  light.dvAttenuation0 = 1;
  // An index that was never set has no light to return. The same struct is the input of SetLight
  // right after, so the refused call must leave its contents usable.
  EXPECT_EQ(f.dev->GetLight(0, &light), DDERR_INVALIDPARAMS);
  // Light indices are sparse names, not slots: nine lights are defined at 0, 10, ... 80, and the
  // limit of eight concerns only how many are enabled at once. Light 80 gets in after light 0 has
  // given up its place.
  for (DWORD i = 0; i < 9; ++i) ASSERT_EQ(f.dev->SetLight(i * 10, &light), D3D_OK);
  for (DWORD i = 0; i < 8; ++i) EXPECT_EQ(f.dev->LightEnable(i * 10, 1), D3D_OK);
  EXPECT_EQ(f.dev->LightEnable(80, 1), D3DERR_LIGHT_SET_FAILED);  // eight at a time
  EXPECT_EQ(f.dev->LightEnable(0, 0), D3D_OK);
  EXPECT_EQ(f.dev->LightEnable(80, 1), D3D_OK);
  BOOL on = 0;
  EXPECT_EQ(f.dev->GetLightEnable(80, &on), D3D_OK);
  EXPECT_TRUE(on);
  // Enabling an index never set makes a default light there.
  EXPECT_EQ(f.dev->LightEnable(0, 0), D3D_OK);
  // Lights 10 to 80 occupy the eight places now. Switching off 0 a second time succeeds but frees
  // nothing; switching off 10 makes the room that index 500 needs.
  EXPECT_EQ(f.dev->LightEnable(10, 0), D3D_OK);
  EXPECT_EQ(f.dev->LightEnable(500, 1), D3D_OK);
  D3DLIGHT7 made{};
  ASSERT_EQ(f.dev->GetLight(500, &made), D3D_OK);
  EXPECT_EQ(made.dltType, static_cast<DWORD>(D3DLIGHT_DIRECTIONAL));
  EXPECT_EQ(made.dvDirection.z, 1.0f);
  light.dltType = 0;  // not a light type
  EXPECT_EQ(f.dev->SetLight(1, &light), DDERR_INVALIDPARAMS);
  light.dltType = D3DLIGHT_SPOT;
  // The type is valid again, so the negative range is the reason for this refusal.
  light.dvRange = -1;
  EXPECT_EQ(f.dev->SetLight(1, &light), DDERR_INVALIDPARAMS);
}

// Calls outside a scene are tried first, then vertex formats and bad arguments within one scene,
// so that these later refusals cannot come from a missing BeginScene.
TEST(VideoDeviceState, ScenesVertexFormatsAndPrimitives) {
  DrawFixture f(8, 8);
  ASSERT_TRUE(f.Ready());
  TLVertex v[3] = {{0, 0, 0.5f, 1, 0xFFFFFFFFu}, {8, 0, 0.5f, 1, 0xFFFFFFFFu}, {0, 8, 0.5f, 1, 0xFFFFFFFFu}};
  EXPECT_EQ(f.dev->DrawPrimitive(D3DPT_TRIANGLELIST, kTLFvf, v, 3, 0), D3DERR_SCENE_NOT_IN_SCENE);
  EXPECT_EQ(f.dev->EndScene(), D3DERR_SCENE_NOT_IN_SCENE);
  ASSERT_EQ(f.dev->BeginScene(), D3D_OK);
  EXPECT_EQ(f.dev->BeginScene(), D3DERR_SCENE_IN_SCENE);
  struct {
    DWORD fvf;
    bool valid;
  } formats[] = {{D3DFVF_XYZ, true},
                 {D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2, true},
                 {D3DFVF_XYZB1 | D3DFVF_NORMAL, true},
                 {D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE(D3DFVF_TEXTUREFORMAT3, 0), true},
                 {D3DFVF_DIFFUSE, false},                        // no position
                 {D3DFVF_XYZRHW | D3DFVF_NORMAL, false},         // transformed vertices have no normal
                 {D3DFVF_XYZ | (9u << D3DFVF_TEXCOUNT_SHIFT), false},
                 {D3DFVF_XYZ | D3DFVF_TEXCOORDSIZE(D3DFVF_TEXTUREFORMAT3, 2), false},  // size of a missing set
                 {D3DFVF_XYZ | 0x1000u, false}};
  // One vertex is read for each format. The largest valid one here takes 16 + 4 + 4 + 2 * 8 = 40
  // bytes, well within these 256.
  std::vector<float> buffer(64, 0.0f);
  for (const auto& c : formats) {
    HRESULT hr = f.dev->DrawPrimitive(D3DPT_POINTLIST, c.fvf, buffer.data(), 1, 0);
    EXPECT_EQ(hr == D3D_OK, c.valid) << std::hex << c.fvf;
  }
  // Primitive types end at 6, and a bad one has an error code of its own. The vertex count 0x10000
  // is one more than 16 bits can hold; v has only three vertices, so the refusal must come before
  // they are read.
  EXPECT_EQ(f.dev->DrawPrimitive(static_cast<D3DPRIMITIVETYPE>(7), kTLFvf, v, 3, 0), D3DERR_INVALIDPRIMITIVETYPE);
  EXPECT_EQ(f.dev->DrawPrimitive(D3DPT_TRIANGLELIST, kTLFvf, v, 0x10000, 0), DDERR_INVALIDPARAMS);
  EXPECT_EQ(f.dev->DrawPrimitive(D3DPT_TRIANGLELIST, kTLFvf, v, 0, 0), D3D_OK);  // nothing to draw
  EXPECT_EQ(f.dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, kTLFvf, v, 3, nullptr, 3, 0), DDERR_INVALIDPARAMS);
  ASSERT_EQ(f.dev->EndScene(), D3D_OK);

  D3DDEVICEDESC7 caps{};
  ASSERT_EQ(f.dev->GetCaps(&caps), D3D_OK);
  EXPECT_TRUE(caps.deviceGUID == IID_IDirect3DRGBDevice);
  EXPECT_EQ(caps.dwMaxActiveLights, 8u);
  EXPECT_EQ(caps.wMaxTextureBlendStages, 8);
  EXPECT_FALSE(caps.dpcTriCaps.dwRasterCaps & D3DPRASTERCAPS_WBUFFER);
  EXPECT_FALSE(caps.dpcTriCaps.dwRasterCaps & D3DPRASTERCAPS_ANTIALIASSORTINDEPENDENT);
  int formatsSeen = 0;
  // The callback counts through its context pointer. It has to return D3DENUMRET_OK each time, as
  // another answer would end the enumeration early.
  ASSERT_EQ(f.dev->EnumTextureFormats([](DDPIXELFORMAT*, void* c) -> HRESULT {
    ++*static_cast<int*>(c);
    return D3DENUMRET_OK;
  }, &formatsSeen), D3D_OK);
  EXPECT_EQ(formatsSeen, 6);
}

TEST(VideoDeviceState, RenderTargetsSwitchAndFeedTextures) {
  DrawFixture f(16, 16);
  ASSERT_TRUE(f.Ready());
  // Draw into a texture, then draw with that texture into the back buffer.
  Com<IDirectDrawSurface7> target;
  // DDSCAPS_3DDEVICE is what lets this texture also serve as a render target. Nothing attaches a
  // depth surface to it.
  MakeTexture(f.dd.get(), &target, 4, 4, nullptr, DDSCAPS_3DDEVICE);
  ASSERT_TRUE(target);
  ASSERT_EQ(f.dev->SetRenderTarget(target.get(), 0), D3D_OK);
  // Switching targets resets the viewport to the new target's size, hence 4 and not the back
  // buffer's 16.
  D3DVIEWPORT7 vp{};
  f.dev->GetViewport(&vp);
  EXPECT_EQ(vp.dwWidth, 4u);
  f.dev->SetRenderState(D3DRENDERSTATE_ZENABLE, D3DZB_FALSE);
  ASSERT_EQ(f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699u, 1.0f, 0), D3D_OK);
  EXPECT_EQ(f.dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_ZBUFFER_NOTPRESENT);
  ASSERT_EQ(f.dev->BeginScene(), D3D_OK);
  ASSERT_EQ(f.Rect(0, 0, 4, 1, 0.5f, 0xFFFF0000u), D3D_OK);  // the top row red
  ASSERT_EQ(f.dev->EndScene(), D3D_OK);
  IDirectDrawSurface7* current = nullptr;
  ASSERT_EQ(f.dev->GetRenderTarget(&current), D3D_OK);
  EXPECT_EQ(current, target.get());
  current->Release();

  // The texture stops being the target before it is bound for sampling, so it is never read and
  // drawn to in the same draw.
  ASSERT_EQ(f.dev->SetRenderTarget(f.back.get(), 0), D3D_OK);
  ASSERT_EQ(f.dev->SetTexture(0, target.get()), D3D_OK);
  TLTexVertex v[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFFu, 0, 0}, {16, 0, 0.5f, 1, 0xFFFFFFFFu, 1, 0},
                      {0, 16, 0.5f, 1, 0xFFFFFFFFu, 0, 1}, {16, 16, 0.5f, 1, 0xFFFFFFFFu, 1, 1}};
  f.ClearTo(0xFF000000u);
  ASSERT_EQ(f.dev->BeginScene(), D3D_OK);
  ASSERT_EQ(f.dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, kTLTexFvf, v, 4, 0), D3D_OK);
  ASSERT_EQ(f.dev->EndScene(), D3D_OK);
  // Each of the 4 x 4 texels covers 4 x 4 pixels of the back buffer: row 8 falls in texel row 2,
  // which kept the clear colour, and row 1 in texel row 0, which was drawn red.
  EXPECT_RGB(f.Pixel(8, 8), 0x336699);
  EXPECT_RGB(f.Pixel(8, 1), 0xFF0000);  // the texture's top row is drawn at the top
  EXPECT_RGB(DrawFixture::PixelOf(target.get(), 1, 1), 0x336699);
  EXPECT_RGB(DrawFixture::PixelOf(target.get(), 1, 0), 0xFF0000);

  // A z-buffer smaller than the target cannot serve it.
  DDSURFACEDESC2 big = SurfaceDesc(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE, 32, 32);
  DDSURFACEDESC2 small = SurfaceDesc(DDSCAPS_ZBUFFER, 16, 16, ZBufferFormat(16, 0xFFFF));
  Com<IDirectDrawSurface7> bigTarget, smallZ;
  ASSERT_EQ(f.dd->CreateSurface(&big, bigTarget.out(), nullptr), DD_OK);
  ASSERT_EQ(f.dd->CreateSurface(&small, smallZ.out(), nullptr), DD_OK);
  // Attaching does not compare sizes; the mismatch of 16 x 16 against 32 x 32 is refused only when
  // the surface becomes the render target.
  ASSERT_EQ(bigTarget->AddAttachedSurface(smallZ.get()), DD_OK);
  EXPECT_EQ(bigTarget->AddAttachedSurface(smallZ.get()), DDERR_SURFACEALREADYATTACHED);
  EXPECT_EQ(f.dev->SetRenderTarget(bigTarget.get(), 0), DDERR_INVALIDPARAMS);
  // Only z-buffers attach.
  EXPECT_EQ(f.back->AddAttachedSurface(target.get()), DDERR_CANNOTATTACHSURFACE);
  DDSCAPS2 zcaps = {DDSCAPS_ZBUFFER, 0, 0, 0};
  IDirectDrawSurface7* z = nullptr;
  ASSERT_EQ(f.back->GetAttachedSurface(&zcaps, &z), D3D_OK);
  EXPECT_EQ(z, f.depth.get());
  // GetAttachedSurface handed out a reference, which is given back here.
  z->Release();
}
