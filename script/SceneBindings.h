// The script functions, methods, casts and child enumerators through which
// page scripts reach the scene and the viewer.
#pragma once

namespace MRV2 {

class ScriptEngine;

/// Registers every scene binding on engine, in their fixed order. The
/// script module calls it from its Init, and the scene scripting service
/// from PrepareScene, on the engine thread before any other thread
/// compiles; calling it again replaces the records with equal ones. Nothing
/// happens for a null engine.
void RegisterSceneBindings(ScriptEngine* engine);

}  // namespace MRV2
