// Registration orders 496-519: the functions "SceneData", "EventManager" and
// "CursorIconHandler", each followed by its element's methods.
#include "core/Core.h"
#include "scene/SceneGraph.h"
#include "script/SceneBindingRows.h"
#include "script/SceneScriptOps.h"

namespace MRV2 {

namespace {

int SceneData(ScriptSelection* selection, Arguments*) {
  SelectElement(selection, true, nullptr);
  SceneGraph* scene = CurrentScene();
  Core* core = CurrentCore();
  if (!scene || !core) return 0;
  Iterator* probes = scene->GetList(Kind::InformationProbe, IteratorType::Edit);
  if (!probes) return 0;
  if (probes->GetCount() == 0) {
    // The new probe is kept in the scene's list, so it is saved with it.
    if (Element* made = core->Create(Kind::InformationProbe, 0))
      if (probes->Append(made) != 0) made->Release();
  }
  probes->First();
  Element* first = probes->IsEnd() ? nullptr : static_cast<Element*>(probes->GetCurrent());
  SelectElement(selection, false, first);
  scene->ReleaseList(Kind::InformationProbe, &probes);
  return 0;
}

template <int K>
int SelectInstance(ScriptSelection* selection, Arguments*) {
  Core* core = CurrentCore();
  SelectElement(selection, true, core ? core->GetInstance(K) : nullptr);
  return 0;
}

}  // namespace

void RegisterViewerServiceMethods(ScriptEngine* engine) {
  RegisterRows(engine, {
                           FunctionRow("SceneData", "", &SceneData),
                           // 497-508: InformationProbe methods.
                           FunctionRow("EventManager", "", &SelectInstance<Kind::EventManager>),
                           // 510-514: EventManager methods.
                           FunctionRow("CursorIconHandler", "", &SelectInstance<Kind::CursorIconHandler>),
                           // 516-519: CursorIconHandler methods.
                       });
}

}  // namespace MRV2
