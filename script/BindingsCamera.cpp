// Registration orders 176-203: Camera methods.
#include "script/SceneBindingRows.h"

namespace MRV2 {

void RegisterCameraMethods(ScriptEngine* engine) {
  RegisterRows(engine, {
                           // The rows of this range, in order.
                       });
}

}  // namespace MRV2
