#pragma once

#include "core/Kinds.h"

namespace MRV2 {

/// Runs an application until its loop ends (interface id 34). Engine thread.
class AppRunner {
public:
  static constexpr int kInterfaceId = InterfaceId::AppRunner;
  virtual ~AppRunner() = default;
  /// The loop's result.
  virtual int Run() = 0;
};

}  // namespace MRV2
