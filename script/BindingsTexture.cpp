// Registration orders 373: the Texture method.
#include "script/SceneBindingRows.h"

namespace MRV2 {

void RegisterTextureMethods(ScriptEngine* engine) {
  RegisterRows(engine, {
                           // The rows of this range, in order.
                       });
}

}  // namespace MRV2
