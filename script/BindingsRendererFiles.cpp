// Registration orders 450-460: the functions "Renderer" and "FileManager"
// with the Renderer's and the FileManager's methods.
#include "core/Core.h"
#include "script/SceneBindingRows.h"
#include "script/SceneScriptOps.h"

namespace MRV2 {

namespace {

/// Replaces the selection with the Core's instance of kind K; empty when
/// there is none.
template <int K>
int SelectInstance(ScriptSelection* selection, Arguments*) {
  Core* core = CurrentCore();
  SelectElement(selection, true, core ? core->GetInstance(K) : nullptr);
  return 0;
}

}  // namespace

void RegisterRendererAndFileMethods(ScriptEngine* engine) {
  RegisterRows(engine, {
                           FunctionRow("Renderer", "", &SelectInstance<Kind::Renderer>),
                           // 451: Renderer method.
                           FunctionRow("FileManager", "", &SelectInstance<Kind::FileManager>),
                           // 453-460: FileManager methods.
                       });
}

}  // namespace MRV2
