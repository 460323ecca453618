/*
 * Makes and tears down the drawing device. CreateDevice reads the settings, enumerates unless a
 * valid selection is left from before, and has BuildFramework select a device and build on it,
 * lowering antialiasing after a failure. The driver owns both the framework and the device over
 * it, one pair at a time. ReleaseDevice deletes them in the reverse order of their making, and
 * Destroy calls it before giving up the window.
 */
#include "viewer/video/VideoDriverImp.h"

#include <cstdlib>
#include <mutex>
#include <new>

#include "core/Core.h"
#include "core/Host.h"
#include "core/ModuleContainer.h"
#include "core/Registry.h"
#include "core/SystemApp.h"
#include "platform/video/WindowPresentTarget.h"
#include "viewer/video/DX7Device.h"

namespace MRV2 {

using namespace VideoDX7;

namespace {

// Rounding step of the back buffer's sides.
constexpr int kRoundingStep = 4;

// The once flag is static, so the switch is made once per process however many drivers are
// initialised.
void PresentIntoWindowsOnce() {
  static std::once_flag once;
  std::call_once(once, [] { Platform::Video::PresentIntoWindows(); });
}

}  // namespace

int VideoDriverImp::Init() {
  PresentIntoWindowsOnce();
  mSystemApp = mCore->GetInstance(Kind::SystemApp);
  mWindow = AcquireInstance(mCore, Kind::Window, 0);
  return mWindow ? 0 : 1;
}

int VideoDriverImp::Destroy() {
  ReleaseDevice();
  ReleaseAndClear(mWindow);
  // The core's entry is cleared only when it is this object, so another driver set there keeps its
  // place.
  if (mCore && mCore->GetInstance(Kind::VideoDriver) == this) mCore->SetInstance(Kind::VideoDriver, nullptr);
  return ElementBase::Destroy();
}

void VideoDriverImp::ReadSettings(int* antialias, int* deviceChoice) {
  *antialias = 1;
  *deviceChoice = 0;
  auto* container = KindCastAs<ModuleContainer>(mCore->GetInstance(Kind::ModuleContainer));
  if (Host* host = container ? container->GetHost() : nullptr) {
    host->GetIntProperty("realtimeantialias", antialias);
    host->GetIntProperty("videodevice", deviceChoice);
  }
  // The user's own choice overrides the page's, unless it is "0...".
  RegistryKey key;
  key.SetRoot(Platform::HKEY_CURRENT_USER);
  if (key.Open(kSettingsKey) == 0) {
    char* text = nullptr;
    if (key.ReadValue(kDeviceChoiceValue, &text) == 0 && text) {
      // A value of -1 makes BuildFramework ask for software only; text that does not start with a
      // number gives 0.
      if (text[0] != '0') *deviceChoice = std::atoi(text);
    }
    std::free(text);
  }
  auto* system = KindCastAs<SystemApp>(mSystemApp);
  // From major version 6 on, antialiasing is off whatever the page asked for. Otherwise the value
  // is clamped to 0 or 1, so 3 becomes 1 and -2 becomes 0.
  if (system && system->GetOSMajorVersion() > 5)
    *antialias = 0;
  else
    *antialias = *antialias < 0 ? 0 : *antialias > 1 ? 1 : *antialias;
}

DX7Framework* VideoDriverImp::BuildFramework(int antialias, int deviceChoice) {
  const unsigned choiceFlags = deviceChoice == -1 ? ChoiceFlag::kSoftwareOnPrimaryAdapter | ChoiceFlag::kSoftwareOnly
                                                  : ChoiceFlag::kSoftwareOnPrimaryAdapter;
  if (Platform::Video::FAILED(mSelection.Select(mEnumeration, choiceFlags))) return nullptr;
  auto* framework = new (std::nothrow) DX7Framework(kRoundingStep, antialias);
  if (!framework) return nullptr;
  unsigned flags = FrameworkFlag::kWindowed;
  if (mSelection.flags & SelectionFlag::kHardware) flags |= FrameworkFlag::kHardware;
  const bool primary = (mSelection.flags & SelectionFlag::kPrimaryDriver) != 0;
  // The primary driver is passed as a null GUID, since Select leaves driverGuid unfilled for it.
  HRESULT hr = framework->Create(flags, primary ? nullptr : &mSelection.driverGuid, &mSelection.deviceGuid,
                                 (mSelection.flags & SelectionFlag::kHasMode) ? &mSelection.mode : nullptr,
                                 (mSelection.flags & SelectionFlag::kHasZFormat) ? &mSelection.zFormat : nullptr, 0);
  if (Platform::Video::FAILED(hr)) {
    delete framework;  // Create has torn it down already
    return nullptr;
  }
  return framework;
}

VideoDevice* VideoDriverImp::CreateDevice() {
  if (mDevice) return nullptr;
  int antialias = 0, deviceChoice = 0;
  ReadSettings(&antialias, &deviceChoice);
  mLastAntialias = antialias;
  mLastDeviceChoice = deviceChoice;
  // Select clears valid when it starts, so after a failed selection the next call enumerates
  // again.
  if (!mSelection.valid && !mEnumeration.Enumerate()) return nullptr;

  DX7Framework* framework = nullptr;
  // ReadSettings yields 0 or 1, so there are at most two attempts. Each one selects the device
  // afresh.
  for (;;) {
    framework = BuildFramework(antialias, deviceChoice);
    if (framework) break;
    if (antialias <= 0) return nullptr;
    --antialias;
  }
  DX7Device* device = DX7Device::Create(framework);
  if (!device) {
    // Without a device nothing else holds the framework, so it is deleted here; the members are
    // set only once both exist.
    delete framework;
    return nullptr;
  }
  mFramework = framework;
  mDevice = device;
  return device;
}

// With nothing held this has no effect and returns 0, so Destroy can call it unconditionally.
int VideoDriverImp::ReleaseDevice() {
  // Scene bitmaps give their device bitmaps back while the device is still
  // the driver's; then it goes.
  DX7Device* device = mDevice;
  if (device) device->Shutdown();
  mDevice = nullptr;
  delete device;
  DX7Framework* framework = mFramework;
  mFramework = nullptr;
  delete framework;  // tears it down
  return 0;
}

VideoDevice* VideoDriverImp::GetDevice() { return mDevice; }

}  // namespace MRV2
