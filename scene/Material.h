#pragma once

#include "core/Element.h"
#include "core/Math3D.h"

namespace MRV2 {

/// The surface colours one FaceSegment is lit and drawn with (kind 38):
/// diffuse, ambient, specular and emissive colours, the specular power, the
/// transparency (the diffuse alpha) and the two-sided, wireframe and
/// specular flags. Answers Crunch (6), IO (13) and, for id 21, a pointer to
/// its MaterialDeviceRecord (scene/DeviceRecords.h), which the renderer
/// hands to the drawing device.
///
/// Colours cross the interface packed as 0xAARRGGBB: a channel packs to
/// channel x 255 with the fraction dropped and only the low 8 bits kept (1.5
/// gives 0x7E); a byte unpacks to byte / 255. Nothing clamps the floats.
/// Engine thread only.
class Material : public Element {
public:
  static constexpr int kKind = Kind::Material;

  /// The packed diffuse red, green and blue with alpha byte 255 (the
  /// transparency is not part of it).
  virtual PackedColor GetMaterialDiffuseColor() = 0;
  /// Sets diffuse red, green and blue from the colour; its top byte is
  /// ignored and the transparency stays. 0.
  virtual int SetMaterialDiffuseColor(PackedColor colour) = 0;
  /// The packed ambient colour, alpha included.
  virtual PackedColor GetMaterialAmbientColor() = 0;
  /// Sets all four ambient channels, alpha from the top byte. 0.
  virtual int SetMaterialAmbientColor(PackedColor colour) = 0;
  virtual PackedColor GetMaterialSpecularColor() = 0;
  virtual int SetMaterialSpecularColor(PackedColor colour) = 0;
  virtual PackedColor GetMaterialEmissiveColor() = 0;
  virtual int SetMaterialEmissiveColor(PackedColor colour) = 0;
  /// The specular power.
  virtual float GetMaterialPower() = 0;
  virtual int SetMaterialPower(float power) = 0;
  /// The diffuse alpha (1 = opaque), unclamped.
  virtual float GetMaterialTransparency() = 0;
  virtual int SetMaterialTransparency(float transparency) = 0;
  /// True while the stored 16-bit value is above 0 (a stored -1 is false).
  virtual bool GetMaterialTwoSided() = 0;
  /// Stores 1 or 0. 0.
  virtual int SetMaterialTwoSided(bool flag) = 0;
  /// True while the stored value is not 0.
  virtual bool GetMaterialWireframe() = 0;
  virtual int SetMaterialWireframe(bool flag) = 0;
  /// True while the stored value is not 0.
  virtual bool GetSpecularEnabled() = 0;
  virtual int SetSpecularEnabled(bool flag) = 0;
  /// Raises each emissive red, green and blue channel to at least the
  /// colour's byte / 255; never lowers one, alpha stays. 0.
  virtual int SetMaterialMinEmissive(PackedColor colour) = 0;
  /// Raises each emissive red, green and blue channel to at least factor x
  /// the diffuse channel. 0.
  virtual int RaiseEmissiveFromDiffuse(float factor) = 0;
  /// A new, unreferenced Material with this one's values set through the
  /// setters, so its colours pass the packed form (steps of 1/255); null
  /// when none can be made.
  virtual Material* Clone() = 0;
  /// Copies the colour block and the three flags of material exactly
  /// (nothing for null). 0.
  virtual int CopyFrom(Material* material) = 0;
};

}  // namespace MRV2
