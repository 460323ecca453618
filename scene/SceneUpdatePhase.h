#pragma once

#include "core/Kinds.h"

namespace MRV2 {

/// The hook through which an element listed in one of the scene graph's
/// four update-phase lists takes part in the per-frame update (interface
/// id 43). Engine thread only.
class SceneUpdatePhase {
public:
  static constexpr int kInterfaceId = InterfaceId::SceneUpdatePhase;
  virtual ~SceneUpdatePhase() = default;
  /// Called first, with the milliseconds of the current frame.
  virtual void OnUpdate(int timeStepMs) = 0;
  /// Called right after OnUpdate.
  virtual void OnUpdateDone() = 0;
};

}  // namespace MRV2
