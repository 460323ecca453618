// Registration orders 360-372: TextureFragment methods.
#include "script/SceneBindingRows.h"

namespace MRV2 {

void RegisterTextureFragmentMethods(ScriptEngine* engine) {
  RegisterRows(engine, {
                           // The rows of this range, in order.
                       });
}

}  // namespace MRV2
