#pragma once

#include <map>
#include <vector>

#include "core/ModuleContainer.h"

namespace MRV2 {

class ModuleContainerImp final : public ElementBase<ModuleContainer> {
public:
  explicit ModuleContainerImp(Core* core) : ElementBase(core) {}

  /// Stops the downloader (its worker joined), releases the modules in
  /// insertion order, then one reference each of the shared services the
  /// factory acquired (cursor handler, event manager, event handler, the
  /// downloader, download queue, file manager), and clears the core's
  /// instance when it is this.
  int Destroy() override;
  int GetKind() override { return Kind::ModuleContainer; }
  void* GetInterface(int id) override;

  void SetHost(Host* host) override { mHost = host; }
  Host* GetHost() override { return mHost; }
  int AddModule(Element* module) override;
  Element* GetModuleAt(int index) override;
  Element* FindModule(int kind) override;
  int RegisterInterface(Element* module, int interfaceId) override;
  int StartModules() override;
  int StopModules() override;

private:
  void ReleaseInstance(int kind);

  Host* mHost = nullptr;
  std::vector<Element*> mModules;
  std::map<int, void*> mInterfaces;
  bool mStarted = false;
};

}  // namespace MRV2
