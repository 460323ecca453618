#pragma once

#include "core/Element.h"

namespace MRV2 {

/// An opening cut into a wall (kind 74): its offset along the wall, width
/// and the heights where it starts and stops. Plain float accessors.
/// Answers IO (13). Thread of the plan that owns it.
class BHole : public Element {
public:
  static constexpr int kKind = Kind::BHole;
  virtual float GetOffset() = 0;
  virtual int SetOffset(float value) = 0;
  virtual float GetWidth() = 0;
  virtual int SetWidth(float value) = 0;
  virtual float GetStartHeight() = 0;
  virtual int SetStartHeight(float value) = 0;
  virtual float GetStopHeight() = 0;
  virtual int SetStopHeight(float value) = 0;
};

}  // namespace MRV2
