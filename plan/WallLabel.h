// Where wall labels go: beside the middle of a wall, along its normal.
#pragma once

#include <cmath>

#include "plan/BPoint.h"
#include "plan/BWall.h"

namespace MRV2 {

/// Writes the middle of wall's segment and its unit direction from its end
/// 1 to its end 0 ((0, 0) for a wall of no length). False, nothing written,
/// when the wall or one of its end points is missing.
inline bool WallMiddleAndDirection(BWall* wall, float* mx, float* my, float* nx, float* ny) {
  BPoint* a = wall ? wall->GetPoint(0) : nullptr;
  BPoint* b = wall ? wall->GetPoint(1) : nullptr;
  if (!a || !b) return false;
  *mx = static_cast<float>((a->GetX() + b->GetX()) * 0.5);
  *my = static_cast<float>((a->GetY() + b->GetY()) * 0.5);
  float x = static_cast<float>(a->GetX() - b->GetX()), y = static_cast<float>(a->GetY() - b->GetY());
  const float length = std::sqrt(x * x + y * y);
  if (length > 0) {
    x /= length;
    y /= length;
  }
  *nx = x;
  *ny = y;
  return true;
}

}  // namespace MRV2
