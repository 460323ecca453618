#include "platform/ModuleLoader.h"

#include <dlfcn.h>

#include "platform/File.h"

namespace Platform {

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

bool FreeLibrary(HMODULE module) { return module && dlclose(module) == 0; }

bool PinLibrary(const void* address) {
  Dl_info info{};
  if (!address || !dladdr(address, &info) || !info.dli_fname) return false;
  // The handle is never given back: it is what keeps the library loaded.
  return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

}  // namespace Platform
