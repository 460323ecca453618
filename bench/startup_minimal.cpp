// The least a program must do for its first frame on the drawing layer's
// platform: one EGL context, one framebuffer, one shader program, one draw
// and the read-back of a 640 x 480 picture. Prints
// "minimal: first frame T ms after start", T counted as mrvview --timing
// counts it. Only libEGL is linked; OpenGL is reached through
// eglGetProcAddress, as the engine reaches it.
//
//   mrv_startup_minimal                  the one draw above
//   mrv_startup_minimal --three-states   the sample scene's three pipeline
//       states instead, each drawn once in a compatibility context from
//       vertex arrays in memory, as the drawing layer draws them: a lit
//       untextured box, a lit textured box and an unlit textured quad,
//       alpha-tested and blended over them; with the drawing layer's own
//       generated shaders, attribute layouts and depth and blend states.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/PlainGLTarget.h"
#include "platform/ProcessClock.h"
#include "platform/video/D3DTypes.h"
#include "platform/video/ShaderGen.h"

#define MINIMAL_GL(X)                                                                                            \
  X(glCreateShader) X(glShaderSource) X(glCompileShader) X(glCreateProgram) X(glAttachShader) X(glLinkProgram)   \
  X(glGetProgramiv) X(glUseProgram) X(glGenVertexArrays) X(glBindVertexArray) X(glGenBuffers) X(glBindBuffer)    \
  X(glBufferData) X(glVertexAttribPointer) X(glEnableVertexAttribArray) X(glViewport) X(glClearColor)           \
  X(glClear) X(glDrawArrays) X(glReadPixels) X(glGetUniformLocation) X(glUniform1i) X(glUniform1f)              \
  X(glUniform2f) X(glUniform4f) X(glUniformMatrix3fv) X(glUniformMatrix4fv) X(glDisableVertexAttribArray)       \
  X(glDrawRangeElements) X(glEnable) X(glDepthFunc) X(glDepthMask) X(glBlendFunc) X(glCullFace) X(glFrontFace)  \
  X(glPolygonOffset) X(glGenTextures) X(glBindTexture) X(glActiveTexture) X(glTexImage2D) X(glTexSubImage2D)    \
  X(glTexParameteri) X(glGetShaderiv)

namespace {

struct Functions {
#define MINIMAL_MEMBER(name) decltype(&::name) name = nullptr;
  MINIMAL_GL(MINIMAL_MEMBER)
#undef MINIMAL_MEMBER
} gl;

constexpr int kWidth = 640, kHeight = 480;

const char* const kVertex = R"(#version 450 core
layout(location = 0) in vec2 aPosition;
void main() { gl_Position = vec4(aPosition, 0.0, 1.0); }
)";

const char* const kFragment = R"(#version 450 core
out vec4 oColour;
void main() { oColour = vec4(0.9, 0.5, 0.2, 1.0); }
)";

GLuint Compile(GLenum type, const char* text) {
  GLuint shader = gl.glCreateShader(type);
  gl.glShaderSource(shader, 1, &text, nullptr);
  gl.glCompileShader(shader);
  return shader;
}

namespace Video = Platform::Video;
using Video::Internal::ShaderKey;

// The sample's three pipeline states as the drawing layer keys them: one
// point light with specular and a local viewer, texture stage 0 modulating
// the texture with the current colour; the quad unlit, its alpha taken
// from the texture and tested (at least the reference).
ShaderKey SampleKey(bool lit, bool textured) {
  ShaderKey key;
  std::memset(&key, 0, sizeof(key));
  key.hasNormal = lit ? 1 : 0;
  key.texSetCount = textured ? 1 : 0;
  key.texSetSize[0] = textured ? 2 : 0;
  key.lighting = lit ? 1 : 0;
  key.specular = 1;
  key.localViewer = lit ? 1 : 0;
  key.lightCount = lit ? 1 : 0;
  key.lightTypes[0] = lit ? static_cast<uint8_t>(Video::D3DLIGHT_POINT) : 0;
  key.alphaFunc = lit ? 0 : static_cast<uint8_t>(Video::D3DCMP_GREATEREQUAL);
  key.stageCount = 1;
  Video::Internal::StageKey& stage = key.stages[0];
  stage.colorOp = Video::D3DTOP_MODULATE;
  stage.colorArg1 = Video::D3DTA_TEXTURE;
  stage.colorArg2 = Video::D3DTA_CURRENT;
  stage.alphaOp = lit ? Video::D3DTOP_DISABLE : Video::D3DTOP_SELECTARG1;
  stage.alphaArg1 = Video::D3DTA_TEXTURE;
  stage.alphaArg2 = Video::D3DTA_CURRENT;
  stage.texture = textured ? 1 : 0;
  return key;
}

// Compiles and links the generated program of key, finds its uniforms as
// the drawing layer does and sets what a draw of the sample needs; 0 when
// it does not build.
GLuint BuildSampleProgram(const ShaderKey& key) {
  std::string vertex, fragment;
  Video::Internal::GenerateShaders(key, &vertex, &fragment);
  const GLuint vs = Compile(GL_VERTEX_SHADER, vertex.c_str()), fs = Compile(GL_FRAGMENT_SHADER, fragment.c_str());
  GLint ok = 0;
  gl.glGetShaderiv(vs, GL_COMPILE_STATUS, &ok);
  if (!ok) return 0;
  gl.glGetShaderiv(fs, GL_COMPILE_STATUS, &ok);
  if (!ok) return 0;
  const GLuint program = gl.glCreateProgram();
  gl.glAttachShader(program, vs);
  gl.glAttachShader(program, fs);
  gl.glLinkProgram(program);
  gl.glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) return 0;
  gl.glUseProgram(program);
  auto loc = [&](const char* name) { return gl.glGetUniformLocation(program, name); };
  // A view of the unit box from the front, scaled into the picture's
  // middle; depth kept within the clip range.
  const float wvp[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0.5f, 1};
  const float identity4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float identity3[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  gl.glUniformMatrix4fv(loc("uWorldViewProj"), 1, GL_FALSE, wvp);
  gl.glUniformMatrix4fv(loc("uWorldView"), 1, GL_FALSE, identity4);
  gl.glUniformMatrix3fv(loc("uNormalMatrix"), 1, GL_FALSE, identity3);
  gl.glUniform2f(loc("uPixelOffset"), 0, 0);
  gl.glUniform4f(loc("uGlobalAmbient"), 0.2f, 0.2f, 0.2f, 1);
  gl.glUniform4f(loc("uMatDiffuse"), 0.9f, 0.5f, 0.2f, 1);
  gl.glUniform4f(loc("uMatAmbient"), 0.9f, 0.5f, 0.2f, 1);
  gl.glUniform4f(loc("uMatSpecular"), 1, 1, 1, 1);
  gl.glUniform4f(loc("uMatEmissive"), 0, 0, 0, 0);
  gl.glUniform1f(loc("uMatPower"), 8);
  gl.glUniform4f(loc("uLightPosition"), 0, 0, -4, 100);
  gl.glUniform4f(loc("uLightDirection"), 0, 0, 1, 0);
  gl.glUniform4f(loc("uLightDiffuse"), 1, 1, 1, 1);
  gl.glUniform4f(loc("uLightSpecular"), 1, 1, 1, 1);
  gl.glUniform4f(loc("uLightAmbient"), 0.1f, 0.1f, 0.1f, 1);
  gl.glUniform4f(loc("uLightAttenuation"), 1, 0, 0, 0);
  gl.glUniform4f(loc("uLightSpot"), 0, 0, 1, 0);
  gl.glUniform4f(loc("uTFactor"), 1, 1, 1, 1);
  gl.glUniform1f(loc("uAlphaRef"), 8);
  gl.glUniform1i(loc("uTex0"), 0);
  return program;
}

// A width x height texture of 32-bit pixels with alpha, uploaded as the
// drawing layer uploads its surfaces; alpha falls off to the right.
GLuint MakeTexture(int width, int height) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t alpha = 255u - static_cast<uint32_t>(x * 255 / width);
      const uint32_t shade = ((x / 8 + y / 8) % 2) ? 0xE0u : 0x40u;
      pixels[static_cast<size_t>(y) * width + x] = (alpha << 24) | (shade << 16) | (shade << 8) | shade;
    }
  GLuint texture = 0;
  gl.glGenTextures(1, &texture);
  gl.glBindTexture(GL_TEXTURE_2D, texture);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
  gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
  return texture;
}

// The 24 corners of the unit box, four per face, each with its face's
// normal and texture coordinates: x y z nx ny nz u v.
std::vector<float> BoxVertices() {
  std::vector<float> v;
  for (int axis = 0; axis < 3; ++axis)
    for (float side : {-1.0f, 1.0f})
      for (int corner = 0; corner < 4; ++corner) {
        float p[3], n[3] = {0, 0, 0};
        const float a = (corner == 1 || corner == 2) ? 1.0f : -1.0f, b = corner >= 2 ? 1.0f : -1.0f;
        p[axis] = side;
        p[(axis + 1) % 3] = side > 0 ? a : b;
        p[(axis + 2) % 3] = side > 0 ? b : a;
        n[axis] = side;
        v.insert(v.end(), {p[0], p[1], p[2], n[0], n[1], n[2], (a + 1) / 2, (b + 1) / 2});
      }
  return v;
}

// The sample's three states drawn in the drawing layer's order and states.
bool DrawThreeStates() {
  const GLuint litProgram = BuildSampleProgram(SampleKey(true, false));
  const GLuint texturedProgram = BuildSampleProgram(SampleKey(true, true));
  const GLuint quadProgram = BuildSampleProgram(SampleKey(false, true));
  if (!litProgram || !texturedProgram || !quadProgram) return false;
  const GLuint checker = MakeTexture(64, 64), text = MakeTexture(64, 32);
  const std::vector<float> box = BoxVertices();
  // Interleaved as the drawing layer's vertex formats: position and normal
  // (24 bytes), with texture coordinates (32 bytes); the quad position and
  // texture coordinates (20 bytes).
  std::vector<float> plain, quad = {-1.6f, -1.6f, -1.5f, 0, 1, -1.6f, 1.6f, -1.5f, 0, 0,
                                    1.6f, 1.6f, -1.5f, 1, 0, 1.6f, -1.6f, -1.5f, 1, 1};
  for (size_t i = 0; i < box.size(); i += 8) plain.insert(plain.end(), &box[i], &box[i] + 6);
  std::vector<uint16_t> boxIndices, quadIndices = {0, 1, 2, 0, 2, 3};
  for (uint16_t face = 0; face < 6; ++face)
    for (uint16_t i : {0, 1, 2, 0, 2, 3}) boxIndices.push_back(static_cast<uint16_t>(face * 4 + i));
  gl.glViewport(0, 0, kWidth, kHeight);
  gl.glClearColor(0.4f, 0.5f, 0.6f, 1.0f);
  gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  gl.glEnable(GL_DEPTH_TEST);
  gl.glDepthFunc(GL_LEQUAL);
  gl.glDepthMask(GL_TRUE);
  gl.glEnable(GL_CULL_FACE);
  gl.glCullFace(GL_BACK);
  gl.glFrontFace(GL_CCW);
  auto draw = [&](GLuint program, const float* vertices, GLsizei stride, bool normal, bool textured,
                  const std::vector<uint16_t>& indices, GLuint vertexCount) {
    gl.glUseProgram(program);
    gl.glVertexAttribPointer(Video::Internal::kAttribPosition, 3, GL_FLOAT, GL_FALSE, stride, vertices);
    gl.glEnableVertexAttribArray(Video::Internal::kAttribPosition);
    if (normal) {
      gl.glVertexAttribPointer(Video::Internal::kAttribNormal, 3, GL_FLOAT, GL_FALSE, stride, vertices + 3);
      gl.glEnableVertexAttribArray(Video::Internal::kAttribNormal);
    } else {
      gl.glDisableVertexAttribArray(Video::Internal::kAttribNormal);
    }
    if (textured) {
      gl.glVertexAttribPointer(Video::Internal::kAttribTex0, 2, GL_FLOAT, GL_FALSE, stride,
                               vertices + (normal ? 6 : 3));
      gl.glEnableVertexAttribArray(Video::Internal::kAttribTex0);
    } else {
      gl.glDisableVertexAttribArray(Video::Internal::kAttribTex0);
    }
    gl.glDrawRangeElements(GL_TRIANGLES, 0, vertexCount - 1, static_cast<GLsizei>(indices.size()),
                           GL_UNSIGNED_SHORT, indices.data());
  };
  // The lit untextured box, and the lit textured one over it.
  draw(litProgram, plain.data(), 24, true, false, boxIndices, 24);
  gl.glActiveTexture(GL_TEXTURE0);
  gl.glBindTexture(GL_TEXTURE_2D, checker);
  draw(texturedProgram, box.data(), 32, true, true, boxIndices, 24);
  // The quad: no depth writes, pulled towards the eye, blended.
  gl.glDepthMask(GL_FALSE);
  gl.glEnable(GL_POLYGON_OFFSET_FILL);
  gl.glPolygonOffset(-1, -1);
  gl.glEnable(GL_BLEND);
  gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gl.glBindTexture(GL_TEXTURE_2D, text);
  draw(quadProgram, quad.data(), 20, false, true, quadIndices, 4);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool threeStates = argc > 1 && std::strcmp(argv[1], "--three-states") == 0;
  BenchGL::PlainGLTarget target;
  // The drawing layer draws from arrays in memory, which only a
  // compatibility context takes.
  if (!target.Init(kWidth, kHeight, GL_RGBA8, !threeStates)) {
    std::fprintf(stderr, "minimal: no OpenGL context\n");
    return 1;
  }
#define MINIMAL_LOAD(name) gl.name = reinterpret_cast<decltype(&::name)>(eglGetProcAddress(#name));
  MINIMAL_GL(MINIMAL_LOAD)
#undef MINIMAL_LOAD
  std::vector<unsigned> pixels(static_cast<size_t>(kWidth) * kHeight);
  if (threeStates) {
    if (!DrawThreeStates()) {
      std::fprintf(stderr, "minimal: a program of the three states did not build\n");
      return 1;
    }
    gl.glReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
    std::printf("minimal: first frame %.0f ms after start\n", Platform::MillisecondsSinceProcessStart());
    std::fflush(stdout);
    // Drawn: the middle shows the boxes, a point left of and below them the
    // quad, each other than the clear colour in the corner.
    const unsigned clear = pixels[0], middle = pixels[static_cast<size_t>(kHeight / 2) * kWidth + kWidth / 2],
                   quad = pixels[static_cast<size_t>(kHeight / 2 - 150) * kWidth + kWidth / 2 - 180];
    return middle != clear && quad != clear ? 0 : 1;
  }
  const GLuint program = gl.glCreateProgram();
  gl.glAttachShader(program, Compile(GL_VERTEX_SHADER, kVertex));
  gl.glAttachShader(program, Compile(GL_FRAGMENT_SHADER, kFragment));
  gl.glLinkProgram(program);
  GLint linked = 0;
  gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (!linked) {
    std::fprintf(stderr, "minimal: the program did not link\n");
    return 1;
  }
  GLuint array = 0, buffer = 0;
  gl.glGenVertexArrays(1, &array);
  gl.glBindVertexArray(array);
  gl.glGenBuffers(1, &buffer);
  gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
  const float corners[6] = {-0.8f, -0.8f, 0.8f, -0.8f, 0.0f, 0.8f};
  gl.glBufferData(GL_ARRAY_BUFFER, sizeof(corners), corners, GL_STATIC_DRAW);
  gl.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  gl.glEnableVertexAttribArray(0);
  gl.glViewport(0, 0, kWidth, kHeight);
  gl.glClearColor(0.4f, 0.5f, 0.6f, 1.0f);
  gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  gl.glUseProgram(program);
  gl.glDrawArrays(GL_TRIANGLES, 0, 3);
  gl.glReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
  std::printf("minimal: first frame %.0f ms after start\n", Platform::MillisecondsSinceProcessStart());
  std::fflush(stdout);
  return pixels[static_cast<size_t>(kHeight / 2) * kWidth + kWidth / 2] == 0 ? 1 : 0;
}
