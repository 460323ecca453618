// Drawing layer internals: the EGL displays the layer draws with and the
// OpenGL functions it calls, loaded through eglGetProcAddress (so only
// libEGL is linked).
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <string>

namespace Platform::Video::Internal {

// Every OpenGL function the layer calls. The prototypes only give the
// types; calls go through the loaded pointers.
#define MRV_GL_FUNCTIONS(X)                                                                                  \
  X(glGetString)                                                                                             \
  X(glGetIntegerv)                                                                                           \
  X(glGetError)                                                                                              \
  X(glEnable)                                                                                                \
  X(glDisable)                                                                                               \
  X(glViewport)                                                                                              \
  X(glScissor)                                                                                               \
  X(glDepthRange)                                                                                            \
  X(glClearColor)                                                                                            \
  X(glClearDepth)                                                                                            \
  X(glClear)                                                                                                 \
  X(glColorMask)                                                                                             \
  X(glDepthMask)                                                                                             \
  X(glDepthFunc)                                                                                             \
  X(glBlendFunc)                                                                                             \
  X(glCullFace)                                                                                              \
  X(glFrontFace)                                                                                             \
  X(glPolygonMode)                                                                                           \
  X(glPolygonOffset)                                                                                         \
  X(glLineStipple)                                                                                           \
  X(glProvokingVertex)                                                                                       \
  X(glClipControl)                                                                                           \
  X(glPixelStorei)                                                                                           \
  X(glReadPixels)                                                                                            \
  X(glFinish)                                                                                                \
  X(glFlush)                                                                                                 \
  X(glGenTextures)                                                                                           \
  X(glDeleteTextures)                                                                                        \
  X(glBindTexture)                                                                                           \
  X(glTexImage2D)                                                                                            \
  X(glTexSubImage2D)                                                                                         \
  X(glTexParameteri)                                                                                         \
  X(glTexParameteriv)                                                                                        \
  X(glActiveTexture)                                                                                         \
  X(glGenSamplers)                                                                                           \
  X(glDeleteSamplers)                                                                                        \
  X(glBindSampler)                                                                                           \
  X(glSamplerParameteri)                                                                                     \
  X(glSamplerParameterf)                                                                                     \
  X(glSamplerParameterfv)                                                                                    \
  X(glGenFramebuffers)                                                                                       \
  X(glDeleteFramebuffers)                                                                                    \
  X(glBindFramebuffer)                                                                                       \
  X(glFramebufferTexture2D)                                                                                  \
  X(glFramebufferRenderbuffer)                                                                               \
  X(glCheckFramebufferStatus)                                                                                \
  X(glGenRenderbuffers)                                                                                      \
  X(glDeleteRenderbuffers)                                                                                   \
  X(glBindRenderbuffer)                                                                                      \
  X(glRenderbufferStorage)                                                                                   \
  X(glDrawBuffer)                                                                                            \
  X(glReadBuffer)                                                                                            \
  X(glCreateShader)                                                                                          \
  X(glShaderSource)                                                                                          \
  X(glCompileShader)                                                                                         \
  X(glGetShaderiv)                                                                                           \
  X(glGetShaderInfoLog)                                                                                      \
  X(glDeleteShader)                                                                                          \
  X(glCreateProgram)                                                                                         \
  X(glAttachShader)                                                                                          \
  X(glBindAttribLocation)                                                                                    \
  X(glLinkProgram)                                                                                           \
  X(glGetProgramiv)                                                                                          \
  X(glGetProgramInfoLog)                                                                                     \
  X(glDeleteProgram)                                                                                         \
  X(glUseProgram)                                                                                            \
  X(glGetUniformLocation)                                                                                    \
  X(glUniform1i)                                                                                             \
  X(glUniform1f)                                                                                             \
  X(glUniform2f)                                                                                             \
  X(glUniform4f)                                                                                             \
  X(glUniform4fv)                                                                                            \
  X(glUniformMatrix3fv)                                                                                      \
  X(glUniformMatrix4fv)                                                                                      \
  X(glVertexAttribPointer)                                                                                   \
  X(glEnableVertexAttribArray)                                                                               \
  X(glDisableVertexAttribArray)                                                                              \
  X(glVertexAttrib4f)                                                                                        \
  X(glDrawArrays)                                                                                            \
  X(glDrawRangeElements)

struct GLFunctions {
#define MRV_GL_MEMBER(name) decltype(&::name) name = nullptr;
  MRV_GL_FUNCTIONS(MRV_GL_MEMBER)
#undef MRV_GL_MEMBER
};

/// The loaded functions (loaded when the first backend is set up).
const GLFunctions& GL();

/// One EGL display the layer can draw with.
struct EglBackend {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;  // null: contexts are made without a config
  bool hardware = false;
  std::string renderer;  // GL_RENDERER
  std::string vendor;    // GL_VENDOR
  std::string driverFile;
  unsigned vendorId = 0, deviceId = 0, subSysId = 0, revision = 0;
  /// The context detection read the renderer with, kept as the root of
  /// the backend's share group (EGL_NO_CONTEXT: the group makes its own).
  EGLContext probeContext = EGL_NO_CONTEXT;
};

/// The GPU-backed backend, or null when there is none.
const EglBackend* HardwareBackend();
/// The software backend (llvmpipe); null only when EGL cannot draw at all.
const EglBackend* SoftwareBackend();
/// Finds both backends now, loading the drivers, unless that is done or
/// under way; a later call of the two above waits for it. Any thread may
/// call it; it leaves no context current on the calling thread.
void DetectBackends();

/// Why the software display is not used (its driver's threads cannot be
/// made, or its first context cannot have its room, see
/// ProbeSoftwareDisplay in GLApi.cpp); empty when it is, or when there is
/// none. Detects first. Any thread.
const std::string& SoftwareRefusal();

/// Makes an OpenGL 4.5 compatibility context on the backend, sharing its
/// objects with share when that is given; EGL_NO_CONTEXT on failure.
EGLContext CreateContext(const EglBackend& backend, EGLContext share = EGL_NO_CONTEXT);

}  // namespace Platform::Video::Internal
