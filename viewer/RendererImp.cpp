/*
 * Draws a scene through a Direct3D 7 style video device, either straight to the view, as an
 * idle-time antialiased refinement, or as an enlarged image for a file. Init and SetDevice must
 * have run first: they supply the materials, the item list and the device states that drawing
 * relies on. Render picks a level with StateStep, then NormalPass clears, sets view and lights,
 * and lets ScenePass collect DrawItems, build the projection, sort and draw them. At levels above
 * 0 each pass draws one enlarged tile, chosen by mLevel, mColumn and mRow, which is then
 * box-filtered down. Snapshots use the same pass and tile members, with mPieceWidth and
 * mPieceHeight switching the tile geometry.
 */
#include "viewer/RendererImp.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "core/Core.h"
#include "core/FileFunc.h"
#include "core/Host.h"
#include "core/Iterator.h"
#include "core/ModuleContainer.h"
#include "core/SafePath.h"
#include "core/String.h"
#include "core/StringUtil.h"
#include "core/SystemApp.h"
#include "core/SystemTime.h"
#include "interfaces/SceneGraphUtil.h"
#include "interfaces/VideoDevice.h"
#include "platform/video/D3DTypes.h"
#include "scene/Animatable.h"
#include "scene/Bitmap.h"
#include "scene/Camera.h"
#include "scene/ImageFile.h"
#include "scene/ColorArray.h"
#include "scene/CameraFrame.h"
#include "scene/FaceArray.h"
#include "scene/FaceSegment.h"
#include "scene/Light.h"
#include "scene/LightFrame.h"
#include "scene/Material.h"
#include "scene/Matrix.h"
#include "scene/Mesh.h"
#include "scene/MeshFrame.h"
#include "scene/Node.h"
#include "scene/NodeWorld.h"
#include "scene/PixelFormat.h"
#include "scene/PixelOps.h"
#include "scene/SceneGraph.h"
#include "scene/Texture.h"
#include "scene/TextureFragment.h"
#include "scene/UVArray.h"
#include "scene/PositionArray.h"
#include "scene/VertexSegment.h"
#include "scene/Viewport.h"
#include "scene/ViewportFrame.h"
#include "viewer/EngineFolders.h"
#include "viewer/SnapshotPlan.h"
#include "viewer/ViewerModule.h"

namespace MRV2 {

using namespace Platform::Video;

namespace {

/// How many vertices the device may read from the arrays BuildVertexData
/// handed out: a segment in object space draws from its first vertex block
/// only, so a segment of several blocks counts just that block's positions
/// (the device copies vertexCount entries from every stream).
int DrawableVertexCount(FaceSegment* segment, const float* positions) {
  // Callers may pass the pointer before testing it; without positions no vertex may be read. For a
  // segment in object space with blocks of 30 and 20 vertices the result below is 30, not 50.
  if (!positions) return 0;
  const int total = segment->GetVertexCount();
  if (segment->GetWorldSpace()) return total;
  Iterator* blocks = segment->GetVertexSegments(1);
  if (!blocks) return 0;
  blocks->First();
  auto* first = blocks->IsEnd() ? nullptr : KindCastAs<VertexSegment>(static_cast<Element*>(blocks->GetCurrent()));
  PositionArray* array = first ? first->GetPositionArray() : nullptr;
  const int own = array ? array->GetCount() : 0;
  // The iterator goes back only after the count has been read through it.
  segment->ReleaseVertexSegments(&blocks);
  return own < total ? own : total;
}


// Starting values for the running minimum and maximum depth in ScenePass, so that the first
// segment measured replaces both.
constexpr float kFloatMax = 3.4028235e38f;
constexpr float kFloatEpsilon = 1.1920929e-7f;

// Looks the instance up without taking a reference for the caller; users of this helper don't
// Release the result, unlike those of AcquireInstanceAs.
template <class T>
T* Instance(Core* core) {
  return KindCastAs<T>(core->GetInstance(T::kKind));
}

/// The frame of an Animatable element at its current frame number modulo
/// the frame count, or null.
template <class T>
T* CurrentFrameOf(Element* element) {
  Animatable* a = InterfaceOf<Animatable>(element);
  Iterator* frames = a ? a->GetFrames(1) : nullptr;
  if (!frames) return nullptr;
  T* result = nullptr;
  const int count = frames->GetCount();
  if (count > 0) {
    // The second modulo brings negative frame numbers into range: with 4 frames, -1 gives (-1 + 4)
    // % 4 = 3, and 5 gives 1. The count > 0 test above keeps the division valid.
    const int n = ((a->GetCurrentFrame() % count) + count) % count;
    if (frames->Seek(n) == 0 && !frames->IsEnd()) result = KindCastAs<T>(static_cast<Element*>(frames->GetCurrent()));
  }
  // The iterator is released but the frame is returned without an AddRef, so callers borrow it and
  // must not Release it.
  a->ReleaseFrames(&frames);
  return result;
}

/// The bitmap of texture's frame number frame (modulo the frame count).
Bitmap* TextureBitmap(Texture* texture, int frame) {
  Animatable* a = InterfaceOf<Animatable>(texture);
  Iterator* frames = a ? a->GetFrames(1) : nullptr;
  if (!frames) return nullptr;
  Bitmap* result = nullptr;
  const int count = frames->GetCount();
  if (count > 0) {
    // The same wrap-around as in CurrentFrameOf, but for a number given by the caller: ScenePass
    // passes the node's frame, so textures follow the animation of the node that shows them.
    const int n = ((frame % count) + count) % count;
    if (frames->Seek(n) == 0 && !frames->IsEnd()) result = KindCastAs<Bitmap>(static_cast<Element*>(frames->GetCurrent()));
  }
  a->ReleaseFrames(&frames);
  return result;
}

// Render states travel as 32-bit integers, so a float value such as the fog distance is passed as
// its bit pattern: 1.0f becomes 0x3F800000, where a numeric cast would give 1.
uint32_t FloatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

// Rounds up to a multiple of 4, so that both the 2 x 2 and the 4 x 4 tiling divide evenly: 638
// becomes 640, 640 stays.
int RoundUp4(int n) { return (n + 3) & ~3; }

/// A layer whose texture asks for generated coordinates but which has no
/// UV array to hold them yet.
bool NeedsGeneratedCoordinates(TextureFragment* layer) {
  Texture* texture = layer ? layer->GetTexture() : nullptr;
  return texture && texture->GetGenerateUV() && !layer->GetUVArray();
}

/// Whether one of the layers of the iterator needs generated coordinates.
bool NeedsGeneratedCoordinates(Iterator* layers) {
  // Moves the iterator and may stop in the middle, so the caller has to call First again before
  // using it.
  for (layers->First(); !layers->IsEnd(); layers->Next())
    if (NeedsGeneratedCoordinates(KindCastAs<TextureFragment>(static_cast<Element*>(layers->GetCurrent()))))
      return true;
  return false;
}

}  // namespace

// Returns 0 on success and 1 when a material, the item list, StringUtil or SceneGraphUtil is not
// available. A missing clock is accepted, since ClockReading then reports 0. What was acquired
// before a failure stays in the members for Destroy to release.
int RendererImp::Init() {
  mDefaultMaterial = KindCastAs<Material>(mCore->Create(Kind::Material, 0));
  mScratchMaterial = KindCastAs<Material>(mCore->Create(Kind::Material, 0));
  if (!mDefaultMaterial || !mScratchMaterial) return 1;
  mDefaultMaterial->AddRef();
  mScratchMaterial->AddRef();
  // Both materials start black and without specular light; only the emissive colour set below
  // differs. White emission makes the default material show a texture at full brightness whatever
  // the lights do.
  for (Material* m : {mDefaultMaterial, mScratchMaterial}) {
    m->SetMaterialAmbientColor(0xFF000000u);
    m->SetMaterialDiffuseColor(0xFF000000u);
    m->SetMaterialSpecularColor(0xFF000000u);
    m->SetMaterialPower(0);
    m->SetSpecularEnabled(0);
  }
  mDefaultMaterial->SetMaterialEmissiveColor(0xFFFFFFFFu);
  mScratchMaterial->SetMaterialEmissiveColor(0xFF000000u);
  mSceneUtil = AcquireInstanceAs<SceneGraphUtil>(mCore);
  mStringUtil = AcquireInstanceAs<StringUtil>(mCore);
  mClock = AcquireInstanceAs<SystemTime>(mCore);
  mItems = static_cast<DrawItem*>(std::calloc(64, sizeof(DrawItem)));
  if (!mItems || !mStringUtil || !mSceneUtil) return 1;
  // The capacity is set only once the block exists. AppendItem doubles it, so it must not be zero
  // when drawing starts.
  mItemCapacity = 64;
  auto* container = Instance<ModuleContainer>(mCore);
  Host* host = container ? container->GetHost() : nullptr;
  if (host) {
    Ref<String> text(KindCastAs<String>(mCore->Create(Kind::String, 0)));
    if (text && host->GetStringProperty("backcolor", text.get()) == 0 && text->GetText() && *text->GetText()) {
      unsigned colour = 0;
      // Only the 24 colour bits are kept. If the property is absent, empty or can't be parsed,
      // mClearColour keeps its earlier value.
      if (mStringUtil->ParseColor(text->GetText(), &colour) == 0) mClearColour = colour & 0x00FFFFFFu;
    }
  }
  return 0;
}

// Every member is tested before release, so this also works after an Init that stopped half way.
int RendererImp::Destroy() {
  if (mStringUtil) mStringUtil->Release();
  if (mClock) mClock->Release();
  if (mDefaultMaterial) mDefaultMaterial->Release();
  if (mScratchMaterial) mScratchMaterial->Release();
  std::free(mItems);
  mItems = nullptr;
  ReleaseSurfaces();
  if (mSceneUtil) mSceneUtil->Release();
  // The slot is cleared only if it still names this renderer; another renderer registered since
  // then must stay in place.
  if (mCore->GetInstance(Kind::Renderer) == this) mCore->SetInstance(Kind::Renderer, nullptr);
  return ElementBase::Destroy();
}

// Stores the device without taking a reference and brings its states and the renderer's cached
// copies to a common start. A null device is allowed: passes then stays 0, which makes
// SetAntialiasPasses drop the surfaces.
void RendererImp::SetDevice(VideoDevice* device) {
  mDevice = device;
  int passes = 0;
  if (device) {
    device->SetPresentMode(1);
    device->SetRenderPass(0);
    D3DVIEWPORT7 viewport{0, 0, static_cast<DWORD>(device->GetWidth()), static_cast<DWORD>(device->GetHeight()), 0.0f,
                          1.0f};
    device->SetViewport(&viewport);
    // Pairs of state and value. The alpha test lets through alpha of 1 and above, so fully
    // transparent pixels touch neither colour nor depth, and the blend factors are source alpha
    // and inverse source alpha. DrawItemNow later changes several of these for each item.
    static constexpr uint32_t kStates[][2] = {
        {D3DRENDERSTATE_ZENABLE, 1},          {D3DRENDERSTATE_ZWRITEENABLE, 1},
        {D3DRENDERSTATE_LASTPIXEL, 0},        {D3DRENDERSTATE_ZFUNC, 4},
        {D3DRENDERSTATE_ZBIAS, 0},            {D3DRENDERSTATE_SHADEMODE, 2},
        {D3DRENDERSTATE_ANTIALIAS, 0},        {D3DRENDERSTATE_TEXTUREPERSPECTIVE, 1},
        {D3DRENDERSTATE_EDGEANTIALIAS, 0},    {D3DRENDERSTATE_DITHERENABLE, 0},
        {D3DRENDERSTATE_STENCILENABLE, 0},    {D3DRENDERSTATE_CULLMODE, 2},
        {D3DRENDERSTATE_AMBIENT, 0},          {D3DRENDERSTATE_SPECULARENABLE, 0},
        {D3DRENDERSTATE_LOCALVIEWER, 0},      {D3DRENDERSTATE_CLIPPING, 1},
        {D3DRENDERSTATE_COLORVERTEX, 0},      {D3DRENDERSTATE_FOGENABLE, 0},
        {D3DRENDERSTATE_RANGEFOGENABLE, 0},   {D3DRENDERSTATE_NORMALIZENORMALS, 0},
        {D3DRENDERSTATE_VERTEXBLEND, 0},      {D3DRENDERSTATE_STIPPLEDALPHA, 0},
        {D3DRENDERSTATE_EXTENTS, 0},          {D3DRENDERSTATE_COLORKEYBLENDENABLE, 0},
        {D3DRENDERSTATE_DIFFUSEMATERIALSOURCE, 1}, {D3DRENDERSTATE_SPECULARMATERIALSOURCE, 2},
        {D3DRENDERSTATE_AMBIENTMATERIALSOURCE, 2}, {D3DRENDERSTATE_EMISSIVEMATERIALSOURCE, 0},
        {D3DRENDERSTATE_ALPHATESTENABLE, 1},  {D3DRENDERSTATE_ALPHAREF, 1},
        {D3DRENDERSTATE_ALPHAFUNC, 7},        {D3DRENDERSTATE_SRCBLEND, 5},
        {D3DRENDERSTATE_DESTBLEND, 6},        {D3DRENDERSTATE_FILLMODE, 3},
    };
    for (const auto& s : kStates) device->SetRenderState(static_cast<int>(s[0]), 0, s[1]);
    const bool software = device->IsSoftware();
    // A software device gets point sampling, others linear filtering. Mip mapping starts switched
    // off and is turned on in DrawItemNow for bitmaps that have mip maps.
    device->SetTextureStageState(D3DTSS_MAGFILTER, 0, software ? 1 : 2);
    device->SetTextureStageState(D3DTSS_MINFILTER, 0, software ? 1 : 2);
    device->SetTextureStageState(D3DTSS_MIPFILTER, 0, 1);
    device->SetTextureStageState(D3DTSS_ADDRESS, 0, 1);
    device->SetTextureStageState(D3DTSS_TEXCOORDINDEX, 0, 0);
    device->SetMaterial(mDefaultMaterial);
    // These caches must equal the values just sent from the table; otherwise SetCachedState would
    // skip a change the device still needs.
    mZWrite = 1;
    mZEnable = 1;
    mNormalize = 0;
    auto* container = Instance<ModuleContainer>(mCore);
    if (Host* host = container ? container->GetHost() : nullptr) host->GetIntProperty("antialiaspasses", &passes);
    if (auto* scene = Instance<SceneGraph>(mCore)) scene->RequestRedraw(2, 1);
    device->SetTexture(0, nullptr);
  }
  // Matches the empty texture stage set above, so the first item with a bitmap binds it.
  mCurrentTexture = nullptr;
  SetAntialiasPasses(passes);
}

// Clears each slot after releasing it, so repeated calls do nothing and the null tests elsewhere
// tell whether a surface exists.
void RendererImp::ReleaseSurfaces() {
  for (Bitmap** slot : {&mTileSurface, &mAccumSurface}) {
    if (*slot) (*slot)->Release();
    *slot = nullptr;
  }
}

// Zero passes frees both surfaces; any other new count recreates them at the device's current
// size. Without a device or render target the old count and surfaces stay.
void RendererImp::SetAntialiasPasses(int passes) {
  if (passes == mPasses) return;
  if (passes == 0) {
    ReleaseSurfaces();
    mPasses = 0;
    return;
  }
  if (!mDevice || !mDevice->GetRenderTarget()) return;
  ReleaseSurfaces();
  const int w = mDevice->GetWidth(), h = mDevice->GetHeight();
  // The tile surface has the rounded size because tiles are drawn at n * tw by n * th pixels,
  // while the accumulation surface has the exact view size: a 638 pixel wide view gets a 640 wide
  // tile surface and a 638 wide accumulation surface. mPasses is set even if creation fails, so
  // users test the pointers.
  mTileSurface = mDevice->CreateSurface(nullptr, RoundUp4(w), RoundUp4(h), nullptr, 2);
  if (mTileSurface) mTileSurface->AddRef();
  mAccumSurface = mDevice->CreateSurface(nullptr, w, h, nullptr, 2);
  if (mAccumSurface) mAccumSurface->AddRef();
  mPasses = passes;
}

// One configured pass is complete after the first level; with more, the second level is the last,
// so a setting of 5 is also complete at mCompleted 2.
bool RendererImp::IsAntialiasComplete() {
  if (mPasses == 0) return true;
  return mCompleted >= (mPasses == 1 ? 1 : 2);
}

// Decides before each frame whether to draw plainly or to go on refining. Activity resets the
// refinement to the start; once the scene rests, level 1 (2 x 2 tiles) runs first, then level 2 (4
// x 4 tiles) if at least two passes are configured.
void RendererImp::StateStep(SceneGraph* scene) {
  int idle = 0, last = 0, elapsed = 0;
  scene->GetIntegerOption(2, &idle);
  scene->GetIntegerOption(14, &last);
  scene->GetIntegerOption(11, &elapsed);
  // The sum is made in 64 bits so that it can't overflow. With last 1000 and idle 500 the scene
  // counts as busy until elapsed reaches 1501; a negative idle keeps it busy for good, which
  // switches refinement off.
  const bool busy = scene->GetRedrawCount() != 0 || idle < 0 || static_cast<int64_t>(last) + idle >= elapsed;
  if (busy) {
    mCompleted = 0;
    mLevel = 0;
    mDevice->SetPresentMode(1);
  } else if (mAccumSurface && mPasses > 0) {
    if (mCompleted == 0) {
      // True only on the step that enters the level. AccumulationPass then starts at the first
      // tile; on the following frames the level is already 1 and the tile position must carry on.
      mNewLevel = mLevel == 0;
      if (mLevel == 0) mDevice->SetPresentMode(2);
      mLevel = 1;
    } else if (mCompleted == 1) {
      if (mPasses < 2) {
        mLevel = 1;
        // With a single configured pass, moving to 2 makes Render stop drawing, as mCompleted is
        // now at least mPasses.
        mCompleted = 2;
        mDevice->SetPresentMode(4);
      } else {
        mNewLevel = mLevel == 1;
        mLevel = 2;
        mDevice->SetPresentMode(3);
      }
    } else {
      mDevice->SetPresentMode(4);
    }
  } else {
    mDevice->SetPresentMode(4);
  }
  mDevice->SetRenderPass(mLevel);
  mDevice->SetViewport(nullptr);
}

// Does nothing without a device or scene. StateStep has to come first, as it may reset mCompleted
// when the scene has changed; otherwise a finished refinement would block every later frame.
void RendererImp::Render(SceneGraph* scene) {
  if (!mDevice || !scene) return;
  StateStep(scene);
  if (mPasses > 0 && mCompleted >= mPasses) return;
  if (mLevel != 0 && mCompleted != 2)
    AccumulationPass(scene);
  else
    NormalPass(scene);
}

// The viewport step clears the target before anything is drawn, and the view matrix must be
// current before ScenePass, which culls and sorts with mView. The texture is unbound on the device
// and in mCurrentTexture together so that the two agree.
void RendererImp::NormalPass(SceneGraph* scene) {
  mDrawnIndices = 0;
  SetupViewportFrame(scene);
  SetViewTransform(scene);
  SetLights(scene);
  mDevice->BeginScene();
  mDevice->SetTexture(0, nullptr);
  mCurrentTexture = nullptr;
  ScenePass(scene);
  mDevice->EndScene();
}

void RendererImp::SetupViewportFrame(SceneGraph* scene) {
  auto* frame = CurrentFrameOf<ViewportFrame>(scene->GetCurrentViewport());
  Bitmap* background = nullptr;
  if (frame) {
    PackedColor colour = 0;
    frame->GetViewportMinLight(&colour);
    // The mean of the three channels on a scale of 0 to 1, as 765 is 3 x 255: 0x404040 gives 192 /
    // 765, about 0.25. DrawItemNow uses it as the share of diffuse colour that is emitted.
    mMinLight = static_cast<float>(((colour >> 16) & 0xFF) + ((colour >> 8) & 0xFF) + (colour & 0xFF)) / 765.0f;
    mMinLightSet = (colour & 0x00FFFFFFu) != 0;
    // Receives mClearColour itself, so a viewport frame's colour takes the place of the one Init
    // read from the host.
    frame->GetViewportBackgroundColor(&mClearColour);
    if (Texture* texture = frame->GetBackground()) background = TextureBitmap(texture, 0);
    if (frame->GetViewportFogMode() == 3) {
      PackedColor fog = 0;
      frame->GetViewportFogColor(&fog);
      mDevice->SetRenderState(D3DRENDERSTATE_FOGENABLE, 0, 1);
      // Mode 3 is linear table fog, which uses the start and end distances below, passed as float
      // bits.
      mDevice->SetRenderState(D3DRENDERSTATE_FOGTABLEMODE, 0, 3);
      mDevice->SetRenderState(D3DRENDERSTATE_FOGCOLOR, 0, fog);
      mDevice->SetRenderState(D3DRENDERSTATE_FOGSTART, 0, FloatBits(frame->GetViewportFogStart()));
      mDevice->SetRenderState(D3DRENDERSTATE_FOGEND, 0, FloatBits(frame->GetViewportFogEnd()));
    } else {
      mDevice->SetRenderState(D3DRENDERSTATE_FOGENABLE, 0, 0);
    }
  }
  if (background) {
    Bitmap* texture = background->GetDeviceTexture();
    if (!texture) return;
    // Only depth is cleared, since the picture is copied over the colours.
    mDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    if (mLevel == 0) {
      mDevice->CopyBitmap(texture, nullptr, nullptr);
    } else if (mBackdrop && mPieceWidth > 0) {
      // A snapshot tile: its view pixels of the picture as the view shows
      // it, enlarged over the tile's area, so tiles meet without seams.
      if (mBackdropSource != texture) {
        // Scales the picture to view size once per source bitmap; the remaining tiles of the
        // snapshot reuse the copy.
        CopyBitmap(texture, mBackdrop, nullptr, nullptr);
        mBackdropSource = texture;
      }
      const TileArea tile = CurrentTileArea();
      BitmapRect source{tile.x0, tile.y0, tile.x1, tile.y1};
      BitmapRect area{0, 0, tile.width, tile.height};
      mDevice->CopyBitmap(mBackdrop, &source, &area);
    } else if (mDevice->GetRenderTarget()) {
      // Only the part of the picture that belongs to the current tile,
      // over the area the tile fills.
      const int w = mDevice->GetWidth(), h = mDevice->GetHeight();
      const TileArea tile = CurrentTileArea();
      const int bw = texture->GetBitmapWidth(), bh = texture->GetBitmapHeight();
      // Converts the tile from view pixels to bitmap pixels, multiplying in 64 bits before
      // dividing. In a 640 pixel wide view with a 256 pixel wide bitmap, a tile from 160 to 320
      // takes bitmap columns 64 to 128.
      BitmapRect source{static_cast<int32_t>(static_cast<int64_t>(tile.x0) * bw / w),
                        static_cast<int32_t>(static_cast<int64_t>(tile.y0) * bh / h),
                        static_cast<int32_t>(static_cast<int64_t>(tile.x1) * bw / w),
                        static_cast<int32_t>(static_cast<int64_t>(tile.y1) * bh / h)};
      BitmapRect area{0, 0, tile.width, tile.height};
      // The tile area differs from the whole view only for snapshot pieces, which come here when
      // the backdrop surface could not be made.
      mDevice->CopyBitmap(texture, &source, tile.width == w && tile.height == h ? nullptr : &area);
    }
    return;
  }
  mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, mClearColour, 1.0f, 0);
}

// Inverts the camera's world matrix by transposing its rotation and rotating the negated position.
// This is a true inverse only while the upper 3 x 3 part is a pure rotation; a scaled camera node
// would break it.
void RendererImp::SetViewTransform(SceneGraph* scene) {
  Camera* camera = scene->GetCurrentCamera();
  if (!camera) return;
  const Matrix4x4 w = WorldOf(camera->GetNode());
  Matrix4x4 v;
  MatrixIdentity(v);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) v[r * 4 + c] = w[c * 4 + r];
  for (int c = 0; c < 3; ++c) v[12 + c] = -(w[12] * v[c] + w[13] * v[4 + c] + w[14] * v[8 + c]);
  // The camera looks along its negative z axis while the device expects depth to grow along
  // positive z. For an unrotated camera at (0, 0, 10) the translation is (0, 0, -10) before this
  // step and (0, 0, 10) after it, so the world origin lies at depth 10.
  for (int r = 0; r < 4; ++r) v[r * 4 + 2] = -v[r * 4 + 2];
  mView = v;
  mDevice->SetTransform(2, 0, &mView);
}

// Each light uses its position in the scene's list as its device slot. The slot number advances
// also for entries that are skipped, so a light keeps its slot as long as the list stays the same.
void RendererImp::SetLights(SceneGraph* scene) {
  Iterator* list = scene->GetList(Kind::Light, 1);
  const int count = list ? list->GetCount() : 0;
  // When the number of lights changes, all slots used before are switched off, so that no removed
  // light goes on shining.
  if (count != mEnabledLights)
    for (int i = 0; i < mEnabledLights; ++i) mDevice->EnableLight(i, 0);
  int i = 0;
  if (list) {
    for (list->First(); !list->IsEnd(); list->Next(), ++i) {
      auto* light = KindCastAs<Light>(static_cast<Element*>(list->GetCurrent()));
      Node* node = light ? light->GetNode() : nullptr;
      Animatable* a = InterfaceOf<Animatable>(node);
      if (!node || !a) continue;
      if (!a->GetEnabled()) {
        mDevice->EnableLight(i, 0);
        continue;
      }
      auto* frame = CurrentFrameOf<LightFrame>(light);
      auto* record = frame ? static_cast<D3DLIGHT7*>(frame->GetInterface(20)) : nullptr;
      if (!record) continue;
      const Matrix4x4 w = WorldOf(node);
      record->dltType = 1;
      // The light sits at its node's world position, taken from the translation row of the matrix.
      record->dvPosition = {w[12], w[13], w[14]};
      record->dvDirection = {0, 0, -1};
      mDevice->SetLight(i, record);
      mDevice->EnableLight(i, 1);
    }
    scene->ReleaseList(Kind::Light, &list);
  }
  mEnabledLights = count;
  mDevice->SetRenderState(D3DRENDERSTATE_LIGHTING, 0, count > 0 ? 1 : 0);
}

// Recomputes the four side planes only if the field of view or the height to width ratio has
// changed. For 90 degrees and a 640 x 480 view, t is 1 and u is 0.75.
void RendererImp::RebuildFrustum(float fov, float ratio) {
  if (std::fabs(fov - mCachedFov) <= kFloatEpsilon && std::fabs(ratio - mCachedAspect) <= kFloatEpsilon) return;
  mCachedFov = fov;
  mCachedAspect = ratio;
  const float t = std::tan(fov / 2), u = t * ratio;
  // Outward normals of the planes x = t z, x = -t z, y = u z, y = -u z
  // (view space looks along +z), all through the eye.
  const float sides[4][2] = {{1, t}, {-1, t}, {1, u}, {-1, u}};
  for (int i = 0; i < 4; ++i) {
    // Unit normals make the plane equation yield a true distance, which ScenePass compares with a
    // sphere's radius.
    const float len = std::sqrt(1 + sides[i][1] * sides[i][1]);
    float* p = mFrustum[i];
    p[0] = i < 2 ? sides[i][0] / len : 0;
    p[1] = i < 2 ? 0 : sides[i][0] / len;
    p[2] = -sides[i][1] / len;
    p[3] = 0;
  }
}

// Copies the item to the end of the list. The block may move when it grows, so pointers into
// mItems don't survive a call.
bool RendererImp::AppendItem(const DrawItem& item) {
  if (mItemCount == mItemCapacity) {
    const int capacity = mItemCapacity * 2;
    auto* grown = static_cast<DrawItem*>(std::realloc(mItems, sizeof(DrawItem) * static_cast<size_t>(capacity)));
    // The old block stays valid when realloc fails, because mItems is replaced only afterwards;
    // just the new item is dropped.
    if (!grown) return false;
    mItems = grown;
    mItemCapacity = capacity;
  }
  mItems[mItemCount++] = item;
  return true;
}

// Gathers the visible segments as one DrawItem per texture layer, then sets the projection, sorts
// and draws. The projection has to wait for the whole list, because automatic clip planes come
// from the depths found while gathering. Returns false, drawing nothing, without a camera or a
// camera frame.
bool RendererImp::ScenePass(SceneGraph* scene) {
  mItemCount = 0;
  float nearDistance = 1.0f, far = 0;
  float minZ = kFloatMax, maxZ = -kFloatMax;
  Camera* camera = scene->GetCurrentCamera();
  if (!camera) return false;
  bool automatic = true;
  if (auto* frame = CurrentFrameOf<CameraFrame>(camera)) {
    frame->GetClipPlanes(&nearDistance, &far);
    // A far plane of 1 or less means that the depth range is measured from the segments; otherwise
    // the camera's own planes are used and also cull.
    automatic = far <= 1.0f;
    if (!automatic) minZ = nearDistance, maxZ = far;
    const int w = mDevice->GetWidth();
    RebuildFrustum(frame->GetCameraFOV(), w > 0 ? static_cast<float>(mDevice->GetHeight()) / w : 1.0f);
  }
  Iterator* meshes = scene->GetList(Kind::Mesh, 1);
  if (meshes) {
    for (meshes->First(); !meshes->IsEnd(); meshes->Next()) {
      auto* mesh = KindCastAs<Mesh>(static_cast<Element*>(meshes->GetCurrent()));
      Node* node = mesh ? mesh->GetNode() : nullptr;
      Animatable* a = InterfaceOf<Animatable>(node);
      if (!a || !a->GetEnabled() || !a->GetVisible()) continue;
      auto* meshFrame = CurrentFrameOf<MeshFrame>(mesh);
      Iterator* segments = meshFrame ? meshFrame->GetFaceSegments(1) : nullptr;
      if (!segments) continue;
      const bool flat = mesh->GetMeshIs2D();
      Matrix4x4 worldView;
      if (!flat) {
        const Matrix4x4 world = WorldOf(node);
        // The product goes into the middle argument. Flat meshes skip it, along with all culling,
        // and keep depth 0.
        MatrixMultiply(world, worldView, mView);
      }
      int pass = 0, processed = 0;
      mesh->GetValue(1, &pass);
      const int nodeFrame = a->GetCurrentFrame();
      for (segments->First(); !segments->IsEnd(); segments->Next()) {
        auto* segment = KindCastAs<FaceSegment>(static_cast<Element*>(segments->GetCurrent()));
        if (!segment) continue;
        float depth = 0;
        if (!flat) {
          float centre[3] = {0, 0, 0}, radius = 0;
          segment->GetBounds(node, centre, &radius);
          // The largest world scale keeps the sphere big enough under uneven scaling: radius 2
          // with scales 1, 1 and 3 becomes 6.
          radius *= node->GetMaxWorldScale();
          Vector3 c{centre[0], centre[1], centre[2]};
          TransformPointInPlace(c, worldView);
          const float zNear = c.z - radius, zFar = c.z + radius;
          if (automatic) {
            // This happens before the near and side tests, so segments culled below still widen
            // the measured range.
            minZ = std::min(minZ, zNear);
            maxZ = std::max(maxZ, zFar);
          } else if (far < zNear) {
            continue;
          }
          if (zFar < nearDistance) continue;
          bool outside = false;
          for (const float* side : mFrustum)
            if (side[0] * c.x + side[1] * c.y + side[2] * c.z + side[3] > radius) outside = true;
          if (outside) continue;
          // The squared distance orders items just as the distance would, without a square root.
          depth = c.x * c.x + c.y * c.y + c.z * c.z;
        }
        // GetValue returns nonzero when it delivers a value, unlike the many calls here where 0
        // means success. Setting value 4 to 1 afterwards keeps the baking to one run per mesh.
        if (mesh->GetValue(4, &processed) && processed == 0) {
          if (mSceneUtil) mSceneUtil->BakeVertexColors(mesh);
          mesh->SetValue(4, 1);
        }
        DrawItem item;
        item.mesh = mesh;
        item.segment = segment;
        item.pass = pass;
        item.transparent = segment->IsTransparent();
        // Opaque items all get depth 0, so only transparent ones are told apart by distance.
        item.depth = item.transparent ? depth : 0;
        Iterator* layers = segment->GetTextureFragments(1);
        int index = 0;
        if (layers && NeedsGeneratedCoordinates(layers)) {
          // The iterator is given back first because PrepareGeneratedCoordinates may replace
          // layers in the segment's list; a new one then sees the replacements.
          segment->ReleaseTextureFragments(&layers);
          PrepareGeneratedCoordinates(segment);
          layers = segment->GetTextureFragments(1);
        }
        if (layers) {
          for (layers->First(); !layers->IsEnd(); layers->Next(), ++index) {
            auto* layer = KindCastAs<TextureFragment>(static_cast<Element*>(layers->GetCurrent()));
            item.layer = layer;
            item.layer_index = index;
            Texture* texture = layer ? layer->GetTexture() : nullptr;
            item.bitmap = texture ? TextureBitmap(texture, nodeFrame) : nullptr;
            AppendItem(item);
          }
          segment->ReleaseTextureFragments(&layers);
        }
        // A segment without layers still has to be drawn once, with its material alone.
        if (index == 0) {
          item.layer = nullptr;
          item.layer_index = 0;
          item.bitmap = nullptr;
          AppendItem(item);
        }
      }
      meshFrame->ReleaseFaceSegments(&segments);
    }
    scene->ReleaseList(Kind::Mesh, &meshes);
  }
  if (!BuildProjection(scene, minZ, maxZ)) return false;
  SortDrawItems(mItems, mItemCount);
  for (int i = 0; i < mItemCount; ++i) DrawItemNow(mItems[i]);
  return true;
}

// Gives the tile's rectangle in view pixels and the size it is drawn at. At level 2 in a 640 x 480
// view, column 1 covers x from 160 to 320 and is drawn 640 wide. During a snapshot the piece size
// sets the rectangle instead, and the drawn size is n pieces each way.
RendererImp::TileArea RendererImp::CurrentTileArea() const {
  const int n = 1 << mLevel, w = mDevice->GetWidth(), h = mDevice->GetHeight();
  if (mPieceWidth > 0 && mPieceHeight > 0) {
    const int x0 = mColumn * mPieceWidth, y0 = mRow * mPieceHeight;
    return {x0, y0, x0 + mPieceWidth, y0 + mPieceHeight, n * mPieceWidth, n * mPieceHeight};
  }
  const int tw = RoundUp4(w) / n, th = RoundUp4(h) / n;
  const int x0 = mColumn * tw, y0 = mRow * th;
  // Clipped to the view, since the rounded tiles can reach past it: at 638 pixels the last of four
  // tiles runs from 480 to 638.
  return {x0, y0, std::min(x0 + tw, w), std::min(y0 + th, h), w, h};
}

// Builds the scale and shift applied after projection so that one tile fills the drawing area. It
// is the identity at level 0 or for an empty tile, which also keeps the divisions below valid.
Matrix4x4 RendererImp::TileMatrix() const {
  Matrix4x4 m;
  MatrixIdentity(m);
  if (mLevel <= 0) return m;
  const int w = mDevice->GetWidth(), h = mDevice->GetHeight();
  const TileArea tile = CurrentTileArea();
  if (tile.x1 <= tile.x0 || tile.y1 <= tile.y0 || w <= 0 || h <= 0) return m;
  // View pixel x of the tile lands at (x - x0) x sx in the area, which
  // starts at the drawing area's left (and top) edge.
  const float sx = static_cast<float>(tile.width) / static_cast<float>(tile.x1 - tile.x0);
  const float sy = static_cast<float>(tile.height) / static_cast<float>(tile.y1 - tile.y0);
  m[0] = sx;
  m[5] = sy;
  // For width 640, x0 160 and sx 4 this is 4 - 1 - 2 = 1. The tile's left edge, at -0.5 in clip
  // space, moves to -0.5 x 4 + 1 = -1, and its right edge, at 0, moves to 1. The y shift has
  // opposite signs because pixel rows count downwards.
  m[12] = sx - 1.0f - 2.0f * sx * static_cast<float>(tile.x0) / static_cast<float>(w);
  m[13] = 1.0f - sy + 2.0f * sy * static_cast<float>(tile.y0) / static_cast<float>(h);
  return m;
}

// Sets mNear, mPick, mProjection and mTile, which DrawItemNow depends on. Returns false if the
// camera has no current frame.
bool RendererImp::BuildProjection(SceneGraph* scene, float minZ, float maxZ) {
  Camera* camera = scene->GetCurrentCamera();
  auto* frame = CurrentFrameOf<CameraFrame>(camera);
  if (!frame) return false;
  const int h = mDevice->GetHeight();
  const float aspect = h > 0 ? static_cast<float>(mDevice->GetWidth()) / static_cast<float>(h) : 1.0f;
  float nearDistance = 1.0f, far = 2.0f;
  frame->GetClipPlanes(&nearDistance, &far);
  if (far < 0) {
    // Adds a margin of 1 percent at each end, so depths from 10 to 110 become 9 to 111. Treating
    // the range as at least 1 keeps some margin for a scene with no depth.
    const float range = std::max(maxZ - minZ, 1.0f);
    minZ -= range * 0.01f;
    maxZ += range * 0.01f;
  }
  // A measured range can start behind the eye, so the near plane is never put closer than the
  // camera's own near distance.
  SetNearDistance(std::max(minZ, nearDistance));
  SetPickDistance(maxZ);
  mDevice->BuildProjectionMatrix(&mProjection, aspect, frame->GetCameraFOV(), mNear, mPick, 0, false);
  mTile = TileMatrix();
  // The tile matrix comes after the projection, because it scales and shifts in clip space.
  if (mLevel > 0) MatrixMultiplyInPlace(mProjection, mTile);
  mDevice->SetTransform(3, 0, &mProjection);
  return true;
}

void RendererImp::PrepareGeneratedCoordinates(FaceSegment* segment) {
  // Once per layer: the array is made here and kept by the layer.
  Iterator* layers = segment->GetTextureFragments(2);
  if (!layers) return;
  const int count = std::max(segment->GetVertexCount(), 0);
  const int total = layers->GetCount();
  // Works by index because replacing a layer changes the list under the iterator. Each replacement
  // adds one entry and removes one, so total stays right.
  for (int index = 0; index < total; ++index) {
    if (layers->Seek(index) != 0 || layers->IsEnd()) break;
    auto* layer = KindCastAs<TextureFragment>(static_cast<Element*>(layers->GetCurrent()));
    if (!NeedsGeneratedCoordinates(layer)) continue;
    if (layer->GetRefCount() > 1) {
      // Other segments share the layer: this one gets a copy, so that the
      // coordinates made for its vertices stay its own.
      Ref<TextureFragment> copy(layer->Clone());
      // The copy is inserted at the current place, which pushes the shared layer to index + 1,
      // where the next line removes it. If cloning or inserting fails, the layer stays without
      // coordinates.
      if (!copy || layers->Insert(static_cast<Element*>(copy.get())) != 0) continue;
      if (layers->Seek(index + 1) == 0 && !layers->IsEnd()) layers->RemoveCurrent();
      layer = copy.get();
    }
    Ref<UVArray> coordinates(KindCastAs<UVArray>(mCore->Create(Kind::UVArray, 0)));
    if (!coordinates) continue;
    // One zero pair per vertex reserves the room that GenerateCoordinates overwrites on each draw;
    // DrawItemNow accepts the array only if it has at least as many pairs as there are vertices.
    for (int i = 0; i < count; ++i) coordinates->AppendValue(0, 0);
    layer->SetUVArray(coordinates.get());
  }
  segment->ReleaseTextureFragments(&layers);
}

// Makes reflection-like coordinates from the sum of the view-space normal and the unit direction
// from the eye to the vertex. They depend on the view, so they are computed anew for each draw.
// The array must hold count pairs, and positions and normals count triples.
void RendererImp::GenerateCoordinates(TextureFragment* layer, UVArray* array, const float* positions,
                                      const float* normals, int count, const Matrix4x4& worldView) {
  auto* uv = static_cast<float*>(array->GetData());
  if (!uv) return;
  float su = 1, sv = 1;
  // Only the two scale entries of the layer's matrix are used here; the device's texture transform
  // stays off for generated coordinates.
  if (Matrix* matrix = layer->GetUVMatrix())
    if (const float* m = matrix->ReadData()) su = m[0], sv = m[5];
  const float* w = worldView.m;
  for (int i = 0; i < count; ++i) {
    const float* p = positions + 3 * i;
    const float* n = normals + 3 * i;
    float e[3], t[3];
    for (int c = 0; c < 3; ++c) {
      e[c] = p[0] * w[c] + p[1] * w[4 + c] + p[2] * w[8 + c] + w[12 + c];
      t[c] = n[0] * w[c] + n[1] * w[4 + c] + n[2] * w[8 + c];
    }
    const float length = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
    // A vertex exactly at the eye has no direction; it keeps zeros instead of dividing by zero.
    if (length > 0)
      for (float& c : e) c /= length;
    // A vertex straight ahead with its normal facing the eye has x and y sums of 0 and lands in
    // the texture's centre, (0.5, 0.5). A sum of 1 in x with scale 0.5 gives u = 1.
    uv[2 * i] = (t[0] + e[0]) * su + 0.5f;
    uv[2 * i + 1] = 0.5f - (t[1] + e[1]) * sv;
  }
}

// Skips the device call when nothing changes. This holds only while each state handled here is set
// nowhere else, apart from SetDevice, which resets the caches with it.
void RendererImp::SetCachedState(int state, uint32_t value, uint32_t* cache) {
  if (*cache == value) return;
  *cache = value;
  mDevice->SetRenderState(state, 0, value);
}

// Draws one layer of one segment. It relies on the view, projection and tile matrices of the
// current pass, and puts back the matrices it replaces for flat meshes, so items can follow one
// another in any order.
void RendererImp::DrawItemNow(const DrawItem& item) {
  FaceSegment* segment = item.segment;
  float* positions = nullptr;
  float* normals = nullptr;
  segment->BuildVertexData(&positions, &normals);
  const int vertexCount = DrawableVertexCount(segment, positions);
  FaceArray* faces = segment->GetFaceArray();
  if (!positions || !faces || faces->GetCount() <= 0) return;
  // Switches off a texture transform left by the previous item; only the matrix branch below turns
  // it on again.
  mDevice->SetTextureStageState(D3DTSS_TEXTURETRANSFORMFLAGS, 0, 0);
  Node* node = item.mesh->GetNode();
  Matrix4x4 world;
  MatrixIdentity(world);
  // World-space segments already carry transformed positions, so they keep the identity; applying
  // the node's matrix would move them twice.
  if (!segment->GetWorldSpace()) world = WorldOf(node);
  Texture* texture = item.layer ? item.layer->GetTexture() : nullptr;
  const void* uvs = nullptr;
  if (texture) {
    UVArray* array = item.layer->GetUVArray();
    Matrix* uvMatrix = item.layer->GetUVMatrix();
    const float* m = uvMatrix ? uvMatrix->ReadData() : nullptr;
    if (texture->GetGenerateUV() && normals && array && array->GetArgument() == 0 &&
        array->GetCount() >= vertexCount) {
      Matrix4x4 worldView;
      MatrixMultiply(world, worldView, mView);
      GenerateCoordinates(item.layer, array, positions, normals, vertexCount, worldView);
    } else if (m) {
      // The layer's matrix with v counted from the other edge.
      Matrix4x4 transform;
      MatrixIdentity(transform);
      transform[0] = m[0];
      transform[1] = -m[1];
      transform[4] = m[4];
      transform[5] = -m[5];
      // The device treats a coordinate pair as (u, v, 1), so the shift belongs in the third row.
      // With an identity layer matrix, v becomes 1 - v: (0.25, 0.75) turns into (0.25, 0.25).
      transform[8] = m[12];
      transform[9] = 1.0f - m[13];
      mDevice->SetTransform(4, 0, &transform);
      mDevice->SetTextureStageState(D3DTSS_TEXTURETRANSFORMFLAGS, 0, 2);
    }
    // Coordinates reach the device only as floats, one pair per vertex:
    // a packed (16-bit) or short array would be read past its end.
    if (array && array->GetArgument() == 0 && array->GetCount() >= vertexCount) uvs = array->GetData();
  }
  Material* material = mDefaultMaterial;
  float opacity = 1.0f;
  bool wireframe = false, twoSided = false;
  // Only the first layer shows the segment's material. Upper layers use the default material and
  // their own texture factor as opacity.
  if (item.layer_index == 0) {
    if (Material* own = segment->GetMaterial()) {
      material = own;
      opacity = own->GetMaterialTransparency();
      wireframe = own->GetMaterialWireframe();
      twoSided = own->GetMaterialTwoSided();
    }
  } else {
    opacity = item.layer ? item.layer->GetTextureFactor() : 1.0f;
  }
  // The limit is 1/255, one step of an 8-bit alpha; anything at or below it would hardly show, so
  // the draw is skipped.
  if (opacity <= 0.003921569f) return;
  const bool partial = opacity < 1.0f;
  const bool textureAlpha = texture && texture->GetHasAlpha();
  // Layers above the first always blend, as they lie over what the first one drew.
  const bool blending = partial || (segment->GetColorArray() && segment->HasVertexAlpha()) || textureAlpha ||
                        item.layer_index >= 1;
  mDevice->SetRenderState(D3DRENDERSTATE_SRCBLEND, 0, static_cast<uint32_t>(segment->GetSrcBlend()));
  mDevice->SetRenderState(D3DRENDERSTATE_DESTBLEND, 0, static_cast<uint32_t>(segment->GetDestBlend()));
  const auto colourOp = static_cast<uint32_t>(segment->GetColorOperation());
  if (blending) {
    mDevice->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 0, 1);
    mDevice->SetRenderState(D3DRENDERSTATE_ALPHATESTENABLE, 0, 1);
    mDevice->SetRenderState(D3DRENDERSTATE_ZBIAS, 0, 1);
    // Picks the source of alpha: the product if both texture and opacity count (0.5 x 0.5 = 0.25),
    // the texture's alone if the item is otherwise opaque, or else the incoming alpha.
    const uint32_t alphaOp = textureAlpha ? (partial ? 4 : 2) : 3;
    mDevice->SetTextureStageOps(0, colourOp, D3DTA_TEXTURE, D3DTA_CURRENT, alphaOp, D3DTA_TEXTURE, D3DTA_CURRENT);
  } else {
    mDevice->SetTextureStageOps(0, colourOp, D3DTA_TEXTURE, D3DTA_CURRENT, 1, D3DTA_TEXTURE, D3DTA_CURRENT);
    mDevice->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 0, 0);
    mDevice->SetRenderState(D3DRENDERSTATE_ALPHATESTENABLE, 0, 0);
    mDevice->SetRenderState(D3DRENDERSTATE_ZBIAS, 0, 0);
  }
  // Blended surfaces don't write depth, so they can't hide other transparent surfaces drawn after
  // them.
  SetCachedState(D3DRENDERSTATE_ZWRITEENABLE, blending ? 0 : 1, &mZWrite);
  SetCachedState(D3DRENDERSTATE_ZENABLE, item.mesh->GetMeshDepthTesting() ? 1 : 0, &mZEnable);
  mDevice->SetRenderState(D3DRENDERSTATE_FILLMODE, 0, wireframe ? 2 : 3);
  mDevice->SetRenderState(D3DRENDERSTATE_CULLMODE, 0, twoSided ? 1 : 2);
  // Consecutive items often share a bitmap. The mip filter depends on the bitmap alone, so it
  // changes only along with it.
  if (item.bitmap != mCurrentTexture) {
    mCurrentTexture = item.bitmap;
    mDevice->SetTexture(0, item.bitmap);
    mDevice->SetTextureStageState(D3DTSS_MIPFILTER, 0, item.bitmap && item.bitmap->GetBitmapMipMap() ? 3 : 1);
  }
  mDevice->SetTransform(1, 0, &world);
  const bool flat = item.mesh->GetMeshIs2D();
  // Flat meshes bypass camera and perspective: their positions go through the world matrix
  // straight to clip space, and only the tile matrix is applied so that they also split correctly
  // into tiles.
  if (flat) {
    Matrix4x4 identity;
    MatrixIdentity(identity);
    mDevice->SetTransform(3, 0, &mTile);
    mDevice->SetTransform(2, 0, &identity);
  }
  int lightMode = 1;
  // A mesh without this value counts as lit, as does any value up to 1; larger values switch
  // lighting off and use vertex colours instead.
  if (!item.mesh->GetValue(2, &lightMode)) lightMode = 1;
  const bool lit = lightMode <= 1;
  if (!lit) {
    mDevice->SetRenderState(D3DRENDERSTATE_LIGHTING, 0, 0);
  } else {
    mDevice->SetRenderState(D3DRENDERSTATE_LIGHTING, 0, 1);
    // Upper layers take their opacity from the default material's
    // transparency, a minimum light raises the emissive colour to that share
    // of the diffuse one; both on a copy, so the scene's materials and the
    // default stay as they are.
    Material* used = material;
    const bool upperLayer = item.layer_index >= 1;
    if ((upperLayer || mMinLightSet) && mScratchMaterial->CopyFrom(material) == 0) {
      if (upperLayer) mScratchMaterial->SetMaterialTransparency(opacity);
      if (mMinLightSet) mScratchMaterial->RaiseEmissiveFromDiffuse(mMinLight);
      used = mScratchMaterial;
    }
    mDevice->SetMaterial(used);
    const uint32_t specular = used->GetSpecularEnabled() ? 1 : 0;
    mDevice->SetRenderState(D3DRENDERSTATE_SPECULARENABLE, 0, specular);
    mDevice->SetRenderState(D3DRENDERSTATE_LOCALVIEWER, 0, specular);
    const float scale = node ? node->GetMaxWorldScale() : 1.0f;
    // Scaling by the world matrix also stretches normals, so they are renormalised only if the
    // scale differs from 1.
    SetCachedState(D3DRENDERSTATE_NORMALIZENORMALS, std::fabs(scale - 1.0f) > kFloatEpsilon ? 1 : 0, &mNormalize);
  }
  // Done before the index data is fetched below, so the draw uses the order that sorting leaves
  // behind.
  if (item.mesh->GetMeshFaceSort()) segment->SortFaces(node, item.mesh, world.m, mView.m);
  const int argument = faces->GetArgument();
  const int type = argument == 2 ? 2 : argument != 0 ? 5 : 4;  // line list, strip, list
  const auto* indices = static_cast<const uint16_t*>(faces->GetData());
  const int indexCount = faces->GetCount();
  ColorArray* colours = lit ? nullptr : segment->GetColorArray();
  // A colour array shorter than the vertex count is ignored, because the device reads one entry
  // per vertex.
  const void* colourData = colours && colours->GetCount() >= vertexCount ? colours->GetData() : nullptr;
  uint32_t format = 0;
  mDevice->BeginVertexFormat(&format);
  // The components declared here and the streams set below must match, so both lists test the same
  // conditions. The strides are 12 bytes for three floats, 4 for a packed colour and 8 for a
  // coordinate pair.
  mDevice->AddVertexComponent(VideoDevice::kPosition, 0, 0);
  const bool sendNormals = lit && normals;
  if (sendNormals) mDevice->AddVertexComponent(VideoDevice::kNormal, 0, 0);
  if (colourData) mDevice->AddVertexComponent(VideoDevice::kDiffuse, 0, 0);
  if (uvs) mDevice->AddVertexComponent(VideoDevice::kTextureSets, 1, 0);
  mDevice->EndVertexFormat();
  mDevice->BeginStridedPrimitive(type, format, vertexCount, indexCount, indices);
  mDevice->SetStridedComponent(VideoDevice::kPosition, 0, positions, 12);
  if (sendNormals) mDevice->SetStridedComponent(VideoDevice::kNormal, 0, normals, 12);
  if (colourData) mDevice->SetStridedComponent(VideoDevice::kDiffuse, 0, colourData, 4);
  if (uvs) mDevice->SetStridedComponent(VideoDevice::kTextureSets, 0, uvs, 8);
  mDevice->DrawStridedPrimitive();
  mDrawnIndices += indexCount;
  // The next item may be a three-dimensional one, which expects the pass's own projection and
  // view.
  if (flat) {
    mDevice->SetTransform(3, 0, &mProjection);
    mDevice->SetTransform(2, 0, &mView);
  }
}

// Draws and filters one tile per call, then moves on by column and row. Level 1 thus takes 4 calls
// and level 2 takes 16, which spreads the cost over idle frames.
void RendererImp::AccumulationPass(SceneGraph* scene) {
  // Without the driver flag or a surface, one plain frame is drawn and refinement is marked as
  // finished, so that it isn't tried again until the scene is busy.
  if (mDevice->GetDriverFlag(6) != 1 || !mTileSurface || !mAccumSurface) {
    mLevel = 0;
    mCompleted = 2;
    NormalPass(scene);
    return;
  }
  const int n = 1 << mLevel, w = mDevice->GetWidth(), h = mDevice->GetHeight();
  const int tw = RoundUp4(w) / n, th = RoundUp4(h) / n;
  Bitmap* target = mDevice->GetRenderTarget();
  if (mNewLevel) {
    // Starts from the picture already on the target, so the view stays complete while finished
    // tiles replace its parts one by one.
    if (mLevel == 1 && target) CopyBitmap(target, mAccumSurface, nullptr, nullptr);
    mColumn = mRow = 0;
    mNewLevel = false;
  }
  mDevice->SetRenderPass(mLevel);
  D3DVIEWPORT7 viewport{0, 0, static_cast<DWORD>(n * tw), static_cast<DWORD>(n * th), 0.0f, 1.0f};
  mDevice->SetViewport(&viewport);
  NormalPass(scene);
  const int x0 = mColumn * tw, y0 = mRow * th;
  const int x1 = std::min(x0 + tw, w), y1 = std::min(y0 + th, h);
  // Rounding can put a tile wholly outside a very small view; it then adds nothing but still
  // counts as done.
  if (target && x1 > x0 && y1 > y0) {
    BitmapRect area{0, 0, n * tw, n * th};
    CopyBitmap(target, mTileSurface, &area, &area);
    BitmapRect tile{x0, y0, x1, y1};
    if (mLevel == 1)
      DownsampleBox2x(mTileSurface, mAccumSurface, &tile);
    else
      DownsampleBox4x(mTileSurface, mAccumSurface, &tile);
  }
  if (++mColumn >= n) {
    mColumn = 0;
    // Tells Present that there is something new to show; it stays set until Present clears it.
    mRowDone = true;
    if (++mRow >= n) {
      mRow = 0;
      ++mCompleted;
    }
  }
  mDevice->SetRenderPass(mLevel);
  mDevice->SetViewport(nullptr);
  // The target still holds the enlarged tile, so the accumulated picture is copied over it before
  // it can be shown.
  if (mRowDone) mDevice->CopyBitmap(mAccumSurface, nullptr, nullptr);
}

// Refreshes the clock before reading it, as the value is otherwise that of the last update.
// Returns 0 without a clock.
int RendererImp::ClockReading() {
  if (!mClock) return 0;
  mClock->Update();
  auto* day = InterfaceOf<IntegerDayTime>(mClock);
  return day ? day->GetValue() : 0;
}

int RendererImp::Present() {
  // While a row of tiles is unfinished the target holds an enlarged tile, so nothing is presented.
  if (mLevel != 0 && !mRowDone && mCompleted < mPasses) return 0;
  mRowDone = false;
  if (mLevel == 0) {
    if (auto* viewer = Instance<ViewerModule>(mCore)) {
      const int interval = static_cast<int>(viewer->GetFrameInterval());
      int now = ClockReading();
      // With interval 33, the last frame at 1000 and now 1010, 23 remain to wait. The absolute
      // value copes with a clock that has jumped back: a large difference either way means no
      // wait.
      const int wait = interval - std::abs(now - mLastPresent);
      if (wait > 0) {
        if (auto* app = Instance<SystemApp>(mCore)) app->WaitForMessages(std::min(wait, interval));
        // Read again, because the wait can end early on a message and the next frame must be
        // measured from the real time.
        now = ClockReading();
      }
      mLastPresent = now;
    }
  }
  return mDevice ? mDevice->Present(2) : 0;
}

// Returns 0 only if the image was made and written. The path checks come before drawing, which can
// take many tiles; WriteNew then decides about names that have come into use meanwhile.
int RendererImp::SaveImage(const char* path, int level, float compression) {
  // Everything that can refuse the request is asked before any drawing.
  if (!mDevice || !IsImageFileName(path) || !IsEngineWritablePath(mCore, path)) return 1;
  std::string bytes;
  if (const int made = MakeImage(path, level, compression, &bytes, nullptr, nullptr); made != 0) return made;
  // A new file only: a name taken while the tiles were drawn stays.
  FileFunc* files = AcquireInstanceAs<FileFunc>(mCore);
  if (!files) return 1;
  const int written = files->WriteNew(path, bytes.data(), static_cast<int>(bytes.size()));
  files->Release();
  return written == 0 ? 0 : 1;
}

// Renders the scene at the planned size and encodes it into bytes, choosing the format by name.
// Returns 0, 1 for a refusal, stop or failure, or kImageOutOfMemory. The width and height pointers
// may be null.
int RendererImp::MakeImage(const char* name, int level, float compression, std::string* bytes, int* width,
                           int* height) {
  if (!mDevice || !bytes || !IsImageFileName(name)) return 1;
  const bool tiles = mDevice->GetDriverFlag(6) == 1;
  const SnapshotPlan plan = PlanSnapshot(mDevice->GetWidth(), mDevice->GetHeight(), level, tiles);
  if (plan.fault != SnapshotPlan::Fault::kNone) return 1;
  const int total = (tiles ? 2 : 0) + plan.level;
  const int64_t n = plan.tilesPerSide, imageW = plan.imageWidth, imageH = plan.imageHeight;
  Bitmap* target = mDevice->GetRenderTarget();
  if (!target) return 1;

  mLevel = total;
  mCompleted = std::max(total - 1, 0);
  // Remembered so that the user's setting can be put back after drawing; two passes are requested
  // meanwhile to have the tile and accumulation surfaces at hand.
  const int passes = mPasses;
  mColumn = mRow = 0;
  SetAntialiasPasses(2);
  if (mAccumSurface && mAccumSurface->Lock(nullptr, BitmapLock::kWrite) == 0) {
    const int rows = mAccumSurface->GetBitmapHeight();
    const size_t bytes = static_cast<size_t>(mAccumSurface->GetPitch());
    // Blanks the preview row by row over the full pitch. Inside this block bytes is the length of
    // a row and hides the parameter of the same name.
    for (int y = 0; y < rows; ++y) std::memset(mAccumSurface->GetPixels() + static_cast<size_t>(y) * bytes, 0, bytes);
    mAccumSurface->Unlock(nullptr);
  }

  // Memory that runs out while the image is drawn or written gives it up:
  // the device's states are set back as after any other failure.
  int result = 1;
  bool outOfMemory = false;
  Ref<Bitmap> image;
  try {
    image = Ref<Bitmap>(KindCastAs<Bitmap>(mCore->Create(Kind::Bitmap, 0)));
  } catch (const std::bad_alloc&) {
    outOfMemory = true;
  }
  if (image) {
    int format = PixelFormat::kRGBA;
    // Looks for the format with the render target's depth and channel masks, so the image stores
    // pixels as the target does; without a match it remains kRGBA.
    for (int i = 0; i < PixelFormat::kCount; ++i) {
      const PixelFormatRecord* r = PixelFormatRecordOf(i);
      if (r && static_cast<int>(r->bits) == target->GetBitsPerPixel() && r->red == target->GetRedMask() &&
          r->green == target->GetGreenMask() && r->blue == target->GetBlueMask() &&
          r->alpha == target->GetAlphaMask()) {
        format = i;
        break;
      }
    }
    image->SetPixelFormat(format);
    image->SetBitmapWidth(static_cast<int>(imageW));
    image->SetBitmapHeight(static_cast<int>(imageH));
    // From here on CurrentTileArea works with snapshot pieces, so these members have to be zero
    // again before normal frames are drawn.
    mPieceWidth = static_cast<int>(plan.pieceWidth);
    mPieceHeight = static_cast<int>(plan.pieceHeight);
    if (n > 1) {
      mBackdrop = mDevice->CreateSurface(nullptr, mDevice->GetWidth(), mDevice->GetHeight(), nullptr, 2);
      if (mBackdrop) mBackdrop->AddRef();
    }
    try {
      result = DrawImageTiles(image.get(), static_cast<int>(n), target);
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
      result = 1;
    }
    // Runs after a caught allocation failure as well, since the exception is handled just above.
    if (mBackdrop) mBackdrop->Release();
    mBackdrop = mBackdropSource = nullptr;
    mPieceWidth = mPieceHeight = 0;
  }

  mDevice->SetRenderPass(mLevel);
  mDevice->SetViewport(nullptr);
  SetAntialiasPasses(passes);
  // Asks once more before encoding, so a stop requested during the last tile still prevents the
  // output.
  if (result == 0 && mStopCheck && mStopCheck()) result = 1;
  if (result == 0) {
    image->SetFilePath(name);
    image->SetBitmapCompression(compression);
    try {
      result = EncodeImageFile(mCore, image.get(), name, bytes) == 0 ? 0 : 1;
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
      result = 1;
    }
    if (width) *width = image->GetBitmapWidth();
    if (height) *height = image->GetBitmapHeight();
  }
  mDevice->SetPresentMode(1);
  // Running out of memory takes precedence over the general failure code, so the caller can tell
  // the two apart.
  return outOfMemory ? kImageOutOfMemory : result;
}

// Fills the image from one direct drawing if n is 1, or else from n x n filtered tiles. Returns 0
// on success and 1 on a stop or a failed copy.
int RendererImp::DrawImageTiles(Bitmap* image, int n, Bitmap* target) {
  auto* scene = Instance<SceneGraph>(mCore);
  const int width = mDevice->GetWidth(), height = mDevice->GetHeight();
  if (n == 1) {
    mDevice->SetPresentMode(1);
    mDevice->SetRenderPass(2);
    D3DVIEWPORT7 viewport{0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0.0f, 1.0f};
    mDevice->SetViewport(&viewport);
    if (scene) {
      scene->RequestRedraw(2, 1);
      NormalPass(scene);
    }
    BitmapRect area{0, 0, image->GetBitmapWidth(), image->GetBitmapHeight()};
    return CopyBitmap(target, image, &area, &area) == 0 ? 0 : 1;
  }
  if (!mTileSurface) return 1;
  mDevice->SetPresentMode(3);
  const int imageW = image->GetBitmapWidth(), imageH = image->GetBitmapHeight();
  // These count image pixels, whereas mPieceWidth and mPieceHeight count view pixels.
  const int pieceW = imageW / n, pieceH = imageH / n;
  for (int row = 0; row < n; ++row) {
    for (int column = 0; column < n; ++column) {
      // Checked before every tile, so a stop takes effect within one tile; the tile position is
      // reset for later passes.
      if (mStopCheck && mStopCheck()) {
        mColumn = mRow = 0;
        return 1;
      }
      mColumn = column;
      mRow = row;
      mDevice->SetRenderPass(mLevel);
      mDevice->SetViewport(nullptr);
      if (scene) {
        scene->RequestRedraw(2, 1);
        NormalPass(scene);
      }
      // Each piece is drawn four times as wide and high and then averaged down: an image 640 wide
      // with n = 4 has pieces of 160, each filtered from 640 drawn pixels.
      BitmapRect source{0, 0, pieceW * 4, pieceH * 4};
      if (CopyBitmap(target, mTileSurface, &source, &source) != 0) return 1;
      BitmapRect piece{column * pieceW, row * pieceH, (column + 1) * pieceW, (row + 1) * pieceH};
      if (!DownsampleBox4x(mTileSurface, image, &piece)) return 1;
      // The preview shows the finished pieces at their place in the view.
      if (mAccumSurface && imageW == mAccumSurface->GetBitmapWidth() && imageH == mAccumSurface->GetBitmapHeight())
        CopyBitmapRect(image, mAccumSurface, &piece, &piece);
    }
    // Shows progress once per finished row rather than after every tile.
    if (mAccumSurface) mDevice->CopyBitmap(mAccumSurface, nullptr, nullptr);
    mDevice->SetPresentMode(5);
    Present();
  }
  mColumn = mRow = 0;
  return 0;
}

}  // namespace MRV2
