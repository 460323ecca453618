// The entry points of the control library MV2011.so.
#include <mutex>

#include "control/EngineKinds.h"
#include "control/Marevo2011.h"
#include "core/Core.h"

namespace {

using Platform::HRESULT;

void RegisterKindsOnce() {
  static std::once_flag once;
  std::call_once(once, [] { MRV2::RegisterEngineKinds(MRV2::DefaultCreators()); });
}

}  // namespace

#define MV2011_EXPORT extern "C" __attribute__((visibility("default")))

/// S_OK when no control object and no server lock is alive, else S_FALSE.
MV2011_EXPORT HRESULT DllCanUnloadNow() { return MRV2::TheModule().CanUnloadNow(); }

/// The class factory of the control; CLASS_E_CLASSNOTAVAILABLE for other
/// classes.
MV2011_EXPORT HRESULT DllGetClassObject(const Platform::CLSID& clsid, const Platform::IID& iid, void** out) {
  RegisterKindsOnce();
  return MRV2::TheModule().GetClassObject(clsid, iid, out);
}

/// Writes the library's registry keys; the first failure.
MV2011_EXPORT HRESULT DllRegisterServer() { return MRV2::TheModule().RegisterServer(); }

/// Removes the library's registry keys ("CLSID" and "AppID" stay).
MV2011_EXPORT HRESULT DllUnregisterServer() { return MRV2::TheModule().UnregisterServer(); }
