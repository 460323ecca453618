// The script functions, methods, casts and child enumerators through which
// page scripts reach the scene and the viewer.
#pragma once

namespace MRV2 {

class ScriptEngine;

/// Registers every scene binding on engine, in their fixed order. The
/// script module calls it once, from its Init, on the engine thread before
/// any other thread compiles. Nothing happens for a null engine.
void RegisterSceneBindings(ScriptEngine* engine);

}  // namespace MRV2
