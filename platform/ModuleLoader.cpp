#include "platform/ModuleLoader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/File.h"
#include "platform/FolderWalk.h"
#include "platform/System.h"

namespace Platform {

namespace {

// Executable anonymous files, where the kernel asks for it to be said
// (older kernels refuse the flag: the file is made without it then).
#ifndef MFD_EXEC
constexpr unsigned kMemfdExec = 0x0010u;
#else
constexpr unsigned kMemfdExec = MFD_EXEC;
#endif

// Libraries loaded from files held open, with those descriptors and the
// first name the library was loaded under ("/proc/self/fd/N", or a private
// copy's path). The loader knows a library by each name it was loaded
// under, also when a load under a new name found it already loaded, and
// finds it again by any of them: a descriptor is closed only once its
// library is unloaded, so that its number never names another file, nor
// its file's number another file, while the library stays (one that cannot
// be unloaded keeps them for good).
struct HeldCopies {
  std::string name;
  std::vector<int> fds;
};
std::mutex gCopiesMutex;
std::unordered_map<HMODULE, HeldCopies> gCopies;

std::string DescriptorPath(int fd) {
  char path[32];
  std::snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
  return path;
}

// True when the descriptor's name under /proc leads to the file open at
// fd (false without /proc, or with another file system mounted there).
bool DescriptorIsNamed(int fd) {
  struct stat held {};
  struct stat named {};
  return fstat(fd, &held) == 0 && stat(DescriptorPath(fd).c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// Loads the library open at fd under name (a name that leads to it); the
// descriptor goes with the library (kept until it is unloaded), or is
// closed when the load fails.
HMODULE LoadHeld(int fd, const std::string& name, std::string* error) {
  HMODULE module = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    if (error) {
      const char* reason = dlerror();
      *error = reason ? reason : "cannot be loaded";
    }
    close(fd);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(gCopiesMutex);
  HeldCopies& held = gCopies[module];
  if (held.fds.empty()) held.name = name;
  held.fds.push_back(fd);
  return module;
}

HMODULE LoadDescriptor(int fd, std::string* error) { return LoadHeld(fd, DescriptorPath(fd), error); }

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
  // loaded): its descriptors stay open with it. The loader finds a loaded
  // library by its name alone, also once its file has none.
  HMODULE still = dlopen(copy->second.name.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (still) {
    dlclose(still);
    if (still == module) return freed;
  }
  for (int fd : copy->second.fds) close(fd);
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
  if (DescriptorIsNamed(fd)) return LoadDescriptor(fd, error);
  // Without /proc the loader cannot be handed the descriptor, only the
  // path: it is given that only where no other user may change what the
  // path leads to, and while it still leads to the file checked.
  const std::string osPath = ToOsPath(path);
  const size_t slash = osPath.rfind('/');
  std::string refused;
  const int folder = osPath[0] == '/' ? OpenFolderTree(osPath.substr(0, slash + 1).c_str(),
                                                       FolderTrust::Unchangeable, &refused)
                                      : -1;
  struct stat named {};
  const bool same = folder >= 0 &&
                    fstatat(folder, osPath.c_str() + slash + 1, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                    named.st_dev == st.st_dev && named.st_ino == st.st_ino;
  if (folder >= 0) close(folder);
  if (!same) {
    close(fd);
    if (refused.empty())
      return refuse("without /proc it can only be loaded by a path no other user may change");
    return refuse("without /proc it can only be loaded by its path, and another user may change " + refused);
  }
  return LoadHeld(fd, osPath, error);
}

bool PinLibrary(const void* address) {
  Dl_info info{};
  if (!address || !dladdr(address, &info) || !info.dli_fname) return false;
  // The handle is never given back: it is what keeps the library loaded.
  return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

namespace {

// Makes an empty file named label in a new folder of this process's own
// (0700) below the private temporary base, every step on descriptors: the
// base is reached part by part beyond any other user's reach, the folder
// made in it and checked to be the one made, the file made in that. The
// file's descriptor (the folders' in *folder and *base), or -1 with the
// reason in *failure.
int MakePrivateFile(const std::string& label, std::string* path, int* folder, int* base, std::string* folderName,
                    std::string* failure) {
  std::string root;
  if (!GetTempPath(&root)) {
    *failure = "there is no private temporary folder for it";
    return -1;
  }
  *base = OpenFolderTree(root.c_str(), FolderTrust::Unchangeable);
  if (*base < 0) {
    *failure = std::string("its folder cannot be reached: ") + std::strerror(errno);
    return -1;
  }
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 16; ++attempt) {
    unsigned random = 0;
    if (getrandom(&random, sizeof(random), GRND_NONBLOCK) != static_cast<ssize_t>(sizeof(random)))
      random = static_cast<unsigned>(getpid()) * 2654435761u + counter.fetch_add(1);
    char name[32];
    std::snprintf(name, sizeof(name), "library-%08x", random);
    if (mkdirat(*base, name, 0700) != 0) {
      if (errno == EEXIST) continue;
      break;
    }
    *folderName = name;
    do {
      *folder = openat(*base, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (*folder < 0 && errno == EINTR);
    struct stat st {};
    if (*folder < 0 || fstat(*folder, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077) != 0) break;
    int fd;
    do {
      fd = openat(*folder, label.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0700);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) break;
    *path = root + name + "/" + label;
    return fd;
  }
  *failure = std::strerror(errno ? errno : EEXIST);
  return -1;
}

}  // namespace

LibraryCopy::LibraryCopy(const char* name) {
  const char* label = name && *name && !std::strchr(name, '/') ? name : "library";
  mFd = memfd_create(label, MFD_CLOEXEC | MFD_ALLOW_SEALING | kMemfdExec);
  if (mFd < 0 && errno == EINVAL) mFd = memfd_create(label, MFD_CLOEXEC | MFD_ALLOW_SEALING);
  // Without /proc the loader finds no name for the anonymous file, and
  // where anonymous files may not hold code (vm.memfd_noexec) it is made
  // without them: the copy is a file of this process's own instead.
  if (mFd >= 0 && DescriptorIsNamed(mFd)) return;
  if (mFd >= 0) close(mFd);
  try {
    mFd = MakePrivateFile(label, &mPath, &mFolder, &mBase, &mFolderName, &mFailure);
  } catch (const std::bad_alloc&) {
    mFd = -1;
    mError = ENOMEM;
    mFailure.clear();
  }
}

LibraryCopy::~LibraryCopy() {
  if (mFd >= 0) close(mFd);
  RemoveFile();
}

void LibraryCopy::RemoveFile() {
  // Loaded, the library keeps its file by its descriptor: the names go.
  if (mFolder >= 0) {
    if (!mPath.empty()) unlinkat(mFolder, std::strrchr(mPath.c_str(), '/') + 1, 0);
    close(mFolder);
    mFolder = -1;
  }
  if (mBase >= 0) {
    if (!mFolderName.empty()) unlinkat(mBase, mFolderName.c_str(), AT_REMOVEDIR);
    close(mBase);
    mBase = -1;
  }
}

std::string LibraryCopy::Failure() const {
  if (!mFailure.empty()) return "the library's copy cannot be made: " + mFailure;
  return std::string("the library's copy cannot be made: ") + std::strerror(mError ? mError : EBADF);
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
  if (error) *error = Failure();
  return false;
}

HMODULE LibraryCopy::Load(std::string* error) {
  if (mFd < 0) {
    if (error) *error = Failure();
    return nullptr;
  }
  if (mPath.empty()) {
    // Nothing changes the bytes once they are loaded.
    fcntl(mFd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    return LoadDescriptor(std::exchange(mFd, -1), error);
  }
  // Only this process's user and root may put anything in the folder.
  HMODULE module = LoadHeld(std::exchange(mFd, -1), mPath, error);
  RemoveFile();
  return module;
}

}  // namespace Platform
