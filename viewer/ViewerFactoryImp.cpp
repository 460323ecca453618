#include "viewer/ViewerFactoryImp.h"

#include "core/Core.h"
#include "core/Iterator.h"
#include "core/ModuleContainer.h"
#include "interfaces/InputManager.h"
#include "interfaces/Keyboard.h"
#include "interfaces/Mouse.h"
#include "viewer/FileDownloader.h"

namespace MRV2 {

void* ViewerFactoryImp::GetInterface(int id) {
  return id == AppFactory::kInterfaceId ? static_cast<AppFactory*>(this) : nullptr;
}

int ViewerFactoryImp::CreateApplication(Host* host, ModuleContainer** out) {
  if (!out) return 1;
  Core* core = mCore;
  Element* made = AcquireInstance(core, Kind::ModuleContainer, 0);
  auto* container = KindCastAs<ModuleContainer>(made);
  if (!container) {
    if (made) made->Release();
    return 1;
  }
  bool failed = false;
  // Adds a module while nothing has failed. The reference of a module that
  // is not added is given back: nothing else would ever release it.
  auto add = [&](Element* module, bool always = false) {
    if (!module) {
      if (!always) failed = true;
      return false;
    }
    if ((failed && !always) || container->AddModule(module) != 0) {
      if (!always) failed = true;
      module->Release();
      return false;
    }
    return true;
  };

  add(AcquireInstance(core, Kind::MainWindowModule, 0));

  Element* inputElement = AcquireInstance(core, Kind::InputManager, 0);
  auto* input = KindCastAs<InputManager>(inputElement);
  if (!input && inputElement) {
    inputElement->Release();
    inputElement = nullptr;
  }
  if (add(inputElement)) container->RegisterInterface(input, InterfaceId::InputEvents);

  Element* mouse = AcquireInstance(core, Kind::Mouse, 0);
  if (add(mouse)) input->SetMouse(KindCastAs<Mouse>(mouse));

  Element* keyboard = AcquireInstance(core, Kind::Keyboard, 0);
  if (add(keyboard)) input->SetKeyboard(KindCastAs<Keyboard>(keyboard));

  // The cursor handler listens to the input manager; its reference stays
  // with the container.
  if (Element* cursors = AcquireInstance(core, Kind::CursorIconHandler, 0)) {
    if (!failed) {
      if (Iterator* listeners = input->GetListeners(2)) {
        listeners->Append(cursors);
        input->ReleaseListeners(&listeners);
      }
    }
  } else {
    failed = true;
  }

  Element* viewer = AcquireInstance(core, Kind::ViewerModule, 0);
  if (add(viewer)) {
    container->RegisterInterface(viewer, InterfaceId::Paintable);
    container->RegisterInterface(viewer, InterfaceId::AppRunner);
  }
  add(AcquireInstance(core, Kind::MessageModule, 0));
  add(AcquireInstance(core, Kind::DownloadModule, 0));

  // Held by the container until its end; optional.
  AcquireInstance(core, Kind::FileDownloadQueue, 0);

  Element* downloaderElement = AcquireInstance(core, Kind::FileDownloader, 0);
  auto* downloader = KindCastAs<FileDownloader>(downloaderElement);
  if (downloader && !failed)
    downloader->Start();
  else
    failed = true;

  AcquireInstance(core, Kind::FileManager, 0);

  // The upload module is added whenever it exists, even after a failure.
  add(AcquireInstance(core, Kind::UploadModule, 0), true);
  add(AcquireInstance(core, Kind::ScriptModule, 0));

  container->SetHost(host);
  AcquireInstance(core, Kind::EventManager, 0);

  *out = container;
  return failed ? 1 : 0;
}

}  // namespace MRV2
