// Result codes of the drawing device's framework, device choice and device.
// HRESULT-shaped (high word 0x8200); DirectDraw's own codes pass through
// where a step fails inside DirectDraw with DDERR_OUTOFVIDEOMEMORY.
#pragma once

#include "platform/video/DDrawTypes.h"

namespace VideoDX7 {

using Platform::Video::HRESULT;

namespace Result {
inline constexpr HRESULT Make(unsigned code) { return static_cast<HRESULT>(0x82000000u | code); }
/// No device can be chosen, or DirectDrawCreateEx failed.
inline constexpr HRESULT kNoDevice = Make(0x01);
/// No display mode, or the cooperative level cannot be set.
inline constexpr HRESULT kNoMode = Make(0x02);
/// No Direct3D interface, or the device has no z-buffer format.
inline constexpr HRESULT kNoDirect3D = Make(0x03);
inline constexpr HRESULT kNoZFormat = Make(0x03);
/// The Direct3D device cannot be created.
inline constexpr HRESULT kDeviceFailed = Make(0x04);
/// The z-buffer cannot be made, attached or bound.
inline constexpr HRESULT kZBufferFailed = Make(0x05);
inline constexpr HRESULT kPrimaryFailed = Make(0x07);
inline constexpr HRESULT kClipperFailed = Make(0x08);
/// The display mode cannot be set, or the desktop has 8 or fewer bits.
inline constexpr HRESULT kDisplayModeFailed = Make(0x09);
inline constexpr HRESULT kBackBufferFailed = Make(0x0A);
/// After teardown the device or the DirectDraw object was still referenced.
inline constexpr HRESULT kStillReferenced = Make(0x0B);
inline constexpr HRESULT kCapsFailed = Make(0x0D);
/// Present without a primary surface.
inline constexpr HRESULT kNoPrimary = Make(0x0E);
inline constexpr HRESULT kNoTextureFormats = Make(0x0F);
/// Hardware refused: a driver on the refusal list, or too little video
/// memory.
inline constexpr HRESULT kHardwareRefused = Make(0x11);
}  // namespace Result

}  // namespace VideoDX7
