#pragma once

namespace MRV2 {

class ModuleContainer;

/// What every module of an application answers (interface id 31).
class PlugableModule {
public:
  static constexpr int kInterfaceId = 31;
  virtual ~PlugableModule() = default;
  /// Called by ModuleContainer::AddModule; a plain pointer, no reference.
  virtual void SetOwner(ModuleContainer* owner) = 0;
  /// Null until the module was added.
  virtual ModuleContainer* GetOwner() = 0;
  /// 0 success, nonzero failure.
  virtual int Start() = 0;
  /// Result ignored by the container.
  virtual int Stop() = 0;
};

}  // namespace MRV2
