// The drawing layer's cost: 50,000 lit, textured, fogged triangles at
// 640 x 480, drawn and presented into a client image through the layer, next
// to the same scene drawn with plain OpenGL fixed-function calls.
//
// BM_LayerAgainstPlain draws one frame of each path in turn and reports the
// layer's cost; the two single-path benchmarks give absolute frame rates.
// The program runs itself three times in child processes that share one new
// Mesa shader cache folder: first with the cache cold, then warm, both with
// the start-up memory setting the engine makes (Platform::InitProcessMemory),
// and last cold again without it, to show what that setting is for. Each run
// reports frames per second of both paths and the layer's cost over plain
// OpenGL. Arguments are passed on to Google Benchmark in every run.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ProcessMemory.h"
#include "platform/video/DirectDraw.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

extern char** environ;

using namespace Platform::Video;

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr int kPatchColumns = 10, kPatchRows = 5;  // 50 patches
constexpr int kQuadsX = 25, kQuadsZ = 20;          // 1,000 triangles each
constexpr float kPatchSize = 8.0f;

// ---------------------------------------------------------------------------
// The scene, shared by both paths.

struct Patch {
  std::vector<float> positions;  // x, y, z in patch space
  std::vector<float> normals;
  std::vector<float> uvs;
  std::vector<WORD> indices;
  float originX, originZ;
};

struct Scene {
  std::vector<Patch> patches;
  std::vector<std::uint32_t> texture;  // 256 x 256, 0xAARRGGBB
  D3DMATRIX view, projection;
  int triangles = 0;
};

D3DMATRIX Identity() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  const float* x = &a._11;
  const float* y = &b._11;
  D3DMATRIX r;
  float* o = &r._11;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      o[i * 4 + j] = 0;
      for (int k = 0; k < 4; ++k) o[i * 4 + j] += x[i * 4 + k] * y[k * 4 + j];
    }
  return r;
}

// A left-handed look-at view matrix (row vectors).
D3DMATRIX LookAt(const float eye[3], const float at[3]) {
  float z[3] = {at[0] - eye[0], at[1] - eye[1], at[2] - eye[2]};
  float zl = std::sqrt(z[0] * z[0] + z[1] * z[1] + z[2] * z[2]);
  for (float& c : z) c /= zl;
  float up[3] = {0, 1, 0};
  float x[3] = {up[1] * z[2] - up[2] * z[1], up[2] * z[0] - up[0] * z[2], up[0] * z[1] - up[1] * z[0]};
  float xl = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
  for (float& c : x) c /= xl;
  float y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
  D3DMATRIX m = Identity();
  m._11 = x[0], m._21 = x[1], m._31 = x[2];
  m._12 = y[0], m._22 = y[1], m._32 = y[2];
  m._13 = z[0], m._23 = z[1], m._33 = z[2];
  m._41 = -(x[0] * eye[0] + x[1] * eye[1] + x[2] * eye[2]);
  m._42 = -(y[0] * eye[0] + y[1] * eye[1] + y[2] * eye[2]);
  m._43 = -(z[0] * eye[0] + z[1] * eye[1] + z[2] * eye[2]);
  return m;
}

Scene MakeScene() {
  Scene s;
  for (int pr = 0; pr < kPatchRows; ++pr) {
    for (int pc = 0; pc < kPatchColumns; ++pc) {
      Patch p;
      p.originX = -kPatchColumns * kPatchSize / 2 + pc * kPatchSize;
      p.originZ = 2.0f + pr * kPatchSize;
      for (int iz = 0; iz <= kQuadsZ; ++iz) {
        for (int ix = 0; ix <= kQuadsX; ++ix) {
          float lx = kPatchSize * ix / kQuadsX, lz = kPatchSize * iz / kQuadsZ;
          float wx = p.originX + lx, wz = p.originZ + lz;
          float y = 0.6f * std::sin(0.7f * wx) * std::cos(0.5f * wz);
          float dx = 0.42f * std::cos(0.7f * wx) * std::cos(0.5f * wz);
          float dz = -0.3f * std::sin(0.7f * wx) * std::sin(0.5f * wz);
          float n[3] = {-dx, 1.0f, -dz};
          float nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
          p.positions.insert(p.positions.end(), {lx, y, lz});
          p.normals.insert(p.normals.end(), {n[0] / nl, n[1] / nl, n[2] / nl});
          p.uvs.insert(p.uvs.end(), {wx / 4.0f, wz / 4.0f});
        }
      }
      for (int iz = 0; iz < kQuadsZ; ++iz) {
        for (int ix = 0; ix < kQuadsX; ++ix) {
          WORD a = static_cast<WORD>(iz * (kQuadsX + 1) + ix), b = static_cast<WORD>(a + 1);
          WORD c = static_cast<WORD>(a + kQuadsX + 1), d = static_cast<WORD>(c + 1);
          // Clockwise as seen from above (the camera looks down onto +y).
          p.indices.insert(p.indices.end(), {a, c, b, b, c, d});
        }
      }
      s.triangles += static_cast<int>(p.indices.size() / 3);
      s.patches.push_back(std::move(p));
    }
  }
  s.texture.resize(256 * 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      bool check = ((x / 32) + (y / 32)) % 2 == 0;
      std::uint32_t r = check ? 230u : 90u, g = static_cast<std::uint32_t>(120 + x / 4), b = check ? 60u : 200u;
      s.texture[static_cast<size_t>(y) * 256 + x] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
  float eye[3] = {0, 7, -6}, at[3] = {0, 0, 16};
  s.view = LookAt(eye, at);
  const float nearZ = 1.0f, farZ = 100.0f, k = 1.0f / std::tan(0.5f);  // 60 degrees (about)
  s.projection = D3DMATRIX{};
  s.projection._11 = k;
  s.projection._22 = k * kWidth / kHeight;
  s.projection._33 = farZ / (farZ - nearZ);
  s.projection._34 = 1.0f;
  s.projection._43 = -nearZ * farZ / (farZ - nearZ);
  return s;
}

const Scene& TheScene() {
  static const Scene scene = MakeScene();
  return scene;
}

D3DMATRIX PatchWorld(const Patch& p) {
  D3DMATRIX w = Identity();
  w._41 = p.originX;
  w._43 = p.originZ;
  return w;
}

const float kLightPosition[3] = {0, 8, 15};
const float kFogStart = 15.0f, kFogEnd = 45.0f;

// ---------------------------------------------------------------------------
// Through the drawing layer.

class LayerRenderer {
public:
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
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    d.dwWidth = kWidth;
    d.dwHeight = kHeight;
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE;
    if (mDD->CreateSurface(&d, &mBack, nullptr) != DD_OK) return false;
    d.dwFlags |= DDSD_PIXELFORMAT;
    d.ddsCaps.dwCaps = DDSCAPS_ZBUFFER;
    d.ddpfPixelFormat = ZBufferFormat(32, 0xFFFFFF);
    if (mDD->CreateSurface(&d, &mDepth, nullptr) != DD_OK) return false;
    mBack->AddAttachedSurface(mDepth);
    const GUID& device = HasHardwareRasterizer() ? IID_IDirect3DTnLHalDevice : IID_IDirect3DRGBDevice;
    if (mD3D->CreateDevice(device, mBack, &mDevice) != D3D_OK) return false;

    const Scene& scene = TheScene();
    d.ddsCaps.dwCaps = DDSCAPS_TEXTURE;
    d.dwWidth = d.dwHeight = 256;
    d.ddpfPixelFormat = RgbFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
    if (mDD->CreateSurface(&d, &mTexture, nullptr) != DD_OK) return false;
    DDSURFACEDESC2 l{};
    l.dwSize = sizeof(l);
    mTexture->Lock(nullptr, &l, DDLOCK_WRITEONLY | DDLOCK_WAIT, nullptr);
    for (int y = 0; y < 256; ++y)
      std::memcpy(static_cast<std::uint8_t*>(l.lpSurface) + y * l.lPitch, &scene.texture[static_cast<size_t>(y) * 256],
                  256 * 4);
    mTexture->Unlock(nullptr);

    mImage.resize(static_cast<size_t>(kWidth) * kHeight);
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
    light.dvAttenuation0 = 1.0f;
    light.dvAttenuation1 = 0.02f;
    dev->SetLight(0, &light);
    dev->LightEnable(0, 1);
    dev->SetRenderState(D3DRENDERSTATE_AMBIENT, 0x00202020);
    dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_CCW);
    dev->SetRenderState(D3DRENDERSTATE_FOGENABLE, 1);
    dev->SetRenderState(D3DRENDERSTATE_FOGTABLEMODE, D3DFOG_LINEAR);
    dev->SetRenderState(D3DRENDERSTATE_FOGCOLOR, 0x00708090);
    DWORD bits;
    std::memcpy(&bits, &kFogStart, 4);
    dev->SetRenderState(D3DRENDERSTATE_FOGSTART, bits);
    std::memcpy(&bits, &kFogEnd, 4);
    dev->SetRenderState(D3DRENDERSTATE_FOGEND, bits);
    dev->SetTexture(0, mTexture);
    dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
    dev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTFN_LINEAR);
    return true;
  }

  void Frame() {
    const Scene& scene = TheScene();
    IDirect3DDevice7* dev = mDevice;
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF708090u, 1.0f, 0);
    dev->BeginScene();
    for (const Patch& p : scene.patches) {
      D3DMATRIX world = PatchWorld(p);
      dev->SetTransform(D3DTRANSFORMSTATE_WORLD, &world);
      D3DDRAWPRIMITIVESTRIDEDDATA data{};
      data.position = {p.positions.data(), 12};
      data.normal = {p.normals.data(), 12};
      data.textureCoords[0] = {p.uvs.data(), 8};
      dev->DrawIndexedPrimitiveStrided(D3DPT_TRIANGLELIST, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, &data,
                                       static_cast<DWORD>(p.positions.size() / 3), p.indices.data(),
                                       static_cast<DWORD>(p.indices.size()), 0);
    }
    dev->EndScene();
    RECT dest = {0, 0, kWidth, kHeight};
    mPrimary->Blt(&dest, mBack, nullptr, DDBLT_WAIT, nullptr);
  }

  ~LayerRenderer() {
    SetPresentTarget(nullptr);
    for (IUnknown* o : std::initializer_list<IUnknown*>{mDevice, mTexture, mDepth, mBack, mClipper, mPrimary, mD3D,
                                                        mDD})
      if (o) o->Release();
  }

private:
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
// Plain OpenGL: fixed-function calls on an EGL context of its own.

#define PLAIN_GL(X)                                                                                              \
  X(glMatrixMode) X(glLoadMatrixf) X(glLightfv) X(glLightModelfv) X(glLightModeli) X(glMaterialfv) X(glEnable)   \
  X(glFogi) X(glFogf) X(glFogfv) X(glTexEnvi) X(glGenTextures) X(glBindTexture) X(glTexImage2D)                  \
  X(glTexParameteri) X(glVertexPointer) X(glNormalPointer) X(glTexCoordPointer) X(glEnableClientState)           \
  X(glDrawRangeElements) X(glClearColor) X(glClearDepth) X(glClear) X(glViewport) X(glClipControl)               \
  X(glFrontFace) X(glCullFace) X(glDepthFunc) X(glGenFramebuffers) X(glBindFramebuffer)                          \
  X(glFramebufferTexture2D) X(glGenRenderbuffers) X(glBindRenderbuffer) X(glRenderbufferStorage)                 \
  X(glFramebufferRenderbuffer) X(glReadPixels) X(glPixelStorei) X(glCheckFramebufferStatus) X(glShadeModel)      \
  X(glLightModelf) X(glDeleteTextures) X(glDeleteFramebuffers) X(glDeleteRenderbuffers)

class PlainRenderer {
public:
  bool Init() {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return false;
    mDisplay = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major, minor;
    if (!eglInitialize(mDisplay, &major, &minor)) return false;
    eglBindAPI(EGL_OPENGL_API);
    const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                              EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    mContext = eglCreateContext(mDisplay, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
    if (mContext == EGL_NO_CONTEXT) return false;
    MakeCurrent();
#define PLAIN_LOAD(name) name = reinterpret_cast<decltype(&::name)>(eglGetProcAddress(#name));
    PLAIN_GL(PLAIN_LOAD)
#undef PLAIN_LOAD

    glGenTextures(1, &mColour);
    glBindTexture(GL_TEXTURE_2D, mColour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glGenRenderbuffers(1, &mDepth);
    glBindRenderbuffer(GL_RENDERBUFFER, mDepth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, kWidth, kHeight);
    glGenFramebuffers(1, &mFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, mColour, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, mDepth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;

    const Scene& scene = TheScene();
    glGenTextures(1, &mTexture);
    glBindTexture(GL_TEXTURE_2D, mTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 256, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, scene.texture.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    // Direct3D matrices load unchanged; depth runs from 0 to 1.
    glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    glViewport(0, 0, kWidth, kHeight);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CW);
    glCullFace(GL_BACK);
    glShadeModel(GL_SMOOTH);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(&scene.projection._11);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(&scene.view._11);
    const float position[4] = {kLightPosition[0], kLightPosition[1], kLightPosition[2], 1.0f};
    const float white[4] = {1, 1, 1, 1}, lightAmbient[4] = {0.2f, 0.2f, 0.2f, 1}, black[4] = {0, 0, 0, 1};
    const float globalAmbient[4] = {32 / 255.0f, 32 / 255.0f, 32 / 255.0f, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT0, GL_AMBIENT, lightAmbient);
    glLightfv(GL_LIGHT0, GL_SPECULAR, black);
    const float linear = 0.02f;
    glLightfv(GL_LIGHT0, GL_LINEAR_ATTENUATION, &linear);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHTING);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, globalAmbient);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
    const float diffuse[4] = {0.9f, 0.9f, 0.9f, 1}, ambient[4] = {0.3f, 0.3f, 0.3f, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, kFogStart);
    glFogf(GL_FOG_END, kFogEnd);
    const float fog[4] = {0x70 / 255.0f, 0x80 / 255.0f, 0x90 / 255.0f, 1};
    glFogfv(GL_FOG_COLOR, fog);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    mPixels.resize(static_cast<size_t>(kWidth) * kHeight);
    mImage.resize(static_cast<size_t>(kWidth) * kHeight);
    return true;
  }

  void Frame() {
    const Scene& scene = TheScene();
    MakeCurrent();
    glClearColor(0x70 / 255.0f, 0x80 / 255.0f, 0x90 / 255.0f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (const Patch& p : scene.patches) {
      D3DMATRIX modelView = Multiply(PatchWorld(p), scene.view);
      glLoadMatrixf(&modelView._11);
      glVertexPointer(3, GL_FLOAT, 12, p.positions.data());
      glNormalPointer(GL_FLOAT, 12, p.normals.data());
      glTexCoordPointer(2, GL_FLOAT, 8, p.uvs.data());
      glDrawRangeElements(GL_TRIANGLES, 0, static_cast<GLuint>(p.positions.size() / 3 - 1),
                          static_cast<GLsizei>(p.indices.size()), GL_UNSIGNED_SHORT, p.indices.data());
    }
    // Present: read the frame and write it top-down into the client image.
    glReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, mPixels.data());
    for (int y = 0; y < kHeight; ++y)
      std::memcpy(&mImage[static_cast<size_t>(y) * kWidth], &mPixels[static_cast<size_t>(kHeight - 1 - y) * kWidth],
                  kWidth * 4);
  }

  void MakeCurrent() { eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, mContext); }

  ~PlainRenderer() {
    if (mContext != EGL_NO_CONTEXT) {
      MakeCurrent();
      if (glDeleteTextures) {
        glDeleteTextures(1, &mTexture);
        glDeleteTextures(1, &mColour);
        glDeleteRenderbuffers(1, &mDepth);
        glDeleteFramebuffers(1, &mFramebuffer);
      }
      eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroyContext(mDisplay, mContext);
    }
  }

private:
#define PLAIN_MEMBER(name) decltype(&::name) name = nullptr;
  PLAIN_GL(PLAIN_MEMBER)
#undef PLAIN_MEMBER
  EGLDisplay mDisplay = EGL_NO_DISPLAY;
  EGLContext mContext = EGL_NO_CONTEXT;
  GLuint mColour = 0, mDepth = 0, mFramebuffer = 0, mTexture = 0;
  std::vector<std::uint32_t> mPixels, mImage;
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
void BM_LayerAgainstPlain(benchmark::State& state) {
  LayerRenderer layer;
  PlainRenderer plain;
  if (!layer.Init() || !plain.Init()) {
    state.SkipWithError("no drawing device or OpenGL context");
    return;
  }
  for (int i = 0; i < 3; ++i) {
    layer.Frame();
    plain.Frame();
  }
  using Clock = std::chrono::steady_clock;
  Clock::duration layerTime{}, plainTime{};
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    layer.Frame();
    Clock::time_point t1 = Clock::now();
    plain.Frame();
    plainTime += Clock::now() - t1;
    layerTime += t1 - t0;
  }
  double frames = static_cast<double>(state.iterations());
  double layerSeconds = std::chrono::duration<double>(layerTime).count();
  double plainSeconds = std::chrono::duration<double>(plainTime).count();
  state.counters["layer_fps"] = frames / layerSeconds;
  state.counters["plain_fps"] = frames / plainSeconds;
  state.counters["cost_percent"] = 100.0 * (layerSeconds / plainSeconds - 1.0);
}
BENCHMARK(BM_LayerAgainstPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4.0);

// Prints the comparison's result as one line after the table.
class CostReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      if (run.benchmark_name().rfind("BM_LayerAgainstPlain", 0) != 0) continue;
      mCounters = run.counters;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Summary() const {
    auto get = [&](const char* name) {
      auto it = mCounters.find(name);
      return it == mCounters.end() ? 0.0 : it->second.value;
    };
    if (mCounters.empty()) return;
    std::printf("layer: %.1f fps, plain OpenGL: %.1f fps, layer cost: %+.1f%%\n", get("layer_fps"),
                get("plain_fps"), get("cost_percent"));
  }

private:
  benchmark::UserCounters mCounters;
};

int RunBenchmarks(int argc, char** argv) {
  if (!std::getenv("MRV_BENCH_NO_TRIM")) Platform::InitProcessMemory();
  benchmark::Initialize(&argc, argv);
  CostReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Summary();
  benchmark::Shutdown();
  return 0;
}

int RunChild(char** argv, const std::string& cache, bool trim, const char* title) {
  std::printf("\n== %s ==\n", title);
  std::fflush(stdout);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "MESA_SHADER_CACHE_DIR=", 22) == 0 || std::strncmp(*e, "MRV_BENCH_", 10) == 0) continue;
    env.emplace_back(*e);
  }
  env.push_back("MESA_SHADER_CACHE_DIR=" + cache);
  env.push_back("MRV_BENCH_CHILD=1");
  if (!trim) env.push_back("MRV_BENCH_NO_TRIM=1");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0) return 1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("MRV_BENCH_CHILD")) return RunBenchmarks(argc, argv);
  std::string base = (std::getenv("TMPDIR") && *std::getenv("TMPDIR")) ? std::getenv("TMPDIR") : "/tmp";
  std::string cache = base + "/mrv-shader-cache-XXXXXX";
  if (!mkdtemp(cache.data())) return 1;
  int result = RunChild(argv, cache, true, "cold shader cache, raised trim threshold");
  result |= RunChild(argv, cache, true, "warm shader cache, raised trim threshold");
  std::error_code ec;
  std::filesystem::remove_all(cache, ec);
  std::filesystem::create_directories(cache, ec);
  result |= RunChild(argv, cache, false, "cold shader cache, default trim threshold (for comparison)");
  std::filesystem::remove_all(cache, ec);
  return result;
}
