#include "viewer/ViewerKinds.h"

#include "viewer/MainWindowModuleImp.h"
#include "viewer/ModuleContainerImp.h"
#include "viewer/ScreenImp.h"
#include "viewer/ViewerFactoryImp.h"
#include "viewer/WindowImp.h"

namespace MRV2 {

void RegisterViewerKinds(CreatorTable& table) {
  table.Set(Kind::Window, &MakeElement<WindowImp>);
  table.Set(Kind::Screen, &MakeElement<ScreenImp>);
  table.Set(Kind::ModuleContainer, &MakeElement<ModuleContainerImp>);
  table.Set(Kind::ViewerFactory, &MakeElement<ViewerFactoryImp>);
  table.Set(Kind::MainWindowModule, &MakeElement<MainWindowModuleImp>);
}

}  // namespace MRV2
