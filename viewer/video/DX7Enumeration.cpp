/*
 * Fills two fixed-size tables, drivers and devices, by running the DirectDraw and Direct3D 7
 * enumerations inside one another: each driver callback lists that driver's modes, then its
 * devices, and each device lists its z-buffer formats. The callbacks reach the object through the
 * context pointer and learn which driver and Direct3D interface they belong to from the two
 * current-pointer members, which must be set before the nested call. Device records point into the
 * driver table, so both tables are freed together. A record's count rises only once the record is
 * complete, so a rejected one leaves its slot for the next. Choosing a device afterwards only
 * reads the tables.
 */
#include "viewer/video/DX7Enumeration.h"

#include <cstring>
#include <new>
#include <set>

namespace VideoDX7 {

using namespace Platform::Video;

namespace {

// The buffer is zeroed and at most 39 characters are copied, so the last byte stays a terminator
// even when the text is cut. Null gives an empty string.
void CopyText(char (&to)[DriverRecord::kTextSize], const char* from) {
  std::memset(to, 0, sizeof(to));
  if (from) std::strncpy(to, from, sizeof(to) - 1);
}

// Turns a bit count into the flag form that dwDeviceRenderBitDepth uses. Other depths, such as 8,
// give 0, which makes AddDevice skip the mode.
DWORD DepthFlagOf(DWORD bitsPerPixel) {
  switch (bitsPerPixel) {
    case 32: return DDBD_32;
    case 24: return DDBD_24;
    case 16: return DDBD_16;
    default: return 0;
  }
}

}  // namespace

// Index 0 is a valid device, hence the test against zero rather than for truth. With hardware 3,
// software 1 and the others -1, the result is 3.
int DeviceChoice::Best() const {
  for (int index : {tnlHardware, hardware, software, reference})
    if (index >= 0) return index;
  return -1;
}

void DX7Enumeration::Free() {
  mDrivers.reset();
  mDevices.reset();
  mDriverCount = 0;
  mDeviceCount = 0;
}

bool DX7Enumeration::Enumerate() {
  Free();
  mDrivers.reset(new (std::nothrow) DriverRecord[kMaxDrivers]());
  if (!mDriversOnly) mDevices.reset(new (std::nothrow) DeviceRecord[kMaxDevices]());
  // In drivers-only mode a null device table is expected, and Choose then returns -1 for each
  // class.
  if (!mDrivers || (!mDriversOnly && !mDevices)) {
    Free();
    return false;
  }
  mLastResult = DirectDrawEnumerateExA(&DriverCallback, this, DDENUM_ATTACHEDSECONDARYDEVICES);
  mCurrentDriver = nullptr;
  mCurrentDirect3D = nullptr;
  // Success is judged by what was collected, not by the returned code, so one driver that fails to
  // open doesn't spoil the rest.
  bool ok = mDriverCount > 0 && (mDriversOnly || mDeviceCount > 0);
  if (!ok) Free();
  return ok;
}

BOOL DX7Enumeration::DriverCallback(GUID* guid, char* description, char* name, void* context, MonitorHandle monitor) {
  auto* self = static_cast<DX7Enumeration*>(context);
  if (self->mDriverCount >= kMaxDrivers) return 0;
  self->AddDriver(guid, description, name, monitor);
  return self->mDriverCount < kMaxDrivers ? 1 : 0;
}

bool DX7Enumeration::AddDriver(GUID* guid, const char* description, const char* name, MonitorHandle monitor) {
  DriverRecord& record = mDrivers[mDriverCount];
  std::memset(&record, 0, sizeof(record));
  IDirectDraw7* directDraw = nullptr;
  mLastResult = DirectDrawCreateEx(guid, reinterpret_cast<void**>(&directDraw), IID_IDirectDraw7, nullptr);
  if (FAILED(mLastResult)) return false;  // the slot is used by the next driver

  if (guid)
    record.guid = *guid;
  else
    record.primary = true;
  CopyText(record.description, description);
  CopyText(record.name, name);
  record.monitor = monitor;
  record.desktopMode = -1;

  bool ok = SUCCEEDED(mLastResult = directDraw->GetDeviceIdentifier(&record.identifier, 0));
  if (ok) {
    // DirectDraw checks dwSize to identify the structure version, so both sizes must be set before
    // GetCaps.
    record.hardwareCaps.dwSize = sizeof(DDCAPS);
    record.emulationCaps.dwSize = sizeof(DDCAPS);
    ok = SUCCEEDED(mLastResult = directDraw->GetCaps(&record.hardwareCaps, &record.emulationCaps));
  }
  DDSURFACEDESC2 desktop{};
  desktop.dwSize = sizeof(desktop);
  // A failure here doesn't reject the driver; its desktopMode just stays -1.
  const bool haveDesktop = ok && SUCCEEDED(directDraw->GetDisplayMode(&desktop));
  if (ok) {
    mCurrentDriver = &record;
    ok = SUCCEEDED(mLastResult = directDraw->EnumDisplayModes(0, nullptr, this, &ModeCallback));
  }
  if (!ok) {
    std::memset(&record, 0, sizeof(record));
    directDraw->Release();
    return false;
  }
  // This must come before the device enumeration, because AddDevice compares each mode index with
  // desktopMode. If several modes match, the last one wins.
  if (haveDesktop) {
    for (int i = 0; i < record.modeCount; ++i) {
      const DDSURFACEDESC2& mode = record.modes[i];
      if (mode.dwHeight == desktop.dwHeight && mode.dwWidth == desktop.dwWidth && mode.lPitch == desktop.lPitch &&
          mode.ddpfPixelFormat.dwSize == desktop.ddpfPixelFormat.dwSize)
        record.desktopMode = i;
    }
  }
  // A driver whose Direct3D interface can't be obtained is still kept, with no devices.
  if (!mDriversOnly) {
    IDirect3D7* direct3D = nullptr;
    mLastResult = directDraw->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(&direct3D));
    if (SUCCEEDED(mLastResult)) {
      mCurrentDirect3D = direct3D;
      mLastResult = direct3D->EnumDevices(&DeviceCallback, this);
      mCurrentDirect3D = nullptr;
      direct3D->Release();
    }
  }
  ++mDriverCount;
  directDraw->Release();
  return true;
}

HRESULT DX7Enumeration::ModeCallback(DDSURFACEDESC2* mode, void* context) {
  DriverRecord* record = static_cast<DX7Enumeration*>(context)->mCurrentDriver;
  if (record->modeCount >= DriverRecord::kMaxModes) return DDENUMRET_CANCEL;
  record->modes[record->modeCount++] = *mode;
  return record->modeCount < DriverRecord::kMaxModes ? DDENUMRET_OK : DDENUMRET_CANCEL;
}

HRESULT DX7Enumeration::DeviceCallback(char* description, char* name, D3DDEVICEDESC7* desc, void* context) {
  auto* self = static_cast<DX7Enumeration*>(context);
  if (self->mDeviceCount >= kMaxDevices) return D3DENUMRET_CANCEL;
  self->AddDevice(description, name, *desc);
  return self->mDeviceCount < kMaxDevices ? D3DENUMRET_OK : D3DENUMRET_CANCEL;
}

void DX7Enumeration::AddDevice(const char* description, const char* name, const D3DDEVICEDESC7& desc) {
  DriverRecord* driver = mCurrentDriver;
  // Without a filter every device is accepted. Returning here refuses this device only; the
  // enumeration goes on.
  if (mFilter && !mFilter(driver->hardwareCaps, desc)) return;
  DeviceRecord& device = mDevices[mDeviceCount];
  std::memset(&device, 0, sizeof(device));
  device.driver = driver;
  CopyText(device.description, description);
  CopyText(device.name, name);
  device.desc = desc;
  device.desktopPosition = -1;
  int preferred = -1;
  for (int i = 0; i < driver->modeCount; ++i) {
    const DDSURFACEDESC2& mode = driver->modes[i];
    const DWORD bits = mode.ddpfPixelFormat.dwRGBBitCount;
    const DWORD depth = DepthFlagOf(bits);
    if (!depth || !(desc.dwDeviceRenderBitDepth & depth)) continue;
    const int position = device.modeCount;
    // Stores an index into the driver's modes; with at most 128 modes it fits a byte. If the
    // driver has 8, 16 and 32-bit modes at 0, 1 and 2 and the device renders in 16 and 32, the
    // list is 1, 2, and a desktopMode of 2 becomes desktopPosition 1.
    device.modes[device.modeCount++] = static_cast<unsigned char>(i);
    if (mode.dwWidth == 640 && mode.dwHeight == 480 && bits == 16) preferred = position;
    if (i == driver->desktopMode) device.desktopPosition = position;
    if (mode.ddsCaps.dwCaps2 & DDSCAPS2_STEREOSURFACELEFT) device.stereo = 1;
  }
  if (device.modeCount == 0) {
    std::memset(&device, 0, sizeof(device));
    return;
  }
  device.preferredPosition = preferred >= 0 ? preferred : 0;
  mLastResult = mCurrentDirect3D->EnumZBufferFormats(desc.deviceGUID, &ZFormatCallback, &device);
  // A device reporting that it has no z-buffer hardware is still kept; any other failure clears
  // the slot for reuse.
  if (SUCCEEDED(mLastResult) || mLastResult == DDERR_NOZBUFFERHW)
    ++mDeviceCount;
  else
    std::memset(&device, 0, sizeof(device));
}

// Unlike the other callbacks, the context here is the device record itself.
HRESULT DX7Enumeration::ZFormatCallback(DDPIXELFORMAT* format, void* context) {
  auto* device = static_cast<DeviceRecord*>(context);
  if (device->zFormatCount >= DeviceRecord::kMaxZFormats) return D3DENUMRET_CANCEL;
  device->zFormats[device->zFormatCount++] = *format;
  return device->zFormatCount < DeviceRecord::kMaxZFormats ? D3DENUMRET_OK : D3DENUMRET_CANCEL;
}

DeviceChoice DX7Enumeration::Choose(unsigned flags) const {
  DeviceChoice choice;
  if (!mDevices || mDeviceCount == 0) return choice;
  GUID primaryAdapter = kNullGuid;
  std::set<MonitorHandle> monitors;
  for (int i = 0; i < mDriverCount; ++i) {
    if (mDrivers[i].primary) primaryAdapter = mDrivers[i].identifier.guidDeviceIdentifier;
    // Drivers without a monitor handle aren't counted, and the set merges drivers that share a
    // monitor.
    if (mDrivers[i].monitor) monitors.insert(mDrivers[i].monitor);
  }
  const bool severalMonitors = monitors.size() > 1;
  // Later assignments overwrite earlier ones, so going backwards leaves the lowest index: if
  // devices 2 and 0 are both plain hardware, 2 is stored first and 0 replaces it.
  for (int i = mDeviceCount - 1; i >= 0; --i) {
    const DeviceRecord& device = mDevices[i];
    const DriverRecord& driver = *device.driver;
    const bool hardware = device.IsHardware();
    if ((flags & ChoiceFlag::kNotPrimaryOnMultiMonitor) && driver.primary && severalMonitors) continue;
    // Adapters are compared by identifier rather than by the primary mark, so a software device
    // passes under another driver entry for the same adapter.
    if ((flags & ChoiceFlag::kSoftwareOnPrimaryAdapter) && !hardware &&
        driver.identifier.guidDeviceIdentifier != primaryAdapter)
      continue;
    if ((flags & ChoiceFlag::kPrimaryDriverOnly) && !driver.primary) continue;
    if ((flags & ChoiceFlag::kHardwareOnly) && !hardware) continue;
    if ((flags & ChoiceFlag::kSoftwareOnly) && hardware) continue;
    const GUID& guid = device.desc.deviceGUID;
    if (hardware) {
      if (guid == IID_IDirect3DTnLHalDevice)
        choice.tnlHardware = i;
      else
        choice.hardware = i;
    } else if (guid == IID_IDirect3DRefDevice) {
      choice.reference = i;
    } else {
      choice.software = i;
    }
  }
  return choice;
}

}  // namespace VideoDX7
