// The drawing layer's cost: 50,000 lit, textured, fogged triangles at
// 640 x 480, drawn and presented into a client image through the layer, next
// to the same scene drawn with plain OpenGL fixed-function calls.
//
// BM_LayerAgainstPlain draws one frame of each path in turn and reports the
// layer's cost; the two single-path benchmarks give absolute frame rates.
// The program runs itself three times in child processes that share one new
// Mesa shader cache folder: first with the cache cold, then warm, both with
// the memory settings of programs (Platform::InitProgramMemory),
// and last cold again without it, to show what that setting is for. Each run
// reports frames per second of both paths and the layer's cost over plain
// OpenGL. Arguments are passed on to Google Benchmark in every run.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/VideoBenchScene.h"
#include "platform/ProcessMemory.h"
#include "platform/video/DirectDraw.h"

using namespace Platform::Video;
using namespace VideoBench;

namespace {


// ---------------------------------------------------------------------------
// Through the drawing layer.

class LayerRenderer {
public:
  // Sets up all that stays the same between frames, so Frame only changes the world matrix and the
  // vertex arrays. It stops at the first object that cannot be made; the members start as null, so
  // the destructor can release a half-built renderer.
  bool Init() {
    if (DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&mDD), IID_IDirectDraw7, nullptr) != DD_OK) return false;
    mDD->SetCooperativeLevel(kWindow, DDSCL_NORMAL);
    if (mDD->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(&mD3D)) != DD_OK) return false;
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof(d);
    d.dwFlags = DDSD_CAPS;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    if (mDD->CreateSurface(&d, &mPrimary, nullptr) != DD_OK) return false;
    mDD->CreateClipper(0, &mClipper, nullptr);
    mClipper->SetHWnd(0, kWindow);
    mPrimary->SetClipper(mClipper);
    // The same description is reused for each further surface: flags are added as more fields
    // count, and the caps are replaced.
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    d.dwWidth = kWidth;
    d.dwHeight = kHeight;
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE;
    if (mDD->CreateSurface(&d, &mBack, nullptr) != DD_OK) return false;
    d.dwFlags |= DDSD_PIXELFORMAT;
    d.ddsCaps.dwCaps = DDSCAPS_ZBUFFER;
    d.ddpfPixelFormat = ZBufferFormat(32, 0xFFFFFF);
    if (mDD->CreateSurface(&d, &mDepth, nullptr) != DD_OK) return false;
    // The depth surface must be attached before CreateDevice, because a Direct3D 7 device takes
    // its depth buffer from the render target it is created on.
    mBack->AddAttachedSurface(mDepth);
    const GUID& device = HasHardwareRasterizer() ? IID_IDirect3DTnLHalDevice : IID_IDirect3DRGBDevice;
    if (mD3D->CreateDevice(device, mBack, &mDevice) != D3D_OK) return false;

    const Scene& scene = TheScene();
    // The pixel format flag is still set from the depth surface, so only caps, size and format
    // change here. The top byte of the format is alpha.
    d.ddsCaps.dwCaps = DDSCAPS_TEXTURE;
    d.dwWidth = d.dwHeight = 256;
    d.ddpfPixelFormat = RgbFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
    if (mDD->CreateSurface(&d, &mTexture, nullptr) != DD_OK) return false;
    DDSURFACEDESC2 l{};
    l.dwSize = sizeof(l);
    mTexture->Lock(nullptr, &l, DDLOCK_WRITEONLY | DDLOCK_WAIT, nullptr);
    // Copied row by row, because the surface's pitch may be larger than the 1024 bytes of a
    // 256-pixel row.
    for (int y = 0; y < 256; ++y)
      std::memcpy(static_cast<std::uint8_t*>(l.lpSurface) + y * l.lPitch, &scene.texture[static_cast<size_t>(y) * 256],
                  256 * 4);
    mTexture->Unlock(nullptr);

    mImage.resize(static_cast<size_t>(kWidth) * kHeight);
    // The table is given the address of mImage's pixels, so mImage must not be resized after this.
    // A row is kWidth * 4 bytes, one 32-bit value for each pixel.
    mTable.Set(kWindow, {kWidth, kHeight, kWidth * 4, mImage.data()});
    SetPresentTarget(&mTable);

    IDirect3DDevice7* dev = mDevice;
    D3DMATRIX view = scene.view, projection = scene.projection;
    dev->SetTransform(D3DTRANSFORMSTATE_VIEW, &view);
    dev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &projection);
    D3DMATERIAL7 material{};
    material.dcvDiffuse = {0.9f, 0.9f, 0.9f, 1.0f};
    material.dcvAmbient = {0.3f, 0.3f, 0.3f, 1.0f};
    dev->SetMaterial(&material);
    D3DLIGHT7 light{};
    light.dltType = D3DLIGHT_POINT;
    light.dcvDiffuse = {1, 1, 1, 1};
    light.dcvAmbient = {0.2f, 0.2f, 0.2f, 1};
    light.dvPosition = {kLightPosition[0], kLightPosition[1], kLightPosition[2]};
    light.dvRange = 60.0f;
    // With the quadratic term left at zero, the light weakens as 1 / (1 + 0.02 d): at a distance
    // of 50 it is down to half, and past the range of 60 it adds nothing.
    light.dvAttenuation0 = 1.0f;
    light.dvAttenuation1 = 0.02f;
    dev->SetLight(0, &light);
    dev->LightEnable(0, 1);
    dev->SetRenderState(D3DRENDERSTATE_AMBIENT, 0x00202020);
    dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_CCW);
    dev->SetRenderState(D3DRENDERSTATE_FOGENABLE, 1);
    dev->SetRenderState(D3DRENDERSTATE_FOGTABLEMODE, D3DFOG_LINEAR);
    // The same colour as Frame clears to, so that fully fogged triangles fade into the background.
    dev->SetRenderState(D3DRENDERSTATE_FOGCOLOR, 0x00708090);
    DWORD bits;
    // Render states are passed as DWORDs, and the fog distances travel as the raw bits of the
    // float. A cast would convert the number instead: 1.0f must arrive as 0x3F800000, not as 1.
    std::memcpy(&bits, &kFogStart, 4);
    dev->SetRenderState(D3DRENDERSTATE_FOGSTART, bits);
    std::memcpy(&bits, &kFogEnd, 4);
    dev->SetRenderState(D3DRENDERSTATE_FOGEND, bits);
    dev->SetTexture(0, mTexture);
    dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
    dev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTFN_LINEAR);
    return true;
  }

  // Draws each patch with its own world matrix and its own draw call, then copies the back surface
  // to the primary, so that presenting is part of the measured frame.
  void Frame() {
    const Scene& scene = TheScene();
    IDirect3DDevice7* dev = mDevice;
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF708090u, 1.0f, 0);
    dev->BeginScene();
    for (const Patch& p : scene.patches) {
      D3DMATRIX world = PatchWorld(p);
      dev->SetTransform(D3DTRANSFORMSTATE_WORLD, &world);
      D3DDRAWPRIMITIVESTRIDEDDATA data{};
      // Each attribute has its own array and stride: 12 bytes for three floats, 8 for two. The
      // scene's arrays are handed over as they are, without first being interleaved here.
      data.position = {p.positions.data(), 12};
      data.normal = {p.normals.data(), 12};
      data.textureCoords[0] = {p.uvs.data(), 8};
      // The positions are single floats, three to a vertex, so 300 of them make 100 vertices.
      dev->DrawIndexedPrimitiveStrided(D3DPT_TRIANGLELIST, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, &data,
                                       static_cast<DWORD>(p.positions.size() / 3), p.indices.data(),
                                       static_cast<DWORD>(p.indices.size()), 0);
    }
    dev->EndScene();
    RECT dest = {0, 0, kWidth, kHeight};
    mPrimary->Blt(&dest, mBack, nullptr, DDBLT_WAIT, nullptr);
  }

  // The present target is withdrawn first, since mTable and mImage are destroyed right after this
  // body. The device is then released before the surfaces it uses, and the DirectDraw object last;
  // null entries come from an Init that stopped early.
  ~LayerRenderer() {
    SetPresentTarget(nullptr);
    for (IUnknown* o : std::initializer_list<IUnknown*>{mDevice, mTexture, mDepth, mBack, mClipper, mPrimary, mD3D,
                                                        mDD})
      if (o) o->Release();
  }

private:
  // No window is created here; the number only has to be the same for the cooperative level, the
  // clipper and the image table.
  static constexpr WindowHandle kWindow = 1;
  IDirectDraw7* mDD = nullptr;
  IDirect3D7* mD3D = nullptr;
  IDirectDrawSurface7* mPrimary = nullptr;
  IDirectDrawClipper* mClipper = nullptr;
  IDirectDrawSurface7* mBack = nullptr;
  IDirectDrawSurface7* mDepth = nullptr;
  IDirectDrawSurface7* mTexture = nullptr;
  IDirect3DDevice7* mDevice = nullptr;
  ClientImageTable mTable;
  std::vector<std::uint32_t> mImage;
};


// ---------------------------------------------------------------------------

void BM_LayerFrame(benchmark::State& state) {
  LayerRenderer r;
  if (!r.Init()) {
    state.SkipWithError("the drawing layer could not make a device");
    return;
  }
  for (int i = 0; i < 3; ++i) r.Frame();  // shaders compiled, buffers settled
  for (auto _ : state) r.Frame();
  // A rate counter is divided by the measured time, which is wall-clock time here because of
  // UseRealTime: 300 frames in 3 seconds give 100.
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["triangles"] = TheScene().triangles;
}
BENCHMARK(BM_LayerFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_PlainGLFrame(benchmark::State& state) {
  PlainRenderer r;
  if (!r.Init()) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  for (int i = 0; i < 3; ++i) r.Frame();
  for (auto _ : state) r.Frame();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["triangles"] = TheScene().triangles;
}
BENCHMARK(BM_PlainGLFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Both paths frame by frame in turn, so that other work on the machine
// slows both alike; the layer's cost is measured here.
void BM_LayerAgainstPlain(benchmark::State& state) { CompareWithPlain<LayerRenderer>(state, "layer"); }
BENCHMARK(BM_LayerAgainstPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4.0);

int RunBenchmarks(int argc, char** argv) {
  // Done before the scene and the renderers are built, so that their allocations already run under
  // these settings. RunChild sets the variable for the comparison run.
  if (!std::getenv("MRV_BENCH_NO_TRIM")) Platform::InitProgramMemory();
  benchmark::Initialize(&argc, argv);
  CostReporter reporter("BM_LayerAgainstPlain", "layer");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Summary();
  benchmark::Shutdown();
  return 0;
}

int RunChild(char** argv, const std::string& cache, bool trim, const char* title) {
  std::printf("\n== %s ==\n", title);
  // Flushed before the child starts, because a title still held in this process's buffer could
  // appear after the child's own lines when the output goes to a file or pipe.
  std::fflush(stdout);
  std::vector<std::string> args;
  for (char** a = argv; *a; ++a) args.emplace_back(*a);
  std::vector<std::string> extra;
  if (!trim) extra.push_back("MRV_BENCH_NO_TRIM=1");
  return BenchRuns::RunChild(args, cache, extra);
}

}  // namespace

int main(int argc, char** argv) {
  // The variable tells a measuring child from the parent, which only starts the runs; without this
  // test each child would start children of its own.
  if (std::getenv("MRV_BENCH_CHILD")) return RunBenchmarks(argc, argv);
  std::string base = (std::getenv("TMPDIR") && *std::getenv("TMPDIR")) ? std::getenv("TMPDIR") : "/tmp";
  std::string cache = base + "/mrv-shader-cache-XXXXXX";
  // mkdtemp writes the real name over the X's in place, so cache names the new folder from here
  // on.
  if (!mkdtemp(cache.data())) return 1;
  int result = RunChild(argv, cache, true, "cold shader cache, raised trim threshold");
  // The results are combined with OR, so one failed run makes the exit code nonzero while the
  // remaining runs still take place.
  result |= RunChild(argv, cache, true, "warm shader cache, raised trim threshold");
  std::error_code ec;
  // Emptying the folder and making it again under the same name lets the last run start cold,
  // comparable with the first.
  std::filesystem::remove_all(cache, ec);
  std::filesystem::create_directories(cache, ec);
  result |= RunChild(argv, cache, false, "cold shader cache, default trim threshold (for comparison)");
  std::filesystem::remove_all(cache, ec);
  return result;
}
