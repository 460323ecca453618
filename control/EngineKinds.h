#pragma once
// Every element kind a viewer deliverable (the control, the plug-in and the
// programs that host the engine the same way) makes.

namespace MRV2 {

class CreatorTable;

/// Registers the scene, script, viewer, drawing device, walking physics and
/// plan kinds in table. Call once at start, before the first Core is made.
void RegisterEngineKinds(CreatorTable& table);

}  // namespace MRV2
