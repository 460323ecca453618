// An EGL context of its own on the surfaceless platform with a framebuffer
// of one colour texture and a depth buffer bound: what the benchmarks'
// plain OpenGL renderers draw into, beside the engine's drawing device.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>

namespace BenchGL {

#define PLAIN_TARGET_GL(X)                                                                                       \
  X(glGenTextures) X(glBindTexture) X(glTexImage2D) X(glTexParameteri) X(glGenFramebuffers) X(glBindFramebuffer) \
  X(glFramebufferTexture2D) X(glGenRenderbuffers) X(glBindRenderbuffer) X(glRenderbufferStorage)                 \
  X(glFramebufferRenderbuffer) X(glCheckFramebufferStatus) X(glDeleteTextures) X(glDeleteFramebuffers)           \
  X(glDeleteRenderbuffers)

class PlainGLTarget {
public:
  /// Makes a 4.5 context current (compatibility profile, or core when
  /// core is set) and binds a complete width x height framebuffer whose
  /// colour texture has colourFormat. False when any step fails.
  bool Init(int width, int height, GLint colourFormat, bool core = false) {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return false;
    mDisplay = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major, minor;
    if (!eglInitialize(mDisplay, &major, &minor)) return false;
    eglBindAPI(EGL_OPENGL_API);
    const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                              EGL_CONTEXT_OPENGL_PROFILE_MASK,
                              core ? EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT : EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                              EGL_NONE};
    mContext = eglCreateContext(mDisplay, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
    if (mContext == EGL_NO_CONTEXT) return false;
    MakeCurrent();
#define PLAIN_TARGET_LOAD(name) name = reinterpret_cast<decltype(&::name)>(eglGetProcAddress(#name));
    PLAIN_TARGET_GL(PLAIN_TARGET_LOAD)
#undef PLAIN_TARGET_LOAD

    glGenTextures(1, &mColour);
    glBindTexture(GL_TEXTURE_2D, mColour);
    glTexImage2D(GL_TEXTURE_2D, 0, colourFormat, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glGenRenderbuffers(1, &mDepth);
    glBindRenderbuffer(GL_RENDERBUFFER, mDepth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glGenFramebuffers(1, &mFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, mColour, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, mDepth);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  }

  /// True once a context was made (what the owner made in it must be
  /// deleted before this target goes).
  bool HasContext() const { return mContext != EGL_NO_CONTEXT; }

  void MakeCurrent() { eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, mContext); }

  ~PlainGLTarget() {
    if (mContext == EGL_NO_CONTEXT) return;
    MakeCurrent();
    if (glDeleteTextures) {
      glDeleteTextures(1, &mColour);
      glDeleteRenderbuffers(1, &mDepth);
      glDeleteFramebuffers(1, &mFramebuffer);
    }
    eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(mDisplay, mContext);
  }

private:
#define PLAIN_TARGET_MEMBER(name) decltype(&::name) name = nullptr;
  PLAIN_TARGET_GL(PLAIN_TARGET_MEMBER)
#undef PLAIN_TARGET_MEMBER
  EGLDisplay mDisplay = EGL_NO_DISPLAY;
  EGLContext mContext = EGL_NO_CONTEXT;
  GLuint mColour = 0, mDepth = 0, mFramebuffer = 0;
};

#undef PLAIN_TARGET_GL

}  // namespace BenchGL
