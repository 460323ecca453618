// Registration orders 210-212: Light methods.
#include "script/SceneBindingRows.h"

namespace MRV2 {

void RegisterLightMethods(ScriptEngine* engine) {
  RegisterRows(engine, {
                           // The rows of this range, in order.
                       });
}

}  // namespace MRV2
