#include "viewer/ModuleContainerImp.h"

#include <algorithm>
#include <new>

#include "core/Core.h"
#include "core/Host.h"
#include "core/String.h"
#include "viewer/FileDownloader.h"
#include "viewer/PlugableModule.h"

namespace MRV2 {

int ModuleContainerImp::Destroy() {
  // The download worker calls the modules (the message module, the
  // download module and the engine window they serve): it is stopped and
  // joined before any of them goes, also when the modules were never
  // stopped (StopModules stops it first otherwise).
  auto* downloader = KindCastAs<FileDownloader>(mCore->GetInstance(Kind::FileDownloader));
  if (downloader) downloader->Stop();
  std::vector<Element*> modules;
  modules.swap(mModules);
  for (Element*& module : modules) mCore->ReleaseElement(&module);
  for (int kind : {Kind::CursorIconHandler, Kind::EventManager, Kind::EventHandler}) ReleaseInstance(kind);
  if (downloader) downloader->Release();
  for (int kind : {Kind::FileDownloadQueue, Kind::FileManager}) ReleaseInstance(kind);
  if (mCore->GetInstance(Kind::ModuleContainer) == this) mCore->SetInstance(Kind::ModuleContainer, nullptr);
  return ElementBase::Destroy();
}

void ModuleContainerImp::ReleaseInstance(int kind) {
  if (Element* element = mCore->GetInstance(kind)) element->Release();
}

void* ModuleContainerImp::GetInterface(int id) {
  auto it = mInterfaces.find(id);
  return it == mInterfaces.end() ? nullptr : it->second;
}

int ModuleContainerImp::AddModule(Element* module) {
  PlugableModule* plugable = InterfaceOf<PlugableModule>(module);
  if (!plugable) return 30;
  if (mStarted) return 1;
  if (std::find(mModules.begin(), mModules.end(), module) != mModules.end()) return 31;
  try {
    mModules.push_back(module);
  } catch (const std::bad_alloc&) {
    return 1;
  }
  plugable->SetOwner(this);
  return 0;
}

Element* ModuleContainerImp::GetModuleAt(int index) {
  if (index < 0 || static_cast<size_t>(index) >= mModules.size()) return nullptr;
  return mModules[static_cast<size_t>(index)];
}

Element* ModuleContainerImp::FindModule(int kind) {
  for (Element* module : mModules)
    if (module->GetKind() == kind) return module;
  return nullptr;
}

int ModuleContainerImp::RegisterInterface(Element* module, int interfaceId) {
  if (mStarted || !module) return 1;
  PlugableModule* plugable = InterfaceOf<PlugableModule>(module);
  if (!plugable || plugable->GetOwner() != this) return 1;
  void* published = module->GetInterface(interfaceId);
  if (!published) return 1;
  try {
    mInterfaces[interfaceId] = published;
  } catch (const std::bad_alloc&) {
    return 1;
  }
  return 0;
}

int ModuleContainerImp::StartModules() {
  if (mStarted) return 1;
  mStarted = true;
  for (Element* module : mModules)
    if (InterfaceOf<PlugableModule>(module)->Start() != 0) return 1;
  return 0;
}

int ModuleContainerImp::StopModules() {
  if (!mStarted) return 1;
  // The download worker loads scenes and hands work to the modules: it is
  // stopped and joined before any of them stops, and what it could not hand
  // over is let go here, on the stopping thread.
  if (auto* downloader = KindCastAs<FileDownloader>(mCore->GetInstance(Kind::FileDownloader))) downloader->Stop();
  for (Element* module : mModules) InterfaceOf<PlugableModule>(module)->Stop();
  mStarted = false;
  return 0;
}

std::string PageBaseUrl(Core* core) {
  auto* modules = core ? KindCastAs<ModuleContainer>(core->GetInstance(Kind::ModuleContainer)) : nullptr;
  Host* host = modules ? modules->GetHost() : nullptr;
  if (!host) return std::string();
  Ref<String> text(KindCastAs<String>(core->Create(Kind::String, 0)));
  if (!text || host->GetStringProperty("baseurl", text.get()) != 0 || !text->GetText()) return std::string();
  return text->GetText();
}

}  // namespace MRV2
