#include "platform/video/Context.h"

#include <pthread.h>

#include <cstdio>
#include <new>
#include <optional>
#include <string>

#include "platform/AddressRoom.h"

namespace Platform::Video::Internal {

namespace {

std::atomic<std::uint64_t> gProgramsCompiled{0};

// The groups of the two backends (hardware, software), made once.
std::mutex gGroupsMutex;
ShareGroup* gGroups[2] = {};
const EglBackend* gGroupBackends[2] = {};

// The calling thread's context in each group. Ending the thread lets go
// of them; a context a device still holds lives on with the device.
struct ThreadSlots {
  struct Slot {
    ShareGroup* group = nullptr;
    std::shared_ptr<ThreadContext> context;
  } slots[2];

  ~ThreadSlots() {
    bool used = false;
    for (Slot& slot : slots) {
      used = used || slot.context;
      slot.context.reset();
    }
    // A context a device still holds must not stay bound to a thread that
    // is gone, or it could never be destroyed.
    if (used) eglReleaseThread();
  }
};
thread_local ThreadSlots tSlots;

// The address space a thread made with the default attributes maps: its
// stack and its guard.
size_t ThreadStackRoom() {
  pthread_attr_t attributes;
  if (pthread_getattr_default_np(&attributes) != 0) return size_t{8} << 20;
  size_t stack = 0, guard = 0;
  pthread_attr_getstacksize(&attributes, &stack);
  pthread_attr_getguardsize(&attributes, &guard);
  pthread_attr_destroy(&attributes);
  return stack + guard;
}

GLuint Compile(GLenum type, const std::string& text, std::string* log) {
  const GLFunctions& gl = GL();
  GLuint shader = gl.glCreateShader(type);
  const char* source = text.c_str();
  gl.glShaderSource(shader, 1, &source, nullptr);
  gl.glCompileShader(shader);
  GLint ok = 0;
  gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char buffer[2048] = {};
    gl.glGetShaderInfoLog(shader, sizeof(buffer) - 1, nullptr, buffer);
    *log += buffer;
    gl.glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// Compiles and links the program of key in the current context and finds
// its uniforms; null on failure, with the log on stderr.
std::unique_ptr<Program> Build(const ShaderKey& key) {
  gProgramsCompiled.fetch_add(1);
  const GLFunctions& gl = GL();
  std::string vsText, fsText, log;
  GenerateShaders(key, &vsText, &fsText);
  GLuint vs = Compile(GL_VERTEX_SHADER, vsText, &log);
  GLuint fs = vs ? Compile(GL_FRAGMENT_SHADER, fsText, &log) : 0;
  GLuint id = 0;
  if (vs && fs) {
    id = gl.glCreateProgram();
    gl.glAttachShader(id, vs);
    gl.glAttachShader(id, fs);
    gl.glLinkProgram(id);
    GLint ok = 0;
    gl.glGetProgramiv(id, GL_LINK_STATUS, &ok);
    if (!ok) {
      char buffer[2048] = {};
      gl.glGetProgramInfoLog(id, sizeof(buffer) - 1, nullptr, buffer);
      log += buffer;
      gl.glDeleteProgram(id);
      id = 0;
    }
  }
  if (vs) gl.glDeleteShader(vs);
  if (fs) gl.glDeleteShader(fs);
  if (!id) {
    std::fprintf(stderr, "drawing device: shader program failed: %s\n", log.c_str());
    return nullptr;
  }
  auto program = std::make_unique<Program>();
  Program& p = *program;
  p.id = id;
  auto loc = [&](const char* name) { return gl.glGetUniformLocation(id, name); };
  p.worldViewProj = loc("uWorldViewProj");
  p.worldView = loc("uWorldView");
  p.normalMatrix = loc("uNormalMatrix");
  p.pixelOffset = loc("uPixelOffset");
  p.viewport = loc("uViewport");
  p.depthMap = loc("uDepthMap");
  p.globalAmbient = loc("uGlobalAmbient");
  p.matDiffuse = loc("uMatDiffuse");
  p.matAmbient = loc("uMatAmbient");
  p.matSpecular = loc("uMatSpecular");
  p.matEmissive = loc("uMatEmissive");
  p.matPower = loc("uMatPower");
  p.lightPosition = loc("uLightPosition");
  p.lightDirection = loc("uLightDirection");
  p.lightDiffuse = loc("uLightDiffuse");
  p.lightSpecular = loc("uLightSpecular");
  p.lightAmbient = loc("uLightAmbient");
  p.lightAttenuation = loc("uLightAttenuation");
  p.lightSpot = loc("uLightSpot");
  p.fogColor = loc("uFogColor");
  p.fogParams = loc("uFogParams");
  p.tfactor = loc("uTFactor");
  p.alphaRef = loc("uAlphaRef");
  // Sampler units are fixed per program: set them once, here.
  GLint previous = 0;
  gl.glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
  gl.glUseProgram(id);
  for (int i = 0; i < kMaxStages; ++i) {
    std::string n = std::to_string(i);
    p.texMatrix[i] = loc(("uTexMatrix" + n).c_str());
    GLint sampler = loc(("uTex" + n).c_str());
    if (sampler >= 0) gl.glUniform1i(sampler, i);
  }
  gl.glUseProgram(static_cast<GLuint>(previous));
  return program;
}

}  // namespace

std::uint64_t ProgramsCompiled() { return gProgramsCompiled.load(); }

DriverWork::DriverWork() : DriverWork(std::nothrow) {
  if (!mReady) throw std::bad_alloc();
}

DriverWork::DriverWork(std::nothrow_t, DriverStarts starts, bool startHeld) {
  if (!AddressSpaceLimited()) return;
  mLimited = true;
  if (!startHeld) mStart = std::unique_lock<std::mutex>(LargeStartLock());
  // A driver's start maps its threads' stacks and its code outside the
  // allocator, and the room RoomToSpare has from room not yet mapped stays
  // the allocator's (the programs keep what it frees): the start is given
  // room not yet mapped.
  mMapped = starts.needed + starts.optional > 0;
  mReady = mMapped ? HaveStackRoom(starts) : RoomToSpare(kRoom);
}

// A driver starts its threads while they fit, each mapping its stack whole
// and, where 64 MB are still free, an allocator arena; what is left after
// the last one may be too little for the rest of its work. Where all of
// them fit with their arenas and kRoom to spare, the work goes on as it
// is. Else it goes on only where the threads it needs fit with kRoom to
// spare, and the room beyond is held meanwhile: the threads it can do
// without, which it starts after those, find none and are not started,
// and while under 64 MB are left (up to six threads of 8 MB stacks) no
// arena is reserved either. Where stacks are no larger than kRoom, those
// threads would still fit in it: then all of them are counted.
bool DriverWork::HaveStackRoom(const DriverStarts& starts) {
  constexpr size_t kArena = size_t{64} << 20;
  const size_t stack = ThreadStackRoom();
  const size_t threads = static_cast<size_t>(starts.needed + starts.optional);
  if (AddressSpaceRoom() >= threads * (stack + kArena) + kRoom) return true;
  const size_t counted = stack > kRoom ? static_cast<size_t>(starts.needed) : threads;
  mRest.emplace(counted * stack + kRoom);
  if (mRest->Kept()) return true;
  mRest.reset();
  return false;
}

void DriverWork::LetGoOfTheRest() { mRest.reset(); }

bool DriverWork::AskAgain() {
  if (mLimited) mReady = mMapped ? AddressSpaceRoom() >= kRoom : RoomToSpare(kRoom);
  return mReady;
}

// ---------------------------------------------------------------------------
ThreadContext::ThreadContext(ShareGroup* group, EGLContext context)
    : mGroup(group), mContext(context), mOwner(std::this_thread::get_id()) {}

ThreadContext::~ThreadContext() {
  EGLDisplay display = Display();
  if (OnOwnerThread() && MakeCurrent()) {
    // What this context did reaches the group's other contexts before its
    // programs are handed on.
    GL().glFinish();
    mGroup->CollectGarbage();
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  mGroup->ReturnPrograms(this);
  // The root lent to the first thread stays: later contexts share with it.
  if (mContext != mGroup->Root()) eglDestroyContext(display, mContext);
}

EGLDisplay ThreadContext::Display() const { return mGroup->Backend().display; }

bool ThreadContext::OnOwnerThread() const { return std::this_thread::get_id() == mOwner; }

bool ThreadContext::MakeCurrent() {
  static thread_local bool apiBound = false;
  if (!apiBound) {
    eglBindAPI(EGL_OPENGL_API);
    apiBound = true;
  }
  if (eglGetCurrentContext() != mContext &&
      !eglMakeCurrent(Display(), EGL_NO_SURFACE, EGL_NO_SURFACE, mContext))
    return false;
  mGroup->CollectGarbage();
  return true;
}

Program* ThreadContext::GetProgram(const ShaderKey& key) {
  auto it = mPrograms.find(key);
  if (it != mPrograms.end()) return it->second;
  Program* program = mGroup->TakeProgram(key, this);
  if (!program) {
    std::unique_ptr<Program> built;
    {
      DriverWork work;
      built = Build(key);
    }
    if (!built) return nullptr;
    program = mGroup->AddProgram(key, std::move(built), this);
  }
  mPrograms.emplace(key, program);
  return program;
}

// ---------------------------------------------------------------------------
ShareGroup* ShareGroup::For(const EglBackend& backend) {
  std::lock_guard<std::mutex> lock(gGroupsMutex);
  for (int i = 0; i < 2; ++i) {
    if (gGroupBackends[i] == &backend) return gGroups[i];
    if (gGroupBackends[i]) continue;
    // Detection's context serves as the root: one context fewer to make.
    EGLContext root = backend.probeContext;
    if (root == EGL_NO_CONTEXT) {
      const DriverWork work(std::nothrow);
      if (work.Ready()) root = CreateContext(backend);
    }
    if (root == EGL_NO_CONTEXT) return nullptr;
    gGroupBackends[i] = &backend;
    gGroups[i] = new ShareGroup(backend, root);  // kept for the process
    return gGroups[i];
  }
  return nullptr;
}

std::shared_ptr<ThreadContext> ShareGroup::ContextForThisThread() {
  ThreadSlots::Slot* free = nullptr;
  for (auto& slot : tSlots.slots) {
    if (slot.group == this && slot.context) return slot.context;
    if (!slot.group && !free) free = &slot;
  }
  if (!free) return nullptr;
  eglBindAPI(EGL_OPENGL_API);
  const bool lent = !mRootLent.exchange(true);
  // The driver builds a context as it is made and first made current:
  // with room to spare, but for detection's, which it built then.
  std::optional<DriverWork> work;
  if (!lent || mRoot != mBackend.probeContext) {
    work.emplace(std::nothrow);
    if (!work->Ready()) return nullptr;
  }
  EGLContext context = lent ? mRoot : CreateContext(mBackend, mRoot);
  if (context == EGL_NO_CONTEXT) return nullptr;
  if (work && !work->AskAgain()) {
    if (!lent) eglDestroyContext(mBackend.display, context);
    return nullptr;
  }
  auto made = std::make_shared<ThreadContext>(this, context);
  if (!made->MakeCurrent()) return nullptr;
  work.reset();
  // State every device of the layer draws with.
  const GLFunctions& gl = GL();
  gl.glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
  gl.glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  gl.glEnable(GL_SCISSOR_TEST);
  gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  free->group = this;
  free->context = made;
  return made;
}

void ShareGroup::Discard(const std::vector<GLuint>& textures, const std::vector<GLuint>& renderbuffers,
                         const std::vector<GLuint>& samplers) {
  if (textures.empty() && renderbuffers.empty() && samplers.empty()) return;
  std::lock_guard<std::mutex> lock(mMutex);
  mDeadTextures.insert(mDeadTextures.end(), textures.begin(), textures.end());
  mDeadRenderbuffers.insert(mDeadRenderbuffers.end(), renderbuffers.begin(), renderbuffers.end());
  mDeadSamplers.insert(mDeadSamplers.end(), samplers.begin(), samplers.end());
  mHasGarbage.store(true);
}

void ShareGroup::CollectGarbage() {
  if (!mHasGarbage.load()) return;
  std::vector<GLuint> textures, renderbuffers, samplers;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    textures.swap(mDeadTextures);
    renderbuffers.swap(mDeadRenderbuffers);
    samplers.swap(mDeadSamplers);
    mHasGarbage.store(false);
  }
  const GLFunctions& gl = GL();
  if (!textures.empty()) gl.glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
  if (!renderbuffers.empty())
    gl.glDeleteRenderbuffers(static_cast<GLsizei>(renderbuffers.size()), renderbuffers.data());
  if (!samplers.empty()) gl.glDeleteSamplers(static_cast<GLsizei>(samplers.size()), samplers.data());
}

Program* ShareGroup::TakeProgram(const ShaderKey& key, const ThreadContext* user) {
  std::lock_guard<std::mutex> lock(mMutex);
  auto it = mPrograms.find(key);
  if (it == mPrograms.end()) return nullptr;
  for (Cached& cached : it->second) {
    if (cached.user) continue;
    cached.user = user;
    // Its uniforms hold another thread's values.
    cached.program->user = 0;
    return cached.program.get();
  }
  return nullptr;
}

Program* ShareGroup::AddProgram(const ShaderKey& key, std::unique_ptr<Program> program, const ThreadContext* user) {
  std::lock_guard<std::mutex> lock(mMutex);
  Program* kept = program.get();
  mPrograms[key].push_back(Cached{std::move(program), user});
  return kept;
}

void ShareGroup::ReturnPrograms(const ThreadContext* user) {
  std::lock_guard<std::mutex> lock(mMutex);
  for (auto& entry : mPrograms)
    for (Cached& cached : entry.second)
      if (cached.user == user) cached.user = nullptr;
}

}  // namespace Platform::Video::Internal
