// A stand-in for the control library in the installer's tests: the four
// library exports, with a DllRegisterServer that writes the control's ProgID
// key and a class key naming this file into HKEY_CURRENT_USER "Software\Classes", or
// (built with FAKE_REGISTER_FAILS) writes the first key and then fails.
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/Module.h"
#include "platform/Registry.h"
#include "setup/InstallerNames.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The real control's ProgID and class keys: an install that is undone must
// put back what a registration under these names replaced.
const std::string kProgIdKey = std::string("Software\\Classes\\") + MRV2::Setup::kControlClassKeys[1];
const std::string kServerKey =
    std::string("Software\\Classes\\") + MRV2::Setup::kControlClassKeys[2] + "\\InprocServer32";
constexpr int32_t kFail = static_cast<int32_t>(0x80004005u);

bool SetDefault(const char* key, const char* text) {
  Platform::HKEY handle{};
  if (Platform::RegCreateKey(Platform::HKEY_CURRENT_USER, key, &handle) != 0) return false;
  long result = Platform::RegSetValueEx(handle, "", Platform::REG_SZ, reinterpret_cast<const unsigned char*>(text),
                                        static_cast<uint32_t>(std::strlen(text) + 1));
  Platform::RegCloseKey(handle);
  return result == 0;
}

// Deletes key and then its parents up to "Software" while they are empty.
void DeleteWithEmptyParents(const char* key) {
  std::string path = key;
  Platform::RegDeleteKey(Platform::HKEY_CURRENT_USER, path.c_str());
  for (size_t slash = path.rfind('\\'); slash != std::string::npos; slash = path.rfind('\\')) {
    path.resize(slash);
    Platform::HKEY handle{};
    if (Platform::RegOpenKey(Platform::HKEY_CURRENT_USER, path.c_str(), &handle) != 0) continue;
    uint32_t values = 0;
    Platform::RegQueryInfoKey(handle, &values, nullptr, nullptr);
    Platform::RegCloseKey(handle);
    if (values != 0 || Platform::RegDeleteKey(Platform::HKEY_CURRENT_USER, path.c_str()) != 0) return;
  }
}

}  // namespace

FAKE_EXPORT int32_t DllRegisterServer() {
  if (!SetDefault(kProgIdKey.c_str(), "Marevo2011 Fake Control")) return kFail;
#ifdef FAKE_REGISTER_FAILS
  return kFail;
#else
  char self[4096];
  if (Platform::GetModuleFileName(reinterpret_cast<const void*>(&DllRegisterServer), self, sizeof(self)) <= 0)
    return kFail;
  return SetDefault(kServerKey.c_str(), self) ? 0 : kFail;
#endif
}

FAKE_EXPORT int32_t DllUnregisterServer() {
  DeleteWithEmptyParents(kServerKey.c_str());
  DeleteWithEmptyParents(kProgIdKey.c_str());
  return 0;
}

FAKE_EXPORT int32_t DllGetClassObject(const void*, const void*, void** out) {
  if (out) *out = nullptr;
  return kFail;
}

FAKE_EXPORT int32_t DllCanUnloadNow() { return 0; }
