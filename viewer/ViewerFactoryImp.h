#pragma once

#include "viewer/AppFactory.h"
#include "viewer/ViewerFactory.h"

namespace MRV2 {

/// Assembles the viewer application: the main window, input manager,
/// mouse, keyboard, viewer, message, download, upload and script modules in
/// that order, with the services they share.
class ViewerFactoryImp final : public ElementBase<ViewerFactory>, public AppFactory {
public:
  explicit ViewerFactoryImp(Core* core) : ElementBase(core) {}

  int GetKind() override { return Kind::ViewerFactory; }
  void* GetInterface(int id) override;

  int CreateApplication(Host* host, ModuleContainer** out) override;
  int DestroyApplication() override { return 0; }
};

}  // namespace MRV2
