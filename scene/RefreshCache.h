#pragma once

#include "core/Kinds.h"

namespace MRV2 {

/// Lets an element recompute a cached value (interface id 41).
class RefreshCache {
public:
  static constexpr int kInterfaceId = InterfaceId::RefreshCache;
  virtual ~RefreshCache() = default;
  /// Recomputes the cache named by which; unknown numbers do nothing. 0.
  virtual int Refresh(int which) = 0;
};

}  // namespace MRV2
