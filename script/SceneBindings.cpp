#include "script/SceneBindings.h"

namespace MRV2 {

// The scene bindings are registered here in their fixed order as the
// bindings are built; so far the runtime's own script objects ("Viewer",
// "Downloader", "Uploader") register themselves.
void RegisterSceneBindings(ScriptEngine*) {}

}  // namespace MRV2
