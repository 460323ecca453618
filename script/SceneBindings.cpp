/*
 * Turns rows of script bindings into registrations on the engine, with the type of a row choosing
 * the engine call and the callback field that is read. RegisterSceneBindings fixes the order of
 * the ranges, and RegisterRows keeps the order inside one list. Both do nothing for a null engine.
 */
#include "script/SceneBindings.h"

#include "script/SceneBindingRows.h"
#include "script/ScriptEngine.h"

namespace MRV2 {

void RegisterRows(ScriptEngine* engine, std::initializer_list<SceneBindingRow> rows) {
  if (!engine) return;
  for (const SceneBindingRow& row : rows) {
    switch (row.type) {
      case FunctionRecord::kMethod:
        engine->RegisterMethod(row.method, row.name, row.signature, row.receiverKind);
        break;
      case FunctionRecord::kMethodWithResult:
        engine->RegisterMethodWithResult(row.resultMethod, row.name, row.signature, row.receiverKind);
        break;
      // Takes kFunction, the type a default row has, and any value not matched above. A function
      // has no receiver, so receiverKind is left out.
      default:
        engine->RegisterFunction(row.function, row.name, row.signature);
        break;
    }
  }
}

// The ranges in their fixed order: the kind tree must be complete before
// anything else, and within it the fragment-to-texture link comes after the
// viewport-frame one it replaces.
void RegisterSceneBindings(ScriptEngine* engine) {
  if (!engine) return;
  RegisterKindTree(engine);
  RegisterNodeCasts(engine);
  RegisterGlobalFunctions(engine);
  RegisterSceneWideMethods(engine);
  RegisterNodeMethods(engine);
  RegisterViewportMethods(engine);
  RegisterViewportFrameMethods(engine);
  RegisterCameraMethods(engine);
  RegisterCameraFrameMethods(engine);
  RegisterLightMethods(engine);
  RegisterLightFrameMethods(engine);
  RegisterMeshMethods(engine);
  // Continues the Mesh range 229-322: its last 52 rows are 271-322, so this call must directly
  // follow RegisterMeshMethods to keep the numbering.
  RegisterMeshPhysicsMethods(engine);
  RegisterMeshFrameMethods(engine);
  RegisterFaceSegmentMethods(engine);
  RegisterTextureFragmentMethods(engine);
  RegisterTextureMethods(engine);
  RegisterBitmapMethods(engine);
  RegisterLODMethods(engine);
  RegisterNodeDistEventMethods(engine);
  RegisterSelectionMethods(engine);
  RegisterNetworkMethods(engine);
  RegisterAnimationMethods(engine);
  RegisterRendererAndFileMethods(engine);
  RegisterPlanMethods(engine);
  RegisterViewerServiceMethods(engine);
}

}  // namespace MRV2
