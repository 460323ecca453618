// Window input on the engine thread: a pointer move handed to the input
// manager reaches the mouse and every listener (the cursor handler, the
// event handler and the shown scene's camera); and a scene's current camera
// changing, which moves the camera among the listeners.
#include <benchmark/benchmark.h>

#include "core/Core.h"
#include "core/CoreImp.h"
#include "core/Iterator.h"
#include "interfaces/CursorIconHandler.h"
#include "interfaces/InputEvents.h"
#include "interfaces/InputManager.h"
#include "interfaces/Mouse.h"
#include "scene/Camera.h"
#include "scene/SceneGraph.h"
#include "scene/SceneKinds.h"
#include "viewer/EventHandler.h"
#include "viewer/ViewerKinds.h"

using namespace MRV2;

namespace {

/// A core of its own with the input manager, the mouse, the cursor handler
/// and the event handler among the listeners, and a shown scene of two
/// cameras, the first current.
struct InputRig {
  InputRig() {
    RegisterViewerKinds(Imp(core)->Creators());
    RegisterSceneKinds(Imp(core)->Creators());
    input = AcquireInstanceAs<InputManager>(core);
    mouse = AcquireInstanceAs<Mouse>(core);
    input->SetMouse(mouse);
    cursors = AcquireInstance(core, Kind::CursorIconHandler, 0);
    if (Iterator* it = input->GetListeners(2)) {
      it->Append(cursors);
      input->ReleaseListeners(&it);
    }
    handler = AcquireInstance(core, Kind::EventHandler, 0);
    scene = KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0));
    scene->AddRef();
    core->SetInstance(Kind::SceneGraph, scene);
    first = KindCastAs<Camera>(scene->CreateElement(Kind::Camera, "first"));
    second = KindCastAs<Camera>(scene->CreateElement(Kind::Camera, "second"));
  }
  ~InputRig() {
    scene->CleanUp();
    core->SetInstance(Kind::SceneGraph, nullptr);
    scene->Release();
    if (handler) handler->Release();
    if (Iterator* it = input->GetListeners(2)) {
      for (it->First(); !it->IsEnd(); it->Next())
        if (static_cast<Element*>(it->GetCurrent()) == cursors) {
          it->RemoveCurrent();
          break;
        }
      input->ReleaseListeners(&it);
    }
    if (cursors) cursors->Release();
    input->SetMouse(nullptr);
    mouse->Release();
    input->Release();
    core->Release();
    BindCore(nullptr);
  }
  Core* core = StartCore(nullptr, nullptr, 0, nullptr);
  InputManager* input = nullptr;
  Mouse* mouse = nullptr;
  Element* cursors = nullptr;
  Element* handler = nullptr;
  SceneGraph* scene = nullptr;
  Camera* first = nullptr;
  Camera* second = nullptr;
};

void BM_PointerMoveReachesTheListeners(benchmark::State& state) {
  InputRig rig;
  auto* events = InterfaceOf<InputEvents>(rig.input);
  int x = 0;
  for (auto _ : state) {
    x = (x + 1) & 511;
    benchmark::DoNotOptimize(events->OnMouseMove(x, 7));
  }
}
BENCHMARK(BM_PointerMoveReachesTheListeners);

void BM_CurrentCameraMovesAmongTheListeners(benchmark::State& state) {
  InputRig rig;
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    rig.scene->SetCurrentCamera(flip ? rig.second : rig.first);
  }
}
BENCHMARK(BM_CurrentCameraMovesAmongTheListeners);

}  // namespace
