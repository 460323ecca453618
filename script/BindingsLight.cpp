// Registration orders 210-212: Light methods on the light's frame list.
#include "script/SceneBindingRows.h"
#include "script/SceneScriptOps.h"

namespace MRV2 {

void RegisterLightMethods(ScriptEngine* engine) {
  constexpr int L = Kind::Light;
  RegisterRows(engine, {
                           ResultRow("GetLightFrameCount", "", L, &FrameCountMethod),
                           MethodRow("AppendLightFrames", "n", L, &AppendFramesMethod<Kind::LightFrame, false>),
                           MethodRow("RemoveLightFrames", "n?", L, &RemoveFramesMethod<false>),
                       });
}

}  // namespace MRV2
