/*
 * Holds a reference to the core's Window from Init to Destroy, and Start turns the host's settings
 * into a real window through it. Start relies on a successful Init, and on an owner set beforehand
 * to reach the host.
 */
#include "viewer/MainWindowModuleImp.h"

#include "core/Core.h"
#include "core/Host.h"
#include "core/ModuleContainer.h"
#include "platform/Window.h"
#include "viewer/Win32Window.h"
#include "viewer/Window.h"

namespace MRV2 {

int MainWindowModuleImp::Init() {
  mWindow = AcquireInstanceAs<Window>(mCore);
  return mWindow ? 0 : 1;
}

int MainWindowModuleImp::Destroy() {
  ReleaseAndClear(mWindow);
  // Cleared only while the slot still names this module, so another one registered since stays in
  // place.
  if (mCore && mCore->GetInstance(Kind::MainWindowModule) == this) mCore->SetInstance(Kind::MainWindowModule, nullptr);
  return ElementBase::Destroy();
}

void* MainWindowModuleImp::GetInterface(int id) {
  return id == PlugableModule::kInterfaceId ? static_cast<PlugableModule*>(this) : nullptr;
}

int MainWindowModuleImp::Start() {
  Host* host = mOwner ? mOwner->GetHost() : nullptr;
  if (!host) return 0;
  int width = 640, height = 480, hwnd = 0;
  host->GetIntProperty("width", &width);
  host->GetIntProperty("height", &height);
  host->GetIntProperty("hwnd", &hwnd);
  // With hwnd 0 the sizes go to a top-level window whose position the system picks; otherwise the
  // child sits at 0, 0 of the host's window.
  if (hwnd != 0) {
    Win32Window* native = InterfaceOf<Win32Window>(mWindow);
    if (!native) return 1;
    return native->CreateChild(0, 0, width, height, static_cast<Platform::HWND>(hwnd)) ? 0 : 1;
  }
  return mWindow->CreateTopLevel(Platform::CW_USEDEFAULT, Platform::CW_USEDEFAULT, width, height, "Marevo") ? 0 : 1;
}

}  // namespace MRV2
