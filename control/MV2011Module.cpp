// The control library's module: lock count, class factory and registry
// scripts.
#include <string>

#include "control/Marevo2011.h"
#include "platform/Module.h"
#include "platform/com/Registrar.h"

namespace MRV2 {

using namespace Platform;

namespace {

/// The class object of Marevo2011: a static object whose references do
/// not count; LockServer holds the module.
class ControlFactory final : public IClassFactory {
public:
  // The factory has a single interface, so one pointer serves both ids. It is handed out without
  // AddRef because the object is static and its count is constant.
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
    *out = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }
  // Passes the module handle along so that the control's windows are created under it. Create
  // itself refuses an outer object, since the control cannot be aggregated.
  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) override {
    return Marevo2011::Create(outer, iid, out, TheModule().Handle());
  }
  HRESULT LockServer(bool lock) override {
    // Each true must be paired with a later false: both move the same count that living controls
    // hold, and CanUnloadNow answers S_OK only at zero.
    if (lock) TheModule().Lock();
    else TheModule().Unlock();
    return S_OK;
  }
};

ControlFactory gFactory;

// The module's own keys.
constexpr RegistryScriptRow kModuleScript[] = {
    {"AppID", kScriptNoRemove, nullptr, nullptr},
    {"AppID\\%APPID%", 0, "", "MV2011"},
    {"AppID\\MV2011.so", 0, "AppID", "%APPID%"},
};

// The control's keys, with its type library and interfaces (there is no
// type library file: the keys name the library itself) and its
// implemented categories.
constexpr RegistryScriptRow kControlScript[] = {
    {"MV2011.MRVCtrl.1", 0, "", "%FriendlyName%"},
    {"MV2011.MRVCtrl.1\\CLSID", 0, "", "%CLSID%"},
    {"MV2011.MRVCtrl", 0, "", "%FriendlyName%"},
    {"MV2011.MRVCtrl\\CLSID", 0, "", "%CLSID%"},
    {"MV2011.MRVCtrl\\CurVer", 0, "", "MV2011.MRVCtrl.1"},
    {"CLSID", kScriptNoRemove, nullptr, nullptr},
    {"CLSID\\%CLSID%", kScriptForceRemove, "", "%FriendlyName%"},
    {"CLSID\\%CLSID%\\ProgID", 0, "", "MV2011.MRVCtrl.1"},
    {"CLSID\\%CLSID%\\VersionIndependentProgID", 0, "", "MV2011.MRVCtrl"},
    {"CLSID\\%CLSID%\\%MODULETYPE%", 0, "", "%MODULE%"},
    {"CLSID\\%CLSID%\\%MODULETYPE%", 0, "ThreadingModel", "apartment"},
    {"CLSID\\%CLSID%\\Control", kScriptForceRemove, nullptr, nullptr},
    {"CLSID\\%CLSID%\\ToolboxBitmap32", kScriptForceRemove, "", "%MODULE%, 1"},
    {"CLSID\\%CLSID%\\MiscStatus", 0, "", "0"},
    {"CLSID\\%CLSID%\\MiscStatus\\1", 0, "", "131473"},
    {"CLSID\\%CLSID%", 0, "AppID", "%APPID%"},
    {"CLSID\\%CLSID%\\TypeLib", 0, "", "%MODULEGUID%"},
    {"CLSID\\%CLSID%\\Version", 0, "", "1.0"},
    {"CLSID\\%CLSID%\\Implemented Categories", 0, nullptr, nullptr},
    {"CLSID\\%CLSID%\\Implemented Categories\\%CATID_SafeForScripting%", 0, nullptr, nullptr},
    {"CLSID\\%CLSID%\\Implemented Categories\\%CATID_SafeForInitializing%", 0, nullptr, nullptr},
    {"CLSID\\%CLSID%\\Implemented Categories\\%CATID_Control%", 0, nullptr, nullptr},
    {"CLSID\\%CLSID%\\Implemented Categories\\%CATID_PersistsToPropertyBag%", 0, nullptr, nullptr},
    {"TypeLib", kScriptNoRemove, nullptr, nullptr},
    {"TypeLib\\%MODULEGUID%", 0, nullptr, nullptr},
    {"TypeLib\\%MODULEGUID%\\1.0", 0, "", "Marevo2011"},
    {"TypeLib\\%MODULEGUID%\\1.0\\0\\linux", 0, "", "%MODULE%"},
    {"Interface", kScriptNoRemove, nullptr, nullptr},
    {"Interface\\%IID_IMRVCtrl%", 0, "", "IMRVCtrl"},
    {"Interface\\%IID_IMRVCtrl%\\TypeLib", 0, "", "%MODULEGUID%"},
    {"Interface\\%IID_IMRVCtrl%\\TypeLib", 0, "Version", "1.0"},
    {"Interface\\%DIID__IMRVCtrlEvents%", 0, "", "_IMRVCtrlEvents"},
    {"Interface\\%DIID__IMRVCtrlEvents%\\TypeLib", 0, "", "%MODULEGUID%"},
    {"Interface\\%DIID__IMRVCtrlEvents%\\TypeLib", 0, "Version", "1.0"},
};

// Values for the %NAME% placeholders of both scripts; a placeholder added to a script needs an
// entry here. With these, CLSID\%CLSID%\%MODULETYPE% becomes the class's InprocServer32 key, whose
// default value is the library's path.
Replacements ModuleReplacements() {
  char path[4096];
  std::string module = GetModuleFileName(TheModule().Handle(), path, sizeof path) > 0 ? path : "";
  return {{"APPID", GuidToString(APPID_MV2011)},
          {"FriendlyName", "Marevo2011 Object"},
          {"MODULE", module},
          {"MODULETYPE", "InprocServer32"},
          {"MODULEGUID", GuidToString(LIBID_Marevo2011)},
          {"CLSID", GuidToString(CLSID_Marevo2011)},
          {"IID_IMRVCtrl", GuidToString(IID_IMRVCtrl)},
          {"DIID__IMRVCtrlEvents", GuidToString(DIID__IMRVCtrlEvents)},
          {"CATID_SafeForScripting", GuidToString(CATID_SafeForScripting)},
          {"CATID_SafeForInitializing", GuidToString(CATID_SafeForInitializing)},
          {"CATID_Control", GuidToString(CATID_Control)},
          {"CATID_PersistsToPropertyBag", GuidToString(CATID_PersistsToPropertyBag)}};
}

}  // namespace

// Built on first use, so code that runs during static initialisation already finds a module whose
// lock count works.
CMV2011Module& TheModule() {
  static CMV2011Module module;
  return module;
}

// The address of a function in this library stands as its handle; ModuleReplacements passes it to
// GetModuleFileName to learn the library's path.
ModuleHandle CMV2011Module::Handle() const { return reinterpret_cast<ModuleHandle>(&TheModule); }

// S_FALSE while a control lives, since its constructor locks the module and its destructor unlocks
// it, or while a LockServer(true) is outstanding.
HRESULT CMV2011Module::CanUnloadNow() const { return mLockCount.load() == 0 ? S_OK : S_FALSE; }

// One class is served. *out is cleared first, so a refused class or interface leaves the caller
// with null.
HRESULT CMV2011Module::GetClassObject(const CLSID& clsid, const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (clsid != CLSID_Marevo2011) return CLASS_E_CLASSNOTAVAILABLE;
  return gFactory.QueryInterface(iid, out);
}

// The module's script goes first because the control's AppID value names the key that it creates.
// A failure there stops the run before the control's script is started.
HRESULT CMV2011Module::RegisterServer() {
  const Replacements replacements = ModuleReplacements();
  HRESULT hr = RunRegistryScript(kModuleScript, std::size(kModuleScript), replacements, true);
  if (FAILED(hr)) return hr;
  return RunRegistryScript(kControlScript, std::size(kControlScript), replacements, true);
}

// Takes the two scripts in the reverse order of RegisterServer, so the control's keys go before
// the AppID key they refer to. The same replacements are needed, since key paths hold
// placeholders.
HRESULT CMV2011Module::UnregisterServer() {
  const Replacements replacements = ModuleReplacements();
  HRESULT hr = RunRegistryScript(kControlScript, std::size(kControlScript), replacements, false);
  if (FAILED(hr)) return hr;
  return RunRegistryScript(kModuleScript, std::size(kModuleScript), replacements, false);
}

}  // namespace MRV2
