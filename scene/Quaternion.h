#pragma once

#include "core/Element.h"

namespace MRV2 {

/// A rotation saved in place of a Matrix (kind 44), used by the scene file
/// only: x, y, z, w (w may carry a mirror flag in its sign). Answers Crunch
/// (6) and IO (13); its record is the four floats (16 bytes). Quaternions
/// are never shared or merged: Compare never reports equality.
class Quaternion : public Element {
public:
  static constexpr int kKind = Kind::Quaternion;
  virtual void SetQuaternion(float x, float y, float z, float w) = 0;
  virtual void GetQuaternion(float* x, float* y, float* z, float* w) = 0;
};

}  // namespace MRV2
