// The engine drawing device's cost: the scene of the drawing layer's
// benchmark (50,000 lit, textured, fogged triangles at 640 x 480) drawn the
// way the renderer draws it, through the engine's video driver and
// VideoDevice, and presented into a real engine window's client image; next
// to the same scene drawn with plain OpenGL fixed-function calls.
//
// BM_EngineAgainstPlain draws one frame of each path in turn and reports
// the engine device's cost over plain OpenGL; the single-path benchmarks
// give absolute frame rates.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/VideoBenchScene.h"
#include "core/Core.h"
#include "core/Host.h"
#include "core/ModuleContainer.h"
#include "interfaces/VideoDevice.h"
#include "interfaces/VideoDriver.h"
#include "platform/ProcessMemory.h"
#include "platform/WindowBackend.h"
#include "scene/Bitmap.h"
#include "scene/Material.h"
#include "scene/SceneKinds.h"
#include "viewer/ViewerKinds.h"
#include "viewer/Win32Window.h"
#include "viewer/Window.h"
#include "viewer/video/VideoKinds.h"

using namespace VideoBench;

namespace {

// The page parameters: no antialiasing, so both paths draw 640 x 480.
class BenchHost final : public MRV2::Host {
public:
  int RunPageScript(const char*) override { return 0; }
  int OpenUrlInNewWindow(const char*) override { return 1; }
  int OpenUrl(const char*) override { return 1; }
  int PostDataToNewWindow(const char*, const void*, int) override { return 1; }
  int ResolveUrl(const char*, MRV2::String*) override { return 0; }
  int SetIntProperty(const char*, int) override { return 1; }
  // Writes only the antialiasing answer. For other names the caller's variable keeps its value
  // although the result is 0, just as ChildWindow answers for a property that was never set.
  int GetIntProperty(const char* name, int* out) override {
    if (std::strcmp(name, "realtimeantialias") == 0) *out = 0;
    return 0;
  }
  int SetStringProperty(const char*, const char*) override { return 1; }
  int GetStringProperty(const char*, MRV2::String*) override { return 0; }
};

// A raw copy of the matrix's floats, with no transposing: it relies on both types storing their
// elements in the same order.
MRV2::Matrix4x4 ToMatrix(const D3DMATRIX& d) {
  MRV2::Matrix4x4 m;
  std::memcpy(m.m, &d, sizeof(m.m));
  return m;
}

// Float render states travel through a 32-bit integer argument, so the bit pattern is passed, not
// a converted number: 1.0f becomes 0x3F800000, not 1.
uint32_t FloatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

// Init must succeed before Frame or ShowsTheScene is called, since neither checks the pointers it
// uses. The destructor copes with an Init that stopped half way.
class EngineRenderer {
public:
  bool Init() {
    MRV2::CreatorTable& kinds = MRV2::DefaultCreators();
    MRV2::RegisterViewerKinds(kinds);
    MRV2::RegisterSceneKinds(kinds);
    MRV2::RegisterVideoKinds(kinds);
    mCore = MRV2::StartCore(nullptr, nullptr, 0, nullptr);
    if (!mCore) return false;
    mContainer = MRV2::AcquireInstanceAs<MRV2::ModuleContainer>(mCore);
    // The host is set before the window and device are made, so its antialiasing answer is already
    // there for them.
    if (mContainer) mContainer->SetHost(&mHost);
    mWindow = MRV2::AcquireInstanceAs<MRV2::Window>(mCore);
    if (!mWindow || !mWindow->CreateTopLevel(0, 0, kWidth, kHeight, "bench")) return false;
    mDriver = MRV2::AcquireInstanceAs<MRV2::VideoDriver>(mCore);
    mDevice = mDriver ? mDriver->CreateDevice() : nullptr;
    // A device of another width would draw a different number of pixels, and the comparison with
    // plain OpenGL would mean nothing.
    if (!mDevice || mDevice->GetWidth() != kWidth) return false;
    MRV2::VideoDevice* d = mDevice;

    // The texture, made and filled the way scene bitmaps do it.
    const Scene& scene = TheScene();
    mTexture = d->CreateTexture(nullptr, 256, 256, 8, 8, 8, 8, 1);
    if (!mTexture) return false;
    // This reference is the renderer's own; the destructor gives it back.
    mTexture->AddRef();
    if (mTexture->Lock(nullptr, MRV2::BitmapLock::kWrite) != 0) return false;
    // Copied row by row because the pitch may be larger than the 1024 bytes of a row. Row 2, for
    // instance, starts at texel 512 in the source but at 2 * pitch in the bitmap.
    for (int y = 0; y < 256; ++y)
      std::memcpy(mTexture->GetPixels() + y * mTexture->GetPitch(), &scene.texture[static_cast<size_t>(y) * 256],
                  256 * 4);
    mTexture->Unlock(nullptr);

    MRV2::Matrix4x4 view = ToMatrix(scene.view), projection = ToMatrix(scene.projection);
    // In Direct3D's numbering 2 is the view and 3 the projection. Both hold for all frames; Frame
    // sets only 1, the world matrix, for each patch.
    d->SetTransform(2, 0, &view);
    d->SetTransform(3, 0, &projection);
    mMaterial = MRV2::KindCastAs<MRV2::Material>(mCore->Create(MRV2::Kind::Material, 0));
    if (!mMaterial) return false;
    mMaterial->AddRef();
    mMaterial->SetMaterialDiffuseColor(MRV2::PackColor(0.9f, 0.9f, 0.9f, 1.0f));
    mMaterial->SetMaterialAmbientColor(MRV2::PackColor(0.3f, 0.3f, 0.3f, 1.0f));
    // Black specular and emissive colours add nothing, which leaves the diffuse and ambient terms.
    mMaterial->SetMaterialSpecularColor(0xFF000000u);
    mMaterial->SetMaterialEmissiveColor(0xFF000000u);
    d->SetMaterial(mMaterial);
    // Fields not set below stay zero, the quadratic attenuation among them. The light therefore
    // fades as 1 / (1 + 0.02 * d): half strength at distance 50, and nothing beyond the range of
    // 60.
    D3DLIGHT7 light{};
    light.dltType = D3DLIGHT_POINT;
    light.dcvDiffuse = {1, 1, 1, 1};
    light.dcvAmbient = {0.2f, 0.2f, 0.2f, 1};
    light.dvPosition = {kLightPosition[0], kLightPosition[1], kLightPosition[2]};
    light.dvRange = 60.0f;
    light.dvAttenuation0 = 1.0f;
    light.dvAttenuation1 = 0.02f;
    d->SetLight(0, &light);
    d->EnableLight(0, 1);
    d->SetRenderState(D3DRENDERSTATE_ZENABLE, 0, D3DZB_TRUE);
    d->SetRenderState(D3DRENDERSTATE_AMBIENT, 0, 0x00202020);
    d->SetRenderState(D3DRENDERSTATE_CULLMODE, 0, D3DCULL_CCW);
    d->SetRenderState(D3DRENDERSTATE_FOGENABLE, 0, 1);
    d->SetRenderState(D3DRENDERSTATE_FOGTABLEMODE, 0, D3DFOG_LINEAR);
    // The same colour as the clear in Frame, so distant ground fades into the background.
    // ShowsTheScene compares against it too; change all three together.
    d->SetRenderState(D3DRENDERSTATE_FOGCOLOR, 0, 0x00708090);
    d->SetRenderState(D3DRENDERSTATE_FOGSTART, 0, FloatBits(kFogStart));
    d->SetRenderState(D3DRENDERSTATE_FOGEND, 0, FloatBits(kFogEnd));
    d->SetTexture(0, mTexture);
    d->SetTextureStageState(D3DTSS_MAGFILTER, 0, D3DTFG_LINEAR);
    d->SetTextureStageState(D3DTSS_MINFILTER, 0, D3DTFN_LINEAR);
    // One vertex layout serves every patch: position, normal and a texture coordinate set. Frame
    // must supply exactly these components.
    d->BeginVertexFormat(&mFormat);
    d->AddVertexComponent(MRV2::VideoDevice::kPosition, 0, 0);
    d->AddVertexComponent(MRV2::VideoDevice::kNormal, 0, 0);
    d->AddVertexComponent(MRV2::VideoDevice::kTextureSets, 1, 0);
    return d->EndVertexFormat() == 0;
  }

  void Frame() {
    const Scene& scene = TheScene();
    MRV2::VideoDevice* d = mDevice;
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF708090u, 1.0f, 0);
    d->BeginScene();
    for (const Patch& p : scene.patches) {
      // The matrix stays in force until it is replaced, so it has to be set before each patch is
      // drawn.
      MRV2::Matrix4x4 world = ToMatrix(PatchWorld(p));
      d->SetTransform(1, 0, &world);
      // Positions are three floats per vertex, so 300 floats make 100 vertices; the index count is
      // passed whole, three to a triangle.
      d->BeginStridedPrimitive(D3DPT_TRIANGLELIST, mFormat, static_cast<int>(p.positions.size() / 3),
                               static_cast<int>(p.indices.size()), p.indices.data());
      // The strides are in bytes: 12 for three floats, 8 for the two of a texture coordinate. The
      // arrays belong to the scene and outlive the draw call.
      d->SetStridedComponent(MRV2::VideoDevice::kPosition, 0, p.positions.data(), 12);
      d->SetStridedComponent(MRV2::VideoDevice::kNormal, 0, p.normals.data(), 12);
      d->SetStridedComponent(MRV2::VideoDevice::kTextureSets, 0, p.uvs.data(), 8);
      d->DrawStridedPrimitive();
    }
    d->EndScene();
    d->Present(1);
  }

  /// True when the last frame shown in the window is the lit, textured
  /// ground, not just the fog-coloured background.
  bool ShowsTheScene() {
    // Samples the middle column ten rows above the bottom edge, where near ground should cover the
    // background. The mask drops the top byte, so only the colour counts. Without a client image
    // the answer is false.
    auto* native = MRV2::InterfaceOf<MRV2::Win32Window>(mWindow);
    Platform::ClientImage image(native->GetHwnd());
    return image && (image.Pixel(kWidth / 2, kHeight - 10) & 0xFFFFFF) != 0x708090u;
  }

  // Releases in reverse order of use: texture and material before the device, the device before
  // its window, the Core last. Each null check covers an Init that failed early.
  ~EngineRenderer() {
    if (mTexture) mTexture->Release();
    if (mMaterial) mMaterial->Release();
    if (mDriver) {
      mDriver->ReleaseDevice();
      mDriver->Release();
    }
    if (mWindow) {
      mWindow->DestroyWindow();
      mWindow->Release();
    }
    if (mContainer) {
      // The container holds a plain pointer to mHost, a member of this object, so it is cleared
      // before that member goes.
      mContainer->SetHost(nullptr);
      mContainer->Release();
    }
    if (mCore) mCore->Release();
    // Leaves no released Core current on this thread, where a later renderer may start its own.
    MRV2::BindCore(nullptr);
  }

private:
  BenchHost mHost;
  MRV2::Core* mCore = nullptr;
  MRV2::ModuleContainer* mContainer = nullptr;
  MRV2::Window* mWindow = nullptr;
  MRV2::VideoDriver* mDriver = nullptr;
  // Not released directly: it goes through the driver's ReleaseDevice.
  MRV2::VideoDevice* mDevice = nullptr;
  MRV2::Bitmap* mTexture = nullptr;
  MRV2::Material* mMaterial = nullptr;
  uint32_t mFormat = 0;
};

void Counters(benchmark::State& state) {
  // A rate counter is divided by the measured time: 300 iterations in 3 seconds give 100 fps. Call
  // this after the timed loop.
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["triangles"] = TheScene().triangles;
}

// The library may call this several times with growing iteration counts, and each call builds a
// new engine. Only the loop over state is timed, so start-up and the first three frames stay out.
void BM_EngineFrame(benchmark::State& state) {
  EngineRenderer r;
  if (!r.Init()) {
    state.SkipWithError("the engine could not make a drawing device");
    return;
  }
  for (int i = 0; i < 3; ++i) r.Frame();  // shaders compiled, buffers settled
  // Without this check a device that draws nothing would pass for a very fast one.
  if (!r.ShowsTheScene()) {
    state.SkipWithError("the engine's frame shows no scene");
    return;
  }
  for (auto _ : state) r.Frame();
  Counters(state);
}
// Wall-clock time also counts waiting and work on other threads, which CPU time of this thread
// would miss.
BENCHMARK(BM_EngineFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_PlainGLFrame(benchmark::State& state) {
  PlainRenderer r;
  if (!r.Init()) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  for (int i = 0; i < 3; ++i) r.Frame();
  for (auto _ : state) r.Frame();
  Counters(state);
}
BENCHMARK(BM_PlainGLFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Both paths frame by frame in turn, so that other work on the machine
// slows both alike; the engine device's cost is measured here.
void BM_EngineAgainstPlain(benchmark::State& state) { CompareWithPlain<EngineRenderer>(state, "engine"); }
BENCHMARK(BM_EngineAgainstPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4.0);

}  // namespace

int main(int argc, char** argv) {
  Platform::InitProgramMemory();
  benchmark::Initialize(&argc, argv);
  // The name and label repeat those of the comparison benchmark above; keep them alike.
  CostReporter reporter("BM_EngineAgainstPlain", "engine");
  // The summary needs the results this run passes to the reporter, so it comes afterwards.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Summary();
  benchmark::Shutdown();
  return 0;
}
