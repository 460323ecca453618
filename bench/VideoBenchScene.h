// The scene both drawing benchmarks draw: 50 patches of 1,000 lit,
// textured, fogged triangles each at 640 x 480, its matrices and light, and
// the same scene drawn with plain OpenGL fixed-function calls on an EGL
// context of its own, to measure the drawing paths against.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/PlainGLTarget.h"
#include "bench/SideBySide.h"
#include "platform/video/D3DTypes.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
// Repeats the definition PlainGLTarget.h may already have made, with the same value, which the
// preprocessor accepts. glext.h must declare the functions themselves, because decltype(&::name)
// below takes the pointer types from those declarations.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

namespace VideoBench {

using namespace Platform::Video;

inline constexpr int kWidth = 640, kHeight = 480;
inline constexpr int kPatchColumns = 10, kPatchRows = 5;  // 50 patches
// Each quad is two triangles: 25 * 20 * 2 = 1,000. The grid has 26 * 21 = 546 vertices, so an
// index fits in a WORD; a finer grid must stay within 65,536 vertices.
inline constexpr int kQuadsX = 25, kQuadsZ = 20;          // 1,000 triangles each
inline constexpr float kPatchSize = 8.0f;

// ---------------------------------------------------------------------------
// The scene, shared by both paths.

struct Patch {
  std::vector<float> positions;  // x, y, z in patch space
  std::vector<float> normals;
  std::vector<float> uvs;
  std::vector<WORD> indices;
  // World offset of the patch, applied by PatchWorld; heights in positions need no offset of their
  // own.
  float originX, originZ;
};

struct Scene {
  std::vector<Patch> patches;
  std::vector<std::uint32_t> texture;  // 256 x 256, 0xAARRGGBB
  D3DMATRIX view, projection;
  int triangles = 0;
};

inline D3DMATRIX Identity() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

// Returns a * b for row vectors, so a is applied first and b second. Both are read as 16
// consecutive floats from _11, row by row, and the result is built in a separate matrix.
inline D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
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
inline D3DMATRIX LookAt(const float eye[3], const float at[3]) {
  // The axes are built in order: z from eye to target, x = up cross z, y = z cross x. The target
  // must differ from the eye and not lie straight above or below it, or a length is zero. For eye
  // (0, 7, -6) and target (0, 0, 16), z is about (0, -0.303, 0.953), x is (1, 0, 0) and y is (0,
  // 0.953, 0.303).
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
  // The fourth row moves the eye to the origin: each entry is minus the eye's projection on that
  // axis. With the scene's camera, _42 is about -4.85 and _43 about 7.84.
  m._41 = -(x[0] * eye[0] + x[1] * eye[1] + x[2] * eye[2]);
  m._42 = -(y[0] * eye[0] + y[1] * eye[1] + y[2] * eye[2]);
  m._43 = -(z[0] * eye[0] + z[1] * eye[1] + z[2] * eye[2]);
  return m;
}

inline Scene MakeScene() {
  Scene s;
  for (int pr = 0; pr < kPatchRows; ++pr) {
    for (int pc = 0; pc < kPatchColumns; ++pc) {
      Patch p;
      // Columns are centred on x = 0: origins run from -40 to 32, so the ground spans -40 to 40.
      // Rows start at z = 2 and end at 42.
      p.originX = -kPatchColumns * kPatchSize / 2 + pc * kPatchSize;
      p.originZ = 2.0f + pr * kPatchSize;
      // Both loops include the last edge, so neighbouring patches each hold their own copy of the
      // shared border. Height, normal and texture coordinates come from world coordinates, which
      // makes the two copies agree and leaves no visible seam.
      for (int iz = 0; iz <= kQuadsZ; ++iz) {
        for (int ix = 0; ix <= kQuadsX; ++ix) {
          float lx = kPatchSize * ix / kQuadsX, lz = kPatchSize * iz / kQuadsZ;
          float wx = p.originX + lx, wz = p.originZ + lz;
          float y = 0.6f * std::sin(0.7f * wx) * std::cos(0.5f * wz);
          // Slopes of the height function along x and z: 0.6 * 0.7 = 0.42 and 0.6 * 0.5 = 0.3. The
          // normal is (-dx, 1, -dz), whose length is at least 1, so the division below cannot be
          // by zero.
          float dx = 0.42f * std::cos(0.7f * wx) * std::cos(0.5f * wz);
          float dz = -0.3f * std::sin(0.7f * wx) * std::sin(0.5f * wz);
          float n[3] = {-dx, 1.0f, -dz};
          float nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
          p.positions.insert(p.positions.end(), {lx, y, lz});
          p.normals.insert(p.normals.end(), {n[0] / nl, n[1] / nl, n[2] / nl});
          // The texture repeats every 4 world units, and coordinates go negative left of x = 0.
          // This relies on the repeating wrap mode, which is OpenGL's default.
          p.uvs.insert(p.uvs.end(), {wx / 4.0f, wz / 4.0f});
        }
      }
      for (int iz = 0; iz < kQuadsZ; ++iz) {
        for (int ix = 0; ix < kQuadsX; ++ix) {
          // a and b are neighbours in one row, c and d the same columns in the next. The first
          // quad is 0, 1, 26, 27 and gives triangles 0-26-1 and 1-26-27; the last vertex used is
          // 545.
          WORD a = static_cast<WORD>(iz * (kQuadsX + 1) + ix), b = static_cast<WORD>(a + 1);
          WORD c = static_cast<WORD>(a + kQuadsX + 1), d = static_cast<WORD>(c + 1);
          // Clockwise as seen from above (the camera looks down onto +y).
          p.indices.insert(p.indices.end(), {a, c, b, b, c, d});
        }
      }
      // Counted before the move below, which takes the patch's index vector away. The total is
      // 50,000.
      s.triangles += static_cast<int>(p.indices.size() / 3);
      s.patches.push_back(std::move(p));
    }
  }
  s.texture.resize(256 * 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      // Squares of 32 texels make an 8 x 8 checkerboard, with green rising from 120 to 183 across
      // x. The first texel is 0xFFE6783C.
      bool check = ((x / 32) + (y / 32)) % 2 == 0;
      std::uint32_t r = check ? 230u : 90u, g = static_cast<std::uint32_t>(120 + x / 4), b = check ? 60u : 200u;
      s.texture[static_cast<size_t>(y) * 256 + x] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
  float eye[3] = {0, 7, -6}, at[3] = {0, 0, 16};
  s.view = LookAt(eye, at);
  // 0.5 is half the horizontal angle in radians, so k is about 1.83; _22 is widened by 640 / 480
  // to about 2.44 to keep pixels square.
  const float nearZ = 1.0f, farZ = 100.0f, k = 1.0f / std::tan(0.5f);  // 60 degrees (about)
  s.projection = D3DMATRIX{};
  s.projection._11 = k;
  s.projection._22 = k * kWidth / kHeight;
  // Together with _34, which copies view z into w, this maps depth to 0..1: at z = 1 the numerator
  // is 0, and at z = 100 it is 100, which divided by w = 100 gives 1.
  s.projection._33 = farZ / (farZ - nearZ);
  s.projection._34 = 1.0f;
  s.projection._43 = -nearZ * farZ / (farZ - nearZ);
  return s;
}

// Built on the first call and then kept for the whole program, so the returned reference and the
// array pointers taken from it stay valid.
inline const Scene& TheScene() {
  static const Scene scene = MakeScene();
  return scene;
}

inline D3DMATRIX PatchWorld(const Patch& p) {
  D3DMATRIX w = Identity();
  w._41 = p.originX;
  w._43 = p.originZ;
  return w;
}

inline constexpr float kLightPosition[3] = {0, 8, 15};
// With linear fog a point at distance 30 keeps (45 - 30) / (45 - 15) = half of its own colour;
// from 45 on only fog is left.
inline constexpr float kFogStart = 15.0f, kFogEnd = 45.0f;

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

// Init must succeed before Frame is called, since the OpenGL functions are called through member
// pointers that Init fills. Most state is set once there; Frame changes only the clear values, the
// model-view matrix and the array pointers.
class PlainRenderer {
public:
  bool Init() {
    if (!mTarget.Init(kWidth, kHeight, GL_RGB8)) return false;
// The members have the names of the OpenGL functions, so unqualified calls in this class go
// through the loaded pointers, while ::name still means the global declaration.
#define PLAIN_LOAD(name) name = reinterpret_cast<decltype(&::name)>(eglGetProcAddress(#name));
    PLAIN_GL(PLAIN_LOAD)
#undef PLAIN_LOAD

    const Scene& scene = TheScene();
    glGenTextures(1, &mTexture);
    glBindTexture(GL_TEXTURE_2D, mTexture);
    // This format and type pair reads each texel as one 32-bit word with alpha in the top byte,
    // matching 0xAARRGGBB. Only level 0 is supplied, so the minification filter below must be one
    // without mipmaps; the default would leave the texture incomplete.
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
    // OpenGL reads the 16 floats by columns. For a row-vector matrix stored by rows that is
    // exactly the transpose column vectors need.
    glLoadMatrixf(&scene.projection._11);
    glMatrixMode(GL_MODELVIEW);
    // The view must be loaded before GL_POSITION is set, because OpenGL transforms the light by
    // the model-view matrix current at that call. The matrix mode then stays on model-view, which
    // Frame relies on.
    glLoadMatrixf(&scene.view._11);
    const float position[4] = {kLightPosition[0], kLightPosition[1], kLightPosition[2], 1.0f};
    const float white[4] = {1, 1, 1, 1}, lightAmbient[4] = {0.2f, 0.2f, 0.2f, 1}, black[4] = {0, 0, 0, 1};
    const float globalAmbient[4] = {32 / 255.0f, 32 / 255.0f, 32 / 255.0f, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT0, GL_AMBIENT, lightAmbient);
    glLightfv(GL_LIGHT0, GL_SPECULAR, black);
    const float linear = 0.02f;
    // Constant attenuation keeps its default of 1, so the light is scaled by 1 / (1 + 0.02 d),
    // about 0.83 at distance 10.
    glLightfv(GL_LIGHT0, GL_LINEAR_ATTENUATION, &linear);
    glEnable(GL_LIGHT0);
    // GL_NORMALIZE stays off, so normals must be of unit length and the model-view matrix free of
    // scaling, as rotation and translation are.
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
    // The same colour as Frame's clear colour, so the far edge, about 48 units deep in view, fades
    // into the background. Change both together.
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
    // The renderer measured in turn may have left another context current on this thread.
    MakeCurrent();
    glClearColor(0x70 / 255.0f, 0x80 / 255.0f, 0x90 / 255.0f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (const Patch& p : scene.patches) {
      // World first, then view. The pointers that follow are client memory, with strides of 12
      // bytes for three floats and 8 for two.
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
    // OpenGL returns the bottom row first, so image row 0 comes from pixel row 479.
    for (int y = 0; y < kHeight; ++y)
      std::memcpy(&mImage[static_cast<size_t>(y) * kWidth], &mPixels[static_cast<size_t>(kHeight - 1 - y) * kWidth],
                  kWidth * 4);
  }

  void MakeCurrent() { mTarget.MakeCurrent(); }

  ~PlainRenderer() {
    // Covers an Init that failed before a context existed or before the pointers were loaded. The
    // body runs before mTarget is destroyed, so the context still exists for the deletion.
    if (!mTarget.HasContext() || !glDeleteTextures) return;
    MakeCurrent();
    glDeleteTextures(1, &mTexture);
  }

private:
#define PLAIN_MEMBER(name) decltype(&::name) name = nullptr;
  PLAIN_GL(PLAIN_MEMBER)
#undef PLAIN_MEMBER
  BenchGL::PlainGLTarget mTarget;
  GLuint mTexture = 0;
  std::vector<std::uint32_t> mPixels, mImage;
};

/// Draws frames through `Renderer` and with plain OpenGL in turn, so other
/// work on the machine slows both alike, and reports `<label>_fps`,
/// `plain_fps` and `cost_percent` (how much slower the renderer is).
template <class Renderer>
void CompareWithPlain(benchmark::State& state, const std::string& label) {
  Renderer measured;
  PlainRenderer plain;
  // When the first Init fails the second is not tried; both destructors still run.
  if (!measured.Init() || !plain.Init()) {
    state.SkipWithError("no drawing device or OpenGL context");
    return;
  }
  // Three untimed frames each keep first-use work, such as driver setup, out of the measurement.
  for (int i = 0; i < 3; ++i) {
    measured.Frame();
    plain.Frame();
  }
  const auto [measuredTime, plainTime] =
      BenchRuns::TimeAlternately(state, [&] { measured.Frame(); }, [&] { plain.Frame(); });
  const double frames = static_cast<double>(state.iterations());
  const double measuredSeconds = std::chrono::duration<double>(measuredTime).count();
  const double plainSeconds = std::chrono::duration<double>(plainTime).count();
  state.counters[label + "_fps"] = frames / measuredSeconds;
  state.counters["plain_fps"] = frames / plainSeconds;
  // Positive means the measured renderer is slower: 12 ms against 10 ms per frame gives 20.
  state.counters["cost_percent"] = 100.0 * (measuredSeconds / plainSeconds - 1.0);
}

/// The console table, then one line with the result of the comparison
/// benchmark named `benchmarkName` (made by CompareWithPlain with `label`).
class CostReporter : public benchmark::ConsoleReporter {
public:
  CostReporter(std::string benchmarkName, std::string label)
      : mBenchmarkName(std::move(benchmarkName)), mLabel(std::move(label)) {}
  // Keeps the counters of the last successful run whose name begins with mBenchmarkName;
  // aggregates such as means are passed over. The base class call still prints the table.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred &&
          run.benchmark_name().rfind(mBenchmarkName, 0) == 0)
        mCounters = run.counters;
    ConsoleReporter::ReportRuns(runs);
  }
  void Summary() const {
    // Nothing is printed when no run matched, for example because the command line filtered it
    // out. The label must equal the one given to CompareWithPlain, or its rate reads as 0.
    if (mCounters.empty()) return;
    auto get = [&](const std::string& name) {
      auto it = mCounters.find(name);
      return it == mCounters.end() ? 0.0 : it->second.value;
    };
    std::printf("%s: %.1f fps, plain OpenGL: %.1f fps, %s cost: %+.1f%%\n", mLabel.c_str(), get(mLabel + "_fps"),
                get("plain_fps"), mLabel.c_str(), get("cost_percent"));
  }

private:
  std::string mBenchmarkName;
  std::string mLabel;
  benchmark::UserCounters mCounters;
};

}  // namespace VideoBench
