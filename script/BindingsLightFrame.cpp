// Registration orders 213-228: LightFrame methods.
#include "script/SceneBindingRows.h"

namespace MRV2 {

void RegisterLightFrameMethods(ScriptEngine* engine) {
  RegisterRows(engine, {
                           // The rows of this range, in order.
                       });
}

}  // namespace MRV2
