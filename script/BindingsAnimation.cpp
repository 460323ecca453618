// Registration orders 435-449: Animation methods.
#include "script/SceneBindingRows.h"

namespace MRV2 {

void RegisterAnimationMethods(ScriptEngine* engine) {
  RegisterRows(engine, {
                           // The rows of this range, in order.
                       });
}

}  // namespace MRV2
