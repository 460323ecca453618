// The display drivers, display modes, Direct3D devices and z-buffer formats
// of the machine, listed once per video driver, and the device choice by a
// fixed order of preference. Engine thread.
#pragma once

#include <memory>

#include "platform/video/DirectDraw.h"

namespace VideoDX7 {

namespace DD = Platform::Video;

/// One DirectDraw driver.
struct DriverRecord {
  static constexpr int kMaxModes = 128;
  static constexpr int kTextSize = 40;  // 39 characters and the terminator

  DD::GUID guid;  // unset for the primary display driver
  bool primary;   // enumerated without a GUID
  char description[kTextSize];
  char name[kTextSize];
  DD::MonitorHandle monitor;
  DD::DDDEVICEIDENTIFIER2 identifier;
  DD::DDCAPS hardwareCaps;
  DD::DDCAPS emulationCaps;
  DD::DDSURFACEDESC2 modes[kMaxModes];
  int modeCount;
  int desktopMode;  // index of the mode equal to the desktop's, -1 when none
};

/// One Direct3D device of a driver.
struct DeviceRecord {
  static constexpr int kMaxZFormats = 32;

  DriverRecord* driver;
  char description[DriverRecord::kTextSize];
  char name[DriverRecord::kTextSize];
  DD::D3DDEVICEDESC7 desc;
  /// The driver's modes the device can render in (indices into its modes).
  unsigned char modes[DriverRecord::kMaxModes];
  int modeCount;
  int desktopPosition;    // position of the desktop mode in modes, -1 when absent
  int preferredPosition;  // the last 640 x 480 16-bit mode, else 0
  unsigned char stereo;   // some compatible mode is a stereo mode
  DD::DDPIXELFORMAT zFormats[kMaxZFormats];
  int zFormatCount;

  bool IsHardware() const { return (desc.dwDevCaps & DD::D3DDEVCAPS_HWRASTERIZATION) != 0; }
};

/// Device-choice flags.
namespace ChoiceFlag {
/// Skip the primary driver's devices when the drivers sit on more than
/// one monitor.
inline constexpr unsigned kNotPrimaryOnMultiMonitor = 0x01;
/// Skip software devices of drivers other than the primary adapter.
inline constexpr unsigned kSoftwareOnPrimaryAdapter = 0x02;
inline constexpr unsigned kPrimaryDriverOnly = 0x04;
inline constexpr unsigned kHardwareOnly = 0x08;
inline constexpr unsigned kSoftwareOnly = 0x10;
}  // namespace ChoiceFlag

/// The best device index of each class, -1 when the class is empty.
struct DeviceChoice {
  int tnlHardware = -1;
  int hardware = -1;
  int software = -1;
  int reference = -1;
  /// The first class with a device, in the order above; -1 when none.
  int Best() const;
};

class DX7Enumeration {
public:
  static constexpr int kMaxDrivers = 10;
  static constexpr int kMaxDevices = 30;

  /// Whether to keep a device, from its driver's hardware capabilities and
  /// its description.
  using DeviceFilter = bool (*)(const DD::DDCAPS& driverCaps, const DD::D3DDEVICEDESC7& device);

  DX7Enumeration() = default;
  DX7Enumeration(const DX7Enumeration&) = delete;
  DX7Enumeration& operator=(const DX7Enumeration&) = delete;

  void SetFilter(DeviceFilter filter) { mFilter = filter; }
  void SetDriversOnly(bool driversOnly) { mDriversOnly = driversOnly; }

  /// Lists the machine in effect (tables made earlier are dropped first).
  /// True when there is a driver and, unless drivers-only, a device;
  /// otherwise the tables are freed.
  bool Enumerate();
  /// True while tables from a successful Enumerate are held.
  bool IsEnumerated() const { return mDrivers != nullptr; }
  void Free();

  /// Chooses a device by the ChoiceFlag rules: scanned from the last to the
  /// first, so within a class the one enumerated first wins.
  DeviceChoice Choose(unsigned flags) const;

  int DriverCount() const { return mDriverCount; }
  int DeviceCount() const { return mDeviceCount; }
  const DriverRecord& Driver(int index) const { return mDrivers[index]; }
  const DeviceRecord& Device(int index) const { return mDevices[index]; }
  /// The last DirectX result seen while enumerating.
  DD::HRESULT LastResult() const { return mLastResult; }

private:
  static DD::BOOL DriverCallback(DD::GUID* guid, char* description, char* name, void* context,
                                 DD::MonitorHandle monitor);
  static DD::HRESULT ModeCallback(DD::DDSURFACEDESC2* mode, void* context);
  static DD::HRESULT DeviceCallback(char* description, char* name, DD::D3DDEVICEDESC7* desc, void* context);
  static DD::HRESULT ZFormatCallback(DD::DDPIXELFORMAT* format, void* context);
  bool AddDriver(DD::GUID* guid, const char* description, const char* name, DD::MonitorHandle monitor);
  void AddDevice(const char* description, const char* name, const DD::D3DDEVICEDESC7& desc);

  std::unique_ptr<DriverRecord[]> mDrivers;
  std::unique_ptr<DeviceRecord[]> mDevices;
  int mDriverCount = 0;
  int mDeviceCount = 0;
  DeviceFilter mFilter = nullptr;
  DD::HRESULT mLastResult = DD::DD_OK;
  // Working state while enumerating.
  DriverRecord* mCurrentDriver = nullptr;
  DD::IDirect3D7* mCurrentDirect3D = nullptr;
  bool mDriversOnly = false;
};

}  // namespace VideoDX7
