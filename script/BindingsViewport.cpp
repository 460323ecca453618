// Registration orders 144-148: Viewport methods.
#include "script/SceneBindingRows.h"

namespace MRV2 {

void RegisterViewportMethods(ScriptEngine* engine) {
  RegisterRows(engine, {
                           // The rows of this range, in order.
                       });
}

}  // namespace MRV2
