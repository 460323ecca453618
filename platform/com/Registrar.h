// Platform layer: registry scripts held as tables, and the activation of
// in-process servers.
//
// Stands in for the registrar of a COM framework (its scripts with
// NoRemove, ForceRemove and %NAME% replacements) and for CoCreateInstance
// of in-process classes: ProgID or CLSID -> "CLSID\{...}\InprocServer32"
// -> dlopen -> DllGetClassObject -> IClassFactory::CreateInstance.
// Every script runs against HKEY_CLASSES_ROOT (HKCU "Software\Classes").
// Dependencies: Com.h, the registry layer, libdl.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/com/Com.h"

namespace Platform {

/// Flags of one script key.
inline constexpr uint32_t kScriptNoRemove = 1;     // never deleted when unregistering
inline constexpr uint32_t kScriptForceRemove = 2;  // deleted with its tree before it is written

/// One row of a registry script: the key (relative to HKEY_CLASSES_ROOT,
/// '\' separated, may hold %NAME% replacements), its flags, and a value
/// to write there (valueName null: none; "" the default value). A key's
/// flags are those of its first row. Keys are written in table order.
struct RegistryScriptRow {
  const char* key;
  uint32_t flags;
  const char* valueName;
  const char* value;
};

using Replacements = std::vector<std::pair<std::string, std::string>>;

/// Runs a script: registering writes every row (a ForceRemove key's tree
/// is deleted first, once per run); unregistering deletes, last row first,
/// each key that is not NoRemove, with its tree. "%%" stands for '%'.
/// E_INVALIDARG for a replacement it does not know (nothing is written
/// then), the registry's failure as an HRESULT otherwise. Any thread.
HRESULT RunRegistryScript(const RegistryScriptRow* rows, size_t count, const Replacements& replacements,
                          bool registering);

/// The class a ProgID names ("ProgID\CLSID"); REGDB_E_CLASSNOTREG when
/// it is not registered.
HRESULT CLSIDFromProgID(const char* progId, CLSID* clsid);
/// The library registered for a class ("CLSID\{...}\InprocServer32");
/// REGDB_E_CLASSNOTREG when there is none.
HRESULT InprocServerPath(const CLSID& clsid, std::string* path);

/// The entry points of an in-process server library.
using DllGetClassObjectFunction = HRESULT (*)(const CLSID&, const IID&, void**);
using DllSimpleFunction = HRESULT (*)();

/// A loaded server library. Unload only once nothing it made is alive.
class ServerLibrary {
public:
  ServerLibrary() = default;
  ~ServerLibrary() { Unload(); }
  ServerLibrary(const ServerLibrary&) = delete;
  ServerLibrary& operator=(const ServerLibrary&) = delete;

  /// dlopens path and finds its four exports. CO_E_ERRORINDLL when it
  /// cannot be loaded or lacks one (the reason in Error()).
  HRESULT Load(const char* path);
  /// Asks the library's class object of clsid for a new object of iid.
  HRESULT CreateInstance(const CLSID& clsid, const IID& iid, void** out);
  /// The library's DllCanUnloadNow (E_UNEXPECTED when not loaded).
  HRESULT CanUnloadNow();
  HRESULT Register();
  HRESULT Unregister();
  /// dlcloses the library.
  void Unload();
  bool IsLoaded() const { return mHandle != nullptr; }
  const std::string& Error() const { return mError; }

private:
  void* mHandle = nullptr;
  DllGetClassObjectFunction mGetClassObject = nullptr;
  DllSimpleFunction mCanUnloadNow = nullptr;
  DllSimpleFunction mRegister = nullptr;
  DllSimpleFunction mUnregister = nullptr;
  std::string mError;
};

}  // namespace Platform
