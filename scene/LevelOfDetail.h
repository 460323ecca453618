#pragma once

#include "core/Kinds.h"

namespace MRV2 {

class Camera;

/// Chooses one of several levels of an object by its distance from the
/// camera (interface id 37). Engine thread only.
class LevelOfDetail {
public:
  static constexpr int kInterfaceId = InterfaceId::LevelOfDetail;
  virtual ~LevelOfDetail() = default;
  /// Picks the level for the camera's position; it may merge a level that
  /// is already loaded or ask for one to be downloaded. 0, or the result of
  /// unloading or of the resource request.
  virtual int SelectLevel(Camera* camera) = 0;
};

}  // namespace MRV2
