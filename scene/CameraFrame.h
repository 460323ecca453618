#pragma once

#include "core/Element.h"

namespace MRV2 {

/// The optics of one camera frame (kind 32): field of view (radians), near
/// and far clip distance. Answers Crunch (6) and IO (13). Engine thread
/// only.
class CameraFrame : public Element {
public:
  static constexpr int kKind = Kind::CameraFrame;
  /// The field of view in radians (0.95 for a new frame).
  virtual float GetCameraFOV() = 0;
  virtual int SetCameraFOV(float radians) = 0;
  /// The near (1.0) and far (-1.0) clip distances; either pointer may be
  /// null. 0.
  virtual int GetClipPlanes(float* nearDistance, float* farDistance) = 0;
  virtual int SetClipPlanes(float nearDistance, float farDistance) = 0;
};

}  // namespace MRV2
