#pragma once

#include "core/Element.h"
#include "core/Math3D.h"

namespace MRV2 {

/// The parameters of one light frame (kind 34), kept as the drawing
/// device's light block (LightDeviceRecord, scene/DeviceRecords.h), which
/// GetInterface(20) hands out for direct reading and writing: type, position
/// and direction are set only that way. Answers Crunch (6) and IO (13).
/// Engine thread only.
class LightFrame : public Element {
public:
  static constexpr int kKind = Kind::LightFrame;
  /// The colours as red, green, blue, alpha; the setters store red, green
  /// and blue and leave alpha as it is. 0.
  virtual Color4 GetLightDiffuseColor() = 0;
  virtual int SetLightDiffuseColor(float r, float g, float b, float a) = 0;
  virtual Color4 GetLightSpecularColor() = 0;
  virtual int SetLightSpecularColor(float r, float g, float b, float a) = 0;
  virtual Color4 GetLightAmbientColor() = 0;
  virtual int SetLightAmbientColor(float r, float g, float b, float a) = 0;
  /// The range; the setter clamps it to 0 .. 3.4028236e18. 0.
  virtual float GetLightRange() = 0;
  virtual int SetLightRange(float range) = 0;
  /// Stored without a check.
  virtual float GetLightFalloff() = 0;
  virtual int SetLightFalloff(float value) = 0;
  /// Constant, linear and quadratic attenuation. 0.
  virtual int GetLightAttenuation(float* a0, float* a1, float* a2) = 0;
  virtual int SetLightAttenuation(float a0, float a1, float a2) = 0;
  /// The spot light's inner cone angle (radians), stored without a check.
  virtual float GetLightTheta() = 0;
  virtual int SetLightTheta(float angle) = 0;
  /// The spot light's outer cone angle (radians), stored without a check.
  virtual float GetLightPhi() = 0;
  virtual int SetLightPhi(float angle) = 0;
};

}  // namespace MRV2
