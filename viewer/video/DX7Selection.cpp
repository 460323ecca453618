/*
 * Turns the enumeration's best device into a filled record: GUIDs, flags, preferred mode and
 * z-buffer format. Flags are set as each step succeeds and valid only at the end, so an early
 * return leaves a partly filled record.
 */
#include "viewer/video/DX7Selection.h"

#include "viewer/video/VideoResults.h"

namespace VideoDX7 {

using namespace Platform::Video;

// Starting from a fresh record keeps an earlier selection's flags and GUIDs from surviving.
HRESULT DX7Selection::Select(const DX7Enumeration& enumeration, unsigned choiceFlags) {
  *this = DX7Selection{};
  best = enumeration.Choose(choiceFlags);
  const int index = best.Best();
  if (index < 0) return Result::kNoDevice;
  const DeviceRecord& device = enumeration.Device(index);
  const DriverRecord& driver = *device.driver;

  if (driver.primary)
    flags |= SelectionFlag::kPrimaryDriver;
  else
    driverGuid = driver.guid;
  deviceGuid = device.desc.deviceGUID;
  if (device.IsHardware()) flags |= SelectionFlag::kHardware;
  if (device.stereo) flags |= SelectionFlag::kStereo;
  if (device.desktopPosition >= 0 && (driver.hardwareCaps.dwCaps2 & DDCAPS2_CANRENDERWINDOWED) &&
      (driver.primary || driver.monitor != 0))
    flags |= SelectionFlag::kCanRenderWindowed;

  if (device.modeCount <= 0) return Result::kNoMode;
  // The preferred position indexes the device's own list, whose entry in turn indexes the driver's
  // modes.
  mode = driver.modes[device.modes[device.preferredPosition]];
  flags |= SelectionFlag::kHasMode;

  if (device.zFormatCount <= 0) return Result::kNoZFormat;
  const DWORD wanted = mode.ddpfPixelFormat.dwRGBBitCount;
  int chosen = -1;
  // The last match wins; without one the last format listed is taken. A 32-bit mode with depths 16
  // and 24 gets 24.
  for (int i = 0; i < device.zFormatCount; ++i)
    if (wanted != 0 && device.zFormats[i].dwZBufferBitDepth == wanted) chosen = i;
  if (chosen < 0) chosen = device.zFormatCount - 1;
  zFormat = device.zFormats[chosen];
  flags |= SelectionFlag::kHasZFormat;

  valid = true;
  return DD_OK;
}

}  // namespace VideoDX7
