#include "platform/video/GLApi.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/AddressRoom.h"
#include "platform/video/Context.h"

namespace Platform::Video::Internal {

namespace {

GLFunctions gFunctions;

struct Backends {
  EglBackend software;
  EglBackend hardware;
  bool haveSoftware = false;
  bool haveHardware = false;
};

std::once_flag gOnce;
Backends* gBackends = nullptr;
// Why the software display was not used, set once by Detect (empty when
// it was, or was not there).
std::string gSoftwareRefusal;

bool HasExtension(const char* list, const char* name) {
  if (!list) return false;
  size_t n = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n) {
    bool startOk = p == list || p[-1] == ' ';
    bool endOk = p[n] == 0 || p[n] == ' ';
    if (startOk && endOk) return true;
  }
  return false;
}

// The software driver compiles its shaders with LLVM, which ends the
// process with an abort when it cannot have memory for the code it makes
// ("Unable to allocate section memory!"). Its fatal-error hook ends it
// instead with one line, "PROGRAM: the drawing driver cannot go on:
// REASON", and exit 1: nothing can go on after it.
void OnDriverFatalError(const char* reason) {
  const std::string line = std::string(program_invocation_short_name) + ": the drawing driver cannot go on: " +
                           (reason ? reason : "") + "\n";
  const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
  (void)written;
  _exit(1);
}

// Installs OnDriverFatalError in the LLVM the driver (handle) uses, where
// it uses one.
void HookDriverFatalErrors(void* driver) {
  using Handler = void (*)(const char*);
  using Install = void (*)(Handler);
  if (auto install = reinterpret_cast<Install>(dlsym(driver, "LLVMInstallFatalErrorHandler")))
    install(&OnDriverFatalError);
}

// Mesa's driver is unloaded when the last EGL display lets it go; its
// globals would then look leaked to LeakSanitizer. Loading it once more with
// RTLD_NODELETE keeps it mapped for the life of the process.
void KeepSoftwareDriverMapped() {
  std::vector<std::string> folders;
  if (const char* env = getenv("LIBGL_DRIVERS_PATH")) {
    std::string all = env;
    size_t start = 0;
    while (start <= all.size()) {
      size_t end = all.find(':', start);
      if (end == std::string::npos) end = all.size();
      if (end > start) folders.push_back(all.substr(start, end - start));
      start = end + 1;
    }
  }
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&eglGetProcAddress), &info) && info.dli_fname) {
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved)) {
      std::string lib = resolved;
      size_t slash = lib.rfind('/');
      if (slash != std::string::npos) folders.push_back(lib.substr(0, slash) + "/dri");
    }
  }
  for (const std::string& folder : folders) {
    std::string path = folder + "/swrast_dri.so";
    if (access(path.c_str(), R_OK) != 0) continue;
    if (void* driver = dlopen(path.c_str(), RTLD_NOW | RTLD_NODELETE)) {
      HookDriverFatalErrors(driver);
      return;
    }
  }
}

void LoadFunctions() {
#define MRV_GL_LOAD(name) gFunctions.name = reinterpret_cast<decltype(gFunctions.name)>(eglGetProcAddress(#name));
  MRV_GL_FUNCTIONS(MRV_GL_LOAD)
#undef MRV_GL_LOAD
}

bool FunctionsComplete() {
  bool complete = true;
#define MRV_GL_CHECK(name) complete = complete && gFunctions.name != nullptr;
  MRV_GL_FUNCTIONS(MRV_GL_CHECK)
#undef MRV_GL_CHECK
  return complete;
}

unsigned ReadHexFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return 0;
  unsigned value = 0;
  if (std::fscanf(f, "%x", &value) != 1) value = 0;
  std::fclose(f);
  return value;
}

// Fills the PCI identity and kernel driver of a DRM device node
// ("/dev/dri/renderD128") from sysfs.
void ReadDrmIdentity(const char* node, EglBackend* backend) {
  if (!node) return;
  const char* base = std::strrchr(node, '/');
  std::string dev = std::string("/sys/class/drm/") + (base ? base + 1 : node) + "/device";
  backend->vendorId = ReadHexFile(dev + "/vendor");
  backend->deviceId = ReadHexFile(dev + "/device");
  backend->subSysId = ReadHexFile(dev + "/subsystem_device");
  backend->revision = ReadHexFile(dev + "/revision");
  char target[PATH_MAX];
  ssize_t n = readlink((dev + "/driver").c_str(), target, sizeof(target) - 1);
  if (n > 0) {
    target[n] = 0;
    const char* name = std::strrchr(target, '/');
    backend->driverFile = std::string(name ? name + 1 : target) + "_dri.so";
  }
}

// How many rasterizer threads Mesa's software driver starts at least when
// its display is initialised: one per processor (LP_NUM_THREADS when set),
// at most 16 and none on one processor. (Its compute pool starts as many
// again, but makes do with those it could start.) The processors are the
// fewer of those online and those the process may run on: a driver that
// counts the other way starts more, never fewer.
int SoftwareDriverThreads() {
  long count = sysconf(_SC_NPROCESSORS_ONLN);
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0 && CPU_COUNT(&allowed) > 0 && CPU_COUNT(&allowed) < count)
    count = CPU_COUNT(&allowed);
  if (const char* given = getenv("LP_NUM_THREADS"); given && *given) count = std::strtol(given, nullptr, 10);
  if (count > 16) count = 16;
  if (count < 2 && !(getenv("LP_NUM_THREADS") && count == 1)) return 0;
  return static_cast<int>(count);
}

// The threads Mesa's software driver starts as its first context is made,
// given its rasterizer's (SoftwareDriverThreads), which it needs and
// starts first; then those it can do without: as many again for its
// compute pool, and its shader cache's writer.
DriverStarts SoftwareDriverStarts(int rasterizerThreads) { return {rasterizerThreads, rasterizerThreads + 1}; }

// Initialises a display, makes a context on it and reads what it renders
// with; the context is kept in out->probeContext. False when it cannot draw.
// The driver builds its first context as it is made (it starts the
// threads of starts then) and first made current, and does not survive
// running out of memory there: under an address-space limit each of the
// two runs only with the room a shader's compile has (DriverWork), the
// first with the stacks of those threads on top; else the display is
// refused with *noRoom set, as it is when making the context failed and
// the room is not there after it. startHeld: the calling thread holds the
// start lock.
bool ProbeDisplay(EGLDisplay display, EglBackend* out, DriverStarts starts, bool startHeld, bool* noRoom) {
  EGLint major = 0, minor = 0;
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) return false;
  eglBindAPI(EGL_OPENGL_API);
  const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                  EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1) config = nullptr;
  out->display = display;
  out->config = config;
  DriverWork work(std::nothrow, starts, startHeld);
  EGLContext context = work.Ready() ? CreateContext(*out) : EGL_NO_CONTEXT;
  // Making it took room (the driver, its threads): asked for again.
  work.LetGoOfTheRest();
  const bool room = work.Ready() && work.AskAgain();
  if (context == EGL_NO_CONTEXT || !room) {
    if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
    *noRoom = !room;
    return false;
  }

  EGLDisplay oldDisplay = eglGetCurrentDisplay();
  EGLContext oldContext = eglGetCurrentContext();
  EGLSurface oldDraw = eglGetCurrentSurface(EGL_DRAW);
  EGLSurface oldRead = eglGetCurrentSurface(EGL_READ);
  bool ok = false;
  if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    static std::once_flag loaded;
    std::call_once(loaded, LoadFunctions);
    if (FunctionsComplete()) {
      const char* renderer = reinterpret_cast<const char*>(gFunctions.glGetString(GL_RENDERER));
      const char* vendor = reinterpret_cast<const char*>(gFunctions.glGetString(GL_VENDOR));
      out->renderer = renderer ? renderer : "";
      out->vendor = vendor ? vendor : "";
      out->hardware = out->renderer.find("llvmpipe") == std::string::npos &&
                      out->renderer.find("softpipe") == std::string::npos &&
                      out->renderer.find("swrast") == std::string::npos &&
                      out->renderer.find("Software") == std::string::npos;
      ok = true;
    }
  }
  if (oldContext != EGL_NO_CONTEXT)
    eglMakeCurrent(oldDisplay, oldDraw, oldRead, oldContext);
  else
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (ok)
    out->probeContext = context;
  else
    eglDestroyContext(display, context);
  return ok;
}

// Lets go of the context of a probed display that is not used.
void DropProbe(EglBackend* probe) {
  if (probe->probeContext != EGL_NO_CONTEXT) eglDestroyContext(probe->display, probe->probeContext);
  probe->probeContext = EGL_NO_CONTEXT;
}

// The ids of this process's threads; empty when they cannot be read.
std::vector<long> ThreadIds() {
  std::vector<long> ids;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return ids;
  while (const dirent* entry = readdir(tasks))
    if (entry->d_name[0] != '.') ids.push_back(std::strtol(entry->d_name, nullptr, 10));
  closedir(tasks);
  return ids;
}

// The threads made since the ids in earlier were read: those of Mesa's
// software driver that run (each names itself "llvmpipe-N" first thing)
// and the others, among them any of its threads that have yet to run.
struct NewThreads {
  int running = 0;
  int others = 0;
  bool known = false;  // whether the threads could be read
};

NewThreads ThreadsSince(const std::vector<long>& earlier) {
  NewThreads made;
  const std::vector<long> now = ThreadIds();
  made.known = !now.empty();
  for (const long id : now) {
    if (std::find(earlier.begin(), earlier.end(), id) != earlier.end()) continue;
    const std::string path = "/proc/self/task/" + std::to_string(id) + "/comm";
    char name[32] = {};
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) continue;  // it has ended
    if (std::fgets(name, sizeof(name), file) && std::strncmp(name, "llvmpipe-", 9) == 0)
      ++made.running;
    else
      ++made.others;
    std::fclose(file);
  }
  return made;
}

// ProbeDisplay for a display that may draw with Mesa's software driver.
// That driver starts its rasterizer threads when the display is
// initialised, does not count one it could not start, and its first frame
// then waits for ever for that thread's share. Whatever kept the thread
// from being made (a limit on the user's threads or processes, an
// address-space limit: each thread that allocates also reserves an
// allocator arena of 64 MB), the display is used only once every one of
// those threads runs; else it is let go, with the reason in
// gSoftwareRefusal. The threads are counted once the display is open (a
// read of the process's threads); a thread made but not yet running is
// waited for a little, and a shortfall that no such thread can make up is
// refused at once. Under an address-space limit the display is
// initialised under the start lock, and a display whose first context
// cannot have its room is refused as out of memory.
bool ProbeSoftwareDisplay(EGLDisplay display, EglBackend* out) {
  const int threads = SoftwareDriverThreads();
  const bool pressed = AddressSpaceRoom() != SIZE_MAX;
  std::unique_lock<std::mutex> start(LargeStartLock(), std::defer_lock);
  if (pressed && threads > 0) start.lock();
  const std::vector<long> earlier = threads > 0 ? ThreadIds() : std::vector<long>();
  bool noRoom = false;
  if (!ProbeDisplay(display, out, SoftwareDriverStarts(threads), start.owns_lock(), &noRoom)) {
    if (noRoom) gSoftwareRefusal = "the software drawing driver's first context cannot be made (out of memory)";
    return false;
  }
  if (threads == 0 || out->hardware || earlier.empty()) return true;
  for (int waitedMs = 0;; waitedMs += 10) {
    const NewThreads made = ThreadsSince(earlier);
    if (!made.known || made.running >= threads) return true;
    if (made.running + made.others < threads || waitedMs >= 2000) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  DropProbe(out);
  gSoftwareRefusal = "the software drawing driver's " + std::to_string(threads) + " threads cannot be made (" +
                     (pressed ? "out of memory" : "no thread") + ")";
  return false;
}

void Detect() {
  auto* backends = new Backends();
  KeepSoftwareDriverMapped();
  const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
  auto queryDeviceString =
      reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));

  if (getPlatformDisplay && queryDevices && queryDeviceString &&
      HasExtension(clientExtensions, "EGL_EXT_platform_device")) {
    EGLDeviceEXT devices[16];
    EGLint count = 0;
    if (queryDevices(16, devices, &count)) {
      for (EGLint i = 0; i < count; ++i) {
        const char* ext = queryDeviceString(devices[i], EGL_EXTENSIONS);
        bool software = HasExtension(ext, "EGL_MESA_device_software");
        if (software ? backends->haveSoftware : backends->haveHardware) continue;
        EglBackend probe;
        EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
        // A GPU's driver starts threads of its own as well, how many is not
        // known; one short of room leaves the drawing to the software display.
        bool noRoom = false;
        if (!(software ? ProbeSoftwareDisplay(display, &probe) : ProbeDisplay(display, &probe, {}, false, &noRoom)))
          continue;
        if (probe.hardware && !software) {
          if (HasExtension(ext, "EGL_EXT_device_drm"))
            ReadDrmIdentity(queryDeviceString(devices[i], EGL_DRM_DEVICE_FILE_EXT), &probe);
          if (probe.driverFile.empty()) probe.driverFile = "mesa_dri.so";
          backends->hardware = probe;
          backends->haveHardware = true;
        } else if (!probe.hardware && !backends->haveSoftware) {
          probe.driverFile = "swrast_dri.so";
          backends->software = probe;
          backends->haveSoftware = true;
        } else {
          DropProbe(&probe);
        }
      }
    }
  }
  // The surfaceless platform draws with the software driver where no GPU
  // does; a driver refused its threads or its first context's room on one
  // display would be on this one too.
  if (!backends->haveSoftware && gSoftwareRefusal.empty() && getPlatformDisplay &&
      HasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
    EglBackend probe;
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (ProbeSoftwareDisplay(display, &probe)) {
      if (probe.hardware && !backends->haveHardware) {
        probe.driverFile = "mesa_dri.so";
        backends->hardware = probe;
        backends->haveHardware = true;
      } else if (!probe.hardware) {
        probe.driverFile = "swrast_dri.so";
        backends->software = probe;
        backends->haveSoftware = true;
      } else {
        DropProbe(&probe);
      }
    }
  }
  // Without a software display, a GPU still draws the software device.
  if (!backends->haveSoftware && backends->haveHardware) {
    backends->software = backends->hardware;
    backends->software.probeContext = EGL_NO_CONTEXT;  // a group of its own
    backends->haveSoftware = true;
  }
  gBackends = backends;
}

}  // namespace

const GLFunctions& GL() { return gFunctions; }

const EglBackend* HardwareBackend() {
  std::call_once(gOnce, Detect);
  return gBackends->haveHardware ? &gBackends->hardware : nullptr;
}

const EglBackend* SoftwareBackend() {
  std::call_once(gOnce, Detect);
  return gBackends->haveSoftware ? &gBackends->software : nullptr;
}

const std::string& SoftwareRefusal() {
  std::call_once(gOnce, Detect);
  return gSoftwareRefusal;
}

void DetectBackends() {
  std::call_once(gOnce, Detect);
  // What detection bound to this thread goes with it.
  if (eglGetCurrentContext() == EGL_NO_CONTEXT) eglReleaseThread();
}

EGLContext CreateContext(const EglBackend& backend, EGLContext share) {
  eglBindAPI(EGL_OPENGL_API);
  EGLConfig config = backend.config;
  const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                            4,
                            EGL_CONTEXT_MINOR_VERSION,
                            5,
                            EGL_CONTEXT_OPENGL_PROFILE_MASK,
                            EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                            EGL_NONE};
  return eglCreateContext(backend.display, config ? config : EGL_NO_CONFIG_KHR, share, attribs);
}

}  // namespace Platform::Video::Internal
