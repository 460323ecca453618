#pragma once

namespace MRV2 {

class Core;
class SceneGraph;

/// Tests every enabled node distance event of the scene's list against its
/// radius (with the threshold as hysteresis below it) and fires
/// "OnNodeDistanceEventEnter" (8) or "OnNodeDistanceEventExit" (9) with the
/// element's list position when its state flips. Does nothing without the
/// core's event manager or when neither event is enabled. 0. Engine thread
/// only.
int UpdateDistanceEvents(Core* core, SceneGraph* scene);

}  // namespace MRV2
