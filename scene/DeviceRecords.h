// The light and material blocks the drawing device takes unchanged. Their
// layouts are fixed: 104 and 68 bytes of little-endian 32-bit fields, which
// are also the bytes LightFrame and Material records hold.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/Math3D.h"

namespace MRV2 {

/// One light (interface id 20 of a LightFrame).
struct LightDeviceRecord {
  /// 1 point, 2 spot, 3 directional; 0 until the renderer writes it.
  uint32_t type;
  Color4 diffuse;
  Color4 specular;
  Color4 ambient;
  Vector3 position;
  Vector3 direction;
  float range;
  float falloff;
  float attenuation0;
  float attenuation1;
  float attenuation2;
  /// Inner and outer spot cone angles (radians).
  float theta;
  float phi;
};
static_assert(sizeof(LightDeviceRecord) == 104, "the light block is 104 bytes");
static_assert(offsetof(LightDeviceRecord, position) == 52 && offsetof(LightDeviceRecord, range) == 76,
              "the light block has no padding");

/// One material (interface id 21 of a Material).
struct MaterialDeviceRecord {
  Color4 diffuse;
  Color4 ambient;
  Color4 specular;
  Color4 emissive;
  float power;
};
static_assert(sizeof(MaterialDeviceRecord) == 68, "the material block is 68 bytes");

}  // namespace MRV2
