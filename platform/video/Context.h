// Drawing layer internals: the GL contexts devices draw with and the shader
// programs they share.
//
// Each backend has one share group for the whole process: a root context,
// made once and never current anywhere, and one context per drawing thread
// made sharing with the root (an EGL context is current on one thread at a
// time, and every engine instance draws on its own thread). Textures,
// renderbuffers, samplers and programs live in the group; framebuffers
// belong to the thread's context. A thread keeps its context until it ends,
// so a device made again on the same thread (after a window resize) finds
// its context and every program it compiled.
//
// Programs are kept by the group's cache for the life of the process. A
// program's uniforms are program state, so one program is used by one
// thread's context at a time: a thread takes the cached programs no other
// live context holds, and compiles only keys none is free for. Programs of
// an ended thread go back to the cache for the next thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/AddressRoom.h"
#include "platform/video/GLApi.h"
#include "platform/video/ShaderGen.h"

namespace Platform::Video::Internal {

/// Uniform groups a device tracks by generation (transform, lighting, fog,
/// texture matrices, the rest).
inline constexpr int kUniformGroupCount = 5;

/// A linked program of the cache with its uniform locations.
struct Program {
  GLuint id = 0;
  GLint worldViewProj = -1, worldView = -1, normalMatrix = -1, pixelOffset = -1, viewport = -1, depthMap = -1;
  GLint globalAmbient = -1, matDiffuse = -1, matAmbient = -1, matSpecular = -1, matEmissive = -1, matPower = -1;
  GLint lightPosition = -1, lightDirection = -1, lightDiffuse = -1, lightSpecular = -1, lightAmbient = -1,
        lightAttenuation = -1, lightSpot = -1;
  GLint fogColor = -1, fogParams = -1, tfactor = -1, alphaRef = -1;
  GLint texMatrix[kMaxStages];
  /// The device whose uniform values the program holds (0: nobody's) and
  /// the generations of those values. Used by the holding thread only.
  std::uint64_t user = 0;
  std::uint32_t seen[kUniformGroupCount] = {};
  /// Whether the driver drew with it once (its first draw compiles the
  /// driver's code for it). Used by the holding thread only.
  bool drawn = false;
};

/// The threads a piece of the driver's work starts first (making a
/// display's first context starts its driver's): those it needs, then those
/// it can do without.
struct DriverStarts {
  int needed = 0;
  int optional = 0;
};

/// Held around a piece of the driver's work that allocates much at once and
/// does not survive running out of memory (a context's making and its first
/// making current, a shader's compile and link, the first draw with a
/// program). Under an address-space limit it holds the start lock (see
/// platform/AddressRoom.h) and asks for kRoom to spare; without a limit it
/// costs a getrlimit call. Any thread.
class DriverWork {
public:
  /// Throws std::bad_alloc when kRoom cannot be had in the allocator
  /// (RoomToSpare), so that the frame fails as out of memory instead.
  DriverWork();
  /// Throws nothing: Ready tells whether the room could be had. Without
  /// starts, kRoom in the allocator, as above. With starts (the threads the
  /// work starts first: making a display's first context starts its
  /// driver's), room not yet mapped: the stacks of the threads it needs and
  /// kRoom for what it maps beside them (its code, its buffers); the room
  /// beyond is held until LetGoOfTheRest, so that the threads it can do
  /// without find none and are not started. startHeld: the calling thread
  /// holds the start lock already (it is neither taken nor let go here).
  DriverWork(std::nothrow_t, DriverStarts starts = {}, bool startHeld = false);

  /// Whether the work may go on: no limit, or the room to spare.
  bool Ready() const { return mReady; }
  /// Lets go of the room held from the threads the work can do without,
  /// once it has started its threads.
  void LetGoOfTheRest();
  /// Asks for kRoom once more, as the constructor did, after a step of the
  /// work that may have taken it (the nothrow form); Ready answers it from
  /// then on.
  bool AskAgain();
  static constexpr size_t kRoom = size_t{8} << 20;

private:
  bool HaveStackRoom(const DriverStarts& starts);

  std::unique_lock<std::mutex> mStart;
  bool mLimited = false;
  bool mMapped = false;  // the room asked for is room not yet mapped
  bool mReady = true;
  std::optional<RoomBeyond> mRest;
};

class ShareGroup;

/// One thread's context in a share group. The thread's slot and the
/// devices made on the thread hold it.
class ThreadContext {
public:
  ThreadContext(ShareGroup* group, EGLContext context);
  ~ThreadContext();
  ThreadContext(const ThreadContext&) = delete;
  ThreadContext& operator=(const ThreadContext&) = delete;

  EGLDisplay Display() const;
  EGLContext Context() const { return mContext; }
  ShareGroup& Group() const { return *mGroup; }
  bool OnOwnerThread() const;

  /// Makes the context current and deletes what the group has waiting for
  /// deletion. False when EGL refuses. Owner thread.
  bool MakeCurrent();

  /// The program for key, taken from the cache or compiled; null when it
  /// does not compile or link (the log goes to stderr). Owner thread, with
  /// the context current.
  Program* GetProgram(const ShaderKey& key);

  /// The device whose GL state the context holds now (0: none). A device
  /// that finds another one here sends its whole state again. Owner thread.
  std::uint64_t lastDevice = 0;

private:
  ShareGroup* mGroup;
  EGLContext mContext;
  std::thread::id mOwner;
  std::unordered_map<ShaderKey, Program*, ShaderKeyHash> mPrograms;  // the cache's programs held here
};

/// The share group of one backend, made once and kept for the process.
class ShareGroup {
public:
  /// The backend's group, made on first use; null when its root context
  /// cannot be made (detection's serves where there is one; else it is
  /// made with room to spare, see DriverWork). Any thread.
  static ShareGroup* For(const EglBackend& backend);

  const EglBackend& Backend() const { return mBackend; }
  /// The context every thread's context shares its objects with.
  EGLContext Root() const { return mRoot; }

  /// The calling thread's context in the group, made (and set up) on the
  /// thread's first call; null when EGL refuses, or when the context is
  /// one the driver has yet to build and, under an address-space limit,
  /// the room to build it cannot be had (see DriverWork). The first thread
  /// to ask is given the root itself, which no thread has used yet: a
  /// context fewer to make. Any thread.
  std::shared_ptr<ThreadContext> ContextForThisThread();

  /// Hands objects of the group over for deletion by the next thread that
  /// makes one of the group's contexts current. Any thread.
  void Discard(const std::vector<GLuint>& textures, const std::vector<GLuint>& renderbuffers,
               const std::vector<GLuint>& samplers = {});
  /// Deletes what was handed over. A context of the group must be current.
  void CollectGarbage();

  /// A cached program for key that no live context holds, now held by
  /// user; null when there is none. Any thread.
  Program* TakeProgram(const ShaderKey& key, const ThreadContext* user);
  /// Adds a program compiled by user to the cache, held by it. Any thread.
  Program* AddProgram(const ShaderKey& key, std::unique_ptr<Program> program, const ThreadContext* user);
  /// Gives back every program user holds. Any thread.
  void ReturnPrograms(const ThreadContext* user);

private:
  ShareGroup(const EglBackend& backend, EGLContext root) : mBackend(backend), mRoot(root) {}

  struct Cached {
    std::unique_ptr<Program> program;
    const ThreadContext* user = nullptr;
  };

  const EglBackend& mBackend;
  EGLContext mRoot;
  std::atomic<bool> mRootLent{false};  // once given to a thread, never again
  std::mutex mMutex;
  std::unordered_map<ShaderKey, std::vector<Cached>, ShaderKeyHash> mPrograms;
  std::vector<GLuint> mDeadTextures, mDeadRenderbuffers, mDeadSamplers;
  std::atomic<bool> mHasGarbage{false};
};

/// Programs the process has compiled so far, over every backend (each
/// attempt counts). Any thread.
std::uint64_t ProgramsCompiled();

}  // namespace Platform::Video::Internal
