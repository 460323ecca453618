#pragma once

#include "core/Element.h"

namespace MRV2 {

/// One level of a DiscreteLOD (kind 161): the URL of the level's scene file
/// and the largest distance it is meant for. Answers Crunch (6) and IO (13).
class LODRangeInfo : public Element {
public:
  static constexpr int kKind = Kind::LODRangeInfo;
  /// The URL, or null.
  virtual const char* GetURL() = 0;
  /// Stores a copy (null clears it). 0, 1 when no copy can be made.
  virtual int SetURL(const char* url) = 0;
  virtual float GetMaxValue() = 0;
  virtual int SetMaxValue(float value) = 0;
};

}  // namespace MRV2
