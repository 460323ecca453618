#pragma once

#include "core/Element.h"

namespace MRV2 {

/// Casts the pick ray through a point of the view from the current camera
/// and meets it with a horizontal plane, keeping the last two hit points so
/// that a drag can follow the pointer on that plane (kind 117). Engine
/// thread only.
class RayIntersect : public Element {
public:
  static constexpr int kKind = Kind::RayIntersect;
  /// The point of the view the ray passes through, each -1 to 1 (the
  /// mouse's normalised coordinates); 0 at first. Setters return 0.
  virtual float GetScreenX() = 0;
  virtual int SetScreenX(float x) = 0;
  virtual float GetScreenY() = 0;
  virtual int SetScreenY(float y) = 0;
  /// Copies the plane's point (3 floats) into out. 0.
  virtual int GetPlanePoint(float* out) = 0;
  /// The plane becomes the horizontal plane z = constant through (x, y, z). 0.
  virtual int SetPlanePoint(float x, float y, float z) = 0;
  /// Moves the hit point to where the ray meets the plane (the previous one
  /// kept). 0, or 1 without current camera or its frame, or without device
  /// (the hit is still computed, with aspect 1.3333), or when the ray has no
  /// direction; a ray parallel to the plane leaves the hit point as it was.
  virtual int Intersect() = 0;
  /// The last hit point (3 floats) into out. 0.
  virtual int GetHitPoint(float* out) = 0;
  /// The last hit point minus the one before it (3 floats) into out. 0.
  virtual int GetHitDelta(float* out) = 0;
  /// The current camera node's world position (3 floats) into out; zeros
  /// without scene or camera. 0.
  virtual int GetCameraPosition(float* out) = 0;
};

}  // namespace MRV2
