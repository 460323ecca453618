// The least a program must do for its first frame on the drawing layer's
// platform: one EGL context, one framebuffer, one shader program, one draw
// and the read-back of a 640 x 480 picture. Prints
// "minimal: first frame T ms after start", T counted as mrvview --timing
// counts it. Only libEGL is linked; OpenGL is reached through
// eglGetProcAddress, as the engine reaches it.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <vector>

#include "bench/PlainGLTarget.h"
#include "platform/ProcessClock.h"

#define MINIMAL_GL(X)                                                                                            \
  X(glCreateShader) X(glShaderSource) X(glCompileShader) X(glCreateProgram) X(glAttachShader) X(glLinkProgram)   \
  X(glGetProgramiv) X(glUseProgram) X(glGenVertexArrays) X(glBindVertexArray) X(glGenBuffers) X(glBindBuffer)    \
  X(glBufferData) X(glVertexAttribPointer) X(glEnableVertexAttribArray) X(glViewport) X(glClearColor)           \
  X(glClear) X(glDrawArrays) X(glReadPixels)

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

}  // namespace

int main() {
  BenchGL::PlainGLTarget target;
  if (!target.Init(kWidth, kHeight, GL_RGBA8, true)) {
    std::fprintf(stderr, "minimal: no OpenGL context\n");
    return 1;
  }
#define MINIMAL_LOAD(name) gl.name = reinterpret_cast<decltype(&::name)>(eglGetProcAddress(#name));
  MINIMAL_GL(MINIMAL_LOAD)
#undef MINIMAL_LOAD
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
  std::vector<unsigned> pixels(static_cast<size_t>(kWidth) * kHeight);
  gl.glReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
  std::printf("minimal: first frame %.0f ms after start\n", Platform::MillisecondsSinceProcessStart());
  std::fflush(stdout);
  return pixels[static_cast<size_t>(kHeight / 2) * kWidth + kWidth / 2] == 0 ? 1 : 0;
}
