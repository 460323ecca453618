#pragma once

#include "core/Kinds.h"

namespace MRV2 {

/// The mixin (interface id 22) through which a floor drives the scene
/// geometry of its walls, corner points and rooms. mode is the floor's
/// build state. Every operation answers 0 unless the implementer says
/// otherwise. Thread of the plan that owns the object.
class Geometri {
public:
  static constexpr int kInterfaceId = InterfaceId::Geometri;
  virtual ~Geometri() = default;
  /// Makes (or makes again) the object's meshes.
  virtual int BuildGeometry(int mode) = 0;
  /// Moves the object's nodes to where the plan puts them.
  virtual int PlaceGeometry(int mode) = 0;
  /// Removes the object's nodes from the scene.
  virtual int RemoveGeometry() = 0;
  /// Takes the object out of the plan graph.
  virtual int Dissolve() = 0;
};

}  // namespace MRV2
