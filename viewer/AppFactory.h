#pragma once

#include "core/Kinds.h"

namespace MRV2 {

class Host;
class ModuleContainer;

/// Builds one application for a host (interface id 33). Engine thread.
class AppFactory {
public:
  static constexpr int kInterfaceId = InterfaceId::AppFactory;
  virtual ~AppFactory() = default;
  /// Fills the core's module container and hands it over in *out with one
  /// reference. 0 when the whole application was built; 1 when something
  /// could not be made (*out untouched when not even the container could).
  virtual int CreateApplication(Host* host, ModuleContainer** out) = 0;
  /// Ends what CreateApplication made beyond the container. 0.
  virtual int DestroyApplication() = 0;
};

}  // namespace MRV2
