/*
 * Gathers the registration functions of six subsystems behind one call, so a host can fill its
 * CreatorTable without including any of their headers.
 */
#include "control/EngineKinds.h"

#include "physics/PhysicsKinds.h"
#include "plan/PlanKinds.h"
#include "scene/SceneKinds.h"
#include "script/ScriptKinds.h"
#include "viewer/ViewerKinds.h"
#include "viewer/video/VideoKinds.h"

namespace MRV2 {

void RegisterEngineKinds(CreatorTable& table) {
  RegisterSceneKinds(table);
  RegisterScriptKinds(table);
  RegisterViewerKinds(table);
  RegisterVideoKinds(table);
  RegisterPhysicsKinds(table);
  RegisterPlanKinds(table);
}

}  // namespace MRV2
