// The device the video driver builds its framework for: driver, device,
// display mode and z-buffer format chosen from an enumeration. Made again on
// every device creation. Engine thread.
#pragma once

#include "viewer/video/DX7Enumeration.h"

namespace VideoDX7 {

namespace SelectionFlag {
/// The driver is the primary display driver (no driver GUID).
inline constexpr unsigned kPrimaryDriver = 0x01;
inline constexpr unsigned kHasMode = 0x02;
inline constexpr unsigned kHasZFormat = 0x04;
/// The device rasterizes in hardware.
inline constexpr unsigned kHardware = 0x10;
/// The device has a stereo display mode.
inline constexpr unsigned kStereo = 0x20;
/// The desktop mode is compatible and the driver can render windowed on
/// the primary display or a monitor of its own.
inline constexpr unsigned kCanRenderWindowed = 0x40;
}  // namespace SelectionFlag

struct DX7Selection {
  /// The record's size as stored in its first word (the layout the
  /// record had with 32-bit pointers).
  static constexpr DD::DWORD kRecordSize = 204;

  DD::DWORD size = kRecordSize;
  DD::DWORD flags = 0;
  DD::GUID driverGuid = DD::kNullGuid;
  DD::GUID deviceGuid = DD::kNullGuid;
  DD::DDSURFACEDESC2 mode{};
  DD::DDPIXELFORMAT zFormat{};
  DD::DWORD reserved[2] = {0, 0};
  // Bookkeeping.
  DeviceChoice best;
  bool valid = false;

  /// Chooses with the device-choice flags and fills the record. 0, or
  /// Result::kNoDevice, Result::kNoMode or Result::kNoZFormat (the record is
  /// then not valid).
  DD::HRESULT Select(const DX7Enumeration& enumeration, unsigned choiceFlags);
};

}  // namespace VideoDX7
