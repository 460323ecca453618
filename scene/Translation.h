#pragma once

#include "core/Element.h"

namespace MRV2 {

/// The translation saved with a Quaternion in place of a Matrix (kind 45),
/// used by the scene file only. Answers Crunch (6) and IO (13); its record
/// is the three floats (12 bytes). Never shared or merged.
class Translation : public Element {
public:
  static constexpr int kKind = Kind::Translation;
  virtual void SetTranslation(float x, float y, float z) = 0;
  virtual void GetTranslation(float* x, float* y, float* z) = 0;
};

}  // namespace MRV2
