// Pixel tests of the renderer through the real drawing device: small scenes
// built here are drawn by Render and Present into a 32 x 32 engine window,
// whose client image is sampled (tolerance 2 per channel).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ElementContainer.h"
#include "core/Iterator.h"
#include "core/SystemApp.h"
#include "interfaces/Renderer.h"
#include "scene/Animatable.h"
#include "scene/Bitmap.h"
#include "scene/Camera.h"
#include "scene/CameraFrame.h"
#include "scene/Light.h"
#include "scene/LightFrame.h"
#include "scene/Material.h"
#include "scene/Mesh.h"
#include "scene/MeshFrame.h"
#include "scene/PixelFormat.h"
#include "scene/SceneGraph.h"
#include "scene/Texture.h"
#include "scene/Viewport.h"
#include "scene/ViewportFrame.h"
#include "script/ScriptKinds.h"
#include "tests/scene/GeometryTestSupport.h"
#include "tests/viewer/video/VideoTestSupport.h"
#include "viewer/RendererImp.h"

using namespace VideoTest;
using MRV2Test::SegmentBuilder;

namespace {

constexpr int kSize = 32;
constexpr float kPi = 3.14159265f;
constexpr uint32_t kClear = 0xFF203040u;

/// The first element of an Animatable's frame list.
template <class T>
T* FirstFrameOf(Element* owner) {
  Animatable* a = InterfaceOf<Animatable>(owner);
  Iterator* it = a ? a->GetFrames(IteratorType::Read) : nullptr;
  if (!it) return nullptr;
  it->First();
  T* frame = it->IsEnd() ? nullptr : KindCastAs<T>(static_cast<Element*>(it->GetCurrent()));
  a->ReleaseFrames(&it);
  return frame;
}

template <class T>
void AppendFrame(Element* owner, T* frame) {
  Animatable* a = InterfaceOf<Animatable>(owner);
  Iterator* it = a->GetFrames(IteratorType::Edit);
  it->Append(static_cast<Element*>(frame));
  a->ReleaseFrames(&it);
}

/// A scene with a camera at the origin looking along -z (a 90-degree view,
/// so at distance z the view spans -z to z both ways) and a viewport whose
/// background is kClear, drawn by the core's renderer on the window's
/// device.
class RendererPixels : public EngineFixture {
public:
  explicit RendererPixels(int width = kSize, int height = kSize) : EngineFixture(width, height) {
    RegisterScriptKinds(Creators());
    scene = KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0));
    if (!scene) return;
    scene->AddRef();
    core->SetInstance(Kind::SceneGraph, scene);
    renderer = AcquireInstanceAs<Renderer>(core.get());
    device = Driver()->CreateDevice();
    if (!renderer || !device) return;
    renderer->SetDevice(device);
    auto* camera = KindCastAs<Camera>(scene->CreateElement(Kind::Camera, "Eye"));
    std::vector<float> identity = MRV2Test::Identity();
    camera->GetNode()->SetWorldMatrixData(identity.data());
    lens = FirstFrameOf<CameraFrame>(camera);
    lens->SetCameraFOV(kPi / 2);
    lens->SetClipPlanes(1.0f, 100.0f);
    auto* viewport = KindCastAs<Viewport>(scene->CreateElement(Kind::Viewport, "View"));
    view = FirstFrameOf<ViewportFrame>(viewport);
    view->SetViewportBackgroundColor(kClear);
    view->SetViewportMinLight(0);
  }
  ~RendererPixels() {
    if (renderer) {
      renderer->SetDevice(nullptr);
      renderer->Release();
    }
    core->SetInstance(Kind::SceneGraph, nullptr);
    if (scene) scene->Release();
  }
  bool Ready() const { return scene && renderer && device && lens && view; }

  /// A square of side 2 x half facing the camera, centred at (x, y, -z),
  /// with normals towards the camera, lit per lightMode (1 lit, 3 unlit with
  /// its vertex colours) in material's colours.
  Mesh* AddQuad(float x, float y, float z, float half, Material* material, int lightMode = 1,
                uint32_t vertexColour = 0xFFFFFFFFu) {
    auto* mesh = KindCastAs<Mesh>(scene->CreateElement(Kind::Mesh, "Quad"));
    std::vector<float> world = MRV2Test::Translate(x, y, -z);
    mesh->GetNode()->SetWorldMatrixData(world.data());
    mesh->SetValue(2, lightMode);
    SegmentBuilder segment(core.get());
    segment.AddBlock({{-half, -half, 0}, {half, -half, 0}, {half, half, 0}, {-half, half, 0}}, nullptr,
                     {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
    segment.SetFaces({0, 1, 2, 0, 2, 3});
    if (lightMode > 1) segment.SetColours({vertexColour, vertexColour, vertexColour, vertexColour});
    if (material) segment->SetMaterial(material);
    auto frame = MRV2Test::Make<MeshFrame>(core.get());
    Iterator* it = frame->GetFaceSegments(IteratorType::Edit);
    it->Append(static_cast<Element*>(segment.get()));
    frame->ReleaseFaceSegments(&it);
    AppendFrame(mesh, frame.get());
    quads.push_back(segment);
    return mesh;
  }

  /// An unlit 2D rectangle of one colour over the view pixels x0 to x1 and
  /// y0 to y1 of a width x height view.
  void AddViewRect(int width, int height, int x0, int y0, int x1, int y1, uint32_t colour) {
    auto* mesh = KindCastAs<Mesh>(scene->CreateElement(Kind::Mesh, "Rect"));
    std::vector<float> identity = MRV2Test::Identity();
    mesh->GetNode()->SetWorldMatrixData(identity.data());
    mesh->SetValue(2, 3);
    mesh->SetMeshIs2D(1);
    auto nx = [&](int x) { return 2.0f * static_cast<float>(x) / static_cast<float>(width) - 1.0f; };
    auto ny = [&](int y) { return 1.0f - 2.0f * static_cast<float>(y) / static_cast<float>(height); };
    SegmentBuilder segment(core.get());
    segment.AddBlock({{nx(x0), ny(y1), 0.5f}, {nx(x1), ny(y1), 0.5f}, {nx(x1), ny(y0), 0.5f}, {nx(x0), ny(y0), 0.5f}});
    segment.SetFaces({0, 1, 2, 0, 2, 3});
    segment.SetColours({colour, colour, colour, colour});
    auto frame = MRV2Test::Make<MeshFrame>(core.get());
    Iterator* it = frame->GetFaceSegments(IteratorType::Edit);
    it->Append(static_cast<Element*>(segment.get()));
    frame->ReleaseFaceSegments(&it);
    AppendFrame(mesh, frame.get());
    quads.push_back(segment);
  }

  /// Saves a snapshot at level into the temporary folder and loads it back
  /// (null when either fails).
  Ref<Bitmap> Snapshot(const std::string& name, int level) {
    auto* app = KindCastAs<SystemApp>(core->GetInstance(Kind::SystemApp));
    if (!app || !app->GetTempFolder()) return Ref<Bitmap>();
    std::string path = app->GetTempFolder();
    if (path.back() != '/') path += '/';
    path += name;
    std::remove(path.c_str());
    if (renderer->SaveImage(path.c_str(), level, 0) != 0) return Ref<Bitmap>();
    Ref<Bitmap> saved = MRV2Test::Make<Bitmap>(core.get());
    saved->SetFilePath(path.c_str());
    const bool loaded = saved->Load(nullptr) == 0;
    std::remove(path.c_str());
    return loaded ? saved : Ref<Bitmap>();
  }

  /// A lit material: diffuse colour, nothing else.
  Ref<Material> Diffuse(uint32_t colour) {
    Ref<Material> m = MRV2Test::Make<Material>(core.get());
    m->SetMaterialDiffuseColor(colour);
    m->SetMaterialAmbientColor(0xFF000000u);
    m->SetMaterialSpecularColor(0xFF000000u);
    m->SetMaterialEmissiveColor(0xFF000000u);
    m->SetSpecularEnabled(false);
    return m;
  }

  /// A texture whose one frame is a width x height bitmap of 0xAARRGGBB
  /// texels, top row first.
  Ref<Texture> MakeTexture(int width, int height, const std::vector<uint32_t>& texels) {
    Ref<Bitmap> bitmap = MRV2Test::Make<Bitmap>(core.get());
    bitmap->SetPixelFormat(PixelFormat::kBGRA);
    bitmap->SetBitmapWidth(width);
    bitmap->SetBitmapHeight(height);
    EXPECT_EQ(bitmap->Lock(nullptr, BitmapLock::kWrite), 0);
    for (int y = 0; y < height; ++y)
      std::memcpy(bitmap->GetPixels() + static_cast<size_t>(y) * bitmap->GetPitch(),
                  &texels[static_cast<size_t>(y) * width], static_cast<size_t>(width) * 4);
    bitmap->Unlock(nullptr);
    Ref<Texture> texture = MRV2Test::Make<Texture>(core.get());
    AppendFrame(texture.get(), bitmap.get());
    return texture;
  }

  /// A point light at (x, y, z) with this diffuse colour.
  LightFrame* AddLight(float x, float y, float z, float r, float g, float b) {
    auto* light = KindCastAs<Light>(scene->CreateElement(Kind::Light, "Lamp"));
    std::vector<float> world = MRV2Test::Translate(x, y, z);
    light->GetNode()->SetWorldMatrixData(world.data());
    auto* frame = FirstFrameOf<LightFrame>(light);
    frame->SetLightDiffuseColor(r, g, b, 1.0f);
    frame->SetLightAmbientColor(0, 0, 0, 1.0f);
    frame->SetLightSpecularColor(0, 0, 0, 1.0f);
    return frame;
  }

  /// One frame: Render and Present.
  void Frame() {
    scene->RequestRedraw(2, 1);
    renderer->Render(scene);
    renderer->Present();
  }

  /// The pixel at the centre of the view-space point (x, y, -z).
  uint32_t At(float x, float y, float z) {
    const int px = static_cast<int>(std::floor((x / z + 1.0f) * 0.5f * kSize));
    const int py = static_cast<int>(std::floor((1.0f - y / z) * 0.5f * kSize));
    return ClientPixel(px, py);
  }

  SceneGraph* scene = nullptr;
  Renderer* renderer = nullptr;
  VideoDevice* device = nullptr;
  CameraFrame* lens = nullptr;
  ViewportFrame* view = nullptr;
  std::vector<SegmentBuilder> quads;
};

/// 0xRRGGBB of a colour scaled per channel by f.
uint32_t Scaled(uint32_t colour, double f) {
  return Rgb(((colour >> 16) & 0xFF) * f, ((colour >> 8) & 0xFF) * f, (colour & 0xFF) * f);
}

}  // namespace

TEST(RendererDraw, AnEmptySceneShowsTheViewportBackgroundColour) {
  RendererPixels f;
  ASSERT_TRUE(f.Ready());
  f.Frame();
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}, {16, 16}})
    EXPECT_RGB(f.ClientPixel(x, y), kClear & 0xFFFFFFu) << x << ", " << y;
  // A new background colour reaches the next frame.
  f.view->SetViewportBackgroundColor(0xFF80C000u);
  f.Frame();
  EXPECT_RGB(f.ClientPixel(16, 16), 0x80C000u);
}

TEST(RendererDraw, AQuadRightOfAndAboveTheViewAxisShowsAtTheTopRight) {
  RendererPixels f;
  ASSERT_TRUE(f.Ready());
  f.AddQuad(2.5f, 2.5f, 5.0f, 1.5f, nullptr, 3, 0xFFFF0000u);
  f.Frame();
  EXPECT_RGB(f.At(2.5f, 2.5f, 5.0f), 0xFF0000u);
  for (auto [x, y] : {std::pair{-2.5f, 2.5f}, {2.5f, -2.5f}, {-2.5f, -2.5f}})
    EXPECT_RGB(f.At(x, y, 5.0f), kClear & 0xFFFFFFu) << x << ", " << y;
}

TEST(RendererDraw, LinearFogBlendsTowardsTheFogColourWithDistance) {
  RendererPixels f;
  ASSERT_TRUE(f.Ready());
  const uint32_t fog = 0xFF00FF80u, colour = 0xFFFF0000u;
  f.view->SetViewportFogMode(3);
  f.view->SetViewportFogColor(fog);
  f.view->SetViewportFogStart(4.0f);
  f.view->SetViewportFogEnd(16.0f);
  // Four quads side by side at growing distances: before the start, a
  // quarter, three quarters and past the end of the fog range.
  const float depths[] = {3.0f, 7.0f, 13.0f, 20.0f};
  const float columns[] = {-0.75f, -0.25f, 0.25f, 0.75f};  // fractions of the view's half width
  for (int i = 0; i < 4; ++i) f.AddQuad(columns[i] * depths[i], 0, depths[i], 0.2f * depths[i], nullptr, 3, colour);
  f.Frame();
  for (int i = 0; i < 4; ++i) {
    const double kept = std::clamp((16.0 - depths[i]) / 12.0, 0.0, 1.0);
    const uint32_t expected = Rgb(255 * kept, 255 * (1 - kept), 128 * (1 - kept));
    EXPECT_RGB(f.At(columns[i] * depths[i], 0, depths[i]), expected) << "depth " << depths[i];
  }
  // Fog off again: the far quad shows its own colour.
  f.view->SetViewportFogMode(0);
  f.Frame();
  EXPECT_RGB(f.At(columns[3] * depths[3], 0, depths[3]), 0xFF0000u);
}

TEST(RendererDraw, AQuadIsLitByAPointLightFromItsMaterial) {
  RendererPixels f;
  ASSERT_TRUE(f.Ready());
  const uint32_t diffuse = 0xFFC86432u;
  Ref<Material> material = f.Diffuse(diffuse);
  f.AddQuad(0, 0, 5.0f, 1.0f, material.get());
  // On the quad's axis, 4 in front of it: every corner sees the light at
  // the same angle, cos = 4 / sqrt(18).
  LightFrame* light = f.AddLight(0, 0, -1.0f, 1.0f, 0.5f, 1.0f);
  const double cosine = 4.0 / std::sqrt(18.0), attenuated = cosine / (1 + 0.25 * std::sqrt(18.0));
  struct Case {
    const char* what;
    float a0, a1, range;
    double scale[3];
  } cases[] = {
      {"no attenuation", 1, 0, 100, {cosine, 0.5 * cosine, cosine}},
      {"linear attenuation", 1, 0.25f, 100, {attenuated, 0.5 * attenuated, attenuated}},
      {"out of range", 1, 0, 3, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    light->SetLightAttenuation(c.a0, c.a1, 0);
    light->SetLightRange(c.range);
    f.Frame();
    const uint32_t expected = Rgb(((diffuse >> 16) & 0xFF) * c.scale[0], ((diffuse >> 8) & 0xFF) * c.scale[1],
                                  (diffuse & 0xFF) * c.scale[2]);
    EXPECT_RGB(f.At(0, 0, 5.0f), expected) << c.what;
    EXPECT_RGB(f.At(0.8f, 0.8f, 5.0f), expected) << c.what;
  }
  // A minimum light raises the unlit quad to that share of its diffuse
  // colour.
  light->SetLightRange(3);
  f.view->SetViewportMinLight(0xFF666666u);
  f.Frame();
  EXPECT_RGB(f.At(0, 0, 5.0f), Scaled(diffuse, 0.4));
}

TEST(RendererDraw, TheBackgroundPictureIsStretchedOverTheView) {
  RendererPixels f;
  ASSERT_TRUE(f.Ready());
  // 4 x 4 texels: a 2 x 2 block of one colour in each quarter.
  const uint32_t r = 0xFFFF0000u, g = 0xFF00FF00u, b = 0xFF0000FFu, w = 0xFFFFFFFFu;
  Ref<Texture> picture = f.MakeTexture(4, 4, {r, r, g, g, r, r, g, g, b, b, w, w, b, b, w, w});
  f.view->SetBackground(picture.get());
  f.Frame();
  EXPECT_RGB(f.ClientPixel(8, 8), 0xFF0000u);
  EXPECT_RGB(f.ClientPixel(24, 8), 0x00FF00u);
  EXPECT_RGB(f.ClientPixel(8, 24), 0x0000FFu);
  EXPECT_RGB(f.ClientPixel(24, 24), 0xFFFFFFu);
  // A quad is drawn over the picture.
  f.AddQuad(0, 0, 5.0f, 1.0f, nullptr, 3, 0xFF808080u);
  f.Frame();
  EXPECT_RGB(f.ClientPixel(16, 16), 0x808080u);
  EXPECT_RGB(f.ClientPixel(2, 2), 0xFF0000u);
}

TEST(RendererDraw, ASecondTextureLayerIsBlendedAtItsTextureFactor) {
  RendererPixels f;
  ASSERT_TRUE(f.Ready());
  const uint32_t first = 0xFF2040C0u, second = 0xFFE0E020u;
  Ref<Texture> base = f.MakeTexture(2, 2, {first, first, first, first});
  Ref<Texture> top = f.MakeTexture(2, 2, {second, second, second, second});
  // Lit without a material or lights: the default material's white
  // emissive colour shows each layer's texture as it is.
  f.AddQuad(0, 0, 5.0f, 2.0f, nullptr);
  f.quads.back().AddLayer(4, base.get());
  TextureFragment* upper = f.quads.back().AddLayer(4, top.get());
  upper->SetTextureFactor(0.25f);
  f.Frame();
  auto mix = [](uint32_t a, uint32_t b, double t) {
    auto ch = [&](int s) { return ((a >> s) & 0xFF) * (1 - t) + ((b >> s) & 0xFF) * t; };
    return Rgb(ch(16), ch(8), ch(0));
  };
  EXPECT_RGB(f.At(0, 0, 5.0f), mix(first, second, 0.25));
  // A minimum light only raises the emissive colour: the default
  // material's white stays, and so does the blend.
  f.view->SetViewportMinLight(0xFF808080u);
  f.Frame();
  EXPECT_RGB(f.At(0, 0, 5.0f), mix(first, second, 0.25));
  upper->SetTextureFactor(1.0f);
  f.Frame();
  EXPECT_RGB(f.At(0, 0, 5.0f), second & 0xFFFFFFu);
}

TEST(RendererDraw, TheSavedImageShowsTheViewTheRightWayUp) {
  RendererPixels f;
  ASSERT_TRUE(f.Ready());
  auto* app = KindCastAs<SystemApp>(f.core->GetInstance(Kind::SystemApp));
  ASSERT_TRUE(app && app->GetTempFolder());
  std::string path = app->GetTempFolder();
  if (path.back() != '/') path += '/';
  path += "view.png";
  // The quad of the top right, saved at level 0 (4 x 4 supersampled
  // tiles).
  f.AddQuad(2.5f, 2.5f, 5.0f, 1.5f, nullptr, 3, 0xFFFF0000u);
  f.Frame();
  ASSERT_EQ(f.renderer->SaveImage(path.c_str(), 0, 0), 0);
  Ref<Bitmap> saved = MRV2Test::Make<Bitmap>(f.core.get());
  saved->SetFilePath(path.c_str());
  ASSERT_EQ(saved->Load(nullptr), 0);
  ASSERT_EQ(saved->GetBitmapWidth(), kSize);
  ASSERT_EQ(saved->GetBitmapHeight(), kSize);
  ASSERT_EQ(saved->Lock(nullptr, BitmapLock::kRead), 0);
  // 0xRRGGBB of the saved pixel (x, y), by the image's channel masks.
  auto pixel = [&](int x, int y) {
    const int bytes = saved->GetBitsPerPixel() / 8;
    uint32_t p = 0;
    std::memcpy(&p, saved->GetPixels() + static_cast<size_t>(y) * saved->GetPitch() + bytes * x, bytes);
    auto channel = [&](uint32_t mask) { return mask ? (p & mask) >> __builtin_ctz(mask) : 0u; };
    return (channel(saved->GetRedMask()) << 16) | (channel(saved->GetGreenMask()) << 8) |
           channel(saved->GetBlueMask());
  };
  EXPECT_RGB(pixel(24, 8), 0xFF0000u);
  EXPECT_RGB(pixel(24, 24), kClear & 0xFFFFFFu);
  EXPECT_RGB(pixel(8, 8), kClear & 0xFFFFFFu);
  saved->Unlock(nullptr);
}

TEST(RendererDraw, SnapshotTilesShowExactlyTheirPieceOfTheView) {
  // A rectangle with edges at whole view pixels, none on a tile border;
  // every level must put each edge at 2^level times its view position and
  // keep both colours flat across the tiles' seams. A background picture
  // is resampled to the device's texture first: its edges are where the
  // normal frame shows them.
  constexpr int kLeft = 37, kTop = 29, kRight = 151, kBottom = 111;
  constexpr uint32_t kRed = 0xFFFF0000u;
  // Drawn as a 2D mesh, or as a background picture of the view's size.
  const std::pair<int, int> sizes[] = {{200, 156}, {201, 157}, {203, 155}};
  for (auto [width, height] : sizes) {
    for (int level = 0; level <= 2; ++level) {
      for (bool picture : {false, true}) {
        const std::string which = std::to_string(width) + " x " + std::to_string(height) + " level " +
                                  std::to_string(level) + (picture ? ", background picture" : ", 2D mesh");
        RendererPixels f(width, height);
        ASSERT_TRUE(f.Ready());
        if (f.device->GetDriverFlag(6) != 1) GTEST_SKIP() << "the device draws no tiles";
        Ref<Texture> background;
        if (picture) {
          std::vector<uint32_t> texels(static_cast<size_t>(width) * height, kClear);
          for (int y = kTop; y < kBottom; ++y)
            for (int x = kLeft; x < kRight; ++x) texels[static_cast<size_t>(y) * width + x] = kRed;
          background = f.MakeTexture(width, height, texels);
          f.view->SetBackground(background.get());
        } else {
          f.AddViewRect(width, height, kLeft, kTop, kRight, kBottom, kRed);
        }
        f.Frame();
        int edgeLeft = kLeft, edgeTop = kTop, edgeRight = kRight, edgeBottom = kBottom;
        if (picture) {
          Platform::ClientImage frame(f.Hwnd());
          auto red = [&](int x, int y) { return ((frame.Pixel(x, y) >> 16) & 0xFF) > 0x90; };
          edgeLeft = edgeTop = edgeRight = edgeBottom = -1;
          for (int x = 0; x < width; ++x)
            if (red(x, (kTop + kBottom) / 2)) {
              if (edgeLeft < 0) edgeLeft = x;
              edgeRight = x + 1;
            }
          for (int y = 0; y < height; ++y)
            if (red((kLeft + kRight) / 2, y)) {
              if (edgeTop < 0) edgeTop = y;
              edgeBottom = y + 1;
            }
          ASSERT_NEAR(edgeLeft, kLeft, 1) << which;
          ASSERT_NEAR(edgeBottom, kBottom, 1) << which;
        }
        Ref<Bitmap> saved = f.Snapshot("tiles.png", level);
        ASSERT_TRUE(saved) << which;
        const int n = 4 << level, scale = 1 << level;
        ASSERT_EQ(saved->GetBitmapWidth(), scale * n * (width / n)) << which;
        ASSERT_EQ(saved->GetBitmapHeight(), scale * n * (height / n)) << which;
        ASSERT_EQ(saved->Lock(nullptr, BitmapLock::kRead), 0);
        const int bytes = saved->GetBitsPerPixel() / 8;
        auto isRed = [&](int x, int y) {
          uint32_t p = 0;
          std::memcpy(&p, saved->GetPixels() + static_cast<size_t>(y) * saved->GetPitch() + bytes * x, bytes);
          const uint32_t mask = saved->GetRedMask();
          return ((p & mask) >> __builtin_ctz(mask)) > 0x90;
        };
        auto pixel = [&](int x, int y) {
          uint32_t p = 0;
          std::memcpy(&p, saved->GetPixels() + static_cast<size_t>(y) * saved->GetPitch() + bytes * x, bytes);
          auto channel = [&](uint32_t mask) { return mask ? (p & mask) >> __builtin_ctz(mask) : 0u; };
          return (channel(saved->GetRedMask()) << 16) | (channel(saved->GetGreenMask()) << 8) |
                 channel(saved->GetBlueMask());
        };
        // Edges along the rectangle's middle row and column.
        const int midX = scale * (edgeLeft + edgeRight) / 2, midY = scale * (edgeTop + edgeBottom) / 2;
        int left = -1, right = -1, top = -1, bottom = -1;
        for (int x = 0; x < saved->GetBitmapWidth(); ++x)
          if (isRed(x, midY)) {
            if (left < 0) left = x;
            right = x + 1;
          }
        for (int y = 0; y < saved->GetBitmapHeight(); ++y)
          if (isRed(midX, y)) {
            if (top < 0) top = y;
            bottom = y + 1;
          }
        EXPECT_NEAR(left, scale * edgeLeft, 1) << which;
        EXPECT_NEAR(right, scale * edgeRight, 1) << which;
        EXPECT_NEAR(top, scale * edgeTop, 1) << which;
        EXPECT_NEAR(bottom, scale * edgeBottom, 1) << which;
        // Every pixel more than 1.5 pixels from an edge has its area's
        // colour; a picture's edge pixels in the view are blends, each
        // 2^level pixels wide in the image.
        const int margin = picture ? 3 + 2 * scale : 3;  // in half pixels
        auto nearEdge = [&](int at, int edge) { return std::abs(2 * at + 1 - 2 * scale * edge) <= margin; };
        int wrong = 0;
        for (int y = 0; y < saved->GetBitmapHeight(); ++y) {
          for (int x = 0; x < saved->GetBitmapWidth(); ++x) {
            if (nearEdge(x, edgeLeft) || nearEdge(x, edgeRight) || nearEdge(y, edgeTop) || nearEdge(y, edgeBottom)) continue;
            const bool inside = x >= scale * edgeLeft && x < scale * edgeRight && y >= scale * edgeTop && y < scale * edgeBottom;
            const uint32_t expected = (inside ? kRed : kClear) & 0xFFFFFFu;
            if (!RgbNear("pixel", "expected", pixel(x, y), expected) && wrong++ == 0)
              ADD_FAILURE() << which << ": (" << x << ", " << y << ") is " << std::hex << pixel(x, y) << ", not "
                            << expected;
          }
        }
        EXPECT_EQ(wrong, 0) << which;
        saved->Unlock(nullptr);
      }
    }
  }
}

namespace {

// A stop check that answers true from its gStopAt-th question on.
int gStopAsked = 0;
int gStopAt = 0;
bool StopAtTheSetQuestion() { return ++gStopAsked >= gStopAt; }

}  // namespace

// The stop check is asked before each of the 8 x 8 tiles of level 1 and
// once more before the file is written; a true answer gives the image up
// at once and writes nothing.
TEST(RendererDraw, AStopCheckGivesTheImageUpBetweenTiles) {
  RendererPixels f;
  ASSERT_TRUE(f.Ready());
  if (f.device->GetDriverFlag(6) != 1) GTEST_SKIP() << "the device draws no tiles";
  auto* app = KindCastAs<SystemApp>(f.core->GetInstance(Kind::SystemApp));
  ASSERT_TRUE(app && app->GetTempFolder());
  const std::string path = std::string(app->GetTempFolder()) + "stopped.png";
  f.AddQuad(0, 0, 5.0f, 1.5f, nullptr, 3, 0xFFFF0000u);
  f.Frame();
  static_cast<RendererImp*>(f.renderer)->SetStopCheck(&StopAtTheSetQuestion);
  const struct {
    int stopAt, result, asked;
  } cases[] = {{1, 1, 1}, {5, 1, 5}, {65, 1, 65}, {66, 0, 65}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stopAt);
    std::remove(path.c_str());
    gStopAsked = 0;
    gStopAt = c.stopAt;
    EXPECT_EQ(f.renderer->SaveImage(path.c_str(), 1, 0), c.result);
    EXPECT_EQ(gStopAsked, c.asked);
    Ref<Bitmap> saved = MRV2Test::Make<Bitmap>(f.core.get());
    saved->SetFilePath(path.c_str());
    EXPECT_EQ(saved->Load(nullptr) == 0, c.result == 0);
  }
  std::remove(path.c_str());
  static_cast<RendererImp*>(f.renderer)->SetStopCheck(nullptr);
}
