// The renderer's cost: a lit (one point light with a range), mip-textured,
// fogged ground of 10,000, 50,000 or 200,000 triangles with a blended quad in
// front, 640 x 480, drawn through the engine as the viewer module draws a
// frame (scene update, Renderer::Render, Renderer::Present into the
// offscreen engine window), next to the same scene drawn with plain OpenGL
// fixed-function calls from vertex buffers with the same states, the same
// matrices and the same full read-back of each frame.
//
// A second baseline draws the same picture with hand-written shaders on a
// 4.5 core-profile context: one program, one vertex and one index buffer.
//
// BM_RendererAgainstPlain/<triangles> draws one frame of each path in turn
// (so other work on the machine slows all alike) and reports the frame
// rates, the engine's share of each baseline's rate (aim: 0.9 or more), the
// first frame of each path (shaders compiled or taken from the cache) and
// how far each baseline's picture differs from the engine's.
//
// The program runs itself twice in child processes that share one new Mesa
// shader cache folder: first with the cache cold, then warm. Arguments are
// passed on to Google Benchmark in both runs.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/PlainGLTarget.h"
#include "bench/SideBySide.h"
#include "core/Core.h"
#include "core/ElementContainer.h"
#include "core/Host.h"
#include "core/Iterator.h"
#include "core/ModuleContainer.h"
#include "interfaces/Renderer.h"
#include "interfaces/VideoDevice.h"
#include "interfaces/VideoDriver.h"
#include "platform/ProcessMemory.h"
#include "platform/WindowBackend.h"
#include "platform/video/D3DTypes.h"
#include "scene/Animatable.h"
#include "scene/Bitmap.h"
#include "scene/Camera.h"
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
#include "scene/NormalArray.h"
#include "scene/PixelFormat.h"
#include "scene/PositionArray.h"
#include "scene/SceneGraph.h"
#include "scene/SceneKinds.h"
#include "scene/Texture.h"
#include "scene/TextureFragment.h"
#include "scene/UVArray.h"
#include "scene/VertexSegment.h"
#include "scene/Viewport.h"
#include "scene/ViewportFrame.h"
#include "script/ScriptKinds.h"
#include "viewer/ViewerKinds.h"
#include "viewer/Win32Window.h"
#include "viewer/Window.h"
#include "viewer/video/VideoKinds.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
// Must come before the GL headers: it makes them declare prototypes for functions beyond the
// oldest GL versions, and the decltype(&::name) in the loader macros below needs such a
// declaration for each listed function.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

namespace {

using namespace MRV2;

// All three paths draw at this size. Init refuses a device of another width, and PictureDifference
// gives its worst value when the window's picture has another size.
constexpr int kWidth = 640, kHeight = 480;
// 25 x 20 cells of two triangles make the 1,000. A patch has 26 x 21 = 546 vertices, so its
// indices fit 16 bits.
constexpr int kQuadsX = 25, kQuadsY = 20;  // 1,000 triangles a patch
constexpr float kGroundWidth = 80.0f;      // x from -40 to 40, y from 2 to 42
// Linear fog: nothing at 15, half at 30, full at 45. The background has the same colour, so ground
// beyond 45 fades into it without an edge.
constexpr float kFogStart = 15.0f, kFogEnd = 45.0f;
constexpr uint32_t kFogColour = 0xFF708090u;
constexpr float kLight[3] = {0, 15, 8};
// Light falls off as 1 / (1 + 0.02 d), so at distance 10 it is divided by 1.2. The range is given
// to the engine only. The far corner of the ground at (40, 42) is about 49 from the lamp, well
// inside 80, so the baselines, which have no cut-off, still light the same area.
constexpr float kLightRange = 80.0f, kLinearAttenuation = 0.02f;
constexpr float kEye[3] = {0, -6, 7}, kLookAt[3] = {0, 16, 0};
constexpr float kQuadAlpha = 0.5f;

// ---------------------------------------------------------------------------
// The scene, shared by both paths: patches of ground on the x-y plane with z
// up, a 256 x 256 texture and the blended quad.

struct Patch {
  // x and y are relative to the patch's place, but z and the texture coordinates are taken from
  // world coordinates. A path therefore has to add x and y when drawing, and must not move z.
  std::vector<float> positions, normals, uvs;  // in patch space
  std::vector<uint16_t> indices;
  float x = 0, y = 0;  // the patch's place
};

struct Ground {
  std::vector<Patch> patches;
  std::vector<uint32_t> texture;  // 0xAARRGGBB, top row first
  std::vector<float> quad;        // 4 corners x, y, z in world space
  std::vector<float> quadNormals;
  int triangles = 0;
};

// The ground's height at a world position. MakeGround holds the derivatives of this formula for
// the normals, so the two must be changed together.
float Height(float x, float y) { return 0.6f * std::sin(0.7f * x) * std::cos(0.5f * y); }

Ground MakeGround(int triangles) {
  Ground g;
  // Whole patches only: a count that is no multiple of 1,000 is rounded down, and anything under
  // 1,000 still gives one patch.
  const int patches = std::max(1, triangles / (2 * kQuadsX * kQuadsY));
  // Twice as many columns as rows, the same ground for every count.
  int rows = std::max(1, static_cast<int>(std::lround(std::sqrt(patches / 2.0))));
  // Rounded up, so every patch finds a place and the last row may be partly filled. For 50
  // patches: rows = sqrt(25) = 5, columns = (50 + 4) / 5 = 10, each patch 80 / 10 = 8 wide, which
  // covers x from -40 to 40 and y from 2 to 42.
  const int columns = (patches + rows - 1) / rows;
  const float size = kGroundWidth / static_cast<float>(columns);
  for (int n = 0; n < patches; ++n) {
    Patch p;
    // Patches are laid row by row from the left. With 10 columns of size 8, patch 13 is column 3
    // of row 1 and lands at x = -40 + 24 = -16, y = 2 + 8 = 10.
    p.x = -kGroundWidth / 2 + static_cast<float>(n % columns) * size;
    p.y = 2.0f + static_cast<float>(n / columns) * size;
    for (int iy = 0; iy <= kQuadsY; ++iy)
      for (int ix = 0; ix <= kQuadsX; ++ix) {
        // Heights and normals are computed from the world position, not the local one, so the edge
        // vertices of neighbouring patches agree and the ground shows no steps or lighting seams
        // between them.
        const float lx = size * ix / kQuadsX, ly = size * iy / kQuadsY;
        const float wx = p.x + lx, wy = p.y + ly;
        // Partial derivatives of Height: 0.6 * 0.7 = 0.42 along x and -0.6 * 0.5 = -0.3 along y.
        // The surface normal is then (-dx, -dy, 1) divided by its length.
        const float dx = 0.42f * std::cos(0.7f * wx) * std::cos(0.5f * wy);
        const float dy = -0.3f * std::sin(0.7f * wx) * std::sin(0.5f * wy);
        const float l = std::sqrt(dx * dx + dy * dy + 1.0f);
        p.positions.insert(p.positions.end(), {lx, ly, Height(wx, wy)});
        p.normals.insert(p.normals.end(), {-dx / l, -dy / l, 1.0f / l});
        p.uvs.insert(p.uvs.end(), {wx / 4.0f, wy / 4.0f});
      }
    for (int iy = 0; iy < kQuadsY; ++iy)
      for (int ix = 0; ix < kQuadsX; ++ix) {
        // a and b are the near corners of a cell, c and d the ones a row of 26 vertices further
        // on. The first cell has a = 0, b = 1, c = 26, d = 27 and gives the triangles 0, 1, 27 and
        // 0, 27, 26.
        const auto a = static_cast<uint16_t>(iy * (kQuadsX + 1) + ix), b = static_cast<uint16_t>(a + 1);
        const auto c = static_cast<uint16_t>(a + kQuadsX + 1), d = static_cast<uint16_t>(c + 1);
        // Counter-clockwise seen from above.
        p.indices.insert(p.indices.end(), {a, b, d, a, d, c});
      }
    // Counts what was really generated, not what was asked for. With the quad's two triangles
    // added below, a request for 10,000 reports 10,002.
    g.triangles += static_cast<int>(p.indices.size() / 3);
    g.patches.push_back(std::move(p));
  }
  g.texture.resize(256 * 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      // Squares of 32 texels with a green ramp running across the whole width. The ramp goes from
      // 120 to 120 + 255 / 4 = 183, so no channel overflows its byte.
      const bool check = ((x / 32) + (y / 32)) % 2 == 0;
      const uint32_t r = check ? 230u : 90u, gr = static_cast<uint32_t>(120 + x / 4), b = check ? 60u : 200u;
      g.texture[static_cast<size_t>(y) * 256 + x] = 0xFF000000u | (r << 16) | (gr << 8) | b;
    }
  // Upright, facing the eye, counter-clockwise seen from it.
  g.quad = {-3, 8, 0.5f, 3, 8, 0.5f, 3, 8, 3.5f, -3, 8, 3.5f};
  // The quad stands at y = 8 and the eye at y = -6, so the normals point along -y.
  g.quadNormals = {0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0};
  g.triangles += 2;
  return g;
}

// ---------------------------------------------------------------------------
// Through the engine: the scene built from scene elements, drawn by the
// core's renderer on the offscreen engine window's device.

class PageHost final : public Host {
public:
  // The host's answers are fixed: each method returns a constant and touches nothing else, so no
  // page or setting of the machine can influence a run. The one value written is the 0 of
  // GetIntProperty.
  int RunPageScript(const char*) override { return 0; }
  int OpenUrlInNewWindow(const char*) override { return 1; }
  int OpenUrl(const char*) override { return 1; }
  int PostDataToNewWindow(const char*, const void*, int) override { return 1; }
  int ResolveUrl(const char*, String*) override { return 0; }
  int SetIntProperty(const char*, int) override { return 1; }
  int GetIntProperty(const char*, int* out) override {
    *out = 0;  // no antialiasing
    return 0;
  }
  int SetStringProperty(const char*, const char*) override { return 1; }
  int GetStringProperty(const char*, String*) override { return 0; }
};

template <class T>
Ref<T> New(Core* core) {
  // The cast may yield null, so callers test the Ref before using it. The Ref holds the element
  // until it goes out of scope; what has to live longer must have been attached to the scene by
  // then.
  return Ref<T>(KindCastAs<T>(core->Create(T::kKind, 0)));
}

template <class T>
T* FirstFrame(Element* owner) {
  // Null comes back when the owner has no frames to list, when the list is empty, or when its
  // first frame is of another kind. The returned pointer carries no reference of its own: it is
  // good only while the owner keeps the frame.
  Animatable* a = InterfaceOf<Animatable>(owner);
  Iterator* it = a ? a->GetFrames(IteratorType::Read) : nullptr;
  if (!it) return nullptr;
  it->First();
  T* frame = it->IsEnd() ? nullptr : KindCastAs<T>(static_cast<Element*>(it->GetCurrent()));
  // Every iterator that was obtained is handed back before returning, also when the list turned
  // out empty.
  a->ReleaseFrames(&it);
  return frame;
}

void AppendTo(Iterator* it, Element* e) { it->Append(e); }

// There is no check here, unlike in FirstFrame: the owner must support Animatable, as the textures
// and meshes passed in below do.
void AppendFrame(Element* owner, Element* frame) {
  Animatable* a = InterfaceOf<Animatable>(owner);
  Iterator* it = a->GetFrames(IteratorType::Edit);
  AppendTo(it, frame);
  a->ReleaseFrames(&it);
}

/// Puts node at (x, y, z) with the axes of rows (null: unturned).
void Place(Node* node, float x, float y, float z, const float* rows = nullptr) {
  // The translation sits in the last row (elements 12 to 14) and the axes fill the first three
  // rows: the layout for row vectors multiplied from the left. The code further down that composes
  // matrices by hand relies on the same layout.
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
  if (rows)
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) m[r * 4 + c] = rows[r * 3 + c];
  // A node without a Matrix frame is left where it is, with no error reported.
  if (auto* matrix = FirstFrame<Matrix>(node)) matrix->SetData(m);
}

// Owns the whole engine side: core, window, driver, renderer and scene. Init has to succeed before
// Frame or Hwnd is called; if it stops halfway, the destructor still takes down whatever was made,
// since it tests each pointer. The ground is kept by reference and must outlive the object.
class EngineRenderer {
public:
  explicit EngineRenderer(const Ground& ground) : mGround(ground) {}

  bool Init() {
    // The kinds are registered before the core starts, so that their creators are in the table
    // before the first instance is acquired or element created below.
    CreatorTable& kinds = DefaultCreators();
    RegisterSceneKinds(kinds);
    RegisterScriptKinds(kinds);
    RegisterViewerKinds(kinds);
    RegisterVideoKinds(kinds);
    mCore = StartCore(nullptr, nullptr, 0, nullptr);
    if (!mCore) return false;
    mContainer = AcquireInstanceAs<ModuleContainer>(mCore);
    // The host is a member of this object, not of the core, so the destructor has to detach it
    // before the container is let go.
    if (mContainer) mContainer->SetHost(&mHost);
    mWindow = AcquireInstanceAs<Window>(mCore);
    // The window is created before the driver is asked for a device, because the device draws into
    // it.
    if (!mWindow || !mWindow->CreateTopLevel(0, 0, kWidth, kHeight, "bench")) return false;
    mDriver = AcquireInstanceAs<VideoDriver>(mCore);
    VideoDevice* device = mDriver ? mDriver->CreateDevice() : nullptr;
    if (!device || device->GetWidth() != kWidth) return false;
    mScene = New<SceneGraph>(mCore);
    // The scene is filled first and becomes the core's instance only once it is complete, so a
    // failed Build never leaves a half-made scene registered.
    if (!mScene || !Build()) return false;
    mCore->SetInstance(Kind::SceneGraph, mScene.get());
    mRenderer = AcquireInstanceAs<Renderer>(mCore);
    if (!mRenderer) return false;
    // Done last: Device() asks the renderer, not the driver, so it returns null until Init has
    // come this far.
    mRenderer->SetDevice(device);
    return true;
  }

  /// One frame as the viewer module draws it.
  void Frame() {
    SceneGraph* scene = mScene.get();
    scene->RequestRedraw(2, 1);  // a changing scene: every frame is drawn
    // A fixed step, independent of how long the last frame took, so each frame asks the scene for
    // the same amount of progress on a slow machine and a fast one.
    scene->SetTimeStep(40);
    scene->Update();
    mRenderer->Render(scene);
    mRenderer->Present();
  }

  VideoDevice* Device() { return mRenderer ? mRenderer->GetDevice() : nullptr; }
  // Uses the window unchecked; call it only after a successful Init.
  Platform::HWND Hwnd() { return InterfaceOf<Win32Window>(mWindow)->GetHwnd(); }

  // Takes things down from user to provider: the renderer lets go of the device before the driver
  // releases it, the driver goes before its window, and the core goes last. Changing this order
  // would leave one of them holding something already gone.
  ~EngineRenderer() {
    if (mRenderer) {
      mRenderer->SetDevice(nullptr);
      mRenderer->Release();
    }
    if (mCore) mCore->SetInstance(Kind::SceneGraph, nullptr);
    // Reset by hand, because members are destroyed only after this body has run, and by then the
    // core has been released.
    mScene.Reset();
    if (mDriver) {
      mDriver->ReleaseDevice();
      mDriver->Release();
    }
    if (mWindow) {
      mWindow->DestroyWindow();
      mWindow->Release();
    }
    if (mContainer) {
      mContainer->SetHost(nullptr);
      mContainer->Release();
    }
    if (mCore) mCore->Release();
    BindCore(nullptr);
  }

private:
  // Fills the scene with the camera, viewport, lamp, ground patches and quad. It returns false at
  // the first element that can't be made, and Init then fails as a whole. The values have to match
  // those the two baselines write out for themselves, or the pictures drift apart.
  bool Build() {
    SceneGraph* scene = mScene.get();
    auto* root = KindCastAs<Node>(scene->CreateElement(Kind::Node, "Root"));
    if (!root) return false;
    scene->SetSceneRoot(root);

    auto* camera = KindCastAs<Camera>(scene->CreateElement(Kind::Camera, "Eye"));
    auto* lens = camera ? FirstFrame<CameraFrame>(camera) : nullptr;
    if (!lens) return false;
    // The camera looks along its negative z axis, so its third axis points from the target back to
    // the eye: (0, -22, 7) of length 23.09, giving (0, -0.953, 0.303).
    float back[3] = {kEye[0] - kLookAt[0], kEye[1] - kLookAt[1], kEye[2] - kLookAt[2]};
    const float bl = std::sqrt(back[0] * back[0] + back[1] * back[1] + back[2] * back[2]);
    for (float& c : back) c /= bl;
    // With the numbers above this is (0.953, 0, 0), or (1, 0, 0) after scaling, and the up axis
    // becomes (0, 0.303, 0.953). An eye straight above its target would make the length zero, so
    // kEye and kLookAt must differ in x or y.
    float right[3] = {-back[1], back[0], 0};  // up (0, 0, 1) x back
    const float rl = std::sqrt(right[0] * right[0] + right[1] * right[1]);
    for (float& c : right) c /= rl;
    const float up[3] = {back[1] * right[2] - back[2] * right[1], back[2] * right[0] - back[0] * right[2],
                         back[0] * right[1] - back[1] * right[0]};
    const float rows[9] = {right[0], right[1], right[2], up[0], up[1], up[2], back[0], back[1], back[2]};
    Place(camera->GetNode(), kEye[0], kEye[1], kEye[2], rows);
    lens->SetCameraFOV(1.0f);
    // The far plane lies well beyond the end of the fog, so it cuts only ground that already has
    // the background's colour.
    lens->SetClipPlanes(1.0f, 100.0f);

    auto* viewport = KindCastAs<Viewport>(scene->CreateElement(Kind::Viewport, "View"));
    auto* look = viewport ? FirstFrame<ViewportFrame>(viewport) : nullptr;
    if (!look) return false;
    look->SetViewportBackgroundColor(kFogColour);
    // No light besides the lamp's own; the fixed-function path matches this with a black
    // light-model ambient.
    look->SetViewportMinLight(0);
    look->SetViewportFogMode(3);
    look->SetViewportFogColor(kFogColour);
    look->SetViewportFogStart(kFogStart);
    look->SetViewportFogEnd(kFogEnd);

    auto* light = KindCastAs<Light>(scene->CreateElement(Kind::Light, "Lamp"));
    auto* lamp = light ? FirstFrame<LightFrame>(light) : nullptr;
    if (!lamp) return false;
    Place(light->GetNode(), kLight[0], kLight[1], kLight[2]);
    lamp->SetLightDiffuseColor(1, 1, 1, 1);
    lamp->SetLightAmbientColor(0.2f, 0.2f, 0.2f, 1);
    lamp->SetLightSpecularColor(0, 0, 0, 1);
    lamp->SetLightRange(kLightRange);
    // Constant 1, linear 0.02, no quadratic part: the same divisor the shader baseline computes
    // and the fixed-function one gets from its defaults plus the linear term.
    lamp->SetLightAttenuation(1, kLinearAttenuation, 0);

    Ref<Bitmap> bitmap = New<Bitmap>(mCore);
    Ref<Texture> texture = New<Texture>(mCore);
    Ref<Material> material = New<Material>(mCore);
    if (!bitmap || !texture || !material) return false;
    bitmap->SetPixelFormat(PixelFormat::kBGRA);
    bitmap->SetBitmapWidth(256);
    bitmap->SetBitmapHeight(256);
    bitmap->SetBitmapMipMap(true);
    // Zero means success here. The pixels may be written only between Lock and Unlock.
    if (bitmap->Lock(nullptr, BitmapLock::kWrite) != 0) return false;
    // Copied row by row because the bitmap's pitch need not equal 256 * 4 bytes. The first row of
    // the source stays the first row, as in the baselines' upload, so the checks line up.
    for (int y = 0; y < 256; ++y)
      std::memcpy(bitmap->GetPixels() + static_cast<size_t>(y) * bitmap->GetPitch(),
                  &mGround.texture[static_cast<size_t>(y) * 256], 256 * 4);
    bitmap->Unlock(nullptr);
    AppendFrame(texture.get(), bitmap.get());
    SetGroundColours(material.get());

    // All patches share one material and one texture, as they do in both baselines; only geometry
    // and place differ.
    for (const Patch& p : mGround.patches)
      if (!AddMesh(p.positions, p.normals, &p.uvs, p.indices, p.x, p.y, material.get(), texture.get()))
        return false;

    Ref<Material> glass = New<Material>(mCore);
    if (!glass) return false;
    // Starts from the ground's colours and replaces only diffuse and transparency. The ambient
    // colour stays at 0.3, which is also what the baselines use for the quad.
    SetGroundColours(glass.get());
    glass->SetMaterialDiffuseColor(PackColor(0.9f, 0.3f, 0.2f, 1.0f));
    glass->SetMaterialTransparency(kQuadAlpha);
    return AddMesh(mGround.quad, mGround.quadNormals, nullptr, {0, 1, 2, 0, 2, 3}, 0, 0, glass.get(), nullptr);
  }

  // Specular and emissive are black and highlights are off, which leaves ambient and diffuse: the
  // two terms the shader baseline computes.
  static void SetGroundColours(Material* m) {
    m->SetMaterialDiffuseColor(PackColor(0.9f, 0.9f, 0.9f, 1.0f));
    m->SetMaterialAmbientColor(PackColor(0.3f, 0.3f, 0.3f, 1.0f));
    m->SetMaterialSpecularColor(0xFF000000u);
    m->SetMaterialEmissiveColor(0xFF000000u);
    m->SetSpecularEnabled(false);
  }

  // Makes one mesh with one frame holding one face segment over one vertex block. x and y become
  // the node's translation, so the positions stay in patch space. The texture layer is added only
  // when both a texture and coordinates are given; the quad passes neither.
  bool AddMesh(const std::vector<float>& positions, const std::vector<float>& normals, const std::vector<float>* uvs,
               const std::vector<uint16_t>& indices, float x, float y, Material* material, Texture* texture) {
    auto* mesh = KindCastAs<Mesh>(mScene->CreateElement(Kind::Mesh, "Patch"));
    Ref<PositionArray> p = New<PositionArray>(mCore);
    Ref<NormalArray> n = New<NormalArray>(mCore);
    Ref<FaceArray> faces = New<FaceArray>(mCore);
    Ref<VertexSegment> block = New<VertexSegment>(mCore);
    Ref<FaceSegment> segment = New<FaceSegment>(mCore);
    Ref<MeshFrame> frame = New<MeshFrame>(mCore);
    if (!mesh || !p || !n || !faces || !block || !segment || !frame) return false;
    Place(mesh->GetNode(), x, y, 0);
    // Positions and normals are walked with one index, so both must hold three values per vertex.
    for (size_t i = 0; i + 2 < positions.size(); i += 3) {
      p->AppendValue(positions[i], positions[i + 1], positions[i + 2]);
      n->AppendValue(normals[i], normals[i + 1], normals[i + 2]);
    }
    // Indices count from the start of this mesh's own vertex block; nothing has to be added for
    // earlier patches.
    for (uint16_t index : indices) faces->AppendValue(index);
    block->SetPositionArray(p.get());
    block->SetNormalArray(n.get());
    segment->SetFaceArray(faces.get());
    segment->SetMaterial(material);
    // Lists are changed through an Edit iterator, which is released before the code goes on to the
    // next list; the same pattern is repeated below for the fragments and segments.
    Iterator* it = segment->GetVertexSegments(IteratorType::Edit);
    AppendTo(it, block.get());
    segment->ReleaseVertexSegments(&it);
    if (texture && uvs) {
      Ref<UVArray> coordinates = New<UVArray>(mCore);
      Ref<TextureFragment> layer = New<TextureFragment>(mCore);
      if (!coordinates || !layer) return false;
      for (size_t i = 0; i + 1 < uvs->size(); i += 2) coordinates->AppendValue((*uvs)[i], (*uvs)[i + 1]);
      layer->SetUVArray(coordinates.get());
      layer->SetTexture(texture);
      it = segment->GetTextureFragments(IteratorType::Edit);
      AppendTo(it, layer.get());
      segment->ReleaseTextureFragments(&it);
    }
    it = frame->GetFaceSegments(IteratorType::Edit);
    AppendTo(it, segment.get());
    frame->ReleaseFaceSegments(&it);
    AppendFrame(mesh, frame.get());
    return true;
  }

  const Ground& mGround;
  PageHost mHost;
  Core* mCore = nullptr;
  ModuleContainer* mContainer = nullptr;
  Window* mWindow = nullptr;
  VideoDriver* mDriver = nullptr;
  Renderer* mRenderer = nullptr;
  Ref<SceneGraph> mScene;
};

/// The ground's texture with its mip levels, bound, made with the loaded
/// functions of renderer (a baseline's).
template <class Renderer>
GLuint MakeGroundTexture(const Renderer& r, const Ground& ground) {
  GLuint texture = 0;
  r.glGenTextures(1, &texture);
  // The texture is left bound on return. ShaderRenderer depends on that, since its Frame draws
  // without binding any texture.
  r.glBindTexture(GL_TEXTURE_2D, texture);
  r.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 256, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                 ground.texture.data());
  // Has to follow the upload, because the smaller levels are computed from level 0. Without them
  // the mipmap filter set next would make the texture incomplete.
  r.glGenerateMipmap(GL_TEXTURE_2D);
  r.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  r.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  return texture;
}

// ---------------------------------------------------------------------------
// Plain OpenGL: fixed-function calls from vertex buffers on an EGL context of
// its own, with the engine's view and projection.

#define PLAIN_GL(X)                                                                                              \
  X(glMatrixMode) X(glLoadMatrixf) X(glLightfv) X(glLightModelfv) X(glLightModeli) X(glMaterialfv) X(glEnable)   \
  X(glDisable) X(glFogi) X(glFogf) X(glFogfv) X(glTexEnvi) X(glGenTextures) X(glBindTexture) X(glTexImage2D)     \
  X(glTexParameteri) X(glGenerateMipmap) X(glVertexPointer) X(glNormalPointer) X(glTexCoordPointer)              \
  X(glEnableClientState) X(glDisableClientState) X(glDrawRangeElements) X(glClearColor) X(glClearDepth)          \
  X(glClear) X(glViewport) X(glClipControl) X(glFrontFace) X(glCullFace) X(glDepthFunc) X(glDepthMask)           \
  X(glBlendFunc) X(glAlphaFunc) X(glPolygonOffset) X(glGenFramebuffers) X(glBindFramebuffer)                     \
  X(glFramebufferTexture2D) X(glGenRenderbuffers) X(glBindRenderbuffer) X(glRenderbufferStorage)                 \
  X(glFramebufferRenderbuffer) X(glReadPixels) X(glPixelStorei) X(glCheckFramebufferStatus) X(glShadeModel)      \
  X(glGenBuffers) X(glBindBuffer) X(glBufferData) X(glDeleteBuffers) X(glDeleteTextures)                         \
  X(glDeleteFramebuffers) X(glDeleteRenderbuffers)

// The fixed-function baseline. Its GL functions are members named like the real ones, so an
// unqualified glEnable in this class calls the pointer loaded for its own context. Init uploads
// geometry and sets the lasting states once; Frame changes only what differs between ground and
// quad and puts that back, so every frame starts from the same state.
class PlainRenderer {
public:
  PlainRenderer(const Ground& ground, const Matrix4x4& view, const Matrix4x4& projection)
      : mGround(ground), mView(view), mProjection(projection) {}

  bool Init() {
    // Must come first: the loading and all the GL calls below need a context, and nothing in Init
    // makes it current again.
    if (!mTarget.Init(kWidth, kHeight, GL_RGBA8)) return false;
// Each listed name becomes a lookup by its own text, cast to the type of the declared prototype. A
// function used in this class has to be in the list, or the call would bypass the loaded pointers.
#define PLAIN_LOAD(name) name = reinterpret_cast<decltype(&::name)>(eglGetProcAddress(#name));
    PLAIN_GL(PLAIN_LOAD)
#undef PLAIN_LOAD

    mTexture = MakeGroundTexture(*this, mGround);
    // The texel multiplies the lit colour, as the fragment shader does with vColour.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    // The vertex buffers, filled once.
    for (const Patch& p : mGround.patches) {
      Buffers b;
      glGenBuffers(1, &b.vertices);
      glGenBuffers(1, &b.indices);
      std::vector<float> interleaved;
      const size_t count = p.positions.size() / 3;
      // Eight floats, or 32 bytes, per vertex: position at byte 0, normal at 12, texture
      // coordinates at 24. Frame passes these same numbers to the pointer calls.
      interleaved.reserve(count * 8);
      for (size_t i = 0; i < count; ++i) {
        interleaved.insert(interleaved.end(), &p.positions[i * 3], &p.positions[i * 3] + 3);
        interleaved.insert(interleaved.end(), &p.normals[i * 3], &p.normals[i * 3] + 3);
        interleaved.insert(interleaved.end(), &p.uvs[i * 2], &p.uvs[i * 2] + 2);
      }
      glBindBuffer(GL_ARRAY_BUFFER, b.vertices);
      glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(interleaved.size() * 4), interleaved.data(),
                   GL_STATIC_DRAW);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.indices);
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(p.indices.size() * 2), p.indices.data(),
                   GL_STATIC_DRAW);
      // Kept for the draw call, which wants the highest index used, here 546 - 1 = 545.
      b.vertexCount = static_cast<GLuint>(count);
      b.indexCount = static_cast<GLsizei>(p.indices.size());
      b.x = p.x;
      b.y = p.y;
      mBuffers.push_back(b);
    }
    glGenBuffers(1, &mQuad);
    // The quad has no texture coordinates, so its stride is 24 bytes instead of 32.
    std::vector<float> quad;
    for (size_t i = 0; i < 4; ++i) {
      quad.insert(quad.end(), &mGround.quad[i * 3], &mGround.quad[i * 3] + 3);
      quad.insert(quad.end(), &mGround.quadNormals[i * 3], &mGround.quadNormals[i * 3] + 3);
    }
    glBindBuffer(GL_ARRAY_BUFFER, mQuad);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(quad.size() * 4), quad.data(), GL_STATIC_DRAW);
    glGenBuffers(1, &mQuadIndices);
    const uint16_t quadIndices[6] = {0, 1, 2, 0, 2, 3};
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mQuadIndices);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(quadIndices), quadIndices, GL_STATIC_DRAW);

    // The renderer's states: Direct3D matrices load unchanged, depth from 0
    // to 1, less-equal depth test, back faces culled, Gouraud shading.
    glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    glViewport(0, 0, kWidth, kHeight);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glCullFace(GL_BACK);
    glShadeModel(GL_SMOOTH);
    glMatrixMode(GL_PROJECTION);
    // The 16 floats need no transposing: rows stored one after another for row vectors are, in
    // memory, the same as the columns OpenGL expects for column vectors.
    glLoadMatrixf(mProjection.m);
    glMatrixMode(GL_MODELVIEW);
    // The view has to be loaded before the light's position is set. OpenGL transforms that
    // position by the current matrix once, at the call, and keeps it in eye space, so the patch
    // matrices loaded later in Frame don't move the lamp.
    glLoadMatrixf(mView.m);
    const float position[4] = {kLight[0], kLight[1], kLight[2], 1.0f};
    const float white[4] = {1, 1, 1, 1}, lightAmbient[4] = {0.2f, 0.2f, 0.2f, 1}, black[4] = {0, 0, 0, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT0, GL_AMBIENT, lightAmbient);
    glLightfv(GL_LIGHT0, GL_SPECULAR, black);
    // Only the linear term is set; OpenGL's defaults of 1 for the constant and 0 for the quadratic
    // term complete the formula.
    glLightfv(GL_LIGHT0, GL_LINEAR_ATTENUATION, &kLinearAttenuation);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHTING);
    // OpenGL starts with a dim grey ambient of 0.2 for the whole scene, which would brighten this
    // picture against the engine's.
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
    const float emissive[4] = {0, 0, 0, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, emissive);
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, kFogStart);
    glFogf(GL_FOG_END, kFogEnd);
    // The bytes of kFogColour written out as fractions. The same triple is repeated in the clear
    // colours and in the shader path's fog, so all of them must change together with the constant.
    const float fog[4] = {0x70 / 255.0f, 0x80 / 255.0f, 0x90 / 255.0f, 1};
    glFogfv(GL_FOG_COLOR, fog);
    // The states from here to the polygon offset are only values: the tests and blending
    // themselves are switched on around the quad in Frame.
    glAlphaFunc(GL_GEQUAL, 1.0f / 255.0f);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Negative values pull the quad's depth a little towards the eye.
    glPolygonOffset(-1, -1);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    // A row of 640 pixels is 2,560 bytes, a multiple of 4, so the rows read back are packed
    // without gaps and mPixels can be exactly width times height.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    mPixels.resize(static_cast<size_t>(kWidth) * kHeight);
    image.resize(static_cast<size_t>(kWidth) * kHeight);
    return true;
  }

  void Frame() {
    // Needed in every frame, because the paths are drawn in turn and each uses a context of its
    // own.
    MakeCurrent();
    glClearColor(0x70 / 255.0f, 0x80 / 255.0f, 0x90 / 255.0f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The ground: opaque, textured.
    const float ground[4] = {0.9f, 0.9f, 0.9f, 1}, groundAmbient[4] = {0.3f, 0.3f, 0.3f, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, ground);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, groundAmbient);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, mTexture);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    for (const Buffers& b : mBuffers) {
      Matrix4x4 modelView = mView;
      // The patch's translation, ahead of the view.
      for (int c = 0; c < 4; ++c) modelView.m[12 + c] += b.x * mView.m[c] + b.y * mView.m[4 + c];
      glLoadMatrixf(modelView.m);
      glBindBuffer(GL_ARRAY_BUFFER, b.vertices);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.indices);
      // With a buffer bound, the pointer arguments are byte offsets into it, so the buffers have
      // to be bound before these calls.
      glVertexPointer(3, GL_FLOAT, 32, reinterpret_cast<const void*>(0));
      glNormalPointer(GL_FLOAT, 32, reinterpret_cast<const void*>(12));
      glTexCoordPointer(2, GL_FLOAT, 32, reinterpret_cast<const void*>(24));
      glDrawRangeElements(GL_TRIANGLES, 0, b.vertexCount - 1, b.indexCount, GL_UNSIGNED_SHORT, nullptr);
    }
    // The quad: blended, untextured, without depth writes, pulled forward.
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_TEXTURE_2D);
    const float glass[4] = {0.9f, 0.3f, 0.2f, kQuadAlpha};
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, glass);
    // The quad's corners are in world space, so the last patch's matrix must be replaced by the
    // plain view.
    glLoadMatrixf(mView.m);
    // The quad is drawn after the ground, since blending mixes with what is already in the frame.
    glEnable(GL_BLEND);
    glEnable(GL_ALPHA_TEST);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glDepthMask(GL_FALSE);
    glBindBuffer(GL_ARRAY_BUFFER, mQuad);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mQuadIndices);
    glVertexPointer(3, GL_FLOAT, 24, reinterpret_cast<const void*>(0));
    glNormalPointer(GL_FLOAT, 24, reinterpret_cast<const void*>(12));
    glDrawRangeElements(GL_TRIANGLES, 0, 3, 6, GL_UNSIGNED_SHORT, nullptr);
    // Has to be restored before the next frame: glClear obeys the depth mask, so with writes still
    // off the old depths would survive the clear.
    glDepthMask(GL_TRUE);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_BLEND);
    // Present: read the frame and write it top-down into an image.
    glReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, mPixels.data());
    // OpenGL delivers the bottom row first, so row 0 of the image comes from row 479 of the
    // pixels. This copy belongs to the timed frame, to match the work the engine does when
    // presenting.
    for (int y = 0; y < kHeight; ++y)
      std::memcpy(&image[static_cast<size_t>(y) * kWidth], &mPixels[static_cast<size_t>(kHeight - 1 - y) * kWidth],
                  kWidth * 4);
  }

  void MakeCurrent() { mTarget.MakeCurrent(); }

  ~PlainRenderer() {
    // Without a context there is nothing to delete and no pointer to call. mTarget is a member, so
    // the context still exists while this body runs.
    if (!mTarget.HasContext()) return;
    MakeCurrent();
    // Null if Init ended before the functions were loaded. Names still 0 do no harm, as OpenGL
    // ignores them when deleting.
    if (glDeleteBuffers) {
      for (const Buffers& b : mBuffers) {
        glDeleteBuffers(1, &b.vertices);
        glDeleteBuffers(1, &b.indices);
      }
      glDeleteBuffers(1, &mQuad);
      glDeleteBuffers(1, &mQuadIndices);
      glDeleteTextures(1, &mTexture);
    }
  }

  std::vector<uint32_t> image;  // 0xAARRGGBB, top row first

private:
  // One patch's two buffers with what its draw call needs: vertex and index count and the place to
  // translate it to.
  struct Buffers {
    GLuint vertices = 0, indices = 0, vertexCount = 0;
    GLsizei indexCount = 0;
    float x = 0, y = 0;
  };
  template <class Renderer>
  friend GLuint MakeGroundTexture(const Renderer& r, const Ground& ground);
// Declares one private pointer per listed function, null until Init loads it. Being private, they
// are the reason MakeGroundTexture has to be a friend.
#define PLAIN_MEMBER(name) decltype(&::name) name = nullptr;
  PLAIN_GL(PLAIN_MEMBER)
#undef PLAIN_MEMBER
  const Ground& mGround;
  Matrix4x4 mView, mProjection;
  BenchGL::PlainGLTarget mTarget;
  GLuint mTexture = 0, mQuad = 0, mQuadIndices = 0;
  std::vector<Buffers> mBuffers;
  std::vector<uint32_t> mPixels;
};

// ---------------------------------------------------------------------------
// Hand-written shaders: the same picture on a 4.5 core-profile context with
// one program, all patches in one vertex and one index buffer, Gouraud
// lighting from the one point light, linear fog, the mip texture and the
// blended quad, read back as the other paths do.

#define SHADER_GL(X)                                                                                             \
  X(glCreateShader) X(glShaderSource) X(glCompileShader) X(glGetShaderiv) X(glCreateProgram) X(glAttachShader)   \
  X(glLinkProgram) X(glGetProgramiv) X(glDeleteShader) X(glDeleteProgram) X(glUseProgram)                        \
  X(glGetUniformLocation) X(glUniformMatrix4fv) X(glUniform1i) X(glUniform2f) X(glUniform3fv) X(glUniform4fv)    \
  X(glGenVertexArrays) X(glBindVertexArray) X(glDeleteVertexArrays) X(glGenBuffers) X(glBindBuffer)              \
  X(glBufferData) X(glDeleteBuffers) X(glVertexAttribPointer) X(glEnableVertexAttribArray) X(glGenTextures)      \
  X(glBindTexture) X(glTexImage2D) X(glTexParameteri) X(glGenerateMipmap) X(glDeleteTextures) X(glEnable)        \
  X(glDisable) X(glClearColor) X(glClearDepth) X(glClear) X(glViewport) X(glClipControl) X(glFrontFace)          \
  X(glCullFace) X(glDepthFunc) X(glDepthMask) X(glBlendFunc) X(glPolygonOffset) X(glDrawElementsBaseVertex)      \
  X(glReadPixels) X(glPixelStorei)

// LINEAR is a placeholder that BuildProgram replaces with a number, so this text doesn't compile
// as it stands. Light is computed per vertex and clamped before the texture is applied, as
// fixed-function lighting does. A vertex 10 units from the lamp and facing it gets (0.06 + 0.9) /
// 1.2 = 0.8. Taking mat3(uView) for normals is right only while the view has no scaling.
constexpr const char* kShaderVertex = R"(#version 450 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUV;
uniform mat4 uView, uProjection;
uniform vec2 uOffset;
uniform vec3 uLight;      // in eye space
uniform vec4 uDiffuse;    // the material's
uniform vec3 uAmbient;    // the material's times the light's
out vec4 vColour;
out vec2 vUV;
out float vDistance;
void main() {
  vec4 eye = uView * vec4(aPosition.xy + uOffset, aPosition.z, 1.0);
  gl_Position = uProjection * eye;
  vec3 toLight = uLight - eye.xyz;
  float d = length(toLight);
  float lit = max(dot(normalize(mat3(uView) * aNormal), toLight / d), 0.0);
  vColour = vec4(clamp((uAmbient + uDiffuse.rgb * lit) / (1.0 + LINEAR * d), 0.0, 1.0), uDiffuse.a);
  vUV = aUV;
  vDistance = abs(eye.z);
}
)";

// The fog factor is the share of the surface's colour: at eye depth 30 it is (45 - 30) / 30 = 0.5.
// Fog changes the colour only; alpha passes through, so the quad blends equally at any depth.
constexpr const char* kShaderFragment = R"(#version 450 core
in vec4 vColour;
in vec2 vUV;
in float vDistance;
uniform sampler2D uTexture;
uniform bool uTextured;
uniform vec3 uFogColour;
uniform vec2 uFog;  // start, end
out vec4 oColour;
void main() {
  vec4 c = uTextured ? vColour * texture(uTexture, vUV) : vColour;
  float f = clamp((uFog.y - vDistance) / (uFog.y - uFog.x), 0.0, 1.0);
  oColour = vec4(mix(uFogColour, c.rgb, f), c.a);
}
)";

// The core-profile baseline. Its context is its own, so the program, vertex array, texture and
// fixed uniforms set in Init stay in force, and Frame sends only the material, the texture switch
// and each draw's offset. It keeps the ground by reference, like the other two paths.
class ShaderRenderer {
public:
  ShaderRenderer(const Ground& ground, const Matrix4x4& view, const Matrix4x4& projection)
      : mGround(ground), mView(view), mProjection(projection) {}

  bool Init() {
    if (!mTarget.Init(kWidth, kHeight, GL_RGBA8, true)) return false;
#define SHADER_LOAD(name) name = reinterpret_cast<decltype(&::name)>(eglGetProcAddress(#name));
    SHADER_GL(SHADER_LOAD)
#undef SHADER_LOAD
    if (!BuildProgram()) return false;

    mTexture = MakeGroundTexture(*this, mGround);

    // Every patch and the quad in one buffer each: position, normal, uv.
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    auto add = [&](const std::vector<float>& positions, const std::vector<float>& normals,
                   const std::vector<float>* uvs, const std::vector<uint16_t>& faces, float x, float y) {
      const size_t count = positions.size() / 3;
      // Recorded before anything is appended, so the current sizes are this draw's start. The
      // second patch gets index offset 3,000 * 2 = 6,000 bytes and base vertex 546.
      mDraws.push_back(Draw{static_cast<GLsizei>(faces.size()), indices.size() * 2,
                            static_cast<GLint>(vertices.size() / 8), x, y});
      for (size_t i = 0; i < count; ++i) {
        vertices.insert(vertices.end(), &positions[i * 3], &positions[i * 3] + 3);
        vertices.insert(vertices.end(), &normals[i * 3], &normals[i * 3] + 3);
        // The quad gets zero coordinates, which the shader ignores when untextured, so that it
        // keeps the common stride of 8 floats.
        if (uvs)
          vertices.insert(vertices.end(), &(*uvs)[i * 2], &(*uvs)[i * 2] + 2);
        else
          vertices.insert(vertices.end(), {0.0f, 0.0f});
      }
      // Indices are copied unchanged, still counting from their own patch. The base vertex shifts
      // them when drawing, which lets 16 bits suffice although 200 patches hold 109,200 vertices.
      indices.insert(indices.end(), faces.begin(), faces.end());
    };
    for (const Patch& p : mGround.patches) add(p.positions, p.normals, &p.uvs, p.indices, p.x, p.y);
    // The quad must be added last: Frame takes the final entry for the quad and all before it for
    // ground.
    add(mGround.quad, mGround.quadNormals, nullptr, {0, 1, 2, 0, 2, 3}, 0, 0);
    glGenVertexArrays(1, &mArray);
    // Bound before the buffers are set up, because it records the attribute layout and the index
    // buffer. It stays bound, so Frame sets up neither again.
    glBindVertexArray(mArray);
    glGenBuffers(1, &mVertices);
    glBindBuffer(GL_ARRAY_BUFFER, mVertices);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * 4), vertices.data(), GL_STATIC_DRAW);
    glGenBuffers(1, &mIndices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mIndices);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 2), indices.data(),
                 GL_STATIC_DRAW);
    for (GLuint a = 0; a < 3; ++a) {
      // The offsets are 0, 12 and 24 bytes for position, normal and texture coordinates; only the
      // last has two components.
      glVertexAttribPointer(a, a == 2 ? 2 : 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<const void*>(a * 12));
      glEnableVertexAttribArray(a);
    }

    // The renderer's states, as the fixed-function path sets them.
    glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    glViewport(0, 0, kWidth, kHeight);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glCullFace(GL_BACK);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glPolygonOffset(-1, -1);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // The glUniform calls below write to the program in use, so this has to come before them.
    glUseProgram(mProgram);
    glUniformMatrix4fv(glGetUniformLocation(mProgram, "uView"), 1, GL_FALSE, mView.m);
    glUniformMatrix4fv(glGetUniformLocation(mProgram, "uProjection"), 1, GL_FALSE, mProjection.m);
    // The lamp's position carried into eye space by hand, as a row vector times the view. In the
    // fixed-function path OpenGL does this itself.
    float light[3];
    for (int r = 0; r < 3; ++r)
      light[r] = kLight[0] * mView.m[r] + kLight[1] * mView.m[4 + r] + kLight[2] * mView.m[8 + r] + mView.m[12 + r];
    glUniform3fv(glGetUniformLocation(mProgram, "uLight"), 1, light);
    const float fog[3] = {0x70 / 255.0f, 0x80 / 255.0f, 0x90 / 255.0f};
    glUniform3fv(glGetUniformLocation(mProgram, "uFogColour"), 1, fog);
    glUniform2f(glGetUniformLocation(mProgram, "uFog"), kFogStart, kFogEnd);
    glUniform1i(glGetUniformLocation(mProgram, "uTexture"), 0);
    // The material's ambient 0.3 times the lamp's 0.2 gives 0.06. It is the same for ground and
    // quad, so it is set once.
    const float ambient[3] = {0.3f * 0.2f, 0.3f * 0.2f, 0.3f * 0.2f};
    glUniform3fv(glGetUniformLocation(mProgram, "uAmbient"), 1, ambient);
    // These three change while a frame is drawn, so their locations are looked up once and kept.
    mOffset = glGetUniformLocation(mProgram, "uOffset");
    mDiffuse = glGetUniformLocation(mProgram, "uDiffuse");
    mTextured = glGetUniformLocation(mProgram, "uTextured");
    mPixels.resize(static_cast<size_t>(kWidth) * kHeight);
    image.resize(static_cast<size_t>(kWidth) * kHeight);
    return true;
  }

  void Frame() {
    mTarget.MakeCurrent();
    glClearColor(0x70 / 255.0f, 0x80 / 255.0f, 0x90 / 255.0f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const float ground[4] = {0.9f, 0.9f, 0.9f, 1}, glass[4] = {0.9f, 0.3f, 0.2f, kQuadAlpha};
    glUniform4fv(mDiffuse, 1, ground);
    glUniform1i(mTextured, 1);
    // Leaves out the last entry, the quad, which needs other states.
    const size_t patches = mDraws.size() - 1;
    for (size_t i = 0; i < patches; ++i) DrawOne(mDraws[i]);
    // The quad: blended, untextured, without depth writes, pulled forward.
    // Its alpha never falls under the fixed-function path's alpha reference.
    glUniform4fv(mDiffuse, 1, glass);
    glUniform1i(mTextured, 0);
    glEnable(GL_BLEND);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glDepthMask(GL_FALSE);
    DrawOne(mDraws.back());
    // Writes are turned on again here for the next frame's depth clear.
    glDepthMask(GL_TRUE);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_BLEND);
    glReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, mPixels.data());
    for (int y = 0; y < kHeight; ++y)
      std::memcpy(&image[static_cast<size_t>(y) * kWidth], &mPixels[static_cast<size_t>(kHeight - 1 - y) * kWidth],
                  kWidth * 4);
  }

  ~ShaderRenderer() {
    // The second test covers an Init that failed before the functions were loaded.
    if (!mTarget.HasContext() || !glDeleteBuffers) return;
    mTarget.MakeCurrent();
    glDeleteBuffers(1, &mVertices);
    glDeleteBuffers(1, &mIndices);
    glDeleteVertexArrays(1, &mArray);
    glDeleteTextures(1, &mTexture);
    if (mProgram) glDeleteProgram(mProgram);
  }

  std::vector<uint32_t> image;  // 0xAARRGGBB, top row first

private:
  // One range of the shared buffers: where its indices start, the number added to each of them,
  // and the ground offset sent to the shader.
  struct Draw {
    GLsizei indexCount = 0;
    size_t indexOffset = 0;  // in bytes
    GLint baseVertex = 0;
    float x = 0, y = 0;
  };

  void DrawOne(const Draw& d) {
    glUniform2f(mOffset, d.x, d.y);
    glDrawElementsBaseVertex(GL_TRIANGLES, d.indexCount, GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(d.indexOffset), d.baseVertex);
  }

  // Returns 0 when the text doesn't compile, after deleting the shader, so the caller only has
  // successful shaders to clean up.
  GLuint Compile(GLenum type, const std::string& text) {
    GLuint shader = glCreateShader(type);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
      glDeleteShader(shader);
      return 0;
    }
    return shader;
  }

  bool BuildProgram() {
    std::string vertex = kShaderVertex;
    const std::string linear = std::to_string(kLinearAttenuation);
    // The number becomes a GLSL literal, 0.020000. The placeholder must be present in the shader
    // text: if find failed, replace would throw.
    vertex.replace(vertex.find("LINEAR"), 6, linear);
    const GLuint vs = Compile(GL_VERTEX_SHADER, vertex), fs = Compile(GL_FRAGMENT_SHADER, kShaderFragment);
    // With either shader missing, no program is made, mProgram stays 0 and the function returns
    // false.
    if (vs && fs) {
      mProgram = glCreateProgram();
      glAttachShader(mProgram, vs);
      glAttachShader(mProgram, fs);
      glLinkProgram(mProgram);
    }
    // Once attached, a shader lives on until its program is deleted, so both can be given up here
    // whether or not linking worked.
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    GLint ok = 0;
    if (mProgram) glGetProgramiv(mProgram, GL_LINK_STATUS, &ok);
    return ok != 0;
  }

  template <class Renderer>
  friend GLuint MakeGroundTexture(const Renderer& r, const Ground& ground);
#define SHADER_MEMBER(name) decltype(&::name) name = nullptr;
  SHADER_GL(SHADER_MEMBER)
#undef SHADER_MEMBER
  const Ground& mGround;
  Matrix4x4 mView, mProjection;
  BenchGL::PlainGLTarget mTarget;
  GLuint mProgram = 0, mArray = 0, mVertices = 0, mIndices = 0, mTexture = 0;
  GLint mOffset = -1, mDiffuse = -1, mTextured = -1;
  std::vector<Draw> mDraws;
  std::vector<uint32_t> mPixels;
};

// ---------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

/// The mean difference per channel (0-255) of the two pictures.
double PictureDifference(Platform::HWND hwnd, const std::vector<uint32_t>& plain) {
  Platform::ClientImage shown(hwnd);
  // A missing picture or one of another size counts as the greatest possible difference, so it
  // can't pass for a match.
  if (!shown || shown.Width() != kWidth || shown.Height() != kHeight) return 255;
  double sum = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t a = shown.Pixel(x, y), b = plain[static_cast<size_t>(y) * kWidth + x];
      // Shifts 0, 8 and 16 pick blue, green and red; alpha is left out. The sum is spread over 3 *
      // 640 * 480 = 921,600 values, so a result of 1 means channels are off by one step on
      // average.
      for (int s = 0; s <= 16; s += 8)
        sum += std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF));
    }
  return sum / (3.0 * kWidth * kHeight);
}

// The engine goes first because the baselines take their matrices from its device, and these are
// read after its first frame. Then come each path's first-frame time, a few untimed frames, the
// picture comparison and the timed loop.
void BM_RendererAgainstPlain(benchmark::State& state) {
  const Ground ground = MakeGround(static_cast<int>(state.range(0)));
  EngineRenderer engine(ground);
  if (!engine.Init()) {
    // Reports the error and returns before the timed loop starts; the two later failures do the
    // same.
    state.SkipWithError("the engine could not make a drawing device");
    return;
  }
  // The first frames compile the shaders or take them from the cache.
  Clock::time_point t0 = Clock::now();
  engine.Frame();
  const double engineFirst = Milliseconds(Clock::now() - t0);
  Matrix4x4 view, projection;
  VideoDevice* device = engine.Device();
  if (!device || device->GetTransform(2, 0, &view) != 0 || device->GetTransform(3, 0, &projection) != 0) {
    state.SkipWithError("no matrices from the engine's device");
    return;
  }
  PlainRenderer plain(ground, view, projection);
  if (!plain.Init()) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  t0 = Clock::now();
  plain.Frame();
  const double plainFirst = Milliseconds(Clock::now() - t0);
  ShaderRenderer shader(ground, view, projection);
  // The clock starts before Init here, because this path compiles its shaders there. The plain
  // path's time covers its first Frame only.
  t0 = Clock::now();
  if (!shader.Init()) {
    state.SkipWithError("no core-profile OpenGL context");
    return;
  }
  shader.Frame();
  const double shaderFirst = Milliseconds(Clock::now() - t0);
  // Untimed frames for all three paths, so that one-off work of the early frames stays out of the
  // rates. The pictures compared next are then from each path's latest frame.
  for (int i = 0; i < 3; ++i) {
    engine.Frame();
    plain.Frame();
    shader.Frame();
  }
  const double difference = PictureDifference(engine.Hwnd(), plain.image);
  const double shaderDifference = PictureDifference(engine.Hwnd(), shader.image);
  // The engine, then both baselines in turn, every iteration.
  Clock::duration shaderTime{};
  const auto [engineTime, plainTime] = BenchRuns::TimeAlternately(
      state, [&] { engine.Frame(); },
      [&] {
        plain.Frame();
        // TimeAlternately measures two functions, so the second one runs both baselines and the
        // shader part is timed inside it. If the pair takes 5 ms and the shader frame 2 ms, the
        // plain frame is charged the other 3 ms. Each frame ends with its read-back, which waits
        // for the drawing, so no path's work spills into the next one's time.
        const Clock::time_point s0 = Clock::now();
        shader.Frame();
        shaderTime += Clock::now() - s0;
      });
  const double frames = static_cast<double>(state.iterations());
  const double engineFps = frames / std::chrono::duration<double>(engineTime).count();
  const double plainFps = frames / std::chrono::duration<double>(plainTime - shaderTime).count();
  const double shaderFps = frames / std::chrono::duration<double>(shaderTime).count();
  state.counters["triangles"] = ground.triangles;
  state.counters["engine_fps"] = engineFps;
  state.counters["plain_fps"] = plainFps;
  // Above 1 the engine is faster than the baseline.
  state.counters["ratio"] = engineFps / plainFps;
  state.counters["shader_fps"] = shaderFps;
  state.counters["shader_ratio"] = engineFps / shaderFps;
  state.counters["shader_first_ms"] = shaderFirst;
  state.counters["shader_difference"] = shaderDifference;
  state.counters["engine_first_ms"] = engineFirst;
  state.counters["plain_first_ms"] = plainFirst;
  state.counters["picture_difference"] = difference;
}
BENCHMARK(BM_RendererAgainstPlain)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

/// The console table, then one line per size with the ratio against the
/// aim of 0.9.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}  // no colours: the summary follows in plain text
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) mRuns.push_back(run);
    ConsoleReporter::ReportRuns(runs);
  }
  void Summary(const char* cache) const {
    for (const Run& run : mRuns) {
      auto get = [&](const char* name) {
        // A counter that is missing reads as 0, so its ratio counts as not met.
        auto it = run.counters.find(name);
        return it == run.counters.end() ? 0.0 : it->second.value;
      };
      // The aim is tested on the unrounded value: 0.896 prints as 0.90 and still says NOT met.
      const double ratio = get("ratio");
      std::printf(
          "%s shader cache, %6.0f triangles: engine %6.1f fps, plain OpenGL %6.1f fps, ratio %.2f (aim 0.90: %s); "
          "first frame %.0f ms against %.0f ms; pictures differ by %.2f per channel\n",
          cache, get("triangles"), get("engine_fps"), get("plain_fps"), ratio, ratio >= 0.9 ? "met" : "NOT met",
          get("engine_first_ms"), get("plain_first_ms"), get("picture_difference"));
      const double shaderRatio = get("shader_ratio");
      std::printf(
          "%s shader cache, %6.0f triangles: shader baseline %.1f fps, ratio %.2f (aim 0.90: %s); "
          "first frame %.0f ms; pictures differ by %.2f per channel\n",
          cache, get("triangles"), get("shader_fps"), shaderRatio, shaderRatio >= 0.9 ? "met" : "NOT met",
          get("shader_first_ms"), get("shader_difference"));
    }
  }

private:
  std::vector<Run> mRuns;
};

int RunBenchmarks(int argc, char** argv) {
  Platform::InitProgramMemory();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The label that the parent process puts into the environment, cold or warm. It is used only in
  // the printed text.
  const char* cache = std::getenv("MRV_BENCH_CACHE");
  reporter.Summary(cache ? cache : "given");
  benchmark::Shutdown();
  return 0;
}

int RunChild(const std::vector<std::string>& args, const std::string& cache, const char* state) {
  // Output still buffered here would otherwise appear after the child's, putting the headings in
  // the wrong place when stdout goes to a file or pipe.
  std::fflush(stdout);
  return BenchRuns::RunChild(args, cache, {std::string("MRV_BENCH_CACHE=") + state});
}

}  // namespace

int main(int argc, char** argv) {
  // Decides the role of this process: with the variable set it measures, without it it starts the
  // children. A child started without it would start children of its own.
  if (std::getenv("MRV_BENCH_CHILD")) return RunBenchmarks(argc, argv);
  const char* tmp = std::getenv("TMPDIR");
  int result = 0;
  // Each size in two children sharing a new cache folder: the first finds
  // it empty, the second filled.
  for (const char* size : {"10000", "50000", "200000"}) {
    // An empty TMPDIR is treated like an unset one. mkdtemp overwrites the six X characters in
    // place, so the string then holds the real folder name.
    std::string cache = std::string(tmp && *tmp ? tmp : "/tmp") + "/mrv-shader-cache-XXXXXX";
    if (!mkdtemp(cache.data())) return 1;
    // Built afresh for each size, so filters don't pile up. The slash after the size ends the
    // number: without it, 10000 would also match a size such as 100000.
    std::vector<std::string> args(argv, argv + argc);
    args.push_back(std::string("--benchmark_filter=BM_RendererAgainstPlain/") + size + "/");
    // The order matters: the first child fills the folder that the second one finds warm.
    for (const char* state : {"cold", "warm"}) {
      std::printf("\n== %s triangles, %s shader cache ==\n", size, state);
      // Every child runs even if an earlier one failed; any nonzero result makes the final one
      // nonzero.
      result |= RunChild(args, cache, state);
    }
    // With an error code given, a folder that can't be removed doesn't throw and doesn't change
    // the result.
    std::error_code ec;
    std::filesystem::remove_all(cache, ec);
  }
  return result;
}
