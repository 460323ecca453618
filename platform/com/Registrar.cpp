#include "platform/com/Registrar.h"

#include <dlfcn.h>

#include <cstring>

#include "platform/AsciiCase.h"
#include "platform/Registry.h"

namespace Platform {

namespace {

// text with every %NAME% replaced; false for an unknown or unclosed name.
bool Expand(const char* text, const Replacements& replacements, std::string* out) {
  out->clear();
  if (!text) return true;
  for (const char* p = text; *p; ++p) {
    if (*p != '%') {
      out->push_back(*p);
      continue;
    }
    const char* end = std::strchr(p + 1, '%');
    if (!end) return false;
    const std::string name(p + 1, end);
    if (name.empty()) {
      out->push_back('%');
    } else {
      bool found = false;
      for (const auto& [key, value] : replacements) {
        if (key == name) {
          *out += value;
          found = true;
          break;
        }
      }
      if (!found) return false;
    }
    p = end;
  }
  return true;
}

HRESULT WriteRow(const std::string& key, const char* valueName, const std::string& value) {
  HKEY handle{};
  long code = RegCreateKey(HKEY_CLASSES_ROOT, key.c_str(), &handle);
  if (code != ERROR_SUCCESS) return HRESULT_FROM_WIN32(code);
  if (valueName)
    code = RegSetValueEx(handle, valueName, REG_SZ, reinterpret_cast<const unsigned char*>(value.c_str()),
                         static_cast<uint32_t>(value.size() + 1));
  RegCloseKey(handle);
  return HRESULT_FROM_WIN32(code);
}

}  // namespace

HRESULT RunRegistryScript(const RegistryScriptRow* rows, size_t count, const Replacements& replacements,
                          bool registering) {
  if (!rows && count) return E_POINTER;
  // Every text is expanded first, so a bad script writes nothing.
  std::vector<std::string> keys(count), values(count);
  for (size_t i = 0; i < count; ++i) {
    if (!rows[i].key || !Expand(rows[i].key, replacements, &keys[i]) ||
        !Expand(rows[i].value, replacements, &values[i]) || keys[i].empty())
      return E_INVALIDARG;
  }
  // A key's flags are those of its first row.
  std::vector<uint32_t> flags(count);
  for (size_t i = 0; i < count; ++i) {
    flags[i] = rows[i].flags;
    for (size_t j = 0; j < i; ++j) {
      if (EqualsNoCase(keys[j], keys[i])) {
        flags[i] = flags[j];
        break;
      }
    }
  }
  if (registering) {
    std::vector<std::string> cleared;
    for (size_t i = 0; i < count; ++i) {
      if (flags[i] & kScriptForceRemove) {
        bool done = false;
        for (const std::string& key : cleared) done = done || EqualsNoCase(key, keys[i]);
        if (!done) {
          const long code = RegDeleteTree(HKEY_CLASSES_ROOT, keys[i].c_str());
          if (code != ERROR_SUCCESS && code != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(code);
          cleared.push_back(keys[i]);
        }
      }
      const HRESULT hr = WriteRow(keys[i], rows[i].valueName, values[i]);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }
  for (size_t i = count; i-- > 0;) {
    if (flags[i] & kScriptNoRemove) continue;
    const long code = RegDeleteTree(HKEY_CLASSES_ROOT, keys[i].c_str());
    if (code != ERROR_SUCCESS && code != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(code);
  }
  return S_OK;
}

HRESULT CLSIDFromProgID(const char* progId, CLSID* clsid) {
  if (!progId || !clsid) return E_POINTER;
  if (!*progId) return REGDB_E_CLASSNOTREG;
  const std::string key = std::string(progId) + "\\CLSID";
  char text[64];
  int32_t size = sizeof text;
  if (RegQueryValue(HKEY_CLASSES_ROOT, key.c_str(), text, &size) != ERROR_SUCCESS) return REGDB_E_CLASSNOTREG;
  return GuidFromString(text, clsid) ? S_OK : REGDB_E_CLASSNOTREG;
}

HRESULT InprocServerPath(const CLSID& clsid, std::string* path) {
  if (!path) return E_POINTER;
  const std::string key = "CLSID\\" + GuidToString(clsid) + "\\InprocServer32";
  int32_t size = 0;
  if (RegQueryValue(HKEY_CLASSES_ROOT, key.c_str(), nullptr, &size) != ERROR_SUCCESS || size <= 1)
    return REGDB_E_CLASSNOTREG;
  std::string text(static_cast<size_t>(size), '\0');
  if (RegQueryValue(HKEY_CLASSES_ROOT, key.c_str(), text.data(), &size) != ERROR_SUCCESS) return REGDB_E_CLASSNOTREG;
  text.resize(std::strlen(text.c_str()));
  if (text.empty()) return REGDB_E_CLASSNOTREG;
  *path = text;
  return S_OK;
}

HRESULT ServerLibrary::Load(const char* path) {
  Unload();
  mError.clear();
  if (!path || !*path) {
    mError = "no library path";
    return CO_E_ERRORINDLL;
  }
  mHandle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!mHandle) {
    const char* why = dlerror();
    mError = why ? why : "cannot load";
    return CO_E_ERRORINDLL;
  }
  mGetClassObject = reinterpret_cast<DllGetClassObjectFunction>(dlsym(mHandle, "DllGetClassObject"));
  mCanUnloadNow = reinterpret_cast<DllSimpleFunction>(dlsym(mHandle, "DllCanUnloadNow"));
  mRegister = reinterpret_cast<DllSimpleFunction>(dlsym(mHandle, "DllRegisterServer"));
  mUnregister = reinterpret_cast<DllSimpleFunction>(dlsym(mHandle, "DllUnregisterServer"));
  if (!mGetClassObject || !mCanUnloadNow || !mRegister || !mUnregister) {
    mError = "the library lacks a server entry point";
    Unload();
    return CO_E_ERRORINDLL;
  }
  return S_OK;
}

HRESULT ServerLibrary::CreateInstance(const CLSID& clsid, const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!mGetClassObject) return E_UNEXPECTED;
  IClassFactory* factory = nullptr;
  HRESULT hr = mGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  if (!factory) return E_UNEXPECTED;
  hr = factory->CreateInstance(nullptr, iid, out);
  factory->Release();
  return hr;
}

HRESULT ServerLibrary::CanUnloadNow() { return mCanUnloadNow ? mCanUnloadNow() : E_UNEXPECTED; }
HRESULT ServerLibrary::Register() { return mRegister ? mRegister() : E_UNEXPECTED; }
HRESULT ServerLibrary::Unregister() { return mUnregister ? mUnregister() : E_UNEXPECTED; }

void ServerLibrary::Unload() {
  mGetClassObject = nullptr;
  mCanUnloadNow = mRegister = mUnregister = nullptr;
  if (mHandle) dlclose(mHandle);
  mHandle = nullptr;
}

}  // namespace Platform
