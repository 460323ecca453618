#include "platform/ModuleLoader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/File.h"

namespace Platform {

namespace {

// Executable anonymous files, where the kernel asks for it to be said
// (older kernels refuse the flag: the file is made without it then).
#ifndef MFD_EXEC
constexpr unsigned kMemfdExec = 0x0010u;
#else
constexpr unsigned kMemfdExec = MFD_EXEC;
#endif

// Libraries loaded through descriptors, with those descriptors. The loader
// knows a library by each name it was loaded under ("/proc/self/fd/N"),
// also when a load under a new name found it already loaded, and finds it
// again by any of them: a descriptor is closed only once its library is
// unloaded, so that its number never names another file while the library
// stays (one that cannot be unloaded keeps them for good).
std::mutex gCopiesMutex;
std::unordered_map<HMODULE, std::vector<int>> gCopies;

std::string DescriptorPath(int fd) {
  char path[32];
  std::snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
  return path;
}

// Loads the library open at fd through its descriptor's name; the
// descriptor goes with the library (kept until it is unloaded), or is
// closed when the load fails.
HMODULE LoadDescriptor(int fd, std::string* error) {
  HMODULE module = dlopen(DescriptorPath(fd).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    if (error) {
      const char* reason = dlerror();
      *error = reason ? reason : "cannot be loaded";
    }
    close(fd);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(gCopiesMutex);
  gCopies[module].push_back(fd);
  return module;
}

// True when the file open at fd holds exactly size bytes equal to bytes.
bool HoldsExactly(int fd, const void* bytes, size_t size) {
  std::vector<char> buffer(64 * 1024);
  const char* expected = static_cast<const char*>(bytes);
  size_t done = 0;
  for (;;) {
    const ssize_t n = pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return done == size;
    if (static_cast<size_t>(n) > size - done || std::memcmp(buffer.data(), expected + done, static_cast<size_t>(n)) != 0)
      return false;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

HMODULE LoadLibrary(const char* path, std::string* error) {
  if (!path || !*path) {
    if (error) *error = "no file name";
    return nullptr;
  }
  std::string osPath = ToOsPath(path);
  // A bare name would be looked up along the loader's search path.
  if (osPath.find('/') == std::string::npos) osPath = "./" + osPath;
  HMODULE module = dlopen(osPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module && error) {
    const char* reason = dlerror();
    *error = reason ? reason : "cannot be loaded";
  }
  return module;
}

void* GetProcAddress(HMODULE module, const char* name) {
  if (!module || !name) return nullptr;
  return dlsym(module, name);
}

bool FreeLibrary(HMODULE module) {
  if (!module) return false;
  const bool freed = dlclose(module) == 0;
  std::lock_guard<std::mutex> lock(gCopiesMutex);
  auto copy = gCopies.find(module);
  if (copy == gCopies.end()) return freed;
  // Still loaded (another load of it, or a library that stays once
  // loaded): its descriptors stay open with it.
  HMODULE still = dlopen(DescriptorPath(copy->second.front()).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (still) {
    dlclose(still);
    if (still == module) return freed;
  }
  for (int fd : copy->second) close(fd);
  gCopies.erase(copy);
  return freed;
}

HMODULE LoadLibraryIfSame(const char* path, const void* bytes, size_t size, std::string* error) {
  auto refuse = [error](const std::string& reason) -> HMODULE {
    if (error) *error = reason;
    return nullptr;
  };
  if (!path || !*path) return refuse("no file name");
  int fd;
  do {
    fd = open(ToOsPath(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return refuse(errno == ELOOP ? "it is a symbolic link" : std::strerror(errno));
  struct stat st {};
  const char* reason = nullptr;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    reason = "it is not a plain file";
  else if (st.st_uid != geteuid())
    reason = "it is another user's file";
  else if (static_cast<uint64_t>(st.st_size) != size || !HoldsExactly(fd, bytes, size))
    reason = "it is not the library that was put there";
  if (reason) {
    close(fd);
    return refuse(reason);
  }
  return LoadDescriptor(fd, error);
}

bool PinLibrary(const void* address) {
  Dl_info info{};
  if (!address || !dladdr(address, &info) || !info.dli_fname) return false;
  // The handle is never given back: it is what keeps the library loaded.
  return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

LibraryCopy::LibraryCopy(const char* name) {
  const char* label = name && *name ? name : "library";
  mFd = memfd_create(label, MFD_CLOEXEC | MFD_ALLOW_SEALING | kMemfdExec);
  if (mFd < 0 && errno == EINVAL) mFd = memfd_create(label, MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (mFd < 0) mError = errno;
}

LibraryCopy::~LibraryCopy() {
  if (mFd >= 0) close(mFd);
}

bool LibraryCopy::Append(const void* bytes, size_t size, std::string* error) {
  const char* at = static_cast<const char*>(bytes);
  while (mFd >= 0 && size > 0) {
    const ssize_t written = write(mFd, at, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      mError = errno;
      close(mFd);
      mFd = -1;
      break;
    }
    at += written;
    size -= static_cast<size_t>(written);
  }
  if (mFd >= 0) return true;
  if (error) *error = std::string("the library's copy cannot be made: ") + std::strerror(mError ? mError : EBADF);
  return false;
}

HMODULE LibraryCopy::Load(std::string* error) {
  if (mFd < 0) {
    if (error) *error = std::string("the library's copy cannot be made: ") + std::strerror(mError ? mError : EBADF);
    return nullptr;
  }
  // Nothing changes the bytes once they are loaded.
  fcntl(mFd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
  return LoadDescriptor(std::exchange(mFd, -1), error);
}

}  // namespace Platform
